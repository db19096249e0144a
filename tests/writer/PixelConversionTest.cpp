/*
 * Tests the routines that convert frames in packed YUV, planar YUV and RGB formats into three
 * 4:2:0 planes and back. Each test selects a routine set through Use, which reinitialises the
 * converter with forced CPU flags. The converter then applies that set to every later conversion,
 * and TearDown puts the plain set back, so no test inherits another's choice. The checks cover
 * exact studio-range values, refusal of short or unknown input, reads and writes that stop at page
 * guards, row order and flipping, and agreement between the routine sets within the tolerances the
 * tests state.
 */
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "PixelConversion.h"

namespace {

// A label used in traces, and the CPU flags handed to the initialiser.
struct Path {
    const char* name;
    DWORD flags;
};
// Every routine set the request flag can select.
const Path kPaths[] = {
    {"plain", ZCPU_FORCE},
    {"mmx", ZCPU_FORCE | ZCPU_MMX},
    {"mmx+ext", ZCPU_FORCE | ZCPU_MMX | ZCPU_MMXEXT},
    {"ext only", ZCPU_FORCE | ZCPU_MMXEXT},
    {"sse2", ZCPU_FORCE | ZCPU_MMX | ZCPU_MMXEXT | ZCPU_SSE | ZCPU_SSE2},
};

// Reinitialises with the path's flags. Every conversion after this call uses the routines those
// flags select, until the next call.
void Use(const Path& p)
{
    ZPixelConversionInit init = {p.flags, 0, 0};
    InitPixelConversion(&init, TRUE);
}

// The formats ConvertImageIn is driven with, in every test that loops over input formats.
const DWORD kInFormats[] = {ZPIX_YV12, ZPIX_YUY2, ZPIX_UYVY, ZPIX_I420, ZPIX_YVYU,
                            ZPIX_RGB555, ZPIX_RGB565, ZPIX_RGB24, ZPIX_RGB32};

bool IsPackedYuv(DWORD f) { return f == ZPIX_YUY2 || f == ZPIX_UYVY || f == ZPIX_YVYU; }
// Relies on every RGB code being numbered after every YUV code, with ZPIX_RGB555 the lowest RGB
// code.
bool IsRgb(DWORD f) { return f >= ZPIX_RGB555; }

// For YV12 and I420 this counts luma bytes only, 1 per pixel. Packed YUV, 16-bit RGB and any other
// code fall to the default of 2.
int BytesPerPixel(DWORD f)
{
    switch (f) {
    case ZPIX_RGB24: return 3;
    case ZPIX_RGB32: return 4;
    case ZPIX_YV12:
    case ZPIX_I420: return 1;
    default: return 2;
    }
}

// A block whose last byte is followed by an inaccessible page: reading or writing past the end
// crashes the test instead of passing silently.
class Guarded {
public:
    // Rounds n up to whole pages, commits one page more and makes that page inaccessible. The data
    // is placed so its last byte is the last one before the guard. Example: with 4096-byte pages
    // and n = 40, body is 4096 and data starts at base + 4056, so touching data()[40] faults.
    // Bytes before the start are not guarded.
    explicit Guarded(size_t n) : m_size(n)
    {
        SYSTEM_INFO si;
        GetSystemInfo(&si);
        const size_t page = si.dwPageSize;
        const size_t body = (n + page - 1) / page * page;
        m_base = (BYTE*)VirtualAlloc(nullptr, body + page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        DWORD old;
        VirtualProtect(m_base + body, page, PAGE_NOACCESS, &old);
        m_data = m_base + body - n;
    }
    // Releasing the base frees the body and the guard page together.
    ~Guarded() { VirtualFree(m_base, 0, MEM_RELEASE); }
    BYTE* data() { return m_data; }
    size_t size() const { return m_size; }

private:
    size_t m_size;
    BYTE* m_base;
    BYTE* m_data;
};

// Destination planes with a stride 8 bytes wider than the picture. Chroma has half that stride and
// (h + 1) / 2 rows. Example: w = 5 gives a luma stride of 13, a chroma stride of 6 and, for h = 3,
// 2 chroma rows. The fill value marks bytes the conversion never wrote.
struct Planes {
    int w, h, stride;
    std::vector<BYTE> y, u, v;
    Planes(int w_, int h_, BYTE fill = 0xAA) : w(w_), h(h_), stride(w_ + 8),
        y((size_t)stride * h, fill), u((size_t)stride / 2 * ((h + 1) / 2), fill),
        v((size_t)stride / 2 * ((h + 1) / 2), fill) {}
    // Y, U, V in that order, as the converter takes them.
    ZYuvPlanes Ptrs() { return {y.data(), u.data(), v.data()}; }
    BYTE& Y(int x, int r) { return y[(size_t)r * stride + x]; }
    BYTE& U(int x, int r) { return u[(size_t)r * (stride / 2) + x]; }
    BYTE& V(int x, int r) { return v[(size_t)r * (stride / 2) + x]; }
};

// A packed YUV entry is one macropixel (two pixels); any other is one pixel.
std::vector<BYTE> Uniform(DWORD format, int w, int h, const std::vector<BYTE>& pixel)
{
    // The row length is the whole size divided by h, so any row padding the size includes is
    // skipped over and stays 0. Example: RGB24 at width 6 gives 40 bytes for 2 rows, which is 20
    // per row, 18 of them pixels. Packed YUV entries are macropixels, so a row holds w / 2 of
    // them.
    std::vector<BYTE> out(GetImageInSize(format, w, h), 0);
    const size_t row = out.size() / h;
    const int count = IsPackedYuv(format) ? w / 2 : w;
    for (int r = 0; r < h; ++r)
        for (int i = 0; i < count; ++i)
            memcpy(&out[r * row + i * pixel.size()], pixel.data(), pixel.size());
    return out;
}

// The same seed always gives the same bytes, so every path converts identical input.
std::vector<BYTE> Random(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<BYTE> out(n);
    for (BYTE& b : out)
        b = (BYTE)rng();
    return out;
}

class PixelConversionTest : public ::testing::Test {
protected:
    // Restores the plain routines, so a vector set forced by one test does not carry into the
    // next.
    void TearDown() override { Use(kPaths[0]); }
};

// Forced flags come back exactly as given, with the version and build the library reports.
TEST_F(PixelConversionTest, InitReportsTheFlagsInUse)
{
    ZPixelConversionInit forced = {ZCPU_FORCE | ZCPU_MMX, 0, 0};
    EXPECT_EQ(0, InitPixelConversion(&forced, TRUE));
    EXPECT_EQ(ZCPU_FORCE | ZCPU_MMX, forced.cpuFlags);
    EXPECT_EQ(0x20001u, forced.version);
    EXPECT_EQ(1000u, forced.build);

    // Every x86-64 processor has MMX, SSE, SSE2 and the time-stamp counter.
    ZPixelConversionInit detected = {0, 0, 0};
    InitPixelConversion(&detected, TRUE);
    const DWORD base = ZCPU_MMX | ZCPU_MMXEXT | ZCPU_SSE | ZCPU_SSE2 | ZCPU_TSC;
    EXPECT_EQ(base, detected.cpuFlags & base);
    EXPECT_EQ(0u, detected.cpuFlags & ZCPU_FORCE);
}

TEST_F(PixelConversionTest, KnownColoursGiveStudioRangeYuv)
{
    // The bytes of one pixel (one macropixel for packed YUV), repeated over the frame, and the Y,
    // U and V values every plane sample must then hold.
    struct Case {
        DWORD format;
        std::vector<BYTE> pixel;
        int y, u, v;
    } cases[] = {
        {ZPIX_RGB24, {255, 255, 255}, 235, 128, 128},
        {ZPIX_RGB24, {0, 0, 0}, 16, 128, 128},
        {ZPIX_RGB32, {0, 0, 255, 0x55}, 81, 90, 239},  // red; the fourth byte is ignored
        {ZPIX_RGB565, {0xE0, 0x07}, 142, 55, 35},      // green, 6 bits widened by 2
        {ZPIX_RGB555, {0xFF, 0x7F}, 229, 128, 128},    // white, 5 bits widened by 3
        {ZPIX_YUY2, {200, 60, 200, 70}, 200, 60, 70},
        {ZPIX_UYVY, {60, 200, 70, 200}, 200, 60, 70},
        {ZPIX_YVYU, {200, 70, 200, 60}, 200, 60, 70},
    };
    // Every case runs on every path. Chroma is checked for the h / 2 by w / 2 samples a 20 by 4
    // frame fills.
    for (const Path& path : kPaths) {
        Use(path);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(path.name) + " format " + std::to_string(c.format));
            const int w = 20, h = 4;
            const std::vector<BYTE> frame = Uniform(c.format, w, h, c.pixel);
            Planes p(w, h);
            // The size passed is exactly the frame size Uniform built from GetImageInSize.
            ASSERT_EQ(0, ConvertImageIn(p.Ptrs(), w, h, p.stride, frame.data(), c.format,
                                        frame.size()));
            for (int r = 0; r < h; ++r)
                for (int x = 0; x < w; ++x)
                    ASSERT_EQ(c.y, p.Y(x, r)) << x << "," << r;
            for (int r = 0; r < h / 2; ++r)
                for (int x = 0; x < w / 2; ++x) {
                    ASSERT_EQ(c.u, p.U(x, r));
                    ASSERT_EQ(c.v, p.V(x, r));
                }
        }
    }
}

