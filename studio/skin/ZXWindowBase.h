// What a skin control or skin font needs of the skin window that owns it. The skin window derives
// from this; tests stand a small window of their own in its place.
#pragma once

#include "framework.h"

class ZDib;
class ZXConBase;
class ZXSubFont;

class ZXWindowBase {
public:
    virtual ~ZXWindowBase() = default;

    // The language text of the key, else the string result of the key (without its first
    // character) run as script, else the key itself.
    virtual CString GetSkinText(const wchar_t* key) = 0;
    // The cursor registered under the name; null when there is none.
    virtual HCURSOR FindCursor(const wchar_t* name) = 0;
    // The image registered under the name, else the skin file of that name (registered under it
    // when bAdd is set); null when neither exists. The window keeps ownership.
    virtual ZDib* GetOrLoadImage(const wchar_t* fileName, BOOL bAdd) = 0;
    // The detail of the error for a file GetOrLoadImage did not give: its name, and why when the
    // window knows (a picture refused for the skin's image budget).
    virtual CString ImageErrorDetail(const wchar_t* fileName) { return fileName; }
    // The font registered under the name; null when there is none (or the window keeps no fonts).
    virtual ZXSubFont* LookupFont(const wchar_t*) { return nullptr; }
    // A periodic timer that calls the control's OnTimer with the key until the skin is cleared.
    virtual void SetControlTimer(ZXConBase* control, int key, UINT periodMs) = 0;
    // WM_ZXSKIN_NOTIFY to the host of the top skin window, sent; the host's answer, 0 without host.
    virtual LRESULT NotifyTopHost(int code, LPARAM lParam) = 0;

    // The Debug attribute of the last top SkinWindow element parsed: one level for every skin in
    // the process (UI thread only).
    static int GetSkinDebugLevel() { return s_skinDebugLevel; }
    static void SetSkinDebugLevel(int level) { s_skinDebugLevel = level; }

    // Where the skin windows and the shared tooltip read the pointer (screen coordinates); tests
    // put a source of their own in (null restores GetCursorPos). UI thread only.
    typedef BOOL(WINAPI* PFN_GETCURSORPOS)(LPPOINT);
    static BOOL GetSkinCursorPos(POINT* point) { return s_pfnCursorPos(point); }
    static PFN_GETCURSORPOS SetSkinCursorSource(PFN_GETCURSORPOS pfn)
    {
        const PFN_GETCURSORPOS previous = s_pfnCursorPos;
        s_pfnCursorPos = pfn ? pfn : ::GetCursorPos;
        return previous;
    }

private:
    static inline int s_skinDebugLevel = 0;
    static inline PFN_GETCURSORPOS s_pfnCursorPos = ::GetCursorPos;
};
