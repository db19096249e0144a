// The plug-in dialogs over the test module's filters (registered for these tests by regsvr32):
// which filters are candidates, reconciling the stored lists, editing the used list, the
// registration dialog, a filter's pages, and the lists' way to the registry.
#include "CDlgSettingEftPlugin.h"
#include "DShowHelpers.h"
#include "LangFormat.h"
#include "ModalScript.h"
#include "PlugInTestIds.h"
#include "SettingDlgFixture.h"
#include "SettingTestSupport.h"

#include <dshow.h>

namespace settingdlg {
namespace {

using namespace plugintest;
using Kind = CDlgSettingEftPlugin;

// {7B3D0A11-5C2E-4F60-8A91-2D4E6F809AFF}: a class no module provides.
const CLSID kNotInstalled = {0x7b3d0a11, 0x5c2e, 0x4f60, {0x8a, 0x91, 0x2d, 0x4e, 0x6f, 0x80, 0x9a, 0xff}};

// Counts the entries of a candidate list whose class matches, so a test can tell a class listed
// once from one listed twice or not at all.
int CountOf(const CDlgSettingEftPlugin::CPluginList& list, REFCLSID clsid)
{
    int count = 0;
    for (INT_PTR i = 0; i < list.GetSize(); ++i)
        count += IsEqualCLSID(list[i]->clsid, clsid) ? 1 : 0;
    return count;
}

// Copies the GUIDs the list points to, in list order, so gtest can compare a stored list by value
// and by order against an expected vector.
std::vector<GUID> GuidsOf(const CZCSPlugInOption::CGuidList& list)
{
    std::vector<GUID> guids;
    for (INT_PTR i = 0; i < list.GetSize(); ++i)
        guids.push_back(*list[i]);
    return guids;
}

// Replaces a stored GUID list with fresh heap copies of the given values; an empty initializer
// leaves the list empty.
void SetGuids(CZCSPlugInOption::CGuidList& list, std::initializer_list<GUID> guids)
{
    // The list holds pointers from earlier `new GUID` calls, so each one is deleted here before
    // RemoveAll drops the pointers.
    for (INT_PTR i = 0; i < list.GetSize(); ++i)
        delete list[i];
    list.RemoveAll();
    for (const GUID& guid : guids)
        list.Add(new GUID(guid));
}

// Seeds the global registered (Total) and used (Active) lists before each test, and owns the
// modeless plug-in dialog that OpenPlugIns makes.
class SettingDlgPlugIn : public SettingDlgTest {
protected:
    void SetUp() override
    {
        SettingDlgTest::SetUp();
        CGlobalSetting& g = g_GlobalSetting;
        SetGuids(g.TotalPlugIn.arVideo, {kVideoPlugIn, kBrokenPlugIn});
        SetGuids(g.TotalPlugIn.arAudio, {kAudioPlugIn});
        // The used video order is the reverse of the registered order, so tests can tell that the
        // used list keeps its own order.
        SetGuids(g.ActivePlugIn.arVideo, {kBrokenPlugIn, kVideoPlugIn});
        SetGuids(g.ActivePlugIn.arAudio, {kAudioPlugIn});
    }
    // The window is destroyed and the object freed before the base teardown runs, so the dialog
    // never outlives the parent it was created under.
    void TearDown() override
    {
        if (plugins && plugins->m_hWnd)
            plugins->DestroyWindow();
        plugins.reset();
        SettingDlgTest::TearDown();
    }

