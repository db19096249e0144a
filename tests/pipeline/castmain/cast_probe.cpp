// The cast engine probe: a test window holding a cast engine window, driven by commands on stdin
// (one a line) and saying on stdout every result and every notification the window gives. It also
// shows a pattern window of known solid colours, one a second, for a cast to take from the screen.
//
// Commands (fields after the command word are separated by '|'):
//   set NAME VALUE        an encoding setting: width height framerate framescale vbitrate keyint
//                         vorbisq abitrate usetv tvchannel tvinput tvcountry tvformat tvtuner tvmode
//                         sublcid subnolang subcodepage
//   pattern X|Y|W|H[|MS[|clock]]  shows the pattern window there (screen coordinates); the next
//                         colour every MS milliseconds (1000 unless given); with "clock", a strip of
//                         16 blocks along its top shows the tick count's low 16 bits (ms), black 0,
//                         white 1, the highest bit first, redrawn as often as the window can
//   stall MS              the screen capture's grab thread is held for MS milliseconds, so that it
//                         misses the frames due meanwhile; says "STALLED <MS>" when it goes on
//   writer                says the writer's video counts of the cast (kept after a stop):
//                         "WRITER <received> <gaps> <copies> <dropped> <written> <before sound> <left>"
//   source screen X|Y|W|H[|AUDIO]  the screen region, scaled to the settings' picture size
//   source pattern[ AUDIO]         the pattern window's region
//                         AUDIO: an audio input device, by display name or friendly name
//   source file PATH[|START|STOP]   times in 100 ns
//   source device VIDEO|AUDIO       display or friendly names (either may be empty)
//   source live URL
//   filewrite N | subtitle PATH     on the source
//   start FLAGS|PORT|WINDOW|URL|COOKIE|FILE   a broadcast with outputs (PORT 0: the system chooses)
//   preview               a broadcast without outputs
//   record PATH | stoprecord | status | quit
//   stop                  says "STOPPING <encoded seconds>" first
//   wait MS               keeps handling messages for that long
//   progress MS           says the encoded time every MS (0: never)
//   threads               says every thread's CPU so far: "THREAD <ms> <module> <name>", then "THREADS"
//   frames                says the video source's frames: "FRAMES <sent> <dropped>" (-1 -1: none);
//                         after a stop, the cast's totals
// Output lines: "RESULT <command> 0x%08X", "PORT <n>", "CASTEND 0x%08X", "POST <state> <status>",
// "FILE <state> <value>", "COLOUR <index> <r> <g> <b>", "TIME <seconds>", "STATUS ...", "READY".
#include "CZevCastMain.h"
#include "PlayerRegistry.h"
#include "ProbeInput.h"
#include "ProbeSay.h"
#include "ZCaptureFilters.h"

#include <ZWriter.h>

#include <tlhelp32.h>
#include <winternl.h>

#include <string>
#include <vector>

namespace {

// The module a thread started in ("?" when unknown): where its stage of the cast lives.
std::string ThreadModule(HANDLE thread)
{
    using QueryFn = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
    static const auto query = reinterpret_cast<QueryFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread")));
    void* start = nullptr;
    const int kWin32StartAddress = 9;
    if (!query || query(thread, kWin32StartAddress, &start, sizeof(start), nullptr) != 0 || !start)
        return "?";
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(start), &module))
        return "?";
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(module, path, MAX_PATH);
    const wchar_t* name = wcsrchr(path, L'\\');
    return Utf8(name ? name + 1 : path);
}

// The name a thread gave itself, or "-".
std::string ThreadName(HANDLE thread)
{
    using DescribeFn = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    static const auto describe = reinterpret_cast<DescribeFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernelbase.dll"), "GetThreadDescription")));
    PWSTR text = nullptr;
    if (!describe || FAILED(describe(thread, &text)) || !text)
        return "-";
    std::string name = text[0] ? Utf8(text) : "-";
    LocalFree(text);
    for (char& c : name)
        if (c == ' ')
            c = '_';
    return name;
}

