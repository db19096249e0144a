/*
 * Turns an outline into per-pixel coverage and blends it into a 32-bit bitmap. Points in 64ths of
 * a pixel come from a GDI path (StartPath, then FinishPath) or from SetPathPoints. BuildSpans
 * turns them into nonzero-winding spans in eighths of a pixel and frees the points. WidenSpans can
 * grow those spans by a disc for a border, FillCoverage sums both lists into a two-byte-per-pixel
 * map, and Blend and CoverageAt read that map, so the calls must come in that order.
 */
#include "Rasterizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// Entries the edge buffer starts with; it doubles when a shape needs more.
const int kInitialEdges = 2048;

} // namespace

Rasterizer::Rasterizer() = default;

Rasterizer::~Rasterizer()
{
    delete[] m_map;
}

void Rasterizer::FreePath()
{
    // Swapping with an empty vector releases the capacity too, which clear() would keep.
    std::vector<BYTE>().swap(m_types);
    std::vector<POINT>().swap(m_points);
}

void Rasterizer::ClearShape()
{
    m_bodySpans.clear();
    m_widenedSpans.clear();
    m_width = m_height = 0;
    m_pathOffsetX = m_pathOffsetY = 0;
}

BOOL Rasterizer::StartPath(HDC dc)
{
    FreePath();
    return BeginPath(dc);
}

BOOL Rasterizer::FinishPath(HDC dc)
{
    ::CloseFigure(dc);
    if (!EndPath(dc)) {
        AbortPath(dc);
        return FALSE;
    }
    const int count = GetPath(dc, nullptr, nullptr, 0);
    if (count <= 0)
        return count == 0;
    m_points.resize(count);
    m_types.resize(count);
    if (GetPath(dc, m_points.data(), m_types.data(), count) != count) {
        FreePath();
        AbortPath(dc);
        return FALSE;
    }
    return TRUE;
}

void Rasterizer::SetPathPoints(const POINT* points, const BYTE* types, int count)
{
    FreePath();
    if (count <= 0)
        return;
    m_points.assign(points, points + count);
    m_types.assign(types, types + count);
}

// Each scanline keeps a singly linked list threaded through m_edges: the new entry points at the
// old head and becomes the head. Rows outside the shape are dropped, and capacity doubles from
// what BuildSpans set up.
void Rasterizer::AddEdge(int scanline, int value)
{
    if (scanline < 0 || scanline >= m_height)
        return;
    if (m_edgeCount >= int(m_edges.size()))
        m_edges.resize(m_edges.size() * 2);
    m_edges[m_edgeCount] = {m_scanHeads[scanline], value};
    m_scanHeads[scanline] = m_edgeCount++;
    ++m_scanCounts[scanline];
}

// A crossing packs x in eighths above a low bit, 1 for a segment running down (y growing) and 0
// for one running up, which BuildSpans reads as +1 and -1 winding. The joining call cannot recurse
// again, because its start is the last point.
void Rasterizer::AddLineEdges(int x0, int y0, int x1, int y1)
{
    // A figure is one closed outline: a jump from where the last segment ended becomes a line.
    if (m_hasFirst && (x0 != m_lastX || y0 != m_lastY))
        AddLineEdges(m_lastX, m_lastY, x0, y0);
    if (!m_hasFirst) {
        m_firstX = x0;
        m_firstY = y0;
        m_hasFirst = true;
    }
    m_lastX = x1;
    m_lastY = y1;
    if (y0 == y1)
        return;
    int direction = 1;
    if (y0 > y1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
        direction = 0;
    }
    // Scanline i samples the row at 8 i + 4 path units, half an eighth below its top.
    const int first = (y0 + 3) >> 3;
    // The samples taken satisfy y0 ≤ 8i + 4 < y1, so a vertex on a sample row counts for one
    // segment only: y0 4 and y1 12 give first 0 and last 0.
    const int last = (y1 - 5) >> 3;
    if (first > last)
        return;
    // 16.16 in eighths of a pixel; 64 bits, as x * 8192 passes 32 bits beyond 4096 pixels.
    const LONGLONG slope = (LONGLONG(x1 - x0) * 65536) / (y1 - y0);
    // Start at x0 plus the slope times the path-unit distance from y0 to the first sample, with >>
    // 3 turning it into eighths; each next sample lies 8 path units lower, which is exactly one
    // slope step.
    LONGLONG x = LONGLONG(x0) * 8192 + ((LONGLONG(8 * first + 4 - y0) * slope) >> 3);
    for (int i = first; i <= last; ++i, x += slope)
        AddEdge(i, int((x + 0x8000) >> 16) * 2 + direction);
}

