// The settings window on real windows of the test display: a parent that records the commands it
// gets, the studio's own skin, language and control-id files next to the test program (or a copy
// of them in a kit folder of the test's own), the WebBrowser stand-in under both drop-downs and the
// main window's recording stand-in behind the forwarders.
#pragma once

#include "CDlgSetting.h"
#include "DialogDriver.h"
#include "FakeWebBrowser.h"
#include "GlobalSetting.h"
#include "LangManager.h"
#include "ServiceHostsForTest.h"
#include "SkinHarness.h"
#include "StudioForwarders.h"
#include "StudioMessages.h"
#include "TempFolder.h"
#include "RecordingStudioMain.h"
#include "ZXConBase.h"
#include "ZXWindowMain.h"
#include "resource.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <thread>
#include <string>
#include <vector>

namespace settingdlg {

using namespace zctest;

inline std::wstring ProgramFolder()
{
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    *wcsrchr(path, L'\\') = 0;
    return path;
}

// Copies a folder with everything under it.
inline void CopyTree(const std::wstring& from, const std::wstring& to)
{
    CreateDirectoryW(to.c_str(), nullptr);
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((from + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..")
            continue;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            CopyTree(from + L"\\" + name, to + L"\\" + name);
        else
            CopyFileW((from + L"\\" + name).c_str(), (to + L"\\" + name).c_str(), FALSE);
    } while (FindNextFileW(find, &data));
    FindClose(find);
}

// A copy of the skin, language and control-id files next to the test program, for a test that
// changes some of them.
inline void CopyStudioKit(const TempFolder& kit)
{
    CopyTree(ProgramFolder() + L"\\default_skin", kit.Path(L"default_skin"));
    CopyTree(ProgramFolder() + L"\\lang", kit.Path(L"lang"));
    CopyFileW((ProgramFolder() + L"\\ControlID.XML").c_str(), kit.Path(L"ControlID.XML").c_str(), FALSE);
}

// A parent window standing in for the main window: it records every command it receives.
class ParentWnd : public CWnd {
public:
    ParentWnd()
    {
        LPCTSTR cls = AfxRegisterWndClass(0, ::LoadCursorW(nullptr, IDC_ARROW),
                                          static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
        CreateEx(WS_EX_TOOLWINDOW, cls, L"settings parent", WS_POPUP | WS_VISIBLE, 20, 20, 200, 100, nullptr, nullptr);
    }
    ~ParentWnd() override
    {
        if (m_hWnd)
            DestroyWindow();
    }
    BOOL OnCommand(WPARAM wParam, LPARAM) override
    {
        commands.push_back(LOWORD(wParam));
        return TRUE;
    }
    std::vector<UINT> commands;
};

// A visible dialog of the system class in this process that is none of the given windows (the
// system's folder picker, a property sheet), or null.
inline HWND FindOtherDialog(const std::vector<HWND>& own)
{
    for (HWND h = GetTopWindow(nullptr); h; h = GetWindow(h, GW_HWNDNEXT)) {
        DWORD pid = 0;
        GetWindowThreadProcessId(h, &pid);
        wchar_t name[16] = L"";
        GetClassNameW(h, name, 16);
        if (pid == GetCurrentProcessId() && wcscmp(name, L"#32770") == 0 && IsWindowVisible(h) &&
            std::find(own.begin(), own.end(), h) == own.end())
            return h;
    }
    return nullptr;
}

inline BOOL CALLBACK FindTreeView(HWND child, LPARAM found)
{
    wchar_t name[32] = L"";
    GetClassNameW(child, name, 32);
    if (wcscmp(name, WC_TREEVIEWW) != 0)
        return TRUE;
    *reinterpret_cast<HWND*>(found) = child;
    return FALSE;
}

// The name of the folder the system's folder picker has selected (its tree's selection), or empty.
inline std::wstring PickerSelection(HWND picker)
{
    HWND tree = nullptr;
    EnumChildWindows(picker, FindTreeView, reinterpret_cast<LPARAM>(&tree));
    const auto item = tree ? reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0)) : nullptr;
    if (!item)
        return {};
    wchar_t text[MAX_PATH] = L"";
    TVITEMW tv = {};
    tv.mask = TVIF_TEXT;
    tv.hItem = item;
    tv.pszText = text;
    tv.cchTextMax = MAX_PATH;
    return SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv)) ? text : L"";
}

class SettingDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
        m_class = std::make_unique<ScopedFakeBrowserClass>(CLSID_WebBrowser);
        ASSERT_TRUE(UseLoopbackServiceHosts());
        const std::wstring bin = ProgramFolder();
        g_LangManager.Load((bin + L"\\lang\\english.ini").c_str(), (bin + L"\\lang\\english.ini").c_str(),
                           (bin + L"\\controlid.data").c_str());
        CSkinPageHost::SetHomeFolder(nullptr);
        ResetSettings();
        SetStudioMainWnd(&main);
        parent = std::make_unique<ParentWnd>();
    }
    void TearDown() override
    {
        dlg.reset();
        parent.reset();
        SetStudioMainWnd(nullptr);
        CSkinPageHost::SetHomeFolder(nullptr);
        PumpMessages();
        m_class.reset();
        OleUninitialize();
    }

    static void ResetSettings()
    {
        CGlobalSetting& g = g_GlobalSetting;
        g.CastInfo = CZCSCastInfoSetting();
        g.CastInfo.SetDefault();
        g.CastInfo.sCastName = L"Evening show";
        g.CastInfo.sCastCategory = L"Talk";
        g.CastInfo.nCastCategoryID = 4;
        g.CastInfo.sCastLang = L"English";
        g.CastInfo.sCastLangID = L"en";
        g.CastInfo.sCastComment = L"About the day";
        g.CastInfo.nCastStyle = 0;
        g.CastInfo.sCastPwd = L"secret";
        g.CastInfo.nCastLimitView = 100;
        g.CastInfo.nPreset = 1;
        g.sOgmFile_Path = L"C:\\windows";
        g.sZCInfoUrl.Empty();
        g.RecvExtra.Reset();
        g.nRecord = 1;
        g.sCateUrl = L"http://127.0.0.1/cate.php";
        g.sLangUrl = L"http://127.0.0.1/lang_app.php";
    }

    // Opens the window as the main window does and lets its first timer tick come.
    void Open()
    {
        dlg = std::make_unique<CDlgSetting>(parent.get());
        ASSERT_EQ(1, dlg->Create(parent.get()));
        dlg->SetWindowPos(nullptr, 300, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW);
        PumpFor(250);
    }
    LRESULT Command(UINT id) { return dlg->SendMessage(WM_COMMAND, id, 0); }
    HWND Item(UINT id) { return ::GetDlgItem(dlg->m_hWnd, id); }
    // The member picks an item of the preset list.
    void ChoosePreset(int item)
    {
        ::SendMessageW(Item(IDC_CMB_CAST_PRESET), CB_SETCURSEL, item, 0);
        dlg->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_CMB_CAST_PRESET, CBN_SELCHANGE),
                         reinterpret_cast<LPARAM>(Item(IDC_CMB_CAST_PRESET)));
    }
    std::wstring ItemText(UINT id) { return WindowText(Item(id)); }
    void SetItemText(UINT id, const std::wstring& text) { ::SetWindowTextW(Item(id), text.c_str()); }
    bool Enabled(UINT id) { return ::IsWindowEnabled(Item(id)) != FALSE; }
    bool Visible(UINT id) { return (::GetWindowLongW(Item(id), GWL_STYLE) & WS_VISIBLE) != 0; }
    bool Checked(UINT id) { return dlg->Skin().IsChecked(id) != FALSE; }
    bool Shown(UINT id)
    {
        ZXConBase* control = dlg->Skin().Control(id);
        return control && control->m_bShow;
    }
    bool SkinEnabled(UINT id)
    {
        ZXConBase* control = dlg->Skin().Control(id);
        return control && control->m_bEnable;
    }
    int Selected(UINT id) { return static_cast<int>(::SendMessageW(Item(id), CB_GETCURSEL, 0, 0)); }
    int Count(UINT id) { return static_cast<int>(::SendMessageW(Item(id), CB_GETCOUNT, 0, 0)); }
    std::wstring ComboText(UINT id, int index)
    {
        wchar_t text[256] = L"";
        ::SendMessageW(Item(id), CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text));
        return text;
    }
    std::wstring SkinText(UINT id)
    {
        ZXConBase* control = dlg->Skin().Control(id);
        return control ? std::wstring(control->GetText(0).GetString()) : std::wstring();
    }
    // Answers the system's folder picker (a dialog of the system class that is not one of the
    // window's own) with the button of that caption, on a thread of its own while `open` runs,
    // once the picker has selected the folder named `start` (its start folder), when one is given.
    void AnswerFolderPicker(const wchar_t* press, const std::function<void()>& open, const wchar_t* start = nullptr)
    {
        const std::vector<HWND> own = {dlg->m_hWnd, dlg->CategoryBrowser().m_hWnd, dlg->LiveBrowser().m_hWnd};
        std::thread answerer([own, press, start] {
            HWND picker = nullptr;
            WaitUntil([&] {
                picker = FindOtherDialog(own);
                return picker != nullptr;
            }, 60000);
            if (!picker)
                return;
            if (start)
                WaitUntil([&] { return _wcsicmp(PickerSelection(picker).c_str(), start) == 0; }, 60000);
            PressButtonByCaption(picker, press);
        });
        open();
        answerer.join();
    }
    // How often the main window was asked for the operation.
    int MainCalls(const wchar_t* name)
    {
        int count = 0;
        for (INT_PTR i = 0; i < main.m_arCalls.GetSize(); ++i)
            count += main.m_arCalls[i] == name;
        return count;
    }
    // A left click in the middle of a skin control, as the skin window reads it.
    void ClickSkin(UINT id)
    {
        ZXConBase* control = dlg->Skin().Control(id);
        ASSERT_NE(nullptr, control);
        const HWND skin = dlg->Skin().GetSkinWindow()->GetHwnd();
        const int x = (control->m_rect.left + control->m_rect.right) / 2;
        const int y = (control->m_rect.top + control->m_rect.bottom) / 2;
        FakeCursor::AtClient(skin, x, y);
        ::SendMessageW(skin, WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
        ::SendMessageW(skin, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
        ::SendMessageW(skin, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
        PumpMessages();
    }

    std::unique_ptr<ScopedFakeBrowserClass> m_class;
    FakeCursor m_cursor;
    zctest::CRecordingStudioMain main;
    std::unique_ptr<ParentWnd> parent;
    std::unique_ptr<CDlgSetting> dlg;
};

// Answers the first message box of this process with its first button, keeping its text and
// caption; Join waits for the answer (or for the time-out when no box came).
class BoxAnswer {
public:
    explicit BoxAnswer(DWORD timeoutMs = 10000)
        : m_answerer(std::make_unique<DialogAnswerer>(
              MessageDlgQuery(),
              [this](HWND box) {
                  if (!box)
                      return;
                  shown = true;
                  text = DialogMessageText(box);
                  caption = WindowText(box);
                  PressButton(box, 10);
                  WaitForWindowGone(box);
              },
              timeoutMs))
    {
    }
    void Join() { m_answerer.reset(); }

    bool shown = false;
    std::wstring text;
    std::wstring caption;

private:
    std::unique_ptr<DialogAnswerer> m_answerer;
};

}  // namespace settingdlg
