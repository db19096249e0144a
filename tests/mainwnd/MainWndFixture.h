// The studio's main window made as the application makes it, on the skin kit next to the test
// program (or a copy of it), with the cast description, the shell's tray, taskbar, composition and
// "open" replaced by recorders, and the session key check left out.
#pragma once

#include "CDlgSetting.h"
#include "CapWndSupport.h"
#include "CastInfo.h"
#include "SettingDlgFixture.h"
#include "DialogDriver.h"
#include "FakeWebBrowser.h"
#include "GlobalSetting.h"
#include "LangManager.h"
#include "SkinIds.h"
#include "SkinPageHost.h"
#include "StudioForwarders.h"
#include "TempFolder.h"
#include "TestWindow.h"
#include "ZCStudioMain.h"
#include "ZXConBase.h"
#include "ZXWindowMain.h"
#include "resource.h"
#include "ui/Win32Ui.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace mainwnd {

using namespace zctest;

using settingdlg::CopyTree;
using settingdlg::ProgramFolder;

// What the seams saw.
struct Recorded {
    struct TrayCall {
        DWORD operation;
        UINT id;
        std::wstring tip;
        bool icon;
    };
    std::vector<TrayCall> tray;
    std::vector<BOOL> dwm;
    std::vector<std::wstring> opened;
    std::vector<std::wstring> messages;
    RECT taskbar = {};
    UINT taskbarState = 0;
    BOOL hasTaskbar = FALSE;
};
inline Recorded g_recorded;

inline BOOL WINAPI RecordTray(DWORD operation, PNOTIFYICONDATAW data)
{
    g_recorded.tray.push_back({operation, data->uID, data->szTip, data->hIcon != nullptr});
    return TRUE;
}
inline BOOL RecordDwm(BOOL on)
{
    g_recorded.dwm.push_back(on);
    return TRUE;
}
inline BOOL RecordOpen(LPCWSTR path)
{
    g_recorded.opened.push_back(path);
    return TRUE;
}
inline void RecordMessage(LPCWSTR text, LPCWSTR)
{
    g_recorded.messages.push_back(text);
}
inline BOOL FakeTaskbar(RECT* rect, UINT* state)
{
    *rect = g_recorded.taskbar;
    *state = g_recorded.taskbarState;
    return g_recorded.hasTaskbar;
}
inline int DescriptionLoaded(LPCWSTR)
{
    return 1;
}

// Opens up what the tests set or read beyond the public operations.
class TestMain : public CZCStudioMain {
public:
    void MarkDwmTurnedOff() { m_bDwmWasOn = 1; }
    int Closing() const { return m_bClosing; }
    void SetLive(BOOL on) { m_bLive = on; }
};

class MainWndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
        m_class = std::make_unique<ScopedFakeBrowserClass>(CLSID_WebBrowser);
        const std::wstring bin = ProgramFolder();
        g_LangManager.Load((bin + L"\\lang\\english.ini").c_str(), (bin + L"\\lang\\english.ini").c_str(),
                           (bin + L"\\controlid.data").c_str());
        CSkinPageHost::SetHomeFolder(nullptr);
        CGlobalSetting& g = g_GlobalSetting;
        g.CastInfo = CZCSCastInfoSetting();
        g.CastInfo.SetDefault();
        g.CastInfo.sCastName = L"Evening show";
        g.sLangIniFileName = L"english.ini";
        g.bSettingShow = 1;
        g.nRecord = 1;
        g.sUserID = L"tester";
        g_recorded = Recorded();
        m_prevTray = SetShellNotifyIconFunction(RecordTray);
        CZCStudioMain::SetTaskbarQuery(FakeTaskbar);
        CZCStudioMain::SetDwmSwitch(RecordDwm);
        CZCStudioMain::SetShellOpen(RecordOpen);
        CZCStudioMain::SetSourceInfoLoader(DescriptionLoaded);
        m_prevMessage = SetStudioMessageHandler(RecordMessage);
    }
    void TearDown() override
    {
        main.reset();
        PumpMessages(50);
        SetShellNotifyIconFunction(m_prevTray);
        CZCStudioMain::SetTaskbarQuery(nullptr);
        CZCStudioMain::SetDwmSwitch(nullptr);
        CZCStudioMain::SetShellOpen(nullptr);
        CZCStudioMain::SetSourceInfoLoader(nullptr);
        SetStudioMessageHandler(m_prevMessage);
        CSkinPageHost::SetHomeFolder(nullptr);
        m_class.reset();
        OleUninitialize();
    }

    // The main window as the application makes it; the session key check is the cast flow's and
    // has no server here.
    bool Start()
    {
        main = std::make_unique<TestMain>();
        if (!main->Create()) {
            main.reset();
            return false;
        }
        main->KillTimer(CZCStudioMain::kTimerKeyCheck);
        PumpMessages(50);
        return true;
    }

    // A copy of the skin kit whose skin folder the test may change.
    std::wstring CopyKit()
    {
        const std::wstring bin = ProgramFolder();
        const std::wstring kit = m_temp.Path(L"kit");
        CreateDirectoryW(kit.c_str(), nullptr);
        CopyTree(bin + L"\\default_skin", kit + L"\\default_skin");
        CopyTree(bin + L"\\lang", kit + L"\\lang");
        CopyFileW((bin + L"\\ControlID.XML").c_str(), (kit + L"\\ControlID.XML").c_str(), FALSE);
        CSkinPageHost::SetHomeFolder(kit.c_str());
        return kit;
    }

    ZXConBase* Control(UINT id) { return main->GetSkin() ? main->GetSkin()->GetControl(id) : nullptr; }

    std::unique_ptr<TestMain> main;
    TempFolder m_temp{L"mainwnd"};

private:
    std::unique_ptr<ScopedFakeBrowserClass> m_class;
    PFN_SHELLNOTIFYICON m_prevTray = nullptr;
    PFNSTUDIOMESSAGE m_prevMessage = nullptr;
};

}  // namespace mainwnd
