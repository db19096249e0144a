/*
 * Base of the skin controls. It holds a control's rectangle in the window's client coordinates,
 * the shared back buffer, the owner window, the text slots, the font and the colours, and gives
 * do-nothing default handlers for input, timer and size events. ParseAttributes and ParseLayout
 * read the common XML attributes after construction. Painting goes into the back buffer, and
 * changes reach the host window as WM_ZXSKINCONTROL_* messages carrying either this control or a
 * notify record. The free parsers at the end turn skin strings into colours, DrawText flags,
 * hit-test codes and cursor ids.
 */
#include "ZXConBase.h"

#include "ZDib.h"
#include "ZXRichText.h"
#include "ZXSkinErrors.h"
#include "ZXSkinMessages.h"
#include "ZXSubFont.h"
#include "ZXWindowBase.h"

#include <cwchar>

namespace {

// One entry of a name-to-number table, searched by LookupName.
struct NamedValue {
    const wchar_t* name;
    long value;
};

// The value of the name (compared exactly), else the fallback.
template <size_t N>
long LookupName(const NamedValue (&table)[N], const wchar_t* name, long fallback)
{
    // A linear scan using case-sensitive wcscmp. A null name skips the scan and returns the
    // fallback.
    if (name)
        for (const NamedValue& entry : table)
            if (wcscmp(name, entry.name) == 0)
                return entry.value;
    return fallback;
}

}  // namespace

// An m_minSize of -1 means no minimum, and a shadow colour of -1 means no shadow; IsTooSmall and
// DrawTextSlot test for these values. The default text format is one vertically centred line
// without & prefixes. m_nNcHitTest starts at -1, the value of HTTRANSPARENT.
ZXConBase::ZXConBase(ZXWindowBase* owner)
    : m_nDebug(0),
      m_nErrorCode(0),
      m_rect(),
      m_pBackBuffer(nullptr),
      m_hWnd(nullptr),
      m_nIDKind(0),
      m_ID(-1),
      m_ID2(0),
      m_CMD(0),
      m_RCMD(0),
      m_hNativeWnd(nullptr),
      m_pOwner(owner),
      m_rcInnerGaps(),
      m_rcGaps(),
      m_minSize{-1, -1},
      m_bUseRichText(0),
      m_bEnable(1),
      m_nNcHitTest(-1),
      m_nTextFormat(DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX),
      m_pFont(nullptr),
      m_clrText(0),
      m_clrShadow(static_cast<COLORREF>(-1)),
      m_bShow(1),
      m_bRender(1),
      m_hCursor(nullptr),
      m_nInnerWidth(0),
      m_nInnerHeight(0),
      m_nFlags(0)
{
}

ZXConBase::~ZXConBase() = default;

namespace {

// Four numbers over an emptied rectangle: what does not parse reads 0.
void ScanFour(const CString& text, RECT& rect)
{
    // The rectangle is zeroed first because swscanf stops at the first field that does not match,
    // so "1,2" leaves right and bottom at 0.
    rect = RECT();
    swscanf(text, L"%d,%d,%d,%d", &rect.left, &rect.top, &rect.right, &rect.bottom);
}

}  // namespace

// Keeps the window and back buffer that later painting and messages rely on, then reads the
// optional common attributes. Attributes read through GetAttribute are assigned only when present.
// Always returns true.
bool ZXConBase::ParseAttributes(HWND hWnd, ZDib* backBuffer, CXmlNode* element)
{
    m_hWnd = hWnd;
    m_pBackBuffer = backBuffer;
    CString value;
    if (element->GetAttribute(L"Tooltip", value)) {
        m_strTooltip = value;
        // The same "$" rule as ReadSkinValue, written out inline.
        if (value.Left(1) == L"$" && m_pOwner)
            m_strTooltip = m_pOwner->GetSkinText(value);
    }
    if (element->GetAttribute(L"InnerGaps", value))
        ScanFour(value, m_rcInnerGaps);
    // Two numbers scan over what is there: a missing height keeps "no limit".
    if (element->GetAttribute(L"MinSize", value))
        swscanf(value, L"%d,%d", &m_minSize.cx, &m_minSize.cy);
    if (element->GetAttribute(L"UseGDT", value))
        m_bUseRichText = value == L"true" || value == L"1";
    if (element->GetAttribute(L"NcHitTest", value))
        m_nNcHitTest = ParseNcHitTest(value);
    element->GetAttributeInt(L"Show", m_bShow);
    element->GetAttributeInt(L"Enable", m_bEnable);
    if (element->GetAttribute(L"CursorName", value))
        m_hCursor = m_pOwner ? m_pOwner->FindCursor(value) : nullptr;
    element->GetAttributeInt(L"Debug", m_nDebug);
    if (element->GetAttribute(L"ControlData", value))
        m_strControlData = value;
    return true;
}

