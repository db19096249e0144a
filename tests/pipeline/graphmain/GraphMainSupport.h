// What the graph tests build around CGraphMain: a graph that takes its source and writer by hand,
// a writer stand-in that scripts its pass mode and raises chosen graph events through the graph's
// IMediaEventSink, a creator that refuses classes, a window that records what the graph posts,
// and the video and audio filters' call logs.
#pragma once

#include "CGraphMain.h"
#include "ZWriter.h"
#include "dsbase.h"

#include <functional>
#include <string>
#include <vector>

// A graph whose output filter and source are given by the test. Build opens no source for a plain
// CZevCastSource, so whatever the test connected before Build is what the graph holds.
class CTestGraph : public CGraphMain {
public:
    using CGraphMain::CGraphMain;

    // Called with the new graph from CreateOutputFilter; its result is CreateOutputFilter's.
    std::function<HRESULT(IGraphBuilder*)> onCreateOutput;
    // GetStopTime's answer when set (a source without a known end answers 0).
    LONGLONG stopTimeOverride = -1;

    HRESULT CreateOutputFilter(IGraphBuilder* graph) override
    {
        return onCreateOutput ? onCreateOutput(graph) : S_OK;
    }
    LONGLONG GetStopTime() override { return stopTimeOverride >= 0 ? stopTimeOverride : CGraphMain::GetStopTime(); }

    // The writer the graph reports to (a reference is added).
    void SetWriter(IBaseFilter* writer)
    {
        if (writer)
            writer->AddRef();
        if (m_pWriter)
            m_pWriter->Release();
        m_pWriter = writer;
    }
    void ForceState(int state) { m_nState = state; }
};

// No pins; answers IZWriterSettings with a scripted pass mode, and IBasicAudio keeping the volume.
class CFakeWriter : public CBaseFilter, public IZWriterSettings, public IBasicAudio {
public:
    static CFakeWriter* Create(); // the caller owns the returned reference
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    int GetPinCount() override { return 0; }
    CBasePin* GetPin(int) override { return nullptr; }

    // Through the graph's IMediaEventSink, as a filter raises its events.
    HRESULT Raise(long code, LONG_PTR param1 = 0, LONG_PTR param2 = 0) { return NotifyEvent(code, param1, param2); }

    LONG passMode = 0;
    HRESULT setPassModeResult = S_OK;
    std::vector<LONG> passModesSet;
    long volume = 0;

    // IZWriterSettings
    STDMETHODIMP GetPosition(LONGLONG* p) override { *p = 111; return S_OK; }
    STDMETHODIMP GetStopPosition(LONGLONG* p) override { *p = 222; return S_OK; }
    STDMETHODIMP SetFrameRate(LONG, LONG) override { return S_OK; }
    STDMETHODIMP GetFrameRate(LONG*, LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetThreadPriority(LONG) override { return S_OK; }
    STDMETHODIMP GetThreadPriority(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetRate(double) override { return S_OK; }
    STDMETHODIMP GetRate(double*) override { return E_NOTIMPL; }
    STDMETHODIMP SetPassMode(LONG mode) override;
    STDMETHODIMP GetPassMode(LONG* mode) override { *mode = passMode; return S_OK; }
    STDMETHODIMP SetPreview(LONG) override { return S_OK; }
    STDMETHODIMP GetPreview(LONG* preview) override { *preview = 0; return S_OK; }
    STDMETHODIMP SetThumbnailExtension(LPCWSTR) override { return S_OK; }
    STDMETHODIMP GetThumbnailExtension(LPCWSTR*) override { return E_NOTIMPL; }

    // IBasicAudio (IDispatch is not needed here)
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP put_Volume(long v) override { volume = v; return S_OK; }
    STDMETHODIMP get_Volume(long* v) override { *v = volume; return S_OK; }
    STDMETHODIMP put_Balance(long) override { return S_OK; }
    STDMETHODIMP get_Balance(long* b) override { *b = 0; return S_OK; }

private:
    CFakeWriter();
    CCritSec m_lock;
};

// Refuses the module route, the registered route or both; a refused module falls to the
// registered route, which the test serves from the module file itself (nothing is registered).
class CRefusingCreator : public CFilterCreator {
public:
    bool refuseModule = false;
    bool refuseRegistered = false;
    std::vector<CLSID> registeredAsked;

    HRESULT CreateFromModule(LPCWSTR path, REFCLSID clsid, REFIID iid, void** ppv) override;
    HRESULT CreateRegistered(REFCLSID clsid, REFIID iid, void** ppv) override;
};

// A hidden window that keeps what is posted to it.
class CNotifyRecorder {
public:
    struct Message {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    CNotifyRecorder();
    ~CNotifyRecorder();
    HWND Handle() const { return m_hwnd; }
    // Takes every waiting message of the window.
    void Pump();
    // Pumps until a message of that kind has come (true) or the time is up.
    bool WaitFor(UINT message, DWORD timeoutMs);
    std::vector<Message> TakeAll();
    // The playback messages only, as text: "READY", "STATE 4", "EOF 0xe02".
    std::vector<std::string> TakePlayback();

private:
    static LRESULT CALLBACK WindowProc(HWND, UINT, WPARAM, LPARAM);
    HWND m_hwnd = nullptr;
    std::vector<Message> m_messages;
};

// The filter's call log lines, from line `from` on.
std::vector<std::wstring> CallLog(IBaseFilter* filter, size_t from = 0);
