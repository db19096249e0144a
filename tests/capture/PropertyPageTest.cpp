// Both property pages as a property frame drives them, in a page site of the test's own on the
// display: titles, texts, and the audio page's refresh and test button, against a fake interface
// and against the real filter.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "AudioTestSupport.h"
#include "CAudioCapture_Prop.h"
#include "CVideoCapture_Prop.h"
#include "CaptureTestSupport.h"
#include "DialogDriver.h"
#include "DsTestSupport.h"

namespace {

// The bound for calls into the filter and for the fake's call count.
constexpr DWORD kWaitMs = 10000;
// One refresh period of the audio page and some slack for a loaded machine.
constexpr DWORD kRefreshWaitMs = 1500;

// The frame's side of a page: only what a page may call.
class TestPageSite : public IPropertyPageSite {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IPropertyPageSite) {
            *ppv = static_cast<IPropertyPageSite*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The site is a fixture member, so the counts are fixed values and never free it.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP OnStatusChange(DWORD flags) override
    {
        // Flags are OR-ed together, so a test can ask afterwards whether any change ever reported
        // dirty.
        statusChanges |= flags;
        return S_OK;
    }
    STDMETHODIMP GetLocaleID(LCID* locale) override
    {
        *locale = MAKELCID(MAKELANGID(LANG_KOREAN, SUBLANG_KOREAN), SORT_DEFAULT);
        return S_OK;
    }
    STDMETHODIMP GetPageContainer(IUnknown** container) override
    {
        *container = nullptr;
        // No container is offered; the page must cope with E_NOTIMPL.
        return E_NOTIMPL;
    }
    STDMETHODIMP TranslateAccelerator(MSG*) override { return S_FALSE; }

    DWORD statusChanges = 0;
};

// A page made by `create`, in the site, shown in a window of its own while the test runs.
class PageTest : public ComTest {
protected:
    // The fixture keeps two references: NonDelegatingAddRef's and the one the IPropertyPage query
    // adds. TearDown drops them in reverse order. The site is set before any object is given.
    template <class Page>
    void MakePage()
    {
        auto* page = new Page(nullptr, GetModuleHandleW(nullptr));
        m_page = page;
        m_page->NonDelegatingAddRef();
        m_page->NonDelegatingQueryInterface(IID_IPropertyPage, reinterpret_cast<void**>(&m_iface));
        ASSERT_EQ(S_OK, m_iface->SetPageSite(&m_site));
    }
    // Gives the page one object, then activates it non-modally inside a 420 x 400 popup; returns
    // the page's own dialog handle for reading its items.
    HWND Show(IUnknown* object)
    {
        EXPECT_EQ(S_OK, m_iface->SetObjects(1, &object));
        m_parent = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 420, 400, nullptr, nullptr,
                                   nullptr, nullptr);
        const RECT place = {0, 0, 420, 400};
        EXPECT_EQ(S_OK, m_iface->Activate(m_parent, &place, FALSE));
        return m_page->Dialog();
    }
    void TearDown() override
    {
        // Deactivate only when Show made a dialog; tests that never show skip it.
        if (m_page->Dialog())
            m_iface->Deactivate();
        if (m_parent)
            DestroyWindow(m_parent);
        // The page drops its object and site before its references go, so a filter a subclass
        // releases afterwards is no longer held.
        m_iface->SetObjects(0, nullptr);
        m_iface->SetPageSite(nullptr);
        m_iface->Release();
        m_page->NonDelegatingRelease();
        ComTest::TearDown();
    }
    std::wstring Title()
    {
        // The page allocates pszTitle with the COM task allocator and it is freed here after
        // copying; a null title reads as empty, and the page's width must be positive.
        PROPPAGEINFO info = {};
        EXPECT_EQ(S_OK, m_iface->GetPageInfo(&info));
        std::wstring title = info.pszTitle ? info.pszTitle : L"";
        EXPECT_GT(info.size.cx, 0);
        CoTaskMemFree(info.pszTitle);
        return title;
    }

