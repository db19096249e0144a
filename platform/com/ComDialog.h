// CDialogImpl<T>: a dialog from a resource template whose messages go through T's message map.
// T names its template with `enum { IDD = ... };`. The template is looked for in the module that
// holds T's code (the DLL or program the dialog is built into), unless m_hResourceModule says
// otherwise.
//
//     class CMyDlg : public CDialogImpl<CMyDlg> {
//     public:
//         enum { IDD = 201 };
//         BEGIN_MSG_MAP(CMyDlg)
//             MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
//             COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
//         END_MSG_MAP()
//     };
#pragma once

#include "ComWindow.h"

template <class T>
class CDialogImpl : public CWindowImplRoot {
public:
    HINSTANCE m_hResourceModule = OwnModule();

    // Runs the dialog modally; the value given to EndDialog, or -1 when it could not be shown.
    INT_PTR DoModal(HWND hWndParent = ::GetActiveWindow(), LPARAM dwInitParam = 0)
    {
        m_dwInitParam = dwInitParam;
        m_bModal = true;
        return ::DialogBoxParamW(m_hResourceModule, MAKEINTRESOURCEW(T::IDD), hWndParent, DialogProc,
                                 reinterpret_cast<LPARAM>(this));
    }
    // Modeless; the dialog's window, or null.
    HWND Create(HWND hWndParent, LPARAM dwInitParam = 0)
    {
        m_dwInitParam = dwInitParam;
        m_bModal = false;
        return ::CreateDialogParamW(m_hResourceModule, MAKEINTRESOURCEW(T::IDD), hWndParent, DialogProc,
                                    reinterpret_cast<LPARAM>(this));
    }
    BOOL EndDialog(int nRetCode)
    {
        if (m_bModal)
            return ::EndDialog(m_hWnd, nRetCode);
        return ::DestroyWindow(m_hWnd);
    }
    LPARAM GetInitParam() const { return m_dwInitParam; }

    static INT_PTR CALLBACK DialogProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
    {
        T* self = reinterpret_cast<T*>(::GetWindowLongPtrW(hWnd, DWLP_USER));
        if (uMsg == WM_INITDIALOG) {
            self = static_cast<T*>(reinterpret_cast<CDialogImpl*>(lParam));
            ::SetWindowLongPtrW(hWnd, DWLP_USER, reinterpret_cast<LONG_PTR>(self));
            self->m_hWnd = hWnd;
            lParam = self->m_dwInitParam;
        }
        if (!self)
            return FALSE;
        MSG msg = {hWnd, uMsg, wParam, lParam, 0, {0, 0}};
        const MSG* pOld = self->m_pCurrentMsg;
        self->m_pCurrentMsg = &msg;
        LRESULT lResult = 0;
        const BOOL bHandled = self->ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, 0);
        self->m_pCurrentMsg = pOld;
        if (uMsg == WM_NCDESTROY) {
            ::SetWindowLongPtrW(hWnd, DWLP_USER, 0);
            self->m_hWnd = nullptr;
        }
        if (!bHandled)
            return FALSE;
        switch (uMsg) {
        // These answer through the procedure's result, not DWLP_MSGRESULT.
        case WM_INITDIALOG:
        case WM_COMPAREITEM:
        case WM_VKEYTOITEM:
        case WM_CHARTOITEM:
        case WM_QUERYDRAGICON:
        case WM_CTLCOLORMSGBOX:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSCROLLBAR:
        case WM_CTLCOLORSTATIC:
            return static_cast<INT_PTR>(lResult);
        default:
            ::SetWindowLongPtrW(hWnd, DWLP_MSGRESULT, lResult);
            return TRUE;
        }
    }

private:
    static HINSTANCE OwnModule()
    {
        HMODULE hModule = nullptr;
        ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                             reinterpret_cast<LPCWSTR>(&s_moduleAnchor), &hModule);
        return hModule;
    }

    // Lies in the module that instantiates the template.
    static inline const char s_moduleAnchor = 0;
    LPARAM m_dwInitParam = 0;
    bool m_bModal = false;
};
