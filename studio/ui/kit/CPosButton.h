// A clickable grid of screen positions: six cells (three on top, three at the bottom) or the four
// corners. Cells keep the six-cell numbering either way, so a corner has the same number in both.
#pragma once

#include "framework.h"

// Registered as "WM_PB_COMMAND". Sent to the parent on a click: wParam the cell, lParam 0.
extern const UINT WM_PB_COMMAND;

// The cells of a W x H grid of count (6 or 4) cells; unused numbers (1 and 4 with four cells) get
// an empty rectangle. Rows are H / 3 high: the band between them belongs to no cell.
void ComputePosCells(int width, int height, int count, RECT cells[6]);
// The first cell, in number order, that holds the point; -1 when none.
int HitTestPosCells(const RECT cells[6], int count, POINT point);

class CPosButton : public CButton {
public:
    CPosButton();
    BOOL Create(CWnd* pParentWnd, int nCount, const RECT& rect, UINT nID);
    int GetPos() const { return m_nSel; }
    void SetPos(int nPos) { m_nSel = nPos; }
    void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) override;

protected:
    afx_msg void OnPaint();
    afx_msg LRESULT OnLButtonDownMsg(WPARAM wParam, LPARAM lParam);
    afx_msg void OnEnable(BOOL bEnable);
    DECLARE_MESSAGE_MAP()

private:
    void DrawAll(CDC& dc);
    void DrawCell(CDC& dc, int cell, bool selected);

    CWnd* m_pParent = nullptr;
    int m_nCount = 6;
    int m_nWidth = 0;
    int m_nHeight = 0;
    RECT m_cells[6] = {};
    int m_nSel = -1;
    CFont m_font;
    BOOL m_bEnabled = TRUE;
};
