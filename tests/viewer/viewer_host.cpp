// A host for the viewer module as the launcher's viewer control is one: loads ZCViewer.dll by path,
// creates the viewer through its DllGetClassObject, puts its window in a window of ours and hands
// it a sink that prints every call. Driven by its arguments, one step after another:
//   viewer_host <ZCViewer.dll> [--unregistered] step...
// --unregistered: the player's filter classes count as not registered in this process.
// Steps: create W H | sink | open URL | play | stop | close | pump MS | until-eof MS |
//        shot (prints "window X Y W H" in screen pixels and "video X Y W H", the renderer's window
//        in the viewer's client area, then waits for a line on stdin) |
//        position | destroy | release | unloaded MS (waits up to MS for the filter modules to
//        go) | regread
// Prints one line per result and sink call ("error 0x80000009", "eof 0x00000000", "state 2").
// The prefix's allow-list names the loopback address, where the fixtures serve: the viewer plays
// only from service hosts.
#include <windows.h>

#include "ZCViewer.h"
#include "ZFilterControl.h"
#include "ZSourceFilters.h"

#include "ProbeSay.h"
#include "ServiceHostsForTest.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

bool g_eof = false;

class RecordingSink : public IZCViewerSink {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IZCViewerSink) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_ref; }
    ULONG STDMETHODCALLTYPE Release() override { return --m_ref; }
    HRESULT STDMETHODCALLTYPE OnError(IZCViewer*, long code) override
    {
        Say("error 0x%08lX", static_cast<unsigned long>(code));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnEOF(IZCViewer*, long code) override
    {
        g_eof = true;
        Say("eof 0x%08lX", static_cast<unsigned long>(code));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnState(IZCViewer*, long state) override
    {
        Say("state %ld", state);
        return S_OK;
    }

private:
    ULONG m_ref = 1;
};

// Answers every creation with "not registered", standing in for a prefix without the classes.
class UnregisteredFactory : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = this;
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID, void** ppv) override
    {
        *ppv = nullptr;
        return REGDB_E_CLASSNOTREG;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

void Pump(DWORD ms, bool untilEof = false)
{
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < ms && !(untilEof && g_eof)) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

HWND MakeParent(int width, int height)
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"ZcViewerHostPage";
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    RegisterClassW(&wc);
    // Shown without taking the activation: the failure cases run beside tests that hold the desktop
    // and would lose their focus to each new host.
    HWND hWnd = CreateWindowExW(WS_EX_NOACTIVATE, wc.lpszClassName, L"viewer host", WS_POPUP | WS_CLIPCHILDREN, 0, 0,
                                width, height, nullptr, nullptr, wc.hInstance, nullptr);
    if (hWnd)
        ShowWindow(hWnd, SW_SHOWNOACTIVATE);
    return hWnd;
}

