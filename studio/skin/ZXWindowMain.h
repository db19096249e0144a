// The skinned window: a back buffer the skin's controls paint into, copied to the screen where it
// changed; mouse, keys and timers routed to the controls by position; the window region shaped
// by the region controls; and whatever no control takes handed to the host window. The window is
// also a control of its own (its embedded record), so one skin can nest another.
#pragma once

#include "ComWindow.h"
#include "ZDib.h"
#include "ZXConBase.h"
#include "ZXManAlign.h"
#include "ZXManTimer.h"
#include "ZXSkinMessages.h"
#include "ZXWindowBase.h"
#include "framework.h"
#include "xml/XmlDocument.h"

#include <cstddef>
#include <map>
#include <memory>
#include <set>
#include <string>

class CIniFile;
class ZXScript;
class ZXSubFont;
class ZXSubTooltipWindow;
class ZXZipReader;
struct ZXSVal;

// An entry of a skin window's control-id map: kind 0 a control id, 1 the id of a native window
// of the host (with its handle).
struct SZxControlInfo {
    int nKind;
    int nID;
    int nID2;
    int nCMD;
    int nRCMD;
    HWND hWnd;
};
static_assert(offsetof(SZxControlInfo, hWnd) == (sizeof(void*) == 8 ? 24 : 20));

// Red, green and blue offsets added to every skin image pixel, and the theme's name.
struct SColorTheme {
    int nRed;
    int nGreen;
    int nBlue;
    CString strName;
};

class ZXWindowMain;
// The factory's constructor of one control tag.
typedef ZXConBase* (*PFN_ZXCONTROLFACTORY)(ZXWindowMain* owner);

// What the window reads of a region control: its piece of the window region, kept in control
// coordinates at the stored position, and how the piece combines with the others.
class ZXRegionPiece {
public:
    virtual HRGN GetRegion() = 0;
    virtual POINT GetRegionPos() = 0;
    virtual void SetRegionPos(POINT position) = 0;
    // RGN_AND ... RGN_COPY
    virtual int GetCombineMode() = 0;

protected:
    ~ZXRegionPiece() = default;
};

enum EZXBackgroundType {
    ZXBKGND_TILE = 0,
    ZXBKGND_STRETCH = 1,
    ZXBKGND_FRAME = 2,
    ZXBKGND_COLOR = 3,
    ZXBKGND_NONE = 4,
};

