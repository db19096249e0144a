// The test control: one dual interface (a method, two persisted properties, an event) on the whole
// control stack, so scripts, our container and C++ clients can drive every layer through it.
#pragma once

#include "combase.h"
#include "ZcTestControl.h"

class CTestControl final
    : public CComControl<CTestControl, IDispatchImpl<ITestControl>, IObjectSafetyImpl<CTestControl>,
                         ISupportErrorInfoImpl<&IID_ITestControl>,
                         IProvideClassInfo2Impl<&CLSID_TestControl, &DIID__ITestControlEvents>,
                         IConnectionPointContainerImpl> {
public:
    // Recompose on resize, can't link inside, inside-out, activate when visible, set client site first.
    static constexpr DWORD kMiscStatus = OLEMISC_RECOMPOSEONRESIZE | OLEMISC_CANTLINKINSIDE | OLEMISC_INSIDEOUT |
                                         OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_SETCLIENTSITEFIRST;
    static const CLSID& GetObjectCLSID() { return CLSID_TestControl; }

    explicit CTestControl(IUnknown* pOuter) : CComControl(pOuter) { AddConnectionPoint(DIID__ITestControlEvents); }

    static HRESULT CreateInstance(IUnknown* pOuter, REFIID riid, void** ppv)
    {
        return CComObjectBase::CreateInstance<CTestControl>(pOuter, riid, ppv);
    }

    ZC_BEGIN_INTERFACE_TABLE(CTestControl)
        ZC_INTERFACE(ITestControl)
        ZC_INTERFACE_VIA(IDispatch, ITestControl)
        ZC_INTERFACE(IObjectSafety)
        ZC_INTERFACE(ISupportErrorInfo)
        ZC_INTERFACE(IProvideClassInfo2)
        ZC_INTERFACE_VIA(IProvideClassInfo, IProvideClassInfo2)
        ZC_INTERFACE(IConnectionPointContainer)
        ZC_CONTROL_INTERFACES()
    ZC_END_INTERFACE_TABLE()

    ZC_BEGIN_PROP_MAP(CTestControl)
        ZC_PROP_ENTRY(L"Caption", 2, VT_BSTR)
        ZC_PROP_ENTRY(L"Level", 5, VT_I4)
    ZC_END_PROP_MAP()

    BEGIN_MSG_MAP(CTestControl)
        CHAIN_MSG_MAP(CComControl)
    END_MSG_MAP()

    // ITestControl
    STDMETHODIMP Add(LONG a, LONG b, LONG* sum) override;
    STDMETHODIMP get_Caption(BSTR* value) override;
    STDMETHODIMP put_Caption(BSTR value) override;
    STDMETHODIMP Fire(LONG code) override;
    STDMETHODIMP get_OnFired(IDispatch** handler) override;
    STDMETHODIMP put_OnFired(IDispatch* handler) override;
    STDMETHODIMP get_Level(LONG* value) override;
    STDMETHODIMP put_Level(LONG value) override;

    HRESULT OnDraw(HDC hdc, const RECT& bounds) override;

protected:
    void FinalRelease() override;

private:
    CComBSTR m_caption;
    LONG m_level = 0;
    CComPtr<IDispatch> m_onFired;
};
