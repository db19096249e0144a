// The main window's cast flow: the real window and engine against the session servers the driver
// script starts (their ports in the environment), with a stand-in cast engine window whose start
// results the test chooses, and the timers' periods divided by 10 (a second's deadline still
// outlasts a loaded machine's round trips). The boxes are read where the flow shows them; which
// timers run is read from the window.
#include <gtest/gtest.h>

#include "FakeDeviceSupport.h"
#include "FakeDevices.h"
#include "GlobalSetting.h"
#include "HeldDisk.h"
#include "PlayerRegistry.h"
#include "ServiceHostsForTest.h"
#include "StudioInstance.h"
#include "StudioMessages.h"
#include "TempFolder.h"
#include "TestWindow.h"
#include "ZCaptureFilters.h"
#include "ZFilterControl.h"
#include "ZStandInDiag.h"
#include "ZCStudioMain.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr UINT kDivisor = 10;
constexpr const wchar_t* kUser = L"flowmember";

int EnvInt(const char* name)
{
    const char* value = getenv(name);
    return value ? atoi(value) : 0;
}

std::wstring EnvText(const char* name)
{
    const char* value = getenv(name);
    return value ? std::wstring(value, value + strlen(value)) : std::wstring();
}

using zctest::PumpMessagesUntil;

void Pump(DWORD ms)
{
    zctest::PumpMessages(ms);
}

// Stands in for the cast engine window: a start answers with the chosen result after the output
// states chosen, the way the pipeline reports a push connection during the start.
class CFakeCastWindow : public IStudioCastWindow {
public:
    CZCStudio* pStudio = nullptr;
    HRESULT hrStart = S_OK;
    std::vector<int> postDuringStart = {0};
    bool bRunning = false;
    bool bRecording = false;
    std::vector<std::wstring> recordings;

    HRESULT StartBroadcast(CZevCastSource*, CPlugInList*, const SCastOutputSetting* output) override
    {
        bRunning = SUCCEEDED(hrStart);
        bOutput = output != nullptr;
        if (output) {
            for (int state : postDuringStart)
                pStudio->OnHttpPostState(state);
        }
        return hrStart;
    }
    HRESULT StopBroadcast() override
    {
        bRunning = bRecording = false;
        return S_OK;
    }
    HRESULT GetSetting(CZevCastSetting* setting) const override { return setting->Copy(&m_setting) ? S_OK : E_FAIL; }
    HRESULT SetSetting(const CZevCastSetting* setting) override { return m_setting.Copy(setting) ? S_OK : E_FAIL; }
    HRESULT StartRecording(LPCWSTR path) override
    {
        recordings.push_back(path);
        bRecording = true;
        return S_OK;
    }
    void StopRecording() override { bRecording = false; }
    bool IsRecording() const override { return bRecording; }
    void* QueryFilterInterface(REFIID) override { return nullptr; }
    LONGLONG GetEncodedTime() override { return 0; }
    int SetPreviewVisible(BOOL) override { return 1; }
    bool IsPreviewRunning() const override { return bRunning && !bOutput; }
    bool HasStreamBuffer() const override { return bRunning && bOutput; }
    void ShowVideoWindow() override {}
    HWND GetVideoWindow() const override { return nullptr; }

private:
    bool bOutput = false;
    CZevCastSetting m_setting;
};

// The main window with what it asks of the skinned window half written down.
class CFlowMain : public CZCStudioMain {
public:
    std::vector<std::wstring> boxes;
    std::deque<int> answers;  // the answers of the coming boxes; IDOK when none is left
    std::vector<std::pair<BOOL, int>> rebinds;  // idle flag, engine state at the time
    int nRecordButtonsDisabled = 0;
    // At each refresh of the record buttons: whether the start button was enabled.
    std::vector<BOOL> startAllowed;
    // The screen rectangle a capture filter is given, as the capture-area window gives it.
    RECT rcCapture = {0, 0, 0, 0};

