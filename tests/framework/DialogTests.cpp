// Dialogs from the test's resource templates (Korean texts, language 1042), property sheets and
// the system's common dialogs. The UI thread runs each dialog; a second thread finds it on the
// display, reads it and ends it, as a user would.
#include "DialogTestsRes.h"
#include "FwTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using fwtest::HasClass;
using fwtest::TextOf;
using fwtest::WaitForThreadWindow;

// The predicate keeps the caller's pointer, so the caption must outlive it; here every caption is
// a literal.
std::function<bool(HWND)> CaptionIs(const wchar_t* caption)
{
    return [caption](HWND h) { return TextOf(h) == CString(caption); };
}

// The owner of the dialogs, as the studio's main window is.
using Owner = fwtest::Frame;

// Logs each step it takes into events, so the tests can check the order of creation, exchange,
// initialisation and ending.
class CSettingsDlg : public CDialog {
public:
    explicit CSettingsDlg(CWnd* pParent) : CDialog(IDD_SETTINGS, pParent) {}
    CEdit m_path;
    CButton m_browse;
    // The tests expect this one to have no window after binding while the other two get one.
    CEdit m_missing;
    std::vector<std::string> events;
    // Makes OnInitDialog end the dialog with IDABORT before returning.
    bool endDuringInit = false;

protected:
    void DoDataExchange(CDataExchange* pDX) override
    {
        DDX_Control(pDX, IDC_PATH_EDIT, m_path);
        DDX_Control(pDX, IDC_BROWSE, m_browse);
        DDX_Control(pDX, IDC_MISSING, m_missing);
        // Logs the direction: load while initialising, save when OK is accepted.
        events.push_back(pDX->m_bSaveAndValidate ? "exchange save" : "exchange load");
    }
    BOOL OnInitDialog() override
    {
        events.push_back("init");
        // The base call runs the data exchange, as the logged order "init", "exchange load" shows,
        // so the binding check has to come after it.
        CDialog::OnInitDialog();
        events.push_back(m_path.m_hWnd && m_browse.m_hWnd && !m_missing.m_hWnd ? "bound" : "not bound");
        // This text is what the user thread reads back from the edit control.
        m_path.SetWindowText(L"C:\\녹화");
        if (endDuringInit)
            EndDialog(IDABORT);
        return TRUE;
    }
    void OnOK() override
    {
        events.push_back("ok");
        CDialog::OnOK();
    }
    void OnCancel() override
    {
        events.push_back("cancel");
        CDialog::OnCancel();
    }
    afx_msg int OnCreate(LPCREATESTRUCT cs)
    {
        events.push_back("create");
        return CDialog::OnCreate(cs);
    }
    afx_msg void OnBrowse() { events.push_back("browse"); }
    // Destroys the window without EndDialog; the first test expects DoModal to return -1 in that
    // case.
    afx_msg LRESULT OnDestroyYourself(WPARAM, LPARAM)
    {
        events.push_back("destroyed");
        DestroyWindow();
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

constexpr UINT WM_TEST_DESTROY = WM_APP + 20;

BEGIN_MESSAGE_MAP(CSettingsDlg, CDialog)
    ON_WM_CREATE()
    ON_BN_CLICKED(IDC_BROWSE, OnBrowse)
    ON_MESSAGE(WM_TEST_DESTROY, OnDestroyYourself)
END_MESSAGE_MAP()

TEST(Dialog, ModalDialogIsEndedFromOutsideAndGivesItsResult)
{
    // Each case gives the message that ends the dialog, DoModal's expected result and the last
    // logged event; for OK that is "exchange save" because the base OnOK exchanges after "ok" is
    // logged.
    struct Case {
        const char* what;
        UINT message;
        WPARAM wParam;
        INT_PTR result;
        const char* lastEvent;
    } cases[] = {
        {"OK button", WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), IDOK, "exchange save"},
        {"Cancel button", WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), IDCANCEL, "cancel"},
        {"close box", WM_CLOSE, 0, IDCANCEL, "cancel"},
        {"window destroyed without EndDialog", WM_TEST_DESTROY, 0, -1, "destroyed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Owner owner;
        CSettingsDlg dlg(&owner.wnd);
        // Taken on the thread that will run DoModal, so the helper searches that thread's windows.
        const DWORD uiThread = ::GetCurrentThreadId();
        HWND seen = nullptr;
        CString path;
        BOOL ownerEnabledMeanwhile = TRUE;
        // The user thread waits for the dialog, reads it, clicks browse and then posts the ending
        // message; the values it sets are read only after join.
        std::thread user([&] {
            seen = WaitForThreadWindow(uiThread, CaptionIs(L"방송 설정"));
            if (!seen)
                return;
            path = TextOf(::GetDlgItem(seen, IDC_PATH_EDIT));
            // Read while the dialog is up: a modal dialog disables its owner.
            ownerEnabledMeanwhile = ::IsWindowEnabled(owner.wnd.m_hWnd);
            // A click on the browse button first: the dialog's own map takes it.
            ::SendMessageW(seen, WM_COMMAND, MAKEWPARAM(IDC_BROWSE, BN_CLICKED),
                           reinterpret_cast<LPARAM>(::GetDlgItem(seen, IDC_BROWSE)));
            // A command from a button carries that control's handle in lParam; other messages get
            // null. The browse click before it is sent and finishes first, so "browse" is logged
            // before the dialog ends.
            HWND control = c.message == WM_COMMAND ? ::GetDlgItem(seen, LOWORD(c.wParam)) : nullptr;
            ::PostMessageW(seen, c.message, c.wParam, reinterpret_cast<LPARAM>(control));
        });
        // Runs the modal loop on this thread until the posted message ends it; join follows so the
        // shared values are complete.
        INT_PTR result = dlg.DoModal();
        user.join();

        ASSERT_NE(seen, nullptr) << "the dialog never showed";
        EXPECT_EQ(result, c.result);
        EXPECT_STREQ(path, L"C:\\녹화");
        EXPECT_FALSE(ownerEnabledMeanwhile);
        EXPECT_TRUE(owner.wnd.IsWindowEnabled());
        EXPECT_FALSE(::IsWindow(seen));
        EXPECT_EQ(dlg.m_hWnd, nullptr);
        EXPECT_EQ(dlg.m_path.m_hWnd, nullptr) << "a bound control lets go with its dialog";
        // The first five events are the same in every case; only the last one differs.
        const std::vector<std::string> start = {"create", "init", "exchange load", "bound", "browse"};
        // At least one event after the fixed start, so back() reads the ending event.
        ASSERT_GE(dlg.events.size(), start.size() + 1);
        EXPECT_EQ(std::vector<std::string>(dlg.events.begin(), dlg.events.begin() + 5), start);
        EXPECT_EQ(dlg.events.back(), c.lastEvent);
    }
}

TEST(Dialog, EndDialogDuringInitialisationEndsBeforeTheLoop)
{
    Owner owner;
    CSettingsDlg modal(&owner.wnd);
    modal.endDuringInit = true;
    // DoModal returns the init-time result without running its loop, and the owner is enabled
    // again.
    EXPECT_EQ(modal.DoModal(), IDABORT);
    EXPECT_TRUE(owner.wnd.IsWindowEnabled());

    CSettingsDlg modeless(&owner.wnd);
    modeless.endDuringInit = true;
    // Ending a modeless dialog during initialisation makes Create fail and leaves no window.
    EXPECT_FALSE(modeless.Create(IDD_SETTINGS, &owner.wnd));
    EXPECT_EQ(modeless.m_hWnd, nullptr);
}

// A modeless dialog whose OK and Cancel only say that they ran.
class CModelessDlg : public CSettingsDlg {
public:
    using CSettingsDlg::CSettingsDlg;

protected:
    // Neither override calls the base, so the dialog stays open and the visibility check holds
    // after Enter and Escape.
    void OnOK() override { events.push_back("ok"); }
    void OnCancel() override { events.push_back("cancel"); }
};

TEST(Dialog, ModelessDialogGetsItsKeysThroughTheDialogManager)
{
    Owner owner;
    CModelessDlg dlg(&owner.wnd);
    // No modal loop here: the keys reach the dialog only through the message pump.
    ASSERT_TRUE(dlg.Create(IDD_SETTINGS, &owner.wnd));
    dlg.ShowWindow(SW_SHOW);
    HWND browse = ::GetDlgItem(dlg.m_hWnd, IDC_BROWSE);

    struct Case {
        const char* what;
        WPARAM key;
        const char* event;  // or null: the focus moves to the browse button
    } cases[] = {
        {"Enter", VK_RETURN, "ok"},
        {"Escape", VK_ESCAPE, "cancel"},
        {"Tab", VK_TAB, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The focus starts on the path edit each time, so Tab has a known next control.
        dlg.m_path.SetFocus();
        // Cleared so only this case's event is counted.
        dlg.events.clear();
        // Posted as the keyboard would post it: to the control with the focus.
        dlg.m_path.PostMessage(WM_KEYDOWN, c.key, 1);
        dlg.m_path.PostMessage(WM_KEYUP, c.key, static_cast<LPARAM>(0xC0000001u));
        // Dispatches the posted keys: Enter must reach OnOK, Escape OnCancel, and Tab must move
        // the focus.
        fwtest::PumpPending();
        if (c.event) {
            ASSERT_EQ(dlg.events.size(), 1u);
            EXPECT_EQ(dlg.events[0], c.event);
        } else {
            EXPECT_TRUE(dlg.events.empty());
            // The next control after the path edit is expected to be the browse button.
            EXPECT_EQ(::GetFocus(), browse);
        }
        EXPECT_TRUE(dlg.IsWindowVisible()) << "a modeless dialog stays until it is destroyed";
    }
    EXPECT_TRUE(dlg.DestroyWindow());
}

// ---- Property sheet ----

constexpr UINT WM_TEST_MODIFY = WM_APP + 10;

// Counts activations, deactivations and applies, and keeps the window handle from the latest
// activation.
class CTestPage : public CPropertyPage {
public:
    explicit CTestPage(UINT nIDTemplate) : CPropertyPage(nIDTemplate) {}
    std::atomic<int> activations{0};
    std::atomic<int> deactivations{0};
    std::atomic<int> applies{0};
    std::atomic<HWND> window{nullptr};

protected:
    BOOL OnSetActive() override
    {
        ++activations;
        window = m_hWnd;
        return CPropertyPage::OnSetActive();
    }
    BOOL OnKillActive() override
    {
        ++deactivations;
        return CPropertyPage::OnKillActive();
    }
    BOOL OnApply() override
    {
        ++applies;
        return CPropertyPage::OnApply();
    }
    // wParam TRUE marks the page changed, which enables the sheet's Apply button.
    afx_msg LRESULT OnModify(WPARAM wParam, LPARAM)
    {
        SetModified(static_cast<BOOL>(wParam));
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CTestPage, CPropertyPage)
    ON_MESSAGE(WM_TEST_MODIFY, OnModify)
END_MESSAGE_MAP()

TEST(PropSheet, PagesSwitchReportChangesAndCloseWithTheirButton)
{
    struct Case {
        const char* what;
        int button;
        INT_PTR result;
        // OK applies each page once and Cancel applies none.
        int applies;  // per page
    } cases[] = {
        {"OK", PSBTN_OK, IDOK, 1},
        {"Cancel", PSBTN_CANCEL, IDCANCEL, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Owner owner;
        CTestPage one(IDD_PAGE_ONE);
        CTestPage two(IDD_PAGE_TWO);
        CPropertySheet sheet(L"속성", &owner.wnd);
        sheet.AddPage(&one);
        sheet.AddPage(&two);
        EXPECT_EQ(sheet.GetPageCount(), 2);

        const DWORD uiThread = ::GetCurrentThreadId();
        HWND seen = nullptr;
        BOOL applyBefore = TRUE;
        BOOL applyAfter = FALSE;
        HWND current = nullptr;
        // Receives the second tab's label; its 32 characters match cchTextMax below.
        wchar_t secondTab[32] = {};
        std::thread user([&] {
            seen = WaitForThreadWindow(uiThread, CaptionIs(L"속성"));
            if (!seen)
                return;
            HWND apply = ::GetDlgItem(seen, 0x3021);
            // Read before any page is marked changed, when it is expected to be disabled.
            applyBefore = ::IsWindowEnabled(apply);
            HWND tab = reinterpret_cast<HWND>(::SendMessageW(seen, PSM_GETTABCONTROL, 0, 0));
            TCITEMW item{};
            item.mask = TCIF_TEXT;
            item.pszText = secondTab;
            item.cchTextMax = 32;
            ::SendMessageW(tab, TCM_GETITEMW, 1, reinterpret_cast<LPARAM>(&item));
            ::SendMessageW(seen, PSM_SETCURSEL, 1, 0);
            // After switching to the second page, its handle is asked for and then marked changed
            // through the test message.
            current = reinterpret_cast<HWND>(::SendMessageW(seen, PSM_GETCURRENTPAGEHWND, 0, 0));
            ::SendMessageW(current, WM_TEST_MODIFY, TRUE, 0);
            // Read again after the change, when it is expected to be enabled.
            applyAfter = ::IsWindowEnabled(apply);
            ::PostMessageW(seen, PSM_PRESSBUTTON, static_cast<WPARAM>(c.button), 0);
        });
        INT_PTR result = sheet.DoModal();
        user.join();

        ASSERT_NE(seen, nullptr) << "the sheet never showed";
        EXPECT_EQ(result, c.result);
        EXPECT_STREQ(secondTab, L"둘째");
        EXPECT_GE(one.activations.load(), 1);
        EXPECT_GE(one.deactivations.load(), 1);
        EXPECT_GE(two.activations.load(), 1);
        // The handle the sheet reports for its current page must be the one the second page object
        // recorded.
        EXPECT_EQ(current, two.window.load()) << "the page window is the page object's";
        EXPECT_FALSE(applyBefore);
        EXPECT_TRUE(applyAfter);
        // Both pages are applied on OK, not only the one marked changed.
        EXPECT_EQ(one.applies.load(), c.applies);
        EXPECT_EQ(two.applies.load(), c.applies);
        // Both page objects lose their windows when the sheet closes.
        EXPECT_EQ(one.m_hWnd, nullptr);
        EXPECT_EQ(two.m_hWnd, nullptr);
        EXPECT_TRUE(owner.wnd.IsWindowEnabled());
    }
}

// ---- Common dialogs ----

struct ComboSearch {
    // The item count to match and the texts read from the first combo box with that many items.
    int count;
    std::vector<CString> texts;
};

// Returns TRUE to keep enumerating past other children, and FALSE after reading a matching combo
// box so only the first match is read.
BOOL CALLBACK ReadComboTexts(HWND child, LPARAM lParam)
{
    auto* s = reinterpret_cast<ComboSearch*>(lParam);
    if (!HasClass(child, L"ComboBox") || ::SendMessageW(child, CB_GETCOUNT, 0, 0) != s->count)
        return TRUE;
    for (int i = 0; i < s->count; ++i) {
        // Each item's text is copied into a 128-character buffer.
        wchar_t text[128] = {};
        ::SendMessageW(child, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        s->texts.push_back(text);
    }
    return FALSE;
}

// The texts of the first combo box under hWnd that holds count items.
std::vector<CString> ComboTexts(HWND hWnd, int count)
{
    ComboSearch search{count, {}};
    ::EnumChildWindows(hWnd, ReadComboTexts, reinterpret_cast<LPARAM>(&search));
    return search.texts;
}

TEST(CommonDialog, OpenedAndCancelledFromOutside)
{
    Owner owner;
    // The starting font for the font dialog: height -13 and a named face.
    LOGFONTW font{};
    font.lfHeight = -13;
    lstrcpyW(font.lfFaceName, L"Tahoma");
    // run opens the dialog on the UI thread and returns DoModal's result; check, when set,
    // inspects the shown dialog from the user thread.
    struct Case {
        const char* what;
        std::function<INT_PTR()> run;
        std::function<void(HWND)> check;
    } cases[] = {
        {"file",
         [&] {
             CFileDialog dlg(TRUE, L"bmp", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                             L"Image File|*.jpeg;*.jpg;*.bmp|All Files|*.*||", &owner.wnd);
             return dlg.DoModal();
         },
         [](HWND h) {
             // Takes the first combo box holding exactly two items.
             std::vector<CString> types = ComboTexts(h, 2);
             ASSERT_EQ(types.size(), 2u) << "the file type list holds the two filters";
             EXPECT_STREQ(types[0], L"Image File");
             EXPECT_STREQ(types[1], L"All Files");
         }},
        {"colour",
         [&] {
             CColorDialog dlg(RGB(10, 20, 30), 0, &owner.wnd);
             INT_PTR r = dlg.DoModal();
             EXPECT_EQ(dlg.GetColor(), RGB(10, 20, 30)) << "a cancelled choice keeps the colour";
             return r;
         },
         nullptr},
        {"font",
         [&] {
             CFontDialog dlg(&font, CF_SCREENFONTS | CF_NOSCRIPTSEL | CF_NOVERTFONTS, nullptr, &owner.wnd);
             return dlg.DoModal();
         },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DWORD uiThread = ::GetCurrentThreadId();
        HWND seen = nullptr;
        std::thread user([&] {
            // Waits for any window of the standard dialog class on the UI thread.
            seen = WaitForThreadWindow(uiThread, [](HWND h) { return HasClass(h, L"#32770"); });
            if (!seen)
                return;
            if (c.check)
                c.check(seen);
            ::PostMessageW(seen, WM_COMMAND, IDCANCEL, 0);
        });
        // Runs the dialog on this thread; the user thread cancels it.
        INT_PTR result = c.run();
        user.join();
        ASSERT_NE(seen, nullptr) << "the dialog never showed";
        EXPECT_EQ(result, IDCANCEL);
        // The owner must be enabled again once the dialog is gone.
        EXPECT_TRUE(owner.wnd.IsWindowEnabled());
    }
}

}  // namespace
