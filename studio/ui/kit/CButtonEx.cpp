/*
 * Paints a flat grey push button with its window text centred on one line, greyed when disabled,
 * and a one-pixel border that is raised normally and sunken while pressed; the shared CFlatButton
 * paths call Draw.
 */
#include "CButtonEx.h"

#include "KitColors.h"

CButtonEx::CButtonEx()
{
    m_font.CreateFont(13, 0, 0, 0, 500, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                      CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS, L"Tahoma");
}

void CButtonEx::Draw(CDC& dc, const CRect& rect, bool pressed, bool enabled)
{
    dc.FillSolidRect(rect, kit::kFace);
    CFont* oldFont = dc.SelectObject(&m_font);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(enabled ? RGB(0, 0, 0) : kit::kDisabledText);
    CString text;
    GetWindowText(text);
    CRect textRect = rect;
    dc.DrawText(text, textRect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    dc.Draw3dRect(rect, pressed ? kit::kShadow : kit::kHighlight, kit::kShadow);
    dc.SelectObject(oldFont);
}