void SayThreads()
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != GetCurrentProcessId())
            continue;
        HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, entry.th32ThreadID);
        if (!thread)
            continue;
        FILETIME created, exited, kernel, user;
        if (GetThreadTimes(thread, &created, &exited, &kernel, &user)) {
            const ULONGLONG ticks = (ULONGLONG(kernel.dwHighDateTime) << 32 | kernel.dwLowDateTime) +
                                    (ULONGLONG(user.dwHighDateTime) << 32 | user.dwLowDateTime);
            Say("THREAD %llu %s %s", ticks / 10000, ThreadModule(thread).c_str(), ThreadName(thread).c_str());
        }
        CloseHandle(thread);
    }
    CloseHandle(snapshot);
    Say("THREADS");
}

const UINT WM_PROBE_LINE = WM_APP + 1;
const UINT_PTR kPatternTimer = 1;
const UINT_PTR kProgressTimer = 2;
const UINT_PTR kClockTimer = 3;
// The clock strip: 16 blocks of this size along the pattern window's top edge.
const int kClockBlock = 48;
const int kClockBits = 16;

// Saturated colours far apart, so that a decoded frame's mean tells them apart.
const COLORREF kColours[] = {RGB(220, 30, 30), RGB(30, 200, 30), RGB(30, 30, 220), RGB(230, 230, 30),
                             RGB(30, 220, 220), RGB(220, 30, 220)};
const int kColourCount = sizeof(kColours) / sizeof(kColours[0]);

// The writer's record holds LONGs, the same 32 bits as int here.
int* Int(LONG& value)
{
    return reinterpret_cast<int*>(&value);
}

class CProbeCast : public CZevCastMain {
public:
    void OnCastEnd(HRESULT hr) override { Say("CASTEND 0x%08X", static_cast<unsigned>(hr)); }
    void OnHttpPostState(WPARAM state, LPARAM status) override
    {
        Say("POST %d %d", static_cast<int>(state), static_cast<int>(status));
    }
    void OnFileWriteState(WPARAM state, LPARAM value) override
    {
        Say("FILE %d %d", static_cast<int>(state), static_cast<int>(value));
    }
};

class CPatternWnd : public CWnd {
public:
    int index = -1;
    bool clock = false;
    void Next()
    {
        index = (index + 1) % kColourCount;
        const COLORREF c = kColours[index];
        InvalidateRect(nullptr, TRUE);
        UpdateWindow();
        Say("COLOUR %d %d %d %d", index, GetRValue(c), GetGValue(c), GetBValue(c));
    }
    afx_msg void OnTimer(UINT_PTR id)
    {
        if (id == kClockTimer)
            DrawClock();
        else
            Next();
    }
    afx_msg BOOL OnEraseBkgnd(CDC* dc)
    {
        RECT rc;
        GetClientRect(&rc);
        HDC hdc = dc->GetSafeHdc();
        // The colour never covers the clock, or a frame could catch the strip blank.
        if (clock)
            ExcludeClipRect(hdc, 0, 0, kClockBlock * kClockBits, kClockBlock);
        HBRUSH brush = CreateSolidBrush(kColours[index < 0 ? 0 : index]);
        FillRect(hdc, &rc, brush);
        DeleteObject(brush);
        if (clock)
            DrawClock();
        return TRUE;
    }
    // The strip in one drawing call, so that a frame sees one reading of the clock whole.
    void DrawClock()
    {
        const unsigned value = static_cast<unsigned>(GetTickCount64() & 0xFFFF);
        HDC screen = ::GetDC(m_hWnd);
        HDC memory = CreateCompatibleDC(screen);
        HBITMAP strip = CreateCompatibleBitmap(screen, kClockBlock * kClockBits, kClockBlock);
        HGDIOBJ old = SelectObject(memory, strip);
        for (int bit = 0; bit < kClockBits; ++bit) {
            const RECT block = {bit * kClockBlock, 0, (bit + 1) * kClockBlock, kClockBlock};
            const bool one = (value >> (kClockBits - 1 - bit)) & 1;
            FillRect(memory, &block, static_cast<HBRUSH>(GetStockObject(one ? WHITE_BRUSH : BLACK_BRUSH)));
        }
        BitBlt(screen, 0, 0, kClockBlock * kClockBits, kClockBlock, memory, 0, 0, SRCCOPY);
        SelectObject(memory, old);
        DeleteObject(strip);
        DeleteDC(memory);
        ::ReleaseDC(m_hWnd, screen);
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CPatternWnd, CWnd)
    ON_WM_TIMER()
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

class CProbe {
public:
    CProbe()
    {
        const RECT rc = {0, 0, 1, 1};
        m_host.CreateEx(WS_EX_TOOLWINDOW, AfxRegisterWndClass(0), L"cast probe", WS_POPUP, rc, nullptr, 0);
        const RECT empty = {0, 0, 0, 0};
        m_cast.Create(&m_host, empty, WS_CHILD | WS_VISIBLE | WS_DISABLED, 1);
    }
    ~CProbe()
    {
        if (m_pattern.m_hWnd)
            m_pattern.DestroyWindow();
        m_cast.DestroyWindow();
        m_host.DestroyWindow();
        delete m_source;
        if (m_writer)
            m_writer->Release();
    }

