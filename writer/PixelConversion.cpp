/*
 * Converts video frames between packed, planar and RGB pixel formats and a caller's three 4:2:0
 * YUV planes, in both directions. InitPixelConversion reads the processor's features (or takes
 * forced flags), picks one of four fixed routine tables and publishes it through an atomic
 * pointer. ConvertImageIn and ConvertImageOut check their arguments, fill an InFrame or OutFrame
 * with even-cropped size, strides and row direction, then call the table's routine for the format.
 * Until InitPixelConversion runs, the plain table is used. EndPixelConversion runs the selected
 * table's end hook.
 */
#include "PixelConversion.h"
#include "PixelConversionRoutines.h"

#include <atomic>
#include <cpuid.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace zpix {

// Products for every byte value are computed at compile time, so turning YUV into RGB per pixel
// costs only table lookups and adds; luma is centred on 16 and chroma on 128, so luma[16] and
// blueU[128] are both 0.
static constexpr YuvTables MakeYuvTables()
{
    YuvTables t{};
    for (int i = 0; i < 256; ++i) {
        t.luma[i] = 9535 * (i - 16);
        t.blueU[i] = 16531 * (i - 128);
        t.greenU[i] = 3203 * (i - 128);
        t.greenV[i] = 6660 * (i - 128);
        t.redV[i] = 13074 * (i - 128);
    }
    return t;
}
// constinit makes the tables constant data with no dynamic initialisation, so a conversion started
// early never sees them unfilled.
constinit const YuvTables kYuv = MakeYuvTables();

// ---- input ---------------------------------------------------------------------------------

void InPlanarPlain(const InFrame& f, bool vFirst)
{
    // The chroma planes follow the luma plane. Example: at width 320 and full height 240, srcRow
    // is 320, the first chroma plane starts at byte 76800, rows are 160 bytes, and the second
    // starts at 76800 + 160 * 120 = 96000.
    const ptrdiff_t cRow = f.srcRow / 2;
    const int cRows = f.fullHeight / 2;
    const BYTE* first = f.src + f.srcRow * f.fullHeight;
    const BYTE* second = first + cRow * cRows;
    // YV12 stores V before U, so vFirst swaps which plane each pointer takes.
    const BYTE* srcU = vFirst ? second : first;
    const BYTE* srcV = vFirst ? first : second;
    const int cStride = f.yStride / 2;
    for (int r = 0; r < f.h; ++r)
        memcpy(f.planes.y + (ptrdiff_t)r * f.yStride, f.Row(r), f.w);
    for (int r = 0; r < f.h / 2; ++r) {
        // A bottom-up source is read from the last chroma row back, so r = 0 reads row cRows - 1.
        const ptrdiff_t s = (f.bottomUp ? cRows - 1 - r : r) * cRow;
        memcpy(f.planes.u + (ptrdiff_t)r * cStride, srcU + s, f.w / 2);
        memcpy(f.planes.v + (ptrdiff_t)r * cStride, srcV + s, f.w / 2);
    }
}

// Each 4-byte group holds two pixels; the offsets say where Y0, U, Y1 and V sit in it. With
// average set, the two rows' chroma is averaged; otherwise the second row's chroma is taken.
void PackedRowsToPlanes(const BYTE* r0, const BYTE* r1, BYTE* y0, BYTE* y1, BYTE* u, BYTE* v,
                        int from, int to, int oy0, int ou, int oy1, int ov, bool average)
{
    for (int x = from; x < to; x += 2) {
        const BYTE* a = r0 + x * 2;
        const BYTE* b = r1 + x * 2;
        y0[x] = a[oy0];
        y0[x + 1] = a[oy1];
        y1[x] = b[oy0];
        y1[x + 1] = b[oy1];
        if (average) {
            u[x / 2] = (BYTE)((a[ou] + b[ou]) >> 1);
            v[x / 2] = (BYTE)((a[ov] + b[ov]) >> 1);
        } else {
            u[x / 2] = b[ou];
            v[x / 2] = b[ov];
        }
    }
}

