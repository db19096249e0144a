/*
 * Left clicks and double clicks skip the combo's own handling: instead, the parent gets
 * WM_ZCSTUDIO_CATECOMBO_CLICK with the combo's handle.
 */
#include "CCateCombo.h"

#include "StudioMessages.h"

BEGIN_MESSAGE_MAP(CCateCombo, CComboBox)
    ON_MESSAGE(WM_LBUTTONDOWN, OnClick)
    ON_MESSAGE(WM_LBUTTONDBLCLK, OnClick)
END_MESSAGE_MAP()

LRESULT CCateCombo::OnClick(WPARAM, LPARAM)
{
    return ::SendMessageW(::GetParent(m_hWnd), WM_ZCSTUDIO_CATECOMBO_CLICK, reinterpret_cast<WPARAM>(m_hWnd), 0);
}
