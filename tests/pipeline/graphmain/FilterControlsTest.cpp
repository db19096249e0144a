// The one-call wrappers on the player's filters: each lands on its operation, answers its result,
// gives back what it asked for, and answers E_FAIL without filter or interface. And the logo
// record the engine hands the video filter, cleared as the filter module expects.
#include <gtest/gtest.h>

// Before the DirectShow headers, which retire the plain string functions it uses.
#include "StandInModules.h"

#include "FilterControls.h"
#include "GraphMainSupport.h"

namespace {

// Adding and then dropping a reference answers the count as it was before the call.
ULONG RefCount(IUnknown* object)
{
    object->AddRef();
    return object->Release();
}

// Each test loads both filters from their modules; a module that fails to give its filter stops
// the test in SetUp, and TearDown releases whichever filters were made.
class FilterControlsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        m_video = CreateFromModule(L"ZVF.ax", CLSID_ZVideoFilter);
        m_audio = CreateFromModule(L"ZAF.ax", CLSID_ZAudioFilter);
        ASSERT_NE(m_video, nullptr);
        ASSERT_NE(m_audio, nullptr);
    }
    void TearDown() override
    {
        if (m_video)
            m_video->Release();
        if (m_audio)
            m_audio->Release();
        CoUninitialize();
    }
    IBaseFilter* m_video = nullptr;
    IBaseFilter* m_audio = nullptr;
};

TEST_F(FilterControlsTest, WrappersCallTheirOperationAndGiveBackTheInterface)
{
    // Static so that the captureless lambdas below can use them; both stay default records.
    static SFontStyle style;
    static SLogoParam logo;
    struct Case {
        const char* what;
        std::function<HRESULT(IBaseFilter*)> call;
        bool video;
        const wchar_t* logged; // null: the call fails before the filter
        HRESULT expected;
    };
    // Each expected line is the operation's number, its name and its arguments as the filter logs
    // them; the snapshot reaches the filter yet fails, and the empty logo answers S_FALSE.
    const Case cases[] = {
        {"snapshot before any picture", [](IBaseFilter* f) { return VideoFilter::SaveSnapshot(f, L"C:\\t\\T", 128, 1, 0); },
         true, L"5 SaveSnapshot C:\\t\\T 128 1 0", E_FAIL},
        {"output size", [](IBaseFilter* f) { return VideoFilter::SetOutputSize(f, 640, 360); }, true,
         L"101 SetOutputSize 640 360", S_OK},
        {"frame rate", [](IBaseFilter* f) { return VideoFilter::SetOutputFrameRate(f, 29.97); }, true,
         L"140 SetOutputFrameRate 29.970000", S_OK},
        {"overlay text", [](IBaseFilter* f) { return VideoFilter::SetOverlayText(f, L"On air"); }, true,
         L"43 SetOverlayText On air", S_OK},
        {"overlay style", [](IBaseFilter* f) { return VideoFilter::SetOverlayStyle(f, &style); }, true,
         L"59 SetOverlayStyle arial 26 700", S_OK},
        {"overlay space", [](IBaseFilter* f) { return VideoFilter::SetOverlaySpaceChar(f, 3); }, true,
         L"55 SetOverlaySpaceChar 3", S_OK},
        {"empty logo", [](IBaseFilter* f) { return VideoFilter::SetLogo(f, 0, &logo); }, true,
         L"20 SetLogo 0   0 0 0 0 0 0 0 65535", S_FALSE},
        {"channels", [](IBaseFilter* f) { return AudioFilter::SetChannels(f, 1); }, false, L"7 SetChannels 1", S_OK},
        {"factor", [](IBaseFilter* f) { return AudioFilter::SetAudioFactor(f, kAudioFilterFactor); }, false,
         L"21 SetAudioFactor 2.511886", S_OK},
        {"video call on the audio filter", [](IBaseFilter* f) { return VideoFilter::SetVideoValue1(f, 1); }, false,
         nullptr, E_FAIL},
        {"no filter", [](IBaseFilter*) { return AudioFilter::SetAudioMode(nullptr, 0); }, false, nullptr, E_FAIL},
    };
    // For every case the wrapper must leave the filter's reference count unchanged and add exactly
    // the expected log line, or no line at all when logged is null.
    for (const Case& c : cases) {
        IBaseFilter* filter = c.video ? m_video : m_audio;
        // The log's length before the call, so that only the lines this call added are compared.
        const size_t before = CallLog(filter).size();
        const ULONG refs = RefCount(filter);
        EXPECT_EQ(c.call(filter), c.expected) << c.what;
        EXPECT_EQ(RefCount(filter), refs) << c.what;
        const std::vector<std::wstring> added = CallLog(filter, before);
        if (c.logged) {
            EXPECT_EQ(added, std::vector<std::wstring>{c.logged}) << c.what;
        } else {
            EXPECT_TRUE(added.empty()) << c.what;
        }
    }
    // A set followed by a get shows that the value travels to the filter and back.
    int rate = -1;
    EXPECT_EQ(AudioFilter::SetSampleRate(m_audio, 32000), S_OK);
    EXPECT_EQ(AudioFilter::GetSampleRate(m_audio, &rate), S_OK);
    EXPECT_EQ(rate, 32000);
}

TEST_F(FilterControlsTest, GettersHoldTheInterfaceOrAnswerNull)
{
    // A getter hands back an interface holding one more reference on the filter, which the caller
    // releases; a filter without that interface, or a null filter, gives null.
    const ULONG refs = RefCount(m_video);
    IVideoFilterControl* video = GetVideoFilterControl(m_video);
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(RefCount(m_video), refs + 1);
    video->Release();
    IAudioFilterControl* audio = GetAudioFilterControl(m_audio);
    ASSERT_NE(audio, nullptr);
    audio->Release();
    EXPECT_EQ(GetVideoFilterControl(m_audio), nullptr);
    EXPECT_EQ(GetAudioFilterControl(nullptr), nullptr);
}

// Every field is moved away from its default, so Clear must reset each one; alpha has to come back
// to 0xFFFF, not to 0.
TEST(LogoParamTest, ClearingFreesBothBuffersAndEmptiesTheRecord)
{
    SLogoParam logo;
    EXPECT_EQ(logo.alpha, 0xFFFF);
    logo.buffer1 = CoTaskMemAlloc(64);
    logo.buffer2 = CoTaskMemAlloc(64);
    lstrcpynW(logo.logoPath, L"C:\\logo.png", 260);
    lstrcpynW(logo.alphaPath, L"C:\\alpha.png", 260);
    logo.x = logo.y = logo.marginX = logo.marginY = 5;
    logo.start = -1;
    logo.stop = 0x7FFFFFFF;
    logo.fade = 1;
    logo.alpha = 100;
    logo.Clear();
    EXPECT_EQ(logo.buffer1, nullptr);
    EXPECT_EQ(logo.buffer2, nullptr);
    EXPECT_EQ(logo.logoPath[0], 0);
    EXPECT_EQ(logo.alphaPath[0], 0);
    const int ints[] = {logo.x, logo.y, logo.marginX, logo.marginY, logo.reserved1, logo.reserved2,
                        logo.start, logo.stop, logo.fade};
    for (int value : ints)
        EXPECT_EQ(value, 0);
    EXPECT_EQ(logo.alpha, 0xFFFF);
}

} // namespace
