/*
 * Routes both WM_PAINT and owner-draw requests to one virtual Draw. The pressed and enabled state
 * comes from the button state in one case and from the draw item flags in the other.
 */
#include "CFlatButton.h"

BEGIN_MESSAGE_MAP(CFlatButton, CButton)
    ON_WM_PAINT()
    ON_WM_ENABLE()
    ON_WM_STYLECHANGED()
END_MESSAGE_MAP()

void CFlatButton::OnPaint()
{
    CPaintDC dc(this);
    CRect rect;
    GetClientRect(rect);
    // A repaint while the mouse holds the button down keeps it looking pressed.
    Draw(dc, rect, (GetState() & BST_PUSHED) != 0, IsWindowEnabled() != FALSE);
}

void CFlatButton::DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct)
{
    Draw(*CDC::FromHandle(lpDrawItemStruct->hDC), CRect(lpDrawItemStruct->rcItem),
         (lpDrawItemStruct->itemState & ODS_SELECTED) != 0, (lpDrawItemStruct->itemState & ODS_DISABLED) == 0);
}

// Lets the default handler change the state first, then repaints the whole face so that Draw shows
// the new state.
void CFlatButton::OnEnable(BOOL)
{
    Default();
    Invalidate();
}

void CFlatButton::OnStyleChanged(int, LPSTYLESTRUCT)
{
    Default();
    Invalidate();
}