// Grey input with neutral chroma. Studio white 235 comes back as 254 rather than 255, while 255
// and 0 lie outside the studio range and clip to 255 and 0.
TEST_F(PixelConversionTest, StudioWhiteAndBlackBackToRgb)
{
    struct Case {
        BYTE y;
        int rgb;
    } cases[] = {{235, 254}, {16, 0}, {255, 255}, {0, 0}};
    for (const Path& path : kPaths) {
        Use(path);
        for (DWORD format : {ZPIX_RGB24, ZPIX_RGB32}) {
            for (int w : {16, 2, 26}) {  // vector steps, a tail only, both
                for (const Case& c : cases) {
                    SCOPED_TRACE(std::string(path.name) + " w " + std::to_string(w));
                    Planes p(w, 2);
                    std::fill(p.y.begin(), p.y.end(), c.y);
                    std::fill(p.u.begin(), p.u.end(), 128);
                    std::fill(p.v.begin(), p.v.end(), 128);
                    const int bpp = BytesPerPixel(format);
                    // Prefilled with 0x77, so a byte the conversion skipped fails the check. The
                    // stride is passed as w and the buffer is exactly w * 2 * bpp bytes, so here
                    // the stride counts pixels.
                    std::vector<BYTE> out((size_t)w * 2 * bpp, 0x77);
                    ASSERT_EQ(0, ConvertImageOut(p.Ptrs(), w, 2, p.stride, out.data(), w, format));
                    for (size_t i = 0; i < out.size(); ++i)
                        ASSERT_EQ(bpp == 4 && i % 4 == 3 ? 0 : c.rgb, out[i]) << i;
                }
            }
        }
    }
}

