/*
 * Drives the options and about boxes through the main window's commands and checks what they leave
 * behind. The option tests swap in PickFolder, which returns whatever g_picked holds, so each test
 * sets g_picked first. RunOptions then lets an answerer thread read and click controls while the
 * main thread sits in the box's modal loop. The about tests point CDlgAbout at a probe file and
 * count open boxes with CountWindows, and a last test feeds ReadFixedVersion a hand-built version
 * block.
 */
#include "CDlgAbout.h"
#include "CDlgOption.h"
#include "MainWndFixture.h"

#include <atomic>

namespace mainwnd {
namespace {

// Read by PickFolder; ACancelledPickerChangesNothing uses an empty value to stand for a picker
// that was dismissed.
CString g_picked;
CString PickFolder(HWND, LPCWSTR, LPCWSTR)
{
    return g_picked;
}

// Matches top-level windows of the standard dialog class by caption; DialogAnswerer and
// CountWindows both use it.
DialogQuery DialogTitled(const wchar_t* title)
{
    DialogQuery query;
    query.className = L"#32770";
    query.title = title;
    return query;
}

// Sent, not posted: the test reads what the click did right after it.
void Click(HWND dlg, int id)
{
    SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
}

COLORREF BrushColor(HBRUSH brush)
{
    LOGBRUSH info = {};
    GetObjectW(brush, sizeof(info), &info);
    return info.lbColor;
}

// Runs FindDialogProc on every top-level window with a fresh DialogSearch each time, and adds one
// for each window it marks as found; the callback returns TRUE, so enumeration never stops early.
int CountWindows(const DialogQuery& query)
{
    struct Search {
        const DialogQuery* query;
        int count;
    } search = {&query, 0};
    EnumWindows(
        [](HWND hWnd, LPARAM lParam) -> BOOL {
            auto* s = reinterpret_cast<Search*>(lParam);
            DialogSearch one = {s->query, nullptr};
            FindDialogProc(hWnd, reinterpret_cast<LPARAM>(&one));
            s->count += one.found != nullptr;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.count;
}

}  // namespace

class OptionDialogTest : public MainWndTest {
protected:
    void SetUp() override
    {
        MainWndTest::SetUp();
        // The previous picker is kept so TearDown can put it back; the saved path gives each test
        // the same starting folder.
        m_previous = CDlgOption::SetFolderPicker(PickFolder);
        g_GlobalSetting.sOgmFile_Path = L"C:\\recordings";
    }
    void TearDown() override
    {
        CDlgOption::SetFolderPicker(m_previous);
        MainWndTest::TearDown();
    }

    // Runs the box modally from the main window's options command; `inside` runs on a thread of
    // its own with the box and must end it.
    void RunOptions(const std::function<void(HWND)>& inside)
    {
        // SendMessage below returns only after the modal box has ended, so the values captured by
        // inside are ready when RunOptions returns.
        DialogAnswerer answerer(DialogTitled(L"Options"), [&](HWND dlg) {
            ASSERT_NE(nullptr, dlg);
            inside(dlg);
        });
        main->SendMessage(WM_COMMAND, CMD_MAIN_OPTION, 0);
    }

private:
    CDlgOption::PFN_PICKFOLDER m_previous = nullptr;
};

TEST_F(OptionDialogTest, AChosenFolderStaysAfterCancel)
{
    ASSERT_TRUE(Start());
    g_picked = L"D:\\casts";
    std::wstring shown, before;
    RunOptions([&](HWND dlg) {
        before = ItemText(dlg, IDC_EDT_SAVEPATH);
        Click(dlg, IDC_BTN_SAVEPATH);
        shown = ItemText(dlg, IDC_EDT_SAVEPATH);
        PressButton(dlg, IDCANCEL);
    });
    EXPECT_EQ(L"C:\\recordings", before);
    EXPECT_EQ(L"D:\\casts", shown);
    // Cancel does not undo the pick: the global path already holds the new folder.
    EXPECT_EQ(L"D:\\casts", std::wstring(g_GlobalSetting.sOgmFile_Path));
}

TEST_F(OptionDialogTest, ACancelledPickerChangesNothing)
{
    ASSERT_TRUE(Start());
    // An empty pick counts as no choice, so even OK leaves the starting folder.
    g_picked = L"";
    std::wstring shown;
    RunOptions([&](HWND dlg) {
        Click(dlg, IDC_BTN_SAVEPATH);
        shown = ItemText(dlg, IDC_EDT_SAVEPATH);
        PressButton(dlg, IDOK);
    });
    EXPECT_EQ(L"C:\\recordings", shown);
    EXPECT_EQ(L"C:\\recordings", std::wstring(g_GlobalSetting.sOgmFile_Path));
}

TEST_F(OptionDialogTest, GreyBackgroundAndASystemColouredEdit)
{
    ASSERT_TRUE(Start());
    COLORREF dialog = 0, label = 0, edit = 0;
    RunOptions([&](HWND dlg) {
        HDC dc = GetDC(dlg);
        // Each colour message is sent with the dialog's own DC, as the system would send it, and
        // the returned brush is read for its colour.
        dialog = BrushColor(reinterpret_cast<HBRUSH>(SendMessageW(dlg, WM_CTLCOLORDLG, WPARAM(dc), LPARAM(dlg))));
        label = BrushColor(reinterpret_cast<HBRUSH>(
            SendMessageW(dlg, WM_CTLCOLORSTATIC, WPARAM(dc), LPARAM(GetDlgItem(dlg, IDC_STC_SAVEPATH)))));
        // A read-only edit asks as a static does.
        edit = BrushColor(reinterpret_cast<HBRUSH>(
            SendMessageW(dlg, WM_CTLCOLORSTATIC, WPARAM(dc), LPARAM(GetDlgItem(dlg, IDC_EDT_SAVEPATH)))));
        ReleaseDC(dlg, dc);
        PressButton(dlg, IDCANCEL);
    });
    EXPECT_EQ(0xCCCCCCu, dialog);
    EXPECT_EQ(0xCCCCCCu, label);
    EXPECT_NE(0xCCCCCCu, edit);
}

class AboutDialogTest : public MainWndTest {
protected:
    void SetUp() override
    {
        MainWndTest::SetUp();
        // A known probe file beside the test program is the version source; TearDown empties it so
        // later tests do not inherit it.
        CDlgAbout::s_strVersionFile = (ProgramFolder() + L"\\version_probe.dll").c_str();
    }
    void TearDown() override
    {
        CDlgAbout::s_strVersionFile.Empty();
        MainWndTest::TearDown();
    }
};

TEST_F(AboutDialogTest, ShowsTheFileVersionOnceAtATimeAndAgainAfterClosing)
{
    ASSERT_TRUE(Start());
    const DialogQuery about = DialogTitled(L"About ZEVCast Studio");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        std::wstring label;
        int open = 0;
        {
            DialogAnswerer answerer(about, [&](HWND dlg) {
                ASSERT_NE(nullptr, dlg);
                label = ItemText(dlg, IDC_BTN_SAVEPATH);
                // The second request has been handled by the box's own loop by now.
                Sleep(300);
                open = CountWindows(about);
                PressButton(dlg, IDC_BTN_ABOUT_CLOSE);
            });
            main->PostMessage(WM_COMMAND, ID_MENU_ABOUT, 0);
            // Both commands are queued at once, so the second arrives while the first box is open;
            // PumpMessages runs the queue while the answerer works.
            main->PostMessage(WM_COMMAND, ID_HELP, 0);
            PumpMessages(1500);
        }
        // The language file's text for the label gives way to the version.
        EXPECT_EQ(L"Version 1.0.0.14", label);
        EXPECT_EQ(1, open);
        EXPECT_EQ(nullptr, main->GetAboutDialog().m_hWnd);
    }
}

TEST(AboutVersion, ReadsTheFixedBlockOnlyWithItsSignature)
{
    // Root block: length, value length, type, "VS_VERSION_INFO" and its terminator, padding to a
    // multiple of four, then the fixed information.
    std::vector<BYTE> block(40 + sizeof(VS_FIXEDFILEINFO));
    const wchar_t key[] = L"VS_VERSION_INFO";
    // The key follows the three 16-bit header words, at offset 6. Its 16 wide characters with the
    // terminator take 32 bytes and end at 38, and padding to a multiple of four puts the fixed
    // block at 40.
    memcpy(block.data() + 6, key, sizeof(key));
    VS_FIXEDFILEINFO info = {};
    info.dwSignature = 0xFEEF04BD;
    info.dwFileVersionMS = MAKELONG(2, 1);
    info.dwFileVersionLS = MAKELONG(14, 3);
    memcpy(block.data() + 40, &info, sizeof(info));
    // MAKELONG puts its first argument in the low word: MS gives major 1 and minor 2, and LS gives
    // 3 and 14, which reads as 1.2.3.14.
    EXPECT_EQ("1.2.3.14", std::string(CStringA(CDlgAbout::ReadFixedVersion(block.data(), DWORD(block.size())))));
    block[40] = 0;
    EXPECT_TRUE(CDlgAbout::ReadFixedVersion(block.data(), DWORD(block.size())).IsEmpty());
    // A size of 20 ends before the fixed block at offset 40, so nothing is read from it.
    EXPECT_TRUE(CDlgAbout::ReadFixedVersion(block.data(), 20).IsEmpty());
}

}  // namespace mainwnd
