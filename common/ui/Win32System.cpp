// The tray icon, the OS version code, the connection test, idle timers and the features that
// only some systems have (bound at run time, so their absence never fails a call).
#include "ui/Win32Ui.h"

// The shell takes a version-2 record only at its own size for the build; a 32-bit size on a
// 64-bit build would be read as version 1 and cut the tip to 64 characters.
#ifdef _WIN64
static_assert(TRAY_RECORD_SIZE == 952, "version-2 tray record of the 64-bit shell");
#else
// The build stops at compile time if the headers give the version-2 size another value, instead of
// sending the shell a record it would read as another version.
static_assert(TRAY_RECORD_SIZE == 936, "version-2 tray record of the 32-bit shell");
#endif

namespace {

// Every tray call goes through this pointer, so a stub put in by SetShellNotifyIconFunction sees
// the exact record the shell would receive.
PFN_SHELLNOTIFYICON g_pfnShellNotifyIcon = ::Shell_NotifyIconW;
// Replaced through SetVersionQueryFunction and read by QueryOSVersionCode.
PFN_GETVERSIONEXW g_pfnGetVersionEx = ::GetVersionExW;

// The cache of GetOSVersionCode. 0 is both "not asked yet" and OSV_UNREADABLE, so an unreadable
// result is asked for again on the next call.
int g_nOSVersionCode = 0;

// Loaded at first use and kept for the life of the process.
struct SConnectionModules
{
    HMODULE hWininet = NULL;
    HMODULE hSensapi = NULL;
    // Each LoadLibrary is tried once only. A null handle with its flag set means the module stays
    // absent for the rest of the process.
    bool bWininetTried = false;
    bool bSensapiTried = false;
} g_connection;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Tray icon

PFN_SHELLNOTIFYICON SetShellNotifyIconFunction(PFN_SHELLNOTIFYICON pfn)
{
    PFN_SHELLNOTIFYICON previous = g_pfnShellNotifyIcon;
    // A null argument restores the shell's own function, so SetTrayIcon never calls through a null
    // pointer.
    g_pfnShellNotifyIcon = pfn ? pfn : ::Shell_NotifyIconW;
    return previous;
}

// Builds one version-2 record for every operation. For NIM_DELETE the icon and tip are null, so
// only the window and id that identify the icon matter.
BOOL SetTrayIcon(HWND hWnd, UINT uID, HICON hIcon, LPCWSTR pszTip, DWORD dwOperation)
{
    NOTIFYICONDATAW data = {};
    data.cbSize = TRAY_RECORD_SIZE;
    data.hWnd = hWnd;
    data.uID = uID;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = WM_TRAY_NOTIFY;
    data.hIcon = hIcon;
    // The count includes the terminator: 128 copies at most 127 characters and always terminates,
    // so a longer tip is cut.
    if (pszTip)
        lstrcpynW(data.szTip, pszTip, TRAY_TIP_MAX_CHARS + 1);
    const BOOL bResult = g_pfnShellNotifyIcon(dwOperation, &data);
    // The icon is destroyed whether the shell call succeeded or not, so the caller must not use
    // hIcon afterwards.
    if (hIcon)
        ::DestroyIcon(hIcon);
    return bResult;
}

BOOL AddTrayIcon(HWND hWnd, UINT uID, HICON hIcon, LPCWSTR pszTip)
{
    return SetTrayIcon(hWnd, uID, hIcon, pszTip, NIM_ADD);
}

BOOL ModifyTrayIcon(HWND hWnd, UINT uID, HICON hIcon, LPCWSTR pszTip)
{
    return SetTrayIcon(hWnd, uID, hIcon, pszTip, NIM_MODIFY);
}

BOOL DeleteTrayIcon(HWND hWnd, UINT uID)
{
    return SetTrayIcon(hWnd, uID, NULL, NULL, NIM_DELETE);
}

// ---------------------------------------------------------------------------------------------
// OS version

int MapOSVersionCode(DWORD dwPlatformId, DWORD dwMajor, DWORD dwMinor, LPCWSTR pszServicePack)
{
    // Only the second character of the service-pack text is read. Null or empty text gives 0, and
    // e.g. " C" gives 'C'.
    const WCHAR chRelease = (pszServicePack && pszServicePack[0]) ? pszServicePack[1] : 0;
    switch (dwPlatformId) {
    case VER_PLATFORM_WIN32s:
        return OSV_WIN32S;
    case VER_PLATFORM_WIN32_WINDOWS:
        switch (dwMinor) {
        case 0:
            return chRelease == L'C' ? OSV_WIN95_OSR2 : OSV_WIN95;
        case 10:
            return chRelease == L'A' ? OSV_WIN98_SE : OSV_WIN98;
        case 90:
            return OSV_WINME;
        default:
            return OSV_UNKNOWN;
        }
    case VER_PLATFORM_WIN32_NT:
        if (dwMajor == 3)
            return OSV_WINNT3;
        if (dwMajor == 4)
            return OSV_WINNT4;
        // Minors 0, 1 and 2 map onto three consecutive codes. E.g. 5.1 gives OSV_WIN2000 + 1 = 11,
        // OSV_WINXP.
        if (dwMajor == 5 && dwMinor <= 2)
            return OSV_WIN2000 + static_cast<int>(dwMinor);
        if (dwMajor == 6 && dwMinor == 0)
            return OSV_VISTA;
        // Every other NT number ends here, including 6.1 and later.
        return OSV_LATER_NT;
    default:
        return OSV_UNKNOWN;
    }
}

PFN_GETVERSIONEXW SetVersionQueryFunction(PFN_GETVERSIONEXW pfn)
{
    PFN_GETVERSIONEXW previous = g_pfnGetVersionEx;
    g_pfnGetVersionEx = pfn ? pfn : ::GetVersionExW;
    return previous;
}

int QueryOSVersionCode(CString* pServicePack)
{
    OSVERSIONINFOW info = {};
    info.dwOSVersionInfoSize = sizeof(info);
    // The pointer is set by dynamic initialisation (an imported function's address is no
    // constant), and the settings object asks for the code during static initialisation too.
    const PFN_GETVERSIONEXW pfn = g_pfnGetVersionEx ? g_pfnGetVersionEx : ::GetVersionExW;
    // A failed query returns OSV_UNREADABLE and leaves pServicePack untouched.
    if (!pfn(&info))
        return OSV_UNREADABLE;
    if (pServicePack)
        *pServicePack = info.szCSDVersion;
    return MapOSVersionCode(info.dwPlatformId, info.dwMajorVersion, info.dwMinorVersion,
                            info.szCSDVersion);
}

int GetOSVersionCode(CString* pServicePack)
{
    // The service-pack text is not cached, so asking for it always queries again. The query also
    // refreshes the cached code.
    if (g_nOSVersionCode == 0 || pServicePack)
        g_nOSVersionCode = QueryOSVersionCode(pServicePack);
    return g_nOSVersionCode;
}

// ---------------------------------------------------------------------------------------------
// Connection, idle timers, message filter, desktop composition

BOOL IsInternetConnected()
{
    // The module stays loaded for the process, so the function is looked up again by name on each
    // call.
    if (!g_connection.bWininetTried) {
        g_connection.bWininetTried = true;
        g_connection.hWininet = ::LoadLibraryW(L"Wininet.dll");
    }
    typedef BOOL(WINAPI * PFN_CONNECTED)(LPDWORD, DWORD);
    PFN_CONNECTED pfnConnected =
        g_connection.hWininet ? GetProcAddressAs<PFN_CONNECTED>(g_connection.hWininet, "InternetGetConnectedState")
                              : NULL;
    DWORD dwFlags = 0;
    // A missing Wininet function counts as connected, and so does a positive answer. Only a
    // definite "not connected" goes on to the Sensapi check.
    if (!pfnConnected || pfnConnected(&dwFlags, 0))
        return TRUE;

    if (!g_connection.bSensapiTried) {
        g_connection.bSensapiTried = true;
        g_connection.hSensapi = ::LoadLibraryW(L"Sensapi.dll");
    }
    typedef BOOL(WINAPI * PFN_ALIVE)(LPDWORD);
    PFN_ALIVE pfnAlive =
        g_connection.hSensapi ? GetProcAddressAs<PFN_ALIVE>(g_connection.hSensapi, "IsNetworkAlive") : NULL;
    if (!pfnAlive)
        return FALSE;
    // Only a return of exactly 1 counts as connected. Failure, or a missing Sensapi, reports not
    // connected.
    return pfnAlive(&dwFlags) == 1;
}

BOOL ResetIdleTimers()
{
    // Other programs are told of every change, as the control panel would.
    const UINT fWinIni = SPIF_SENDCHANGE;

    BOOL bBlocked = FALSE;
    // The block setting is read first so it can be put back after the input. If it cannot be read,
    // it is neither changed nor restored.
    const bool bBlockRead = ::SystemParametersInfoW(SPI_GETBLOCKSENDINPUTRESETS, 0, &bBlocked, 0);
    if (bBlockRead)
        ::SystemParametersInfoW(SPI_SETBLOCKSENDINPUTRESETS, FALSE, NULL, fWinIni);

    // SendInput is bound at run time. The mouse event moves by zero, so the pointer stays where it
    // is, and the library reference is released afterwards.
    HMODULE hUser = ::LoadLibraryW(L"user32.dll");
    typedef UINT(WINAPI * PFN_SENDINPUT)(UINT, LPINPUT, int);
    if (PFN_SENDINPUT pfnSendInput = hUser ? GetProcAddressAs<PFN_SENDINPUT>(hUser, "SendInput") : NULL) {
        INPUT input = {};
        input.type = INPUT_MOUSE;
        input.mi.dwFlags = MOUSEEVENTF_MOVE;
        pfnSendInput(1, &input, sizeof(input));
    }
    if (hUser)
        ::FreeLibrary(hUser);

    if (bBlockRead)
        ::SystemParametersInfoW(SPI_SETBLOCKSENDINPUTRESETS, bBlocked, NULL, fWinIni);

    // Switching a timer off and back on restarts it.
    BOOL bActive = FALSE;
    // Each setting is switched off and back on to its own earlier value, and only when that value
    // could be read.
    if (::SystemParametersInfoW(SPI_GETSCREENSAVEACTIVE, 0, &bActive, 0)) {
        ::SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, FALSE, NULL, fWinIni);
        ::SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, bActive, NULL, fWinIni);
    }
    // If the power-off setting cannot be read, the call fails without changing it. Otherwise the
    // result is that of restoring the earlier value.
    if (!::SystemParametersInfoW(SPI_GETPOWEROFFACTIVE, 0, &bActive, 0))
        return FALSE;
    ::SystemParametersInfoW(SPI_SETPOWEROFFACTIVE, FALSE, NULL, fWinIni);
    return ::SystemParametersInfoW(SPI_SETPOWEROFFACTIVE, bActive, NULL, fWinIni);
}

