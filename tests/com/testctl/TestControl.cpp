/*
 * Implements the test control's interface methods: an addition, two properties whose setters mark
 * the control dirty, an event raised both through the connection point and through a handler a
 * script can set, a paint in one fixed colour, and the release of both event routes. Painting,
 * dirtiness and event raising come from the CComControl base the header chains to.
 */
#include "TestControl.h"

STDMETHODIMP CTestControl::Add(LONG a, LONG b, LONG* sum)
{
    if (!sum)
        return E_POINTER;
    *sum = a + b;
    return S_OK;
}

STDMETHODIMP CTestControl::get_Caption(BSTR* value)
{
    return m_caption.CopyTo(value);
}

STDMETHODIMP CTestControl::put_Caption(BSTR value)
{
    m_caption = value;
    // SetDirty marks Caption as changed for saving, and FireViewChange asks the container for a
    // redraw after the change.
    SetDirty(TRUE);
    FireViewChange();
    return S_OK;
}

STDMETHODIMP CTestControl::Fire(LONG code)
{
    // The event goes out through the connection point with dispatch id 1 and the code as its only
    // argument.
    FireEvent(DIID__ITestControlEvents, 1, {CComVariant(code)});
    if (m_onFired) {
        // A script function object is called through its default member.
        CComVariant arg(code);
        // The handler gets one positional argument and no named ones. Its result, exception info
        // and argument error are discarded, so a failing handler leaves Fire returning S_OK.
        DISPPARAMS params = {&arg, nullptr, 1, 0};
        m_onFired->Invoke(DISPID_VALUE, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, nullptr,
                          nullptr);
    }
    return S_OK;
}

STDMETHODIMP CTestControl::get_OnFired(IDispatch** handler)
{
    if (!handler)
        return E_POINTER;
    return m_onFired.CopyTo(handler);
}

STDMETHODIMP CTestControl::put_OnFired(IDispatch* handler)
{
    m_onFired = handler;
    return S_OK;
}

STDMETHODIMP CTestControl::get_Level(LONG* value)
{
    if (!value)
        return E_POINTER;
    *value = m_level;
    return S_OK;
}

STDMETHODIMP CTestControl::put_Level(LONG value)
{
    m_level = value;
    // Unlike Caption, no repaint is asked for, since OnDraw draws nothing that depends on Level.
    SetDirty(TRUE);
    return S_OK;
}

HRESULT CTestControl::OnDraw(HDC hdc, const RECT& bounds)
{
    // A colour the tests can read back from the screen.
    HBRUSH brush = ::CreateSolidBrush(RGB(0, 128, 255));
    ::FillRect(hdc, &bounds, brush);
    ::DeleteObject(brush);
    return S_OK;
}

void CTestControl::FinalRelease()
{
    // Connections and the script handler are dropped before the base's FinalRelease runs, so the
    // control holds no sink or handler while the base tears itself down.
    UnadviseAllConnections();
    m_onFired.Release();
    CComControl::FinalRelease();
}
