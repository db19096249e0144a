/*
 * Builds the plug-in dialog and its registration sub-dialog over two candidate lists, one per
 * media kind, which OnInitDialog fills from the system's filter mapper. The dialog edits a working
 * copy of the active plug-ins and trims it against the registered set. List boxes show the current
 * kind, and their item data point straight at candidate entries. Each kind switch, registration
 * visit and OK first copies the shown used order back into the working copy, because the lists are
 * refilled from it. The sub-dialog only flips registered flags on the caller's entries, and OK of
 * the main dialog writes both sets to the global settings.
 */
#include "CDlgSettingEftPlugin.h"

#include "DShowHelpers.h"
#include "GlobalSetting.h"
#include "LangFormat.h"
#include "LangManager.h"
#include "ZOlePropertySheet.h"
#include "resource.h"

#include <dshow.h>
#include <uuids.h>

namespace {

constexpr COLORREF kFaceColor = RGB(0xCC, 0xCC, 0xCC);

// The planar 4:2:0 FourCC subtype 'I420', which the system headers do not name.
const GUID kSubtypeI420 = {0x30323449, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// Major and subtype pairs a candidate must take on an input and give on an output.
const GUID kAudioTypes[] = {
    MEDIATYPE_Audio, MEDIASUBTYPE_PCM,  //
    MEDIATYPE_Audio, GUID_NULL,
};
const GUID kVideoTypes[] = {
    MEDIATYPE_Video, MEDIASUBTYPE_YUY2,   MEDIATYPE_Video, MEDIASUBTYPE_YVYU,   //
    MEDIATYPE_Video, MEDIASUBTYPE_UYVY,   MEDIATYPE_Video, MEDIASUBTYPE_YV12,   //
    MEDIATYPE_Video, kSubtypeI420,        MEDIATYPE_Video, MEDIASUBTYPE_RGB32,  //
    MEDIATYPE_Video, MEDIASUBTYPE_RGB24,  MEDIATYPE_Video, MEDIASUBTYPE_RGB565, //
    MEDIATYPE_Video, MEDIASUBTYPE_RGB555, MEDIATYPE_Video, GUID_NULL,
};

// The list owns heap GUIDs, so each is deleted before the pointers are dropped.
void ClearGuids(CZCSPlugInOption::CGuidList& list)
{
    for (INT_PTR i = 0; i < list.GetSize(); ++i)
        delete list[i];
    list.RemoveAll();
}

// The filter class made for a look at its pages: null when it cannot be made.
IBaseFilter* CreatePlugIn(REFCLSID clsid)
{
    // CLSCTX_ALL lets any kind of server make the filter; on failure null is returned and the out
    // pointer is not used.
    IBaseFilter* filter = nullptr;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IBaseFilter, reinterpret_cast<void**>(&filter))))
        return nullptr;
    return filter;
}

// Makes an instance of the filter only to ask for ISpecifyPropertyPages, then releases both, so
// each call costs a full creation of the filter.
bool HasPages(REFCLSID clsid)
{
    IBaseFilter* filter = CreatePlugIn(clsid);
    if (!filter)
        return false;
    ISpecifyPropertyPages* pages = nullptr;
    const bool has = SUCCEEDED(filter->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&pages)));
    if (pages)
        pages->Release();
    filter->Release();
    return has;
}

// The dialogs' grey under every control but the lists, the brush made on first use.
HBRUSH FaceColor(CDC* pDC, CBrush& brush)
{
    if (!brush.GetSafeHandle())
        brush.CreateSolidBrush(kFaceColor);
    // The transparent background mode lets the grey brush show behind control text.
    pDC->SetBkMode(TRANSPARENT);
    return static_cast<HBRUSH>(brush.GetSafeHandle());
}

}  // namespace

// The list owns its entries: each is deleted before the array is emptied, and the destructor
// relies on this.
void CDlgSettingEftPlugin::CPluginList::DeleteAll()
{
    for (INT_PTR i = 0; i < GetSize(); ++i)
        delete GetAt(i);
    RemoveAll();
}

