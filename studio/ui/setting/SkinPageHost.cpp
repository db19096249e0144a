/*
 * Hosts one skin page inside a dialog through three calls made in order. CreateSkin makes a
 * ZXWindowMain child from the home folder's skin archive or folder and loads the page's document.
 * BindSkinControls loads the control ids, builds the skin and maps the page's controls by id.
 * ShowSkin then shows the skin beneath the dialog's own controls. Any failure after the window is
 * made deletes it and clears the map, so later lookups give null and the Show, Enable and SetText
 * helpers do nothing.
 */
#include "SkinPageHost.h"

#include "DebugTrace.h"
#include "ui/MessageDlg.h"
#include "Win32Util.h"
#include "ZXConButton.h"
#include "ZXConSlider.h"
#include "ZXConStatic.h"
#include "ZXWindowMain.h"

#include <vector>

namespace {

CString g_strHomeFolder;

// The settings windows keep the English skin texts whatever the member's language: their layout
// is measured for them.
constexpr UINT kSkinTextCodePage = 437;

// Checks a found control against the class its table entry demands, so a control of another class
// stays unbound. Window entries never bind.
bool HasClass(ZXConBase* control, SkinClass kind)
{
    switch (kind) {
    case SkinClass::Button: return dynamic_cast<ZXConButton*>(control) != nullptr;
    case SkinClass::Static: return dynamic_cast<ZXConStatic*>(control) != nullptr;
    case SkinClass::Slider: return dynamic_cast<ZXConSlider*>(control) != nullptr;
    case SkinClass::Window: return false;  // no page binds a native window through its skin
    }
    return false;
}

}  // namespace

CSkinPageHost::~CSkinPageHost()
{
    DestroySkin();
}

CString CSkinPageHost::GetHomeFolder()
{
    return g_strHomeFolder.IsEmpty() ? GetProgramFolder() : g_strHomeFolder;
}

void CSkinPageHost::SetHomeFolder(LPCWSTR pszFolder)
{
    g_strHomeFolder = pszFolder ? pszFolder : L"";
}