void InPackedPlain(const InFrame& f, int oy0, int ou, int oy1, int ov)
{
    const int cStride = f.yStride / 2;
    // The height is even, so the row r + 1 of each pair always exists.
    for (int r = 0; r < f.h; r += 2) {
        BYTE* y = f.planes.y + (ptrdiff_t)r * f.yStride;
        PackedRowsToPlanes(f.Row(r), f.Row(r + 1), y, y + f.yStride,
                           f.planes.u + (ptrdiff_t)(r / 2) * cStride,
                           f.planes.v + (ptrdiff_t)(r / 2) * cStride, 0, f.w, oy0, ou, oy1, ov,
                           false);
    }
}

struct Rgb {
    int r, g, b;
};

// Samples are widened to 8 bits by shifting. 24- and 32-bit pixels are stored blue first. A 565
// value of 0xFFFF gives 248, 252, 248.
template <DWORD kFormat>
static inline Rgb LoadRgb(const BYTE* row, int x)
{
    if constexpr (kFormat == ZPIX_RGB24) {
        const BYTE* p = row + x * 3;
        return {p[2], p[1], p[0]};
    } else if constexpr (kFormat == ZPIX_RGB32) {
        const BYTE* p = row + x * 4;
        return {p[2], p[1], p[0]};
    } else if constexpr (kFormat == ZPIX_RGB555) {
        const int v = row[x * 2] | (row[x * 2 + 1] << 8);
        return {((v >> 10) & 31) << 3, ((v >> 5) & 31) << 3, (v & 31) << 3};
    } else {
        const int v = row[x * 2] | (row[x * 2 + 1] << 8);
        return {((v >> 11) & 31) << 3, ((v >> 5) & 63) << 2, (v & 31) << 3};
    }
}

static inline BYTE Luma(const Rgb& c)
{
    // Example: white (255, 255, 255) gives (220 * 255) >> 8 = 219, plus 16 is 235; black gives 16.
    return (BYTE)(((66 * c.r + 129 * c.g + 25 * c.b) >> 8) + 16);
}

template <DWORD kFormat>
static void RgbRowsToPlanes(const BYTE* s0, const BYTE* s1, BYTE* y0, BYTE* y1, BYTE* u, BYTE* v, int from,
                            int to)
{
    for (int x = from; x < to; x += 2) {
        const Rgb a = LoadRgb<kFormat>(s0, x), b = LoadRgb<kFormat>(s0, x + 1);
        const Rgb c = LoadRgb<kFormat>(s1, x), d = LoadRgb<kFormat>(s1, x + 1);
        y0[x] = Luma(a);
        y0[x + 1] = Luma(b);
        y1[x] = Luma(c);
        y1[x + 1] = Luma(d);
        // The sums over four pixels are four times the average, so the shift by 10 divides by 4
        // and by 256. For grey, r = g = b, the weights 112 - 74 - 38 add to 0 and the chroma is
        // 128.
        const int sr = a.r + b.r + c.r + d.r;
        const int sg = a.g + b.g + c.g + d.g;
        const int sb = a.b + b.b + c.b + d.b;
        u[x / 2] = (BYTE)(((112 * sb - 74 * sg - 38 * sr) >> 10) + 128);
        v[x / 2] = (BYTE)(((112 * sr - 94 * sg - 18 * sb) >> 10) + 128);
    }
}

// A non-template entry to the plain RGB24 row pair conversion for code outside this file.
void Rgb24RowsToPlanes(const BYTE* s0, const BYTE* s1, BYTE* y0, BYTE* y1, BYTE* u, BYTE* v, int from, int to)
{
    RgbRowsToPlanes<ZPIX_RGB24>(s0, s1, y0, y1, u, v, from, to);
}

template <DWORD kFormat>
static void InRgbPlain(const InFrame& f)
{
    for (int r = 0; r < f.h; r += 2) {
        const InRows rows = RowsAt(f, r);
        RgbRowsToPlanes<kFormat>(rows.s0, rows.s1, rows.y0, rows.y1, rows.u, rows.v, 0, f.w);
    }
}