    TestPageSite m_site;
    CBasePropertyPage* m_page = nullptr;
    IPropertyPage* m_iface = nullptr;
    HWND m_parent = nullptr;
};

class VideoPageTest : public PageTest {
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        MakePage<CVideoCapture_Prop>();
        m_filter = NewVideoFilter();
    }
    void TearDown() override
    {
        // The page goes first, so it has let go of the filter before the filter's reference ends.
        PageTest::TearDown();
        m_filter->NonDelegatingRelease();
    }
    CVideoCapture_Filter* m_filter = nullptr;
};

TEST_F(VideoPageTest, ShowsItsTextsAndTitle)
{
    EXPECT_EQ(L"Video Capture Info", Title());
    // The page is given the filter through its IZcfVideo part.
    HWND dialog = Show(static_cast<IZcfVideo*>(m_filter));
    ASSERT_TRUE(IsWindow(dialog));
    EXPECT_EQ(L"Tavrex Video Capture Filter v.0.01", zctest::ItemText(dialog, 1001));
    EXPECT_EQ(L"베타버전 필터입니다.", zctest::ItemText(dialog, 1002));
}

TEST_F(VideoPageTest, ConnectionNeedsTheFilterInterface)
{
    // With no objects the page refuses, and the page's own interface is refused for lacking the
    // filter interface.
    EXPECT_EQ(E_UNEXPECTED, m_iface->SetObjects(0, nullptr)) << "nothing held";
    IUnknown* notAFilter = m_iface;
    EXPECT_EQ(E_NOINTERFACE, m_iface->SetObjects(1, &notAFilter));
}

// What the audio page shows, edit by edit, in the order of the page's table.
struct AudioPageView {
    // Fields in the order ReadAudioPage reads the page's items; the defaulted == compares all
    // eight.
    std::wstring tag, channels, samplesPerSec, avgBytesPerSec, blockAlign, bitsPerSample, extraSize, state;
    bool operator==(const AudioPageView&) const = default;
};

AudioPageView ReadAudioPage(HWND dialog)
{
    using P = CAudioCapture_Prop;
    return {zctest::ItemText(dialog, P::IDC_FORMAT_TAG),        zctest::ItemText(dialog, P::IDC_CHANNELS),
            zctest::ItemText(dialog, P::IDC_SAMPLES_PER_SEC),   zctest::ItemText(dialog, P::IDC_AVG_BYTES_PER_SEC),
            zctest::ItemText(dialog, P::IDC_BLOCK_ALIGN),       zctest::ItemText(dialog, P::IDC_BITS_PER_SAMPLE),
            zctest::ItemText(dialog, P::IDC_EXTRA_SIZE),        zctest::ItemText(dialog, P::IDC_STATE)};
}

std::ostream& operator<<(std::ostream& out, const AudioPageView& v)
{
    // Each wide character is cut to its low byte, so only ASCII page texts print readably in
    // failure messages.
    auto narrow = [](const std::wstring& w) { return std::string(w.begin(), w.end()); };
    return out << '[' << narrow(v.tag) << '|' << narrow(v.channels) << '|' << narrow(v.samplesPerSec) << '|'
               << narrow(v.avgBytesPerSec) << '|' << narrow(v.blockAlign) << '|' << narrow(v.bitsPerSample) << '|'
               << narrow(v.extraSize) << '|' << narrow(v.state) << ']';
}

// The page before its first refresh: every number reads " 0", and the state text differs from the
// refreshed ones.
const AudioPageView kUninitialised = {L" 0", L" 0", L" 0", L" 0", L" 0", L" 0", L" 0", L"NOW STOPED"};
// PCM stereo, 44100 Hz, 16 bits: block align 2 * 2 = 4 and 44100 * 4 = 176400 bytes a second; the
// tag reads in hex.
const AudioPageView kTestFormat(const wchar_t* state)
{
    return {L" 0X0001", L" 2", L" 44100", L" 176400", L" 4", L" 16", L" 0", state};
}

