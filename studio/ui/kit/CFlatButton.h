// What the studio's flat buttons share: one drawing for WM_PAINT and for owner draw, the pressed
// look while the mouse holds the button, and a full repaint when enabled or restyled.
#pragma once

#include "framework.h"

class CFlatButton : public CButton {
public:
    void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) override;

protected:
    virtual void Draw(CDC& dc, const CRect& rect, bool pressed, bool enabled) = 0;

    afx_msg void OnPaint();
    afx_msg void OnEnable(BOOL bEnable);
    afx_msg void OnStyleChanged(int nStyleType, LPSTYLESTRUCT lpStyleStruct);
    DECLARE_MESSAGE_MAP()
};