    using CZCStudioMain::m_bLive;

protected:
    int FlowMessage(LPCWSTR pszText, UINT) override
    {
        boxes.push_back(pszText);
        if (answers.empty())
            return IDOK;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void FlowRebindDevice(BOOL bIdle) override { rebinds.emplace_back(bIdle, GetStudio().GetState()); }
    void FlowRefreshRecordButtons(BOOL bDisableBoth) override
    {
        nRecordButtonsDisabled += bDisableBoth ? 1 : 0;
        startAllowed.push_back(!bDisableBoth && CanStartRecording(GetStudio().GetState()));
    }
    void FlowSetCaptureFilter(IZcfVideo* pFilter) override
    {
        if (pFilter && !IsRectEmpty(&rcCapture))
            pFilter->SetSourceRect(0, rcCapture.left, rcCapture.top, rcCapture.right, rcCapture.bottom);
    }
};

std::vector<UINT> RunningTimers(const CZCStudioMain& main)
{
    std::vector<UINT> running;
    for (UINT id = 1; id < CZCStudioMain::kFlowTimerCount; ++id) {
        if (main.IsFlowTimerRunning(id))
            running.push_back(id);
    }
    return running;
}

class StudioFlow : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The window looks for an audio capture device through COM; graphs released on a
        // single-threaded apartment can hang under Wine.
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        ASSERT_TRUE(zctest::UseLoopbackServiceHosts());
        // The windows published here must not answer a studio another test starts.
        static const std::wstring block = L"Local\\ZCStudio.FlowTest." + std::to_wstring(GetCurrentProcessId());
        SetStudioInstanceBlockName(block.c_str());
        ASSERT_TRUE(g_GlobalSetting.Startup(kUser));
        CZCStudioMain::SetFlowTimerDivisor(kDivisor);
    }

    void SetUp() override
    {
        g_GlobalSetting.sZCInfoUrl = EnvText("ZC_FLOW_INFO_URL").c_str();
        ASSERT_FALSE(g_GlobalSetting.sZCInfoUrl.IsEmpty()) << "run by test_studio_flow.py";
        m_main = new CFlowMain;
        ASSERT_TRUE(m_main->Create());
        // The description names the session server; each test talks to the one it needs.
        UseSession("ZC_FLOW_SESSION_AUTO");
        m_fake.pStudio = &m_main->GetStudio();
        m_main->GetStudio().SetCastWindow(&m_fake);
        // A file source: the stand-in window plays nothing.
        g_GlobalSetting.SrcList.RemoveAll();
        auto* pEntry = new CSourceInfo;
        auto* pFile = new CZevCastFile;
        pFile->sPath = L"Z:\\nowhere\\clip.avi";
        pEntry->pSource = pFile;
        g_GlobalSetting.SrcList.Add(pEntry);
    }

    void TearDown() override
    {
        if (m_main->GetSafeHwnd())
            m_main->DestroyWindow();
        m_main->GetStudio().Stop();
        Pump(50);
        delete m_main;
    }

    static void UseSession(const char* name)
    {
        g_GlobalSetting.sSessionHost = L"127.0.0.1";
        g_GlobalSetting.nSessionPort = EnvInt(name);
    }

    int State() const { return m_main->GetStudio().GetState(); }

    // The key check after creation, accepted: the studio is idle and waits for the member.
    void PassKeyCheck()
    {
        ASSERT_TRUE(PumpMessagesUntil([&] {
            return !m_main->IsFlowTimerRunning(CZCStudioMain::kTimerKeyCheck) &&
                   !m_main->IsFlowTimerRunning(CZCStudioMain::kTimerKeyDeadline) && State() == STUDIO_IDLE;
        }));
        ASSERT_TRUE(m_main->boxes.empty()) << m_main->boxes.front().c_str();
    }

    void Command(UINT id) { m_main->SendMessage(WM_COMMAND, id, 0); }

    void StartCasting()
    {
        PassKeyCheck();
        Command(3008);
        ASSERT_TRUE(PumpMessagesUntil([&] { return State() == STUDIO_CASTING; })) << State();
        Pump(20);
    }

    CFlowMain* m_main = nullptr;
    CFakeCastWindow m_fake;
};

// ---------------------------------------------------------------------------------------------
// The session key check

struct KeyCase {
    const char* session;  // the environment variable of the server's port
    const wchar_t* box;   // null: accepted
};

TEST_F(StudioFlow, KeyCheckAnswers)
{
    const KeyCase cases[] = {
        {"ZC_FLOW_SESSION_AUTO", nullptr},
        {"ZC_FLOW_SESSION_BADKEY", L"Fail to check Session Key - ServerErr(1)\nClosing Program..."},
        {"ZC_FLOW_SESSION_CLOSED", L"Fail to connect SESSION Server - SocketErr(10061)\nClosing Program..."},
        {"ZC_FLOW_SESSION_SILENT", L"Fail to Check Session Key - Timeout\nClosing Program..."},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.session);
        if (&c != cases) {
            TearDown();
            SetUp();
        }
        UseSession(c.session);
        const DWORD start = GetTickCount();
        if (!c.box) {
            PassKeyCheck();
            EXPECT_TRUE(RunningTimers(*m_main).empty());
            EXPECT_TRUE(m_main->GetSafeHwnd());
            continue;
        }
        ASSERT_TRUE(PumpMessagesUntil([&] { return !m_main->GetSafeHwnd(); }, 10000));
        ASSERT_EQ(m_main->boxes.size(), 1u);
        EXPECT_STREQ(m_main->boxes[0].c_str(), c.box);
        if (strcmp(c.session, "ZC_FLOW_SESSION_SILENT") == 0) {
            EXPECT_GE(GetTickCount() - start, 10000 / kDivisor);
        }
        EXPECT_EQ(State(), STUDIO_IDLE);
    }
}