void Rasterizer::AddCurveEdges(int first)
{
    const POINT* p = &m_points[first];
    const double cx1 = 3.0 * (p[1].x - p[0].x);
    const double cx2 = 3.0 * p[0].x - 6.0 * p[1].x + 3.0 * p[2].x;
    const double cx3 = -double(p[0].x) + 3.0 * p[1].x - 3.0 * p[2].x + p[3].x;
    const double cy1 = 3.0 * (p[1].y - p[0].y);
    const double cy2 = 3.0 * p[0].y - 6.0 * p[1].y + 3.0 * p[2].y;
    const double cy3 = -double(p[0].y) + 3.0 * p[1].y - 3.0 * p[2].y + p[3].y;
    // The second derivative bounds how far a chord strays: steps keep that under one path unit.
    const double bound = std::max(std::fabs(2 * cx2) + std::fabs(6 * cx3), std::fabs(2 * cy2) + std::fabs(6 * cy3));
    // Chord error is at most bound·step²/8, so this step keeps it to one path unit: a bound of 800
    // gives step 0.1 and ten chords, and a bound of 8 or less gives a single chord.
    const double step = bound > 8 ? std::sqrt(8 / bound) : 1.0;
    if (!m_hasFirst) {
        m_firstX = m_lastX = p[0].x;
        m_firstY = m_lastY = p[0].y;
        m_hasFirst = true;
    }
    const POINT end = p[3];
    for (int k = 0;; ++k) {
        const double t = k * step;
        if (t >= 1)
            break;
        const int x = int(p[0].x + t * (cx1 + t * (cx2 + t * cx3)));
        const int y = int(p[0].y + t * (cy1 + t * (cy2 + t * cy3)));
        AddLineEdges(m_lastX, m_lastY, x, y);
    }
    AddLineEdges(m_lastX, m_lastY, end.x, end.y);
}

void Rasterizer::CloseFigure()
{
    if (m_hasFirst && (m_lastX != m_firstX || m_lastY != m_firstY))
        AddLineEdges(m_lastX, m_lastY, m_firstX, m_firstY);
    m_hasFirst = false;
}