// A linear scan comparing CLSIDs; null means the class was not enumerated.
CDlgSettingEftPlugin::SPlugInSet* CDlgSettingEftPlugin::CPluginList::Find(REFCLSID clsid) const
{
    for (INT_PTR i = 0; i < GetSize(); ++i) {
        if (IsEqualCLSID(GetAt(i)->clsid, clsid))
            return GetAt(i);
    }
    return nullptr;
}

BEGIN_MESSAGE_MAP(CDlgSettingEftPlugin, CDialog)
    ON_BN_CLICKED(IDC_RAD_PLUGIN_VIDEO, OnVideoKind)
    ON_BN_CLICKED(IDC_RAD_PLUGIN_AUDIO, OnAudioKind)
    ON_BN_CLICKED(IDC_BTN_PLUGIN_ADD, OnAdd)
    ON_BN_CLICKED(IDC_BTN_PLUGIN_REMOVE, OnRemove)
    ON_BN_CLICKED(IDC_BTN_PLUGIN_DOWN, OnDown)
    ON_BN_CLICKED(IDC_BTN_PLUGIN_UP, OnUp)
    ON_BN_CLICKED(IDC_BTN_PLUGIN_CONFIG, OnConfig)
    ON_BN_CLICKED(IDC_BTN_PLUGIN_REG, OnRegistration)
    ON_LBN_SELCHANGE(IDC_LST_PLUGIN_TOTAL, OnSelChange)
    ON_LBN_SELCHANGE(IDC_LST_PLUGIN_USED, OnSelChange)
    ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CDlgSettingEftPlugin::CDlgSettingEftPlugin(CWnd* pParent) : CDialog(IDD_SET_EFT_PLUGIN, pParent)
{
}

CDlgSettingEftPlugin::~CDlgSettingEftPlugin() = default;

void CDlgSettingEftPlugin::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_LST_PLUGIN_TOTAL, m_lstTotal);
    DDX_Control(pDX, IDC_LST_PLUGIN_USED, m_lstUsed);
    DDX_Control(pDX, IDC_BTN_PLUGIN_REG, m_btnReg);
    DDX_Control(pDX, IDC_BTN_PLUGIN_ADD, m_btnAdd);
    DDX_Control(pDX, IDC_BTN_PLUGIN_REMOVE, m_btnRemove);
    DDX_Control(pDX, IDC_BTN_PLUGIN_DOWN, m_btnDown);
    DDX_Control(pDX, IDC_BTN_PLUGIN_UP, m_btnUp);
    DDX_Control(pDX, IDC_BTN_PLUGIN_CONFIG, m_btnConfig);
    DDX_Control(pDX, IDOK, m_btnOK);
    DDX_Control(pDX, IDCANCEL, m_btnCancel);
}

