// The cast engine window in-process under Wine on the test display: its message map, its refusals,
// the subtitles and TV values it hands the graph, a device that cannot start, a record-only stop
// with the recording paused, and rounds of starts that must leave no thread or handle behind. The
// sources are the screen-capture filter and the fake devices; whole broadcasts with their outputs
// checked by outside tools are the script's (test_cast_main.py).
#include <gtest/gtest.h>

#include "CZevCastMain.h"
#include "FakeDeviceSupport.h"
#include "FakeDevices.h"
#include "FakeSubPicProvider.h"
#include "FakeTraceViewer.h"
#include "GraphMainSupport.h"
#include "GraphsTestSupport.h"
#include "PipelineMessages.h"
#include "PlayerRegistry.h"
#include "SubtitleLoader.h"
#include "TempFolder.h"
#include "TestWindow.h"

#include <winsock2.h>

#include <memory>
#include <string>
#include <vector>

namespace {

std::string Hex(HRESULT hr)
{
    char text[16];
    snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned>(hr));
    return text;
}

// A graph whose device refused to start: Run hands back the device's failure, or, when the graph
// starts its filters after Run has returned (Wine's does), the graph's state reports E_FAIL.
bool StartRefused(HRESULT hr, HRESULT refused)
{
    return hr == refused || hr == E_FAIL;
}

class CRecordingCast : public CZevCastMain {
public:
    std::vector<std::string> seen;
    void OnCastEnd(HRESULT hr) override { seen.push_back("end " + Hex(hr)); }
    void OnHttpPostState(WPARAM state, LPARAM status) override
    {
        seen.push_back("post " + std::to_string(state) + " " + std::to_string(status));
    }
    void OnFileWriteState(WPARAM state, LPARAM value) override
    {
        seen.push_back("file " + std::to_string(state) + " " + std::to_string(value));
    }
};

void Pump(DWORD ms);

// A started graph's renderer finishes starting on the UI thread: a UI handles its messages before it
// stops the graph again (a stop at once can wait for good under Wine).
void Settle()
{
    Pump(300);
}

void Pump(DWORD ms)
{
    zctest::PumpMessages(ms);
}

// A SAMI-like provider: it answers the language interface and notes what it was asked.
class CLanguageProvider : public FakeSubPicProvider, public ISamiLanguage {
public:
    CLanguageProvider() : FakeSubPicProvider({{0, L"text"}}) {}
    ~CLanguageProvider() override = default;
    std::vector<int> chosen;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (ppv && riid == IID_ISamiLanguage) {
            *ppv = static_cast<ISamiLanguage*>(this);
            AddRef();
            return S_OK;
        }
        return FakeSubPicProvider::QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return FakeSubPicProvider::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return FakeSubPicProvider::Release(); }
    int STDMETHODCALLTYPE GetLanguageCount() override { return 2; }
    int STDMETHODCALLTYPE GetLanguageId(int track) override { return track ? 1042 : 1033; }
    HRESULT STDMETHODCALLTYPE SetLanguage(int id) override
    {
        chosen.push_back(id);
        return S_OK;
    }
    int STDMETHODCALLTYPE GetLanguage() override { return chosen.empty() ? 0 : chosen.back(); }
    BOOL STDMETHODCALLTYPE HasLanguage(int id) override { return id == 1033 || id == 1042; }
};

// What the test loader hands out, and the paths it was asked for.
CLanguageProvider* g_provider = nullptr;
std::vector<std::wstring> g_loaded;
SSubOpenParam g_param = {};
// Subtitles load after the TV values went to the graph and before it runs: the loader reads the
// TV card's calls there when asked.
CZevCastMain* g_tvCast = nullptr;
std::vector<std::wstring> g_tvCalls;

void ReadTvCalls()
{
    g_tvCalls.clear();
    CGraphMain* graph = g_tvCast->GetCurrentGraph();
    IZcFakeDevice* fake = graph ? FindFakeDevice(graph->GetGraph(), CLSID_ZcFakeTvCapture) : nullptr;
    if (!fake)
        return;
    for (const std::wstring& line : FakeDeviceLog(fake))
        if (line.rfind(L"tuner ", 0) == 0 || line.rfind(L"decoder ", 0) == 0)
            g_tvCalls.push_back(line);
    fake->Release();
}