// ZPIX_NONE as output converts nothing and succeeds, leaving the buffer as it was even when the
// buffer is null. A code that is no format (6) is refused in both directions, and ZPIX_NONE is
// refused as input.
TEST_F(PixelConversionTest, UnknownCodesAndTheEmptyOutput)
{
    Planes p(4, 2, 16);
    std::vector<BYTE> out(64, 0x5A);
    EXPECT_EQ(0, ConvertImageOut(p.Ptrs(), 4, 2, p.stride, out.data(), 4, ZPIX_NONE));
    EXPECT_EQ(std::vector<BYTE>(64, 0x5A), out);
    EXPECT_EQ(0, ConvertImageOut(p.Ptrs(), 4, 2, p.stride, nullptr, 4, ZPIX_NONE));
    EXPECT_EQ(-1, ConvertImageOut(p.Ptrs(), 4, 2, p.stride, out.data(), 4, 6));
    EXPECT_EQ(-1, ConvertImageIn(p.Ptrs(), 4, 2, p.stride, out.data(), 6, out.size()));
    EXPECT_EQ(-1, ConvertImageIn(p.Ptrs(), 4, 2, p.stride, out.data(), ZPIX_NONE, out.size()));
}

TEST_F(PixelConversionTest, Rgb24RowsArePaddedToFourBytes)
{
    // Width 6: 18 bytes of pixels, 20 per row. Bottom-up: memory row 0 is the picture's last.
    const int w = 6, h = 2;
    ASSERT_EQ(40u, GetImageInSize(ZPIX_RGB24, w, h));
    // The guard sits right after byte 40. The two 0xEE bytes closing each row must be skipped.
    // Memory row 0 (black) is the picture's bottom, so plane row 1 must read 16 and plane row 0
    // must read 235.
    Guarded src(40);
    memset(src.data(), 0xEE, 40);          // padding that must not be taken for pixels
    memset(src.data(), 0, 18);              // black
    memset(src.data() + 20, 255, 18);       // white
    for (const Path& path : kPaths) {
        Use(path);
        Planes p(w, h);
        ASSERT_EQ(0, ConvertImageIn(p.Ptrs(), w, h, p.stride, src.data(), ZPIX_RGB24, 40));
        for (int x = 0; x < w; ++x) {
            EXPECT_EQ(235, p.Y(x, 0));
            EXPECT_EQ(16, p.Y(x, 1));
        }
    }
}

