/*
 * Wraps GDI objects and device contexts and routes all drawing through the owning wrapper's
 * handle. Pens, brushes, fonts, bitmaps and regions share CGdiObject's ownership logic: Attach
 * deletes the handle already held before taking the new one. FromHandle wrappers come from
 * per-thread lists in ZfThreadState, so one handle maps to one wrapper per thread. The painting
 * DCs pair acquire and release calls across the wrapper's lifetime, and detach before the base
 * destructor runs.
 */
#include "ZfGdi.h"

#include "ZfApp.h"
#include "ZfThreadState.h"

#include <cstdlib>

namespace {

// Scans the thread's temporary list for a wrapper holding this handle whose dynamic type is T. A
// wrapper for the same handle but of another class is skipped, so a CGdiObject temporary and a
// CPen temporary can both exist for one pen. A null handle yields null rather than an empty
// wrapper.
template <class T, class H>
T* TempObject(H handle)
{
    if (!handle)
        return nullptr;
    ZfThreadState& st = ZfGetThreadState();
    for (CGdiObject* p : st.tempGdiObjects) {
        if (p->m_hObject == handle) {
            if (T* typed = dynamic_cast<T*>(p))
                return typed;
        }
    }
    T* temp = new T;
    temp->m_hObject = handle;
    st.tempGdiObjects.push_back(temp);
    return temp;
}

}  // namespace

// ---- Objects ----

BOOL CGdiObject::Attach(HGDIOBJ hObject)
{
    if (!hObject)
        return FALSE;
    // Releases any handle already held before taking the new one, so re-creating through the same
    // wrapper replaces the old object.
    DeleteObject();
    m_hObject = hObject;
    return TRUE;
}

HGDIOBJ CGdiObject::Detach()
{
    HGDIOBJ hObject = m_hObject;
    m_hObject = nullptr;
    return hObject;
}

BOOL CGdiObject::DeleteObject()
{
    if (!m_hObject)
        return FALSE;
    // Detach clears m_hObject before the GDI call, so the wrapper is empty even if ::DeleteObject
    // fails.
    return ::DeleteObject(Detach());
}

CGdiObject* CGdiObject::FromHandle(HGDIOBJ hObject) { return TempObject<CGdiObject>(hObject); }
CPen* CPen::FromHandle(HPEN hPen) { return TempObject<CPen>(hPen); }
CBrush* CBrush::FromHandle(HBRUSH hBrush) { return TempObject<CBrush>(hBrush); }
CFont* CFont::FromHandle(HFONT hFont) { return TempObject<CFont>(hFont); }
CBitmap* CBitmap::FromHandle(HBITMAP hBitmap) { return TempObject<CBitmap>(hBitmap); }
CRgn* CRgn::FromHandle(HRGN hRgn) { return TempObject<CRgn>(hRgn); }

BOOL CFont::CreateFont(int nHeight, int nWidth, int nEscapement, int nOrientation, int nWeight, BYTE bItalic,
                       BYTE bUnderline, BYTE cStrikeOut, BYTE nCharSet, BYTE nOutPrecision, BYTE nClipPrecision,
                       BYTE nQuality, BYTE nPitchAndFamily, LPCTSTR lpszFacename)
{
    return Attach(::CreateFontW(nHeight, nWidth, nEscapement, nOrientation, nWeight, bItalic, bUnderline, cStrikeOut,
                                nCharSet, nOutPrecision, nClipPrecision, nQuality, nPitchAndFamily, lpszFacename));
}

BOOL CFont::CreatePointFont(int nPointSize, LPCTSTR lpszFaceName, CDC* pDC)
{
    LOGFONTW lf{};
    lf.lfCharSet = DEFAULT_CHARSET;
    lstrcpynW(lf.lfFaceName, lpszFaceName ? lpszFaceName : L"", LF_FACESIZE);
    HDC hDC = pDC ? pDC->m_hDC : ::GetDC(nullptr);
    // Tenths of a point to logical units: points x dpi / 72.
    POINT pt = {0, ::MulDiv(nPointSize, ::GetDeviceCaps(hDC, LOGPIXELSY), 720)};
    POINT origin = {0, 0};
    ::DPtoLP(hDC, &pt, 1);
    ::DPtoLP(hDC, &origin, 1);
    // Example: 120 tenths at 96 dpi gives MulDiv(120, 96, 720) = 16 device pixels. DPtoLP maps
    // this into the DC's logical units, and the result is negated because a negative lfHeight asks
    // for character height rather than cell height.
    lf.lfHeight = -std::abs(pt.y - origin.y);
    // The screen DC is released only when this function obtained it; a caller's DC is left alone.
    if (!pDC)
        ::ReleaseDC(nullptr, hDC);
    return CreateFontIndirect(&lf);
}