void ReadRegistration()
{
    HKEY key = nullptr;
    const LONG rc = RegOpenKeyExW(HKEY_CLASSES_ROOT, L"CLSID\\{C906F6E3-6421-4B7E-B5DA-C8E58E13CE6F}\\InprocServer32",
                                  0, KEY_READ, &key);
    if (rc != ERROR_SUCCESS) {
        Say("registered no");
        return;
    }
    WCHAR path[MAX_PATH] = {}, model[32] = {};
    DWORD size = sizeof(path);
    RegQueryValueExW(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(path), &size);
    size = sizeof(model);
    RegQueryValueExW(key, L"ThreadingModel", nullptr, nullptr, reinterpret_cast<BYTE*>(model), &size);
    RegCloseKey(key);
    char utf8[MAX_PATH * 3] = {};
    WideCharToMultiByte(CP_UTF8, 0, path, -1, utf8, sizeof(utf8), nullptr, nullptr);
    Say("registered path %s", utf8);
    WideCharToMultiByte(CP_UTF8, 0, model, -1, utf8, sizeof(utf8), nullptr, nullptr);
    Say("registered model %s", utf8);
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2)
        return 2;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    zctest::UseLoopbackServiceHosts();
    int next = 2;
    UnregisteredFactory unregistered;
    if (next < argc && std::wcscmp(argv[next], L"--unregistered") == 0) {
        ++next;
        DWORD cookie = 0;
        for (const CLSID* clsid : {&CLSID_ZVideoFilter, &CLSID_ZAudioFilter, &CLSID_ZNetworkSource})
            CoRegisterClassObject(*clsid, &unregistered, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    }

    if (next < argc && std::wcscmp(argv[next], L"regread") == 0) {
        ReadRegistration();
        return 0;
    }

    HMODULE module = LoadLibraryW(argv[1]);
    auto getClassObject = reinterpret_cast<HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**)>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "DllGetClassObject")));
    auto canUnloadNow = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "DllCanUnloadNow")));
    if (!module || !getClassObject || !canUnloadNow) {
        Say("no module");
        return 1;
    }
    IClassFactory* factory = nullptr;
    IZCViewer* viewer = nullptr;
    HRESULT hr = getClassObject(CLSID_ZCViewer, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (SUCCEEDED(hr)) {
        hr = factory->CreateInstance(nullptr, IID_IZCViewer, reinterpret_cast<void**>(&viewer));
        factory->Release();
    }
    if (FAILED(hr)) {
        Say("no viewer 0x%08lX", static_cast<unsigned long>(hr));
        return 1;
    }

    RecordingSink sink;
    HWND parent = nullptr;
    for (; next < argc; ++next) {
        const std::wstring step = argv[next];
        auto number = [&] { return next + 1 < argc ? _wtoi(argv[++next]) : 0; };
        if (step == L"create") {
            const int width = number(), height = number();
            parent = MakeParent(width, height);
            hr = viewer->Create(0, 0, 0, 0, width, height, parent);
            Say("create 0x%08lX", static_cast<unsigned long>(hr));
        } else if (step == L"sink") {
            viewer->SetSink(&sink);
        } else if (step == L"open") {
            BSTR url = SysAllocString(next + 1 < argc ? argv[++next] : L"");
            hr = viewer->Open(url);
            SysFreeString(url);
            Say("open 0x%08lX", static_cast<unsigned long>(hr));
        } else if (step == L"play") {
            viewer->Play();
        } else if (step == L"stop") {
            viewer->Stop();
        } else if (step == L"close") {
            viewer->Close();
        } else if (step == L"pump") {
            Pump(static_cast<DWORD>(number()));
        } else if (step == L"until-eof") {
            const DWORD start = GetTickCount();
            Pump(static_cast<DWORD>(number()), true);
            Say("waited %lu", GetTickCount() - start);
        } else if (step == L"shot") {
            HWND window = FindWindowExW(parent, nullptr, L"ZCViewer1.x", nullptr);
            RECT rect = {};
            GetWindowRect(window, &rect);
            Say("window %ld %ld %ld %ld", rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
            // The video renderer's window inside the viewer, in the viewer's client pixels.
            RECT video = {};
            if (HWND child = FindWindowExW(window, nullptr, nullptr, nullptr)) {
                GetWindowRect(child, &video);
                MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&video), 2);
            }
            Say("video %ld %ld %ld %ld", video.left, video.top, video.right - video.left, video.bottom - video.top);
            char line[16];
            if (!std::fgets(line, sizeof(line), stdin))
                break;
        } else if (step == L"position") {
            LONGLONG position = -1;
            viewer->GetPosition(&position);
            Say("position %lld", position);
        } else if (step == L"destroy") {
            viewer->Destroy();
        } else if (step == L"release") {
            viewer->Release();
            viewer = nullptr;
        } else if (step == L"unloaded") {
            // A filter's thread may hold its module a little longer than the filter lives.
            const DWORD wait = static_cast<DWORD>(number()), start = GetTickCount();
            auto anyLoaded = [] {
                return GetModuleHandleW(L"ZVF.ax") || GetModuleHandleW(L"ZAF.ax") || GetModuleHandleW(L"ZNF.ax");
            };
            while (anyLoaded() && GetTickCount() - start < wait)
                Pump(20);
            for (LPCWSTR name : {L"ZVF.ax", L"ZAF.ax", L"ZNF.ax"})
                Say("loaded %ls %d", name, GetModuleHandleW(name) ? 1 : 0);
            Say("canunload 0x%08lX", static_cast<unsigned long>(canUnloadNow()));
        }
    }
    if (viewer)
        viewer->Release();
    if (parent)
        DestroyWindow(parent);
    Say("done");
    return 0;
}