// IZcfAudio as the page uses it, with every call recorded.
class FakeAudio : public IZcfAudio {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IZcfAudio) {
            *ppv = static_cast<IZcfAudio*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // Counting is not tracked; the fake lives as a fixture member.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    // Counts calls and keeps the format so the test can compare it; it succeeds even on a second
    // call.
    LONG STDMETHODCALLTYPE Initialize(const WAVEFORMATEX* format, DWORD, DWORD) override
    {
        initializeCalls++;
        given = *format;
        initialized = TRUE;
        return ZCF_OK;
    }
    LONG STDMETHODCALLTYPE IsInitialized(BOOL* flag) override
    {
        *flag = initialized;
        return ZCF_OK;
    }
    // Before Initialize the flag is still written but the call fails, as with GetFormat, which
    // then hands back a zeroed format.
    LONG STDMETHODCALLTYPE IsCapturing(BOOL* flag) override
    {
        *flag = capturing;
        return initialized ? ZCF_OK : ZCF_FAILED;
    }
    LONG STDMETHODCALLTYPE GetFormat(WAVEFORMATEX* format) override
    {
        *format = initialized ? given : WAVEFORMATEX{};
        return initialized ? ZCF_OK : ZCF_FAILED;
    }
    // The reserved slots always fail.
    LONG STDMETHODCALLTYPE ReservedGet1(DWORD*) override { return ZCF_FAILED; }
    LONG STDMETHODCALLTYPE ReservedSet1(DWORD) override { return ZCF_FAILED; }
    LONG STDMETHODCALLTYPE ReservedGet2(DWORD*) override { return ZCF_FAILED; }
    LONG STDMETHODCALLTYPE ReservedSet2(DWORD) override { return ZCF_FAILED; }

    int initializeCalls = 0;
    WAVEFORMATEX given = {};
    BOOL initialized = FALSE;
    BOOL capturing = FALSE;
};

class AudioPageTest : public PageTest {
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        MakePage<CAudioCapture_Prop>();
    }
    // Presses the button while the page's message box is expected: the box is answered from a
    // second thread; its text, or "" when none came.
    std::wstring PressAndAnswerBox(HWND dialog)
    {
        // The answerer lives only in this scope. 300 ms of pumping after the press give the box
        // time to come and be answered, and 100 ms more after the answerer ends let the page
        // finish.
        std::wstring text;
        {
            zctest::DialogQuery query;
            query.className = L"#32770";
            query.title = L"Tavrex Audio Capture Filter";
            // A null box means none appeared, so the text stays empty.
            zctest::DialogAnswerer answerer(query, [&](HWND box) {
                if (!box)
                    return;
                text = zctest::DialogMessageText(box);
                zctest::PressButton(box, IDOK);
            });
            zctest::PressButton(dialog, CAudioCapture_Prop::IDC_INITIALIZE);
            PumpUntil([] { return false; }, 300);
        }
        PumpUntil([] { return false; }, 100);
        return text;
    }

    FakeAudio m_fake; // outlives the page's hold on it
};