BOOL CBitmap::LoadBitmap(UINT nIDResource)
{
    return LoadBitmap(MAKEINTRESOURCEW(nIDResource));
}

BOOL CBitmap::LoadBitmap(LPCTSTR lpszResourceName)
{
    return Attach(::LoadBitmapW(AfxGetResourceHandle(), lpszResourceName));
}

BOOL CBitmap::CreateCompatibleBitmap(CDC* pDC, int nWidth, int nHeight)
{
    return Attach(::CreateCompatibleBitmap(pDC->m_hDC, nWidth, nHeight));
}

// ---- Device contexts ----

BOOL CDC::Attach(HDC hDC)
{
    // Unlike CGdiObject::Attach, this fails rather than replacing a DC already held, and the new
    // handle is not stored.
    if (!hDC || m_hDC)
        return FALSE;
    m_hDC = hDC;
    return TRUE;
}

HDC CDC::Detach()
{
    HDC hDC = m_hDC;
    m_hDC = nullptr;
    return hDC;
}

BOOL CDC::DeleteDC()
{
    if (!m_hDC)
        return FALSE;
    // Detach empties the wrapper first, so the destructor's later DeleteDC call does nothing.
    return ::DeleteDC(Detach());
}

CDC* CDC::FromHandle(HDC hDC)
{
    // Delegates to ZfTemporary, passing the thread's tempDCs list and the member that holds the DC
    // handle.
    return ZfTemporary(ZfGetThreadState().tempDCs, hDC, &CDC::m_hDC);
}

CPen* CDC::SelectObject(CPen* pPen)
{
    // Wraps the previously selected pen, so callers can reselect it to restore the DC. If
    // ::SelectObject fails it returns null, and FromHandle then gives null.
    return CPen::FromHandle(static_cast<HPEN>(::SelectObject(m_hDC, pPen->GetSafeHandle())));
}

CBrush* CDC::SelectObject(CBrush* pBrush)
{
    return CBrush::FromHandle(static_cast<HBRUSH>(::SelectObject(m_hDC, pBrush->GetSafeHandle())));
}

CFont* CDC::SelectObject(CFont* pFont)
{
    return CFont::FromHandle(static_cast<HFONT>(::SelectObject(m_hDC, pFont->GetSafeHandle())));
}

CBitmap* CDC::SelectObject(CBitmap* pBitmap)
{
    return CBitmap::FromHandle(static_cast<HBITMAP>(::SelectObject(m_hDC, pBitmap->GetSafeHandle())));
}

CGdiObject* CDC::SelectStockObject(int nIndex)
{
    return CGdiObject::FromHandle(::SelectObject(m_hDC, ::GetStockObject(nIndex)));
}

CPoint CDC::MoveTo(int x, int y)
{
    POINT previous{};
    ::MoveToEx(m_hDC, x, y, &previous);
    return CPoint(previous);
}

// Uses ExtTextOutW with ETO_OPAQUE and no text to paint only the background. The DC's background
// colour stays set to clr afterwards.
void CDC::FillSolidRect(LPCRECT lpRect, COLORREF clr)
{
    ::SetBkColor(m_hDC, clr);
    ::ExtTextOutW(m_hDC, 0, 0, ETO_OPAQUE, lpRect, nullptr, 0, nullptr);
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF clr)
{
    RECT rect = {x, y, x + cx, y + cy};
    FillSolidRect(&rect, clr);
}

void CDC::Draw3dRect(LPCRECT lpRect, COLORREF clrTopLeft, COLORREF clrBottomRight)
{
    Draw3dRect(lpRect->left, lpRect->top, lpRect->right - lpRect->left, lpRect->bottom - lpRect->top, clrTopLeft,
               clrBottomRight);
}

void CDC::Draw3dRect(int x, int y, int cx, int cy, COLORREF clrTopLeft, COLORREF clrBottomRight)
{
    // With x=10, y=10, cx=5, cy=4, the top edge is {10,10,14,11} and the left edge is
    // {10,10,11,13}. The two right/bottom calls use negative extents, giving {15,10,14,14} and
    // {10,14,15,13}, which reach back from x+cx and y+cy.
    FillSolidRect(x, y, cx - 1, 1, clrTopLeft);
    FillSolidRect(x, y, 1, cy - 1, clrTopLeft);
    FillSolidRect(x + cx, y, -1, cy, clrBottomRight);
    FillSolidRect(x, y + cy, cx, -1, clrBottomRight);
}

CSize CDC::GetTextExtent(LPCTSTR lpszString, int nCount) const
{
    SIZE size{};
    ::GetTextExtentPoint32W(m_hDC, lpszString, nCount, &size);
    return CSize(size);
}