void ZXConBase::Destroy() {}

// The size is compared before the rectangle is overwritten, so OnSize runs only when the width or
// height changes and not on a pure move. The repaint comes after OnSize, so it sees the new
// layout.
void ZXConBase::SetRect(int x, int y, int cx, int cy, BOOL bRepaint)
{
    const bool resized = m_rect.right - m_rect.left != cx || m_rect.bottom - m_rect.top != cy;
    ::SetRect(&m_rect, x, y, x + cx, y + cy);
    if (resized)
        OnSize(cx, cy);
    if (bRepaint)
        Paint();
}

// The base draws nothing unless skin debugging is on, either globally or for this control. It then
// draws a red one-pixel outline of the rectangle and, at level 2, both diagonals. It always
// returns 1.
int ZXConBase::Paint()
{
    const int skinLevel = ZXWindowBase::GetSkinDebugLevel();
    if ((!skinLevel && !m_nDebug) || !m_pBackBuffer || IsRectEmpty(&m_rect))
        return 1;
    HDC dc = m_pBackBuffer->GetDC();
    if (!dc)
        return 1;
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    // r and b are the last pixels inside the rectangle, since a RECT's right and bottom edges are
    // exclusive.
    const int l = m_rect.left, t = m_rect.top, r = m_rect.right - 1, b = m_rect.bottom - 1;
    const POINT outline[] = {{l, t}, {r, t}, {r, b}, {l, b}, {l, t}};
    Polyline(dc, outline, 5);
    if (skinLevel == 2 || m_nDebug == 2) {
        // LineTo leaves out its end point.
        MoveToEx(dc, l, t, nullptr);
        LineTo(dc, r, b);
        SetPixelV(dc, r, b, RGB(255, 0, 0));
        MoveToEx(dc, r, t, nullptr);
        LineTo(dc, l, b);
        SetPixelV(dc, l, b, RGB(255, 0, 0));
    }
    // The old pen goes back into the DC before DeleteObject, because a pen still selected into a
    // DC is not deleted.
    SelectObject(dc, oldPen);
    DeleteObject(pen);
    GdiFlush();
    return 1;
}

void ZXConBase::GetRect(RECT* rect) { *rect = m_rect; }

void ZXConBase::GetScreenRect(RECT* rect)
{
    *rect = m_rect;
    // Mapping to a null window gives screen coordinates; the RECT is passed as its two corner
    // POINTs.
    MapWindowPoints(m_hWnd, nullptr, reinterpret_cast<POINT*>(rect), 2);
}

void ZXConBase::GetSize(SIZE* size)
{
    size->cx = m_rect.right - m_rect.left;
    size->cy = m_rect.bottom - m_rect.top;
}

namespace {

const NamedValue kAlignNames[] = {
    {L"left", ZXALIGN_LEFT},         {L"top", ZXALIGN_TOP},
    {L"bottom", ZXALIGN_BOTTOM},     {L"right", ZXALIGN_RIGHT},
    {L"client", ZXALIGN_CLIENT},     {L"center", ZXALIGN_CENTER},
    {L"popup", ZXALIGN_POPUP},       {L"lefttop", ZXALIGN_LEFTTOP},
    {L"righttop", ZXALIGN_RIGHTTOP}, {L"rightbottom", ZXALIGN_RIGHTBOTTOM},
    {L"leftbottom", ZXALIGN_LEFTBOTTOM}, {L"none", ZXALIGN_NONE},
    {L"nomove", ZXALIGN_NOMOVE},
};

// The leading integer of a size; a trailing '%' makes it a percentage.
int ReadSize(const CString& value, int& percent)
{
    // "50%" sets percent and returns 50, since _wtoi stops at the '%'. percent is only ever set
    // here, never cleared.
    if (!value.IsEmpty() && value[value.GetLength() - 1] == L'%')
        percent = 1;
    return _wtoi(value);
}

}  // namespace