// For every input format, at even and odd widths, the source is one byte shorter than
// GetImageInSize asks for. The guard page sits right after it, so the call must refuse by the size
// argument rather than by reading. The refusal must also leave the luma fill untouched.
TEST_F(PixelConversionTest, ShortFramesAreRefusedUntouched)
{
    for (DWORD format : kInFormats) {
        for (int w : {16, 6, 5}) {
            const size_t need = GetImageInSize(format, w, 4);
            ASSERT_GT(need, 0u);
            Guarded src(need - 1);
            memset(src.data(), 0x10, need - 1);
            Planes p(w, 4, 0xAA);
            EXPECT_EQ(-1, ConvertImageIn(p.Ptrs(), w, 4, p.stride, src.data(), format, need - 1))
                << format;
            EXPECT_EQ(std::vector<BYTE>(p.y.size(), 0xAA), p.y);
        }
    }
    Planes p(4, 2);
    BYTE dummy[64] = {};
    // A null source and a zero width are refused as well.
    EXPECT_EQ(-1, ConvertImageIn(p.Ptrs(), 4, 2, p.stride, nullptr, ZPIX_RGB24, 64));
    EXPECT_EQ(-1, ConvertImageIn(p.Ptrs(), 0, 2, p.stride, dummy, ZPIX_RGB24, 64));
}

// Any size, any path: nothing is read past the frame or written past the destination.
TEST_F(PixelConversionTest, StaysInsideFramesOfAnySize)
{
    // Odd widths and heights, 1 and 2 pixel pictures, and widths that are not multiples of 16.
    const int sizes[][2] = {{16, 4}, {5, 3}, {7, 2}, {34, 5}, {1, 1}, {2, 1}, {18, 2}};
    const DWORD outFormats[] = {ZPIX_YV12, ZPIX_YUY2, ZPIX_UYVY, ZPIX_I420, ZPIX_YVYU,
                                ZPIX_RGB555, ZPIX_RGB565, ZPIX_RGB24, ZPIX_RGB32};
    for (const Path& path : kPaths) {
        Use(path);
        for (const auto& s : sizes) {
            const int w = s[0], h = s[1];
            for (DWORD format : kInFormats) {
                // Each input is converted both unflipped and flipped.
                for (DWORD flip : {(DWORD)0, (DWORD)ZPIX_FLIP}) {
                    SCOPED_TRACE(std::string(path.name) + " " + std::to_string(format) + " " +
                                 std::to_string(w) + "x" + std::to_string(h));
                    const size_t need = GetImageInSize(format, w, h);
                    Guarded src(need);
                    const std::vector<BYTE> bytes = Random(need, 7);
                    memcpy(src.data(), bytes.data(), need);
                    Planes p(w, h, 0xAA);
                    ASSERT_EQ(0, ConvertImageIn(p.Ptrs(), w, h, p.stride, src.data(),
                                                format | flip, need));
                    // Only whole 2 x 2 blocks: an odd last column and row keep their fill.
                    for (int r = 0; r < h && (w & 1); ++r)
                        ASSERT_EQ(0xAA, p.Y(w - 1, r));
                    for (int x = 0; x < w && (h & 1); ++x)
                        ASSERT_EQ(0xAA, p.Y(x, h - 1));
                }
            }
            // Each output lands in a guarded block sized for tight rows. Planar output is the luma
            // plane plus two chroma planes of (w / 2) * (h / 2) each. Example: 5 by 3 YV12 needs
            // 15 + 2 * 2 * 1 = 19 bytes, and a write to byte 19 faults.
            for (DWORD format : outFormats) {
                Planes p(w, h);
                const int stride = w;
                const size_t n = format == ZPIX_YV12 || format == ZPIX_I420
                                     ? (size_t)stride * h + 2 * (size_t)(stride / 2) * (h / 2)
                                     : (size_t)stride * h * BytesPerPixel(format);
                Guarded dst(n);
                ASSERT_EQ(0, ConvertImageOut(p.Ptrs(), w, h, p.stride, dst.data(), stride, format));
            }
        }
    }
}

