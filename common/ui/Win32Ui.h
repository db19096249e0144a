// Free window, tray and system helpers of the studio, the launcher and the skin windows: text
// measurement, work areas and placement, the tray icon, the OS version code, the connection test,
// keeping the display awake, features bound at run time, opening a URL and the folder picker.
// Plain calls on the caller's (UI) thread; nothing here keeps a window or a thread.
#pragma once

#include "framework.h"

#include <shellapi.h>

// Callback message of every tray icon made here (lParam: the mouse message).
extern const UINT WM_TRAY_NOTIFY;

// ---------------------------------------------------------------------------------------------
// The user's UI language. Button captions and the UI font follow it; tests choose it.

typedef LANGID(WINAPI* PFN_GETUILANGUAGE)();
// Replaces the language source (null restores GetUserDefaultLangID); returns the previous one.
PFN_GETUILANGUAGE SetUILanguageSource(PFN_GETUILANGUAGE pfn);
LANGID GetUILanguage();

// ---------------------------------------------------------------------------------------------
// Text and drawing

// Width of the text in the context's current font; 0 for a null text.
int GetTextWidth(HDC hdc, LPCWSTR pszText);
// (1 + line feeds) x the character height (plus the external leading with bWithLeading).
int GetTextHeight(HDC hdc, BOOL bWithLeading, LPCWSTR pszText);
// Width of the widest line (split at line feeds, empty lines skipped).
int GetMaxLineWidth(HDC hdc, LPCWSTR pszText);
void FillSolidRect(HDC hdc, const RECT* pRect, COLORREF color);
// "MS UI Gothic" for Japanese, "굴림" for Korean, else "Arial".
LPCWSTR GetUIFontFaceName();
// Stores the unit at pszPos zero-extended to 32 bits; returns the next position (CharNext).
LPCWSTR ReadNextChar(LPCWSTR pszPos, UINT32* pch);
BOOL IsSpaceChar(UINT32 ch);

// ---------------------------------------------------------------------------------------------
// Monitors and windows

int GetScreenWidth();
// Work area and full rectangle of the monitor nearest the rectangle or point; either output may
// be null. Without monitor information: the system work area and the screen.
void GetMonitorRectsFromRect(const RECT* pRect, RECT* pWorkArea, RECT* pMonitor);
void GetMonitorRectsFromPoint(POINT pt, RECT* pWorkArea, RECT* pMonitor);
// Moves a copy of the rectangle inside the work area (the nearest monitor's when none is given);
// an axis wider than the area takes the area's extent.
void FitRectToWorkArea(const RECT* pRect, RECT* pOut, const RECT* pWorkArea = NULL);
void FitWindowToWorkArea(HWND hWnd, BOOL bRepaint = TRUE);
// Top-left corner that centres a window of the given size on the reference rectangle.
POINT CenterRectOn(const RECT& window, const RECT& reference);
// Centres the window on hRef (when visible and not minimised) or on the nearest work area, then
// keeps it inside the work area; size, z-order and activation stay. Result: SetWindowPos's.
BOOL CenterWindowOn(HWND hWnd, HWND hRef = NULL);
// Show command of the window's placement; 0 when it cannot be read.
UINT GetWindowShowCmd(HWND hWnd);
void ScreenToClientRect(HWND hWnd, RECT* pRect);
void ClientToScreenRect(HWND hWnd, RECT* pRect);

// ---------------------------------------------------------------------------------------------
// Tray icon. The icon handle passed in is destroyed by the call (also when the shell refuses),
// so callers hand over a copy.

// The version-2 record (128-character tip) as the shell of each build knows it.
const DWORD TRAY_RECORD_SIZE = NOTIFYICONDATAW_V2_SIZE;
const int TRAY_TIP_MAX_CHARS = 127;

typedef BOOL(WINAPI* PFN_SHELLNOTIFYICON)(DWORD dwMessage, PNOTIFYICONDATAW pData);
// Replaces the shell call (null restores Shell_NotifyIconW); returns the previous one.
PFN_SHELLNOTIFYICON SetShellNotifyIconFunction(PFN_SHELLNOTIFYICON pfn);

BOOL SetTrayIcon(HWND hWnd, UINT uID, HICON hIcon, LPCWSTR pszTip, DWORD dwOperation);
BOOL AddTrayIcon(HWND hWnd, UINT uID, HICON hIcon, LPCWSTR pszTip);
BOOL ModifyTrayIcon(HWND hWnd, UINT uID, HICON hIcon, LPCWSTR pszTip);
BOOL DeleteTrayIcon(HWND hWnd, UINT uID);

// ---------------------------------------------------------------------------------------------
// System

enum EOSVersionCode {
    OSV_UNREADABLE = 0,
    OSV_UNKNOWN = 1,
    OSV_WIN32S = 2,
    OSV_WIN95 = 3,
    OSV_WIN95_OSR2 = 4,
    OSV_WIN98 = 5,
    OSV_WIN98_SE = 6,
    OSV_WINME = 7,
    OSV_WINNT3 = 8,
    OSV_WINNT4 = 9,
    OSV_WIN2000 = 10,
    OSV_WINXP = 11,
    OSV_WIN2003 = 12,
    OSV_VISTA = 13,
    OSV_LATER_NT = 14,
};

// The code of a version record's platform, major and minor numbers and service-pack text.
int MapOSVersionCode(DWORD dwPlatformId, DWORD dwMajor, DWORD dwMinor, LPCWSTR pszServicePack);

typedef BOOL(WINAPI* PFN_GETVERSIONEXW)(LPOSVERSIONINFOW pInfo);
// Replaces the system's version query (null restores GetVersionExW); returns the previous one.
PFN_GETVERSIONEXW SetVersionQueryFunction(PFN_GETVERSIONEXW pfn);

// Asks the system each time; fills pServicePack when given.
int QueryOSVersionCode(CString* pServicePack = NULL);
// The cached code; asks again (and caches) when nothing is cached or pServicePack is given.
int GetOSVersionCode(CString* pServicePack = NULL);

BOOL IsInternetConnected();
// Keeps the display awake for one more idle period. Result: that of the last setting call.
BOOL ResetIdleTimers();
// A function of a module bound at run time, typed; NULL when the module lacks it.
template <class F>
F GetProcAddressAs(HMODULE hModule, const char* pszName)
{
    // Through a generic function type: FARPROC itself declares no parameters.
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(::GetProcAddress(hModule, pszName)));
}

// Lets the message through the process's message filter; 0 where there is no filter.
BOOL AllowWindowMessage(UINT uMessage);
BOOL IsDwmCompositionEnabled();
BOOL EnableDwmComposition(BOOL bEnable);

// ---------------------------------------------------------------------------------------------
// Shell

// The URL as one command-line argument: space, double quote, control characters and DEL
// percent-encoded, everything else as written.
CString EncodeUrlForCommandLine(LPCWSTR pszUrl);
// The browser command with the URL put in: a quoted "%1" keeps its quotes, a bare %1 and the
// appended form get the encoded URL too.
CString BuildBrowserCommand(LPCWSTR pszCommand, LPCWSTR pszUrl);
BOOL OpenUrlInBrowser(LPCWSTR pszUrl);
BOOL OpenUrlInInternetExplorer(LPCWSTR pszUrl);
// The chosen folder, or an empty text when the user cancels.
CString BrowseForFolder(HWND hOwner, LPCWSTR pszInitialFolder, LPCWSTR pszTitle);