HRESULT TestLoader(ISubPicProvider** provider, LPCWSTR path, const SSubOpenParam* param)
{
    g_loaded.push_back(path ? path : L"");
    if (g_tvCast)
        ReadTvCalls();
    if (param)
        g_param = *param;
    *provider = nullptr;
    if (!g_provider)
        return E_FAIL;
    g_provider->AddRef();
    *provider = g_provider;
    return S_OK;
}

class CastMainTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        zctest::SharePlayerFolder();
        const RECT rc = {0, 0, 320, 240};
        ASSERT_TRUE(host.CreateEx(WS_EX_TOOLWINDOW, AfxRegisterWndClass(0), L"cast host", WS_POPUP | WS_VISIBLE, rc,
                                  nullptr, 0));
        cast = std::make_unique<CRecordingCast>();
        const RECT empty = {0, 0, 0, 0};
        ASSERT_TRUE(cast->Create(&host, empty, WS_CHILD | WS_VISIBLE | WS_DISABLED, 1));
        CZevCastSetting s;
        cast->GetSetting(&s);
        s.nWidth = 160;
        s.nHeight = 120;
        s.writerConfig.keyFrameInterval = 1;
        cast->SetSetting(&s);
        screen.sDisplayName[0] = CZevCastDevice::kScreenCaptureName;
        CZevCastMain::s_pfnLoadSubtitle = TestLoader;
        g_loaded.clear();
    }
    void TearDown() override
    {
        if (cast && cast->m_hWnd)
            cast->DestroyWindow();
        cast.reset();
        host.DestroyWindow();
        CZevCastMain::s_pfnLoadSubtitle = LoadSubtitleProvider;
        if (g_provider) {
            g_provider->Release();
            g_provider = nullptr;
        }
        Pump(0);
        CoUninitialize();
    }

    CZevCastSetting Setting()
    {
        CZevCastSetting s;
        cast->GetSetting(&s);
        return s;
    }
    void Apply(const CZevCastSetting& s) { cast->SetSetting(&s); }

    static SCastOutputSetting Output(int flags, const std::wstring& file = L"")
    {
        SCastOutputSetting out;
        out.nFlags = flags;
        out.nHttpGetPort = 0;
        out.sFilePath = file.c_str();
        return out;
    }

    std::vector<std::wstring> VideoFilterLog(const wchar_t* prefix)
    {
        std::vector<std::wstring> lines;
        CGraphMain* graph = cast->GetCurrentGraph();
        if (!graph)
            return lines;
        for (const std::wstring& line : CallLog(graph->GetVideoFilter()))
            if (line.rfind(prefix, 0) == 0)
                lines.push_back(line);
        return lines;
    }

    CWnd host;
    std::unique_ptr<CRecordingCast> cast;
    CZevCastDevice screen;
};

TEST_F(CastMainTest, SettingsFromOutsideAreBroughtWithinTheFormatsWhenSet)
{
    CZevCastSetting s = Setting();
    s.nWidth = 30000;
    s.nHeight = -30000;
    s.nFrameRate = 1000000;
    s.nFrameScale = 1000;
    s.writerConfig.videoBitRate = -1;
    Apply(s);
    const CZevCastSetting kept = Setting();
    EXPECT_EQ(CZevCastSetting::kMaxVideoSide, kept.nWidth);
    EXPECT_EQ(0, kept.nHeight);
    EXPECT_EQ(60000, kept.nFrameRate);
    EXPECT_EQ(1, kept.writerConfig.videoBitRate);
}

