/*
 * Builds and shows a shaped balloon window. ComputeBalloonLayout turns the measured text into
 * sizes for the box, its corners and the pointer. Layout measures the text with the balloon font,
 * builds a window region from five resource images keyed on magenta, sets that region, then moves
 * and sizes the window. OnPaint fills the region with the background colour and draws the text.
 * The setters store a value and lay the balloon out again only while it is visible.
 */
#include "ZBToolTip.h"

#include <algorithm>

#include "SkinRegion.h"
#include "ZDib.h"

namespace {

const wchar_t kClassName[] = L"ToolTip Window";
const wchar_t* const kImageNames[5] = {L"IDR_TRANS_LT", L"IDR_TRANS_RT", L"IDR_TRANS_LB", L"IDR_TRANS_RB",
                                       L"IDR_TRANS_TOP"};
enum { kLT, kRT, kLB, kRB, kTop };
constexpr COLORREF kMagenta = RGB(255, 0, 255);

// The "STATIC" class under our own name, so the balloon is told apart from other statics.
bool RegisterBalloonClass()
{
    HINSTANCE instance = AfxGetInstanceHandle();
    WNDCLASSW wc = {};
    // The class is registered once per process; a later call finds it and returns true.
    if (::GetClassInfoW(instance, kClassName, &wc))
        return true;
    if (!::GetClassInfoW(nullptr, L"STATIC", &wc))
        return false;
    // The copy keeps the STATIC window procedure and styles; only the instance and the name
    // change.
    wc.hInstance = instance;
    wc.lpszClassName = kClassName;
    return ::RegisterClassW(&wc) != 0;
}

// A shape image from the resources: the bitmap loader first, then the system's picture decoder.
bool LoadTransImage(const wchar_t* name, ZDib& image)
{
    HINSTANCE module = AfxGetResourceHandle();
    HRSRC found = ::FindResourceW(module, name, L"TRANS");
    if (!found)
        return false;
    HGLOBAL loaded = ::LoadResource(module, found);
    const DWORD size = ::SizeofResource(module, found);
    const BYTE* data = loaded ? static_cast<const BYTE*>(::LockResource(loaded)) : nullptr;
    // Fails on a missing, unloadable or empty resource.
    if (!data || !size)
        return false;
    return image.LoadBmpFromMemory(data, size) || image.LoadPictureFromMemory(data, size);
}

// Deletes its region on scope exit, so every early return in Layout frees the pieces; setting h to
// null hands the region over.
struct RegionHolder {
    HRGN h = nullptr;
    ~RegionHolder()
    {
        if (h)
            ::DeleteObject(h);
    }
};

// The piece placed at (x, y) is combined into the result; false when the system refuses.
bool CombineAt(HRGN result, HRGN piece, int x, int y, int mode)
{
    ::OffsetRgn(piece, x, y);
    // The piece is moved back afterwards, so it is left as it was.
    const bool ok = ::CombineRgn(result, result, piece, mode) != ERROR;
    ::OffsetRgn(piece, -x, -y);
    return ok;
}

}  // namespace

SBalloonLayout ComputeBalloonLayout(SIZE text, int maxWidth, int margin, int tailPos)
{
    SBalloonLayout layout = {};
    int w = std::max<int>(text.cx, kBalloonMinWidth);
    int h = text.cy;
    const int m = std::max(maxWidth, kBalloonMinWidth);
    int lines = 1;
    // Width above the maximum is counted in whole rows of the maximum: text of 130 x 14 with a
    // maximum of 100 gives 2 lines and a 100 x 28 area.
    while (w > m) {
        w -= m;
        ++lines;
    }
    if (lines > 1) {
        h *= lines;
        w = m;
    }
    layout.textWidth = w;
    layout.textHeight = h;
    layout.lines = lines;
    const int t = kBalloonTailHeight;
    SetRect(&layout.body, 0, 0, w + margin, h + margin + t);
    layout.corners[kLT] = {0, 0};
    // The corners sit 12 pixels in from the right and bottom of the w + m by h + m area: w 100, h
    // 28 and margin 10 put RB at (98, 26).
    layout.corners[kRT] = {w + margin - t, 0};
    layout.corners[kLB] = {0, h + margin - t};
    layout.corners[kRB] = {w + margin - t, h + margin - t};
    // The pointer x is at least 12 and at most margin / 2 + w - 12: with margin 10 and w 100, a
    // request of 10 becomes 12 and 200 becomes 93.
    int tail = tailPos;
    if (tail <= 11)
        tail = 12;
    else
        tail = std::min(tail, margin / 2 + w - 12);
    layout.tail = tail;
    layout.window = {w + margin, h + margin + t};
    return layout;
}

BEGIN_MESSAGE_MAP(ZBToolTip, CWnd)
    ON_WM_PAINT()
END_MESSAGE_MAP()

ZBToolTip::ZBToolTip() : m_strText(L"툴팁 메시지 테스트입니다.")
{
}

ZBToolTip::~ZBToolTip()
{
    if (m_hWnd)
        DestroyWindow();
}

void ZBToolTip::RelayoutIfVisible()
{
    if (m_hWnd && IsWindowVisible())
        Layout();
}

void ZBToolTip::SetText(LPCTSTR text)
{
    m_strText = text ? text : L"";
    RelayoutIfVisible();
}