// Align is required: errorCode 1 when it is missing, 2 when its value is not in kAlignNames. Rect
// overrides the four edge attributes. It is read before Width and Height, so that with align none
// those can still derive the right and bottom edges from the final left and top.
bool ZXConBase::ParseLayout(CXmlNode* element, SLayoutParam* layout, int* errorCode)
{
    CString value;
    if (!element->GetAttribute(L"Align", value)) {
        *errorCode = 1;
        return false;
    }
    const int kind = static_cast<int>(LookupName(kAlignNames, value, -1));
    if (kind < 0) {
        *errorCode = 2;
        return false;
    }
    layout->nAlign = kind;
    element->GetAttributeInt(L"Left", layout->nLeft);
    element->GetAttributeInt(L"Top", layout->nTop);
    element->GetAttributeInt(L"Right", layout->nRight);
    element->GetAttributeInt(L"Bottom", layout->nBottom);
    if (element->GetAttribute(L"Rect", value)) {
        RECT r;
        ScanFour(value, r);
        layout->nLeft = r.left;
        layout->nTop = r.top;
        layout->nRight = r.right;
        layout->nBottom = r.bottom;
    }
    if (element->GetAttribute(L"Width", value)) {
        // Width and Height share the single bPercent flag, so a '%' on either one marks both as
        // percentages.
        layout->nWidth = ReadSize(value, layout->bPercent);
        if (kind == ZXALIGN_NONE)
            layout->nRight = layout->nLeft + layout->nWidth;
    }
    if (element->GetAttribute(L"Height", value)) {
        layout->nHeight = ReadSize(value, layout->bPercent);
        if (kind == ZXALIGN_NONE)
            layout->nBottom = layout->nTop + layout->nHeight;
    }
    if (element->GetAttribute(L"Gaps", value)) {
        // The gaps are kept on the control as well as copied into the layout.
        ScanFour(value, m_rcGaps);
        layout->nGapLeft = m_rcGaps.left;
        layout->nGapTop = m_rcGaps.top;
        layout->nGapRight = m_rcGaps.right;
        layout->nGapBottom = m_rcGaps.bottom;
    }
    return true;
}

void ZXConBase::OnSize(int, int) {}

void ZXConBase::SetText(const wchar_t* text, int index)
{
    // An index outside the slots is ignored. A valid change is redrawn at once, because
    // Invalidate's message is sent.
    if (index < 0 || index >= kTextSlots)
        return;
    m_strText[index] = text;
    Invalidate();
}

void ZXConBase::SetTextColor(COLORREF colour) { m_clrText = colour; }
void ZXConBase::Rebuild() {}
int ZXConBase::OnColorThemeChanged(const int*) { return 0; }
// A disabled control shows no cursor of its own.
HCURSOR ZXConBase::GetCursor(POINT) { return m_bEnable ? m_hCursor : nullptr; }
BOOL ZXConBase::OnMouseMove(int, int, BOOL, int*) { return FALSE; }
BOOL ZXConBase::OnMouseLeave() { return FALSE; }
BOOL ZXConBase::OnButtonDown(int, int, int, int*) { return FALSE; }
BOOL ZXConBase::OnButtonUp(int, int, int, BOOL) { return FALSE; }
BOOL ZXConBase::OnMouseWheel(int, int, int, int) { return FALSE; }

BOOL ZXConBase::HitTest(int x, int y)
{
    // x and y are relative to the control's top-left corner, as ToControlPoint produces them; the
    // right and bottom edges fall outside.
    return x >= 0 && y >= 0 && x < m_rect.right - m_rect.left && y < m_rect.bottom - m_rect.top;
}

