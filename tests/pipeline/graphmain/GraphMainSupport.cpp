#include "GraphMainSupport.h"

#include "PipelineMessages.h"
#include "ZStandInDiag.h"

#include <cstdio>
#include <string>

namespace {
const CLSID kClsidFakeWriter = {0x4d6f1c2a, 0x8e31, 0x4b7a, {0x9c, 0x55, 0x21, 0x7e, 0x0a, 0x93, 0x6b, 0x14}};
}

CFakeWriter::CFakeWriter() : CBaseFilter(L"Fake writer", nullptr, &m_lock, kClsidFakeWriter) {}

// Answers with one reference, held by the caller.
CFakeWriter* CFakeWriter::Create()
{
    auto* writer = new CFakeWriter;
    writer->NonDelegatingAddRef();
    return writer;
}

STDMETHODIMP CFakeWriter::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    // The writer's settings and IBasicAudio come from this object; every other interface goes to
    // the base filter.
    if (riid == IID_IZWriterSettings)
        return GetInterface(static_cast<IZWriterSettings*>(this), ppv);
    if (riid == IID_IBasicAudio)
        return GetInterface(static_cast<IBasicAudio*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CFakeWriter::SetPassMode(LONG mode)
{
    // Every request is recorded, failing ones too; passMode changes only when setPassModeResult is
    // a success code.
    passModesSet.push_back(mode);
    if (SUCCEEDED(setPassModeResult))
        passMode = mode;
    return setPassModeResult;
}

HRESULT CRefusingCreator::CreateFromModule(LPCWSTR path, REFCLSID clsid, REFIID iid, void** ppv)
{
    return refuseModule ? E_FAIL : CFilterCreator::CreateFromModule(path, clsid, iid, ppv);
}

HRESULT CRefusingCreator::CreateRegistered(REFCLSID clsid, REFIID iid, void** ppv)
{
    // Each request is recorded before any refusal; otherwise the video filter's class loads ZVF.ax
    // and every other class ZAF.ax, both from the program's folder.
    registeredAsked.push_back(clsid);
    if (refuseRegistered)
        return REGDB_E_CLASSNOTREG;
    const wchar_t* module = IsEqualGUID(clsid, CLSID_ZVideoFilter) ? L"ZVF.ax" : L"ZAF.ax";
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    // wcsrchr keeps the path up to and including its last backslash.
    const std::wstring folder(path, wcsrchr(path, L'\\') + 1);
    return CFilterCreator::CreateFromModule((folder + module).c_str(), clsid, iid, ppv);
}

CNotifyRecorder::CNotifyRecorder()
{
    // The window class is registered once per process, by the first recorder.
    static const ATOM atom = [] {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = WindowProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"ZcGraphNotifyRecorder";
        return RegisterClassW(&wc);
    }();
    (void)atom;
    m_hwnd = CreateWindowExW(0, L"ZcGraphNotifyRecorder", L"", WS_POPUP, 0, 0, 320, 240, nullptr, nullptr,
                             GetModuleHandleW(nullptr), this);
    // The pointer is stored only after CreateWindowExW returns, so messages sent during creation
    // find none and are not recorded.
    SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

CNotifyRecorder::~CNotifyRecorder()
{
    DestroyWindow(m_hwnd);
}

LRESULT CALLBACK CNotifyRecorder::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* self = reinterpret_cast<CNotifyRecorder*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // Only messages at 0xC000 and above, the range of registered window messages, are kept, with
    // both parameters.
    if (self && message >= 0xC000)
        self->m_messages.push_back({message, wParam, lParam});
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

void CNotifyRecorder::Pump()
{
    MSG msg;
    while (PeekMessageW(&msg, m_hwnd, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
}

// Messages recorded earlier count too, and none is removed; between checks it waits up to 10 ms
// for input, and the unsigned subtraction stays right across a tick wrap.
bool CNotifyRecorder::WaitFor(UINT message, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    for (;;) {
        Pump();
        for (const Message& m : m_messages)
            if (m.message == message)
                return true;
        if (GetTickCount() - start >= timeoutMs)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

std::vector<CNotifyRecorder::Message> CNotifyRecorder::TakeAll()
{
    Pump();
    std::vector<Message> all;
    all.swap(m_messages);
    return all;
}

// Drains every recorded message and keeps only the three playback ones as text, so a state of 2
// gives "STATE 2"; all other messages are dropped.
std::vector<std::string> CNotifyRecorder::TakePlayback()
{
    std::vector<std::string> texts;
    for (const Message& m : TakeAll()) {
        char text[64];
        if (m.message == WM_ZEV_PLAYBACK_READY)
            snprintf(text, sizeof(text), "READY");
        else if (m.message == WM_ZEV_PLAYBACK_STATE)
            snprintf(text, sizeof(text), "STATE %d", static_cast<int>(m.wParam));
        else if (m.message == WM_ZEV_PLAYBACK_EOF)
            snprintf(text, sizeof(text), "EOF 0x%x", static_cast<unsigned>(m.wParam));
        else
            continue;
        texts.push_back(text);
    }
    return texts;
}

// The log is split at '\n', so "a\n\nb\n" gives "a", "", "b" with no empty last line; from skips
// that many lines, a from past the end gives none, and a filter without the diagnostic interface
// gives an empty list.
std::vector<std::wstring> CallLog(IBaseFilter* filter, size_t from)
{
    std::vector<std::wstring> lines;
    IZStandInDiag* diag = nullptr;
    if (!filter || FAILED(filter->QueryInterface(IID_IZStandInDiag, reinterpret_cast<void**>(&diag))))
        return lines;
    LPWSTR text = nullptr;
    diag->GetCallLog(&text);
    diag->Release();
    std::wstring log = text ? text : L"";
    CoTaskMemFree(text);
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find(L'\n', start);
        if (end == std::wstring::npos)
            end = log.size();
        lines.push_back(log.substr(start, end - start));
        start = end + 1;
    }
    if (from >= lines.size())
        return {};
    return std::vector<std::wstring>(lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end());
}