TEST_F(CastMainTest, MessagesBecomeNotificationsAndNothingRunsBeforeAStart)
{
    EXPECT_EQ(nullptr, cast->QueryFilterInterface(IID_IVideoFilterControl));
    EXPECT_EQ(0, cast->GetEncodedTime());
    EXPECT_EQ(0, cast->SetPreviewVisible(TRUE));
    EXPECT_EQ(E_POINTER, cast->SetSetting(nullptr));
    EXPECT_EQ(E_POINTER, cast->GetSetting(nullptr));
    wchar_t className[64] = {};
    GetClassNameW(cast->m_hWnd, className, 64);
    EXPECT_STREQ(L"ZevCastMain", className);

    struct Case {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        const char* seen; // null: no notification
    } cases[] = {
        {WM_ZEV_PLAYBACK_EOF, 0, 0, "end 0x00000000"},
        {WM_ZEV_PLAYBACK_EOF, 0xE01, 0, "end 0xA0001100"},
        {WM_ZEV_PLAYBACK_EOF, 0xE02, 0, "end 0xA0001101"},
        {WM_ZEV_PLAYBACK_EOF, 0xE10, 0, "end 0xA0001102"},
        {WM_ZEV_PLAYBACK_EOF, 7, 0, "end 0x80004005"},
        {WM_HTTPPOST_NOTIFY, 0, 0, "post 0 0"},
        {WM_HTTPPOST_NOTIFY, 1, 12029, "post 1 12029"},
        {WM_HTTPPOST_NOTIFY, 3, 0, "post 3 0"},
        {WM_FILEWRITE_NOTIFY, 1, 0, "file 1 0"},
        {WM_FILEWRITE_NOTIFY, 2, 5, "file 2 5"},
        {WM_GRAPHNOTIFY, 0, 0, nullptr},
        {WM_ZEV_PLAYBACK_READY, 0, 0, nullptr},
        {WM_ZEV_PLAYBACK_STATE, 4, 0, nullptr},
    };
    for (const Case& c : cases) {
        cast->seen.clear();
        EXPECT_EQ(0, cast->SendMessage(c.message, c.wParam, c.lParam));
        const std::vector<std::string> expected = c.seen ? std::vector<std::string>{c.seen} : std::vector<std::string>{};
        EXPECT_EQ(expected, cast->seen) << "message " << c.message << " wParam " << c.wParam;
    }
}

TEST_F(CastMainTest, RecordingStartsOnlyInsideABroadcastAndOnlyOnce)
{
    zctest::TempFolder folder(L"cast");
    EXPECT_EQ(E_FAIL, cast->StartRecording(folder.Path(L"none.ogm").c_str()));
    EXPECT_FALSE(cast->IsRecording());

    // A preview has no buffer to record.
    ASSERT_EQ(S_OK, cast->StartBroadcast(&screen, nullptr, nullptr));
    Settle();
    EXPECT_EQ(E_FAIL, cast->StartRecording(folder.Path(L"preview.ogm").c_str()));

    const SCastOutputSetting out = Output(CAST_OUTPUT_HTTPGET);
    ASSERT_EQ(S_OK, cast->StartBroadcast(&screen, nullptr, &out));
    Settle();
    EXPECT_EQ(S_OK, cast->StartRecording(folder.Path(L"first.ogm").c_str()));
    EXPECT_TRUE(cast->IsRecording());
    EXPECT_EQ(CAST_OUTPUT_HTTPGET | CAST_OUTPUT_FILE, cast->GetOutputSetting()->nFlags);
    EXPECT_EQ(E_FAIL, cast->StartRecording(folder.Path(L"second.ogm").c_str()));
    EXPECT_EQ(std::wstring(folder.Path(L"first.ogm")), std::wstring(cast->GetOutputSetting()->sFilePath));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(folder.Path(L"second.ogm").c_str()));
    cast->StopRecording();
    EXPECT_FALSE(cast->IsRecording());
    // A recording that cannot be opened changes nothing.
    EXPECT_EQ(CAST_E_FILEOUT, cast->StartRecording(folder.Path(L"no\\such\\folder.ogm").c_str()));
    EXPECT_FALSE(cast->IsRecording());
    EXPECT_EQ(S_OK, cast->StopBroadcast());
    EXPECT_FALSE(cast->HasStreamBuffer());
    EXPECT_FALSE(cast->HasOutputSetting());
    EXPECT_EQ(nullptr, cast->GetSource());
}

// A listening socket on a loopback port of the system's choice.
SOCKET Listener()
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    listen(s, 1);
    return s;
}