BOOL CSkinPageHost::CreateSkin(CWnd* pDialog, const SkinPage& page)
{
    // A second call first drops the previous skin and its bound controls, so one host holds one
    // page at a time.
    DestroySkin();
    m_pDialog = pDialog;
    m_pPage = &page;
    m_pSkin = new ZXWindowMain(nullptr);

    // The zip wins when both default_skin.zip and the default_skin folder exist. With neither,
    // source stays empty and creation fails without any message.
    const CString home = GetHomeFolder();
    const CString zip = CombinePath(home, L"default_skin.zip", L"\\");
    const CString folder = CombinePath(home, L"default_skin", L"\\");
    CString source;
    if (FileExists(zip))
        source = zip;
    else if (IsDirectory(folder))
        source = folder;
    if (source.IsEmpty() || !m_pSkin->SetSkinSource(source)) {
        DestroySkin();
        return FALSE;
    }
    m_pSkin->SetLanguage(CombinePath(home, L"lang\\english.ini", L"\\"), L"SKIN", kSkinTextCodePage);
    // A document that fails to load, unlike a missing source, is reported in a message box before
    // the skin is deleted.
    if (!m_pSkin->LoadSkin(page.document, 0, FALSE)) {
        CString text;
        text.Format(L"스킨을 열 수 없습니다. \n\n에러내용:\n %s", m_pSkin->GetLastErrorText().GetString());
        ShowMessageDlg(pDialog->GetSafeHwnd(), text, L"TEST");
        DestroySkin();
        return FALSE;
    }
    // The dialog takes the page's pixel size: its template counts in dialog units, which the
    // system's font turns into whatever it likes.
    pDialog->SetWindowPos(nullptr, 0, 0, page.width, page.height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (!m_pSkin->Create(pDialog->GetSafeHwnd(), RECT{0, 0, page.width, page.height}, WS_CHILD, 0, 0, FALSE)) {
        DestroySkin();
        return FALSE;
    }
    return TRUE;
}

BOOL CSkinPageHost::BindSkinControls(LPCWSTR pszTraceFormat)
{
    if (!m_pSkin || !m_pPage)
        return FALSE;
    // Timing starts before the ids load, so the trace covers loading, building and binding. The
    // unsigned difference stays right across a tick-count wrap.
    const DWORD start = GetTickCount();
    const HWND owner = m_pDialog ? m_pDialog->GetSafeHwnd() : nullptr;
    CString text;
    // BuildSkin is not tried when the ids fail to load. A non-empty text marks either failure, so
    // only the first one is shown.
    if (!m_pSkin->LoadControlIDs(CombinePath(GetHomeFolder(), L"ControlID.XML", L"\\"))) {
        text.Format(L"컨트롤 파일을 열 수 없습니다. \n\n에러내용:\n  %s", m_pSkin->GetLastErrorText().GetString());
    } else if (!m_pSkin->BuildSkin(-1)) {
        text.Format(L"스킨을 열 수 없습니다. \n\n에러내용:\n  %s", m_pSkin->GetLastErrorText().GetString());
    }
    if (!text.IsEmpty()) {
        ShowMessageDlg(owner, text, L"TEST");
        DestroySkin();
        return FALSE;
    }
    // Starts from an empty map so no pointer from an earlier binding survives. A page with count 0
    // and a null table binds nothing, and ids the skin lacks stay absent.
    m_controls.clear();
    for (size_t i = 0; i < m_pPage->controlCount; ++i) {
        const SkinBinding& binding = m_pPage->controls[i];
        ZXConBase* control = m_pSkin->GetControl(binding.id);
        if (control && HasClass(control, binding.kind))
            m_controls[binding.id] = control;
    }
    m_pSkin->CloseSkinArchive();
    if (pszTraceFormat)
        DebugTrace(pszTraceFormat, static_cast<int>(GetTickCount() - start));
    return TRUE;
}

const SkinPage& CSkinPageHost::Page(LPCWSTR pszDocument)
{
    // Names are compared without case, so "dev_pip.xml" finds "Dev_PIP.xml". An unknown name gives
    // the first page, main.xml, rather than failing.
    for (const SkinPage& page : kSkinPages)
        if (_wcsicmp(page.document, pszDocument) == 0)
            return page;
    return kSkinPages[0];
}

void CSkinPageHost::ShowSkin()
{
    if (!m_pSkin || !m_pSkin->GetHwnd())
        return;
    // The dialog's own controls were made before the skin window: they go back on top of it.
    const HWND skin = m_pSkin->GetHwnd();
    // Children are gathered first and raised afterwards, since each raise reorders the sibling
    // chain that the GW_HWNDNEXT walk follows.
    std::vector<HWND> natives;
    for (HWND child = ::GetWindow(::GetParent(skin), GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        if (child != skin)
            natives.push_back(child);
    }
    for (HWND native : natives)
        ::SetWindowPos(native, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ::ShowWindow(skin, SW_SHOWNA);
}

void CSkinPageHost::ForgetControls()
{
    m_controls.clear();
}

void CSkinPageHost::DestroySkin()
{
    // The map is emptied before the delete so that no pointer into the deleted skin remains.
    ForgetControls();
    delete m_pSkin;
    m_pSkin = nullptr;
}

ZXConBase* CSkinPageHost::Control(UINT nId) const
{
    const auto it = m_controls.find(nId);
    return it == m_controls.end() ? nullptr : it->second;
}

ZXConButton* CSkinPageHost::Button(UINT nId) const
{
    // Each typed accessor casts again, so an id asked for through the wrong accessor gives null.
    return dynamic_cast<ZXConButton*>(Control(nId));
}

ZXConStatic* CSkinPageHost::Static(UINT nId) const
{
    return dynamic_cast<ZXConStatic*>(Control(nId));
}

ZXConSlider* CSkinPageHost::Slider(UINT nId) const
{
    return dynamic_cast<ZXConSlider*>(Control(nId));
}

BOOL CSkinPageHost::IsChecked(UINT nCheckedId) const
{
    ZXConBase* control = Control(nCheckedId);
    // The check state lives only in the checked button's visibility. An id that was never bound
    // reads as unchecked.
    return control && control->m_bShow;
}

void CSkinPageHost::SetChecked(UINT nCheckedId, UINT nUncheckedId, BOOL bChecked)
{
    // Exactly one button of the pair is shown: TRUE shows the checked button, FALSE shows the
    // other.
    Show(nCheckedId, bChecked);
    Show(nUncheckedId, !bChecked);
}

void CSkinPageHost::ShowPair(UINT nCheckedId, UINT nUncheckedId, BOOL bShow)
{
    Show(nCheckedId, bShow);
    Show(nUncheckedId, bShow);
}

void CSkinPageHost::EnablePair(UINT nCheckedId, UINT nUncheckedId, BOOL bEnable)
{
    Enable(nCheckedId, bEnable);
    Enable(nUncheckedId, bEnable);
}

void CSkinPageHost::Show(UINT nId, BOOL bShow)
{
    if (ZXConBase* control = Control(nId))
        control->SetShow(bShow, TRUE);
}

void CSkinPageHost::Enable(UINT nId, BOOL bEnable)
{
    if (ZXConBase* control = Control(nId))
        control->SetEnable(bEnable, TRUE);
}

void CSkinPageHost::SetText(UINT nId, LPCWSTR pszText)
{
    if (ZXConBase* control = Control(nId))
        control->SetText(pszText, 0);
}