void ZXConBase::OnTimer(int) {}
BOOL ZXConBase::OnKeyDown(UINT, UINT, UINT) { return FALSE; }
BOOL ZXConBase::OnKeyUp(UINT, UINT, UINT) { return FALSE; }

LRESULT ZXConBase::SendNotify(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!IsWindow(m_hWnd))
        return 0;
    // The record lives on this stack. SendMessageW returns only after the window has handled it,
    // so the pointer stays valid throughout. The last field is 1 here and 0 in PostNotify.
    SNotifyRecord record = {message, wParam, lParam, 1};
    return SendMessageW(m_hWnd, WM_ZXSKINCONTROL_NOTIFY, reinterpret_cast<WPARAM>(&record), 0);
}

LRESULT ZXConBase::PostNotify(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!IsWindow(m_hWnd))
        return 0;
    // Sent all the same: the record lives on this stack; the flag only tells the window to post
    // the inner message onward.
    SNotifyRecord record = {message, wParam, lParam, 0};
    return SendMessageW(m_hWnd, WM_ZXSKINCONTROL_NOTIFY, reinterpret_cast<WPARAM>(&record), 0);
}

void ZXConBase::Invalidate()
{
    // Invalidate is sent and waits for the window. Refresh is posted and returns at once, so the
    // redraw requested by SetShow happens later.
    if (IsWindow(m_hWnd))
        SendMessageW(m_hWnd, WM_ZXSKINCONTROL_INVALIDCONTROL, reinterpret_cast<WPARAM>(this), 0);
}

void ZXConBase::Refresh()
{
    if (IsWindow(m_hWnd))
        PostMessageW(m_hWnd, WM_ZXSKINCONTROL_REFRESHCONTROL, reinterpret_cast<WPARAM>(this), 0);
}

void ZXConBase::SetEnable(BOOL bEnable, BOOL bRedraw)
{
    // An unchanged state returns early, so no redraw is requested; SetShow has no such check.
    if (m_bEnable == bEnable)
        return;
    m_bEnable = bEnable;
    if (bRedraw)
        Invalidate();
}

void ZXConBase::SetShow(BOOL bShow, BOOL bRedraw)
{
    m_bShow = bShow;
    if (bRedraw)
        Refresh();
}

void ZXConBase::SetTimer(int key, UINT elapseMs)
{
    if (m_pOwner)
        m_pOwner->SetControlTimer(this, key, elapseMs);
}

LRESULT ZXConBase::NotifySkinHost(int code, LPARAM value)
{
    return m_pOwner ? m_pOwner->NotifyTopHost(code, value) : 0;
}

CString ZXConBase::GetText(int index) const
{
    if (index < 0 || index >= kTextSlots)
        return CString();
    return m_strText[index];
}

ZDib* ZXConBase::GetImage(const wchar_t* name)
{
    return m_pOwner ? m_pOwner->GetOrLoadImage(name, TRUE) : nullptr;
}

void ZXConBase::SetImageError(const wchar_t* name)
{
    // The error detail comes from the owner when there is one, otherwise it is just the image
    // name.
    SetError(ZXERR_IMAGE_OPEN, L"%s", (m_pOwner ? m_pOwner->ImageErrorDetail(name) : CString(name)).GetString());
}

bool ZXConBase::IsTooSmall() const
{
    // An empty rectangle always counts as too small. A minimum of 0 or -1 in either direction is
    // not checked.
    if (IsRectEmpty(&m_rect))
        return true;
    return (m_minSize.cx > 0 && m_minSize.cx > m_rect.right - m_rect.left) ||
           (m_minSize.cy > 0 && m_minSize.cy > m_rect.bottom - m_rect.top);
}

POINT ZXConBase::ToControlPoint(POINT clientPoint) const
{
    return POINT{clientPoint.x - m_rect.left, clientPoint.y - m_rect.top};
}

