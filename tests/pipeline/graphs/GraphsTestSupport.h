// What the encoding, preview and live graph tests build around the graphs: a presenter that
// records the rectangles it is given and answers a chosen video size (its renderer is the studio
// presenter's, made on the window), and a creator that can fail the presenter, refuse the writer's
// module or class, or refuse the player's video filter as a colour converter.
#pragma once

#include "CGraphMain.h"
#include "SourceTestSupport.h"
#include "VMR9AllocatorPresenter.h"
#include "dsbase.h"

#include <string>
#include <vector>

class CTestPresenter : public CUnknown, public IVMRAllocatorPresenter {
public:
    static CTestPresenter* Create(HWND window); // one reference
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    STDMETHODIMP CreateRenderer(IBaseFilter** renderer) override;
    STDMETHODIMP SetRects(RECT windowRect, RECT videoRect) override;
    STDMETHODIMP GetVideoSize(SIZE* size) override;
    ZC_PRESENTER_OVERLAY_SLOTS_NOTIMPL

    struct Rects {
        RECT window;
        RECT video;
    };
    std::vector<Rects> rects;
    // Answered by GetVideoSize when not 0 x 0; else the studio presenter's.
    SIZE videoSize = {};

private:
    explicit CTestPresenter(HWND window);
    ~CTestPresenter() override;
    HWND m_window;
    IVMRAllocatorPresenter* m_pInner = nullptr;
};

class CGraphTestCreator : public CFilterCreator {
public:
    // A failure here is CreatePresenter's answer.
    HRESULT presenterResult = S_OK;
    bool refuseWriterModule = false;
    bool refuseWriterRegistered = false;
    // The player's video filter is made once (the graph's own); every later one is refused.
    bool refuseConverterZvf = false;
    std::vector<std::wstring> asked; // "module <file>" or "registered <clsid>"
    CTestPresenter* lastPresenter = nullptr; // one reference

    ~CGraphTestCreator() override;
    HRESULT CreateFromModule(LPCWSTR path, REFCLSID clsid, REFIID iid, void** ppv) override;
    HRESULT CreateRegistered(REFCLSID clsid, REFIID iid, void** ppv) override;
    HRESULT CreatePresenter(HWND videoWindow, IVMRAllocatorPresenter** presenter) override;

private:
    int m_zvfMade = 0;
};

// The name of the filter at the other end of the pin of that direction and index, or "".
std::wstring PeerName(IBaseFilter* filter, PIN_DIRECTION dir, int index);
// Threads and handles of this process.
DWORD ThreadCount();
DWORD HandleCount();
