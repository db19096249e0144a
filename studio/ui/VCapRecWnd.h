// The capture-area window: a skinned frame whose hole is exactly what one capture item of the
// screen-capture filter broadcasts. Moving or sizing the frame moves or sizes the capture; the
// frame can also pick another application's window with the mouse and follow it.
#pragma once

#include <windows.h>

#include "framework.h"
#include "ZBToolTip.h"

struct IZcfVideo;
class ZXWindowMain;
class ZXConBase;

class CVCapRecWnd : public CWnd {
public:
    // The three reports of the mouse hook module, registered under its names.
    static const UINT WM_ZCS_HOOK_MOUSEMOVE;
    static const UINT WM_ZCS_HOOK_LBUTTON;
    static const UINT WM_ZCS_HOOK_LBUTTONUP;
    static constexpr const wchar_t* kClassName = L"ZEVCast Capture Window";
    static constexpr UINT_PTR kFollowTimer = 1;
    static constexpr UINT_PTR kOffsetTimer = 2;
    static constexpr UINT kFollowPeriodMs = 200;

    explicit CVCapRecWnd(int nIndex = 0, CWnd* pMainWnd = nullptr);
    ~CVCapRecWnd() override;

    BOOL Create();
    void SetCaptureFilter(IZcfVideo* pFilter);
    virtual void ApplyPIPRect();
    void UpdatePIPBadges(BOOL bOn);
    int SetShowMouse(BOOL bOn);
    int SetKeepRatio(BOOL bOn);
    void SetOptimalSize();
    void ToggleStandby();

    int GetIndex() const { return m_nIndex; }
    // The filter the window drives, or null while detached.
    IZcfVideo* GetCaptureFilter() const { return m_pFilter; }
    ZXWindowMain* GetSkin() const { return m_pSkin; }
    BOOL IsStandby() const { return m_bStandby; }
    BOOL IsCollapsed() const { return m_bCollapsed; }
    BOOL IsPicking() const { return m_bPickMode || m_bOffsetPickMode || m_bDragMode; }
    BOOL IsFollowing() const { return m_bFollowTimer || m_bOffsetTimer; }
    BOOL IsHookInstalled() const { return m_hHook != nullptr; }
    ZBToolTip& GetBalloon() { return m_balloon; }
    // The screen rectangle under the hole; empty without the capture-area control.
    RECT GetHoleScreenRect() const;

    // Where the window finds its document and the hook module, relative to the program folder.
    // Settable so that a test can take either away without touching the installed files.
    static CString s_strSkinDocument;
    static CString s_strHookModule;

protected:
    afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
    afx_msg void OnDestroy();
    afx_msg void OnNcDestroy();
    afx_msg void OnClose();
    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg void OnMove(int x, int y);
    afx_msg void OnGetMinMaxInfo(MINMAXINFO* pInfo);
    afx_msg void OnShowWindow(BOOL bShow, UINT nStatus);
    afx_msg void OnSettingChange(UINT uFlags, LPCTSTR pszSection);
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
    afx_msg void OnRButtonUp(UINT nFlags, CPoint point);
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg LRESULT OnHookMouseMove(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnHookLButton(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnHookLButtonUp(WPARAM wParam, LPARAM lParam);
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void PostNcDestroy() override;
    DECLARE_MESSAGE_MAP()

private:
    void ResetState();
    BOOL LoadCaptureSkin();
    void BindSkin();
    void FitSkin();
    void UpdateFrameRegion();
    void CaptureMonitor();
    void ToggleCollapse();
    void FitRatio();
    void RefreshStandbyButtons();
    void RefreshMaxButtons();
    void MoveBalloonToAnchor();
    void LoadStandbyImage();
    void StopFollowTimers();

    void TogglePickMode(UINT nCommand);
    BOOL InstallHook();
    void RemoveHook();
    void EndPicking();
    void CancelPicking();
    void DrawOutline(HWND hWnd, COLORREF color);
    void EraseOutline(HWND hWnd);
    void DrawDragFrame(const RECT* pRect);
    RECT TargetRect(HWND hWnd);
    RECT TakePickedTarget();
    void EraseFramedOutline();
    void PlaceAround(const RECT& target, HWND hInsertAfter, UINT nFlags);
    void Follow();
    void FollowKeepingOffset();

    IZcfVideo* m_pFilter = nullptr;
    ZXWindowMain* m_pSkin = nullptr;
    ZXConBase* m_pCaptureArea = nullptr;
    ZXConBase* m_pBadge[4] = {};
    ZXConBase* m_pStandbyOn = nullptr;
    ZXConBase* m_pStandbyOff = nullptr;
    ZXConBase* m_pMaximize = nullptr;
    ZXConBase* m_pRestore = nullptr;
    int m_bStandby = 1;
    int m_bCollapsed = 0;
    int m_bPickMode = 0;
    RECT m_rcSavedHole = {};
    RECT m_rcSavedWindow = {};
    RECT m_rcFollowed = {};
    HWND m_hFramedWnd = nullptr;
    HWND m_hPickedWnd = nullptr;
    int m_bOffsetPickMode = 0;
    int m_nFollowOffsetX = 0;
    int m_nFollowOffsetY = 0;
    int m_bDragMode = 0;
    POINT m_ptDragStart = {-1, -1};
    RECT m_rcLastDrag = {};
    BITMAPINFO* m_pStandbyImage = nullptr;
    int m_nMinTrackW = 416;
    int m_nMinTrackH = 335;
    int m_nMaxTrackW = -1;
    int m_nMaxTrackH = -1;
    int m_nTitleHeight = 27;
    int m_nBorderWidth = 8;
    HMODULE m_hHookModule = nullptr;
    HHOOK m_hHook = nullptr;
    int m_bFollowTimer = 0;
    int m_bOffsetTimer = 0;
    int m_bOwnMove = 0;
    int m_bOwnSize = 0;
    int m_nIndex = 0;
    int m_bShown = 0;
    ZBToolTip m_balloon;
    RECT m_rcBalloonAnchor = {};
    int m_bClientMode = 0;

    CWnd* m_pMainWnd = nullptr;
    // The point the hook reported last: under Wine the cursor does not follow injected input, and
    // on Windows the two are the same.
    POINT m_ptLastHook = {0, 0};
};