// Draws one text slot inside the control's rectangle less its inner gaps, either as rich text or
// as plain text with an optional shadow offset by 1,1. The shadow is drawn first so the text
// covers it. The background mode and, on the GDI path, the DC's text colour are restored before
// the DC is released.
void ZXConBase::DrawTextSlot(int index)
{
    if (index < 0 || index >= kTextSlots || m_strText[index].IsEmpty() || !m_pBackBuffer)
        return;
    HDC dc = m_pBackBuffer->GetDC();
    if (!dc)
        return;
    RECT rc = {m_rect.left + m_rcInnerGaps.left, m_rect.top + m_rcInnerGaps.top, m_rect.right - m_rcInnerGaps.right,
               m_rect.bottom - m_rcInnerGaps.bottom};
    const CString& text = m_strText[index];
    if (m_bUseRichText) {
        DrawRichText(dc, text, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
                     TextFormatToRichFlags(m_nTextFormat) | 0x21, 0x7FFFFFFF, static_cast<COLORREF>(-1));
    } else {
        const int oldMode = SetBkMode(dc, TRANSPARENT);
        RECT shadow = rc;
        OffsetRect(&shadow, 1, 1);
        if (m_pFont) {
            m_pFont->SelectFont(dc);
            if (m_clrShadow != static_cast<COLORREF>(-1))
                m_pFont->DrawText(dc, m_pBackBuffer, text, &shadow, m_nTextFormat, m_clrShadow);
            m_pFont->DrawText(dc, m_pBackBuffer, text, &rc, m_nTextFormat, m_clrText);
            m_pFont->DeselectFont(dc);
        } else {
            const COLORREF oldColour = GetTextColor(dc);
            if (m_clrShadow != static_cast<COLORREF>(-1)) {
                ::SetTextColor(dc, m_clrShadow);
                DrawTextW(dc, text, -1, &shadow, m_nTextFormat);
            }
            ::SetTextColor(dc, m_clrText);
            DrawTextW(dc, text, -1, &rc, m_nTextFormat);
            ::SetTextColor(dc, oldColour);
        }
        SetBkMode(dc, oldMode);
    }
    GdiFlush();
    m_pBackBuffer->ReleaseDC();
}

// ---------------------------------------------------------------------------------------------
// Parsers

