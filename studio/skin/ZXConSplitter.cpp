/*
 * Provides two drag-to-resize controls whose owner is expected to be a ZXWindowMain, since both
 * reach the window's ZXManAlign layout tree through it. ZXConSplitter is a static bar: a press
 * stores the associated control's layout node, its size and the screen cursor position, and each
 * move sets that node's width and height to the stored size plus the cursor's movement, then
 * refreshes the whole window. ZXConXSplitter draws a horizontal and a vertical bar that cross,
 * dividing its area into four panes. ComputePanes derives the pane sizes from the stored pane
 * width and height, the alignment, the bar sizes and the minimums. Relayout places the four pane
 * controls' layout nodes around the bars, and dragging updates the stored sizes and relays out.
 */
#include "ZXConSplitter.h"

#include "ZDib.h"
#include "ZXManAlign.h"
#include "ZXSkinErrors.h"
#include "ZXWindowMain.h"

#include <algorithm>
#include <cwchar>

namespace {

// Returns null when the window, the control or the layout root is missing, and callers then do
// nothing.
ZXManAlign* FindLayoutNode(ZXWindowMain* window, ZXConBase* control)
{
    return window && control && window->m_pControlLayout ? window->m_pControlLayout->FindNode(control) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The bar

ZXConSplitter::ZXConSplitter(ZXWindowBase* owner)
    : ZXConStatic(owner),
      m_bDragging(0),
      m_nAssociateID(0),
      m_pAssociateNode(nullptr),
      m_ptPress(),
      m_nStartWidth(0),
      m_nStartHeight(0)
{
}

// AssociateControl is optional; when present, its name is resolved to an ID at parse time and
// fails if the owner is not a ZXWindowMain or the name is unknown.
bool ZXConSplitter::ParseAttributes(HWND hWnd, ZDib* backBuffer, CXmlNode* element)
{
    if (!ZXConStatic::ParseAttributes(hWnd, backBuffer, element))
        return false;
    CString name;
    if (element->GetAttribute(L"AssociateControl", name)) {
        auto* window = dynamic_cast<ZXWindowMain*>(m_pOwner);
        if (!window || !window->GetControlIDByName(name, &m_nAssociateID, TRUE)) {
            SetError(ZXERR_NO_SPLITTER_CONTROL, L"%s", name.GetString());
            return false;
        }
    }
    return true;
}

// This skips ZXConStatic::ParseLayout, so the bar gets no autosize from its image.
bool ZXConSplitter::ParseLayout(CXmlNode* element, SLayoutParam* layout, int* errorCode)
{
    return ZXConBase::ParseLayout(element, layout, errorCode);
}

BOOL ZXConSplitter::OnButtonDown(int, int, int, int* pCapture)
{
    if (!m_bEnable || IsTooSmall())
        return FALSE;
    auto* window = dynamic_cast<ZXWindowMain*>(m_pOwner);
    // The associated control and its node are looked up again on each press, and the starting size
    // is a snapshot taken at that press.
    ZXConBase* associate = window ? window->GetControl(static_cast<DWORD>(m_nAssociateID)) : nullptr;
    ZXManAlign* node = FindLayoutNode(window, associate);
    if (!node)
        return FALSE;
    m_pAssociateNode = node;
    m_nStartWidth = node->m_layout.nWidth;
    m_nStartHeight = node->m_layout.nHeight;
    ZXWindowBase::GetSkinCursorPos(&m_ptPress);
    m_bDragging = 1;
    *pCapture = 1;
    return TRUE;
}

BOOL ZXConSplitter::OnMouseMove(int, int, BOOL, int*)
{
    if (!m_bDragging || !m_pAssociateNode)
        return FALSE;
    // Screen coordinates: the bar itself moves under the pointer as the window is laid out again.
    POINT cursor;
    ZXWindowBase::GetSkinCursorPos(&cursor);
    // Both dimensions follow the pointer and are clamped at zero; a start width of 150 dragged 200
    // pixels left becomes 0.
    m_pAssociateNode->m_layout.nWidth = std::max(0, m_nStartWidth + static_cast<int>(cursor.x - m_ptPress.x));
    m_pAssociateNode->m_layout.nHeight = std::max(0, m_nStartHeight + static_cast<int>(cursor.y - m_ptPress.y));
    if (auto* window = dynamic_cast<ZXWindowMain*>(m_pOwner))
        window->RefreshAll();
    return TRUE;
}

BOOL ZXConSplitter::OnButtonUp(int, int, int, BOOL)
{
    // A release always ends the drag, whether or not a drag was running.
    m_bDragging = 0;
    return FALSE;
}

// The whole rectangle counts as a hit, whatever the static's click mode.
BOOL ZXConSplitter::HitTest(int, int) { return TRUE; }

// ---------------------------------------------------------------------------------------------
// The cross

ZXConXSplitter::ZXConXSplitter(ZXWindowBase* owner)
    : ZXConBase(owner),
      m_panes(),
      m_paneIDs(),
      m_pHFrame(nullptr),
      m_pVFrame(nullptr),
      m_pCenter(nullptr),
      m_pHPadding(nullptr),
      m_pVPadding(nullptr),
      m_nBarWidth(0),
      m_nBarHeight(0),
      m_nPaneWidth(0),
      m_nPaneHeight(0),
      m_bAlignToLeft(1),
      m_bAlignToTop(1),
      m_hCursorH(nullptr),
      m_hCursorV(nullptr),
      m_hCursorCenter(nullptr),
      m_rcMinPane(),
      m_bDragging(0),
      m_nDragPart(PART_NONE)
{
}

// Each of the four pane attributes is required and must name a known control other than the
// splitter itself.
bool ZXConXSplitter::ParseAttributes(HWND hWnd, ZDib* backBuffer, CXmlNode* element)
{
    if (!ZXConBase::ParseAttributes(hWnd, backBuffer, element))
        return false;
    auto* window = dynamic_cast<ZXWindowMain*>(m_pOwner);
    static const wchar_t* const kPanes[4] = {L"ControlLT", L"ControlRT", L"ControlLB", L"ControlRB"};
    CString value;
    // Placing a pane lays it out, and laying the splitter out places its panes: a splitter that is
    // its own pane would never end.
    CString ownName;
    // The splitter's own ID comes from ID or, failing that, CID; it stays -1 when neither
    // resolves, and then the self check is skipped.
    int ownID = -1;
    if (!element->GetAttribute(L"ID", ownName))
        element->GetAttribute(L"CID", ownName);
    if (!ownName.IsEmpty() && window && !window->GetControlIDByName(ownName, &ownID, TRUE))
        ownID = -1;
    for (int i = 0; i < 4; ++i) {
        if (!element->GetAttribute(kPanes[i], value)) {
            SetError(ZXERR_MISSING_ATTRIBUTE, L"%s", kPanes[i]);
            return false;
        }
        if (!window || !window->GetControlIDByName(value, &m_paneIDs[i], TRUE) ||
            (ownID != -1 && m_paneIDs[i] == ownID)) {
            SetError(ZXERR_NO_SPLITTER_CONTROL, L"%s", value.GetString());
            return false;
        }
    }
    // The three frame images are required and the two padding images are optional; any image that
    // is named must load and be non-empty.
    struct {
        const wchar_t* name;
        ZDib** image;
        bool required;
    } const images[] = {{L"ImageHFrame", &m_pHFrame, true},    {L"ImageVFrame", &m_pVFrame, true},
                        {L"ImageCenter", &m_pCenter, true},    {L"ImageHPadding", &m_pHPadding, false},
                        {L"ImageVPadding", &m_pVPadding, false}};
    for (const auto& entry : images) {
        if (!element->GetAttribute(entry.name, value)) {
            if (entry.required) {
                SetError(ZXERR_MISSING_ATTRIBUTE, L"%s", entry.name);
                return false;
            }
            continue;
        }
        *entry.image = GetImage(value);
        if (!*entry.image || (*entry.image)->IsEmpty()) {
            SetImageError(value);
            return false;
        }
    }
    // The centre image sets the bar sizes: its width for the vertical bar and its height for the
    // horizontal one.
    m_nBarWidth = m_pCenter->GetWidth();
    m_nBarHeight = m_pCenter->GetHeight();
    struct {
        const wchar_t* name;
        HCURSOR* cursor;
    } const cursors[] = {{L"CursorH", &m_hCursorH}, {L"CursorV", &m_hCursorV}, {L"CursorCenter", &m_hCursorCenter}};
    // A cursor stays null when the owner is missing, and GetCursor then returns null for that
    // part.
    for (const auto& entry : cursors)
        if (element->GetAttribute(entry.name, value))
            *entry.cursor = m_pOwner ? m_pOwner->FindCursor(value) : nullptr;
    element->GetAttributeInt(L"PaneAlignToLeft", m_bAlignToLeft);
    element->GetAttributeInt(L"PaneAlignToTop", m_bAlignToTop);
    element->GetAttributeInt(L"PaneWidth", m_nPaneWidth);
    element->GetAttributeInt(L"PaneHeight", m_nPaneHeight);
    // Minimum pane sizes in the order left, top, right, bottom; any number that is missing stays
    // zero.
    if (element->GetAttribute(L"PaneMinSize", value)) {
        int l = 0, t = 0, r = 0, b = 0;
        swscanf(value, L"%d,%d,%d,%d", &l, &t, &r, &b);
        ::SetRect(&m_rcMinPane, l, t, r, b);
    }
    return true;
}

// Example: W 300, bar width 10 and pane width 100 give left 100 and right 190 when aligned left,
// or right 100 and left 190 when aligned right.
ZXConXSplitter::SPanes ZXConXSplitter::ComputePanes() const
{
    const int W = m_rect.right - m_rect.left, H = m_rect.bottom - m_rect.top;
    SPanes p;
    if (m_bAlignToLeft) {
        p.left = m_nPaneWidth;
        p.right = W - m_nPaneWidth - m_nBarWidth;
    } else {
        p.right = m_nPaneWidth;
        p.left = W - m_nPaneWidth - m_nBarWidth;
    }
    if (m_bAlignToTop) {
        p.top = m_nPaneHeight;
        p.bottom = H - m_nPaneHeight - m_nBarHeight;
    } else {
        p.bottom = m_nPaneHeight;
        p.top = H - m_nPaneHeight - m_nBarHeight;
    }
    // A control smaller than its bar has no room for panes at all, not a negative one.
    const int maxW = std::max(0, W - m_nBarWidth), maxH = std::max(0, H - m_nBarHeight);
    p.left = std::clamp(p.left, 0, maxW);
    p.right = std::clamp(p.right, 0, maxW);
    p.top = std::clamp(p.top, 0, maxH);
    p.bottom = std::clamp(p.bottom, 0, maxH);
    // Space moves from the pane above its minimum to the one below its own, keeping their sum.
    // Example: top 5, bottom 100 and minimums 20 and 30 give top 20 and bottom 85. When both panes
    // are below their minimums nothing changes.
    auto giveUp = [](int& a, int& b, int minA, int minB) {
        if (a < minA && b > minB) {
            b = a + b - minA;
            a = minA;
        } else if (a > minA && b < minB) {
            a = a + b - minB;
            b = minB;
        }
    };
    giveUp(p.top, p.bottom, m_rcMinPane.top, m_rcMinPane.bottom);
    giveUp(p.left, p.right, m_rcMinPane.left, m_rcMinPane.right);
    return p;
}

int ZXConXSplitter::GetHitPart(int x, int y) const
{
    const SPanes p = ComputePanes();
    // Each bar's bounds include both of its ends, so the pixel just past a bar still counts as the
    // bar; where the two bars overlap is the cross.
    const bool onHBar = p.top <= y && y <= p.top + m_nBarHeight;
    if (p.left <= x && x <= p.left + m_nBarWidth)
        return onHBar ? PART_CROSS : PART_VBAR;
    return onHBar ? PART_HBAR : PART_NONE;
}

void ZXConXSplitter::Relayout()
{
    auto* window = dynamic_cast<ZXWindowMain*>(m_pOwner);
    // A pane that holds this splitter, or two splitters that are each other's panes, bring the
    // layout back here: that pass places nothing more.
    if (!window || m_bRelayout)
        return;
    // Busy sets m_bRelayout and clears it on every return path, including the early returns inside
    // the loop.
    struct Busy {
        int& flag;
        explicit Busy(int& f) : flag(f) { flag = 1; }
        ~Busy() { flag = 0; }
    } busy(m_bRelayout);
    ZXManAlign* nodes[4];
    // Pane pointers are resolved on first use and then cached; if any pane lacks a layout node, no
    // pane is placed.
    for (int i = 0; i < 4; ++i) {
        if (!m_panes[i])
            m_panes[i] = window->GetControl(static_cast<DWORD>(m_paneIDs[i]));
        nodes[i] = FindLayoutNode(window, m_panes[i]);
        if (!nodes[i])
            return;
    }
    ZXManAlign* self = FindLayoutNode(window, this);
    if (!self)
        return;
    const SPanes p = ComputePanes();
    // Panes are placed from the splitter's own gap offsets in its layout node: left-top at the
    // origin, the right panes after the vertical bar and the bottom panes after the horizontal
    // one.
    const int X = self->m_layout.nGapLeft, Y = self->m_layout.nGapTop;
    const int X2 = X + p.left + m_nBarWidth, Y2 = Y + p.top + m_nBarHeight;
    nodes[PANE_LT]->LayoutNode(X, Y, X + p.left, Y + p.top);
    nodes[PANE_RT]->LayoutNode(X2, Y, X2 + p.right, Y + p.top);
    nodes[PANE_LB]->LayoutNode(X, Y2, X + p.left, Y2 + p.bottom);
    nodes[PANE_RB]->LayoutNode(X2, Y2, X2 + p.right, Y2 + p.bottom);
}

void ZXConXSplitter::SetRect(int x, int y, int cx, int cy, BOOL bRepaint)
{
    ::SetRect(&m_rect, x, y, x + cx, y + cy);
    // The panes follow the bars on every layout pass, not only when this control's size changed.
    OnSize(cx, cy);
    if (bRepaint)
        Paint();
}

void ZXConXSplitter::OnSize(int, int) { Relayout(); }

void ZXConXSplitter::Rebuild() { Relayout(); }

int ZXConXSplitter::Paint()
{
    const int W = m_rect.right - m_rect.left, H = m_rect.bottom - m_rect.top;
    if (W <= 0 || H <= 0 || !m_pBackBuffer)
        return 1;
    if (IsTooSmall())
        return ZXConBase::Paint();
    ZDib& back = *m_pBackBuffer;
    const SPanes p = ComputePanes();
    // A bar that does not fit the control is drawn over the whole rectangle instead.
    const bool hFits = H >= m_nBarHeight, vFits = W >= m_nBarWidth;
    const RECT hBar = hFits ? RECT{m_rect.left, m_rect.top + p.top, m_rect.right, m_rect.top + p.top + m_nBarHeight}
                            : m_rect;
    const RECT vBar = vFits ? RECT{m_rect.left + p.left, m_rect.top, m_rect.left + p.left + m_nBarWidth, m_rect.bottom}
                            : m_rect;
    RECT whole;
    m_pHFrame->GetBounds(&whole);
    DrawNinePart(*m_pHFrame, back, whole, hBar, true, true);
    m_pVFrame->GetBounds(&whole);
    DrawNinePart(*m_pVFrame, back, whole, vBar, true, true);
    // Padding images are drawn at both ends of each bar, and the copy at the far end starts half
    // the image back from that end.
    if (m_pHPadding) {
        m_pHPadding->DrawCell(back, hBar.left, hBar.top, 2, 0, 1, 0, true, -1);
        m_pHPadding->DrawCell(back, hBar.right - m_pHPadding->GetWidth() / 2, hBar.top, 2, 1, 1, 0, true, -1);
    }
    if (m_pVPadding) {
        m_pVPadding->DrawCell(back, vBar.left, vBar.top, 1, 0, 2, 0, true, -1);
        m_pVPadding->DrawCell(back, vBar.left, vBar.bottom - m_pVPadding->GetHeight() / 2, 1, 0, 2, 1, true, -1);
    }
    // The centre piece is drawn only when both bars fit.
    if (hFits && vFits)
        m_pCenter->Copy(back, m_rect.left + p.left, m_rect.top + p.top);
    return ZXConBase::Paint();
}

HCURSOR ZXConXSplitter::GetCursor(POINT point)
{
    switch (GetHitPart(point.x, point.y)) {
    case PART_HBAR:
        return m_hCursorH;
    case PART_VBAR:
        return m_hCursorV;
    case PART_CROSS:
        return m_hCursorCenter;
    default:
        return nullptr;
    }
}

BOOL ZXConXSplitter::OnButtonDown(int, int x, int y, int* pCapture)
{
    if (!m_bEnable || IsTooSmall())
        return FALSE;
    // The part hit at the press decides which dimensions the later moves change.
    m_nDragPart = GetHitPart(x, y);
    if (m_nDragPart == PART_NONE)
        return FALSE;
    m_bDragging = 1;
    *pCapture = 1;
    return TRUE;
}

BOOL ZXConXSplitter::OnMouseMove(int x, int y, BOOL, int*)
{
    if (!m_bDragging)
        return FALSE;
    const int W = m_rect.right - m_rect.left, H = m_rect.bottom - m_rect.top;
    // The pane size is set so the bar's centre follows the pointer. Example: W 300, bar width 10
    // and x 150 give 145 for either alignment. The stored value is not clamped here; ComputePanes
    // clamps it.
    if (m_nDragPart == PART_VBAR || m_nDragPart == PART_CROSS)
        m_nPaneWidth = m_bAlignToLeft ? x - m_nBarWidth / 2 : W - m_nBarWidth / 2 - x;
    if (m_nDragPart == PART_HBAR || m_nDragPart == PART_CROSS)
        m_nPaneHeight = m_bAlignToTop ? y - m_nBarHeight / 2 : H - m_nBarHeight / 2 - y;
    Relayout();
    // The bars and every pane moved: the whole area is painted again.
    Invalidate();
    return TRUE;
}

BOOL ZXConXSplitter::OnButtonUp(int, int, int, BOOL)
{
    m_bDragging = 0;
    return FALSE;
}

// Only the bars and the cross take the mouse; pane areas pass through.
BOOL ZXConXSplitter::HitTest(int x, int y) { return GetHitPart(x, y) != PART_NONE; }