TEST_F(AudioPageTest, AgainstAFakeFilter)
{
    EXPECT_EQ(L"Audio Capture Info", Title());
    FakeAudio& audio = m_fake;
    HWND dialog = Show(&audio);
    ASSERT_TRUE(IsWindow(dialog));
    // Before the press, the page shows no format and the stopped text.
    EXPECT_EQ(kUninitialised, ReadAudioPage(dialog));
    EXPECT_EQ(L"핀생성", zctest::ItemText(dialog, CAudioCapture_Prop::IDC_INITIALIZE));

    zctest::PressButton(dialog, CAudioCapture_Prop::IDC_INITIALIZE);
    // The press must reach Initialize exactly once, with the page's fixed PCM format.
    ASSERT_TRUE(PumpUntil([&] { return audio.initializeCalls == 1; }, kWaitMs));
    const WAVEFORMATEX expected = {WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    // A byte comparison of the whole structure, extra size included.
    EXPECT_EQ(0, std::memcmp(&expected, &audio.given, sizeof expected));
    EXPECT_TRUE(PumpUntil([&] { return ReadAudioPage(dialog) == kTestFormat(L"<< NOW STOPPED >>"); }, kRefreshWaitMs))
        << ReadAudioPage(dialog);
    // The timer notices a change of state on its own.
    audio.capturing = TRUE;
    // Only the fake's flag changed, so the new state text must come from the page's own refresh.
    EXPECT_TRUE(PumpUntil([&] { return ReadAudioPage(dialog).state == L"<< NOW CAPTURING >>"; }, kRefreshWaitMs));

    // A second press shows a message box instead of initialising again.
    EXPECT_EQ(L"이미 초기화 되어있어서 무시해버렸어용", PressAndAnswerBox(dialog));
    EXPECT_EQ(1, audio.initializeCalls) << "a second press calls nothing";
    EXPECT_EQ(0u, m_site.statusChanges & PROPPAGESTATUS_DIRTY) << "the page is never dirty";
    // The page is never dirty, by the site's flags and by the page's own answer.
    EXPECT_EQ(S_FALSE, m_iface->IsPageDirty());
}

TEST_F(AudioPageTest, ConnectionNeedsTheFilterInterface)
{
    EXPECT_EQ(E_UNEXPECTED, m_iface->SetObjects(0, nullptr)) << "nothing held";
    IUnknown* notAFilter = m_iface;
    EXPECT_EQ(E_NOINTERFACE, m_iface->SetObjects(1, &notAFilter));
}

TEST_F(AudioPageTest, InitialisesTheRealFilterAndFollowsItsState)
{
    // The fake wave-in device is reset before a graph is built on it.
    FakeWaveIn::Get().Reset();
    ManualTicks ticks(1000);
    AudioGraph graph;
    // The recorder and the graph share the manual clock, which starts at 1000.
    graph.Make(&ticks, [&] { return std::make_unique<FakeRecorder>(&ticks); }, FakeWaveInApi());
    // The page is given the real filter through its IZcfAudio part.
    HWND dialog = Show(static_cast<IZcfAudio*>(graph.filter));
    ASSERT_TRUE(IsWindow(dialog));
    EXPECT_EQ(kUninitialised, ReadAudioPage(dialog));

    zctest::PressButton(dialog, CAudioCapture_Prop::IDC_INITIALIZE);
    // The button initialises the real filter; the page's refresh must then show the same format as
    // with the fake.
    EXPECT_TRUE(PumpUntil([&] { return ReadAudioPage(dialog) == kTestFormat(L"<< NOW STOPPED >>"); }, kRefreshWaitMs))
        << ReadAudioPage(dialog);
    // Connect only after initialising. Run then drives the state text to capturing and Stop back
    // to stopped, each within one refresh wait.
    ASSERT_EQ(S_OK, graph.Connect());
    RunBounded("run", kWaitMs, [&] { graph.control->Run(); });
    EXPECT_TRUE(PumpUntil([&] { return ReadAudioPage(dialog) == kTestFormat(L"<< NOW CAPTURING >>"); }, kRefreshWaitMs))
        << ReadAudioPage(dialog);
    RunBounded("stop", kWaitMs, [&] { graph.control->Stop(); });
    EXPECT_TRUE(PumpUntil([&] { return ReadAudioPage(dialog) == kTestFormat(L"<< NOW STOPPED >>"); }, kRefreshWaitMs))
        << ReadAudioPage(dialog);

    // Pressing again after a run still calls nothing: the format, the single pin and the page text
    // stay as they were.
    EXPECT_EQ(L"이미 초기화 되어있어서 무시해버렸어용", PressAndAnswerBox(dialog));
    WAVEFORMATEX format = {};
    EXPECT_EQ(ZCF_OK, graph.filter->GetFormat(&format));
    EXPECT_EQ(44100u, format.nSamplesPerSec) << "nothing changed";
    EXPECT_EQ(1, graph.filter->GetPinCount());
    EXPECT_EQ(kTestFormat(L"<< NOW STOPPED >>"), ReadAudioPage(dialog));
}

} // namespace
