// IZcfVideo as another module sees it: called through the raw slot table, never through the class,
// so a slot moved in the header shows here as a wrong answer.
#include "CaptureTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "DsTestSupport.h"

namespace {

// The slot numbers the studio calls.
enum Slot {
    // Slots are counted from 0, with QueryInterface, AddRef and Release in 0 to 2, so Initialize
    // is the first slot after IUnknown. A number that no longer matches the header calls whatever
    // method sits in that slot, with these arguments.
    INITIALIZE = 3,
    IS_INITIALIZED = 4,
    GET_ITEM_COUNT = 9,
    SET_SOURCE_RECT = 11,
    GET_VIDEO_INFO = 13,
    SET_STANDBY = 16,
    GET_STANDBY = 17,
    SET_KEEP_ASPECT = 20,
    GET_KEEP_ASPECT = 21,
    SET_BACKGROUND = 22,
    GET_BACKGROUND = 23,
};

// Each test gets a new filter and its IZcfVideo. TearDown releases the interface before dropping
// the filter's own reference with NonDelegatingRelease. m_video is checked because a failed ASSERT
// in SetUp can leave it null.
class VideoInterfaceTest : public ComTest {
protected:
    void SetUp() override
    {
        ComTest::SetUp();
        m_filter = NewVideoFilter();
        ASSERT_EQ(S_OK, m_filter->NonDelegatingQueryInterface(IID_IZcfVideo, reinterpret_cast<void**>(&m_video)));
    }
    void TearDown() override
    {
        if (m_video)
            m_video->Release();
        m_filter->NonDelegatingRelease();
        ComTest::TearDown();
    }