CBrush* CDC::GetHalftoneBrush()
{
    // One brush per thread, kept for the thread's life like the framework's other per-thread state.
    static thread_local CBrush* brush = [] {
        WORD pattern[8];
        for (int i = 0; i < 8; ++i)
            pattern[i] = static_cast<WORD>(0x5555 << (i & 1));
        HBITMAP bitmap = ::CreateBitmap(8, 8, 1, 1, pattern);
        CBrush* b = new CBrush;
        b->CreatePatternBrush(bitmap);
        ::DeleteObject(bitmap);
        return b;
    }();
    return brush;
}

void CDC::DrawDragRect(LPCRECT lpRect, SIZE size, LPCRECT lpRectLast, SIZE sizeLast, CBrush* pBrush,
                       CBrush* pBrushLast)
{
    // The frame of a rectangle is the rectangle minus its inside shrunk by the frame size.
    auto frame = [](LPCRECT rect, SIZE frameSize, CRgn& rgn) {
        CRect inside(rect);
        inside.DeflateRect(frameSize.cx, frameSize.cy);
        // If the frame size exceeds half the rectangle, DeflateRect inverts inside and the
        // intersection empties it, so the frame becomes the whole rectangle.
        inside.IntersectRect(&inside, rect);
        CRgn insideRgn;
        rgn.CreateRectRgnIndirect(rect);
        insideRgn.CreateRectRgnIndirect(&inside);
        rgn.CombineRgn(&rgn, &insideRgn, RGN_XOR);
    };
    if (!pBrush)
        pBrush = GetHalftoneBrush();
    if (!pBrushLast)
        pBrushLast = pBrush;

    CRgn rgnNew;
    frame(lpRect, size, rgnNew);
    CRgn rgnUpdate;
    CRgn rgnLast;
    if (lpRectLast) {
        frame(lpRectLast, sizeLast, rgnLast);
        // Only where the two frames differ is anything inverted.
        rgnUpdate.CreateRectRgn(0, 0, 0, 0);
        // rgnUpdate needed a real (empty) region first, because CombineRgn writes into an existing
        // destination region.
        rgnUpdate.CombineRgn(&rgnLast, &rgnNew, RGN_XOR);
    }
    auto invert = [this](CRgn& rgn, CBrush* brush) {
        SelectClipRgn(&rgn);
        CRect box;
        GetClipBox(&box);
        CBrush* old = SelectObject(brush);
        // The clip region limits PatBlt to the frame shape; the clip box only bounds the area
        // blitted. On exit the DC has no clip region, whatever it had before.
        PatBlt(box.left, box.top, box.Width(), box.Height(), PATINVERT);
        SelectObject(old);
        SelectClipRgn(nullptr);
    };
    // The XOR shortcut only works with one brush: an area inverted twice by the same pattern is
    // unchanged. With two brushes, the old frame is undone with its own brush and the new one
    // drawn separately.
    if (pBrush != pBrushLast && lpRectLast) {
        invert(rgnLast, pBrushLast);
        invert(rgnNew, pBrush);
    } else {
        // With no previous rectangle this just draws the new frame. Otherwise the symmetric
        // difference erases the old parts and draws the new parts in one pass.
        invert(lpRectLast ? rgnUpdate : rgnNew, pBrush);
    }
}

CPaintDC::CPaintDC(CWnd* pWnd) : m_hWnd(pWnd->m_hWnd)
{
    // pWnd is dereferenced directly, so it must not be null. m_ps receives the paint information
    // EndPaint needs later.
    Attach(::BeginPaint(m_hWnd, &m_ps));
}

CPaintDC::~CPaintDC()
{
    ::EndPaint(m_hWnd, &m_ps);
    // EndPaint runs first, while m_ps and the handle are still valid. Detaching afterwards stops
    // the base destructor from calling DeleteDC on a paint DC.
    Detach();
}

CClientDC::CClientDC(CWnd* pWnd) : m_hWnd(pWnd->GetSafeHwnd())
{
    Attach(::GetDC(m_hWnd));
}

// Detach empties the wrapper and hands the handle to ReleaseDC. Without it, the base destructor
// would delete the DC instead of releasing it.
CClientDC::~CClientDC()
{
    ::ReleaseDC(m_hWnd, Detach());
}

CWindowDC::CWindowDC(CWnd* pWnd) : m_hWnd(pWnd->GetSafeHwnd())
{
    Attach(::GetWindowDC(m_hWnd));
}

CWindowDC::~CWindowDC()
{
    ::ReleaseDC(m_hWnd, Detach());
}