    // The plug-in dialog without a loop of its own, so that the test can drive it step by step.
    void OpenPlugIns()
    {
        // Create makes the dialog modeless: its handlers run only when the test sends it messages,
        // and no call blocks until it closes.
        plugins = std::make_unique<CDlgSettingEftPlugin>(parent.get());
        ASSERT_TRUE(plugins->Create(IDD_SET_EFT_PLUGIN, parent.get()));
    }
    HWND PItem(UINT id) { return ::GetDlgItem(plugins->m_hWnd, id); }
    void Click(UINT id)
    {
        // Sends the same BN_CLICKED notification a real button would, with the button's own
        // handle, so the dialog handles it as a click.
        plugins->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(PItem(id)));
    }
    void Select(UINT list, int index)
    {
        ::SendMessageW(PItem(list), LB_SETCURSEL, index, 0);
        // LB_SETCURSEL changes the selection without notifying the parent, so LBN_SELCHANGE is
        // sent by hand to let the dialog update its buttons for the new item.
        plugins->SendMessage(WM_COMMAND, MAKEWPARAM(list, LBN_SELCHANGE), reinterpret_cast<LPARAM>(PItem(list)));
    }
    // Selects the item of a list that carries the name; false when the list has none.
    bool SelectName(UINT list, const wchar_t* name)
    {
        // Start index -1 searches the whole list from the top; LB_FINDSTRINGEXACT matches the full
        // text without regard to case and returns LB_ERR, a negative value, when nothing matches.
        const int index = static_cast<int>(
            ::SendMessageW(PItem(list), LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(name)));
        if (index < 0)
            return false;
        Select(list, index);
        return true;
    }
    std::vector<std::wstring> Names(UINT list)
    {
        std::vector<std::wstring> names;
        const int count = static_cast<int>(::SendMessageW(PItem(list), LB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            // The fixed 256-character buffer assumes every item text is shorter than that.
            wchar_t text[256] = L"";
            ::SendMessageW(PItem(list), LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
            names.push_back(text);
        }
        return names;
    }
    bool PEnabled(UINT id) { return ::IsWindowEnabled(PItem(id)) != FALSE; }
    // Runs the registration dialog of the shown kind; `act` works on it before its last command.
    void Register(const std::function<void(HWND, CListCtrl&)>& act, UINT finish)
    {
        // The script's one step waits for the dialog that carries the registration list view,
        // hands it and its list to `act`, then posts `finish`; posting rather than sending lets
        // the step return before the dialog leaves its modal loop.
        ModalScript script;
        script.Then(ModalScript::DialogWith(IDC_LVW_PLUGIN_REG), [&](HWND h) {
            // FromHandle gives a temporary MFC wrapper around the list view, so `list` is used
            // only inside this step.
            CListCtrl* list = static_cast<CListCtrl*>(CWnd::FromHandle(::GetDlgItem(h, IDC_LVW_PLUGIN_REG)));
            act(h, *list);
            ::PostMessageW(h, WM_COMMAND, finish, 0);
        });
        // The click opens the registration dialog from inside Run, so the script's step can find
        // it there.
        script.Run([&] { Click(IDC_BTN_PLUGIN_REG); });
        ASSERT_TRUE(script.Finished());
    }
    // Finds a row by its first-column text; -1 when no row has it.
    static int ItemOf(CListCtrl& list, const wchar_t* name)
    {
        for (int i = 0; i < list.GetItemCount(); ++i) {
            if (list.GetItemText(i, 0) == name)
                return i;
        }
        return -1;
    }

    // Null until OpenPlugIns runs; the registry test drives the dialog through the main settings
    // window instead and never sets it.
    std::unique_ptr<CDlgSettingEftPlugin> plugins;
};

// First proves the premise that the module registers the video filter twice, once in each
// category, then checks that the candidate lists still hold each class once and keep filters of
// the other kind and the low-merit filter out.
TEST_F(SettingDlgPlugIn, CandidatesAreTheTransformsOfTheKindEachClassOnce)
{
    // The module really offers the video filter under two monikers.
    int monikers = 0;
    for (const CLSID* category : {&CLSID_LegacyAmFilterCategory, &kSecondCategory}) {
        ICreateDevEnum* devices = nullptr;
        ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                                                  IID_ICreateDevEnum, reinterpret_cast<void**>(&devices)));
        IEnumMoniker* e = nullptr;
        // CreateClassEnumerator returns S_FALSE with no enumerator for an empty category, so only
        // S_OK is walked.
        if (devices->CreateClassEnumerator(*category, &e, 0) == S_OK) {
            IMoniker* m = nullptr;
            while (e->Next(1, &m, nullptr) == S_OK) {
                IPropertyBag* bag = nullptr;
                // Each moniker's CLSID comes from its property bag as text and is parsed before
                // comparing; monikers without a readable CLSID are skipped.
                if (SUCCEEDED(m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag)))) {
                    CString text;
                    GUID clsid;
                    if (ReadPropertyText(bag, L"CLSID", &text) && StringToGuid(text, &clsid) && clsid == kVideoPlugIn)
                        ++monikers;
                    bag->Release();
                }
                m->Release();
            }
            e->Release();
        }
        devices->Release();
    }
    // Without two monikers the once-only checks below would prove nothing about duplicates.
    ASSERT_EQ(2, monikers);

    CDlgSettingEftPlugin::CPluginList video, audio;
    CDlgSettingEftPlugin::EnumerateCandidates(Kind::KIND_VIDEO, video);
    CDlgSettingEftPlugin::EnumerateCandidates(Kind::KIND_AUDIO, audio);
    EXPECT_EQ(1, CountOf(video, kVideoPlugIn));
    EXPECT_EQ(1, CountOf(video, kBrokenPlugIn));
    EXPECT_EQ(0, CountOf(video, kLowMeritPlugIn));
    EXPECT_EQ(0, CountOf(video, kAudioPlugIn));
    EXPECT_EQ(1, CountOf(audio, kAudioPlugIn));
    EXPECT_EQ(0, CountOf(audio, kVideoPlugIn));
    const CDlgSettingEftPlugin::SPlugInSet* entry = video.Find(kVideoPlugIn);
    ASSERT_NE(nullptr, entry);
    EXPECT_EQ(CString(kVideoName), entry->strName);
    // A freshly enumerated candidate carries its friendly name but is not yet marked as
    // registered.
    EXPECT_EQ(0, entry->bRegistered);
}