void ZBToolTip::SetBkColor(COLORREF color)
{
    m_bkRed = GetRValue(color);
    m_bkGreen = GetGValue(color);
    m_bkBlue = GetBValue(color);
    if (m_hWnd && IsWindowVisible())
        Invalidate();
}

void ZBToolTip::SetMaxWidth(int width)
{
    // Widths below 48 are raised to 48.
    m_nMaxWidth = std::max(width, kBalloonMinWidth);
    RelayoutIfVisible();
}

void ZBToolTip::SetTailPos(int x)
{
    m_nTailPos = x;
    RelayoutIfVisible();
}

void ZBToolTip::SetMargin(int pixels)
{
    m_nMargin = pixels;
    RelayoutIfVisible();
}

void ZBToolTip::SetOwner(CWnd* owner)
{
    // The call is ignored once the window exists, because the parent is fixed at creation.
    if (!m_hWnd)
        m_pOwner = owner;
}

void ZBToolTip::MoveTo(int x, int y)
{
    if (m_pOwner && m_pOwner->GetSafeHwnd()) {
        RECT owner;
        m_pOwner->GetWindowRect(&owner);
        m_x = owner.left + x;
        // The given point is relative to the owner's window when there is one. The window goes 12
        // pixels higher so that its pointer row lies above the point.
        m_y = owner.top + y - kBalloonTailHeight;
    } else {
        m_x = x;
        m_y = y - kBalloonTailHeight;
    }
    if (m_hWnd)
        SetWindowPos(m_pOwner, m_x, m_y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}

BOOL ZBToolTip::CreateBalloon()
{
    if (!RegisterBalloonClass())
        return FALSE;
    // WS_POPUP | WS_CHILD as the balloon has always been made; see the style note in docs/studio-ui.md.
    return CreateEx(0, kClassName, L"ToolTip Window", WS_POPUP | WS_CHILD, 0, 0, 100, 100,
                    m_pOwner->GetSafeHwnd(), nullptr);
}

void ZBToolTip::Show()
{
    if (!m_hWnd) {
        CreateBalloon();
        return;
    }
    Layout();
    ShowWindow(SW_SHOW);
}

void ZBToolTip::Hide()
{
    if (m_hWnd)
        ShowWindow(SW_HIDE);
}

HFONT ZBToolTip::CreateBalloonFont() const
{
    return ::CreateFontW(-11, 0, 0, 0, FW_HEAVY, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                         CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS, L"Tahoma");
}

BOOL ZBToolTip::Layout()
{
    if (!m_hWnd)
        return FALSE;
    SIZE text = {0, 0};
    {
        // Measures with the same font OnPaint draws with; the font is created and deleted on each
        // call.
        HDC dc = ::GetDC(m_hWnd);
        HFONT font = CreateBalloonFont();
        HGDIOBJ old = ::SelectObject(dc, font);
        ::GetTextExtentPoint32W(dc, m_strText, m_strText.GetLength(), &text);
        ::SelectObject(dc, old);
        ::DeleteObject(font);
        ::ReleaseDC(m_hWnd, dc);
    }
    const SBalloonLayout layout = ComputeBalloonLayout(text, m_nMaxWidth, m_nMargin, m_nTailPos);

    RegionHolder pieces[5];
    for (int i = 0; i < 5; ++i) {
        ZDib image;
        if (!LoadTransImage(kImageNames[i], image))
            return FALSE;
        pieces[i].h = RegionFromBitmap(image, kMagenta);
        if (!pieces[i].h)
            return FALSE;
    }

    RegionHolder shape;
    shape.h = ::CreateRectRgnIndirect(&layout.body);
    if (!shape.h)
        return FALSE;
    // The four corner shapes are cut out of the body. The body then moves down by the pointer row
    // before the top piece is added at the pointer x.
    for (int i = kLT; i <= kRB; ++i) {
        if (!CombineAt(shape.h, pieces[i].h, layout.corners[i].x, layout.corners[i].y, RGN_DIFF))
            return FALSE;
    }
    ::OffsetRgn(shape.h, 0, kBalloonTailHeight);
    if (!CombineAt(shape.h, pieces[kTop].h, layout.tail, 0, RGN_OR))
        return FALSE;
    if (!SetWindowRgn(shape.h, TRUE))
        return FALSE;
    shape.h = nullptr;  // the system's now
    // The window is placed after the owner in z-order and shown without taking activation.
    SetWindowPos(m_pOwner, m_x, m_y, layout.window.cx, layout.window.cy, SWP_SHOWWINDOW | SWP_NOACTIVATE);
    return TRUE;
}

void ZBToolTip::OnPaint()
{
    CPaintDC dc(this);
    RECT client;
    GetClientRect(&client);
    dc.FillSolidRect(&client, RGB(m_bkRed, m_bkGreen, m_bkBlue));
    HFONT font = CreateBalloonFont();
    HGDIOBJ old = ::SelectObject(dc.GetSafeHdc(), font);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(RGB(255, 255, 255));
    // The text area is inset by half the margin on the left and moved below the pointer row.
    RECT text = client;
    ::OffsetRect(&text, m_nMargin / 2, m_nMargin / 2 + kBalloonTailHeight);
    text.right -= m_nMargin;
    text.bottom -= m_nMargin;
    dc.DrawText(m_strText, &text, DT_CENTER | DT_WORDBREAK | DT_EDITCONTROL);
    ::SelectObject(dc.GetSafeHdc(), old);
    ::DeleteObject(font);
}