void CDlgSettingEftPlugin::EnumerateCandidates(int nKind, CPluginList& list)
{
    // The list is emptied first, so a failure anywhere below leaves an empty list rather than a
    // stale one.
    list.DeleteAll();
    IFilterMapper2* mapper = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                                IID_IFilterMapper2, reinterpret_cast<void**>(&mapper))))
        return;
    const GUID* types = nKind == KIND_AUDIO ? kAudioTypes : kVideoTypes;
    // Each pair is two GUIDs: audio has 4 / 2 = 2 pairs, and video has 20 / 2 = 10 pairs.
    const DWORD pairs = static_cast<DWORD>((nKind == KIND_AUDIO ? std::size(kAudioTypes) : std::size(kVideoTypes)) / 2);
    IEnumMoniker* monikers = nullptr;
    // The same pairs serve as input and output types, so a filter needs both an input pin and an
    // output pin of the kind, and no renderer is asked for. The merit floor MERIT_DO_NOT_USE lets
    // filters that the graph builder would not pick on its own be listed too.
    const HRESULT hr = mapper->EnumMatchingFilters(&monikers, 0, TRUE, MERIT_DO_NOT_USE, TRUE, pairs, types, nullptr,
                                                   nullptr, FALSE, TRUE, pairs, types, nullptr, nullptr);
    mapper->Release();
    if (FAILED(hr) || !monikers)
        return;
    IMoniker* moniker = nullptr;
    // Next returns S_FALSE once the enumeration runs out, which ends the loop.
    while (monikers->Next(1, &moniker, nullptr) == S_OK) {
        IPropertyBag* bag = nullptr;
        if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag)))) {
            CString name, clsidText;
            CLSID clsid;
            // An entry needs a readable name, a CLSID string that parses and a class not listed
            // yet; the last check keeps one entry per class when several monikers share a CLSID.
            if (ReadPropertyText(bag, L"FriendlyName", &name) && ReadPropertyText(bag, L"CLSID", &clsidText) &&
                SUCCEEDED(CLSIDFromString(clsidText.GetString(), &clsid)) && !list.Find(clsid)) {
                // New entries start unregistered; Reconcile sets the flag from the stored
                // settings.
                SPlugInSet* entry = new SPlugInSet{clsid, CString(), 0};
                entry->strName.Format(L"%s", name.GetString());
                list.Add(entry);
            }
            bag->Release();
        }
        moniker->Release();
    }
    monikers->Release();
}

BOOL CDlgSettingEftPlugin::OnInitDialog()
{
    CDialog::OnInitDialog();
    g_LangManager.LocalizeDialog(m_hWnd, IDD_SET_EFT_PLUGIN);
    // The dialog works on this copy; the settings object is written again only in OnOK.
    m_active = g_GlobalSetting.ActivePlugIn;
    EnumerateCandidates(KIND_AUDIO, m_audio);
    EnumerateCandidates(KIND_VIDEO, m_video);
    // Reconcile needs both candidate lists filled, and it runs before the first fill so the lists
    // show the flags and the trimmed used lists.
    Reconcile();
    ShowKind(KIND_VIDEO);
    return TRUE;
}

void CDlgSettingEftPlugin::Reconcile()
{
    // Registered flags come from the stored total set; a stored class that is no longer enumerated
    // is not found and stays out.
    const CZCSPlugInOption& total = g_GlobalSetting.TotalPlugIn;
    for (int kind : {KIND_AUDIO, KIND_VIDEO}) {
        const CZCSPlugInOption::CGuidList& registered = kind == KIND_AUDIO ? total.arAudio : total.arVideo;
        CPluginList& candidates = Candidates(kind);
        for (INT_PTR i = 0; i < registered.GetSize(); ++i) {
            if (SPlugInSet* entry = candidates.Find(*registered[i]))
                entry->bRegistered = 1;
        }
        CZCSPlugInOption::CGuidList& used = ActiveOf(kind);
        // The loop walks backwards so that RemoveAt does not shift indices still to be visited. A
        // used GUID survives only if its class is enumerated and registered, and the GUID it owns
        // is deleted with it.
        for (INT_PTR i = used.GetSize() - 1; i >= 0; --i) {
            const SPlugInSet* entry = candidates.Find(*used[i]);
            if (!entry || !entry->bRegistered) {
                delete used[i];
                used.RemoveAt(i);
            }
        }
    }
}

void CDlgSettingEftPlugin::ShowKind(int nKind)
{
    m_nKind = nKind;
    // Both radios are set here because the kind also changes without a click, as from
    // OnInitDialog.
    CheckDlgButton(IDC_RAD_PLUGIN_VIDEO, nKind == KIND_VIDEO ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_RAD_PLUGIN_AUDIO, nKind == KIND_AUDIO ? BST_CHECKED : BST_UNCHECKED);
    FillLists();
}

