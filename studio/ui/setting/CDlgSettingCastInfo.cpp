// The settings window's cast information pane: title, category and language (picked in the web
// drop-down), comment, the private, hidden and viewer-limit styles, password and recording folder.
#include "CDlgSetting.h"

#include "GlobalSetting.h"
#include "LangFormat.h"
#include "LangManager.h"
#include "ui/MessageDlg.h"
#include "SkinBindings.h"
#include "StudioForwarders.h"
#include "ui/Win32Ui.h"
#include "resource.h"

namespace {

// StoreCastInfo uses kTitleMax, kCommentMax and kPasswordMax when it validates. They are compared
// with CString::GetLength, so they count characters.
constexpr int kTitleMax = 128;
constexpr int kCommentMax = 512;
constexpr int kPasswordMax = 8;
// This viewer limit is stored when the limit list has no selection, or a selection outside
// kLimitValues.
constexpr int kLimitWhenNone = 50;
// Pixel height given to the drop-down browsers; their width follows the combo they open under.
constexpr int kBrowserHeight = 300;

// A control without a window reads as an empty string, so StoreCastInfo never touches a null
// handle.
CString TextOf(CWnd& wnd)
{
    CString text;
    if (wnd.m_hWnd)
        wnd.GetWindowText(text);
    return text;
}

// The combo is cleared to a single selected item: category and language show only the name picked
// in the web browser.
void SetOnlyItem(CComboBox& combo, LPCWSTR text)
{
    if (!combo.m_hWnd)
        return;
    combo.ResetContent();
    combo.SetCurSel(combo.AddString(text));
}

void EnableWnd(CWnd& wnd, BOOL enable)
{
    if (wnd.m_hWnd)
        wnd.EnableWindow(enable);
}

}  // namespace

void CDlgSetting::LoadCastInfoControls()
{
    CZCSCastInfoSetting& info = g_GlobalSetting.CastInfo;
    m_edtTitle.SetWindowText(info.sCastName);
    SetOnlyItem(m_cmbCategory, info.sCastCategory);
    SetOnlyItem(m_cmbLanguage, info.sCastLang);
    m_edtComment.SetWindowText(info.sCastComment);
    m_skin.SetChecked(IDC_SET_PRIVATE_ON, IDC_SET_PRIVATE_OFF, (info.nCastStyle & CAST_STYLE_PRIVATE) != 0);
    m_edtPassword.SetWindowText(info.sCastPwd);
    m_skin.SetChecked(IDC_SET_HIDDEN_ON, IDC_SET_HIDDEN_OFF, (info.nCastStyle & CAST_STYLE_HIDDEN) != 0);
    // For a clean source the viewer-limit bit is set in the global setting itself, not only in the
    // pane. StoreCastInfo copies that bit back from the setting, so it stays on.
    if (m_bCleanSource) {
        // The service limits the viewers of a clean source; the member has no say in it.
        info.nCastStyle |= CAST_STYLE_VIEWER_LIMIT;
        m_skin.ShowPair(IDC_SET_LIMIT_ON, IDC_SET_LIMIT_OFF, FALSE);
    } else {
        m_skin.SetChecked(IDC_SET_LIMIT_ON, IDC_SET_LIMIT_OFF, (info.nCastStyle & CAST_STYLE_VIEWER_LIMIT) != 0);
    }
    // The list is rebuilt in kLimitValues order, so row i stands for kLimitValues[i]. If no value
    // equals nCastLimitView, nothing is selected, and StoreCastInfo then falls back to
    // kLimitWhenNone.
    m_cmbLimitView.ResetContent();
    const CString format = g_LangManager.GetText(L"TEXT_CAST_LIMIT_VIEW_FORMAT");
    for (int value : kLimitValues) {
        const int index = m_cmbLimitView.AddString(FormatLangText(format, value));
        if (value == info.nCastLimitView)
            m_cmbLimitView.SetCurSel(index);
    }
    m_edtSavePath.SetWindowText(g_GlobalSetting.sOgmFile_Path);
}

// The password edit follows the private toggle, and the limit list follows the limit toggle.
void CDlgSetting::EnableStyleEdits()
{
    EnableWnd(m_edtPassword, m_skin.IsChecked(IDC_SET_PRIVATE_ON));
    EnableWnd(m_cmbLimitView, m_skin.IsChecked(IDC_SET_LIMIT_ON));
}

// The new state is read before the pair is set, and the password edit is enabled to match it.
void CDlgSetting::OnPrivateToggle()
{
    const BOOL checked = !m_skin.IsChecked(IDC_SET_PRIVATE_ON);
    m_skin.SetChecked(IDC_SET_PRIVATE_ON, IDC_SET_PRIVATE_OFF, checked);
    EnableWnd(m_edtPassword, checked);
}