    // False on quit.
    bool Handle(const std::wstring& line)
    {
        std::wstring cmd, rest;
        zcprobe::SplitCommand(line, cmd, rest);
        const std::string name = Utf8(cmd.c_str());
        if (cmd == L"quit") {
            m_cast.StopBroadcast();
            Say("RESULT quit 0x00000000");
            return false;
        }
        HRESULT hr = S_OK;
        if (cmd == L"set") {
            hr = Set(rest);
        } else if (cmd == L"pattern") {
            hr = ShowPattern(zcprobe::SplitFields(rest));
        } else if (cmd == L"source") {
            hr = MakeSource(rest);
        } else if (cmd == L"filewrite" && m_source) {
            m_source->nFileWrite = _wtoi(rest.c_str());
        } else if (cmd == L"subtitle" && m_source) {
            m_source->sSubtitlePath = rest.c_str();
        } else if (cmd == L"start") {
            hr = Start(zcprobe::SplitFields(rest));
        } else if (cmd == L"preview") {
            hr = m_source ? m_cast.StartBroadcast(m_source, nullptr, nullptr) : E_POINTER;
        } else if (cmd == L"record") {
            hr = m_cast.StartRecording(rest.c_str());
        } else if (cmd == L"stoprecord") {
            m_cast.StopRecording();
        } else if (cmd == L"stop") {
            Say("STOPPING %.3f", m_cast.GetEncodedTime() / 1e7);
            hr = m_cast.StopBroadcast();
        } else if (cmd == L"status") {
            Say("STATUS recording %d buffer %d output %d time %.3f port %d", m_cast.IsRecording() ? 1 : 0,
                m_cast.HasStreamBuffer() ? 1 : 0, m_cast.HasOutputSetting() ? 1 : 0,
                m_cast.GetEncodedTime() / 1e7, m_cast.GetHttpGetPort());
        } else if (cmd == L"threads") {
            SayThreads();
        } else if (cmd == L"frames") {
            LONG sent = -1, dropped = -1;
            hr = m_cast.GetVideoFrameCounts(&sent, &dropped);
            Say("FRAMES %ld %ld", static_cast<long>(sent), static_cast<long>(dropped));
        } else if (cmd == L"stall") {
            hr = Stall(static_cast<DWORD>(_wtoi(rest.c_str())));
        } else if (cmd == L"writer") {
            hr = SayWriterCounts();
        } else if (cmd == L"wait") {
            Pump(static_cast<DWORD>(_wtoi(rest.c_str())));
        } else if (cmd == L"progress") {
            const UINT ms = static_cast<UINT>(_wtoi(rest.c_str()));
            if (ms)
                SetTimer(m_host.m_hWnd, kProgressTimer, ms, nullptr);
            else
                KillTimer(m_host.m_hWnd, kProgressTimer);
        } else {
            hr = E_INVALIDARG;
        }
        Say("RESULT %s 0x%08X", name.c_str(), static_cast<unsigned>(hr));
        return true;
    }