void CDlgSettingEftPlugin::FillLists()
{
    CPluginList& candidates = Candidates(m_nKind);
    // Redraw is held off while the list is rebuilt, and the list is repainted once afterwards.
    m_lstTotal.SetRedraw(FALSE);
    m_lstTotal.ResetContent();
    // Item data point at the candidate entries themselves, which stay valid as long as the
    // candidate lists are not rebuilt.
    for (INT_PTR i = 0; i < candidates.GetSize(); ++i) {
        SPlugInSet* entry = candidates[i];
        if (entry->bRegistered)
            m_lstTotal.SetItemDataPtr(m_lstTotal.AddString(entry->strName), entry);
    }
    m_lstTotal.SetRedraw(TRUE);
    m_lstTotal.Invalidate();

    m_lstUsed.ResetContent();
    // The used list is rebuilt from the working copy in its stored order, so list box edits must
    // be stored before any refill. An entry unregistered in the meantime is hidden here and
    // dropped at the next StoreShownUsed.
    const CZCSPlugInOption::CGuidList& used = ActiveOf(m_nKind);
    for (INT_PTR i = 0; i < used.GetSize(); ++i) {
        SPlugInSet* entry = candidates.Find(*used[i]);
        if (entry && entry->bRegistered)
            m_lstUsed.SetItemDataPtr(m_lstUsed.AddString(entry->strName), entry);
    }
    UpdateButtons();
}

void CDlgSettingEftPlugin::StoreShownUsed()
{
    CZCSPlugInOption::CGuidList& used = ActiveOf(m_nKind);
    // The list is rebuilt wholesale: the old GUIDs are freed and one new GUID is made per shown
    // item, in order. For example, items A, C, B give the list A, C, B.
    ClearGuids(used);
    for (int i = 0; i < m_lstUsed.GetCount(); ++i) {
        const SPlugInSet* entry = static_cast<const SPlugInSet*>(m_lstUsed.GetItemDataPtr(i));
        used.Add(new GUID(entry->clsid));
    }
}

void CDlgSettingEftPlugin::UpdateButtons()
{
    // Up and Down stay enabled for any selection, even at the ends; MoveUsed ignores steps that
    // leave the list.
    const int usedSel = m_lstUsed.GetCurSel();
    m_btnAdd.EnableWindow(m_lstTotal.GetCurSel() >= 0);
    m_btnRemove.EnableWindow(usedSel >= 0);
    m_btnDown.EnableWindow(usedSel >= 0);
    m_btnUp.EnableWindow(usedSel >= 0);
    BOOL config = FALSE;
    // Config is enabled only when the selected filter can be made and offers property pages, which
    // costs one instance of the filter per selection change.
    if (usedSel >= 0)
        config = HasPages(static_cast<const SPlugInSet*>(m_lstUsed.GetItemDataPtr(usedSel))->clsid);
    m_btnConfig.EnableWindow(config);
}

void CDlgSettingEftPlugin::OnVideoKind()
{
    // Saves the kind being left before the other kind's lists replace it.
    StoreShownUsed();
    ShowKind(KIND_VIDEO);
}

void CDlgSettingEftPlugin::OnAudioKind()
{
    StoreShownUsed();
    ShowKind(KIND_AUDIO);
}

void CDlgSettingEftPlugin::OnAdd()
{
    const int sel = m_lstTotal.GetCurSel();
    if (sel < 0)
        return;
    SPlugInSet* entry = static_cast<SPlugInSet*>(m_lstTotal.GetItemDataPtr(sel));
    // A class already in the used list is not added a second time.
    for (int i = 0; i < m_lstUsed.GetCount(); ++i) {
        if (IsEqualCLSID(static_cast<const SPlugInSet*>(m_lstUsed.GetItemDataPtr(i))->clsid, entry->clsid))
            return;
    }
    const int index = m_lstUsed.AddString(entry->strName);
    m_lstUsed.SetItemDataPtr(index, entry);
    m_lstUsed.SetCurSel(index);
    UpdateButtons();
}

void CDlgSettingEftPlugin::OnRemove()
{
    const int sel = m_lstUsed.GetCurSel();
    // Only the list box changes here; the working copy follows at the next StoreShownUsed.
    if (sel >= 0)
        m_lstUsed.DeleteString(sel);
    UpdateButtons();
}

