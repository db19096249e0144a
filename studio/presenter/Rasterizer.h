// The outline rasterizer: a GDI text path scan-converted at an eighth of a pixel, optionally widened
// by a disc for an outline and blurred, then blended as anti-aliased coverage into a 32-bit
// premultiplied bitmap whose alpha holds transparency. One rasterizer holds the shape of one run.
#pragma once

#include <windows.h>

#include <vector>

// One run of covered samples on one scanline, [start, end). Each key holds the scanline + 0x40000000
// in its high half and x (eighths of a pixel) + 0x40000000 in its low half, so keys sort by
// scanline, then x, negative coordinates included.
struct SSpan {
    LONGLONG start;
    LONGLONG end;
};
typedef std::vector<SSpan> CSpanList;

// Key arithmetic shared with whoever inspects spans.
enum { SPAN_KEY_BIAS = 0x40000000 };
inline LONGLONG MakeSpanKey(int scanline, int x)
{
    return (LONGLONG(scanline + SPAN_KEY_BIAS) << 32) + (x + SPAN_KEY_BIAS);
}
inline int SpanKeyScanline(LONGLONG key) { return int(key >> 32) - SPAN_KEY_BIAS; }
inline int SpanKeyX(LONGLONG key) { return int(key & 0xFFFFFFFF) - SPAN_KEY_BIAS; }

class Rasterizer {
public:
    Rasterizer();
    virtual ~Rasterizer();
    Rasterizer(const Rasterizer&) = delete;
    Rasterizer& operator=(const Rasterizer&) = delete;

    // Path capture around text drawn into `dc`: StartPath frees a stored path and opens a bracket;
    // FinishPath closes it and copies the points (device units, 1/64 pixel for the 64-times fonts).
    BOOL StartPath(HDC dc);
    BOOL FinishPath(HDC dc);
    // The same result without GDI: points and GetPath-style types handed over directly.
    void SetPathPoints(const POINT* points, const BYTE* types, int count);

    // Converts the stored path into body spans (non-zero winding) and frees it; FALSE for an empty
    // path, which leaves a 0 x 0 shape.
    BOOL BuildSpans();
    // The body widened by a disc of `radius` eighths of a pixel, for the outline.
    void WidenSpans(int radius);
    // The coverage map (byte 0 body, byte 1 border) for a placement at sub-pixel offsets xs & 7,
    // ys & 7; FALSE when a buffer could not be had (a failed blur keeps the unblurred map).
    BOOL FillCoverage(int xs, int ys, BOOL border, BOOL blur);
    // Blends `color` (0xAARRGGBB, alpha 255 opaque) through the coverage into `bitmap`, the shape
    // placed at x, y in eighths of a pixel, rows counted from the bottom of memory. Which coverage:
    // body and border the widened shape, body alone the body, border alone the outline ring. The
    // answer is what was drawn, in the same row numbering; empty when nothing was.
    RECT Blend(const BITMAP& bitmap, const RECT& clip, int x, int y, DWORD color, BOOL body, BOOL border);

    // What a test or a caller may inspect.
    const CSpanList& BodySpans() const { return m_bodySpans; }
    const CSpanList& WidenedSpans() const { return m_widenedSpans; }
    int ShapeWidth() const { return m_width; }   // eighths of a pixel
    int ShapeHeight() const { return m_height; }
    int CoverageWidth() const { return m_mapWidth; }   // pixels
    int CoverageHeight() const { return m_mapHeight; }
    // byte 0 body, byte 1 border; 0 outside the map.
    int CoverageAt(int column, int row, int byte) const;
    int CoverageOffsetX() const { return m_coverageOffsetX; } // eighths of a pixel
    int CoverageOffsetY() const { return m_coverageOffsetY; }

    static void UnionShiftedSpans(CSpanList& destination, const CSpanList& source, int dx, int dy);

protected:
    void AddLineEdges(int x0, int y0, int x1, int y1);
    void AddCurveEdges(int first);

private:
    void FreePath();
    void ClearShape();
    void AddEdge(int scanline, int value);
    void CloseFigure();

    // Figure being converted, in path units.
    int m_firstX = 0, m_firstY = 0, m_lastX = 0, m_lastY = 0;
    bool m_hasFirst = false;

    std::vector<BYTE> m_types;
    std::vector<POINT> m_points;

    int m_width = 0, m_height = 0; // eighths of a pixel
    CSpanList m_bodySpans;
    CSpanList m_widenedSpans;
    int m_wideBorder = 0;

    // Edges of all scanlines in one array, linked per scanline; entry 0 ends a list.
    struct SEdge {
        int next;
        int value; // x * 2 + 1 going down, x * 2 going up
    };
    std::vector<SEdge> m_edges;
    int m_edgeCount = 0;
    std::vector<int> m_scanHeads;
    std::vector<int> m_scanCounts;

    BYTE* m_map = nullptr;
    int m_mapWidth = 0, m_mapHeight = 0;

    int m_pathOffsetX = 0, m_pathOffsetY = 0;         // eighths, whole pixels
    int m_coverageOffsetX = 0, m_coverageOffsetY = 0; // eighths
};