class ZXWindowMain : public CWindowImpl<ZXWindowMain, CWindow, CFrameWinTraits>,
                     public ZXConBase,
                     public ZXWindowBase {
public:
    DECLARE_WND_CLASS_EX(L"ZXWINDOW", CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS, COLOR_WINDOW)

    // owner: the parent skin window of a nested window, null for a top window.
    explicit ZXWindowMain(ZXWindowMain* owner);
    ~ZXWindowMain() override;
    ZXWindowMain(const ZXWindowMain&) = delete;
    ZXWindowMain& operator=(const ZXWindowMain&) = delete;

    // Fails (0) when the window already exists. A popup style's WS_GROUP and WS_TABSTOP bits are its
    // minimize and maximize boxes, as they share values.
    BOOL Create(HWND host, const RECT& rect, DWORD style, DWORD exStyle, UINT_PTR idOrMenu, BOOL keepHostStyle);
    HWND GetHwnd() const { return CWindow::m_hWnd; }
    HWND GetHost() const { return m_hHost; }
    // The parent skin window of a nested window; null for a top window.
    ZXWindowMain* GetParentWindow() const;
    ZXWindowMain* GetTopWindow();

    // Host-side queries and commands.
    ZXConBase* GetControl(DWORD id);
    ZXConBase* FindChildWindow(DWORD id);
    ZXConBase* GetControlFromTop(DWORD id, BOOL fromTop);
    void RefreshAll();
    CXmlNode* GetSkinRootElement();
    LRESULT PostToHost(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT SendToHost(UINT message, WPARAM wParam, LPARAM lParam);
    void SetWindowRegion(HRGN region);
    virtual void ApplyColorTheme(const int* values);

    // Mouse operations that hooks outside the window call too.
    LRESULT OnButtonDownMessage(UINT message, WPARAM wParam, LPARAM lParam, BOOL* handled);
    LRESULT OnButtonUpMessage(UINT message, WPARAM wParam, LPARAM lParam, BOOL* handled);
    BOOL ReleaseControlCapture(int kind);

    // Painting.
    void SetDirtyRect(const RECT* rect);
    void SetDirtyControl(ZXConBase* control);
    void Render();
    void Present(HDC dc, const RECT* rect);

    // The skin's pieces as the loader (and tests) put them in: a control appended to the control
    // list, or to the region control list, with its layout node under parent (the root when null).
    // The window owns the control from here on.
    ZXManAlign* AddControl(ZXConBase* control, const SLayoutParam& layout, ZXManAlign* parent = nullptr);
    ZXManAlign* AddRegionControl(ZXConBase* control, const SLayoutParam& layout, ZXManAlign* parent = nullptr);
    // false when the id already stands for a control.
    bool RegisterControlId(DWORD id, ZXConBase* control);
    // Owned: destroyed when the skin is cleared.
    bool RegisterCursor(const wchar_t* name, HCURSOR cursor);
    void SetFocusControl(ZXConBase* control);
    // Controls, trees, timers, resources and region go; the window stays and can be rebuilt.
    void ClearSkin();
    // One layout of the client size with the root's repaint flag set to repaint.
    void Relayout(int repaint);

    // ZXWindowBase
    CString GetSkinText(const wchar_t* key) override;
    HCURSOR FindCursor(const wchar_t* name) override;
    ZDib* GetOrLoadImage(const wchar_t* fileName, BOOL bAdd) override;
    CString ImageErrorDetail(const wchar_t* fileName) override;
    void SetControlTimer(ZXConBase* control, int key, UINT periodMs) override;
    LRESULT NotifyTopHost(int code, LPARAM lParam) override;

    // The embedded record: Destroy ends the window, not the object.
    void Destroy() override;

    // Skin source: a folder, or a zip archive that stays open until CloseSkinArchive.
    int SetSkinSource(const wchar_t* path);
    int GetSkinSource(CString* path, int* archiveMode);
    // The folder the archive's entries other than ".bmp", ".xml" and ".ini" are extracted into
    // (once per window and source); 0 for a folder skin.
    int GetSkinTempFolder(CString* path);
    void CloseSkinArchive();
    // The skin file whole with one 0 byte after it; the caller frees it with free(). Null when it
    // cannot be read; size counts the 0 byte.
    BYTE* ReadSkinFile(const wchar_t* name, DWORD* size);

    // Skin texts.
    void SetLanguage(const wchar_t* path, const wchar_t* section, UINT codePage);
    int LookupText(const wchar_t* key, CString* text);

    // The skin document: read, built, cleared.
    int LoadSkin(const wchar_t* fileName, UINT codePage, BOOL listCheck);
    int BuildSkin(int themeIndex);
    // Controls nest at most this deep, nested skin windows counted: the build and the layout
    // recurse once per level on the UI thread's stack.
    static const int kMaxControlDepth = 100;
    int BuildChildSkin(CXmlNode* element, const wchar_t* skinSource, int themeIndex);
    CString GetLastErrorText();

    // Control ids.
    int LoadControlIDs(const wchar_t* path);
    int DefineControlID(const wchar_t* name, int id);
    int DefineWindowControlID(const wchar_t* name, int id, HWND window);
    int GetControlInfo(const wchar_t* name, SZxControlInfo* info, BOOL search);
    int GetControlIDByName(const wchar_t* name, int* id, BOOL search);

    // Resources.
    ZDib* LookupImage(const wchar_t* name);
    int RegisterImage(ZDib* image, const wchar_t* name);
    int LoadImageFile(ZDib* image, const wchar_t* fileName);
    ZXSubFont* LookupFont(const wchar_t* name) override;
    int RegisterFont(ZXSubFont* font, const wchar_t* name);
    HCURSOR LoadSkinCursor(const wchar_t* fileName);
    int SelectColorTheme(int index);
    // What a skin's images may take in all, as the 24-bit pictures it holds; a picture past what
    // is left is refused as one that does not open. A nested window's images count in its top
    // window's.
    static constexpr size_t kDefaultImageBudget = 512 * 1024 * 1024;
    void SetImageBudget(size_t bytes) { m_imageBudget = bytes; }

    // The control factory: a tag's constructor and whether an error detail names the tag
    // ("%s(%s)") or is the control's own ("%s"). Later registrations replace earlier ones.
    static void RegisterControlTag(const wchar_t* tag, PFN_ZXCONTROLFACTORY factory, BOOL detailWithTag);
    static void UnregisterControlTag(const wchar_t* tag);

    // The natives a top window registers with its new engine, and the runner of script text that
    // arrives in a WM_ZXSTRCMD record; null (the start) means the skin's own (ZXSkinNatives.h).
    typedef void (*PFN_REGISTERNATIVES)(ZXWindowMain* window, ZXScript* script);
    typedef LRESULT (*PFN_RUNSCRIPTTEXT)(ZXWindowMain* window, const wchar_t* text);
    static void SetScriptHooks(PFN_REGISTERNATIVES registerNatives, PFN_RUNSCRIPTTEXT runText);

    // Process-wide: skin windows whose window was made and has not yet been destroyed, and the
    // tooltip they share (null while there is none).
    static int GetLiveWindowCount() { return s_liveWindows; }
    static ZXSubTooltipWindow* GetSharedTooltip() { return s_pTooltip; }

    BEGIN_MSG_MAP(ZXWindowMain)
        MESSAGE_HANDLER(WM_SIZE, OnSizeMessage)
        MESSAGE_HANDLER(WM_ZXSKINCONTROL_NOTIFY, OnNotify)
        MESSAGE_HANDLER(WM_ZXSKINCONTROL_INVALIDCONTROL, OnInvalidateControl)
        MESSAGE_HANDLER(WM_MOVE, OnMoveMessage)
        MESSAGE_HANDLER(WM_PAINT, OnPaint)
        MESSAGE_HANDLER(WM_LBUTTONDOWN, OnButtonDownMsg)
        MESSAGE_HANDLER(WM_LBUTTONUP, OnButtonUpMsg)
        MESSAGE_HANDLER(WM_RBUTTONDOWN, OnButtonDownMsg)
        MESSAGE_HANDLER(WM_RBUTTONUP, OnButtonUpMsg)
        MESSAGE_HANDLER(WM_MBUTTONDOWN, OnButtonDownMsg)
        MESSAGE_HANDLER(WM_MBUTTONUP, OnButtonUpMsg)
        MESSAGE_HANDLER(WM_MOUSEWHEEL, OnWheelMsg)
        MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMoveMessage)
        MESSAGE_HANDLER(WM_LBUTTONDBLCLK, OnDoubleClick)
        MESSAGE_HANDLER(WM_MBUTTONDBLCLK, OnDoubleClick)
        MESSAGE_HANDLER(WM_RBUTTONDBLCLK, OnDoubleClick)
        MESSAGE_HANDLER(WM_NCLBUTTONDBLCLK, OnDoubleClick)
        MESSAGE_HANDLER(WM_NCMOUSEMOVE, OnMouseMoveMessage)
        MESSAGE_HANDLER(WM_MOUSELEAVE, OnMouseLeaveMessage)
        MESSAGE_HANDLER(WM_ZXSKINCONTROL_REFRESHCONTROL, OnRefreshControl)
        MESSAGE_HANDLER(WM_DESTROY, OnDestroyMessage)
        MESSAGE_HANDLER(WM_TIMER, OnTimerMessage)
        MESSAGE_HANDLER(WM_NCHITTEST, OnNcHitTest)
        MESSAGE_HANDLER(WM_NCLBUTTONDOWN, OnNcButtonDown)
        MESSAGE_HANDLER(WM_NCRBUTTONDOWN, OnNcButtonDown)
        MESSAGE_HANDLER(WM_COMMAND, OnCommand)
        MESSAGE_HANDLER(WM_GETDLGCODE, OnGetDlgCode)
        MESSAGE_HANDLER(WM_KEYDOWN, OnKey)
        MESSAGE_HANDLER(WM_KEYUP, OnKey)
        MESSAGE_RANGE_HANDLER(0x0100, 0x0109, OnOtherKey)
        MESSAGE_HANDLER(WM_GETMINMAXINFO, OnGetMinMaxInfo)
        MESSAGE_HANDLER(WM_CLOSE, OnClose)
        MESSAGE_HANDLER(WM_NOTIFYFORMAT, OnNotifyFormat)
        MESSAGE_HANDLER(WM_CONTEXTMENU, OnContextMenu)
        MESSAGE_HANDLER(WM_SETCURSOR, OnSetCursor)
        MESSAGE_HANDLER(WM_KILLFOCUS, OnKillFocus)
    END_MSG_MAP()

    // Window state; the loader sets the options from the SkinWindow element.
    HWND m_hHost;
    int m_bChild;
    ZDib m_backBuffer;
    ZDib* m_pBkgndImage;  // not owned
    int m_nBkgndType;
    COLORREF m_clrBkgnd;
    CXmlDocument* m_pSkinDoc;
    CList<ZXConBase*> m_controls;
    CList<ZXConBase*> m_regionControls;
    ZXManAlign* m_pControlLayout;
    ZXManAlign* m_pRegionLayout;
    CMap<DWORD, DWORD, ZXConBase*, ZXConBase*> m_idMap;
    RECT m_rcDirty;
    int m_bDirty;
    int m_bCapture;
    ZXConBase* m_pCaptureControl;
    int m_nCaptureKind;
    ZXConBase* m_pTrackControl;
    int m_bTracking;
    POINT m_ptLastCursor;
    ZXConBase* m_pLastHover;
    int m_bLeaveArmed;
    ZXConBase* m_pFocusControl;
    int m_bResizeBorder;
    int m_bClientCaption;
    int m_bDraggable;
    int m_bPopup;
    int m_bMoveParent;
    int m_bActAsControl;
    int m_nMinWidth;
    int m_nMinHeight;
    int m_nMaxWidth;
    int m_nMaxHeight;
    // 0 leaves WM_NCHITTEST to the system, 1 normal, 2 moving but no sizing; the host writes it.
    int m_nCaptionMode;
    HRGN m_hAppliedRgn;  // the system's once applied: a flag here, never used as a handle
    ZXManTimer* m_pTimerMan;
    ZXScript* m_pScript;  // owned by a top window, borrowed by nested ones
    std::map<std::wstring, HCURSOR> m_cursors;
    CString m_strNativeText;  // the last text a native handed the script machine

    // Skin source and document state (the loader's).
    CString m_strSkinSource;
    int m_bArchive;
    std::unique_ptr<ZXZipReader> m_pArchive;
    CString m_strSourceFailure;  // why the archive named as source did not open; empty when it did
    CString m_strTempFolder;
    std::unique_ptr<CIniFile> m_pLanguage;
    CString m_strLanguageSection;
    CMap<CString, const wchar_t*, SZxControlInfo, const SZxControlInfo&> m_nameMap;
    CString m_strControlIDPath;
    int m_nSkinWidth;
    int m_nSkinHeight;
    // Images by lower-cased name; one image may stand under several names. Each image keeps the
    // file it was read from, so a theme change reads it again from there.
    std::map<std::wstring, ZDib*> m_images;
    std::map<ZDib*, std::wstring> m_imageFiles;
    std::set<std::wstring> m_lockedImages;
    size_t m_imageBudget = kDefaultImageBudget;
    // The lower-cased name of the last picture that did not load, when the budget alone refused it.
    CString m_strOverBudget;
    std::map<std::wstring, ZXSubFont*> m_fonts;
    CList<SColorTheme> m_themes;
    int m_nThemeIndex;
    int m_themeValues[3];
    CString m_strThemeName;

protected:
    LRESULT OnSizeMessage(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnNotify(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnInvalidateControl(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnMoveMessage(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnButtonDownMsg(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnButtonUpMsg(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnWheelMsg(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnMouseMoveMessage(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDoubleClick(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnMouseLeaveMessage(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnRefreshControl(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnDestroyMessage(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnTimerMessage(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnNcHitTest(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnNcButtonDown(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnCommand(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnGetDlgCode(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnKey(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnOtherKey(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnGetMinMaxInfo(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnClose(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnNotifyFormat(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnContextMenu(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnSetCursor(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnKillFocus(UINT, WPARAM, LPARAM, BOOL&);

private:
    ZXConBase* HitTestControls(POINT clientPoint);
    // OnMouseLeave's result for a tracked control other than newTarget (which stops being tracked).
    BOOL EndTracking(ZXConBase* newTarget);
    void StartCapture(int kind, ZXConBase* control);
    POINT CursorClientPoint();
    LRESULT SendHost(UINT message, WPARAM wParam, LPARAM lParam);
    void MoveHostToSelf();
    BOOL UpdateRegionFromControls(WPARAM sizeKind, int width, int height);
    void DrawBackground();
    void CopyToWindow(HDC dc, const RECT& rect);
    void HideTooltip();
    ZXManAlign* AppendControl(CList<ZXConBase*>& list, ZXManAlign*& root, ZXConBase* control,
                              const SLayoutParam& layout, ZXManAlign* parent);
    // The control's layout node under parent (the root, made when missing, when null).
    ZXManAlign* AttachToLayout(ZXManAlign*& root, ZXConBase* control, const SLayoutParam& layout,
                               ZXManAlign* parent);

    // The loader's steps.
    int BuildSkinWindowElement(CXmlNode* element, int themeIndex);
    int LoadSkinDocument(const wchar_t* fileName, UINT codePage, BOOL listCheck);
    int BuildSkinDocument(int themeIndex);
    void ClearSkinKeepingError();
    int ParseDefineList(CXmlNode* list);
    int ParseDefineEntry(CXmlNode* entry);
    int AddDefinedFont(ZXSubFont* font, bool made, const CString& name);
    int BuildControl(CXmlNode* element, ZXManAlign* parentNode, CList<ZXConBase*>& list, ZXManAlign*& root);
    int RunScriptText(const wchar_t* text, ZXSVal* result);
    int LoadImageInto(ZDib* image, const wchar_t* fileName, bool locked);
    // What is left of the image budget, the replaced image's pixels counted as free.
    size_t ImageAllowance(const ZDib* replaced) const;
    bool IsImageLocked(ZDib* image, const wchar_t* fileName);
    void ForgetControl(ZXConBase* control);
    void DeleteResources();
    int m_bBuilding;
    int m_nBuildDepth = 0;  // control elements being built, on the top window

    // A popup (or a window without host) shapes itself, any other skin its host.
    HWND RegionTarget() const;

    int m_bCounted;  // this window is in the live-window count
    int m_bOwnScript;
    ZDib m_stretchCache;  // the stretched background at the size it was made for
    ZDib* m_pStretchSource;

    static inline int s_liveWindows = 0;
    static inline ZXSubTooltipWindow* s_pTooltip = nullptr;
    static inline PFN_REGISTERNATIVES s_pfnRegisterNatives = nullptr;
    static inline PFN_RUNSCRIPTTEXT s_pfnRunScriptText = nullptr;
};