    void Progress() { Say("TIME %.3f", m_cast.GetEncodedTime() / 1e7); }
    HWND Host() const { return m_host.m_hWnd; }

private:
    HRESULT Set(const std::wstring& rest)
    {
        const size_t space = rest.find(L' ');
        if (space == std::wstring::npos)
            return E_INVALIDARG;
        const std::wstring key = rest.substr(0, space);
        const int value = _wtoi(rest.c_str() + space + 1);
        CZevCastSetting s;
        m_cast.GetSetting(&s);
        struct Field {
            const wchar_t* name;
            int* target;
        } fields[] = {
            {L"width", &s.nWidth},
            {L"height", &s.nHeight},
            {L"framerate", &s.nFrameRate},
            {L"framescale", &s.nFrameScale},
            {L"vbitrate", Int(s.writerConfig.videoBitRate)},
            {L"keyint", Int(s.writerConfig.keyFrameInterval)},
            {L"vorbisq", Int(s.writerConfig.vorbisQuality)},
            {L"abitrate", Int(s.writerConfig.audioBitRate)},
            {L"usetv", &s.bUseTV},
            {L"tvchannel", &s.nTVChannel},
            {L"tvinput", &s.nTVInputSignal},
            {L"tvcountry", &s.nTVCountryCode},
            {L"tvformat", &s.nTVFormat},
            {L"tvtuner", &s.nTVTuner},
            {L"tvmode", &s.nTVMode},
            {L"sublcid", &s.nSubLCID},
            {L"subnolang", &s.bSubNoLanguage},
            {L"subcodepage", &s.nSubCodePage},
        };
        for (const Field& f : fields) {
            if (key == f.name) {
                *f.target = value;
                return m_cast.SetSetting(&s);
            }
        }
        return E_INVALIDARG;
    }

    HRESULT ShowPattern(const std::vector<std::wstring>& p)
    {
        if (p.size() < 4 || p.size() > 6 || (p.size() == 6 && p[5] != L"clock"))
            return E_INVALIDARG;
        const UINT period = p.size() >= 5 ? static_cast<UINT>(_wtoi(p[4].c_str())) : 1000;
        if (period == 0)
            return E_INVALIDARG;
        m_pattern.clock = p.size() == 6;
        const int x = _wtoi(p[0].c_str()), y = _wtoi(p[1].c_str());
        m_patternRect = {x, y, x + _wtoi(p[2].c_str()), y + _wtoi(p[3].c_str())};
        if (!m_pattern.m_hWnd &&
            !m_pattern.CreateEx(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, AfxRegisterWndClass(0), L"cast pattern",
                                WS_POPUP | WS_VISIBLE, m_patternRect, nullptr, 0))
            return E_FAIL;
        ::SetWindowPos(m_pattern.m_hWnd, HWND_TOPMOST, m_patternRect.left, m_patternRect.top,
                               m_patternRect.right - m_patternRect.left, m_patternRect.bottom - m_patternRect.top,
                               SWP_SHOWWINDOW);
        m_pattern.Next();
        m_pattern.SetTimer(kPatternTimer, period, nullptr);
        if (m_pattern.clock)
            m_pattern.SetTimer(kClockTimer, 1, nullptr);
        else
            m_pattern.KillTimer(kClockTimer);
        return S_OK;
    }

    // The screen capture's grab thread is held on a thread of our own, which touches nothing that
    // the held thread could own (the heap, the C runtime) until it lets it go.
    HRESULT Stall(DWORD ms)
    {
        HANDLE grab = FindThreadNamed("screen_grab");
        if (!grab)
            return E_FAIL;
        auto* hold = new Hold{grab, ms};
        HANDLE holder = CreateThread(nullptr, 0, HoldThread, hold, 0, nullptr);
        if (!holder) {
            delete hold;
            CloseHandle(grab);
            return E_FAIL;
        }
        CloseHandle(holder);
        return S_OK;
    }

    struct Hold {
        HANDLE thread;
        DWORD ms;
    };
    static DWORD WINAPI HoldThread(LPVOID p)
    {
        const Hold held = *static_cast<Hold*>(p);
        delete static_cast<Hold*>(p);
        SuspendThread(held.thread);
        Sleep(held.ms);
        ResumeThread(held.thread);
        CloseHandle(held.thread);
        Say("STALLED %lu", static_cast<unsigned long>(held.ms));
        return 0;
    }