// ---------------------------------------------------------------------------------------------
// The cast start

TEST_F(StudioFlow, CastAccepted)
{
    StartCasting();
    EXPECT_EQ(RunningTimers(*m_main), (std::vector<UINT>{1, 2, 4, 6, 9}));
    EXPECT_STREQ(g_GlobalSetting.sCastIDText, L"1001");
    EXPECT_TRUE(m_main->boxes.empty());
    // The settings dialog's device part takes the running graph's device.
    ASSERT_FALSE(m_main->rebinds.empty());
    EXPECT_EQ(m_main->rebinds.back(), std::make_pair(BOOL(FALSE), int(STUDIO_CASTING)));
}

TEST_F(StudioFlow, CastRefusedOrSilent)
{
    struct Case {
        const char* session;
        bool noSource;
        const wchar_t* box;
    };
    const Case cases[] = {
        {"ZC_FLOW_SESSION_TOOMANY", false, L"Fail to request Cast - ServerErr(3)"},
        {"ZC_FLOW_SESSION_SILENTCAST", false, L"Fail to Start Cast - Timeout"},
        {"ZC_FLOW_SESSION_AUTO", true, L"Fail to Start Cast"},
    };
    PassKeyCheck();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.session);
        m_main->boxes.clear();
        UseSession(c.session);
        if (c.noSource)
            g_GlobalSetting.SrcList.RemoveAll();
        const DWORD start = GetTickCount();
        Command(3008);
        ASSERT_TRUE(PumpMessagesUntil([&] { return !m_main->boxes.empty(); }, 30000));
        EXPECT_TRUE(PumpMessagesUntil([&] { return State() == STUDIO_IDLE; }, 30000));
        Pump(30);   // time for a second box, which must not come
        EXPECT_STREQ(m_main->boxes[0].c_str(), c.box);
        EXPECT_EQ(m_main->boxes.size(), 1u);
        EXPECT_EQ(State(), STUDIO_IDLE);
        EXPECT_TRUE(m_main->GetSafeHwnd());
        // No keep-awake timer is left behind, nor anything else of the cast.
        EXPECT_TRUE(RunningTimers(*m_main).empty());
        if (wcsstr(c.box, L"Timeout")) {
            EXPECT_GE(GetTickCount() - start, 10000 / kDivisor);
        }
    }
}

TEST_F(StudioFlow, StopRebindsAfterTheEngineStopped)
{
    StartCasting();
    m_main->rebinds.clear();
    Command(3009);
    ASSERT_TRUE(PumpMessagesUntil([&] { return !m_main->rebinds.empty(); }, 30000));
    ASSERT_EQ(m_main->rebinds.size(), 1u);
    EXPECT_EQ(m_main->rebinds[0], std::make_pair(BOOL(TRUE), int(STUDIO_IDLE)));
    EXPECT_TRUE(RunningTimers(*m_main).empty());
    EXPECT_TRUE(g_GlobalSetting.sCastIDText.IsEmpty());
    EXPECT_FALSE(m_main->m_bLive);
}

TEST_F(StudioFlow, PreviewRunsTheTray)
{
    PassKeyCheck();
    Command(3007);
    ASSERT_TRUE(PumpMessagesUntil([&] { return State() == STUDIO_PREVIEWING; }));
    EXPECT_EQ(RunningTimers(*m_main), (std::vector<UINT>{1}));
    Command(3009);
    EXPECT_TRUE(PumpMessagesUntil([&] { return State() == STUDIO_IDLE; }, 30000));
    EXPECT_TRUE(RunningTimers(*m_main).empty());
}

// ---------------------------------------------------------------------------------------------
// The engine's errors while casting

