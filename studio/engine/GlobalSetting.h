// The studio's one settings object: everything the member configures, what the cast description
// brings, and the service endpoints. Start-up fills it from defaults and the member's registry key;
// the windows and the engine read and change it on the UI thread; the exit path saves it.
#pragma once

#include <windows.h>

#include "SettingRecords.h"
#include "ZevCastSource.h"
#include "framework.h"

class CGlobalSetting {
public:
    // Builds every member without touching any other global object (the application and the
    // language manager are built during the same static initialisation, in no fixed order).
    CGlobalSetting();
    CGlobalSetting(const CGlobalSetting&) = delete;
    CGlobalSetting& operator=(const CGlobalSetting&) = delete;
    virtual ~CGlobalSetting();

    // Defaults, then the member's registry key. FALSE, with nothing changed, for an empty id.
    BOOL Startup(LPCWSTR pszUserID);
    // Fetches the cast description from sZCInfoUrl and applies it: 1, or 0 with nothing changed.
    int LoadSourceInfo(LPCWSTR pszUserAgent);
    // Replaces out-of-range cast values (after the cast description was applied).
    void ValidateCastInfo();

    // The member's registry key, read at start-up and written at exit.
    void LoadAll();
    void SaveAll();

    // Whether Startup succeeded in this process: only then may the exit path save.
    BOOL IsStarted() const { return m_bStarted; }

    static constexpr int kDefaultSessionPort = 22300;
    static constexpr int kDefaultThumbInterval = 300000; // ms

    CZCSCastInfoSetting CastInfo;
    CString sOgmFile_Path; // recording folder
    CZCSPlugInOptionSetting TotalPlugIn;
    CZCSPlugInOptionSetting ActivePlugIn;
    CZCSMsgOptionSetting MsgOption;
    SLogoOption LogoOption;
    CSourceInfoArray SrcList;
    CSourceDevInfoEx DevInfoEx; // TV values of the device the settings dialog shows
    CString sLangIniFileName;
    int bSettingShow = 1;
    int nAudioOutVolume = 50; // 0..100

    // Not persisted below this line.
    CString sUserID;
    CString sSessionKey;
    // Set and read by the studio windows for the current cast only.
    CString sCastIDText;
    int nCastIDNumber = 0;
    CString sBaseKey; // under HKEY_CURRENT_USER
    int nOSCode = 0;
    int bMsgShow = 0;
    int bLogoShow = 0;
    CString sZCInfoUrl; // "/ZCInfo" of the command line
    CZCRecvExtra RecvExtra;
    CString sCateUrl;
    CString sLangUrl;
    CString sSessionHost;
    int nSessionPort = kDefaultSessionPort;
    CString sThumbUrl;
    int nThumbInterval = kDefaultThumbInterval;
    int nRecord = 1;

private:
    void SetDefaultEndpoints();
    void AddDefaultDeviceSource();

    // One routine per record; each takes the full key path.
    void LoadCastInfo(LPCWSTR pszKey);
    void SaveCastInfo(LPCWSTR pszKey) const;
    static void LoadPlugIn(LPCWSTR pszKey, CZCSPlugInOption& option);
    static void SavePlugIn(LPCWSTR pszKey, const CZCSPlugInOption& option);
    void LoadMsgOption(LPCWSTR pszKey);
    void SaveMsgOption(LPCWSTR pszKey) const;
    void LoadLogoOption(LPCWSTR pszKey);
    void SaveLogoOption(LPCWSTR pszKey) const;
    void LoadSourceList(LPCWSTR pszKey);
    void SaveSourceList(LPCWSTR pszKey) const;
    void LoadApp(LPCWSTR pszKey);
    void SaveApp(LPCWSTR pszKey) const;

    BOOL m_bStarted = FALSE;
};

// The studio's one settings object.
extern CGlobalSetting g_GlobalSetting;