BOOL Rasterizer::BuildSpans()
{
    ClearShape();
    const int count = int(m_points.size());
    if (count == 0) {
        FreePath();
        return FALSE;
    }
    int minX = m_points[0].x, minY = m_points[0].y, maxX = minX, maxY = minY;
    for (const POINT& p : m_points) {
        minX = std::min(minX, int(p.x));
        minY = std::min(minY, int(p.y));
        maxX = std::max(maxX, int(p.x));
        maxY = std::max(maxY, int(p.y));
    }
    // Moving by whole pixels keeps the sub-pixel phase of the glyph as the font placed it.
    const int moveX = minX & ~63;
    const int moveY = minY & ~63;
    for (POINT& p : m_points) {
        p.x -= moveX;
        p.y -= moveY;
    }
    // Offsets are in eighths: a minX of 150 moves by 128 path units, which is two pixels, and
    // gives an offset of 16.
    m_pathOffsetX = moveX >> 3;
    m_pathOffsetY = moveY >> 3;
    m_width = ((maxX + 7) >> 3) - m_pathOffsetX + 1;
    m_height = ((maxY + 7) >> 3) - m_pathOffsetY + 1;

    // Entry 0 ends every scanline list, so edges start at index 1 and a head of 0 means no
    // crossings.
    m_edges.assign(kInitialEdges, SEdge{0, 0});
    m_edgeCount = 1;
    m_scanHeads.assign(m_height, 0);
    m_scanCounts.assign(m_height, 0);
    m_hasFirst = false;
    for (int i = 0; i < count; ++i) {
        const POINT p = m_points[i];
        const POINT previous = i > 0 ? m_points[i - 1] : p;
        // The close flag is masked off: figures close at the next move and at the end, and
        // AddLineEdges joins any gap.
        switch (m_types[i] & ~PT_CLOSEFIGURE) {
        case PT_MOVETO:
            CloseFigure();
            m_firstX = m_lastX = p.x;
            m_firstY = m_lastY = p.y;
            m_hasFirst = true;
            break;
        case PT_LINETO:
            AddLineEdges(previous.x, previous.y, p.x, p.y);
            break;
        case PT_BEZIERTO:
            // The curve starts at the point before, takes this point and the next as controls and
            // the one after as its end, which i += 2 skips; with too few points left it becomes a
            // line.
            if (i >= 1 && i + 2 < count) {
                AddCurveEdges(i - 1);
                i += 2;
            } else {
                AddLineEdges(previous.x, previous.y, p.x, p.y);
            }
            break;
        default:
            break;
        }
    }
    CloseFigure();
    FreePath();

    std::vector<int> values;
    for (int scan = 0; scan < m_height; ++scan) {
        values.clear();
        for (int e = m_scanHeads[scan]; e != 0; e = m_edges[e].next)
            values.push_back(m_edges[e].value);
        std::sort(values.begin(), values.end());
        int winding = 0;
        int start = 0;
        for (int value : values) {
            const int x = value >> 1;
            const int before = winding;
            // A span opens where the winding leaves zero and closes where it returns: crossings at
            // 10 down, 20 down, 30 up and 40 up give 1, 2, 1, 0 and one span from 10 to 40.
            winding += (value & 1) ? 1 : -1;
            if (before == 0 && winding != 0) {
                start = x;
            } else if (before != 0 && winding == 0 && start < x) {
                m_bodySpans.push_back({MakeSpanKey(scan, start), MakeSpanKey(scan, x)});
            }
        }
    }
    // Edge storage is only needed while building; only the spans outlive this call.
    std::vector<SEdge>().swap(m_edges);
    std::vector<int>().swap(m_scanHeads);
    std::vector<int>().swap(m_scanCounts);
    return TRUE;
}

// Merges source, moved dy scanlines and widened by dx on each side, into destination in one pass
// by start. Both lists must be sorted, and a span starting at or before the last kept end extends
// it, so no spans overlap or touch.
void Rasterizer::UnionShiftedSpans(CSpanList& destination, const CSpanList& source, int dx, int dy)
{
    // Keys count scanlines in units of 2^32, so this shift moves a span dy scanlines and leaves
    // the x below it untouched.
    const LONGLONG shift = LONGLONG(dy) * 0x100000000LL;
    CSpanList merged;
    merged.reserve(destination.size() + source.size());
    auto append = [&merged](const SSpan& span) {
        if (!merged.empty() && span.start <= merged.back().end) {
            merged.back().end = std::max(merged.back().end, span.end);
        } else {
            merged.push_back(span);
        }
    };
    size_t d = 0, s = 0;
    while (d < destination.size() || s < source.size()) {
        if (s < source.size()) {
            const SSpan moved = {source[s].start + shift - dx, source[s].end + shift + dx};
            if (d >= destination.size() || moved.start < destination[d].start) {
                append(moved);
                ++s;
                continue;
            }
        }
        append(destination[d++]);
    }
    destination.swap(merged);
}

// Dilates the body by a disc of radius r in eighths: row offset dy gets half-width round(√(r² −
// dy²)), so r 8 gives 8, 7 and 0 at dy 0, ±4 and ±8. A negative r acts as 0.
void Rasterizer::WidenSpans(int radius)
{
    if (radius < 0)
        radius = 0;
    m_widenedSpans.clear();
    for (int dy = -radius; dy <= radius; ++dy) {
        const int dx = int(std::sqrt(double(radius * radius - dy * dy)) + 0.5);
        UnionShiftedSpans(m_widenedSpans, m_bodySpans, dx, dy);
    }
    // FillCoverage reads this to size the map's margin.
    m_wideBorder = radius;
}