// Packed input has chroma on both rows of a pair. The plain routine keeps the second row's values
// (201, 151). The MMX routines take the floored mean: (100 + 201) >> 1 = 150 and (50 + 151) >> 1 =
// 100. With the flip on, an MMX path falls back to the plain routine, and because the second
// picture row is then memory row 0, it reads 100 and 50. Widths 16 and 18 exercise whole vector
// steps and a remainder.
TEST_F(PixelConversionTest, PackedChromaSecondRowPlainMeanOfBothVector)
{
    struct Layout {
        DWORD format;
        int u, v;  // byte offsets in a macropixel
    } layouts[] = {{ZPIX_YUY2, 1, 3}, {ZPIX_UYVY, 0, 2}, {ZPIX_YVYU, 3, 1}};
    for (const Layout& l : layouts) {
        for (int w : {16, 18}) {
            std::vector<BYTE> src(GetImageInSize(l.format, w, 2), 128);
            const size_t row = src.size() / 2;
            // Each macropixel gets its row's U and V at the layout's offsets. Luma stays at 128.
            for (size_t i = 0; i < row; i += 4) {
                src[i + l.u] = 100;
                src[i + l.v] = 50;
                src[row + i + l.u] = 201;
                src[row + i + l.v] = 151;
            }
            struct Expect {
                const Path& path;
                DWORD flip;
                int u, v;
            } expects[] = {
                {kPaths[0], 0, 201, 151},
                {kPaths[1], 0, 150, 100},  // (100 + 201) / 2 rounded down
                {kPaths[2], 0, 150, 100},
                // Turned: the plain routine runs, and the second picture row is memory row 0.
                {kPaths[1], ZPIX_FLIP, 100, 50},
            };
            for (const Expect& e : expects) {
                SCOPED_TRACE(std::string(e.path.name) + " " + std::to_string(l.format) + " w " +
                             std::to_string(w));
                Use(e.path);
                Planes p(w, 2);
                ASSERT_EQ(0, ConvertImageIn(p.Ptrs(), w, 2, p.stride, src.data(), l.format | e.flip,
                                            src.size()));
                for (int x = 0; x < w / 2; ++x) {
                    ASSERT_EQ(e.u, p.U(x, 0)) << x;
                    ASSERT_EQ(e.v, p.V(x, 0)) << x;
                }
            }
        }
    }
}

