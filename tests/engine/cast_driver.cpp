// The cast driver: a hidden main window holding the studio engine, driven by commands on stdin (one
// a line) and saying on stdout every state, job finish and error the engine reports to its main
// window, and every result. It runs a whole cast (preview, key check, cast of a file, the screen or a
// device, SetCastInfo, Ping, recording, thumbnails, overlays, stop) on the real cast engine window,
// or the state machine alone on a fake window whose results and output reports a script chooses.
//
// Commands (fields after the command word are separated by '|'):
//   source file PATH | source screen X|Y|W|H[|AUDIO] | source device VIDEO|AUDIO | source live URL
//   info NAME VALUE       a cast value: width height rate scale bps codec channels srate qual name
//   keycheck HOST|PORT|USER|KEY      cast HOST|PORT|USER|KEY      preview     stop
//   setcastinfo [N] | ping | record PATH | stoprecord | isrecording | casttime | state
//   thumbfolder BASE|NAME | thumburl URL | capture | hasthumb | newest | upload | uploading
//   uploadwait MS (until the upload's thread ended: 1)
//   stopupload | deletethumbs | fastclock (the upload's clock moves 30 s at every look)
//   logo PATH|DEGREE[|ALPHAPATH] | applylogo 0/1 | msgtext TEXT | msgstyle X|Y | calls (the video
//   filter's call record) | plugin video|CLSID or audio|CLSID | applyplugins | graphhas CLSID
//   react 0/1             the main window stops the engine inside its handlers, as the studio's does
//   breaksend auth|startcast  the session is closed just before that request is sent
//   fake                  the fake cast engine window from now on
//   fakestart HR[|POST...]    the fake's next start result and the output states it reports
//                             before returning (e.g. "0|0" connects before the start returns)
//   fakepost N | fakeend HR   an output state or a graph's end, now
//   wait MS | until LINE|MS (handles messages until the main or fake window says LINE) | quit
// Output lines: "STATE n", "FINISH job state kind value", "ERROR code[ scode text]",
// "WIN <call>" (the fake window), "RESULT <command> <value>", "READY".
#include "CZevCastMain.h"
#include "PlayerRegistry.h"
#include "ProbeInput.h"
#include "ProbeSay.h"
#include "ServiceHostsForTest.h"
#include "ZCStudio.h"
#include "ZCaptureFilters.h"
#include "ZStandInDiag.h"

#include <string>
#include <vector>

namespace {

const UINT WM_DRIVER_LINE = WM_APP + 1;
const UINT WM_DRIVER_STOP = WM_APP + 2;

bool ParseGuid(const std::wstring& text, GUID& guid)
{
    return SUCCEEDED(IIDFromString(text.c_str(), &guid));
}

// What the main window and the fake window said, in order, for "until".
std::vector<std::string> g_transcript;

template <class... A>
void Note(const char* format, A... args)
{
    char line[512];
    snprintf(line, sizeof(line), format, args...);
    g_transcript.push_back(line);
    Say("%s", line);
}

class CDriverStudio;

// Stands in for the cast engine window: answers with chosen results and reports output states when
// the script says, also from inside a start.
class CFakeCastWindow : public IStudioCastWindow {
public:
    CDriverStudio* pStudio = nullptr;
    HRESULT hrNextStart = S_OK;
    std::vector<int> postDuringStart;
    bool bPreview = false;
    bool bBuffer = false;
    bool bRecording = false;

    HRESULT StartBroadcast(CZevCastSource*, CPlugInList* plugIns, const SCastOutputSetting* output) override;
    HRESULT StopBroadcast() override
    {
        Note("WIN StopBroadcast");
        bPreview = bBuffer = bRecording = false;
        return S_OK;
    }
    HRESULT GetSetting(CZevCastSetting* setting) const override { return setting->Copy(&m_setting) ? S_OK : E_FAIL; }
    HRESULT SetSetting(const CZevCastSetting* setting) override
    {
        m_setting.Copy(setting);
        Note("WIN SetSetting %dx%d bps %d fourcc 0x%08X tv %d", setting->nWidth, setting->nHeight,
            int(setting->writerConfig.videoBitRate), unsigned(setting->writerConfig.videoFourcc), setting->bUseTV);
        return S_OK;
    }
    HRESULT StartRecording(LPCWSTR) override { return bBuffer && !bRecording ? (bRecording = true, S_OK) : E_FAIL; }
    void StopRecording() override { bRecording = false; }
    bool IsRecording() const override { return bRecording; }
    void* QueryFilterInterface(REFIID) override
    {
        Note("WIN QueryFilterInterface");
        return nullptr;
    }
    LONGLONG GetEncodedTime() override { return 42 * 10000000LL; }
    int SetPreviewVisible(BOOL visible) override
    {
        Note("WIN SetPreviewVisible %d", visible);
        return 1;
    }
    bool IsPreviewRunning() const override { return bPreview; }
    bool HasStreamBuffer() const override { return bBuffer; }
    void ShowVideoWindow() override {}
    HWND GetVideoWindow() const override { return nullptr; }

private:
    CZevCastSetting m_setting;
};

class CDriverStudio : public CZCStudio {
public:
    std::wstring breakBefore;