// Registered video holds only the video filter, so the used list must lose the broken filter (a
// candidate, but not registered), the low-merit filter and the uninstalled class; kNotInstalled
// must also leave both audio lists.
TEST_F(SettingDlgPlugIn, StoredClassesWithoutARegisteredCandidateAreDroppedOnOpenAndOk)
{
    CGlobalSetting& g = g_GlobalSetting;
    SetGuids(g.TotalPlugIn.arVideo, {kVideoPlugIn});
    SetGuids(g.ActivePlugIn.arVideo, {kNotInstalled, kVideoPlugIn, kBrokenPlugIn, kLowMeritPlugIn});
    SetGuids(g.ActivePlugIn.arAudio, {kAudioPlugIn, kNotInstalled});
    SetGuids(g.TotalPlugIn.arAudio, {kAudioPlugIn, kNotInstalled});
    OpenPlugIns();
    // The dialog opens on the video kind, with its radio button checked to match.
    EXPECT_EQ(Kind::KIND_VIDEO, plugins->GetShownKind());
    EXPECT_TRUE(::IsDlgButtonChecked(plugins->m_hWnd, IDC_RAD_PLUGIN_VIDEO));
    EXPECT_EQ(std::vector<std::wstring>{kVideoName}, Names(IDC_LST_PLUGIN_TOTAL));
    EXPECT_EQ(std::vector<std::wstring>{kVideoName}, Names(IDC_LST_PLUGIN_USED));
    // The working copy is already pruned on open, before anything is clicked.
    EXPECT_EQ(std::vector<GUID>{kVideoPlugIn}, GuidsOf(plugins->WorkingCopy().arVideo));
    EXPECT_EQ(std::vector<GUID>{kAudioPlugIn}, GuidsOf(plugins->WorkingCopy().arAudio));
    // OK writes the reconciled lists back, so the global settings lose the stale classes too, the
    // registered lists included.
    Click(IDOK);
    EXPECT_EQ(std::vector<GUID>{kVideoPlugIn}, GuidsOf(g.ActivePlugIn.arVideo));
    EXPECT_EQ(std::vector<GUID>{kAudioPlugIn}, GuidsOf(g.ActivePlugIn.arAudio));
    EXPECT_EQ(std::vector<GUID>{kVideoPlugIn}, GuidsOf(g.TotalPlugIn.arVideo));
    EXPECT_EQ(std::vector<GUID>{kAudioPlugIn}, GuidsOf(g.TotalPlugIn.arAudio));
}