static void InYv12Plain(const InFrame& f) { InPlanarPlain(f, true); }
static void InI420Plain(const InFrame& f) { InPlanarPlain(f, false); }
// Byte order in each group: YUY2 Y0 U Y1 V, UYVY U Y0 V Y1, YVYU Y0 V Y1 U.
static void InYuy2Plain(const InFrame& f) { InPackedPlain(f, 0, 1, 2, 3); }
static void InUyvyPlain(const InFrame& f) { InPackedPlain(f, 1, 0, 3, 2); }
static void InYvyuPlain(const InFrame& f) { InPackedPlain(f, 0, 3, 2, 1); }

// ---- output --------------------------------------------------------------------------------

template <bool kVFirst>
static void OutPlanarPlain(const OutFrame& f)
{
    const int cStride = f.yStride / 2;
    // For planar output bpp is 1, so dstRow equals the stride and a chroma row is half of it.
    const ptrdiff_t dRow = f.dstStride / 2;
    const int cRows = f.fullHeight / 2;
    BYTE* first = f.dst + f.dstRow * f.fullHeight;
    BYTE* second = first + dRow * cRows;
    BYTE* dstU = kVFirst ? second : first;
    BYTE* dstV = kVFirst ? first : second;
    for (int r = 0; r < f.h; ++r)
        memcpy(f.Row(r), f.planes.y + (ptrdiff_t)r * f.yStride, f.w);
    for (int r = 0; r < f.h / 2; ++r) {
        // Bottom-up output fills chroma rows from the last one back, mirroring the input side.
        const ptrdiff_t d = (f.bottomUp ? cRows - 1 - r : r) * dRow;
        memcpy(dstU + d, f.planes.u + (ptrdiff_t)r * cStride, f.w / 2);
        memcpy(dstV + d, f.planes.v + (ptrdiff_t)r * cStride, f.w / 2);
    }
}

void YuvRowToPacked(const BYTE* y, const BYTE* u, const BYTE* v, BYTE* out, int from, int to,
                    int oy0, int ou, int oy1, int ov)
{
    // Two neighbouring pixels share one chroma sample, taken at x / 2.
    for (int x = from; x < to; x += 2) {
        BYTE* p = out + x * 2;
        p[oy0] = y[x];
        p[oy1] = y[x + 1];
        p[ou] = u[x / 2];
        p[ov] = v[x / 2];
    }
}

template <int kY0, int kU, int kY1, int kV>
static void OutPackedPlain(const OutFrame& f)
{
    const int cStride = f.yStride / 2;
    for (int r = 0; r < f.h; ++r)
        YuvRowToPacked(f.planes.y + (ptrdiff_t)r * f.yStride,
                       f.planes.u + (ptrdiff_t)(r / 2) * cStride,
                       f.planes.v + (ptrdiff_t)(r / 2) * cStride, f.Row(r), 0, f.w, kY0, kU, kY1,
                       kV);
}

void YuvRowToBgr(const BYTE* y, const BYTE* u, const BYTE* v, BYTE* out, int from, int to, int bpp)
{
    for (int x = from; x < to; ++x) {
        const int l = kYuv.luma[y[x]];
        const int cu = u[x / 2], cv = v[x / 2];
        BYTE* p = out + x * bpp;
        // Bytes are written blue, green, red; with 4 bytes per pixel the fourth byte is set to 0.
        p[0] = ClampScaled(l + kYuv.blueU[cu]);
        p[1] = ClampScaled(l - kYuv.greenU[cu] - kYuv.greenV[cv]);
        p[2] = ClampScaled(l + kYuv.redV[cv]);
        if (bpp == 4)
            p[3] = 0;
    }
}

template <int kBpp>
static void OutBgrPlain(const OutFrame& f)
{
    const int cStride = f.yStride / 2;
    for (int r = 0; r < f.h; ++r)
        YuvRowToBgr(f.planes.y + (ptrdiff_t)r * f.yStride, f.planes.u + (ptrdiff_t)(r / 2) * cStride,
                    f.planes.v + (ptrdiff_t)(r / 2) * cStride, f.Row(r), 0, f.w, kBpp);
}