void CDlgSettingEftPlugin::MoveUsed(int nStep)
{
    const int sel = m_lstUsed.GetCurSel();
    const int target = sel + nStep;
    // For example, with three items and the first selected, Up gives target -1 and nothing moves,
    // while Down gives target 1.
    if (sel < 0 || target < 0 || target >= m_lstUsed.GetCount())
        return;
    // The item data are read before DeleteString, which drops them with the item.
    void* entry = m_lstUsed.GetItemDataPtr(sel);
    CString name;
    m_lstUsed.GetText(sel, name);
    m_lstUsed.DeleteString(sel);
    m_lstUsed.InsertString(target, name);
    m_lstUsed.SetItemDataPtr(target, entry);
    m_lstUsed.SetCurSel(target);
    UpdateButtons();
}

void CDlgSettingEftPlugin::OnDown()
{
    MoveUsed(1);
}

void CDlgSettingEftPlugin::OnUp()
{
    MoveUsed(-1);
}

void CDlgSettingEftPlugin::OnConfig()
{
    const int sel = m_lstUsed.GetCurSel();
    if (sel < 0)
        return;
    IBaseFilter* filter = CreatePlugIn(static_cast<const SPlugInSet*>(m_lstUsed.GetItemDataPtr(sel))->clsid);
    if (!filter)
        return;
    FILTER_INFO info = {};
    // QueryFilterInfo adds a reference to the graph when the filter is in one, so that reference
    // is released at once; only the name is used, as the caption. A failed query leaves the zeroed
    // name.
    if (SUCCEEDED(filter->QueryFilterInfo(&info)) && info.pGraph)
        info.pGraph->Release();
    ISpecifyPropertyPages* pages = nullptr;
    // Without property pages nothing is shown, and the instance is released.
    if (SUCCEEDED(filter->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&pages)))) {
        ZOlePropertySheet sheet(info.achName, this);
        sheet.AddObject(pages);  // the sheet keeps the reference
        sheet.DoModal();
    }
    filter->Release();
}

void CDlgSettingEftPlugin::OnRegistration()
{
    // The used order is stored first, because an OK of the sub-dialog refills the lists from the
    // working copy.
    StoreShownUsed();
    CDlgSettingEftPluginReg dialog(this);
    // The sub-dialog edits the flags of this kind's candidate entries in place; Cancel there
    // leaves them as they were.
    dialog.SetCandidates(&Candidates(m_nKind), m_nKind);
    if (dialog.DoModal() == IDOK)
        FillLists();
}

void CDlgSettingEftPlugin::OnSelChange()
{
    UpdateButtons();
}

void CDlgSettingEftPlugin::OnOK()
{
    StoreShownUsed();
    // Only the CZCSPlugInOption part of the active setting is assigned.
    static_cast<CZCSPlugInOption&>(g_GlobalSetting.ActivePlugIn) = m_active;
    CZCSPlugInOption& total = g_GlobalSetting.TotalPlugIn;
    // The total set is rebuilt from the registered flags of both kinds, audio first and then
    // video, so a stored class that is no longer enumerated is dropped.
    total.RemoveAll();
    for (INT_PTR i = 0; i < m_audio.GetSize(); ++i) {
        if (m_audio[i]->bRegistered)
            total.AddAudio(m_audio[i]->clsid);
    }
    for (INT_PTR i = 0; i < m_video.GetSize(); ++i) {
        if (m_video[i]->bRegistered)
            total.AddVideo(m_video[i]->clsid);
    }
    CDialog::OnOK();
}

void CDlgSettingEftPlugin::OnCancel()
{
    // Nothing needs undoing: all edits live in the working copy and the candidate entries.
    CDialog::OnCancel();
}

HBRUSH CDlgSettingEftPlugin::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    const int id = pWnd ? pWnd->GetDlgCtrlID() : 0;
    // The two list boxes keep their default colours; every other control gets the grey face.
    if (id == IDC_LST_PLUGIN_TOTAL || id == IDC_LST_PLUGIN_USED)
        return CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
    return FaceColor(pDC, m_brush);
}