    // `wanted` as ThreadName gives it (spaces as '_').
    static HANDLE FindThreadNamed(const char* wanted)
    {
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
        if (snapshot == INVALID_HANDLE_VALUE)
            return nullptr;
        HANDLE found = nullptr;
        THREADENTRY32 entry = {};
        entry.dwSize = sizeof(entry);
        for (BOOL more = Thread32First(snapshot, &entry); more && !found; more = Thread32Next(snapshot, &entry)) {
            if (entry.th32OwnerProcessID != GetCurrentProcessId())
                continue;
            HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME | THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID);
            if (!thread)
                continue;
            if (ThreadName(thread) == wanted)
                found = thread;
            else
                CloseHandle(thread);
        }
        CloseHandle(snapshot);
        return found;
    }

    HRESULT SayWriterCounts()
    {
        ZWriterVideoCounts c = {-1, -1, -1, -1, -1, -1, -1};
        const HRESULT hr = m_writer ? m_writer->GetVideoCounts(&c) : E_NOINTERFACE;
        Say("WRITER %ld %ld %ld %ld %ld %ld %ld", static_cast<long>(c.received), static_cast<long>(c.gaps),
            static_cast<long>(c.copies), static_cast<long>(c.dropped), static_cast<long>(c.written),
            static_cast<long>(c.beforeSound), static_cast<long>(c.left));
        return hr;
    }

    HRESULT MakeSource(const std::wstring& rest)
    {
        const size_t space = rest.find(L' ');
        const std::wstring kind = rest.substr(0, space);
        const std::vector<std::wstring> p = zcprobe::SplitFields(space == std::wstring::npos ? L"" : rest.substr(space + 1));
        delete m_source;
        m_source = nullptr;
        m_screen = false;
        if (kind == L"screen" || kind == L"pattern") {
            if (kind == L"screen") {
                if (p.size() != 4 && p.size() != 5)
                    return E_INVALIDARG;
                const int x = _wtoi(p[0].c_str()), y = _wtoi(p[1].c_str());
                m_screenRect = {x, y, x + _wtoi(p[2].c_str()), y + _wtoi(p[3].c_str())};
            } else {
                m_screenRect = m_patternRect;
            }
            auto* device = new CZevCastDevice;
            device->sDisplayName[0] = CZevCastDevice::kScreenCaptureName;
            const std::wstring audio = kind == L"screen" ? (p.size() > 4 ? p[4] : L"") : (p.empty() ? L"" : p[0]);
            if (!audio.empty())
                device->sDisplayName[1] = DeviceByName(audio, CLSID_AudioInputDeviceCategory).c_str();
            m_source = device;
            m_screen = true;
        } else if (kind == L"file" && !p.empty()) {
            auto* file = new CZevCastFile;
            file->sPath = p[0].c_str();
            if (p.size() >= 3) {
                file->rtStart = _wtoi64(p[1].c_str());
                file->rtStop = _wtoi64(p[2].c_str());
            }
            m_source = file;
        } else if (kind == L"device" && p.size() == 2) {
            auto* device = new CZevCastDevice;
            device->sDisplayName[0] = DeviceByName(p[0], CLSID_VideoInputDeviceCategory).c_str();
            device->sDisplayName[1] = DeviceByName(p[1], CLSID_AudioInputDeviceCategory).c_str();
            m_source = device;
        } else if (kind == L"live" && !p.empty()) {
            auto* live = new CZevCastLive;
            live->sPath = p[0].c_str();
            m_source = live;
        } else {
            return E_INVALIDARG;
        }
        return S_OK;
    }

