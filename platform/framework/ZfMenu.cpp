/*
 * Wraps an HMENU whose Attach, like CDC's, refuses to replace a held handle. DestroyMenu detaches
 * before destroying, leaving the wrapper empty.
 */
#include "ZfMenu.h"

#include "ZfApp.h"
#include "ZfThreadState.h"

CMenu* CMenu::FromHandle(HMENU hMenu)
{
    return ZfTemporary(ZfGetThreadState().tempMenus, hMenu, &CMenu::m_hMenu);
}

BOOL CMenu::Attach(HMENU hMenu)
{
    if (!hMenu || m_hMenu)
        return FALSE;
    m_hMenu = hMenu;
    return TRUE;
}

HMENU CMenu::Detach()
{
    HMENU hMenu = m_hMenu;
    m_hMenu = nullptr;
    return hMenu;
}

BOOL CMenu::LoadMenu(UINT nIDResource)
{
    return LoadMenu(MAKEINTRESOURCEW(nIDResource));
}

BOOL CMenu::LoadMenu(LPCTSTR lpszResourceName)
{
    return Attach(::LoadMenuW(AfxGetResourceHandle(), lpszResourceName));
}

BOOL CMenu::DestroyMenu()
{
    if (!m_hMenu)
        return FALSE;
    return ::DestroyMenu(Detach());
}

int CMenu::GetMenuString(UINT nIDItem, CString& rString, UINT nFlags) const
{
    // The first call, with no buffer, returns the text length without the terminator, which sizes
    // the buffer. A length of 0 skips the copy, and ReleaseBuffer(0) leaves the string empty.
    int length = ::GetMenuStringW(m_hMenu, nIDItem, nullptr, 0, nFlags);
    wchar_t* buffer = rString.GetBuffer(length + 1);
    int copied = length > 0 ? ::GetMenuStringW(m_hMenu, nIDItem, buffer, length + 1, nFlags) : 0;
    rString.ReleaseBuffer(copied);
    return copied;
}

BOOL CMenu::TrackPopupMenu(UINT nFlags, int x, int y, CWnd* pWnd, LPCRECT lpRect)
{
    return ::TrackPopupMenu(m_hMenu, nFlags, x, y, 0, pWnd->GetSafeHwnd(), lpRect);
}
