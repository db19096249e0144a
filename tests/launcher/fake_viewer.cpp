// A stand-in for ZCViewer.dll in the viewer control's tests: the viewer class through its exported
// DllGetClassObject, with every IZCViewer call appended to the log that ZC_FAKE_VIEWER_LOG names
// ("<call> <arguments>", one line each). Its window is a plain child of class "ZcFakeViewer", so a
// host can find it and read where it is. GetPosition answers 15,000,000; SendCommand("sink", slot,
// value) calls the sink's slot ("error", "eof" or "state") with the value; any other command answers
// E_NOTIMPL, so that a caller's result can be told from its own.
#include "FakeLog.h"
#include "ZCViewer.h"

#include <windows.h>

#include <string>

namespace {

volatile LONG g_objects = 0;
HINSTANCE g_instance = nullptr;

void Log(const char* format, ...)
{
    char path[MAX_PATH] = {};
    if (!GetEnvironmentVariableA("ZC_FAKE_VIEWER_LOG", path, MAX_PATH))
        return;
    char line[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof(line) - 1, format, args);
    va_end(args);
    AppendToLog(path, std::string(line) + "\n");
}

std::string Narrow(BSTR text)
{
    if (!text)
        return "(null)";
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    if (n > 1)
        WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], n, nullptr, nullptr);
    return out;
}

class FakeViewer final : public IZCViewer {
public:
    FakeViewer() { InterlockedIncrement(&g_objects); }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IZCViewer) {
            *ppv = static_cast<IZCViewer*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&m_refs); }
    STDMETHODIMP_(ULONG) Release() override
    {
        const LONG refs = InterlockedDecrement(&m_refs);
        if (refs == 0) {
            Log("Released");
            if (m_sink)
                m_sink->Release();
            if (m_window)
                DestroyWindow(m_window);
            delete this;
            InterlockedDecrement(&g_objects);
        }
        return refs;
    }

    STDMETHODIMP Create(DWORD style, DWORD exStyle, int x, int y, int width, int height, HWND parent) override
    {
        Log("Create %#lx %#lx %d %d %d %d %s", style, exStyle, x, y, width, height, parent ? "parent" : "none");
        if (m_window)
            return S_FALSE;
        m_window = CreateWindowExA(exStyle, "ZcFakeViewer", "", style, x, y, width, height, parent, nullptr,
                                   g_instance, nullptr);
        return m_window ? S_OK : E_FAIL;
    }
    STDMETHODIMP Destroy() override
    {
        Log("Destroy");
        if (m_window)
            DestroyWindow(m_window);
        m_window = nullptr;
        return S_OK;
    }
    STDMETHODIMP Move(int x, int y, int width, int height, BOOL repaint) override
    {
        Log("Move %d %d %d %d %d", x, y, width, height, repaint);
        if (m_window)
            MoveWindow(m_window, x, y, width, height, repaint);
        return S_OK;
    }
    STDMETHODIMP Open(BSTR url) override
    {
        Log("Open %s", Narrow(url).c_str());
        return S_OK;
    }
    STDMETHODIMP Close() override { return Say("Close"); }
    STDMETHODIMP Play() override { return Say("Play"); }
    STDMETHODIMP Stop() override { return Say("Stop"); }
    STDMETHODIMP GetVolume(int* volume) override
    {
        Log("GetVolume");
        *volume = m_volume;
        return S_OK;
    }
    STDMETHODIMP SetVolume(int volume) override
    {
        Log("SetVolume %d", volume);
        m_volume = volume;
        return S_OK;
    }
    STDMETHODIMP GetMute(int* mute) override
    {
        Log("GetMute");
        *mute = m_mute;
        return S_OK;
    }
    STDMETHODIMP SetMute(int mute) override
    {
        Log("SetMute %d", mute);
        m_mute = mute;
        return S_OK;
    }
    STDMETHODIMP GetPosition(LONGLONG* position) override
    {
        Log("GetPosition");
        *position = 15000000;
        return S_OK;
    }
    STDMETHODIMP SetSink(IZCViewerSink* sink) override
    {
        Log("SetSink %s", sink ? "sink" : "null");
        if (sink)
            sink->AddRef();
        if (m_sink)
            m_sink->Release();
        m_sink = sink;
        return S_OK;
    }
    STDMETHODIMP SendCommand(BSTR command, BSTR argument1, BSTR argument2) override
    {
        Log("SendCommand %s %s %s", Narrow(command).c_str(), Narrow(argument1).c_str(), Narrow(argument2).c_str());
        if (Narrow(command) != "sink")
            return E_NOTIMPL;
        if (m_sink) {
            const std::string slot = Narrow(argument1);
            const long value = strtol(Narrow(argument2).c_str(), nullptr, 0);
            IZCViewerSink* sink = m_sink;
            sink->AddRef();
            if (slot == "error")
                sink->OnError(this, value);
            else if (slot == "eof")
                sink->OnEOF(this, value);
            else if (slot == "state")
                sink->OnState(this, value);
            sink->Release();
        }
        return S_OK;
    }

private:
    HRESULT Say(const char* call)
    {
        Log("%s", call);
        return S_OK;
    }

    LONG m_refs = 1;
    HWND m_window = nullptr;
    IZCViewerSink* m_sink = nullptr;
    int m_volume = 100;
    int m_mute = 0;
};

class Factory final : public IClassFactory {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        FakeViewer* viewer = new FakeViewer;
        const HRESULT hr = viewer->QueryInterface(riid, ppv);
        viewer->Release();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }
};

Factory g_factory;

} // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void*)
{
    if (reason == DLL_PROCESS_ATTACH) {
        g_instance = instance;
        WNDCLASSA wc = {};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = instance;
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        wc.lpszClassName = "ZcFakeViewer";
        RegisterClassA(&wc);
        Log("Loaded");
    } else if (reason == DLL_PROCESS_DETACH) {
        UnregisterClassA("ZcFakeViewer", instance);
        Log("Unloaded");
    }
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (clsid != CLSID_ZCViewer)
        return CLASS_E_CLASSNOTAVAILABLE;
    // The loader asks for the viewer interface itself first; only the factory answers.
    return g_factory.QueryInterface(riid, ppv);
}

STDAPI DllCanUnloadNow()
{
    return g_objects == 0 ? S_OK : S_FALSE;
}