namespace {

// Adds the samples of `spans` into one byte of a two-byte-per-pixel map.
void AccumulateSpans(BYTE* map, int mapWidth, int mapHeight, int byte, const CSpanList& spans, int shiftX,
                     int shiftY)
{
    // Each scanline adds up to 8 per pixel and eight scanlines share a row, so a fully covered
    // pixel reaches 64; a span from x 5 to 21 adds 3, 8 and 5 to pixels 0, 1 and 2.
    for (const SSpan& span : spans) {
        const int row = (SpanKeyScanline(span.start) + shiftY) >> 3;
        int x1 = SpanKeyX(span.start) + shiftX;
        int x2 = SpanKeyX(span.end) + shiftX;
        if (row < 0 || row >= mapHeight)
            continue;
        x1 = std::max(x1, 0);
        x2 = std::min(x2, mapWidth * 8);
        if (x1 >= x2)
            continue;
        BYTE* line = map + size_t(row) * mapWidth * 2 + byte;
        const int firstPixel = x1 >> 3;
        const int lastPixel = (x2 - 1) >> 3;
        if (firstPixel == lastPixel) {
            line[firstPixel * 2] += BYTE(x2 - x1);
            continue;
        }
        line[firstPixel * 2] += BYTE(8 - (x1 & 7));
        for (int p = firstPixel + 1; p < lastPixel; ++p)
            line[p * 2] += 8;
        line[lastPixel * 2] += BYTE(x2 - 8 * lastPixel);
    }
}

} // namespace

// Only the sub-pixel phase, the low three bits of xs and ys, is used: spans move by it and the
// coverage offset drops by it, so with x equal to xs Blend lands on a whole pixel.
BOOL Rasterizer::FillCoverage(int xs, int ys, BOOL border, BOOL blur)
{
    delete[] m_map;
    m_map = nullptr;
    m_mapWidth = m_mapHeight = 0;
    if (m_width == 0 || m_height == 0) {
        m_coverageOffsetX = m_coverageOffsetY = 0;
        return TRUE;
    }
    const int subX = xs & 7;
    const int subY = ys & 7;
    m_coverageOffsetX = m_pathOffsetX - subX;
    m_coverageOffsetY = m_pathOffsetY - subY;
    // A border of whole pixels keeps the map's origin on a pixel boundary.
    m_wideBorder = (m_wideBorder + 7) & ~7;
    int b = 0;
    int width = m_width + subX;
    int height = m_height + subY;
    if (border) {
        b = m_wideBorder;
        m_coverageOffsetX -= b;
        m_coverageOffsetY -= b;
        width += 2 * b;
        height += 2 * b;
    }
    const int mapWidth = ((width + 7) >> 3) + 1;
    const int mapHeight = ((height + 7) >> 3) + 1;
    const size_t bytes = size_t(mapWidth) * mapHeight * 2;
    // The map is zero-filled, so without a border byte 1 stays 0 and Blend's border modes draw
    // nothing.
    m_map = new (std::nothrow) BYTE[bytes]();
    if (!m_map)
        return FALSE;
    m_mapWidth = mapWidth;
    m_mapHeight = mapHeight;
    if (border)
        AccumulateSpans(m_map, mapWidth, mapHeight, 1, m_widenedSpans, subX + b, subY + b);
    AccumulateSpans(m_map, mapWidth, mapHeight, 0, m_bodySpans, subX + b, subY + b);

    // The blur touches the border byte when there is one and the body otherwise; a map under three
    // cells each way has no inner cell.
    if (!blur || mapWidth < 3 || mapHeight < 3)
        return TRUE;
    BYTE* copy = new (std::nothrow) BYTE[bytes];
    if (!copy)
        return FALSE;
    std::memcpy(copy, m_map, bytes);
    const int byte = border ? 1 : 0;
    const int stride = mapWidth * 2;
    for (int y = 1; y < mapHeight - 1; ++y) {
        for (int x = 1; x < mapWidth - 1; ++x) {
            const BYTE* c = copy + size_t(y) * stride + x * 2 + byte;
            // The 1-2-1 kernel in both directions weighs 16, so >> 4 keeps the 0 to 64 range.
            const int sum = c[-stride - 2] + 2 * c[-stride] + c[-stride + 2] + 2 * c[-2] + 4 * c[0] + 2 * c[2] +
                            c[stride - 2] + 2 * c[stride] + c[stride + 2];
            m_map[size_t(y) * stride + x * 2 + byte] = BYTE(sum >> 4);
        }
    }
    delete[] copy;
    return TRUE;
}