// The low three bits that the 5- or 6-bit packing drops are carried into the next pixel of the
// row, so flat areas do not band.
static inline int Diffuse(BYTE value, int& carry)
{
    int c = value + carry;
    if (c > 255)
        c = 255;
    // Example: value 100 with no carry returns 100 and carries 4 into the next pixel; value 250
    // with carry 5 clamps to 255 and carries 7.
    carry = c & 7;
    return c;
}

template <bool k565>
static void Out16Plain(const OutFrame& f)
{
    const int cStride = f.yStride / 2;
    for (int r = 0; r < f.h; ++r) {
        const BYTE* y = f.planes.y + (ptrdiff_t)r * f.yStride;
        const BYTE* u = f.planes.u + (ptrdiff_t)(r / 2) * cStride;
        const BYTE* v = f.planes.v + (ptrdiff_t)(r / 2) * cStride;
        BYTE* out = f.Row(r);
        // The carries start at zero on each row, so error never moves between rows.
        int carryB = 0, carryG = 0, carryR = 0;
        for (int x = 0; x < f.w; ++x) {
            const int l = kYuv.luma[y[x]];
            const int cu = u[x / 2], cv = v[x / 2];
            const int b = Diffuse(ClampScaled(l + kYuv.blueU[cu]), carryB);
            const int g = Diffuse(ClampScaled(l - kYuv.greenU[cu] - kYuv.greenV[cv]), carryG);
            const int rr = Diffuse(ClampScaled(l + kYuv.redV[cv]), carryR);
            // 565 puts 5 red bits at 11, 6 green bits at 5 and 5 blue bits at 0; 555 puts red at
            // 10 and green at 5. The low byte is written first.
            const int px = k565 ? ((rr >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)
                                : ((rr >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
            out[x * 2] = (BYTE)px;
            out[x * 2 + 1] = (BYTE)(px >> 8);
        }
    }
}

// The plain and extension-only tables have no MMX state to leave, so their end hook does nothing.
static void NoMmx() {}

// The four possible selections are fixed tables, so a new selection is one atomic pointer store
// and a conversion running on another thread never sees a half-filled table.
static constexpr Routines kPlain = {
    InYv12Plain, InI420Plain, InYuy2Plain, InUyvyPlain, InYvyuPlain,
    InRgbPlain<ZPIX_RGB555>, InRgbPlain<ZPIX_RGB565>, InRgbPlain<ZPIX_RGB24>, InRgbPlain<ZPIX_RGB32>,
    OutPlanarPlain<true>, OutPlanarPlain<false>, OutPackedPlain<0, 1, 2, 3>,
    OutPackedPlain<1, 0, 3, 2>, OutPackedPlain<0, 3, 2, 1>, Out16Plain<false>, Out16Plain<true>,
    OutBgrPlain<3>, OutBgrPlain<4>, NoMmx};

// MMX speeds up the YUV inputs and the packed, RGB24 and RGB32 outputs; RGB inputs, planar outputs
// and 16-bit outputs stay plain.
static constexpr Routines kMmx = {
    InYv12Mmx, InI420Mmx, InYuy2Mmx, InUyvyMmx, InYvyuMmx,
    InRgbPlain<ZPIX_RGB555>, InRgbPlain<ZPIX_RGB565>, InRgbPlain<ZPIX_RGB24>, InRgbPlain<ZPIX_RGB32>,
    OutPlanarPlain<true>, OutPlanarPlain<false>, OutYuy2Mmx, OutUyvyMmx, OutYvyuMmx,
    Out16Plain<false>, Out16Plain<true>, OutRgb24Mmx, OutRgb32Mmx, EndMmx};

// Differs from kMmx only in the planar YV12 and I420 inputs.
static constexpr Routines kMmxExt = {
    InYv12MmxExt, InI420MmxExt, InYuy2Mmx, InUyvyMmx, InYvyuMmx,
    InRgbPlain<ZPIX_RGB555>, InRgbPlain<ZPIX_RGB565>, InRgbPlain<ZPIX_RGB24>, InRgbPlain<ZPIX_RGB32>,
    OutPlanarPlain<true>, OutPlanarPlain<false>, OutYuy2Mmx, OutUyvyMmx, OutYvyuMmx,
    Out16Plain<false>, Out16Plain<true>, OutRgb24Mmx, OutRgb32Mmx, EndMmx};

// MMX extensions alone change only the planar input copy (every MMX routine leaves the MMX state
// itself, so the hook may stay a no-op).
static constexpr Routines kExtOnly = {
    InYv12MmxExt, InI420MmxExt, InYuy2Plain, InUyvyPlain, InYvyuPlain,
    InRgbPlain<ZPIX_RGB555>, InRgbPlain<ZPIX_RGB565>, InRgbPlain<ZPIX_RGB24>, InRgbPlain<ZPIX_RGB32>,
    OutPlanarPlain<true>, OutPlanarPlain<false>, OutPackedPlain<0, 1, 2, 3>,
    OutPackedPlain<1, 0, 3, 2>, OutPackedPlain<0, 3, 2, 1>, Out16Plain<false>, Out16Plain<true>,
    OutBgrPlain<3>, OutBgrPlain<4>, NoMmx};

// Starts at the plain table, so conversions work before InitPixelConversion.
static std::atomic<const Routines*> g_routines{&kPlain};
// The screen's RGB24 frames are the cast's every frame: their conversion gets the SSSE3 routine
// wherever the flags in use allow SSE2 and the processor has SSSE3.
static std::atomic<bool> g_rgb24Ssse3{false};

static bool HasSsse3()
{
    unsigned a, b, c, d;
    if (__get_cpuid_max(0, nullptr) < 1)
        return false;
    // Leaf 1, ECX bit 9 is SSSE3.
    __cpuid(1, a, b, c, d);
    return (c & (1u << 9)) != 0;
}

}  // namespace zpix

using namespace zpix;

DWORD DetectCpuFeatures()
{
    unsigned a, b, c, d;
    // __get_cpuid_max also runs the flags-register ID-bit test on 32-bit processors.
    const unsigned maxLeaf = __get_cpuid_max(0, nullptr);
    // A highest leaf of 0 leaves no feature leaf to read, so no flags are reported.
    if (maxLeaf == 0)
        return 0;
    __cpuid(0, a, b, c, d);
    // Leaf 0 returns the vendor string in EBX, EDX, ECX order.
    char vendor[13];
    memcpy(vendor, &b, 4);
    memcpy(vendor + 4, &d, 4);
    memcpy(vendor + 8, &c, 4);
    vendor[12] = 0;
    DWORD flags = 0;
    __cpuid(1, a, b, c, d);
    if (d & (1u << 4)) flags |= ZCPU_TSC;
    if (d & (1u << 23)) flags |= ZCPU_MMX;
    // SSE brings the MMX extensions with it, so bit 25 sets both flags.
    if (d & (1u << 25)) flags |= ZCPU_MMXEXT | ZCPU_SSE;
    if (d & (1u << 26)) flags |= ZCPU_SSE2;
    if (__get_cpuid_max(0x80000000u, nullptr) >= 0x80000001u) {
        __cpuid(0x80000001u, a, b, c, d);
        if (d & (1u << 31)) flags |= ZCPU_3DNOW;
        // Extended bits 30 and 22 are read as 3DNow! extensions and MMX extensions only on AMD
        // processors.
        if (strcmp(vendor, "AuthenticAMD") == 0) {
            if (d & (1u << 30)) flags |= ZCPU_3DNOWEXT;
            if (d & (1u << 22)) flags |= ZCPU_MMXEXT;
        }
    }
    return flags;
}

int InitPixelConversion(ZPixelConversionInit* request, BOOL /*buildTables*/)
{
    DWORD flags = 0;
    // With ZCPU_FORCE set, the caller's flags are used exactly as given and detection is skipped.
    if (request && (request->cpuFlags & ZCPU_FORCE))
        flags = request->cpuFlags;
    else
        flags = DetectCpuFeatures();
    // The request gets back the flags actually used and fixed version and build numbers; the call
    // returns 0 in every case.
    if (request) {
        request->cpuFlags = flags;
        request->version = 0x20001;
        request->build = 1000;
    }
    // MMX with extensions gives kMmxExt, MMX alone kMmx, extensions alone kExtOnly, neither the
    // plain table.
    const Routines* r = &kPlain;
    if (flags & ZCPU_MMX)
        r = (flags & ZCPU_MMXEXT) ? &kMmxExt : &kMmx;
    else if (flags & ZCPU_MMXEXT)
        r = &kExtOnly;
    g_routines.store(r, std::memory_order_release);
    // Forced flags without SSE2 turn the SSSE3 routine off, but SSSE3 itself is always checked on
    // the processor.
    g_rgb24Ssse3.store((flags & ZCPU_SSE2) && HasSsse3(), std::memory_order_release);
    return 0;
}

static bool IsRgbFormat(DWORD code)
{
    return code == ZPIX_RGB555 || code == ZPIX_RGB565 || code == ZPIX_RGB24 || code == ZPIX_RGB32;
}

size_t GetImageInSize(DWORD format, int width, int height)
{
    const DWORD code = format & ~ZPIX_FLIP;
    // The sign of the height gives only the direction; its magnitude gives the size. A width of 0
    // or less, a height of 0, or an unknown format gives 0.
    if (width <= 0 || height == 0)
        return 0;
    const uint64_t w = (uint64_t)width;
    const uint64_t h = (uint64_t)llabs(height);
    uint64_t n;
    switch (code) {
    case ZPIX_YV12:
    // Example: 320 by 240 gives 76800 luma bytes plus 2 * 160 * 120 chroma bytes, 115200 in all.
    case ZPIX_I420: n = w * h + 2 * (w / 2) * (h / 2); break;
    case ZPIX_YUY2:
    case ZPIX_UYVY:
    // Odd widths round up to a whole pixel pair: width 321 makes rows of 644 bytes.
    case ZPIX_YVYU: n = ((w + 1) & ~1ull) * 2 * h; break;
    case ZPIX_RGB555:
    case ZPIX_RGB565: n = ((w * 2 + 3) & ~3ull) * h; break;
    // Rows are padded to 4 bytes: width 101 needs 303 bytes, so rows are 304.
    case ZPIX_RGB24: n = ((w * 3 + 3) & ~3ull) * h; break;
    case ZPIX_RGB32: n = w * 4 * h; break;
    default: return 0;
    }
    // The 64-bit count is clamped so it cannot wrap where size_t is 32 bits.
    return n > SIZE_MAX ? SIZE_MAX : (size_t)n;
}

int ConvertImageIn(const ZYuvPlanes& planes, int width, int height, int yStride, const BYTE* source,
                   DWORD format, size_t sourceLength)
{
    const DWORD code = format & ~ZPIX_FLIP;
    // ZPIX_FLIP is applied by negating the height before the size and direction are worked out.
    const int h = (format & ZPIX_FLIP) ? -height : height;
    const size_t need = GetImageInSize(code, width, h);
    // A short frame is refused rather than read past its end.
    if (need == 0 || !source || sourceLength < need || yStride < width)
        return -1;
    const int fullHeight = abs(h);
    const bool rgb = IsRgbFormat(code);
    InFrame f;
    f.planes = planes;
    f.w = width & ~1;
    f.h = fullHeight & ~1;
    f.fullHeight = fullHeight;
    f.yStride = yStride;
    f.src = source;
    // Dividing the size by the height gives the padded row length, for example 15200 / 50 = 304
    // for RGB24 at 101 by 50. Planar sizes include chroma, so their row length is set to the width
    // instead.
    f.srcRow = (ptrdiff_t)(need / (size_t)fullHeight);
    if (code == ZPIX_YV12 || code == ZPIX_I420)
        f.srcRow = width;
    // RGB counts as bottom-up when the height is positive, as device-independent bitmaps do; YUV
    // only when it is negative.
    f.bottomUp = rgb ? h > 0 : h < 0;
    // A width or height of 1 crops to 0, and the call returns 0 without converting anything.
    if (f.w == 0 || f.h == 0)
        return 0;
    const Routines* r = g_routines.load(std::memory_order_acquire);
    // The vector routines for YUV sources only walk top-down.
    if (!rgb && f.bottomUp)
        r = &kPlain;
    InFn fn = nullptr;
    switch (code) {
    case ZPIX_YV12: fn = r->inYv12; break;
    case ZPIX_I420: fn = r->inI420; break;
    case ZPIX_YUY2: fn = r->inYuy2; break;
    case ZPIX_UYVY: fn = r->inUyvy; break;
    case ZPIX_YVYU: fn = r->inYvyu; break;
    case ZPIX_RGB555: fn = r->inRgb555; break;
    case ZPIX_RGB565: fn = r->inRgb565; break;
    // RGB24 input takes the SSSE3 routine whatever table is selected.
    case ZPIX_RGB24: fn = g_rgb24Ssse3.load(std::memory_order_acquire) ? InRgb24Ssse3 : r->inRgb24; break;
    case ZPIX_RGB32: fn = r->inRgb32; break;
    }
    // fn is never null here: formats outside the switch already made the size 0 and returned -1.
    fn(f);
    return 0;
}

int ConvertImageOut(const ZYuvPlanes& planes, int width, int height, int yStride, BYTE* destination,
                    int destinationStride, DWORD format)
{
    const DWORD code = format & ~ZPIX_FLIP;
    const int h = (format & ZPIX_FLIP) ? -height : height;
    // ZPIX_NONE does nothing and reports success.
    if (code == ZPIX_NONE)
        return 0;
    int bpp;
    switch (code) {
    case ZPIX_YV12:
    case ZPIX_I420: bpp = 1; break;
    case ZPIX_YUY2:
    case ZPIX_UYVY:
    case ZPIX_YVYU:
    case ZPIX_RGB555:
    case ZPIX_RGB565: bpp = 2; break;
    case ZPIX_RGB24: bpp = 3; break;
    case ZPIX_RGB32: bpp = 4; break;
    default: return -1;
    }
    // destinationStride is counted in pixels, so it is compared with the width and multiplied by
    // bpp to get bytes.
    if (width <= 0 || h == 0 || !destination || destinationStride < width)
        return -1;
    OutFrame f;
    f.planes = planes;
    f.w = width & ~1;
    f.fullHeight = abs(h);
    f.h = f.fullHeight & ~1;
    f.yStride = yStride;
    f.dst = destination;
    f.dstStride = destinationStride;
    f.dstRow = (ptrdiff_t)destinationStride * bpp;
    f.bottomUp = IsRgbFormat(code) ? h > 0 : h < 0;
    if (f.w == 0 || f.h == 0)
        return 0;
    // Unlike the input side, bottom-up YUV output does not fall back to the plain table, and RGB24
    // output has no SSSE3 choice.
    const Routines* r = g_routines.load(std::memory_order_acquire);
    OutFn fn = nullptr;
    switch (code) {
    case ZPIX_YV12: fn = r->outYv12; break;
    case ZPIX_I420: fn = r->outI420; break;
    case ZPIX_YUY2: fn = r->outYuy2; break;
    case ZPIX_UYVY: fn = r->outUyvy; break;
    case ZPIX_YVYU: fn = r->outYvyu; break;
    case ZPIX_RGB555: fn = r->outRgb555; break;
    case ZPIX_RGB565: fn = r->outRgb565; break;
    case ZPIX_RGB24: fn = r->outRgb24; break;
    case ZPIX_RGB32: fn = r->outRgb32; break;
    }
    fn(f);
    return 0;
}

void EndPixelConversion()
{
    // Runs the end hook of the table in use at the time of the call; the plain and extension-only
    // tables do nothing here.
    g_routines.load(std::memory_order_acquire)->endMmx();
}
