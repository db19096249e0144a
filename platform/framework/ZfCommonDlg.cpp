/*
 * Fills the system's file, colour and font dialog structures from the constructor arguments,
 * pointing them at buffers held inside each object, then runs the system dialog in DoModal, which
 * picks the owner window only at that moment. After a file dialog returns, the name accessors
 * split the path it left in m_szFileName.
 */
#include "ZfCommonDlg.h"

CFileDialog::CFileDialog(BOOL bOpenFileDialog, LPCTSTR lpszDefExt, LPCTSTR lpszFileName, DWORD dwFlags,
                         LPCTSTR lpszFilter, CWnd* pParentWnd)
    : CCommonDialog(pParentWnd), m_bOpenFileDialog(bOpenFileDialog)
{
    m_ofn.lStructSize = sizeof(m_ofn);
    // The structure points into this object's own buffers, so the object must stay alive until the
    // dialog returns.
    m_ofn.lpstrFile = m_szFileName;
    m_ofn.nMaxFile = static_cast<DWORD>(std::size(m_szFileName));
    m_ofn.lpstrFileTitle = m_szFileTitle;
    m_ofn.nMaxFileTitle = static_cast<DWORD>(std::size(m_szFileTitle));
    m_ofn.Flags = dwFlags | OFN_EXPLORER | OFN_ENABLESIZING;
    if (lpszDefExt) {
        m_strDefExt = lpszDefExt;
        m_ofn.lpstrDefExt = m_strDefExt;
    }
    if (lpszFileName)
        lstrcpynW(m_szFileName, lpszFileName, static_cast<int>(std::size(m_szFileName)));
    if (lpszFilter) {
        // "|" separates the parts; the system wants NULs and a double NUL at the end.
        m_strFilter = lpszFilter;
        for (wchar_t& ch : m_strFilter) {
            if (ch == L'|')
                ch = L'\0';
        }
        // Traced: "Text|*.txt||" becomes Text, NUL, *.txt, NUL, NUL, then these two, so the list
        // ends in a double NUL even without the trailing "||".
        m_strFilter.push_back(L'\0');
        m_strFilter.push_back(L'\0');
        m_ofn.lpstrFilter = m_strFilter.c_str();
    }
}

INT_PTR CFileDialog::DoModal()
{
    m_ofn.hwndOwner = OwnerWindow();
    BOOL ok = m_bOpenFileDialog ? ::GetOpenFileNameW(&m_ofn) : ::GetSaveFileNameW(&m_ofn);
    return ok ? IDOK : IDCANCEL;
}

CString CFileDialog::GetFileName() const
{
    CString path = m_szFileName;
    // ReverseFind gives -1 for a separator not present, so max picks the later of the two kinds;
    // "C:\a/b.txt" splits at the '/' and Mid returns "b.txt".
    int slash = path.FindOneOf(L"\\/") < 0 ? -1 : std::max(path.ReverseFind(L'\\'), path.ReverseFind(L'/'));
    return path.Mid(slash + 1);
}

CString CFileDialog::GetFileExt() const
{
    CString name = GetFileName();
    int dot = name.ReverseFind(L'.');
    return dot < 0 ? CString() : name.Mid(dot + 1);
}

CString CFileDialog::GetFileTitle() const
{
    CString name = GetFileName();
    int dot = name.ReverseFind(L'.');
    // Only the last dot counts: "a.tar.gz" gives the title "a.tar", and GetFileExt gives "gz".
    return dot < 0 ? name : name.Left(dot);
}

CColorDialog::CColorDialog(COLORREF clrInit, DWORD dwFlags, CWnd* pParentWnd) : CCommonDialog(pParentWnd)
{
    for (COLORREF& c : m_customColors)
        c = RGB(255, 255, 255);
    m_cc.lStructSize = sizeof(m_cc);
    m_cc.lpCustColors = m_customColors;
    m_cc.Flags = dwFlags;
    m_cc.rgbResult = clrInit;
    // A zero colour leaves CC_RGBINIT off, so rgbResult is not offered as the starting colour.
    if (clrInit != 0)
        m_cc.Flags |= CC_RGBINIT;
}

INT_PTR CColorDialog::DoModal()
{
    m_cc.hwndOwner = OwnerWindow();
    return ::ChooseColorW(&m_cc) ? IDOK : IDCANCEL;
}

CFontDialog::CFontDialog(LPLOGFONTW lplfInitial, DWORD dwFlags, CDC* pdcPrinter, CWnd* pParentWnd)
    : CCommonDialog(pParentWnd)
{
    m_cf.lStructSize = sizeof(m_cf);
    m_cf.lpLogFont = &m_lf;
    m_cf.lpszStyle = m_szStyleName;
    m_cf.Flags = dwFlags;
    if (lplfInitial) {
        // Copied into m_lf, which the dialog both reads as the starting font and fills with the
        // choice.
        m_lf = *lplfInitial;
        m_cf.Flags |= CF_INITTOLOGFONTSTRUCT;
    }
    if (pdcPrinter) {
        m_cf.hDC = pdcPrinter->m_hDC;
        m_cf.Flags |= CF_PRINTERFONTS;
    }
}

INT_PTR CFontDialog::DoModal()
{
    m_cf.hwndOwner = OwnerWindow();
    return ::ChooseFontW(&m_cf) ? IDOK : IDCANCEL;
}