    int OnConnect(int nError) override
    {
        if (breakBefore == L"auth")
            m_session.Close();
        return CZCStudio::OnConnect(nError);
    }
    int OnAuth(int nResult, int nError) override
    {
        if (breakBefore == L"startcast")
            m_session.Close();
        return CZCStudio::OnAuth(nResult, nError);
    }
};

HRESULT CFakeCastWindow::StartBroadcast(CZevCastSource*, CPlugInList* plugIns, const SCastOutputSetting* output)
{
    if (output)
        Note("WIN StartBroadcast %d %ls %ls plugins %d", output->nFlags, output->sHttpPostUrl.GetString(),
            output->sHttpPostCookie.GetString(), plugIns ? int(plugIns->GetSize()) : -1);
    else
        Note("WIN StartBroadcast preview");
    bPreview = output == nullptr;
    bBuffer = output != nullptr;
    const HRESULT hr = hrNextStart;
    const std::vector<int> posts = postDuringStart;
    hrNextStart = S_OK;
    postDuringStart.clear();
    for (int state : posts)
        pStudio->OnHttpPostState(state);
    if (FAILED(hr))
        bPreview = bBuffer = false;
    return hr;
}

// The studio's main window as far as the engine sees it: it says every message and, when told to
// react, stops the engine inside its handlers as the studio's window does.
class CDriverMain : public CWnd {
public:
    CZCStudio* pStudio = nullptr;
    bool bReact = false;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_ZCSTUDIO_STATE) {
            Note("STATE %d", int(wParam));
            return 0;
        }
        if (message == WM_ZCSTUDIO_JOBFINISH) {
            const auto* f = reinterpret_cast<const SJobFinish*>(wParam);
            if (!f)
                return 0;
            Note("FINISH %d %d %d %d", f->nJob, f->nState, f->nKind, f->nValue);
            if (bReact && ((f->nJob == STUDIO_JOB_CHECK_KEY && f->nKind == 0) ||
                           (f->nJob == STUDIO_JOB_START_CAST && f->nKind != 0)))
                pStudio->Stop();
            return 0;
        }
        if (message == WM_ZCSTUDIO_ERROR) {
            const auto* info = reinterpret_cast<const SStopCastInfo*>(lParam);
            if (wParam == STUDIO_ERR_STOPPED_BY_SERVER && info)
                Note("ERROR 1 %d %s", info->nCode, Utf8(info->sText).c_str());
            else
                Note("ERROR %d", int(wParam));
            if (bReact && wParam != STUDIO_ERR_RECORDING)
                PostMessage(WM_DRIVER_STOP, 0, 0);
            return 0;
        }
        if (message == WM_DRIVER_STOP) {
            Note("MAIN stop");
            pStudio->Stop();
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

class CDriver {
public:
    CDriver()
    {
        const RECT rc = {0, 0, 320, 240};
        m_main.pStudio = &m_studio;
        m_main.CreateEx(WS_EX_TOOLWINDOW, AfxRegisterWndClass(0), L"cast driver", WS_POPUP, rc, nullptr, 0);
        m_studio.Create(&m_main, 2000);
        m_fake.pStudio = &m_studio;
        m_info.SetDefault();
    }
    ~CDriver()
    {
        m_studio.Stop();
        delete m_source;
    }

    // False on quit.
    bool Handle(const std::wstring& line)
    {
        std::wstring cmd, rest;
        zcprobe::SplitCommand(line, cmd, rest);
        const std::vector<std::wstring> p = zcprobe::SplitFields(rest);
        const std::string name = Utf8(cmd.c_str());
        long long result = 0;
        if (cmd == L"quit") {
            m_studio.Stop();
            Say("RESULT quit 0");
            return false;
        } else if (cmd == L"source") {
            result = MakeSource(rest);
        } else if (cmd == L"info") {
            result = SetInfo(rest);
        } else if (cmd == L"keycheck" && p.size() == 4) {
            result = m_studio.CheckSessionKey(p[0].c_str(), _wtoi(p[1].c_str()), p[2].c_str(), p[3].c_str());
        } else if (cmd == L"cast" && p.size() == 4) {
            result = m_studio.StartCast(p[0].c_str(), _wtoi(p[1].c_str()), p[2].c_str(), p[3].c_str(), m_source,
                                        &m_info, nullptr);
            if (m_screen)
                m_aimAfterStart = true;
        } else if (cmd == L"preview") {
            result = m_studio.StartPreview(m_source, &m_info, nullptr);
            if (result && m_screen)
                AimCapture();
        } else if (cmd == L"stop") {
            m_studio.Stop();
        } else if (cmd == L"setcastinfo") {
            // "setcastinfo N": N requests at once, before any reply can come; how many were sent.
            const int times = rest.empty() ? 1 : _wtoi(rest.c_str());
            for (int i = 0; i < times; ++i)
                result += m_studio.RequestSetCastInfo(&m_info);
        } else if (cmd == L"ping") {
            result = m_studio.SendPing();
        } else if (cmd == L"record") {
            result = m_studio.StartRecording(rest.c_str());
        } else if (cmd == L"stoprecord") {
            m_studio.StopRecording();
        } else if (cmd == L"isrecording") {
            result = m_studio.IsRecording();
        } else if (cmd == L"casttime") {
            result = m_studio.GetCastTime();
        } else if (cmd == L"state") {
            Say("STATUS state %d job %d castid %s", m_studio.GetState(), m_studio.GetJob(),
                Utf8(m_studio.GetCastID()).c_str());
        } else if (cmd == L"thumbfolder" && p.size() == 2) {
            m_studio.SetThumbFolder(p[0].c_str(), p[1].c_str());
        } else if (cmd == L"thumburl") {
            m_studio.SetThumbUploadURL(rest.c_str());
        } else if (cmd == L"capture") {
            result = m_studio.CaptureThumbnail(1, 0, 128);
        } else if (cmd == L"hasthumb") {
            result = m_studio.HasThumbnail();
        } else if (cmd == L"newest") {
            Say("NEWEST %s", Utf8(m_studio.FindNewestThumbnail()).c_str());
        } else if (cmd == L"upload") {
            result = m_studio.StartThumbUpload();
        } else if (cmd == L"uploading") {
            result = m_studio.IsThumbUploading();
        } else if (cmd == L"uploadwait") {
            const DWORD start = GetTickCount(), ms = static_cast<DWORD>(_wtoi(rest.c_str()));
            while (m_studio.IsThumbUploading() && GetTickCount() - start < ms)
                Pump(20);
            result = !m_studio.IsThumbUploading();
        } else if (cmd == L"stopupload") {
            const DWORD start = GetTickCount();
            m_studio.StopThumbUpload();
            result = GetTickCount() - start;
        } else if (cmd == L"deletethumbs") {
            m_studio.DeleteAllThumbnails();
        } else if (cmd == L"fastclock") {
            m_studio.SetUploadTickSource(&m_fastClock);
        } else if (cmd == L"logo" && p.size() >= 2) {
            SLogoOption logo;
            logo.sLogoImgPath = p[0].c_str();
            logo.nAlphaDegree = _wtoi(p[1].c_str());
            if (p.size() > 2) {
                logo.bUseAlphaImg = 1;
                logo.sAlphaImgPath = p[2].c_str();
            }
            m_studio.SetLogoOption(&logo);
        } else if (cmd == L"applylogo") {
            result = m_studio.ApplyLogo(_wtoi(rest.c_str()));
        } else if (cmd == L"msgtext") {
            result = m_studio.SetMsgText(rest.c_str());
        } else if (cmd == L"msgstyle" && p.size() == 2) {
            CZCSMsgOption option;
            option.nPosX = _wtoi(p[0].c_str());
            option.nPosY = _wtoi(p[1].c_str());
            m_studio.ApplyMsgStyle(&option);
        } else if (cmd == L"calls") {
            result = SayVideoFilterCalls();
        } else if (cmd == L"plugin" && p.size() == 2 && (p[0] == L"video" || p[0] == L"audio")) {
            GUID clsid;
            result = ParseGuid(p[1], clsid);
            if (result)
                p[0] == L"video" ? m_plugIns.AddVideo(clsid) : m_plugIns.AddAudio(clsid);
        } else if (cmd == L"applyplugins") {
            m_studio.ApplyPlugIns(&m_plugIns);
            const CPlugInList& list = m_studio.GetPlugInList();
            for (INT_PTR i = 0; i < list.GetSize(); ++i)
                Say("PLUGIN %s %d", Utf8(list[i]->szName).c_str(), list[i]->bActive);
            result = list.GetSize();
        } else if (cmd == L"graphhas") {
            result = GraphHas(rest);
        } else if (cmd == L"react") {
            m_main.bReact = _wtoi(rest.c_str()) != 0;
        } else if (cmd == L"breaksend") {
            m_studio.breakBefore = rest;
        } else if (cmd == L"fake") {
            m_studio.SetCastWindow(&m_fake);
        } else if (cmd == L"fakestart" && !p.empty()) {
            m_fake.hrNextStart = static_cast<HRESULT>(wcstoul(p[0].c_str(), nullptr, 0));
            for (size_t i = 1; i < p.size(); ++i)
                m_fake.postDuringStart.push_back(_wtoi(p[i].c_str()));
        } else if (cmd == L"fakepost") {
            m_studio.OnHttpPostState(_wtoi(rest.c_str()));
        } else if (cmd == L"fakeend") {
            m_studio.OnCastEnd(static_cast<HRESULT>(wcstoul(rest.c_str(), nullptr, 0)));
        } else if (cmd == L"wait") {
            Pump(static_cast<DWORD>(_wtoi(rest.c_str())));
        } else if (cmd == L"until" && p.size() == 2) {
            result = Until(Utf8(p[0].c_str()), static_cast<DWORD>(_wtoi(p[1].c_str())));
        } else {
            result = -1;
        }
        Say("RESULT %s %lld", name.c_str(), result);
        return true;
    }

    // A screen cast points its capture at the region once the graph exists.
    void AfterMessage()
    {
        if (m_aimAfterStart && m_studio.GetState() == STUDIO_CASTING) {
            m_aimAfterStart = false;
            AimCapture();
        }
    }

    std::vector<std::wstring*> m_deferred;

private:
    class CFastClock : public ZTickSource {
    public:
        DWORD GetTick() override { return m_tick += 30000; }

    private:
        DWORD m_tick = 0;
    };

    int MakeSource(const std::wstring& rest)
    {
        const size_t space = rest.find(L' ');
        const std::wstring kind = rest.substr(0, space);
        const std::vector<std::wstring> p = zcprobe::SplitFields(space == std::wstring::npos ? L"" : rest.substr(space + 1));
        delete m_source;
        m_source = nullptr;
        m_screen = false;
        if (kind == L"file" && !p.empty()) {
            auto* file = new CZevCastFile;
            file->sPath = p[0].c_str();
            m_source = file;
        } else if (kind == L"live" && !p.empty()) {
            auto* live = new CZevCastLive;
            live->sPath = p[0].c_str();
            m_source = live;
        } else if (kind == L"screen" && p.size() >= 4) {
            const int x = _wtoi(p[0].c_str()), y = _wtoi(p[1].c_str());
            m_screenRect = {x, y, x + _wtoi(p[2].c_str()), y + _wtoi(p[3].c_str())};
            auto* device = new CZevCastDevice;
            device->sDisplayName[0] = CZevCastDevice::kScreenCaptureName;
            if (p.size() > 4)
                device->sDisplayName[1] = p[4].c_str();
            m_source = device;
            m_screen = true;
        } else if (kind == L"device" && p.size() == 2) {
            auto* device = new CZevCastDevice;
            device->sDisplayName[0] = p[0].c_str();
            device->sDisplayName[1] = p[1].c_str();
            m_source = device;
        } else {
            return 0;
        }
        return 1;
    }

    int SetInfo(const std::wstring& rest)
    {
        const size_t space = rest.find(L' ');
        if (space == std::wstring::npos)
            return 0;
        const std::wstring key = rest.substr(0, space);
        const std::wstring text = rest.substr(space + 1);
        const int value = static_cast<int>(wcstol(text.c_str(), nullptr, 0));
        struct Field {
            const wchar_t* name;
            int* target;
        } fields[] = {
            {L"width", &m_info.nVideoSizeW},   {L"height", &m_info.nVideoSizeH},
            {L"rate", &m_info.nVideoFrameRate}, {L"scale", &m_info.nVideoFrameScale},
            {L"bps", &m_info.nVideoBps},        {L"codec", &m_info.nVideoCodec},
            {L"channels", &m_info.nAudioChannels}, {L"srate", &m_info.nAudioSRate},
            {L"qual", &m_info.nAudioQual},
        };
        if (key == L"name") {
            m_info.sCastName = text.c_str();
            return 1;
        }
        for (const Field& f : fields) {
            if (key == f.name) {
                *f.target = value;
                return 1;
            }
        }
        return 0;
    }

    void AimCapture()
    {
        IZcfVideo* zcf = m_studio.QueryCaptureFilter();
        if (zcf)
            zcf->SetSourceRect(0, m_screenRect.left, m_screenRect.top, m_screenRect.right, m_screenRect.bottom);
    }

    int SayVideoFilterCalls()
    {
        auto* control = static_cast<IUnknown*>(m_studio.GetMainWnd().QueryFilterInterface(IID_IVideoFilterControl));
        IZStandInDiag* diag = nullptr;
        if (!control || FAILED(control->QueryInterface(IID_IZStandInDiag, reinterpret_cast<void**>(&diag))))
            return 0;
        LPWSTR text = nullptr;
        int lines = 0;
        if (SUCCEEDED(diag->GetCallLog(&text)) && text) {
            std::wstring all(text);
            size_t start = 0;
            while (start < all.size()) {
                const size_t nl = all.find(L'\n', start);
                const std::wstring line = all.substr(start, nl == std::wstring::npos ? std::wstring::npos : nl - start);
                if (!line.empty()) {
                    Say("CALL %s", Utf8(line.c_str()).c_str());
                    ++lines;
                }
                if (nl == std::wstring::npos)
                    break;
                start = nl + 1;
            }
            CoTaskMemFree(text);
        }
        diag->Release();
        return lines;
    }

    int GraphHas(const std::wstring& text)
    {
        GUID clsid;
        CGraphMain* graph = m_studio.GetMainWnd().GetCurrentGraph();
        if (!ParseGuid(text, clsid) || !graph || !graph->GetGraph())
            return -1;
        IEnumFilters* filters = nullptr;
        if (FAILED(graph->GetGraph()->EnumFilters(&filters)))
            return -1;
        int count = 0;
        IBaseFilter* filter = nullptr;
        while (filters->Next(1, &filter, nullptr) == S_OK) {
            CLSID got = GUID_NULL;
            if (SUCCEEDED(filter->GetClassID(&got)) && IsEqualGUID(got, clsid))
                ++count;
            filter->Release();
        }
        filters->Release();
        return count;
    }

    // Handles messages until the line appears in the transcript after the last one found, or the
    // time is over.
    int Until(const std::string& text, DWORD ms)
    {
        const DWORD start = GetTickCount();
        for (;;) {
            for (size_t i = m_untilMark; i < g_transcript.size(); ++i) {
                if (g_transcript[i] == text) {
                    m_untilMark = i + 1;
                    return 1;
                }
            }
            if (GetTickCount() - start >= ms)
                return 0;
            Pump(20);
        }
    }

    // Commands wait in the queue until this wait is over.
    void Pump(DWORD ms)
    {
        zcprobe::PumpDeferring(ms, WM_DRIVER_LINE, m_deferred, [this] { AfterMessage(); });
    }

    CDriverMain m_main;
    CDriverStudio m_studio;
    CFakeCastWindow m_fake;
    CFastClock m_fastClock;
    CZCSCastInfo m_info;
    CZCSPlugInOption m_plugIns;
    CZevCastSource* m_source = nullptr;
    bool m_screen = false;
    bool m_aimAfterStart = false;
    size_t m_untilMark = 0;
    RECT m_screenRect = {0, 0, 160, 120};
};

} // namespace

int wmain()
{
    // Graphs released on a single-threaded apartment can hang under Wine.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    zctest::UseLoopbackServiceHosts();
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    {
        zctest::SharePlayerFolder();
        CDriver driver;
        HANDLE reader = zcprobe::StartStdinReader(WM_DRIVER_LINE);
        Say("READY");
        zcprobe::RunCommandLoop(WM_DRIVER_LINE, driver.m_deferred,
                                [&driver](const std::wstring& line) { return driver.Handle(line); }, {},
                                [&driver] { driver.AfterMessage(); });
        if (reader)
            CloseHandle(reader);
    }
    WSACleanup();
    CoUninitialize();
    return 0;
}