void CDlgSetting::OnHiddenToggle()
{
    m_skin.SetChecked(IDC_SET_HIDDEN_ON, IDC_SET_HIDDEN_OFF, !m_skin.IsChecked(IDC_SET_HIDDEN_ON));
}

// Switching the limit off resets the list to row 1, so a later store writes kLimitValues[1] rather
// than the previous choice.
void CDlgSetting::OnLimitToggle()
{
    const BOOL checked = !m_skin.IsChecked(IDC_SET_LIMIT_ON);
    m_skin.SetChecked(IDC_SET_LIMIT_ON, IDC_SET_LIMIT_OFF, checked);
    if (!checked && m_cmbLimitView.m_hWnd)
        m_cmbLimitView.SetCurSel(1);
    EnableWnd(m_cmbLimitView, checked);
}

// When bValidate is set, the first failing rule shows its message, focuses its control and returns
// FALSE before anything is written. Otherwise this writes title, comment, style bits, viewer limit
// and password into the global CastInfo. Category and language are not written here;
// OnBrowserNavigate writes them when they are picked.
BOOL CDlgSetting::StoreCastInfo(BOOL bValidate)
{
    const CString title = TextOf(m_edtTitle);
    const CString comment = TextOf(m_edtComment);
    const CString password = TextOf(m_edtPassword);
    if (bValidate) {
        // Password rules apply only while the edit exists and is enabled, that is, while private
        // is on and not locked. A disabled password is still stored as typed.
        const bool passwordAsked = m_edtPassword.m_hWnd && m_edtPassword.IsWindowEnabled();
        struct Rule {
            bool failed;
            LPCWSTR key;
            CWnd* focus;
        };
        // Rules run in array order, so for an over-long title the length message wins. An empty
        // title passes the length rule (0 ≤ 128) and fails the next one.
        const Rule rules[] = {
            {title.GetLength() > kTitleMax, L"TEXT_TITLE_WORNING_MSG", &m_edtTitle},
            {title.IsEmpty(), L"TEXT_TITLE_EMPTY_MSG", &m_edtTitle},
            {comment.GetLength() > kCommentMax, L"TEXT_COMMENT_WORNING_MSG", &m_edtComment},
            {passwordAsked && password.GetLength() > kPasswordMax, L"TEXT_PASS_WORNING_MSG", &m_edtPassword},
            {passwordAsked && password.IsEmpty(), L"TEXT_PASS_EMPTY_MSG", &m_edtPassword},
        };
        for (const Rule& rule : rules) {
            if (!rule.failed)
                continue;
            const CString text = g_LangManager.GetText(rule.key);
            ShowMessageDlg(m_hWnd, text, g_LangManager.GetText(L"TEXT_APP_NAME"));
            if (rule.focus->m_hWnd)
                rule.focus->SetFocus();
            return FALSE;
        }
    }

    CZCSCastInfoSetting& info = g_GlobalSetting.CastInfo;
    info.sCastName = title;
    info.sCastComment = comment;
    // The style is rebuilt from zero, so bits in nCastStyle other than private, hidden and viewer
    // limit are cleared on every store.
    int style = 0;
    if (m_skin.IsChecked(IDC_SET_PRIVATE_ON))
        style |= CAST_STYLE_PRIVATE;
    if (m_skin.IsChecked(IDC_SET_HIDDEN_ON))
        style |= CAST_STYLE_HIDDEN;
    if (m_bCleanSource) {
        // The limit of a clean source is the service's: the pane neither shows nor changes it.
        style |= info.nCastStyle & CAST_STYLE_VIEWER_LIMIT;
    } else {
        if (m_skin.IsChecked(IDC_SET_LIMIT_ON))
            style |= CAST_STYLE_VIEWER_LIMIT;
        // A missing selection (CB_ERR, −1) or an out-of-range row stores kLimitWhenNone. For a
        // clean source nCastLimitView is left as it was.
        const int selected = m_cmbLimitView.m_hWnd ? m_cmbLimitView.GetCurSel() : CB_ERR;
        info.nCastLimitView = selected >= 0 && selected < static_cast<int>(std::size(kLimitValues))
                                  ? kLimitValues[selected]
                                  : kLimitWhenNone;
    }
    info.nCastStyle = style;
    info.sCastPwd = password;
    return TRUE;
}

// UpdateCastInfo runs only when validation passed and the values were stored.
void CDlgSetting::OnApplyCastInfo()
{
    if (StoreCastInfo(TRUE))
        UpdateCastInfo();
}

