// Shared by the plain and the vector conversion routines; not for the rest of the module.
#pragma once

#include "PixelConversion.h"

namespace zpix {

// The part of a frame the routines convert: whole 2 x 2 blocks (w and h even, > 0). Rows are
// addressed through Row(), which applies the orientation of the packed side.
struct InFrame {
    ZYuvPlanes planes;
    int w, h;            // even, converted size
    int fullHeight;      // rows in the source, for the orientation
    int yStride;
    const BYTE* src;
    ptrdiff_t srcRow;    // bytes per source row (packed formats, or the Y plane of planar ones)
    bool bottomUp;       // the source's first row in memory is the picture's last
    const BYTE* Row(int r) const { return src + (bottomUp ? fullHeight - 1 - r : r) * srcRow; }
};

// The source rows and plane rows of the row pair that starts at picture row r.
struct InRows {
    const BYTE *s0, *s1;
    BYTE *y0, *y1, *u, *v;
};

inline InRows RowsAt(const InFrame& f, int r)
{
    const int cStride = f.yStride / 2;
    BYTE* y0 = f.planes.y + (ptrdiff_t)r * f.yStride;
    return {f.Row(r), f.Row(r + 1), y0, y0 + f.yStride, f.planes.u + (ptrdiff_t)(r / 2) * cStride,
            f.planes.v + (ptrdiff_t)(r / 2) * cStride};
}

struct OutFrame {
    ZYuvPlanes planes;
    int w, h;
    int fullHeight;
    int yStride;
    BYTE* dst;
    ptrdiff_t dstRow;    // bytes per destination row
    int dstStride;       // pixels per destination row
    bool bottomUp;
    BYTE* Row(int r) const { return dst + (bottomUp ? fullHeight - 1 - r : r) * dstRow; }
};

typedef void (*InFn)(const InFrame&);
typedef void (*OutFn)(const OutFrame&);

struct Routines {
    InFn inYv12, inI420, inYuy2, inUyvy, inYvyu, inRgb555, inRgb565, inRgb24, inRgb32;
    OutFn outYv12, outI420, outYuy2, outUyvy, outYvyu, outRgb555, outRgb565, outRgb24, outRgb32;
    void (*endMmx)();
};

// Fixed-point YUV to RGB (scaled by 8192).
struct YuvTables {
    int luma[256], blueU[256], greenU[256], greenV[256], redV[256];
};
extern const YuvTables kYuv;

inline BYTE ClampScaled(int sum)  // sum scaled by 8192
{
    if (sum < 0) return 0;
    if (sum > 0x1FFFFF) return 255;
    return (BYTE)(sum >> 13);
}

// Plain routines, also used by the MMX ones for the columns that do not fill a step.
void InPlanarPlain(const InFrame& f, bool vFirst);
void InPackedPlain(const InFrame& f, int y0, int u, int y1, int v);
void YuvRowToBgr(const BYTE* y, const BYTE* u, const BYTE* v, BYTE* out, int from, int to, int bpp);
void YuvRowToPacked(const BYTE* y, const BYTE* u, const BYTE* v, BYTE* out, int from, int to,
                    int y0, int uo, int y1, int vo);
void Rgb24RowsToPlanes(const BYTE* s0, const BYTE* s1, BYTE* y0, BYTE* y1, BYTE* u, BYTE* v, int from, int to);
void PackedRowsToPlanes(const BYTE* r0, const BYTE* r1, BYTE* y0, BYTE* y1, BYTE* u, BYTE* v,
                        int from, int to, int oy0, int ou, int oy1, int ov, bool average);

// Entries of the MMX routines (PixelConversionMmx.cpp).
void InYv12Mmx(const InFrame&);
void InI420Mmx(const InFrame&);
void InYv12MmxExt(const InFrame&);
void InI420MmxExt(const InFrame&);
void InYuy2Mmx(const InFrame&);
void InUyvyMmx(const InFrame&);
void InYvyuMmx(const InFrame&);
void OutYuy2Mmx(const OutFrame&);
void OutUyvyMmx(const OutFrame&);
void OutYvyuMmx(const OutFrame&);
void OutRgb24Mmx(const OutFrame&);
void OutRgb32Mmx(const OutFrame&);
void EndMmx();

// The SSSE3 routine (PixelConversionSsse3.cpp): the plain routine's results, 16 pixels a step.
void InRgb24Ssse3(const InFrame&);

}  // namespace zpix