TEST_F(SettingDlgPlugIn, TheUsedListIsEditedInPlaceAndKeptAcrossKinds)
{
    OpenPlugIns();
    // The used list opens in SetUp's stored order; with nothing selected neither Add nor Remove is
    // enabled.
    EXPECT_EQ((std::vector<std::wstring>{kBrokenName, kVideoName}), Names(IDC_LST_PLUGIN_USED));
    EXPECT_FALSE(PEnabled(IDC_BTN_PLUGIN_ADD));
    EXPECT_FALSE(PEnabled(IDC_BTN_PLUGIN_REMOVE));

    // Up at the top and down at the bottom do nothing.
    Select(IDC_LST_PLUGIN_USED, 0);
    EXPECT_FALSE(PEnabled(IDC_BTN_PLUGIN_CONFIG)) << "a class that cannot be made has no pages to open";
    // Up on the first item must leave the order as it was.
    Click(IDC_BTN_PLUGIN_UP);
    Select(IDC_LST_PLUGIN_USED, 1);
    EXPECT_TRUE(PEnabled(IDC_BTN_PLUGIN_CONFIG));
    Click(IDC_BTN_PLUGIN_DOWN);
    // Down on the last item, the video filter at index 1, also left the order unchanged.
    EXPECT_EQ((std::vector<std::wstring>{kBrokenName, kVideoName}), Names(IDC_LST_PLUGIN_USED));
    Click(IDC_BTN_PLUGIN_UP);
    // Up on index 1 swaps it with index 0, and the selection moves with the item.
    EXPECT_EQ((std::vector<std::wstring>{kVideoName, kBrokenName}), Names(IDC_LST_PLUGIN_USED));
    EXPECT_EQ(0, ::SendMessageW(PItem(IDC_LST_PLUGIN_USED), LB_GETCURSEL, 0, 0));

    // Adding a plug-in already in use is refused.
    ASSERT_TRUE(SelectName(IDC_LST_PLUGIN_TOTAL, kVideoName));
    EXPECT_TRUE(PEnabled(IDC_BTN_PLUGIN_ADD));
    // The video filter is already used, so Add must not append a second copy even though the
    // button is enabled.
    Click(IDC_BTN_PLUGIN_ADD);
    EXPECT_EQ(2u, Names(IDC_LST_PLUGIN_USED).size());

    // Switching kinds swaps in the audio used list; the video edits made so far must not be lost.
    Click(IDC_RAD_PLUGIN_AUDIO);
    EXPECT_EQ(Kind::KIND_AUDIO, plugins->GetShownKind());
    EXPECT_EQ(std::vector<std::wstring>{kAudioName}, Names(IDC_LST_PLUGIN_USED));
    Select(IDC_LST_PLUGIN_USED, 0);
    Click(IDC_BTN_PLUGIN_REMOVE);
    EXPECT_TRUE(Names(IDC_LST_PLUGIN_USED).empty());
    // Back on video, the order set by Up is still there, so the working copy keeps each kind's
    // list apart from the one shown.
    Click(IDC_RAD_PLUGIN_VIDEO);
    EXPECT_EQ((std::vector<std::wstring>{kVideoName, kBrokenName}), Names(IDC_LST_PLUGIN_USED));

    // OK stores both kinds: the reordered video list and the now empty audio list.
    Click(IDOK);
    EXPECT_EQ((std::vector<GUID>{kVideoPlugIn, kBrokenPlugIn}), GuidsOf(g_GlobalSetting.ActivePlugIn.arVideo));
    EXPECT_TRUE(GuidsOf(g_GlobalSetting.ActivePlugIn.arAudio).empty());
}

