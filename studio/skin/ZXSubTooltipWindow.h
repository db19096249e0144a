// The one tooltip window every skin window of the process shares: a small bordered light-yellow
// box under the pointer showing a control's tooltip text. Skin controls have no windows of their
// own, so the skin window shows and hides this one for them.
#pragma once

#include "ComWindow.h"
#include "framework.h"

class ZDib;

class ZXSubTooltipWindow : public CWindowImpl<ZXSubTooltipWindow, CWindow, CFrameWinTraits> {
public:
    DECLARE_WND_CLASS_EX(L"ZX_TOOLTIP_WINDOW", 0, -1)

    // The same text for the same owner is not shown again within this time of the last change.
    static const DWORD kRepeatDelayMs = 2000;

    ZXSubTooltipWindow();
    ~ZXSubTooltipWindow() override;
    ZXSubTooltipWindow(const ZXSubTooltipWindow&) = delete;
    ZXSubTooltipWindow& operator=(const ZXSubTooltipWindow&) = delete;

    // Makes the window when there is none; whether it exists.
    BOOL Create();
    // Shows the text for the owner: at the position (top-left corner) when one is given, else under
    // the pointer; hidden again after the duration. 0 when nothing was shown.
    int Show(const wchar_t* text, const POINT* position, const void* owner, UINT durationMs);
    // Hides the tip when it is the owner's (or for owner null); the owner is forgotten either way.
    void Hide(const void* owner);

    const void* GetOwner() const { return m_owner; }
    const CString& GetText() const { return m_text; }
    ZDib* GetBackImage() const { return m_pBackImage; }

    // The clock of the repeat rule; tests put their own in (null restores GetTickCount).
    typedef DWORD(WINAPI* PFN_GETTICKCOUNT)();
    static PFN_GETTICKCOUNT SetTickSource(PFN_GETTICKCOUNT pfn);
    // Tooltip objects alive in the process.
    static int GetLiveCount() { return s_liveCount; }

    BEGIN_MSG_MAP(ZXSubTooltipWindow)
        MESSAGE_HANDLER(WM_PAINT, OnPaint)
        MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
        MESSAGE_HANDLER(WM_TIMER, OnTimer)
    END_MSG_MAP()

private:
    static const UINT_PTR kHideTimer = 1;

    LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnMouseMove(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL&);
    void HideWindow();
    void DrawTip(int textWidth, int textHeight);

    HGDIOBJ m_hFont;
    const void* m_owner;
    CString m_text;
    ZDib* m_pBackImage;
    POINT m_ptPointer;
    DWORD m_dwLastChange;

    static inline int s_liveCount = 0;
    static inline PFN_GETTICKCOUNT s_pfnTick = ::GetTickCount;
};