BOOL AllowWindowMessage(UINT uMessage)
{
    // The filter function is looked up by name, so on a system without it the call returns FALSE
    // instead of failing to load.
    HMODULE hUser = ::LoadLibraryW(L"user32.dll");
    if (!hUser)
        return FALSE;
    typedef BOOL(WINAPI * PFN_FILTER)(UINT, DWORD);
    BOOL bResult = FALSE;
    if (PFN_FILTER pfnFilter = GetProcAddressAs<PFN_FILTER>(hUser, "ChangeWindowMessageFilter"))
        bResult = pfnFilter(uMessage, 1 /* MSGFLT_ADD */);
    ::FreeLibrary(hUser);
    return bResult;
}

BOOL IsDwmCompositionEnabled()
{
    // Without dwmapi.dll or the function, composition counts as off. A failed HRESULT also reports
    // off.
    HMODULE hDwm = ::LoadLibraryW(L"dwmapi.dll");
    if (!hDwm)
        return FALSE;
    typedef HRESULT(WINAPI * PFN_ISENABLED)(BOOL*);
    BOOL bEnabled = FALSE;
    if (PFN_ISENABLED pfn = GetProcAddressAs<PFN_ISENABLED>(hDwm, "DwmIsCompositionEnabled")) {
        if (FAILED(pfn(&bEnabled)))
            bEnabled = FALSE;
    }
    ::FreeLibrary(hDwm);
    return bEnabled;
}

BOOL EnableDwmComposition(BOOL bEnable)
{
    HMODULE hDwm = ::LoadLibraryW(L"dwmapi.dll");
    if (!hDwm)
        return FALSE;
    typedef HRESULT(WINAPI * PFN_ENABLE)(UINT);
    BOOL bResult = FALSE;
    // TRUE only when the function exists and its HRESULT succeeds.
    if (PFN_ENABLE pfn = GetProcAddressAs<PFN_ENABLE>(hDwm, "DwmEnableComposition"))
        bResult = SUCCEEDED(pfn(bEnable ? 1 /* DWM_EC_ENABLECOMPOSITION */ : 0));
    ::FreeLibrary(hDwm);
    return bResult;
}