TEST_F(StudioFlow, ErrorsWhileCasting)
{
    struct Case {
        int code;
        int recordCode;  // error 1's record, 0: none; error 4's reason
        const wchar_t* box;
        bool stops;
    };
    const Case cases[] = {
        {1, 1, L"Stopped Cast : the service's text", true},
        {1, 7, L"Stopped Cast : 7", true},
        {2, 0, L"Session Server Disconnted", true},
        {3, 0, L"SRC Server Disconnted", true},
        {5, 0, L"Disconned from Cast source.\nLive is over or Network disconnected.", true},
        {4, 0, nullptr, false},
        {4, STUDIO_RECORDING_BEHIND, L"Recording stopped: the disk could not keep up with the cast.\nThe cast goes on.", false},
        {1, 0, nullptr, false},
    };
    PassKeyCheck();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code * 100 + c.recordCode);
        UseSession("ZC_FLOW_SESSION_AUTO");
        Command(3008);
        ASSERT_TRUE(PumpMessagesUntil([&] { return State() == STUDIO_CASTING; }));
        m_main->boxes.clear();
        m_main->nRecordButtonsDisabled = 0;
        SStopCastInfo info{c.recordCode, L"the service's text"};
        const LPARAM value = c.code == STUDIO_ERR_RECORDING ? c.recordCode
                             : c.recordCode                 ? reinterpret_cast<LPARAM>(&info)
                                                            : 0;
        m_main->SendMessage(WM_ZCSTUDIO_ERROR, c.code, value);
        if (c.box) {
            EXPECT_TRUE(PumpMessagesUntil([&] { return !m_main->boxes.empty(); }, 30000));
        }
        if (c.stops) {
            EXPECT_TRUE(PumpMessagesUntil([&] { return State() == STUDIO_IDLE; }, 30000));
        }
        Pump(50);   // time for what must not come: a second box, a stop
        if (c.box) {
            ASSERT_EQ(m_main->boxes.size(), 1u);
            EXPECT_STREQ(m_main->boxes[0].c_str(), c.box);
        } else {
            EXPECT_TRUE(m_main->boxes.empty());
        }
        EXPECT_EQ(State(), c.stops ? STUDIO_IDLE : STUDIO_CASTING);
        if (c.code == 4) {
            EXPECT_EQ(m_main->nRecordButtonsDisabled, 1);
        }
        Command(3009);
        EXPECT_TRUE(PumpMessagesUntil([&] { return State() == STUDIO_IDLE; }, 30000));
    }
    // A stop that gave up the recording's disk reports it once the cast is over: no cast goes on.
    m_main->boxes.clear();
    m_main->SendMessage(WM_ZCSTUDIO_ERROR, STUDIO_ERR_RECORDING, STUDIO_RECORDING_BEHIND);
    EXPECT_TRUE(PumpMessagesUntil([&] { return !m_main->boxes.empty(); }, 30000));
    ASSERT_EQ(m_main->boxes.size(), 1u);
    EXPECT_STREQ(m_main->boxes[0].c_str(),
                 L"Recording stopped: the disk could not keep up with the cast.\nThe end of the recording is missing.");
}

// ---------------------------------------------------------------------------------------------
// Recording

SYSTEMTIME g_now = {2008, 10, 3, 15, 9, 30, 5, 0};
BOOL FixedTime(SYSTEMTIME* pTime)
{
    *pTime = g_now;
    return TRUE;
}
BOOL NoTime(SYSTEMTIME*)
{
    return FALSE;
}

