// The system's common dialogs (file, colour, font) behind the framework's classes. DoModal gives
// IDOK or IDCANCEL; the owner is the parent given, else the main window.
#pragma once

#include "ZfDialog.h"

#include <commdlg.h>
#include <string>

class CCommonDialog : public CDialog {
public:
    explicit CCommonDialog(CWnd* pParentWnd) { m_pParentWnd = pParentWnd; }

protected:
    HWND OwnerWindow() { return PreModal(); }
};

class CFileDialog : public CCommonDialog {
public:
    // lpszFilter is the framework's form: pairs of "description|pattern" separated by "|",
    // ending "||".
    explicit CFileDialog(BOOL bOpenFileDialog, LPCTSTR lpszDefExt = nullptr, LPCTSTR lpszFileName = nullptr,
                         DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCTSTR lpszFilter = nullptr,
                         CWnd* pParentWnd = nullptr);

    OPENFILENAMEW m_ofn{};

    INT_PTR DoModal() override;
    CString GetPathName() const { return m_szFileName; }
    CString GetFileName() const;
    CString GetFileExt() const;
    CString GetFileTitle() const;
    // The filter as the system takes it: descriptions and patterns separated by NULs.
    const std::wstring& GetSystemFilter() const { return m_strFilter; }

protected:
    BOOL m_bOpenFileDialog;
    std::wstring m_strFilter;
    CString m_strDefExt;
    wchar_t m_szFileName[MAX_PATH * 4] = {};
    wchar_t m_szFileTitle[MAX_PATH] = {};
};

class CColorDialog : public CCommonDialog {
public:
    explicit CColorDialog(COLORREF clrInit = 0, DWORD dwFlags = 0, CWnd* pParentWnd = nullptr);

    CHOOSECOLORW m_cc{};

    INT_PTR DoModal() override;
    COLORREF GetColor() const { return m_cc.rgbResult; }
    void SetCurrentColor(COLORREF clr) { m_cc.rgbResult = clr; }

protected:
    COLORREF m_customColors[16];
};

class CFontDialog : public CCommonDialog {
public:
    explicit CFontDialog(LPLOGFONTW lplfInitial = nullptr, DWORD dwFlags = CF_EFFECTS | CF_SCREENFONTS,
                         CDC* pdcPrinter = nullptr, CWnd* pParentWnd = nullptr);

    CHOOSEFONTW m_cf{};
    LOGFONTW m_lf{};

    INT_PTR DoModal() override;
    void GetCurrentFont(LPLOGFONTW lplf) const { *lplf = m_lf; }
    CString GetFaceName() const { return m_lf.lfFaceName; }
    CString GetStyleName() const { return m_szStyleName; }
    // In tenths of a point.
    int GetSize() const { return m_cf.iPointSize; }
    COLORREF GetColor() const { return m_cf.rgbColors; }
    int GetWeight() const { return m_lf.lfWeight; }
    BOOL IsStrikeOut() const { return m_lf.lfStrikeOut; }
    BOOL IsUnderline() const { return m_lf.lfUnderline; }
    BOOL IsBold() const { return m_lf.lfWeight == FW_BOLD; }
    BOOL IsItalic() const { return m_lf.lfItalic; }

protected:
    wchar_t m_szStyleName[64] = {};
};