    // A friendly name becomes the display name of the first device of that name in the category.
    static std::wstring DeviceByName(const std::wstring& name, REFCLSID category)
    {
        if (name.empty() || name[0] == L'@')
            return name;
        std::wstring found = name;
        ICreateDevEnum* devices = nullptr;
        IEnumMoniker* monikers = nullptr;
        if (SUCCEEDED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                       reinterpret_cast<void**>(&devices))) &&
            devices->CreateClassEnumerator(category, &monikers, 0) == S_OK) {
            IMoniker* moniker = nullptr;
            while (monikers->Next(1, &moniker, nullptr) == S_OK) {
                IPropertyBag* bag = nullptr;
                VARIANT v;
                VariantInit(&v);
                bool match = false;
                if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag)))) {
                    match = SUCCEEDED(bag->Read(L"FriendlyName", &v, nullptr)) && v.vt == VT_BSTR && name == v.bstrVal;
                    VariantClear(&v);
                    bag->Release();
                }
                LPOLESTR display = nullptr;
                if (match && SUCCEEDED(moniker->GetDisplayName(nullptr, nullptr, &display)) && display) {
                    found = display;
                    CoTaskMemFree(display);
                }
                moniker->Release();
                if (match)
                    break;
            }
        }
        if (monikers)
            monikers->Release();
        if (devices)
            devices->Release();
        return found;
    }

    HRESULT Start(const std::vector<std::wstring>& p)
    {
        if (!m_source || p.size() != 6)
            return E_INVALIDARG;
        SCastOutputSetting out;
        out.nFlags = _wtoi(p[0].c_str());
        out.nHttpGetPort = _wtoi(p[1].c_str());
        out.nBufferSeconds = _wtoi(p[2].c_str());
        out.sHttpPostUrl = p[3].c_str();
        out.sHttpPostCookie = p[4].c_str();
        out.sFilePath = p[5].c_str();
        const HRESULT hr = m_cast.StartBroadcast(m_source, nullptr, &out);
        if (m_writer) {
            m_writer->Release();
            m_writer = nullptr;
        }
        if (SUCCEEDED(hr)) {
            // Held past the stop, which releases the graph: the writer's counts are final then.
            if (auto* settings = static_cast<IUnknown*>(m_cast.QueryFilterInterface(IID_IZWriterSettings)))
                settings->QueryInterface(IID_IZWriterStatistics, reinterpret_cast<void**>(&m_writer));
            if (m_screen)
                AimCapture();
            if (out.nFlags & CAST_OUTPUT_HTTPGET)
                Say("PORT %d", m_cast.GetHttpGetPort());
        }
        return hr;
    }

    // The capture filter starts on the screen's top-left corner at the picture's size; the region
    // asked for is scaled into the picture.
    void AimCapture()
    {
        auto* zcf = static_cast<IZcfVideo*>(m_cast.QueryFilterInterface(IID_IZcfVideo));
        if (zcf)
            zcf->SetSourceRect(0, m_screenRect.left, m_screenRect.top, m_screenRect.right, m_screenRect.bottom);
    }

    // Commands wait in the queue until this wait is over.
    void Pump(DWORD ms) { zcprobe::PumpDeferring(ms, WM_PROBE_LINE, m_deferred); }

public:
    std::vector<std::wstring*> m_deferred;

private:
    CWnd m_host;
    CProbeCast m_cast;
    CPatternWnd m_pattern;
    RECT m_patternRect = {0, 0, 400, 300};
    RECT m_screenRect = {0, 0, 400, 300};
    bool m_screen = false;
    CZevCastSource* m_source = nullptr;
    IZWriterStatistics* m_writer = nullptr;
};

} // namespace

int wmain()
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE); // the thread's queue, before the reader posts
    {
        // The player's filters, which every broadcast graph passes through, are the build's.
        zctest::SharePlayerFolder();
        CProbe probe;
        HANDLE reader = zcprobe::StartStdinReader(WM_PROBE_LINE);
        Say("READY");
        zcprobe::RunCommandLoop(
            WM_PROBE_LINE, probe.m_deferred, [&probe](const std::wstring& line) { return probe.Handle(line); },
            [&probe](const MSG& msg) {
                if (msg.message != WM_TIMER || msg.hwnd != probe.Host() || msg.wParam != kProgressTimer)
                    return false;
                probe.Progress();
                return true;
            });
        if (reader)
            CloseHandle(reader);
    }
    CoUninitialize();
    return 0;
}