namespace {

const NamedValue kColorNames[] = {
#include "ZXColorNames.inc"
};
// The table is filled from the included list, and the assertion fixes its length at 140 entries.
static_assert(sizeof(kColorNames) / sizeof(kColorNames[0]) == 140);

// Unpacks 0xRRGGBB into a COLORREF, whose byte order is 0x00BBGGRR.
COLORREF FromRgb(DWORD rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

}  // namespace

// The text is lowercased first, so names and hex digits match in any case. "#ff8000" gives
// RGB(255, 128, 0), and a shorter hex string leaves its missing channels at 0. "transparent" gives
// -1, which DrawTextSlot reads as no shadow. An unknown name falls back to 0, which is black.
COLORREF ParseColor(const wchar_t* text)
{
    CString lower = text ? text : L"";
    lower.MakeLower();
    if (lower.Left(1) == L"#") {
        unsigned int r = 0, g = 0, b = 0;
        swscanf(lower.GetString() + 1, L"%2x%2x%2x", &r, &g, &b);
        return RGB(r, g, b);
    }
    if (lower == L"transparent")
        return static_cast<COLORREF>(-1);
    return FromRgb(static_cast<DWORD>(LookupName(kColorNames, lower, 0)));
}

// Words are found as substrings anywhere in the text, so their order and separators do not matter.
// A null text yields 0, not the constructor's default format.
UINT ParseTextFormat(const wchar_t* text)
{
    static const struct {
        const wchar_t* word;
        UINT bits;
    } kWords[] = {
        {L"hcenter", DT_CENTER},       {L"right", DT_RIGHT},           {L"vcenter", DT_VCENTER},
        {L"bottom", DT_BOTTOM},        {L"wordbreak", DT_WORDBREAK},   {L"singleline", DT_SINGLELINE},
        {L"expandtabs", DT_EXPANDTABS}, {L"tabstop", DT_TABSTOP},      {L"noclip", DT_NOCLIP},
        {L"externalleading", DT_EXTERNALLEADING}, {L"noprefix", DT_NOPREFIX}, {L"internal", DT_INTERNAL},
        {L"pathellipsis", DT_PATH_ELLIPSIS}, {L"endellipsis", DT_END_ELLIPSIS},
    };
    UINT format = 0;
    if (!text)
        return format;
    for (const auto& w : kWords)
        if (wcsstr(text, w.word))
            format |= w.bits;
    return format;
}

int ParseNcHitTest(const wchar_t* name)
{
    static const NamedValue kCodes[] = {
        {L"HTTRANSPARENT", HTTRANSPARENT}, {L"HTNOWHERE", HTNOWHERE},   {L"HTCLIENT", HTCLIENT},
        {L"HTCAPTION", HTCAPTION},         {L"HTSYSMENU", HTSYSMENU},   {L"HTGROWBOX", HTGROWBOX},
        {L"HTSIZE", HTSIZE},               {L"HTMENU", HTMENU},         {L"HTHSCROLL", HTHSCROLL},
        {L"HTVSCROLL", HTVSCROLL},         {L"HTMINBUTTON", HTMINBUTTON}, {L"HTMAXBUTTON", HTMAXBUTTON},
        {L"HTLEFT", HTLEFT},               {L"HTRIGHT", HTRIGHT},       {L"HTTOP", HTTOP},
        {L"HTTOPLEFT", HTTOPLEFT},         {L"HTTOPRIGHT", HTTOPRIGHT}, {L"HTBOTTOM", HTBOTTOM},
        {L"HTBOTTOMLEFT", HTBOTTOMLEFT},   {L"HTBOTTOMRIGHT", HTBOTTOMRIGHT}, {L"HTBORDER", HTBORDER},
        {L"HTOBJECT", HTOBJECT},           {L"HTCLOSE", HTCLOSE},       {L"HTHELP", HTHELP},
    };
    // An unknown or null name gives -2, the value Windows defines as HTERROR.
    return static_cast<int>(LookupName(kCodes, name, -2));
}

UINT ParseCursorName(const wchar_t* name)
{
    static const NamedValue kCursors[] = {
        {L"IDC_APPSTARTING", 32650}, {L"IDC_ARROW", 32512},  {L"IDC_CROSS", 32515},    {L"IDC_HAND", 32649},
        {L"IDC_HELP", 32651},        {L"IDC_IBEAM", 32513},  {L"IDC_ICON", 32641},     {L"IDC_NO", 32648},
        {L"IDC_SIZE", 32640},        {L"IDC_SIZEALL", 32646}, {L"IDC_SIZENESW", 32643}, {L"IDC_SIZENS", 32645},
        {L"IDC_SIZENWSE", 32642},    {L"IDC_SIZEWE", 32644}, {L"IDC_UPARROW", 32516},  {L"IDC_WAIT", 32514},
    };
    // The numbers are the system cursor resource ids that the IDC_ constants stand for; an unknown
    // name gives 0.
    return static_cast<UINT>(LookupName(kCursors, name, 0));
}

// offsets holds three deltas, for red, green and blue. Each channel is summed in long long and
// clamped to 0..255, so 250 with +10 gives 255 and 5 with -10 gives 0.
COLORREF AddColorOffset(COLORREF colour, const int* offsets)
{
    auto channel = [](int value, int offset) {
        const long long v = static_cast<long long>(value) + offset;
        return static_cast<int>(v < 0 ? 0 : v > 255 ? 255 : v);
    };
    return RGB(channel(GetRValue(colour), offsets[0]), channel(GetGValue(colour), offsets[1]),
               channel(GetBValue(colour), offsets[2]));
}

// Maps DrawText bits onto the rich-text flag bits one by one. DT_NOPREFIX works the other way
// round: its absence sets 0x100.
UINT TextFormatToRichFlags(UINT format)
{
    UINT flags = 0;
    if (format & DT_CENTER)
        flags |= 0x08;
    if (format & DT_RIGHT)
        flags |= 0x10;
    if (format & DT_VCENTER)
        flags |= 0x40;
    if (format & DT_SINGLELINE)
        flags |= 0x04;
    if (format & DT_END_ELLIPSIS)
        flags |= 0x20;
    if (!(format & DT_NOPREFIX))
        flags |= 0x100;
    return flags;
}