// An empty result leaves the path unchanged. A chosen folder goes into the global setting at once,
// not through StoreCastInfo.
void CDlgSetting::OnSavePathBrowse()
{
    const CString folder = BrowseForFolder(m_hWnd, g_GlobalSetting.sOgmFile_Path,
                                           g_LangManager.GetText(L"TEXT_DLG_OPTION_CASTSAVE_PATH"));
    if (folder.IsEmpty())
        return;
    g_GlobalSetting.sOgmFile_Path = folder;
    m_edtSavePath.SetWindowText(folder);
}

// The pane is editable only for nState 0, 2 or 13. The apply button is enabled only for 13.
void CDlgSetting::EnableCastInfoControls(int nState)
{
    const BOOL active = nState == 0 || nState == 2 || nState == 13;
    EnableWnd(m_edtTitle, active);
    EnableWnd(m_cmbCategory, active);
    EnableWnd(m_edtComment, active);
    EnableWnd(m_cmbLanguage, active);
    m_skin.EnablePair(IDC_SET_PRIVATE_ON, IDC_SET_PRIVATE_OFF, active);
    m_skin.EnablePair(IDC_SET_HIDDEN_ON, IDC_SET_HIDDEN_OFF, active);
    m_skin.EnablePair(IDC_SET_LIMIT_ON, IDC_SET_LIMIT_OFF, active);
    m_skin.Enable(IDC_SET_INFO_APPLY, nState == 13);
    // General enabling comes first, then the toggled edits, and the RecvExtra locks last. This
    // order lets a lock for a clean source override every earlier enable.
    if (active) {
        EnableWnd(m_cmbLimitView, m_skin.IsChecked(IDC_SET_LIMIT_ON));
        EnableStyleEdits();
        if (m_bCleanSource) {
            const int* locks = g_GlobalSetting.RecvExtra.nLock;
            if (locks[CZCRecvExtra::LOCK_TITLE])
                EnableWnd(m_edtTitle, FALSE);
            if (locks[CZCRecvExtra::LOCK_CATEGORY])
                EnableWnd(m_cmbCategory, FALSE);
            if (locks[CZCRecvExtra::LOCK_LANGUAGE])
                EnableWnd(m_cmbLanguage, FALSE);
            if (locks[CZCRecvExtra::LOCK_DESCRIPTION])
                EnableWnd(m_edtComment, FALSE);
            if (locks[CZCRecvExtra::LOCK_PRIVATE]) {
                m_skin.EnablePair(IDC_SET_PRIVATE_ON, IDC_SET_PRIVATE_OFF, FALSE);
                EnableWnd(m_edtPassword, FALSE);
            }
            if (locks[CZCRecvExtra::LOCK_HIDDEN])
                m_skin.EnablePair(IDC_SET_HIDDEN_ON, IDC_SET_HIDDEN_OFF, FALSE);
            if (locks[CZCRecvExtra::LOCK_VIEWER_LIMIT]) {
                m_skin.EnablePair(IDC_SET_LIMIT_ON, IDC_SET_LIMIT_OFF, FALSE);
                EnableWnd(m_cmbLimitView, FALSE);
            }
        }
    } else {
        // An inactive pane disables the password and the limit list whatever their toggles show.
        EnableWnd(m_edtPassword, FALSE);
        EnableWnd(m_cmbLimitView, FALSE);
    }
    // The save path and its browse button follow nRecord alone, independent of nState.
    const BOOL record = g_GlobalSetting.nRecord != 0;
    EnableWnd(m_edtSavePath, record);
    m_skin.Enable(IDC_SET_SAVEPATH_BROWSE, record);
}

// wParam carries the clicked combo's window handle. The live channel combo toggles its own
// browser. Category and language share m_dlgBrowser. If that browser is hidden, the kind is reset
// to none, so a click on the same combo reopens it instead of being ignored by SetBrowserKind.
LRESULT CDlgSetting::OnCateComboClick(WPARAM wParam, LPARAM)
{
    const HWND combo = reinterpret_cast<HWND>(wParam);
    if (combo && combo == m_cmbLiveChannel.m_hWnd) {
        ShowLiveBrowser();
        return 0;
    }
    int kind = 0;
    if (combo && combo == m_cmbCategory.m_hWnd)
        kind = BROWSER_CATEGORY;
    else if (combo && combo == m_cmbLanguage.m_hWnd)
        kind = BROWSER_LANGUAGE;
    else
        return 0;
    if (!m_dlgBrowser.m_hWnd || !m_dlgBrowser.IsWindowVisible())
        m_nBrowserKind = BROWSER_NONE;
    SetBrowserKind(kind);
    return 0;
}

