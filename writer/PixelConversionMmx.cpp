// MMX routines: 8 pixels a step; the columns that do not fill a step go through the plain code,
// so any width works. Each routine leaves the MMX state (emms) before it returns, because the
// x87 registers it borrows are the ones floating-point code on 32-bit x86 needs next.
#include "PixelConversionRoutines.h"

#include <mmintrin.h>
#include <stdint.h>
#include <string.h>
#include <utility>

namespace zpix {

// Reads 8 bytes through memcpy, so the source needs no 8-byte alignment and need not hold an __m64
// object.
static inline __m64 Load8(const void* p)
{
    __m64 v;
    memcpy(&v, p, 8);
    return v;
}

static inline void Store8(void* p, __m64 v) { memcpy(p, &v, 8); }

// The 4 bytes land in the low half of the result and the high half is zero.
static inline __m64 Load4(const void* p)
{
    int v;
    memcpy(&v, p, 4);
    return _mm_cvtsi32_si64(v);
}

static inline void Store4(void* p, __m64 v)
{
    // Only the low 4 bytes of v are written, so one store covers exactly the 4 chroma bytes of an
    // 8-pixel step.
    const int x = _mm_cvtsi64_si32(v);
    memcpy(p, &x, 4);
}

void EndMmx() { _mm_empty(); }

// ---- planar copy ---------------------------------------------------------------------------

static void CopyRowMmx(BYTE* d, const BYTE* s, int n)
{
    // Copies 32 bytes a step, then 8 a step, then the rest (fewer than 8) by memcpy; for n = 45
    // that is one 32-byte step, one 8-byte step and 5 bytes.
    int x = 0;
    for (; x + 32 <= n; x += 32) {
        const __m64 a = Load8(s + x), b = Load8(s + x + 8), c = Load8(s + x + 16),
                    e = Load8(s + x + 24);
        Store8(d + x, a);
        Store8(d + x + 8, b);
        Store8(d + x + 16, c);
        Store8(d + x + 24, e);
    }
    for (; x + 8 <= n; x += 8)
        Store8(d + x, Load8(s + x));
    memcpy(d + x, s + x, n - x);
}

// Non-temporal stores: the planes go to the encoder, not back through this cache. Written as
// instructions of the MMX extensions alone (movntq, prefetchnta, sfence): a processor may have
// them without SSE, so the compiler must not be allowed SSE registers here.
static inline void StreamStore8(BYTE* d, __m64 v)
{
    // The "y" constraint keeps v in an MMX register and "=m" makes the destination a memory
    // operand, which is what movntq takes.
    __asm__ volatile("movntq %1, %0" : "=m"(*(__m64*)d) : "y"(v));
}

static void CopyRowMmxExt(BYTE* d, const BYTE* s, int n)
{
    int x = 0;
    // The streaming loop runs only when the destination is 8-byte aligned; otherwise the whole row
    // goes through the ordinary 8-byte loop and memcpy below.
    if (((uintptr_t)d & 7) == 0) {
        for (; x + 32 <= n; x += 32) {
            // Prefetches 256 bytes ahead of the current step; where x + 256 would reach n or
            // beyond it names the current byte instead, so the address stays inside the row.
            __asm__ volatile("prefetchnta %0" : : "m"(s[x + 256 < n ? x + 256 : x]));
            StreamStore8(d + x, Load8(s + x));
            StreamStore8(d + x + 8, Load8(s + x + 8));
            StreamStore8(d + x + 16, Load8(s + x + 16));
            StreamStore8(d + x + 24, Load8(s + x + 24));
        }
    }
    // Starts at the first column the streaming loop left, or at 0 when the destination was
    // unaligned, so the row is still copied whole.
    for (; x + 8 <= n; x += 8)
        Store8(d + x, Load8(s + x));
    memcpy(d + x, s + x, n - x);
}

// Top-down only: the dispatcher sends turned YUV sources to the plain routines.
template <void (*kCopy)(BYTE*, const BYTE*, int)>
static void InPlanarWith(const InFrame& f, bool vFirst)
{
    // Source chroma rows are half a Y row wide, and there are fullHeight / 2 of them.
    const ptrdiff_t cRow = f.srcRow / 2;
    const int cRows = f.fullHeight / 2;
    // The first chroma plane follows all fullHeight Y rows and the second follows the first: for
    // srcRow 640 and fullHeight 480 they start at bytes 307200 and 384000.
    const BYTE* first = f.src + f.srcRow * f.fullHeight;
    const BYTE* second = first + cRow * cRows;
    // vFirst means the first chroma plane in the source is V, as in YV12.
    const BYTE* srcU = vFirst ? second : first;
    const BYTE* srcV = vFirst ? first : second;
    // The destination U and V planes have half the Y stride, as ZYuvPlanes requires.
    const int cStride = f.yStride / 2;
    for (int r = 0; r < f.h; ++r)
        kCopy(f.planes.y + (ptrdiff_t)r * f.yStride, f.Row(r), f.w);
    for (int r = 0; r < f.h / 2; ++r) {
        kCopy(f.planes.u + (ptrdiff_t)r * cStride, srcU + r * cRow, f.w / 2);
        kCopy(f.planes.v + (ptrdiff_t)r * cStride, srcV + r * cRow, f.w / 2);
    }
}

void InYv12Mmx(const InFrame& f)
{
    InPlanarWith<CopyRowMmx>(f, true);
    _mm_empty();
}

void InI420Mmx(const InFrame& f)
{
    InPlanarWith<CopyRowMmx>(f, false);
    _mm_empty();
}

void InYv12MmxExt(const InFrame& f)
{
    InPlanarWith<CopyRowMmxExt>(f, true);
    // sfence orders the weakly ordered movntq stores before any later store, so the planes are
    // complete when the encoder reads them.
    __asm__ volatile("sfence" : : : "memory");
    _mm_empty();
}

void InI420MmxExt(const InFrame& f)
{
    InPlanarWith<CopyRowMmxExt>(f, false);
    __asm__ volatile("sfence" : : : "memory");
    _mm_empty();
}

// ---- packed YUV input: chroma is the mean of the row pair (rounded down) ---------------------

// kLumaHigh: luma in the odd bytes (UYVY). kSwap: V before U in the source (YVYU).
template <bool kLumaHigh, bool kSwap>
static void InPackedMmx(const InFrame& f)
{
    // Byte offsets within a 4-byte pixel pair, used only by the plain tail; for YUY2 they are Y 0,
    // U 1, Y 2, V 3, and for YVYU U sits at 3 and V at 1.
    static constexpr int oy0 = kLumaHigh ? 1 : 0, oy1 = kLumaHigh ? 3 : 2;
    static constexpr int ou = kLumaHigh ? (kSwap ? 2 : 0) : (kSwap ? 3 : 1);
    static constexpr int ov = kLumaHigh ? (kSwap ? 0 : 2) : (kSwap ? 1 : 3);
    // Keeps the low byte of each 16-bit word; the other byte is taken by shifting right by 8.
    const __m64 lowBytes = _mm_set1_pi16(0x00FF);
    // The columns done 8 at a time: for w = 30 that is 24, and columns 24 to 29 go through the
    // plain code.
    const int wv = f.w & ~7;
    for (int r = 0; r < f.h; r += 2) {
        auto [s0, s1, y0, y1, u, v] = RowsAt(f, r);
        // In YVYU the first chroma byte is V, so swapping the plane pointers sends it to the V
        // plane; the tail call swaps them back because its offsets already put V first.
        if (kSwap)
            std::swap(u, v);
        for (int x = 0; x < wv; x += 8) {
            // 8 pixels are 16 packed bytes, two quadwords per row.
            const __m64 a0 = Load8(s0 + x * 2), a1 = Load8(s0 + x * 2 + 8);
            const __m64 b0 = Load8(s1 + x * 2), b1 = Load8(s1 + x * 2 + 8);
            __m64 la0, la1, lb0, lb1, ca0, ca1, cb0, cb1;
            if (kLumaHigh) {
                la0 = _mm_srli_pi16(a0, 8); la1 = _mm_srli_pi16(a1, 8);
                lb0 = _mm_srli_pi16(b0, 8); lb1 = _mm_srli_pi16(b1, 8);
                ca0 = _mm_and_si64(a0, lowBytes); ca1 = _mm_and_si64(a1, lowBytes);
                cb0 = _mm_and_si64(b0, lowBytes); cb1 = _mm_and_si64(b1, lowBytes);
            } else {
                la0 = _mm_and_si64(a0, lowBytes); la1 = _mm_and_si64(a1, lowBytes);
                lb0 = _mm_and_si64(b0, lowBytes); lb1 = _mm_and_si64(b1, lowBytes);
                ca0 = _mm_srli_pi16(a0, 8); ca1 = _mm_srli_pi16(a1, 8);
                cb0 = _mm_srli_pi16(b0, 8); cb1 = _mm_srli_pi16(b1, 8);
            }
            // Each word holds one luma value of 0 to 255, so the saturating pack only narrows it
            // to a byte.
            Store8(y0 + x, _mm_packs_pu16(la0, la1));
            Store8(y1 + x, _mm_packs_pu16(lb0, lb1));
            // Words: first chroma, second chroma, first, second ... of the two rows, averaged.
            const __m64 m0 = _mm_srli_pi16(_mm_add_pi16(ca0, cb0), 1);
            const __m64 m1 = _mm_srli_pi16(_mm_add_pi16(ca1, cb1), 1);
            const __m64 c = _mm_packs_pu16(m0, m1);  // c0 d0 c1 d1 c2 d2 c3 d3
            const __m64 first = _mm_and_si64(c, lowBytes);
            const __m64 second = _mm_srli_pi16(c, 8);
            // Both halves of the pack hold the same 4 bytes; Store4 writes only the low 4, one
            // chroma byte for every two pixels of the step.
            Store4(u + x / 2, _mm_packs_pu16(first, first));
            Store4(v + x / 2, _mm_packs_pu16(second, second));
        }
        // The plain code finishes the row pair from column wv with the same averaging, given the
        // unswapped plane pointers.
        if (wv < f.w)
            PackedRowsToPlanes(s0, s1, y0, y1, kSwap ? v : u, kSwap ? u : v, wv, f.w, oy0, ou,
                               oy1, ov, true);
    }
    _mm_empty();
}

void InYuy2Mmx(const InFrame& f) { InPackedMmx<false, false>(f); }
void InUyvyMmx(const InFrame& f) { InPackedMmx<true, false>(f); }
void InYvyuMmx(const InFrame& f) { InPackedMmx<false, true>(f); }

// ---- packed YUV output ---------------------------------------------------------------------

template <int kKind>  // 0 YUY2, 1 UYVY, 2 YVYU
static void OutPackedMmx(const OutFrame& f)
{
    // Output row r reads chroma row r / 2, so each chroma row serves two output rows.
    const int cStride = f.yStride / 2;
    const int wv = f.w & ~7;
    for (int r = 0; r < f.h; ++r) {
        const BYTE* y = f.planes.y + (ptrdiff_t)r * f.yStride;
        const BYTE* u = f.planes.u + (ptrdiff_t)(r / 2) * cStride;
        const BYTE* v = f.planes.v + (ptrdiff_t)(r / 2) * cStride;
        BYTE* out = f.Row(r);
        for (int x = 0; x < wv; x += 8) {
            const __m64 y8 = Load8(y + x);
            const __m64 u4 = Load4(u + x / 2), v4 = Load4(v + x / 2);
            // c interleaves the chroma as U V U V (V U for YVYU), one pair for every two pixels.
            const __m64 c = kKind == 2 ? _mm_unpacklo_pi8(v4, u4) : _mm_unpacklo_pi8(u4, v4);
            if (kKind == 1) {
                // UYVY puts a chroma byte before each luma byte; the other two kinds put luma
                // first.
                Store8(out + x * 2, _mm_unpacklo_pi8(c, y8));
                Store8(out + x * 2 + 8, _mm_unpackhi_pi8(c, y8));
            } else {
                Store8(out + x * 2, _mm_unpacklo_pi8(y8, c));
                Store8(out + x * 2 + 8, _mm_unpackhi_pi8(y8, c));
            }
        }
        if (wv < f.w) {
            // The offsets are passed as y0, uo, y1, vo: YUY2 is luma 0, U 1, luma 2, V 3; UYVY
            // trades the luma and chroma positions and YVYU trades U and V.
            if (kKind == 0) YuvRowToPacked(y, u, v, out, wv, f.w, 0, 1, 2, 3);
            if (kKind == 1) YuvRowToPacked(y, u, v, out, wv, f.w, 1, 0, 3, 2);
            if (kKind == 2) YuvRowToPacked(y, u, v, out, wv, f.w, 0, 3, 2, 1);
        }
    }
    _mm_empty();
}

void OutYuy2Mmx(const OutFrame& f) { OutPackedMmx<0>(f); }
void OutUyvyMmx(const OutFrame& f) { OutPackedMmx<1>(f); }
void OutYvyuMmx(const OutFrame& f) { OutPackedMmx<2>(f); }

// ---- RGB output ----------------------------------------------------------------------------
// The table products, taken with 3 fractional bits through pmulhw: (x << 6) * c >> 16 equals
// x * c / 1024. Each term is rounded down on its own, so a component may differ from the plain
// routine's by 1.

struct ChromaTerms {
    __m64 blueLo, blueHi, greenLo, greenHi, redLo, redHi;  // per pixel, 4 + 4
};

static inline ChromaTerms MakeChroma(const BYTE* u, const BYTE* v)
{
    const __m64 zero = _mm_setzero_si64();
    const __m64 bias = _mm_set1_pi16(128);
    // U - 128 lies in -128..127, so shifted left by 6 it lies in -8192..8128 and fits a signed
    // word; for u = 200 it is 4608, and 4608 * 16531 >> 16 gives a blue term of 1162.
    const __m64 cu = _mm_slli_pi16(_mm_sub_pi16(_mm_unpacklo_pi8(Load4(u), zero), bias), 6);
    const __m64 cv = _mm_slli_pi16(_mm_sub_pi16(_mm_unpacklo_pi8(Load4(v), zero), bias), 6);
    const __m64 b = _mm_mulhi_pi16(cu, _mm_set1_pi16(16531));
    const __m64 g = _mm_add_pi16(_mm_mulhi_pi16(cu, _mm_set1_pi16(3203)),
                                 _mm_mulhi_pi16(cv, _mm_set1_pi16(6660)));
    const __m64 r = _mm_mulhi_pi16(cv, _mm_set1_pi16(13074));
    // Each term is doubled word by word, so the Lo halves serve pixels 0-3 and the Hi halves
    // pixels 4-7, two pixels to one chroma sample.
    return {_mm_unpacklo_pi16(b, b), _mm_unpackhi_pi16(b, b), _mm_unpacklo_pi16(g, g),
            _mm_unpackhi_pi16(g, g), _mm_unpacklo_pi16(r, r), _mm_unpackhi_pi16(r, r)};
}

// Eight pixels as four quadwords B G R 0 B G R 0.
static inline void MakeBgr0(const BYTE* y, const ChromaTerms& c, __m64 out[4])
{
    const __m64 zero = _mm_setzero_si64();
    const __m64 y8 = Load8(y);
    const __m64 bias = _mm_set1_pi16(16);
    const __m64 scale = _mm_set1_pi16(9535);
    // Luma less 16 is shifted by 6 and scaled the same way; y in 0..255 gives -1024..15296 before
    // the multiply, within a signed word.
    const __m64 lo = _mm_mulhi_pi16(_mm_slli_pi16(_mm_sub_pi16(_mm_unpacklo_pi8(y8, zero), bias), 6), scale);
    const __m64 hi = _mm_mulhi_pi16(_mm_slli_pi16(_mm_sub_pi16(_mm_unpackhi_pi8(y8, zero), bias), 6), scale);
    // The shift by 3 drops the fractional bits and the unsigned saturating pack clamps each
    // component to 0..255; green subtracts its term where blue and red add theirs.
    const __m64 b = _mm_packs_pu16(_mm_srai_pi16(_mm_add_pi16(lo, c.blueLo), 3),
                                   _mm_srai_pi16(_mm_add_pi16(hi, c.blueHi), 3));
    const __m64 g = _mm_packs_pu16(_mm_srai_pi16(_mm_sub_pi16(lo, c.greenLo), 3),
                                   _mm_srai_pi16(_mm_sub_pi16(hi, c.greenHi), 3));
    const __m64 r = _mm_packs_pu16(_mm_srai_pi16(_mm_add_pi16(lo, c.redLo), 3),
                                   _mm_srai_pi16(_mm_add_pi16(hi, c.redHi), 3));
    // Interleaving B with G and R with 0, then those pairs, gives 4 bytes per pixel: out[0] holds
    // pixels 0 and 1.
    const __m64 bgLo = _mm_unpacklo_pi8(b, g), bgHi = _mm_unpackhi_pi8(b, g);
    const __m64 r0Lo = _mm_unpacklo_pi8(r, zero), r0Hi = _mm_unpackhi_pi8(r, zero);
    out[0] = _mm_unpacklo_pi16(bgLo, r0Lo);
    out[1] = _mm_unpackhi_pi16(bgLo, r0Lo);
    out[2] = _mm_unpacklo_pi16(bgHi, r0Hi);
    out[3] = _mm_unpackhi_pi16(bgHi, r0Hi);
}

template <int kBpp>
static void OutBgrMmx(const OutFrame& f)
{
    const int cStride = f.yStride / 2;
    const int wv = f.w & ~7;
    // low3 keeps the first pixel's B G R in bytes 0-2; high3, applied after a right shift by 8,
    // keeps the second pixel's B G R in bytes 3-5 and drops the zero byte between them.
    const __m64 low3 = _mm_set_pi32(0, 0x00FFFFFF);
    const __m64 high3 = _mm_set_pi32(0x0000FFFF, (int)0xFF000000u);
    for (int r = 0; r < f.h; ++r) {
        const BYTE* y = f.planes.y + (ptrdiff_t)r * f.yStride;
        const BYTE* u = f.planes.u + (ptrdiff_t)(r / 2) * cStride;
        const BYTE* v = f.planes.v + (ptrdiff_t)(r / 2) * cStride;
        BYTE* out = f.Row(r);
        for (int x = 0; x < wv; x += 8) {
            const ChromaTerms c = MakeChroma(u + x / 2, v + x / 2);
            __m64 p[4];
            MakeBgr0(y + x, c, p);
            if (kBpp == 4) {
                Store8(out + x * 4, p[0]);
                Store8(out + x * 4 + 8, p[1]);
                Store8(out + x * 4 + 16, p[2]);
                Store8(out + x * 4 + 24, p[3]);
            } else {
                __m64 q[4];  // 6 bytes each: B G R B G R
                for (int i = 0; i < 4; ++i)
                    q[i] = _mm_or_si64(_mm_and_si64(p[i], low3),
                                       _mm_and_si64(_mm_srli_si64(p[i], 8), high3));
                BYTE* o = out + x * 3;
                // Three quadwords carry the 24 bytes of 8 pixels: q0 with the first 2 bytes of q1,
                // then q1's last 4 with q2's first 4, then q2's last 2 with all 6 of q3.
                Store8(o, _mm_or_si64(q[0], _mm_slli_si64(q[1], 48)));
                Store8(o + 8, _mm_or_si64(_mm_srli_si64(q[1], 16), _mm_slli_si64(q[2], 32)));
                Store8(o + 16, _mm_or_si64(_mm_srli_si64(q[2], 32), _mm_slli_si64(q[3], 16)));
            }
        }
        // Columns from wv to w go through the plain routine with the same bytes per pixel.
        if (wv < f.w)
            YuvRowToBgr(y, u, v, out, wv, f.w, kBpp);
    }
    _mm_empty();
}

void OutRgb24Mmx(const OutFrame& f) { OutBgrMmx<3>(f); }
void OutRgb32Mmx(const OutFrame& f) { OutBgrMmx<4>(f); }

}  // namespace zpix