    CVideoCapture_Filter* m_filter = nullptr;
    IZcfVideo* m_video = nullptr;
};

// One Initialize call and what should follow it: the result, the frame size and time per frame
// read through GET_VIDEO_INFO, and the item count. The fields after result are not read when
// result is ZCF_FAILED.
struct InitCase {
    const char* name;
    LONG width, height, numerator, denominator, count;
    LONG result;
    LONG frameWidth, frameHeight;
    LONGLONG frameTime;
    int items;
};

// frameTime is in 100-nanosecond units: 25 fps gives 10000000 / 25 = 400000. 166666 is 10000000 /
// 60 and 2000000 is 10000000 / 5, so rates outside 5 to 60 are held at those ends. Width comes
// back a multiple of 4 and height a multiple of 2 (398 x 301 gives 400 x 302), each side at most
// 4096. Item counts outside 1 to 10 are held at those ends and still answer ZCF_OK, not
// ZCF_ADJUSTED.
const InitCase kInitCases[] = {
    {"exact 320x240 at 25", 320, 240, 25, 1, 1, ZCF_OK, 320, 240, 400000, 1},
    {"other size", 400, 300, 25, 1, 10, ZCF_ADJUSTED, 400, 300, 400000, 10},
    {"size rounded", 398, 301, 25, 1, 1, ZCF_ADJUSTED, 400, 302, 400000, 1},
    {"100 fps clamped", 320, 240, 100, 1, 1, ZCF_ADJUSTED, 320, 240, 166666, 1},
    {"1 fps clamped", 320, 240, 1, 1, 1, ZCF_ADJUSTED, 320, 240, 2000000, 1},
    {"no items", 320, 240, 25, 1, 0, ZCF_OK, 320, 240, 400000, 1},
    {"too many items", 320, 240, 25, 1, 11, ZCF_OK, 320, 240, 400000, 10},
    {"numerator 0", 320, 240, 0, 1, 1, ZCF_FAILED, 0, 0, 0, 0},
    // What a hostile cast description or registry can hand over: refused or cut to the largest
    // frame, never an exception that ends the host.
    {"negative width refused", -320, 240, 25, 1, 1, ZCF_FAILED, 0, 0, 0, 0},
    {"zero height refused", 320, 0, 25, 1, 1, ZCF_FAILED, 0, 0, 0, 0},
    {"smallest size refused", LONG_MIN, LONG_MIN, 25, 1, 1, ZCF_FAILED, 0, 0, 0, 0},
    {"negative rate refused", 320, 240, -25, 1, 1, ZCF_FAILED, 0, 0, 0, 0},
    {"denominator 0 refused", 320, 240, 25, 0, 1, ZCF_FAILED, 0, 0, 0, 0},
    {"30000 x 30000 cut to 4096 x 4096", 30000, 30000, 25, 1, 1, ZCF_ADJUSTED, 4096, 4096, 400000, 1},
    {"one side too long", 4097, 100, 25, 1, 1, ZCF_ADJUSTED, 4096, 100, 400000, 1},
    {"largest size rounds within itself", LONG_MAX, 4095, 60, 1, 1, ZCF_ADJUSTED, 4096, 4096, 166666, 1},
};

TEST_F(VideoInterfaceTest, InitializeSizesRatesAndItems)
{
    for (const InitCase& c : kInitCases) {
        SCOPED_TRACE(c.name);
        // TearDown then SetUp gives every case a new filter, because a second Initialize on the
        // same filter fails (checked at the end of the loop). The first pass throws away the
        // filter the fixture made.
        TearDown();
        SetUp();
        int count = -1;
        // The item count is refused until Initialize has succeeded.
        EXPECT_EQ(ZCF_FAILED, CallSlot(m_video, GET_ITEM_COUNT, &count)) << "before Initialize";
        ASSERT_EQ(c.result, CallSlot(m_video, INITIALIZE, c.width, c.height, c.numerator, c.denominator, c.count));
        BOOL initialized = -1;
        EXPECT_EQ(ZCF_OK, CallSlot(m_video, IS_INITIALIZED, &initialized));
        // The filter reports itself initialised exactly when Initialize did not fail, ZCF_ADJUSTED
        // included.
        EXPECT_EQ(c.result != ZCF_FAILED, initialized != FALSE);
        if (c.result == ZCF_FAILED)
            continue;
        VIDEOINFOHEADER vih = {};
        ASSERT_EQ(ZCF_OK, CallSlot(m_video, GET_VIDEO_INFO, &vih));
        EXPECT_EQ(c.frameWidth, vih.bmiHeader.biWidth);
        EXPECT_EQ(c.frameHeight, vih.bmiHeader.biHeight) << "positive: bottom-up";
        // Three bytes per pixel with no row padding: every expected width is a multiple of 4, so a
        // 24-bit row needs none.
        EXPECT_EQ(static_cast<DWORD>(c.frameWidth * c.frameHeight * 3), vih.bmiHeader.biSizeImage);
        EXPECT_EQ(c.frameTime, vih.AvgTimePerFrame);
        // Saturated where a DWORD cannot hold it (the largest frames).
        const ULONGLONG bitRate = static_cast<ULONGLONG>(10000000 / c.frameTime) * vih.bmiHeader.biSizeImage * 8;
        // Example: 320 x 240 at 25 fps is 25 * 230400 * 8 = 46080000 bits per second. 4096 x 4096
        // at 25 is 25 * 50331648 * 8 = 10066329600, which is over 0xFFFFFFFF, so 0xFFFFFFFF is
        // expected.
        EXPECT_EQ(bitRate > 0xFFFFFFFFULL ? 0xFFFFFFFFUL : static_cast<DWORD>(bitRate), vih.dwBitRate);
        EXPECT_EQ(c.frameWidth, vih.rcSource.right);
        EXPECT_EQ(24, vih.bmiHeader.biBitCount);
        EXPECT_EQ(ZCF_OK, CallSlot(m_video, GET_ITEM_COUNT, &count));
        EXPECT_EQ(c.items, count);
        // Initialize succeeds once per filter: even the same arguments fail the second time.
        EXPECT_EQ(ZCF_FAILED, CallSlot(m_video, INITIALIZE, c.width, c.height, c.numerator, c.denominator, c.count))
            << "second Initialize";
    }
}

TEST_F(VideoInterfaceTest, AnOddSizeGivesFramesRoundedUpToFourByTwo)
{
    // 398 x 301 is raised to 400 x 302. The image size follows the rounded frame, not the size
    // asked for.
    ASSERT_EQ(ZCF_ADJUSTED, CallSlot(m_video, INITIALIZE, 398L, 301L, 25L, 1L, 1L));
    VIDEOINFOHEADER vih = {};
    ASSERT_EQ(ZCF_OK, CallSlot(m_video, GET_VIDEO_INFO, &vih));
    EXPECT_EQ(400, vih.bmiHeader.biWidth);
    EXPECT_EQ(302, vih.bmiHeader.biHeight);
    EXPECT_EQ(400u * 302u * 3u, vih.bmiHeader.biSizeImage);
}

TEST_F(VideoInterfaceTest, ItemOperationResults)
{
    ASSERT_EQ(ZCF_ADJUSTED, CallSlot(m_video, INITIALIZE, 400L, 300L, 25L, 1L, 10L));
    // Item 0 of the ten is accepted and answers ZCF_DONE. The index must be below the count, so 10
    // is refused.
    EXPECT_EQ(ZCF_DONE, CallSlot(m_video, SET_SOURCE_RECT, 0u, 10L, 20L, 330L, 260L));
    EXPECT_EQ(ZCF_FAILED, CallSlot(m_video, SET_SOURCE_RECT, 10u, 10L, 20L, 330L, 260L)) << "item 10 of ten";

    struct Flag {
        const char* name;
        Slot set, get;
        BOOL given, read;
    };
    // Keep aspect stores the BOOL as given, while standby turns any nonzero value into 1. Both
    // getters refuse item 10.
    const Flag flags[] = {
        {"keep aspect keeps the value given", SET_KEEP_ASPECT, GET_KEEP_ASPECT, 5, 5},
        {"standby reads as 0 or 1", SET_STANDBY, GET_STANDBY, 5, 1},
    };
    for (const Flag& f : flags) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(ZCF_OK, CallSlot(m_video, f.set, 0u, f.given));
        BOOL read = -1;
        EXPECT_EQ(ZCF_OK, CallSlot(m_video, f.get, 0u, &read));
        EXPECT_EQ(f.read, read);
        EXPECT_EQ(ZCF_FAILED, CallSlot(m_video, f.get, 10u, &read));
    }

    // Pairs of colour given and colour read back: the top byte is cleared, so 0xFF112233 reads
    // back as 0x00112233.
    const COLORREF colours[][2] = {{0x00112233, 0x00112233}, {0xFF112233, 0x00112233}};
    for (const auto& c : colours) {
        EXPECT_EQ(ZCF_OK, CallSlot(m_video, SET_BACKGROUND, 1u, c[0]));
        COLORREF read = 0;
        EXPECT_EQ(ZCF_OK, CallSlot(m_video, GET_BACKGROUND, 1u, &read));
        EXPECT_EQ(c[1], read);
    }
    // A null out pointer is refused with ZCF_FAILED rather than written through.
    EXPECT_EQ(ZCF_FAILED, CallSlot(m_video, GET_BACKGROUND, 0u, static_cast<COLORREF*>(nullptr)));
}

} // namespace
