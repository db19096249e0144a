#include "FakeFlash.h"

#include <cstdarg>
#include <cwchar>

void CFakeFlash::Log(const wchar_t* format, ...)
{
    wchar_t line[512];
    va_list args;
    va_start(args, format);
    vswprintf(line, 512, format, args);
    va_end(args);
    m_log += line;
    m_log += L"\n";
}

STDMETHODIMP CFakeFlash::LoadMovie(int layer, BSTR url)
{
    Log(L"LoadMovie %d %ls", layer, url ? url : L"");
    return S_OK;
}

STDMETHODIMP CFakeFlash::Stop()
{
    Log(L"Stop");
    return S_OK;
}

STDMETHODIMP CFakeFlash::get_BackgroundColor(LONG* colour)
{
    if (!colour)
        return E_POINTER;
    *colour = m_background;
    return S_OK;
}

STDMETHODIMP CFakeFlash::put_BackgroundColor(LONG colour)
{
    m_background = colour;
    Log(L"BackgroundColor %06lX", static_cast<unsigned long>(colour));
    FireViewChange();
    return S_OK;
}

STDMETHODIMP CFakeFlash::get_TestLog(BSTR* text)
{
    if (!text)
        return E_POINTER;
    *text = ::SysAllocString(m_log.c_str());
    return *text ? S_OK : E_OUTOFMEMORY;
}

LRESULT CFakeFlash::OnMouse(UINT message, WPARAM, LPARAM lParam, BOOL& bHandled)
{
    if (message != WM_MOUSEMOVE)
        Log(L"Mouse %04X %d,%d", message, static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
    bHandled = FALSE;
    return 0;
}

HRESULT CFakeFlash::OnDraw(HDC hdc, const RECT& bounds)
{
    // The background colour as the movie would show it (0xRRGGBB).
    const LONG c = m_background;
    HBRUSH brush = ::CreateSolidBrush(RGB((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF));
    ::FillRect(hdc, &bounds, brush);
    ::DeleteObject(brush);
    return S_OK;
}

void CFakeFlash::FinalRelease()
{
    UnadviseAllConnections();
    CComControl::FinalRelease();
}