TEST_F(SettingDlgPlugIn, UnregisteringAUsedPlugInDropsItAndCancelDiscardsTheChange)
{
    OpenPlugIns();
    std::wstring title;
    bool checked[2] = {};
    // Unchecks the video filter in the registration dialog and accepts, which must remove it from
    // both the registered and the used lists.
    Register(
        [&](HWND h, CListCtrl& list) {
            title = zctest::WindowText(h);
            const int video = ItemOf(list, kVideoName), broken = ItemOf(list, kBrokenName);
            // Both filters start checked because both are in the registered video list; the `>= 0`
            // guard keeps GetCheck away from a missing row.
            checked[0] = video >= 0 && list.GetCheck(video);
            checked[1] = broken >= 0 && list.GetCheck(broken);
            EXPECT_EQ(LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT,
                      list.GetExtendedStyle() & (LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT));
            list.SetCheck(video, FALSE);
        },
        IDOK);
    // The title is the localized title pattern filled with the localized name of the shown kind,
    // video here.
    EXPECT_EQ(std::wstring(FormatLangText(g_LangManager.GetText(L"TEXT_EFT_PLUGIN_REG_TITLE"),
                                          g_LangManager.GetText(L"TEXT_EFT_PLUGIN_REG_TYPENAME_VIDEO"))),
              title);
    EXPECT_TRUE(checked[0]);
    EXPECT_TRUE(checked[1]);
    EXPECT_EQ(std::vector<std::wstring>{kBrokenName}, Names(IDC_LST_PLUGIN_TOTAL));
    EXPECT_EQ(std::vector<std::wstring>{kBrokenName}, Names(IDC_LST_PLUGIN_USED));

    // A cancelled registration dialog changes nothing; "all cancel" then OK empties the kind.
    Register([](HWND h, CListCtrl&) { ::SendMessageW(h, WM_COMMAND, IDC_BTN_PLUGIN_REG_CLEAR, 0); }, IDCANCEL);
    // The clear command was sent synchronously before the cancel was posted, so the cancel
    // discarded an emptied list and the used list is unchanged.
    EXPECT_EQ(std::vector<std::wstring>{kBrokenName}, Names(IDC_LST_PLUGIN_USED));
    // The same clear, accepted with OK, empties both lists of the video kind.
    Register([](HWND h, CListCtrl&) { ::SendMessageW(h, WM_COMMAND, IDC_BTN_PLUGIN_REG_CLEAR, 0); }, IDOK);
    EXPECT_TRUE(Names(IDC_LST_PLUGIN_TOTAL).empty());
    EXPECT_TRUE(Names(IDC_LST_PLUGIN_USED).empty());

    // Cancelling the plug-in dialog itself throws the working copy away: the global lists keep
    // SetUp's contents and orders.
    Click(IDCANCEL);
    EXPECT_EQ((std::vector<GUID>{kVideoPlugIn, kBrokenPlugIn}), GuidsOf(g_GlobalSetting.TotalPlugIn.arVideo));
    EXPECT_EQ((std::vector<GUID>{kBrokenPlugIn, kVideoPlugIn}), GuidsOf(g_GlobalSetting.ActivePlugIn.arVideo));
}

TEST_F(SettingDlgPlugIn, ThePagedPlugInOpensASheetCaptionedWithItsName)
{
    OpenPlugIns();
    // The video filter can be created, so its Config button is enabled, unlike the broken
    // filter's.
    ASSERT_TRUE(SelectName(IDC_LST_PLUGIN_USED, kVideoName));
    ASSERT_TRUE(PEnabled(IDC_BTN_PLUGIN_CONFIG));
    std::wstring caption;
    ModalScript script;
    // The step reads the sheet's caption and posts the cancel, so the step returns before the
    // sheet closes.
    script.Then(ModalScript::DialogWith(0x3020), [&](HWND h) {  // the sheet's tab control
        caption = zctest::WindowText(h);
        ::PostMessageW(h, WM_COMMAND, IDCANCEL, 0);
    });
    script.Run([&] { Click(IDC_BTN_PLUGIN_CONFIG); });
    ASSERT_TRUE(script.Finished());
    // The caption only has to contain the filter's name; on failure the whole caption is printed.
    EXPECT_NE(std::wstring::npos, caption.find(kVideoName)) << CStringA(caption.c_str()).GetString();
}