int Rasterizer::CoverageAt(int column, int row, int byte) const
{
    if (!m_map || column < 0 || row < 0 || column >= m_mapWidth || row >= m_mapHeight || byte < 0 || byte > 1)
        return 0;
    return m_map[(size_t(row) * m_mapWidth + column) * 2 + byte];
}

// Both flags draw the widened outline, body alone draws the body, and border alone draws the ring
// left once the body is taken away; the bitmap's rows run bottom-up and color's top byte is alpha.
RECT Rasterizer::Blend(const BITMAP& bitmap, const RECT& clip, int x, int y, DWORD color, BOOL body, BOOL border)
{
    RECT drawn = {0, 0, 0, 0};
    const RECT whole = {0, 0, bitmap.bmWidth, bitmap.bmHeight};
    RECT area;
    if (!m_map || !bitmap.bmBits || (!body && !border) || !IntersectRect(&area, &clip, &whole))
        return drawn;
    // The map's top-left in bitmap pixels, with the eighths rounded to nearest; the column and row
    // bounds keep only cells inside the clipped area.
    const int px = (m_coverageOffsetX + x + 4) >> 3;
    const int py = (m_coverageOffsetY + y + 4) >> 3;
    const int column0 = std::max(0, int(area.left) - px);
    const int column1 = std::min(m_mapWidth, int(area.right) - px);
    const int row0 = std::max(0, int(area.top) - py);
    const int row1 = std::min(m_mapHeight, int(area.bottom) - py);
    if (column0 >= column1 || row0 >= row1)
        return drawn;

    const unsigned alpha = color >> 24;
    const unsigned red = (color >> 16) & 0xFF, green = (color >> 8) & 0xFF, blue = color & 0xFF;
    BYTE* const bits = static_cast<BYTE*>(bitmap.bmBits);
    for (int k = row0; k < row1; ++k) {
        BYTE* const row = bits + ptrdiff_t(bitmap.bmHeight - 1 - (py + k)) * bitmap.bmWidthBytes;
        DWORD* const line = reinterpret_cast<DWORD*>(row) + px;
        const BYTE* cell = m_map + size_t(k) * m_mapWidth * 2;
        for (int c = column0; c < column1; ++c) {
            int coverage;
            if (body && border)
                coverage = cell[c * 2 + 1];
            else if (body)
                coverage = cell[c * 2];
            else
                coverage = cell[c * 2 + 1] - cell[c * 2];
            // A blurred border can fall below the unblurred body beside it: the ring there is empty.
            coverage = std::clamp(coverage, 0, 64);
            const unsigned a = ((alpha * unsigned(coverage)) >> 6) & 0xFF;
            if (a == 0)
                continue;
            const DWORD d = line[c];
            const unsigned keep = 256 - a;
            // Each channel moves toward the colour by a/256, and the destination alpha is scaled
            // by the same keep, so an a of 128 takes it from 255 to 127.
            const unsigned r = (((d >> 16) & 0xFF) * keep + red * a) >> 8;
            const unsigned g = (((d >> 8) & 0xFF) * keep + green * a) >> 8;
            const unsigned b = ((d & 0xFF) * keep + blue * a) >> 8;
            const unsigned da = ((d >> 24) * keep) >> 8;
            line[c] = (da << 24) | (r << 16) | (g << 8) | b;
        }
    }
    // Only the part that survived the clip: a shape hanging off an edge reports what it drew.
    drawn = {px + column0, py + row0, px + column1, py + row1};
    return drawn;
}
