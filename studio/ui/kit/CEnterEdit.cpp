/*
 * After normal key handling, releasing Enter sends WM_ZCSTUDIO_ENTEREDIT_ENTER to the parent, with
 * the edit's handle as wParam.
 */
#include "CEnterEdit.h"

#include "StudioMessages.h"

BEGIN_MESSAGE_MAP(CEnterEdit, CEdit)
    ON_WM_KEYUP()
END_MESSAGE_MAP()

void CEnterEdit::OnKeyUp(UINT nChar, UINT, UINT)
{
    Default();
    if (nChar == VK_RETURN)
        ::SendMessageW(::GetParent(m_hWnd), WM_ZCSTUDIO_ENTEREDIT_ENTER, reinterpret_cast<WPARAM>(m_hWnd), 0);
}