// Whether a connection that came to the listener (if any did) is closed by the pusher within a
// few seconds.
bool PushIsGone(SOCKET listener)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(listener, &set);
    timeval wait = {1, 0};
    if (select(0, &set, nullptr, nullptr, &wait) != 1)
        return true; // nothing ever connected
    SOCKET conn = accept(listener, nullptr, nullptr);
    const DWORD start = GetTickCount();
    char buffer[4096];
    bool closed = false;
    while (!closed && GetTickCount() - start < 5000) {
        FD_ZERO(&set);
        FD_SET(conn, &set);
        timeval step = {0, 200000};
        if (select(0, &set, nullptr, nullptr, &step) == 1)
            closed = recv(conn, buffer, sizeof(buffer), 0) <= 0;
    }
    closesocket(conn);
    return closed;
}

TEST_F(CastMainTest, GetPortInUseFailsTheStart)
{
    SOCKET s = Listener();
    sockaddr_in addr = {};
    int length = sizeof(addr);
    getsockname(s, reinterpret_cast<sockaddr*>(&addr), &length);
    SCastOutputSetting out = Output(CAST_OUTPUT_HTTPGET);
    out.nHttpGetPort = ntohs(addr.sin_port);
    EXPECT_EQ(CAST_E_HTTPGET, cast->StartBroadcast(&screen, nullptr, &out));
    cast->StopBroadcast();
    closesocket(s);
}

TEST_F(CastMainTest, SubtitlesReachTheVideoFilterWithTheirLanguage)
{
    screen.sSubtitlePath = L"C:\\subs\\cast.smi";
    struct Case {
        int lcid;
        int noLanguage;
        std::vector<int> chosen;
    } cases[] = {
        {1042, 0, {1042}},
        {0, 0, {static_cast<int>(GetSystemDefaultLCID())}},
        {1042, 1, {}},
    };
    for (const Case& c : cases) {
        CZevCastSetting s = Setting();
        s.nSubLCID = c.lcid;
        s.bSubNoLanguage = c.noLanguage;
        s.nSubCodePage = 949;
        Apply(s);
        if (g_provider)
            g_provider->Release();
        g_provider = new CLanguageProvider;
        ASSERT_EQ(S_OK, cast->StartBroadcast(&screen, nullptr, nullptr));
        Settle();
        EXPECT_EQ(c.chosen, g_provider->chosen) << "lcid " << c.lcid << " no language " << c.noLanguage;
        EXPECT_EQ(std::vector<std::wstring>{L"23 SetSubtitleProvider provider"}, VideoFilterLog(L"23 "));
        EXPECT_EQ(std::wstring(L"C:\\subs\\cast.smi"), g_loaded.back());
        EXPECT_EQ(0x00FFFFFF, g_param.defaultColor);
        EXPECT_EQ(949, g_param.codePage);
        EXPECT_EQ(23976, g_param.fpsNumerator);
        EXPECT_EQ(1000, g_param.fpsDenominator);
    }
    // The window holds the provider it handed out, until the next load replaces it.
    const LONG held = g_provider->RefCount();
    EXPECT_GT(held, 1);

    // A failing load leaves none, and the start goes on.
    CLanguageProvider* old = g_provider;
    g_provider = nullptr;
    ASSERT_EQ(S_OK, cast->StartBroadcast(&screen, nullptr, nullptr));
    Settle();
    EXPECT_EQ(std::vector<std::wstring>{L"23 SetSubtitleProvider null"}, VideoFilterLog(L"23 "));
    EXPECT_LT(old->RefCount(), held);
    old->Release();
    cast->StopBroadcast();
}