BEGIN_MESSAGE_MAP(CDlgSettingEftPluginReg, CDialog)
    ON_BN_CLICKED(IDC_BTN_PLUGIN_REG_CLEAR, OnClearAll)
    ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CDlgSettingEftPluginReg::CDlgSettingEftPluginReg(CWnd* pParent) : CDialog(IDD_SET_EFT_PLUGIN_REG, pParent)
{
}

CDlgSettingEftPluginReg::~CDlgSettingEftPluginReg() = default;

void CDlgSettingEftPluginReg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_LVW_PLUGIN_REG, m_list);
    DDX_Control(pDX, IDC_BTN_PLUGIN_REG_CLEAR, m_btnClear);
    DDX_Control(pDX, IDOK, m_btnOK);
    DDX_Control(pDX, IDCANCEL, m_btnCancel);
}

BOOL CDlgSettingEftPluginReg::OnInitDialog()
{
    CDialog::OnInitDialog();
    g_LangManager.LocalizeDialog(m_hWnd, IDD_SET_EFT_PLUGIN_REG);
    const CString kindName = g_LangManager.GetText(m_nKind == CDlgSettingEftPlugin::KIND_AUDIO
                                                       ? L"TEXT_EFT_PLUGIN_REG_TYPENAME_AUDIO"
                                                       : L"TEXT_EFT_PLUGIN_REG_TYPENAME_VIDEO");
    // The title is a localized template filled with the localized kind name.
    SetWindowText(FormatLangText(g_LangManager.GetText(L"TEXT_EFT_PLUGIN_REG_TITLE"), kindName));

    // DeleteColumn returns FALSE once no column is left, so this loop removes every column the
    // template had.
    while (m_list.DeleteColumn(0)) {
    }
    CRect client;
    m_list.GetClientRect(&client);
    m_list.InsertColumn(0, g_LangManager.GetText(L"TEXT_EFT_PLUGIN_REG_HD_NAME"), LVCFMT_LEFT, client.Width());
    m_list.SetExtendedStyle(m_list.GetExtendedStyle() | LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    // Without SetCandidates the list stays empty, and OK then writes nothing.
    if (m_pList) {
        for (INT_PTR i = 0; i < m_pList->GetSize(); ++i) {
            CDlgSettingEftPlugin::SPlugInSet* entry = m_pList->GetAt(i);
            const int item = m_list.InsertItem(static_cast<int>(i), entry->strName);
            // Item data point back at the caller's entries so that OnOK can write their flags.
            m_list.SetItemData(item, reinterpret_cast<DWORD_PTR>(entry));
            m_list.SetCheck(item, entry->bRegistered != 0);
        }
    }
    // The width is measured again after filling, since the client area narrows when a vertical
    // scroll bar appears.
    m_list.GetClientRect(&client);
    m_list.SetColumnWidth(0, client.Width());
    return TRUE;
}

void CDlgSettingEftPluginReg::OnClearAll()
{
    // Only the checkboxes change here; flags are written by OnOK, so Cancel after clearing keeps
    // them.
    m_list.SetRedraw(FALSE);
    for (int i = 0; i < m_list.GetItemCount(); ++i)
        m_list.SetCheck(i, FALSE);
    m_list.SetRedraw(TRUE);
    m_list.Invalidate();
}

void CDlgSettingEftPluginReg::OnOK()
{
    for (int i = 0; i < m_list.GetItemCount(); ++i) {
        auto* entry = reinterpret_cast<CDlgSettingEftPlugin::SPlugInSet*>(m_list.GetItemData(i));
        // Items without data are skipped.
        if (entry)
            entry->bRegistered = m_list.GetCheck(i) ? 1 : 0;
    }
    CDialog::OnOK();
}

HBRUSH CDlgSettingEftPluginReg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    // The list view keeps its default colours; everything else is grey.
    if (pWnd && pWnd->GetDlgCtrlID() == IDC_LVW_PLUGIN_REG)
        return CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
    return FaceColor(pDC, m_brush);
}
