#include "FlashWnd.h"

#include "ComAxHost.h"
#include "SkinEventSink.h"

// {D27CDB6E-AE6D-11CF-96B8-444553540000}
CLSID CFlashWnd::s_clsidFlash = {0xD27CDB6E, 0xAE6D, 0x11CF, {0x96, 0xB8, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

namespace {

const IID kIidShockwaveFlash = {0xD27CDB6C, 0xAE6D, 0x11CF, {0x96, 0xB8, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const IID kDiidFlashEvents = {0xD27CDB6D, 0xAE6D, 0x11CF, {0x96, 0xB8, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

}  // namespace

// Movies' events, FSCommand included, are of no use to a skin: each is taken and dropped.
class CFlashEventWatcher final : public CEventSinkBase {
public:
    CFlashEventWatcher() : CEventSinkBase(kDiidFlashEvents) {}
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return S_OK; }
};

CFlashWnd::~CFlashWnd() { Destroy(); }

int CFlashWnd::CreateRegistered(HWND parent, const RECT& rect)
{
    if (m_bCreated || m_pHost)
        return 0;
    ComAxWinInit();
    if (FAILED(CAxHostWindow::CreateInstance(&m_pHost)) || !m_pHost)
        return 0;
    m_hHostWnd = m_pHost->Create(parent, rect, WS_CHILD | WS_CLIPCHILDREN);
    if (!m_hHostWnd) {
        Destroy();
        return 0;
    }
    ::SetWindowTextW(m_hHostWnd, L"It'sMyFlashWnd");
    wchar_t clsid[40];
    ::StringFromGUID2(s_clsidFlash, clsid, 40);
    IUnknown* flash = nullptr;
    if (FAILED(m_pHost->CreateControl(clsid)) ||
        FAILED(m_pHost->QueryControl(kIidShockwaveFlash, reinterpret_cast<void**>(&flash))) || !flash) {
        Destroy();
        return 0;
    }
    // The interface is dual: its dispatch part is the way in.
    const HRESULT hr = flash->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&m_pFlash));
    flash->Release();
    if (FAILED(hr) || !m_pFlash) {
        m_pFlash = nullptr;
        Destroy();
        return 0;
    }
    m_pSink = new CFlashEventWatcher();
    if (FAILED(m_pHost->AdviseControlEvents(kDiidFlashEvents, m_pSink))) {
        m_pSink->Release();
        m_pSink = nullptr;
    }
    m_bCreated = 1;
    ::ShowWindow(m_hHostWnd, SW_SHOWNA);
    return 1;
}

HRESULT CFlashWnd::CallByName(const wchar_t* name, WORD flags, VARIANT* args, UINT count, VARIANT* result)
{
    if (!m_pFlash)
        return E_FAIL;
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    HRESULT hr = m_pFlash->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr))
        return hr;
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params = {args, nullptr, count, 0};
    if (flags & DISPATCH_PROPERTYPUT) {
        params.rgdispidNamedArgs = &named;
        params.cNamedArgs = 1;
    }
    return m_pFlash->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, nullptr, nullptr);
}

int CFlashWnd::LoadMovie(const wchar_t* url)
{
    if (!m_pFlash)
        return 0;
    // Arguments last first: layer 0, then the URL.
    VARIANT args[2];
    VariantInit(&args[0]);
    VariantInit(&args[1]);
    V_VT(&args[0]) = VT_BSTR;
    V_BSTR(&args[0]) = ::SysAllocString(url ? url : L"");
    V_VT(&args[1]) = VT_I4;
    V_I4(&args[1]) = 0;
    const HRESULT hr = CallByName(L"LoadMovie", DISPATCH_METHOD, args, 2, nullptr);
    VariantClear(&args[0]);
    if (FAILED(hr))
        return 0;
    CallByName(L"Stop", DISPATCH_METHOD, nullptr, 0, nullptr);
    return 1;
}

void CFlashWnd::SetBackgroundColor(COLORREF colour)
{
    VARIANT arg;
    VariantInit(&arg);
    V_VT(&arg) = VT_I4;
    V_I4(&arg) = static_cast<LONG>(((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF));
    CallByName(L"BackgroundColor", DISPATCH_PROPERTYPUT, &arg, 1, nullptr);
}

HWND CFlashWnd::GetFlashWindow()
{
    if (!m_hHostWnd)
        return nullptr;
    if (!m_hFlashWnd)
        m_hFlashWnd = ::GetWindow(m_hHostWnd, GW_CHILD);
    return m_hFlashWnd;
}

void CFlashWnd::Destroy()
{
    if (m_pFlash) {
        m_pFlash->Release();
        m_pFlash = nullptr;
    }
    if (m_pHost) {
        // Ends the event connection with the control.
        m_pHost->ReleaseControl();
        if (m_hHostWnd && ::IsWindow(m_hHostWnd))
            ::DestroyWindow(m_hHostWnd);
        m_pHost->Release();
        m_pHost = nullptr;
    }
    if (m_pSink) {
        m_pSink->Release();
        m_pSink = nullptr;
    }
    m_hHostWnd = nullptr;
    m_hFlashWnd = nullptr;
    m_bCreated = 0;
}
