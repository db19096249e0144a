// The video encoders' preview step: painted at most once a second, and the thumbnail written on
// the first painting after the first, exactly once.
#include <gtest/gtest.h>

#include <dsbase.h>
#include <string.h>

#include <string>
#include <vector>

#include "PlayerRegistry.h"
#include "TempFolder.h"
#include "ZAvcodecEncoder.h"

namespace {

// The encoder reads time only through TestTick, so each step sets g_tick to decide whether the
// once-a-second painting is due.
DWORD g_tick = 0;
DWORD TestTick() { return g_tick; }

// Counts PaintPreview calls, so each step can check how many paintings have happened so far.
class CountingPainter : public ZPreviewPainter {
public:
    void PaintPreview() override { paints++; }
    int paints = 0;
};

// biSizeImage is width * height * 3, which is 230400 for 320 x 240; the same type serves as both
// input and output for Open.
CMediaType Rgb24(int width, int height)
{
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Video);
    mt.SetSubtype(&MEDIASUBTYPE_RGB24);
    mt.SetFormatType(&FORMAT_VideoInfo);
    VIDEOINFOHEADER* vih = (VIDEOINFOHEADER*)mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER));
    memset(vih, 0, sizeof(*vih));
    vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih->bmiHeader.biWidth = width;
    vih->bmiHeader.biHeight = height;
    vih->bmiHeader.biPlanes = 1;
    vih->bmiHeader.biBitCount = 24;
    vih->bmiHeader.biSizeImage = width * height * 3;
    return mt;
}

// The frame size a JPEG's start-of-frame segment gives; 0 x 0 when there is none.
std::pair<int, int> JpegSize(const std::string& jpeg)
{
    // Walks segments from offset 2, just past the start-of-image marker. Each segment is 0xFF, a
    // marker byte and a big-endian length that counts itself, so the next one starts at i + 2 +
    // length. The loop stops at any byte that is not 0xFF.
    for (size_t i = 2; i + 9 < jpeg.size();) {
        if ((BYTE)jpeg[i] != 0xFF)
            break;
        const BYTE marker = (BYTE)jpeg[i + 1];
        const size_t length = ((BYTE)jpeg[i + 2] << 8) | (BYTE)jpeg[i + 3];
        if (marker == 0xC0 || marker == 0xC2)
            return {((BYTE)jpeg[i + 7] << 8) | (BYTE)jpeg[i + 8], ((BYTE)jpeg[i + 5] << 8) | (BYTE)jpeg[i + 6]};
        i += 2 + length;
    }
    return {0, 0};
}

}  // namespace

TEST(VideoEncoderPreview, ThumbnailOnceOnTheSecondPainting)
{
    zctest::SharePlayerFolder();
    zctest::TempFolder temp{L"thumb"};
    const int w = 320, h = 240;
    CMediaType in = Rgb24(w, h);
    CountingPainter painter;
    ZAvcodecEncoder encoder(&painter);
    encoder.SetTickSource(TestTick);
    ZAvcodecSettings settings;
    ASSERT_EQ(encoder.Open(&in, &in, &settings), 1);
    // The thumbnail path replaces the extension: cast.ogm becomes cast.jpg.
    encoder.SetThumbnailPath(temp.Path(L"cast.ogm").c_str(), L"jpg");
    EXPECT_EQ(encoder.ThumbnailPath(), temp.Path(L"cast.jpg"));

    std::vector<BYTE> frame((size_t)w * h * 3, 0x40);
    BYTE* buffer = nullptr;
    encoder.GetOutputBuffer((LONG)frame.size(), &buffer);
    // 5999 is less than a second after 5000, so no painting happens; 6000 is exactly 1000 later,
    // and that second painting writes the thumbnail; 7100 is 1100 after 6000.
    const struct {
        DWORD tick;
        int paints;
        bool thumbnail;
    } steps[] = {
        {5000, 1, false},  // the first painting never writes it
        {5999, 1, false},  // within the second
        {6000, 2, true},
        {7100, 3, false},  // written once only: removed below, not written again
    };
    for (const auto& step : steps) {
        g_tick = step.tick;
        LONG length = (LONG)frame.size();
        EXPECT_GT(encoder.Encode(frame.data(), &length, buffer, FALSE, nullptr), 0);
        EXPECT_EQ(painter.paints, step.paints) << step.tick;
        const std::string jpeg = temp.Read(L"cast.jpg");
        // The check counts "<missing>" from temp.Read as the file being absent.
        EXPECT_EQ(jpeg != "<missing>", step.thumbnail) << step.tick;
        if (step.thumbnail) {
            // A 320 x 240 frame gives a thumbnail of half that size, 160 x 120.
            EXPECT_EQ(JpegSize(jpeg), std::make_pair(160, 120));
            // Deleting the file lets the 7100 step show that it is not written a second time.
            DeleteFileW(temp.Path(L"cast.jpg").c_str());
        }
    }
    EXPECT_TRUE(encoder.ThumbnailPath().empty());

    // Preview off and no thumbnail pending: nothing is painted.
    encoder.SetPreview(0);
    // 9000 is 1900 after the last painting, so one would be due; the count stays at 3 only because
    // preview is off.
    g_tick = 9000;
    LONG length = (LONG)frame.size();
    encoder.Encode(frame.data(), &length, buffer, TRUE, nullptr);
    EXPECT_EQ(painter.paints, 3);

    encoder.SetThumbnailPath(temp.Path(L"x.ogm").c_str(), L"");
    EXPECT_TRUE(encoder.ThumbnailPath().empty()) << "an empty extension asks for no thumbnail";
}