// What the window and the plug-in dialog leave in the settings object comes back from the registry.
TEST_F(SettingDlgPlugIn, TheEffectSettingsSurviveTheRegistry)
{
    // Startup ties the settings to a test member, so the values below are written to and read from
    // that member's registry keys.
    TestMember member(L"settingeffect");
    ASSERT_TRUE(g_GlobalSetting.Startup(member.Id()));
    CGlobalSetting& g = g_GlobalSetting;
    SetGuids(g.TotalPlugIn.arVideo, {kVideoPlugIn, kBrokenPlugIn});
    SetGuids(g.TotalPlugIn.arAudio, {kAudioPlugIn});
    SetGuids(g.ActivePlugIn.arVideo, {kBrokenPlugIn, kVideoPlugIn});
    SetGuids(g.ActivePlugIn.arAudio, {});
    g.MsgOption.shadowAlpha = 160;
    g.MsgOption.outlineAlpha = 3;
    g.MsgOption.bodyColor = RGB(1, 2, 3);
    // A zero alpha is set so the round trip shows that a zero value is stored and read back as
    // zero.
    g.MsgOption.bodyAlpha = 0;
    g.LogoOption.nCx = 95;
    g.LogoOption.nCy = 0;
    g.LogoOption.nAlphaDegree = 30;

    // Opens the main settings dialog, whose message and logo edits are filled before the plug-in
    // dialog is opened from it.
    Open();
    SetItemText(IDC_EDT_EFT_MSG, L"안녕하세요");
    SetItemText(IDC_EDT_EFT_LOGO, L"C:\\station.bmp");
    ModalScript script;
    // Inside the plug-in dialog: selects the video filter at index 1 of the used list, moves it
    // up, and posts OK so the new order reaches the settings.
    script.Then(ModalScript::DialogWith(IDC_LST_PLUGIN_USED), [&](HWND h) {
        HWND used = ::GetDlgItem(h, IDC_LST_PLUGIN_USED);
        ::SendMessageW(used, LB_SETCURSEL, 1, 0);
        ::SendMessageW(h, WM_COMMAND, MAKEWPARAM(IDC_LST_PLUGIN_USED, LBN_SELCHANGE), reinterpret_cast<LPARAM>(used));
        ::SendMessageW(h, WM_COMMAND, MAKEWPARAM(IDC_BTN_PLUGIN_UP, BN_CLICKED),
                       reinterpret_cast<LPARAM>(::GetDlgItem(h, IDC_BTN_PLUGIN_UP)));
        ::PostMessageW(h, WM_COMMAND, IDOK, 0);
    });
    // The command runs the plug-in dialog modally from the settings dialog; the script's step
    // drives it up to its OK.
    script.Run([&] { Command(CMD_SET_PLUGIN); });
    ASSERT_TRUE(script.Finished());
    // Once the settings dialog is destroyed, the typed message and the new video order are in the
    // settings object.
    dlg.reset();
    EXPECT_EQ(CString(L"안녕하세요"), g.MsgOption.sMsg);
    EXPECT_EQ((std::vector<GUID>{kVideoPlugIn, kBrokenPlugIn}), GuidsOf(g.ActivePlugIn.arVideo));
    // Writes everything to the registry, then snapshots the settings as key/value text for
    // comparison after reloading.
    g.SaveAll();
    std::map<std::wstring, std::wstring> before = Describe(g);

    // Resets the in-memory settings and clears two values by hand, so a matching reload proves
    // they came back from the registry and not from memory.
    ResetSettings();
    SetGuids(g.ActivePlugIn.arVideo, {});
    g.MsgOption.shadowAlpha = 0;
    ASSERT_TRUE(g.Startup(member.Id()));
    std::map<std::wstring, std::wstring> after = Describe(g);
    // Only the effect keys are compared: message and logo keys by their prefix, the plug-in lists
    // by a kind name anywhere in the key.
    for (const auto& [key, value] : before) {
        if (key.rfind(L"Msg.", 0) == 0 || key.rfind(L"Logo.", 0) == 0 || key.find(L"Audio") != std::wstring::npos ||
            key.find(L"Video") != std::wstring::npos) {
            EXPECT_EQ(value, after[key]) << CStringA(key.c_str()).GetString();
        }
    }
    // The three alphas are described in the order body, outline, shadow: 0, 3 and 160 as set
    // above, with the zero kept.
    EXPECT_EQ(L"0,3,160", after[L"Msg.alphas"]);
}

}  // namespace
}  // namespace settingdlg
