// The base of every skin control and of the skin window's own record: common attributes, the
// rectangle the layout tree gives it, painting into the window's back buffer, text slots and the
// messages a control sends its window. Also the value parsers every skin element shares.
#pragma once

#include "framework.h"
#include "xml/XmlNode.h"

#include <cstddef>

class ZDib;
class ZXSubFont;
class ZXWindowBase;

// The record a control passes in WM_ZXSKINCONTROL_NOTIFY. wParam and lParam are pointer-sized:
// a WM_ZXSTRCMD record carries the script text's address and inner messages may carry pointers.
struct SNotifyRecord {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    int sendFlag;  // 1: the window sends the inner message to its host; 0: posts it
};
#ifdef _WIN64
static_assert(sizeof(SNotifyRecord) == 32 && offsetof(SNotifyRecord, wParam) == 8 &&
              offsetof(SNotifyRecord, lParam) == 16 && offsetof(SNotifyRecord, sendFlag) == 24);
#else
static_assert(sizeof(SNotifyRecord) == 16 && offsetof(SNotifyRecord, wParam) == 4 &&
              offsetof(SNotifyRecord, lParam) == 8 && offsetof(SNotifyRecord, sendFlag) == 12);
#endif

enum EZXAlign {
    ZXALIGN_LEFT = 0,
    ZXALIGN_TOP = 1,
    ZXALIGN_BOTTOM = 2,
    ZXALIGN_RIGHT = 3,
    ZXALIGN_CLIENT = 4,
    ZXALIGN_CENTER = 5,
    ZXALIGN_POPUP = 6,
    ZXALIGN_LEFTTOP = 7,
    ZXALIGN_RIGHTTOP = 8,
    ZXALIGN_RIGHTBOTTOM = 9,
    ZXALIGN_LEFTBOTTOM = 10,
    ZXALIGN_NONE = 11,
    ZXALIGN_NOMOVE = 12,
};

// A control's layout attributes, kept by the alignment tree.
struct SLayoutParam {
    int nAlign;
    int nWidth;
    int nHeight;
    int nLeft;
    int nTop;
    int nRight;
    int nBottom;
    int nGapLeft;
    int nGapRight;
    int nGapTop;
    int nGapBottom;
    int bPercent;  // width and height are both percentages of the free space
};
static_assert(sizeof(SLayoutParam) == 48 && offsetof(SLayoutParam, bPercent) == 44);

class ZXConBase {
public:
    explicit ZXConBase(ZXWindowBase* owner);

    // The virtual operations, in their slot order.
    virtual ~ZXConBase();
    virtual bool ParseAttributes(HWND hWnd, ZDib* backBuffer, CXmlNode* element);
    virtual void Destroy();
    virtual void SetRect(int x, int y, int cx, int cy, BOOL bRepaint);
    virtual int Paint();
    virtual void GetRect(RECT* rect);
    virtual void GetScreenRect(RECT* rect);
    virtual void GetSize(SIZE* size);
    virtual bool ParseLayout(CXmlNode* element, SLayoutParam* layout, int* errorCode);
    virtual void OnSize(int cx, int cy);
    virtual void SetText(const wchar_t* text, int index);
    virtual void SetTextColor(COLORREF colour);
    virtual void Rebuild();
    virtual int OnColorThemeChanged(const int* offsets);
    virtual HCURSOR GetCursor(POINT point);
    virtual BOOL OnMouseMove(int x, int y, BOOL bCaptured, int* pTrackLeave);
    virtual BOOL OnMouseLeave();
    virtual BOOL OnButtonDown(int kind, int x, int y, int* pCapture);
    virtual BOOL OnButtonUp(int kind, int x, int y, BOOL bCaptured);
    virtual BOOL OnMouseWheel(int keys, int delta, int x, int y);
    virtual BOOL HitTest(int x, int y);
    virtual void OnTimer(int key);
    virtual BOOL OnKeyDown(UINT vk, UINT repeat, UINT flags);
    virtual BOOL OnKeyUp(UINT vk, UINT repeat, UINT flags);

    ZXConBase(const ZXConBase&) = delete;
    ZXConBase& operator=(const ZXConBase&) = delete;

    // Messages to the window; nothing while the window handle is not a live window.
    LRESULT SendNotify(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT PostNotify(UINT message, WPARAM wParam, LPARAM lParam);
    void Invalidate();
    void Refresh();
    void SetEnable(BOOL bEnable, BOOL bRedraw);
    void SetShow(BOOL bShow, BOOL bRedraw);
    void SetTimer(int key, UINT elapseMs);
    LRESULT NotifySkinHost(int code, LPARAM value);

    CString GetText(int index) const;
    CString GetControlData() const { return m_strControlData; }
    void SetError(int code) { m_nErrorCode = code; m_strErrorDetail.Empty(); }
    template <class... A>
    void SetError(int code, const wchar_t* format, const A&... args)
    {
        m_nErrorCode = code;
        m_strErrorDetail.Format(format, args...);
    }
    ZDib* GetImage(const wchar_t* name);
    // The image-open error for a name GetImage did not give, with its owner's detail.
    void SetImageError(const wchar_t* name);
    bool IsTooSmall() const;
    void DrawTextSlot(int index);
    POINT ToControlPoint(POINT clientPoint) const;
    ZXWindowBase* GetOwner() const { return m_pOwner; }

    static const int kTextSlots = 6;

    int m_nDebug;
    int m_nErrorCode;
    CString m_strErrorDetail;
    RECT m_rect;
    ZDib* m_pBackBuffer;
    HWND m_hWnd;
    int m_nIDKind;
    int m_ID;
    int m_ID2;
    int m_CMD;
    int m_RCMD;
    HWND m_hNativeWnd;
    CString m_strText[kTextSlots];
    CString m_strTooltip;
    ZXWindowBase* m_pOwner;
    RECT m_rcInnerGaps;
    RECT m_rcGaps;
    SIZE m_minSize;
    int m_bUseRichText;
    int m_bEnable;
    int m_nNcHitTest;
    UINT m_nTextFormat;
    ZXSubFont* m_pFont;
    COLORREF m_clrText;
    COLORREF m_clrShadow;
    int m_bShow;
    int m_bRender;
    HCURSOR m_hCursor;
    int m_nInnerWidth;
    int m_nInnerHeight;
    CString m_strControlData;
    UINT m_nFlags;
};

// Control flag: a control that accepts a button press takes the window's keyboard focus.
const UINT ZXCON_FLAG_TAKEFOCUS = 0x1;

// "#rrggbb" (either case; missing or unreadable components 0) or one of the colour names;
// "transparent" is -1 (no colour), an unknown name 0.
COLORREF ParseColor(const wchar_t* text);
// DrawText format bits of the words found anywhere in the text ("hcenter|vcenter|singleline").
UINT ParseTextFormat(const wchar_t* text);
// A hit-test code name ("HTCAPTION" ...); -2 for any other text.
int ParseNcHitTest(const wchar_t* name);
// The system cursor id of a predefined cursor name ("IDC_HAND" ...); 0 for any other text.
UINT ParseCursorName(const wchar_t* name);
// Offsets (red, green, blue) added to the colour's channels, each kept within 0..255.
COLORREF AddColorOffset(COLORREF colour, const int* offsets);
// The rich-text layout flags that match a DrawText format.
UINT TextFormatToRichFlags(UINT format);
