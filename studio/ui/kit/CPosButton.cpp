/*
 * Draws a grid of numbered position cells and reports which one the user clicks. ComputePosCells
 * lays out the cells once, at Create, from the button rectangle, and HitTestPosCells maps a click
 * to a cell. A click repaints the old and new selection at once through a client DC, then sends
 * the cell number to the parent before normal button handling runs.
 */
#include "CPosButton.h"

#include "KitColors.h"

// Registering the same name anywhere else returns this same number, so receivers that register it
// agree with the sender.
const UINT WM_PB_COMMAND = ::RegisterWindowMessageW(L"WM_PB_COMMAND");

namespace {

constexpr COLORREF kCellFace = RGB(0x87, 0x87, 0x87);
constexpr COLORREF kCellDisabled = RGB(0x50, 0x50, 0x50);
// 0x26A1FF as a colour value: red 0xFF, green 0xA1, blue 0x26.
constexpr COLORREF kCellSelected = 0x26A1FF;
constexpr int kSixCellOrder[] = {0, 1, 2, 3, 4, 5};
constexpr int kFourCellOrder[] = {0, 2, 3, 5};

}  // namespace

// Six cells in 90 x 60 give rows 20 high and cells 30 wide, so cell 1 is (30, 0, 60, 20) and y
// from 20 to 40 hits nothing. Four cells in 91 x 60 give corners 45 wide, with column 45 between
// them. Leftover pixels go to the middle column.
void ComputePosCells(int width, int height, int count, RECT cells[6])
{
    const int h = height / 3;
    for (int i = 0; i < 6; ++i)
        SetRectEmpty(&cells[i]);
    if (count == 4) {
        const int w = width / 2;
        SetRect(&cells[0], 0, 0, w, h);
        SetRect(&cells[2], width - w, 0, width, h);
        SetRect(&cells[3], 0, height - h, w, height);
        SetRect(&cells[5], width - w, height - h, width, height);
        return;
    }
    const int w = width / 3;
    SetRect(&cells[0], 0, 0, w, h);
    SetRect(&cells[1], w, 0, width - w, h);
    SetRect(&cells[2], width - w, 0, width, h);
    SetRect(&cells[3], 0, height - h, w, height);
    SetRect(&cells[4], w, height - h, width - w, height);
    SetRect(&cells[5], width - w, height - h, width, height);
}

int HitTestPosCells(const RECT cells[6], int count, POINT point)
{
    if (count == 4) {
        for (int cell : kFourCellOrder) {
            if (PtInRect(&cells[cell], point))
                return cell;
        }
        return -1;
    }
    for (int cell : kSixCellOrder) {
        if (PtInRect(&cells[cell], point))
            return cell;
    }
    return -1;
}

BEGIN_MESSAGE_MAP(CPosButton, CButton)
    ON_WM_PAINT()
    ON_MESSAGE(WM_LBUTTONDOWN, OnLButtonDownMsg)
    ON_WM_ENABLE()
END_MESSAGE_MAP()

CPosButton::CPosButton()
{
    m_font.CreateFont(12, 0, 0, 0, FW_HEAVY, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                      CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS, L"Tahoma");
}

BOOL CPosButton::Create(CWnd* pParentWnd, int nCount, const RECT& rect, UINT nID)
{
    m_pParent = pParentWnd;
    // Any count other than 4 gives the six-cell grid.
    m_nCount = nCount == 4 ? 4 : 6;
    m_nWidth = rect.right - rect.left;
    m_nHeight = rect.bottom - rect.top;
    ComputePosCells(m_nWidth, m_nHeight, m_nCount, m_cells);
    return CButton::Create(L"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, rect, pParentWnd, nID);
}

void CPosButton::DrawCell(CDC& dc, int cell, bool selected)
{
    const RECT& r = m_cells[cell];
    dc.FillSolidRect(&r, selected ? kCellSelected : (m_bEnabled ? kCellFace : kCellDisabled));
    // Each cell is labelled with its number plus one, so in the four-cell grid the corners read 1,
    // 3, 4 and 6.
    wchar_t label[2] = {static_cast<wchar_t>(L'1' + cell), 0};
    RECT textRect = r;
    dc.DrawText(label, 1, &textRect, DT_CENTER);
    dc.Draw3dRect(&r, selected ? kit::kShadow : kit::kHighlight, kit::kShadow);
}

void CPosButton::DrawAll(CDC& dc)
{
    CFont* oldFont = dc.SelectObject(&m_font);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(RGB(255, 255, 255));
    for (int cell = 0; cell < 6; ++cell) {
        if (!IsRectEmpty(&m_cells[cell]))
            DrawCell(dc, cell, false);
    }
    // The selection is drawn last, over its plain cell, and only while the control is enabled.
    // SetPos accepts any value, hence the range check.
    if (m_bEnabled && m_nSel >= 0 && m_nSel < 6 && !IsRectEmpty(&m_cells[m_nSel]))
        DrawCell(dc, m_nSel, true);
    dc.SelectObject(oldFont);
}

void CPosButton::OnPaint()
{
    CPaintDC dc(this);
    DrawAll(dc);
}

void CPosButton::DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct)
{
    DrawAll(*CDC::FromHandle(lpDrawItemStruct->hDC));
}

LRESULT CPosButton::OnLButtonDownMsg(WPARAM, LPARAM lParam)
{
    // The coordinates are signed 16-bit values, so points left of or above the client area stay
    // negative instead of wrapping.
    const POINT point = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    const int cell = HitTestPosCells(m_cells, m_nCount, point);
    // A miss returns without calling Default, so the button gets no press for it.
    if (cell < 0)
        return -1;
    {
        CClientDC dc(this);
        CFont* oldFont = dc.SelectObject(&m_font);
        dc.SetBkMode(TRANSPARENT);
        dc.SetTextColor(RGB(255, 255, 255));
        if (m_nSel >= 0 && m_nSel < 6 && !IsRectEmpty(&m_cells[m_nSel]))
            DrawCell(dc, m_nSel, false);
        m_nSel = cell;
        DrawCell(dc, cell, true);
        dc.SelectObject(oldFont);
    }
    // The message is sent, not posted, so the parent handles the new cell before the button's
    // default press handling.
    if (m_pParent && m_pParent->GetSafeHwnd())
        ::SendMessageW(m_pParent->m_hWnd, WM_PB_COMMAND, static_cast<WPARAM>(cell), 0);
    return Default();
}

void CPosButton::OnEnable(BOOL bEnable)
{
    Default();
    m_bEnabled = bEnable;
    Invalidate();
}