// All paths give the plain routines' result, except where the vector routines may
// differ: packed chroma is the mean of the row pair, RGB output may be off by one.
TEST_F(PixelConversionTest, PathsAgreeOnRandomPictures)
{
    // The plain path's result is the reference. Luma must match it exactly on every path. Chroma
    // must match too, except for packed input on a path with MMX, where it must equal the floored
    // mean of the two rows. For output, RGB24 and RGB32 may differ by 1 per byte, and every other
    // format must match exactly.
    const int sizes[][2] = {{16, 4}, {40, 6}, {34, 10}, {2, 2}, {1280, 2}, {50, 4}};
    for (const auto& s : sizes) {
        const int w = s[0], h = s[1];
        for (DWORD format : kInFormats) {
            const size_t need = GetImageInSize(format, w, h);
            // The seed differs per format and width, so every combination sees its own bytes.
            const std::vector<BYTE> src = Random(need, format + w);
            Use(kPaths[0]);
            Planes ref(w, h);
            ASSERT_EQ(0, ConvertImageIn(ref.Ptrs(), w, h, ref.stride, src.data(), format, need));
            for (const Path& path : kPaths) {
                SCOPED_TRACE(std::string(path.name) + " in " + std::to_string(format) + " " +
                             std::to_string(w) + "x" + std::to_string(h));
                Use(path);
                Planes p(w, h);
                ASSERT_EQ(0, ConvertImageIn(p.Ptrs(), w, h, p.stride, src.data(), format, need));
                ASSERT_EQ(ref.y, p.y);
                const bool averaged = IsPackedYuv(format) && (path.flags & ZCPU_MMX);
                if (!averaged) {
                    ASSERT_EQ(ref.u, p.u);
                    ASSERT_EQ(ref.v, p.v);
                    continue;
                }
                // The offsets of U and V inside a macropixel: YUY2 1 and 3, UYVY 0 and 2, YVYU 3
                // and 1, the same as the layouts in the test above.
                const int uo = format == ZPIX_YUY2 ? 1 : format == ZPIX_UYVY ? 0 : 3;
                const int vo = format == ZPIX_YUY2 ? 3 : format == ZPIX_UYVY ? 2 : 1;
                const size_t row = need / h;
                for (int r = 0; r < h; r += 2)
                    for (int x = 0; x < w / 2; ++x) {
                        const BYTE* a = &src[r * row + x * 4];
                        const BYTE* b = a + row;
                        // Example: U bytes 100 and 201 in the row pair give 301 >> 1 = 150.
                        ASSERT_EQ((a[uo] + b[uo]) >> 1, p.U(x, r / 2));
                        ASSERT_EQ((a[vo] + b[vo]) >> 1, p.V(x, r / 2));
                    }
            }
        }
        const DWORD outFormats[] = {ZPIX_YV12, ZPIX_YUY2, ZPIX_UYVY, ZPIX_I420, ZPIX_YVYU,
                                    ZPIX_RGB555, ZPIX_RGB565, ZPIX_RGB24, ZPIX_RGB32};
        Planes planes(w, h);
        planes.y = Random(planes.y.size(), 11 + w);
        planes.u = Random(planes.u.size(), 12 + w);
        planes.v = Random(planes.v.size(), 13 + w);
        for (DWORD format : outFormats) {
            // Twice the bytes per pixel leaves slack for any format, planar chroma included.
            const size_t n = (size_t)w * h * BytesPerPixel(format) * 2;
            Use(kPaths[0]);
            std::vector<BYTE> ref(n, 0);
            ASSERT_EQ(0, ConvertImageOut(planes.Ptrs(), w, h, planes.stride, ref.data(), w, format));
            for (const Path& path : kPaths) {
                SCOPED_TRACE(std::string(path.name) + " out " + std::to_string(format) + " " +
                             std::to_string(w) + "x" + std::to_string(h));
                Use(path);
                std::vector<BYTE> out(n, 0);
                ASSERT_EQ(0, ConvertImageOut(planes.Ptrs(), w, h, planes.stride, out.data(), w,
                                             format));
                if (format == ZPIX_RGB24 || format == ZPIX_RGB32) {
                    for (size_t i = 0; i < n; ++i)
                        ASSERT_LE(abs(out[i] - ref[i]), 1) << i;
                } else {
                    ASSERT_EQ(ref, out);
                }
            }
        }
    }
}

// Row 0 of the planes is the top of the picture; which memory row that is depends on the format
// family, the flag and the sign of the height (flag and negative height cancel).
TEST_F(PixelConversionTest, UpsideDownFlagAndNegativeHeight)
{
    // Flipping and a negative height each turn the reading, and together they cancel. The source
    // is built by the plain output routine, so every path is judged against the same bytes.
    const int w = 4, h = 4;
    struct Orientation {
        DWORD flag;
        int sign;
        bool turned;
    } orientations[] = {{0, 1, false}, {ZPIX_FLIP, 1, true}, {0, -1, true}, {ZPIX_FLIP, -1, false}};
    for (const Path& path : kPaths) {
        Use(path);
        for (DWORD format : kInFormats) {
            // Memory row r of the source is made to carry luma lumaOf[r].
            const int lumaOf[h] = {40, 90, 140, 190};
            const size_t need = GetImageInSize(format, w, h);
            std::vector<BYTE> src(need, 0);
            Planes gen(w, h);
            for (int r = 0; r < h; ++r)
                for (int x = 0; x < w; ++x)
                    gen.Y(x, r) = (BYTE)lumaOf[r];
            std::fill(gen.u.begin(), gen.u.end(), 128);
            std::fill(gen.v.begin(), gen.v.end(), 128);
            // Writing with the turned code puts plane row r into memory row r for every family.
            const DWORD topDown = IsRgb(format) ? (DWORD)ZPIX_FLIP : 0;
            Use(kPaths[0]);
            // Extra room beyond the input size, in case the output routine writes more than the
            // input layout holds.
            std::vector<BYTE> big(need + 64, 0);
            ASSERT_EQ(0, ConvertImageOut(gen.Ptrs(), w, h, gen.stride, big.data(), w,
                                         format | topDown));
            // RGB rows padded to 4 bytes: repack from the tight output rows.
            const size_t row = need / h, tight = (size_t)w * BytesPerPixel(format);
            if (format == ZPIX_YV12 || format == ZPIX_I420)
                memcpy(src.data(), big.data(), need);
            else
                for (int r = 0; r < h; ++r)
                    memcpy(&src[r * row], &big[r * tight], tight);
            Use(path);
            for (const Orientation& o : orientations) {
                SCOPED_TRACE(std::string(path.name) + " " + std::to_string(format) + " flag " +
                             std::to_string(o.flag != 0) + " sign " + std::to_string(o.sign));
                Planes p(w, h);
                ASSERT_EQ(0, ConvertImageIn(p.Ptrs(), w, o.sign * h, p.stride, src.data(),
                                            format | o.flag, need));
                // The default reading: YUV top-down, RGB bottom-up.
                const bool bottomUp = IsRgb(format) != o.turned;
                for (int r = 0; r < h; ++r)
                    ASSERT_NEAR(lumaOf[bottomUp ? h - 1 - r : r], p.Y(0, r), 8) << r;  // rows are 50 apart; 5-bit RGB loses up to 7
            }
        }
    }
}