TEST_F(CastMainTest, TvValuesGoToTheTunerAndDecoderInOrder)
{
    const std::wstring tv = DeviceDisplayName(CLSID_VideoInputDeviceCategory, &CLSID_ZcFakeTvCapture);
    ASSERT_FALSE(tv.empty());
    CZevCastDevice device;
    device.sDisplayName[0] = tv.c_str();
    // The card never runs: a running fake TV card's graph does not always come back from Stop, and
    // the calls all come before the run.
    const HRESULT refused = static_cast<HRESULT>(0x8007001FL);
    ASSERT_TRUE(SetDevicePauseResult(CLSID_ZcFakeTvCapture, refused));
    g_tvCast = cast.get();
    struct Case {
        int mode;
        AMTunerModeType expected;
    } cases[] = {{0, AMTUNER_MODE_DEFAULT}, {1, AMTUNER_MODE_TV}, {2, AMTUNER_MODE_DSS}, {5, AMTUNER_MODE_DEFAULT}};
    for (const Case& c : cases) {
        CZevCastSetting s = Setting();
        s.bUseTV = 1;
        s.nTVChannel = 9;
        s.nTVInputSignal = 1;
        s.nTVFormat = AnalogVideo_PAL_B;
        s.nTVCountryCode = 82;
        s.nTVTuner = 0;
        s.nTVMode = c.mode;
        Apply(s);
        const HRESULT hr = cast->StartBroadcast(&device, nullptr, nullptr);
        EXPECT_TRUE(StartRefused(hr, refused)) << "mode " << c.mode << " " << Hex(hr);
        const std::vector<std::wstring> expected = {
            L"tuner put_Channel 9",         L"tuner put_InputType 0 1", L"decoder put_TVFormat 0x10",
            L"tuner put_CountryCode 82",    L"tuner put_ConnectInput 0",
            L"tuner put_Mode " + std::to_wstring(static_cast<int>(c.expected)),
        };
        EXPECT_EQ(expected, g_tvCalls) << "mode " << c.mode;
    }
    // Without the setting the card is left alone.
    CZevCastSetting s = Setting();
    s.bUseTV = 0;
    Apply(s);
    cast->StartBroadcast(&device, nullptr, nullptr);
    EXPECT_EQ(std::vector<std::wstring>{}, g_tvCalls);
    g_tvCast = nullptr;
    SetDevicePauseResult(CLSID_ZcFakeTvCapture, S_OK);
}

TEST_F(CastMainTest, ADeviceThatCannotStartFailsTheStartAndLeavesNothingRunning)
{
    const std::wstring camera = DeviceDisplayName(CLSID_VideoInputDeviceCategory, &CLSID_ZcFakeCamera);
    ASSERT_FALSE(camera.empty());
    CZevCastDevice device;
    device.sDisplayName[0] = camera.c_str();
    const HRESULT refused = static_cast<HRESULT>(0x8007001FL); // ERROR_GEN_FAILURE: a device gone wrong
    ASSERT_TRUE(SetDevicePauseResult(CLSID_ZcFakeCamera, refused));
    // The cast source server: a push that reached it must be gone when the start has failed.
    SOCKET relay = Listener();
    sockaddr_in addr = {};
    int length = sizeof(addr);
    getsockname(relay, reinterpret_cast<sockaddr*>(&addr), &length);
    SCastOutputSetting out = Output(CAST_OUTPUT_HTTPGET | CAST_OUTPUT_HTTPPOST);
    out.sHttpPostUrl = (L"http://127.0.0.1:" + std::to_wstring(ntohs(addr.sin_port)) + L"/CAST").c_str();
    const HRESULT hr = cast->StartBroadcast(&device, nullptr, &out);
    SetDevicePauseResult(CLSID_ZcFakeCamera, S_OK);
    EXPECT_TRUE(StartRefused(hr, refused)) << Hex(hr);
    EXPECT_EQ(0, cast->GetHttpGetPort());
    EXPECT_FALSE(cast->HasStreamBuffer());
    EXPECT_FALSE(cast->HasOutputSetting());
    EXPECT_TRUE(PushIsGone(relay));
    closesocket(relay);
}

TEST_F(CastMainTest, ARecordOnlyStopWithTheRecordingPausedReturns)
{
    zctest::TempFolder folder(L"cast");
    CZevCastDevice paused;
    paused.sDisplayName[0] = CZevCastDevice::kScreenCaptureName;
    paused.nFileWrite = 0;
    // A one-second window fills at once: the writer then waits for room no recording makes.
    SCastOutputSetting out = Output(CAST_OUTPUT_FILE, folder.Path(L"paused.ogm"));
    out.nBufferSeconds = 1;
    ASSERT_EQ(S_OK, cast->StartBroadcast(&paused, nullptr, &out));
    Pump(3000);
    const DWORD start = GetTickCount();
    EXPECT_EQ(S_OK, cast->StopBroadcast());
    EXPECT_LT(GetTickCount() - start, 10000u);
}

// The once-a-second line the window traces: frames a second sent, frames dropped.
struct FrameLine {
    int perSecond = -1;
    int dropped = -1;
};

