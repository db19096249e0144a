// RGB24 to YV12 with SSSE3: the same integer arithmetic as the plain routine, so the planes are
// the same to the bit; only called on processors that have SSSE3.
#include "PixelConversionRoutines.h"

#include <tmmintrin.h>

namespace zpix {

namespace {

// Byte j of the result takes byte 3 * j + channel of the 48 bytes a, b, c.
struct ChannelMasks {
    __m128i a, b, c;
};

ChannelMasks MasksFor(int channel)
{
    alignas(16) signed char m[3][16];
    for (int j = 0; j < 16; ++j) {
        const int at = 3 * j + channel;
        for (int part = 0; part < 3; ++part)
            m[part][j] = static_cast<signed char>(at / 16 == part ? at % 16 : -128);
    }
    return {_mm_load_si128(reinterpret_cast<const __m128i*>(m[0])),
            _mm_load_si128(reinterpret_cast<const __m128i*>(m[1])),
            _mm_load_si128(reinterpret_cast<const __m128i*>(m[2]))};
}

struct Masks {
    ChannelMasks blue = MasksFor(0), green = MasksFor(1), red = MasksFor(2);
};

inline __m128i Channel(__m128i a, __m128i b, __m128i c, const ChannelMasks& m)
{
    return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, m.a), _mm_shuffle_epi8(b, m.b)),
                        _mm_shuffle_epi8(c, m.c));
}

struct Pixels16 {
    __m128i r, g, b;  // one byte a pixel
};

inline Pixels16 Load16(const BYTE* p, const Masks& m)
{
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    return {Channel(a, b, c, m.red), Channel(a, b, c, m.green), Channel(a, b, c, m.blue)};
}

// ((66 r + 129 g + 25 b) >> 8) + 16 for 8 pixels widened to 16 bits: the sum stays below 65536.
inline __m128i Luma8(__m128i r, __m128i g, __m128i b)
{
    __m128i sum = _mm_mullo_epi16(r, _mm_set1_epi16(66));
    sum = _mm_add_epi16(sum, _mm_mullo_epi16(g, _mm_set1_epi16(129)));
    sum = _mm_add_epi16(sum, _mm_mullo_epi16(b, _mm_set1_epi16(25)));
    return _mm_add_epi16(_mm_srli_epi16(sum, 8), _mm_set1_epi16(16));
}

inline void StoreLuma16(BYTE* out, const Pixels16& p)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = Luma8(_mm_unpacklo_epi8(p.r, zero), _mm_unpacklo_epi8(p.g, zero), _mm_unpacklo_epi8(p.b, zero));
    const __m128i hi = Luma8(_mm_unpackhi_epi8(p.r, zero), _mm_unpackhi_epi8(p.g, zero), _mm_unpackhi_epi8(p.b, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(lo, hi));
}

// Sums of each 2 x 2 block: 8 sums of at most 1020.
inline __m128i BlockSums(__m128i row0, __m128i row1)
{
    const __m128i ones = _mm_set1_epi8(1);
    return _mm_add_epi16(_mm_maddubs_epi16(row0, ones), _mm_maddubs_epi16(row1, ones));
}

// ((k1 * first + k2 * second + k3 * third) >> 10) + 128 in 32 bits, for 8 block sums.
inline __m128i Chroma8(__m128i first, __m128i second, __m128i third, short k1, short k2, short k3)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i pair = _mm_set_epi16(k2, k1, k2, k1, k2, k1, k2, k1);
    const __m128i single = _mm_set_epi16(0, k3, 0, k3, 0, k3, 0, k3);
    const __m128i bias = _mm_set1_epi32(128);
    const __m128i lo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(first, second), pair),
                                     _mm_madd_epi16(_mm_unpacklo_epi16(third, zero), single));
    const __m128i hi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(first, second), pair),
                                     _mm_madd_epi16(_mm_unpackhi_epi16(third, zero), single));
    const __m128i words = _mm_packs_epi32(_mm_add_epi32(_mm_srai_epi32(lo, 10), bias),
                                          _mm_add_epi32(_mm_srai_epi32(hi, 10), bias));
    return _mm_packus_epi16(words, words);
}

}  // namespace

void InRgb24Ssse3(const InFrame& f)
{
    static const Masks masks;
    const int whole = f.w & ~15;
    for (int r = 0; r < f.h; r += 2) {
        const auto [s0, s1, y0, y1, u, v] = RowsAt(f, r);
        for (int x = 0; x < whole; x += 16) {
            const Pixels16 a = Load16(s0 + x * 3, masks);
            const Pixels16 b = Load16(s1 + x * 3, masks);
            StoreLuma16(y0 + x, a);
            StoreLuma16(y1 + x, b);
            const __m128i sr = BlockSums(a.r, b.r);
            const __m128i sg = BlockSums(a.g, b.g);
            const __m128i sb = BlockSums(a.b, b.b);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(u + x / 2), Chroma8(sb, sg, sr, 112, -74, -38));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(v + x / 2), Chroma8(sr, sg, sb, 112, -94, -18));
        }
        Rgb24RowsToPlanes(s0, s1, y0, y1, u, v, whole, f.w);
    }
}

}  // namespace zpix
