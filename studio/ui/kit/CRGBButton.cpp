/*
 * Fills the face with the stored colour under a raised border that sinks while pressed; SetColor
 * repaints when the window exists.
 */
#include "CRGBButton.h"

#include "KitColors.h"

void CRGBButton::SetColor(COLORREF color)
{
    m_color = color;
    if (m_hWnd)
        Invalidate();
}

void CRGBButton::Draw(CDC& dc, const CRect& rect, bool pressed, bool)
{
    dc.FillSolidRect(rect, m_color);
    dc.Draw3dRect(rect, pressed ? kit::kShadow : kit::kHighlight, kit::kShadow);
}