// The last such line the viewer got (-1 -1 before the first).
FrameLine LastFrameLine(FakeViewer& viewer)
{
    FrameLine last;
    for (const FakeViewer::Record& r : viewer.AllRecords()) {
        FrameLine line;
        int all = 0;
        if (sscanf(r.bytes.c_str(), "Cast frames: sent %d/s, dropped %d, sent %d in all", &line.perSecond,
                   &line.dropped, &all) == 3)
            last = line;
    }
    return last;
}

TEST_F(CastMainTest, TheSourcesDropsReachTheTraceLineAndTheTotalsOutliveTheStop)
{
    zctest::TempFolder folder(L"cast");
    FakeViewer viewer(L"RECV_CLASS", L"RECV");
    SCastOutputSetting out = Output(CAST_OUTPUT_FILE, folder.Path(L"held.ogm"));
    out.nBufferSeconds = 1;
    ASSERT_EQ(S_OK, cast->StartBroadcast(&screen, nullptr, &out));
    ASSERT_TRUE(zctest::PumpMessagesUntil([&] { return LastFrameLine(viewer).perSecond > 0; }, 60000))
        << "no line with frames sent";
    EXPECT_GT(cast->GetVideoFramesPerSecond(), 0);

    // Without its recording nothing drains a record-only buffer: the writer waits for room, the
    // queues behind it fill, and the source drops what it cannot hand on.
    cast->StopRecording();
    ASSERT_TRUE(zctest::PumpMessagesUntil([&] { return LastFrameLine(viewer).dropped > 0; }, 120000))
        << "no drop reached the line";
    LONG sent = -1, dropped = -1;
    ASSERT_EQ(S_OK, cast->GetVideoFrameCounts(&sent, &dropped));
    EXPECT_EQ(S_OK, cast->StopBroadcast());
    LONG sentTotal = -1, droppedTotal = -1;
    ASSERT_EQ(S_OK, cast->GetVideoFrameCounts(&sentTotal, &droppedTotal)) << "no totals after the stop";
    EXPECT_GE(sentTotal, sent);
    EXPECT_GE(droppedTotal, dropped);
    EXPECT_GT(droppedTotal, 0);
}

TEST_F(CastMainTest, RoundsOfStartsAndADestroyedWindowLeaveNothingBehind)
{
    zctest::TempFolder folder(L"cast");
    // One round first: the system's own objects (COM, the display, the codec library) stay.
    ASSERT_EQ(S_OK, cast->StartBroadcast(&screen, nullptr, nullptr));
    Pump(300);
    cast->StopBroadcast();
    Pump(300);
    const DWORD threads = ThreadCount();
    const DWORD handles = HandleCount();

    for (int round = 0; round < 10; ++round) {
        HRESULT hr;
        switch (round % 3) {
        case 0:
            hr = cast->StartBroadcast(&screen, nullptr, nullptr);
            break;
        case 1: {
            const SCastOutputSetting out = Output(CAST_OUTPUT_HTTPGET);
            hr = cast->StartBroadcast(&screen, nullptr, &out);
            break;
        }
        default: {
            const SCastOutputSetting out =
                Output(CAST_OUTPUT_HTTPGET | CAST_OUTPUT_FILE, folder.Path(L"round" + std::to_wstring(round) + L".ogm"));
            hr = cast->StartBroadcast(&screen, nullptr, &out);
            break;
        }
        }
        ASSERT_EQ(S_OK, hr) << "round " << round;
        Pump(400);
    }
    const SCastOutputSetting out = Output(CAST_OUTPUT_HTTPGET);
    ASSERT_EQ(S_OK, cast->StartBroadcast(&screen, nullptr, &out));
    Pump(400);
    // Destroyed mid-cast: everything it started ends with the window.
    cast->DestroyWindow();
    EXPECT_FALSE(cast->HasStreamBuffer());
    EXPECT_EQ(0, cast->GetHttpGetPort());
    cast.reset();
    // Threads that are still ending are given a moment.
    const DWORD start = GetTickCount();
    while ((ThreadCount() > threads || HandleCount() > handles) && GetTickCount() - start < 30000)
        Pump(50);
    EXPECT_LE(ThreadCount(), threads);
    EXPECT_LE(HandleCount(), handles);
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    const int result = RUN_ALL_TESTS();
    WSACleanup();
    return result;
}