TEST_F(StudioFlow, RecordingNames)
{
    zctest::TempFolder folder(L"zc-flow-rec");
    g_GlobalSetting.sOgmFile_Path = folder.Root().c_str();
    StartCasting();
    CZCStudioMain::SetFlowSeams(FixedTime, nullptr, nullptr);
    Command(3010);
    ASSERT_EQ(m_fake.recordings.size(), 1u);
    EXPECT_EQ(m_fake.recordings[0], folder.Path(L"flowmember_20081015_093005.ogm"));
    // The same second again, with the first file on disk: a new name, never the old file.
    folder.Write(L"flowmember_20081015_093005.ogm", "OggS");
    Command(3011);
    EXPECT_FALSE(m_fake.bRecording);
    Command(3010);
    ASSERT_EQ(m_fake.recordings.size(), 2u);
    EXPECT_EQ(m_fake.recordings[1], folder.Path(L"flowmember_20081015_093005_2.ogm"));
    Command(3010);
    CZCStudioMain::SetFlowSeams(NoTime, nullptr, nullptr);
    Command(3010);
    ASSERT_EQ(m_fake.recordings.size(), 3u);
    EXPECT_EQ(m_fake.recordings[2], folder.Path(L"flowmember_save.ogm"));
    CZCStudioMain::SetFlowSeams(nullptr, nullptr, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Quit

TEST_F(StudioFlow, QuitWhileCasting)
{
    StartCasting();
    m_main->answers = {IDNO};
    m_main->SendMessage(WM_CLOSE);
    ASSERT_TRUE(PumpMessagesUntil([&] { return !m_main->boxes.empty(); }, 30000));
    Pump(30);   // time for a second box, which must not come
    EXPECT_EQ(m_main->boxes, std::vector<std::wstring>{L"Quit now?"});
    EXPECT_EQ(State(), STUDIO_CASTING);
    EXPECT_TRUE(m_main->IsFlowTimerRunning(CZCStudioMain::kTimerKeepAwake));

    m_main->answers = {IDYES};
    m_main->rebinds.clear();
    m_main->SendMessage(WM_CLOSE);
    ASSERT_TRUE(PumpMessagesUntil([&] { return !m_main->GetSafeHwnd(); }));
    EXPECT_EQ(State(), STUDIO_IDLE);
    // A closing studio opens no device for the settings dialog.
    EXPECT_TRUE(m_main->rebinds.empty());
}

TEST_F(StudioFlow, QuitWhileACastStarts)
{
    PassKeyCheck();
    UseSession("ZC_FLOW_SESSION_SILENTCAST");
    Command(3008);
    ASSERT_TRUE(PumpMessagesUntil([&] { return State() == STUDIO_STARTCAST_SENT; }));
    m_main->SendMessage(WM_CLOSE);
    EXPECT_FALSE(m_main->GetSafeHwnd());
    EXPECT_EQ(State(), STUDIO_IDLE);
    EXPECT_TRUE(m_main->boxes.empty());
}

// ---------------------------------------------------------------------------------------------
// Thumbnails

TEST_F(StudioFlow, ThumbnailTimers)
{
    const std::wstring url = EnvText("ZC_FLOW_THUMB_URL");
    ASSERT_FALSE(url.empty());
    zctest::TempFolder folder(L"zc-flow-thumb");
    CZCStudio& studio = m_main->GetStudio();
    studio.SetThumbFolder(folder.Root().c_str(), L"Thumbflow");
    studio.SetThumbUploadURL(url.c_str());
    for (int interval : {60000, 0}) {
        SCOPED_TRACE(interval);
        g_GlobalSetting.nThumbInterval = interval;
        if (State() != STUDIO_CASTING)
            StartCasting();
        // The stand-in graph takes no snapshot: one is on disk already.
        folder.Write(L"Thumbflow_1.jpg", std::string("\xFF\xD8\xFF\xD9", 4));
        ASSERT_TRUE(PumpMessagesUntil([&] { return !m_main->IsFlowTimerRunning(CZCStudioMain::kTimerThumbFirst); }));
        EXPECT_EQ(m_main->IsFlowTimerRunning(CZCStudioMain::kTimerThumbNext), interval > 0);
        ASSERT_TRUE(PumpMessagesUntil([&] { return !studio.IsThumbUploading(); }));

        // Standby stops both; leaving it starts over with a fresh first one.
        m_main->StopThumbnailTimer();
        EXPECT_FALSE(m_main->IsFlowTimerRunning(CZCStudioMain::kTimerThumbFirst));
        EXPECT_FALSE(m_main->IsFlowTimerRunning(CZCStudioMain::kTimerThumbNext));
        m_main->RestartThumbnailTimer();
        EXPECT_TRUE(m_main->IsFlowTimerRunning(CZCStudioMain::kTimerThumbFirst));
        EXPECT_FALSE(studio.HasThumbnail());
        Command(3009);
        EXPECT_TRUE(PumpMessagesUntil([&] { return State() == STUDIO_IDLE; }, 30000));
    }
}

// ---------------------------------------------------------------------------------------------
// A whole cast of the screen through the real cast engine window, run by test_studio_flow_cast.py
// with its relay and session server; skipped where they are not given.

std::wstring CallLog(CZCStudio& studio)
{
    auto* control = static_cast<IUnknown*>(studio.GetMainWnd().QueryFilterInterface(IID_IVideoFilterControl));
    IZStandInDiag* diag = nullptr;
    if (!control || FAILED(control->QueryInterface(IID_IZStandInDiag, reinterpret_cast<void**>(&diag))))
        return std::wstring();
    LPWSTR text = nullptr;
    std::wstring log;
    if (SUCCEEDED(diag->GetCallLog(&text)) && text) {
        log = text;
        CoTaskMemFree(text);
    }
    diag->Release();
    return log;
}

// The member's one source: the screen, cast at 160x120.
void UseTheScreenAt160x120()
{
    g_GlobalSetting.SrcList.RemoveAll();
    auto* pEntry = new CSourceInfo;
    auto* pScreen = new CZevCastDevice;
    pScreen->sDisplayName[0] = CZevCastDevice::kScreenCaptureName;
    pEntry->pSource = pScreen;
    g_GlobalSetting.SrcList.Add(pEntry);
    g_GlobalSetting.CastInfo.nVideoSizeW = 160;
    g_GlobalSetting.CastInfo.nVideoSizeH = 120;
}

// The member's one source: the fake camera, cast at 160x120. Under Wine a screen grab reads the X
// display holding Xlib's display lock, and the preview's Direct3D meets the errors of windows going
// away on that display; with this Xlib an error read while another thread holds the lock stops
// both for good, and every thread that then draws or waits for messages stops behind them (the
// UI thread's next paint among them). Many previews of the screen started and stopped in a row
// met that on two busy cores; the camera keeps the presenter and leaves the lock alone.
bool UseTheFakeCameraAt160x120()
{
    const std::wstring name = DeviceDisplayName(CLSID_VideoInputDeviceCategory, &CLSID_ZcFakeCamera);
    if (name.empty())
        return false;
    g_GlobalSetting.SrcList.RemoveAll();
    auto* pEntry = new CSourceInfo;
    auto* pCamera = new CZevCastDevice;
    pCamera->sDisplayName[0] = name.c_str();
    pCamera->sFriendlyName[0] = kFakeCameraName;
    pEntry->pSource = pCamera;
    g_GlobalSetting.SrcList.Add(pEntry);
    g_GlobalSetting.CastInfo.nVideoSizeW = 160;
    g_GlobalSetting.CastInfo.nVideoSizeH = 120;
    return true;
}

class StudioFlowCast : public StudioFlow {
protected:
    // The screen through the real cast engine window, at real periods, to the driver's relay.
    void UseTheRealCastWindow()
    {
        zctest::SharePlayerFolder();
        // A real graph at real periods: the first thumbnail takes a second, as for the member.
        CZCStudioMain::SetFlowTimerDivisor(1);
        m_main->GetStudio().SetCastWindow(nullptr);
        UseSession("ZC_FLOW_SESSION_RELAY");
        // The size the driver checks the stream for.
        UseTheScreenAt160x120();
        // Something to see where the capture looks.
        m_main->rcCapture = {0, 0, 320, 240};
        m_hPattern = zctest::MakePlainWindow(m_main->rcCapture, WS_VISIBLE);
    }
    void TearDown() override
    {
        if (m_hPattern)
            DestroyWindow(m_hPattern);
        CZCStudioMain::SetFlowSeams(nullptr, nullptr, nullptr);
        CZCStudioMain::SetFlowTimerDivisor(kDivisor);
        StudioFlow::TearDown();
    }

    HWND m_hPattern = nullptr;
};

TEST_F(StudioFlowCast, ScreenCast)
{
    if (EnvInt("ZC_FLOW_SESSION_RELAY") == 0)
        GTEST_SKIP() << "run by test_studio_flow_cast.py";
    UseTheRealCastWindow();
    zctest::TempFolder thumbs(L"zc-flow-thumbs");
    m_main->GetStudio().SetThumbFolder(thumbs.Root().c_str(), L"Thumbcast");
    m_main->GetStudio().SetThumbUploadURL(EnvText("ZC_FLOW_THUMB_URL").c_str());
    g_GlobalSetting.sOgmFile_Path = EnvText("ZC_FLOW_RECORD_DIR").c_str();

    PassKeyCheck();
    Command(3008);
    ASSERT_TRUE(PumpMessagesUntil([&] { return State() == STUDIO_CASTING || !m_main->boxes.empty(); }, 60000));
    ASSERT_EQ(State(), STUDIO_CASTING) << (m_main->boxes.empty() ? L"" : m_main->boxes[0].c_str());
    EXPECT_EQ(RunningTimers(*m_main), (std::vector<UINT>{1, 2, 4, 6, 9}));

    // The message overlay reaches the video filter with bare line feeds.
    g_GlobalSetting.MsgOption.sMsg = L"a\r\nb";
    m_main->ShowMsg(TRUE);
    const std::wstring log = CallLog(m_main->GetStudio());
    EXPECT_NE(log.find(L"SetOverlayText a\nb"), std::wstring::npos) << log.c_str();
    EXPECT_EQ(log.find(L'\r'), std::wstring::npos);

    CZCStudioMain::SetFlowSeams(FixedTime, nullptr, nullptr);
    Command(3010);
    EXPECT_TRUE(m_main->GetStudio().IsRecording());
    // The first thumbnail is taken and sent; timer 3 takes over.
    EXPECT_TRUE(PumpMessagesUntil([&] { return m_main->IsFlowTimerRunning(CZCStudioMain::kTimerThumbNext); }, 20000));
    // Long enough for a player to join and for a recording worth decoding.
    Pump(5000);
    Command(3010);
    EXPECT_FALSE(m_main->GetStudio().IsRecording());
    CZCStudioMain::SetFlowSeams(nullptr, nullptr, nullptr);
    PumpMessagesUntil([&] { return !m_main->GetStudio().IsThumbUploading(); }, 10000);

    m_main->rebinds.clear();
    Command(3009);
    EXPECT_TRUE(PumpMessagesUntil([&] { return State() == STUDIO_IDLE; }, 20000));
    Pump(100);
    EXPECT_TRUE(RunningTimers(*m_main).empty());
    EXPECT_TRUE(m_main->boxes.empty()) << m_main->boxes[0].c_str();
}

// A message-only window of the test's thread that notes a posted message once the thread gets to it.
class PostedNote {
public:
    PostedNote()
    {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = &PostedNote::Proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"ZcFlowPostedNote";
        RegisterClassW(&wc);
        m_window = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
        SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~PostedNote() { DestroyWindow(m_window); }
    void Post() { PostMessageW(m_window, WM_APP + 7, 0, 0); }
    std::function<void()> onNote;

private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        auto* self = reinterpret_cast<PostedNote*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self && message == WM_APP + 7 && self->onNote)
            self->onNote();
        return DefWindowProcW(window, message, wParam, lParam);
    }
    HWND m_window;
};

// The studio's recording on a slow disk: it takes nothing until the stop has returned, then 100 KB
// a second, and its writes keep their thread, as Wine's writes to a slow disk do. Stopping the
// recording alone while casting, and stopping the cast with a recording running, each return before
// the disk has taken the recording's tail: the cast goes on, or the studio is idle, at once; the
// window's thread handles what is posted to it meanwhile; the record button stays disabled until
// the notice of the end, which comes once the disk has taken the tail. test_studio_flow_cast.py
// checks the two files whole.
TEST_F(StudioFlowCast, StopsNeverWaitForTheRecordingsDisk)
{
    if (EnvInt("ZC_FLOW_SESSION_RELAY") == 0)
        GTEST_SKIP() << "run by test_studio_flow_cast.py";
    UseTheRealCastWindow();
    const std::wstring folder = EnvText("ZC_FLOW_RECORD_DIR");
    g_GlobalSetting.sOgmFile_Path = folder.c_str();
    CZCStudioMain::SetFlowSeams(FixedTime, nullptr, nullptr);
    PassKeyCheck();
    Command(3008);
    ASSERT_TRUE(PumpMessagesUntil([&] { return State() == STUDIO_CASTING || !m_main->boxes.empty(); }, 60000));
    ASSERT_EQ(State(), STUDIO_CASTING);
    CZCStudio& studio = m_main->GetStudio();
    // The fixture's description forbids recording; the member's buttons follow it.
    g_GlobalSetting.nRecord = 1;

    const struct {
        const char* what;
        const wchar_t* file;
        UINT stop;
        int stateAfter;
    } rounds[] = {
        {"the recording stopped alone", L"flowmember_20081015_093005.ogm", 3011, STUDIO_CASTING},
        {"the cast stopped while it records", L"flowmember_20081015_093005_2.ogm", 3009, STUDIO_IDLE},
    };
    for (const auto& r : rounds) {
        SCOPED_TRACE(r.what);
        zctest::ThreadHoldingDisk disk(folder + L"\\" + r.file);
        disk.Hold();
        studio.GetMainWnd().SetRecordingWriteFunction(disk.Write());
        Command(3010);
        ASSERT_TRUE(studio.IsRecording());
        // Seconds of the cast wait for the disk.
        Pump(3000);

        // The disk still takes nothing when the stop comes, and is let go only once it has
        // returned: a stop that waited for it would give it up first.
        m_main->startAllowed.clear();
        Command(r.stop);
        EXPECT_EQ(State(), r.stateAfter);
        EXPECT_FALSE(studio.IsRecording());
        EXPECT_TRUE(studio.IsRecordingEnding()) << "the stop waited for the disk";
        bool noted = false, endingWhenNoted = false;
        PostedNote note;
        note.onNote = [&] {
            endingWhenNoted = studio.IsRecordingEnding() != FALSE;
            noted = true;
        };
        note.Post();
        EXPECT_TRUE(PumpMessagesUntil([&] { return noted; }, 2000));
        EXPECT_TRUE(endingWhenNoted) << "the window's thread got to a posted message only after the disk";
        for (BOOL allowed : m_main->startAllowed)
            EXPECT_FALSE(allowed) << "the record button came back before the notice";
        disk.SetRate(100 * 1024);
        disk.LetGo();

        // The notice of the end: the file is whole and closed; the record button comes back while
        // the cast runs.
        EXPECT_TRUE(PumpMessagesUntil([&] { return !studio.IsRecordingEnding(); }, 60000));
        EXPECT_TRUE(disk.WaitForEnd());
        EXPECT_GT(disk.TakenSize(), 0u);
        if (r.stateAfter == STUDIO_CASTING) {
            EXPECT_TRUE(PumpMessagesUntil([&] {
                return !m_main->startAllowed.empty() && m_main->startAllowed.back();
            }, 10000)) << "the record button did not come back with the notice";
        }
        studio.GetMainWnd().SetRecordingWriteFunction(nullptr);
    }
    EXPECT_TRUE(m_main->boxes.empty()) << m_main->boxes[0].c_str();
}


// ---------------------------------------------------------------------------------------------
// The studio's own stop and quit on its UI thread, straight after a start

// The studio's UI thread: it initialised OLE, and the member's commands come one after another
// without a single message handled between a preview's start and its stop or the quit.
struct SStopRounds {
    int rounds = 0;
    int sessionPort = 0;
    std::atomic<int> step{0}; // grows after every command that starts, stops or quits
    std::string failure;
};

std::string Narrow(const std::wstring& text)
{
    std::string narrow;
    for (wchar_t c : text)
        narrow += c < 0x80 ? static_cast<char>(c) : '?';
    return narrow;
}

DWORD WINAPI RunStudioStopRounds(void* context)
{
    auto& r = *static_cast<SStopRounds*>(context);
    if (FAILED(OleInitialize(nullptr))) {
        r.failure = "OleInitialize failed";
        return 0;
    }
    {
        auto* main = new CFlowMain;
        if (!main->Create()) {
            r.failure = "the main window could not be made";
        } else {
            // The description named its own session server and sources.
            g_GlobalSetting.sSessionHost = L"127.0.0.1";
            g_GlobalSetting.nSessionPort = r.sessionPort;
            if (!UseTheFakeCameraAt160x120())
                r.failure = "the fake camera is not registered";
            const auto state = [&] { return main->GetStudio().GetState(); };
            const bool checked = PumpMessagesUntil([&] {
                return !main->IsFlowTimerRunning(CZCStudioMain::kTimerKeyCheck) &&
                       !main->IsFlowTimerRunning(CZCStudioMain::kTimerKeyDeadline) && state() == STUDIO_IDLE;
            }, 30000);
            if (r.failure.empty() && (!checked || !main->boxes.empty()))
                r.failure = "the key check did not pass" +
                            (main->boxes.empty() ? std::string() : ": " + Narrow(main->boxes.front()));
            const auto command = [&](UINT id) {
                main->SendMessage(WM_COMMAND, id, 0);
                r.step.fetch_add(1);
            };
            for (int round = 0; round < r.rounds && r.failure.empty(); ++round) {
                command(3007);
                if (state() != STUDIO_PREVIEWING) {
                    r.failure = "round " + std::to_string(round) + ": the preview did not start";
                    break;
                }
                command(3009);
                if (state() != STUDIO_IDLE)
                    r.failure = "round " + std::to_string(round) + ": the stop left the engine running";
                // The posted reports of the round, before the next one.
                zctest::PumpMessages(0);
            }
            if (r.failure.empty()) {
                command(3007);
                if (state() != STUDIO_PREVIEWING)
                    r.failure = "the last preview did not start";
                // The member closes the studio while the preview has only just started.
                main->SendMessage(WM_CLOSE);
                r.step.fetch_add(1);
                if (main->GetSafeHwnd())
                    r.failure = "the quit left the window open";
            }
            if (r.failure.empty() && !main->boxes.empty())
                r.failure = "a box: " + Narrow(main->boxes.front());
        }
        if (main->GetSafeHwnd())
            main->DestroyWindow();
        delete main;
    }
    zctest::PumpMessages(0);
    OleUninitialize();
    return 0;
}

class StudioFlowStop : public StudioFlow {
protected:
    // The window is made on the test's own OLE thread.
    void SetUp() override {}
    void TearDown() override {}
};

TEST_F(StudioFlowStop, PreviewStoppedOrQuitStraightAfterItsStartReturns)
{
    if (EnvInt("ZC_FLOW_SESSION_RELAY") == 0)
        GTEST_SKIP() << "run by test_studio_flow_cast.py";
    zctest::SharePlayerFolder();
    g_GlobalSetting.sZCInfoUrl = EnvText("ZC_FLOW_INFO_URL").c_str();

    // The studio's own periods: the key check's deadline is a real one.
    CZCStudioMain::SetFlowTimerDivisor(1);
    auto* r = new SStopRounds;
    r->sessionPort = EnvInt("ZC_FLOW_SESSION_AUTO");
    r->rounds = EnvInt("ZC_FLOW_STOP_ROUNDS") > 0 ? EnvInt("ZC_FLOW_STOP_ROUNDS") : 20;
    HANDLE thread = CreateThread(nullptr, 0, RunStudioStopRounds, r, 0, nullptr);
    ASSERT_NE(nullptr, thread);
    // Generous for a busy machine; a hung stop never comes back.
    const DWORD kStepBoundMs = 60000;
    int hung = 0;
    if (!zctest::WaitForSteps(thread, r->step, kStepBoundMs, &hung)) {
        // The hung thread would keep the process's own end waiting too.
        printf("command %d of the studio's UI thread has not come back in %lu s (commands alternate preview and "
               "stop; the last is the quit)\n",
               hung, static_cast<unsigned long>(kStepBoundMs / 1000));
        fflush(stdout);
        TerminateProcess(GetCurrentProcess(), 1);
    }
    CloseHandle(thread);
    CZCStudioMain::SetFlowTimerDivisor(kDivisor);
    EXPECT_EQ("", r->failure);
    EXPECT_EQ(2 * r->rounds + 2, r->step.load());
    delete r;
}

} // namespace