// One browser window serves both kinds, so the other kind is hidden before one is shown.
// BROWSER_NONE only hides. Unchanged kinds return early without refocusing.
void CDlgSetting::SetBrowserKind(int nKind)
{
    if (nKind == m_nBrowserKind)
        return;
    if (nKind == BROWSER_CATEGORY) {
        ShowLanguageBrowser(FALSE);
        ShowCategoryBrowser(TRUE);
    } else {
        ShowCategoryBrowser(FALSE);
        if (nKind == BROWSER_LANGUAGE)
            ShowLanguageBrowser(TRUE);
    }
    m_nBrowserKind = nKind;
    if (m_dlgBrowser.m_hWnd)
        m_dlgBrowser.SetFocus();
}

// The browser becomes topmost, directly under the combo's window rectangle, with the combo's width
// and kBrowserHeight, and is shown.
void CDlgSetting::PlaceBrowserUnder(CDlgBrowser& browser, CWnd& combo)
{
    if (!browser.m_hWnd || !combo.m_hWnd)
        return;
    RECT rect;
    combo.GetWindowRect(&rect);
    browser.SetWindowPos(&CWnd::wndTopMost, rect.left, rect.bottom, rect.right - rect.left, kBrowserHeight,
                         SWP_SHOWWINDOW);
}

void CDlgSetting::ShowCategoryBrowser(BOOL bShow)
{
    if (!m_dlgBrowser.m_hWnd)
        return;
    if (!bShow) {
        m_dlgBrowser.ShowWindow(SW_HIDE);
        return;
    }
    // Navigating on every show reloads the list from sCateUrl.
    m_dlgBrowser.Navigate(g_GlobalSetting.sCateUrl);
    PlaceBrowserUnder(m_dlgBrowser, m_cmbCategory);
}

void CDlgSetting::ShowLanguageBrowser(BOOL bShow)
{
    if (!m_dlgBrowser.m_hWnd)
        return;
    if (!bShow) {
        m_dlgBrowser.ShowWindow(SW_HIDE);
        return;
    }
    // Navigating on every show reloads the list from sLangUrl.
    m_dlgBrowser.Navigate(g_GlobalSetting.sLangUrl);
    PlaceBrowserUnder(m_dlgBrowser, m_cmbLanguage);
}

// A visible live browser is hidden, and a hidden one is placed under the live channel combo. It
// gets focus either way.
void CDlgSetting::ShowLiveBrowser()
{
    if (!m_dlgLiveBrowser.m_hWnd)
        return;
    if (m_dlgLiveBrowser.IsWindowVisible())
        m_dlgLiveBrowser.ShowWindow(SW_HIDE);
    else
        PlaceBrowserUnder(m_dlgLiveBrowser, m_cmbLiveChannel);
    m_dlgLiveBrowser.SetFocus();
}

// wParam is the browser that sent the link. A link from any other window is ignored.
LRESULT CDlgSetting::OnBrowserNavigate(WPARAM wParam, LPARAM)
{
    const HWND sender = reinterpret_cast<HWND>(wParam);
    if (sender && sender == m_dlgLiveBrowser.m_hWnd) {
        // The live channel list only names the chosen category; the sources stay the member's.
        m_dlgLiveBrowser.ShowWindow(SW_HIDE);
        SetOnlyItem(m_cmbLiveChannel, g_GlobalSetting.CastInfo.sCastCategory);
        return 0;
    }
    if (!sender || sender != m_dlgBrowser.m_hWnd)
        return 0;

    // The kind is read first, because SetBrowserKind(BROWSER_NONE) resets m_nBrowserKind and hides
    // the browser.
    const int kind = m_nBrowserKind;
    CString link = m_dlgBrowser.GetLinkText();
    SetBrowserKind(BROWSER_NONE);
    // The link has the form name:value after trailing slashes are trimmed and only %20 is turned
    // into a space. For example, "Music%20Live:12/" gives the name "Music Live" and the value
    // "12". The split is at the first colon, so the value may contain colons and the name may not.
    // A link without a colon changes nothing.
    link.TrimRight(L'/');
    link.Replace(L"%20", L" ");
    const int colon = link.Find(L':');
    if (colon < 0)
        return 0;
    const CString name = link.Left(colon);
    const CString value = link.Mid(colon + 1);
    CZCSCastInfoSetting& info = g_GlobalSetting.CastInfo;
    if (kind == BROWSER_CATEGORY) {
        info.sCastCategory = name;
        // _wtoi gives 0 for a value that is not a number.
        info.nCastCategoryID = _wtoi(value);
        SetOnlyItem(m_cmbCategory, name);
    } else if (kind == BROWSER_LANGUAGE) {
        info.sCastLang = name;
        info.sCastLangID = value;
        SetOnlyItem(m_cmbLanguage, name);
    }
    return 0;
}
