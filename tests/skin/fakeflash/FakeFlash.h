// The Flash stand-in: a windowed control that takes movies, stops and a background colour and
// writes down every call and every mouse message its window receives.
#pragma once

#include "combase.h"
#include "ZcFakeFlash.h"

#include <string>

class CFakeFlash final
    : public CComControl<CFakeFlash, IDispatchImpl<IShockwaveFlash>,
                         IProvideClassInfo2Impl<&CLSID_ShockwaveFlash, &DIID__IShockwaveFlashEvents>,
                         IConnectionPointContainerImpl> {
public:
    static constexpr DWORD kMiscStatus =
        OLEMISC_RECOMPOSEONRESIZE | OLEMISC_INSIDEOUT | OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_SETCLIENTSITEFIRST;
    static const CLSID& GetObjectCLSID() { return CLSID_ShockwaveFlash; }

    explicit CFakeFlash(IUnknown* pOuter) : CComControl(pOuter) { AddConnectionPoint(DIID__IShockwaveFlashEvents); }

    static HRESULT CreateInstance(IUnknown* pOuter, REFIID riid, void** ppv)
    {
        return CComObjectBase::CreateInstance<CFakeFlash>(pOuter, riid, ppv);
    }

    ZC_BEGIN_INTERFACE_TABLE(CFakeFlash)
        ZC_INTERFACE(IShockwaveFlash)
        ZC_INTERFACE_VIA(IDispatch, IShockwaveFlash)
        ZC_INTERFACE(IProvideClassInfo2)
        ZC_INTERFACE_VIA(IProvideClassInfo, IProvideClassInfo2)
        ZC_INTERFACE(IConnectionPointContainer)
        ZC_CONTROL_INTERFACES()
    ZC_END_INTERFACE_TABLE()

    BEGIN_MSG_MAP(CFakeFlash)
        MESSAGE_RANGE_HANDLER(WM_MOUSEFIRST, WM_MOUSELAST, OnMouse)
        CHAIN_MSG_MAP(CComControl)
    END_MSG_MAP()

    STDMETHODIMP LoadMovie(int layer, BSTR url) override;
    STDMETHODIMP Stop() override;
    STDMETHODIMP get_BackgroundColor(LONG* colour) override;
    STDMETHODIMP put_BackgroundColor(LONG colour) override;
    STDMETHODIMP get_TestLog(BSTR* text) override;

    HRESULT OnDraw(HDC hdc, const RECT& bounds) override;

protected:
    void FinalRelease() override;

private:
    LRESULT OnMouse(UINT message, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    void Log(const wchar_t* format, ...);

    std::wstring m_log;
    LONG m_background = 0xFFFFFF;
};