// The top plane row is white and the bottom black. Unflipped RGB output starts with the black row
// in memory, and flipped output starts with the white one. Only the first byte of each row is
// checked.
TEST_F(PixelConversionTest, RgbOutputIsBottomUpUnlessTurned)
{
    const int w = 16, h = 2;
    Planes p(w, h);
    std::fill(p.u.begin(), p.u.end(), 128);
    std::fill(p.v.begin(), p.v.end(), 128);
    for (int x = 0; x < w; ++x) {
        p.Y(x, 0) = 235;  // top row white
        p.Y(x, 1) = 16;   // bottom row black
    }
    for (const Path& path : kPaths) {
        Use(path);
        for (DWORD format : {ZPIX_RGB24, ZPIX_RGB32, ZPIX_RGB565, ZPIX_RGB555}) {
            const size_t row = (size_t)w * BytesPerPixel(format);
            std::vector<BYTE> out(row * h);
            ASSERT_EQ(0, ConvertImageOut(p.Ptrs(), w, h, p.stride, out.data(), w, format));
            EXPECT_EQ(0, out[0]) << path.name << " " << format;     // memory row 0: black
            EXPECT_NE(0, out[row]) << path.name << " " << format;   // then white
            ASSERT_EQ(0, ConvertImageOut(p.Ptrs(), w, h, p.stride, out.data(), w, format | ZPIX_FLIP));
            EXPECT_NE(0, out[0]);
            EXPECT_EQ(0, out[row]);
        }
    }
}

// 16-bit output carries the dropped low bits along the row: a flat 100 (not a multiple of 8)
// alternates 96 and 104 instead of staying at 96.
TEST_F(PixelConversionTest, SixteenBitOutputDiffusesTheError)
{
    const int w = 16, h = 2;
    Planes p(w, h);
    std::fill(p.y.begin(), p.y.end(), 102);  // 9535 * 86 >> 13 = 100
    std::fill(p.u.begin(), p.u.end(), 128);
    std::fill(p.v.begin(), p.v.end(), 128);
    for (DWORD format : {ZPIX_RGB555, ZPIX_RGB565}) {
        std::vector<BYTE> out((size_t)w * h * 2);
        ASSERT_EQ(0, ConvertImageOut(p.Ptrs(), w, h, p.stride, out.data(), w, format));
        for (int r = 0; r < h; ++r) {
            double sumR = 0, sumB = 0;
            for (int x = 0; x < w; ++x) {
                const int px = out[(r * w + x) * 2] | (out[(r * w + x) * 2 + 1] << 8);
                // The 5-bit fields are unpacked and scaled by 8. Blue is the low 5 bits, and red
                // starts at bit 11 for RGB565 or bit 10 for RGB555. Green is not checked.
                sumB += (px & 31) << 3;
                sumR += (px >> (format == ZPIX_RGB565 ? 11 : 10) & 31) << 3;
            }
            // Each row's mean must come out exactly 100. Values of 96 and 104 alternating give
            // that, while an undiffused flat 96 would not.
            EXPECT_DOUBLE_EQ(100.0, sumB / w) << format;
            EXPECT_DOUBLE_EQ(100.0, sumR / w) << format;
        }
    }
}

}  // namespace
