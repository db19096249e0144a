// Message maps: a static table per class, chained to the base class's table.
//
// Each entry carries a small thunk instantiated for the handler it names, so the handler's
// signature is checked by the compiler and its arguments are unpacked with their full width
// (WPARAM, LPARAM and results are pointer-sized on x86_64; nothing goes through a void pointer
// or a cast of member-function pointers).
#pragma once

#include <windows.h>
#include <type_traits>

class CCmdTarget;
class CWnd;
class CDC;
class CScrollBar;
class CPoint;
struct ZfMsgMapEntry;

// Every entry stores a function of this one type. The thunk in it casts the target back to the
// handler's class, unpacks wParam and lParam for that handler's signature, and returns the value
// the window procedure hands back.
typedef LRESULT (*ZfMsgThunk)(CCmdTarget* pTarget, const ZfMsgMapEntry& entry, WPARAM wParam, LPARAM lParam);

// The single-id macros put the same id in nID and nLastID, so one range test nID..nLastID serves
// both single ids and ranges.
struct ZfMsgMapEntry {
    UINT nMessage;           // window message, WM_COMMAND / WM_NOTIFY, or ZF_REFLECT_BASE + message
    UINT nCode;              // control notification code (WM_COMMAND, WM_NOTIFY and reflected)
    UINT nID;                // first control or command id
    UINT nLastID;            // last id of a range
    // Only ON_REGISTERED_MESSAGE fills this. It then stores 0xC000 in nMessage. Every other macro
    // leaves this field null.
    const UINT* pnMessage;   // registered message: where its number is kept (known only at run time)
    // END_MESSAGE_MAP closes each table with an all-zero entry whose pfn is null.
    ZfMsgThunk pfn;          // null ends the table
};

// The base link is a function, not a pointer to the base's table. The base's table is reached by
// calling the base class's GetThisMessageMap, which builds its static table on its first call.
struct ZfMessageMap {
    const ZfMessageMap* (*pfnGetBaseMap)();
    const ZfMsgMapEntry* lpEntries;
};

// A child's own handling of what it sent its parent: the parent passes the message back with
// this offset added, so the child's map can take it before the parent does.
#define ZF_REFLECT_BASE 0xBC00
// All WM_CTLCOLOR* messages meet in one entry under the old 16-bit number.
#define ZF_WM_CTLCOLOR 0x0019
// WM_COMMAND from a menu or an accelerator.
#define CN_COMMAND 0

#ifndef afx_msg
#define afx_msg
#endif

namespace zfmsg {

// Splits a pointer-to-member type F C::* into its class C and its function type F. Only the
// partial specialization has a body, so anything other than a member pointer fails to compile.
template <class M>
struct MemberOf;
template <class C, class F>
struct MemberOf<F C::*> {
    typedef C Class;
    typedef F Function;
};

// For example, &CPropertySheet::HandleInitDialog gives CPropertySheet.
template <auto pm>
using ClassOf = typename MemberOf<decltype(pm)>::Class;

// A plain static_cast downcast with no run-time check. It is correct only when the entry comes
// from the map of the target's own class or of one of its bases.
template <auto pm>
inline ClassOf<pm>* Self(CCmdTarget* p)
{
    return static_cast<ClassOf<pm>*>(p);
}

// Compares the exact function type. LRESULT HandleInitDialog(WPARAM, LPARAM) has type
// LRESULT(WPARAM, LPARAM) and passes l_wl's check. A const or noexcept member function has a
// different type and is rejected.
template <auto pm, class Sig>
constexpr bool Is = std::is_same_v<typename MemberOf<decltype(pm)>::Function, Sig>;

// Uses the template parameter pm of the function it appears in, so it only works inside these
// thunks.
#define ZF_CHECK_SIG(sig) static_assert(::zfmsg::Is<pm, sig>, "message handler has the wrong signature: " #sig)

// Thunks by handler signature. The helpers that need framework classes (CDC, CWnd temporaries)
// are defined in ZfWnd.cpp.
CWnd* TempWnd(HWND hWnd);
CDC* TempDC(HDC hDC);
CScrollBar* TempScrollBar(HWND hWnd);

// Ignores both parameters and returns 0. ON_COMMAND, ON_CONTROL, ON_CONTROL_REFLECT and the
// parameterless window messages all share it.
template <auto pm>
LRESULT v_v(CCmdTarget* p, const ZfMsgMapEntry&, WPARAM, LPARAM)
{
    ZF_CHECK_SIG(void());
    (Self<pm>(p)->*pm)();
    return 0;
}
// Passes only LOWORD(wParam), the command or control id, which lets one handler serve a range. For
// example, wParam 0x03000412 gives 0x0412 (1042).
template <auto pm>
LRESULT v_id(CCmdTarget* p, const ZfMsgMapEntry&, WPARAM wParam, LPARAM)
{
    ZF_CHECK_SIG(void(UINT));
    (Self<pm>(p)->*pm)(static_cast<UINT>(LOWORD(wParam)));
    return 0;
}
// Passes both parameters through at full width, and the handler's result becomes the message
// result.
template <auto pm>
LRESULT l_wl(CCmdTarget* p, const ZfMsgMapEntry&, WPARAM wParam, LPARAM lParam)
{
    ZF_CHECK_SIG(LRESULT(WPARAM, LPARAM));
    return (Self<pm>(p)->*pm)(wParam, lParam);
}
// The result starts at 0, so a handler that never writes *pResult answers 0.
template <auto pm>
LRESULT v_notify(CCmdTarget* p, const ZfMsgMapEntry&, WPARAM, LPARAM lParam)
{
    ZF_CHECK_SIG(void(NMHDR*, LRESULT*));
    LRESULT result = 0;
    (Self<pm>(p)->*pm)(reinterpret_cast<NMHDR*>(lParam), &result);
    return result;
}
// The handler's int goes back as the WM_CREATE result; under Win32, -1 stops the window from being
// created.
template <auto pm>
LRESULT i_create(CCmdTarget* p, const ZfMsgMapEntry&, WPARAM, LPARAM lParam)
{
    ZF_CHECK_SIG(int(LPCREATESTRUCT));
    return (Self<pm>(p)->*pm)(reinterpret_cast<LPCREATESTRUCT>(lParam));
}
// wParam is the timer id, passed at its full pointer width.
template <auto pm>
LRESULT v_timer(CCmdTarget* p, const ZfMsgMapEntry&, WPARAM wParam, LPARAM)
{
    ZF_CHECK_SIG(void(UINT_PTR));
    (Self<pm>(p)->*pm)(static_cast<UINT_PTR>(wParam));
    return 0;
}
// The handler's BOOL becomes the message result, which WM_NCACTIVATE uses to allow or refuse the
// change.
template <auto pm>
LRESULT b_b(CCmdTarget* p, const ZfMsgMapEntry&, WPARAM wParam, LPARAM)
{
    ZF_CHECK_SIG(BOOL(BOOL));
    return (Self<pm>(p)->*pm)(static_cast<BOOL>(wParam));
}
template <auto pm>
LRESULT v_b(CCmdTarget* p, const ZfMsgMapEntry&, WPARAM wParam, LPARAM)
{
    ZF_CHECK_SIG(void(BOOL));
    (Self<pm>(p)->*pm)(static_cast<BOOL>(wParam));
    return 0;
}
template <auto pm>
LRESULT h_ctlcolor(CCmdTarget* p, const ZfMsgMapEntry&, WPARAM wParam, LPARAM lParam);
template <auto pm>
LRESULT h_ctlcolor_reflect(CCmdTarget* p, const ZfMsgMapEntry&, WPARAM wParam, LPARAM lParam);
// Always returns TRUE, the Win32 answer for an owner-draw message that has been handled.
template <auto pm>
LRESULT v_drawitem(CCmdTarget* p, const ZfMsgMapEntry&, WPARAM wParam, LPARAM lParam)
{
    ZF_CHECK_SIG(void(int, LPDRAWITEMSTRUCT));
    (Self<pm>(p)->*pm)(static_cast<int>(wParam), reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
    return TRUE;
}
// Same convention as v_drawitem: the handler fills the structure in place and TRUE is returned.
template <auto pm>
LRESULT v_measureitem(CCmdTarget* p, const ZfMsgMapEntry&, WPARAM wParam, LPARAM lParam)
{
    ZF_CHECK_SIG(void(int, LPMEASUREITEMSTRUCT));
    (Self<pm>(p)->*pm)(static_cast<int>(wParam), reinterpret_cast<LPMEASUREITEMSTRUCT>(lParam));
    return TRUE;
}
// The position goes through short and so is sign-extended: HIWORD 0xFFFF becomes -1 and reaches
// the UINT parameter as 0xFFFFFFFF. lParam is the scroll-bar control's handle, null for a window's
// own scroll bar.
template <auto pm>
LRESULT v_scroll(CCmdTarget* p, const ZfMsgMapEntry&, WPARAM wParam, LPARAM lParam)
{
    ZF_CHECK_SIG(void(UINT, UINT, CScrollBar*));
    (Self<pm>(p)->*pm)(LOWORD(wParam), static_cast<short>(HIWORD(wParam)),
                       TempScrollBar(reinterpret_cast<HWND>(lParam)));
    return 0;
}
// No scroll-bar argument here, because the control that receives the reflected message is the
// scroll bar.
template <auto pm>
LRESULT v_scroll_reflect(CCmdTarget* p, const ZfMsgMapEntry&, WPARAM wParam, LPARAM)
{
    ZF_CHECK_SIG(void(UINT, UINT));
    (Self<pm>(p)->*pm)(LOWORD(wParam), static_cast<short>(HIWORD(wParam)));
    return 0;
}
template <auto pm>
LRESULT v_mouse(CCmdTarget* p, const ZfMsgMapEntry&, WPARAM wParam, LPARAM lParam);
template <auto pm>
LRESULT l_hittest(CCmdTarget* p, const ZfMsgMapEntry&, WPARAM wParam, LPARAM lParam);
// The width and height come from the low and high words of lParam through short. For example,
// lParam 0x02580320 gives 800 by 600.
template <auto pm>
LRESULT v_size(CCmdTarget* p, const ZfMsgMapEntry&, WPARAM wParam, LPARAM lParam)
{
    ZF_CHECK_SIG(void(UINT, int, int));
    (Self<pm>(p)->*pm)(static_cast<UINT>(wParam), static_cast<short>(LOWORD(lParam)),
                       static_cast<short>(HIWORD(lParam)));
    return 0;
}
// The short casts keep negative coordinates. LOWORD 0xFF38 gives -200, as for a window on a
// monitor left of the primary.
template <auto pm>
LRESULT v_move(CCmdTarget* p, const ZfMsgMapEntry&, WPARAM, LPARAM lParam)
{
    ZF_CHECK_SIG(void(int, int));
    (Self<pm>(p)->*pm)(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
    return 0;
}
template <auto pm>
LRESULT v_minmax(CCmdTarget* p, const ZfMsgMapEntry&, WPARAM, LPARAM lParam)
{
    ZF_CHECK_SIG(void(MINMAXINFO*));
    (Self<pm>(p)->*pm)(reinterpret_cast<MINMAXINFO*>(lParam));
    return 0;
}
template <auto pm>
LRESULT v_winpos(CCmdTarget* p, const ZfMsgMapEntry&, WPARAM, LPARAM lParam)
{
    ZF_CHECK_SIG(void(WINDOWPOS*));
    (Self<pm>(p)->*pm)(reinterpret_cast<WINDOWPOS*>(lParam));
    return 0;
}
template <auto pm>
LRESULT v_show(CCmdTarget* p, const ZfMsgMapEntry&, WPARAM wParam, LPARAM lParam)
{
    ZF_CHECK_SIG(void(BOOL, UINT));
    (Self<pm>(p)->*pm)(static_cast<BOOL>(wParam), static_cast<UINT>(lParam));
    return 0;
}
template <auto pm>
LRESULT v_setting(CCmdTarget* p, const ZfMsgMapEntry&, WPARAM wParam, LPARAM lParam)
{
    ZF_CHECK_SIG(void(UINT, LPCTSTR));
    (Self<pm>(p)->*pm)(static_cast<UINT>(wParam), reinterpret_cast<LPCTSTR>(lParam));
    return 0;
}
// Passes the key or character code from wParam, then the repeat count (low word of lParam) and the
// flags word (high word).
template <auto pm>
LRESULT v_key(CCmdTarget* p, const ZfMsgMapEntry&, WPARAM wParam, LPARAM lParam)
{
    ZF_CHECK_SIG(void(UINT, UINT, UINT));
    (Self<pm>(p)->*pm)(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));
    return 0;
}
template <auto pm>
LRESULT v_style(CCmdTarget* p, const ZfMsgMapEntry&, WPARAM wParam, LPARAM lParam)
{
    ZF_CHECK_SIG(void(int, LPSTYLESTRUCT));
    (Self<pm>(p)->*pm)(static_cast<int>(wParam), reinterpret_cast<LPSTYLESTRUCT>(lParam));
    return 0;
}
// The HDC in wParam is wrapped by TempDC. A nonzero return tells Windows that the background has
// been erased.
template <auto pm>
LRESULT b_erase(CCmdTarget* p, const ZfMsgMapEntry&, WPARAM wParam, LPARAM)
{
    ZF_CHECK_SIG(BOOL(CDC*));
    return (Self<pm>(p)->*pm)(TempDC(reinterpret_cast<HDC>(wParam)));
}
// wParam is the other window in the focus change and may be null.
template <auto pm>
LRESULT v_focus(CCmdTarget* p, const ZfMsgMapEntry&, WPARAM wParam, LPARAM)
{
    ZF_CHECK_SIG(void(CWnd*));
    (Self<pm>(p)->*pm)(TempWnd(reinterpret_cast<HWND>(wParam)));
    return 0;
}

}  // namespace zfmsg

// ---- Declaring and defining a map ----

#define DECLARE_MESSAGE_MAP() \
protected: \
    static const ZfMessageMap* GetThisMessageMap(); \
    const ZfMessageMap* GetMessageMap() const override;

// Defines GetMessageMap and opens GetThisMessageMap. ThisClass lets the entry macros name handlers
// without repeating the class. The entries are a function-local static array, built once on the
// first call.
#define BEGIN_MESSAGE_MAP(theClass, baseClass) \
    const ZfMessageMap* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
    const ZfMessageMap* theClass::GetThisMessageMap() \
    { \
        using ThisClass [[maybe_unused]] = theClass; \
        using TheBaseClass = baseClass; \
        static const ZfMsgMapEntry _messageEntries[] = {

// Adds the terminating entry and links this table to the base class through the base's
// GetThisMessageMap, which must be reachable from the derived class.
#define END_MESSAGE_MAP() \
            {0, 0, 0, 0, nullptr, nullptr} \
        }; \
        static const ZfMessageMap messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
        return &messageMap; \
    }

// For plain window messages: code, ids and registered-message pointer are all zero.
#define ZF_MSG_ENTRY(msg, thunk, fn) {msg, 0, 0, 0, nullptr, &::zfmsg::thunk<&ThisClass::fn>},

// ---- Commands and notifications ----

#define ON_COMMAND(id, memberFxn) \
    {WM_COMMAND, CN_COMMAND, (UINT)(id), (UINT)(id), nullptr, &::zfmsg::v_v<&ThisClass::memberFxn>},
// One handler for a run of ids, receiving the id. For example, ON_COMMAND_RANGE(100, 109, OnPick)
// covers ten commands.
#define ON_COMMAND_RANGE(id, idLast, memberFxn) \
    {WM_COMMAND, CN_COMMAND, (UINT)(id), (UINT)(idLast), nullptr, &::zfmsg::v_id<&ThisClass::memberFxn>},
#define ON_CONTROL(wNotifyCode, id, memberFxn) \
    {WM_COMMAND, (UINT)(wNotifyCode), (UINT)(id), (UINT)(id), nullptr, &::zfmsg::v_v<&ThisClass::memberFxn>},
#define ON_CONTROL_RANGE(wNotifyCode, id, idLast, memberFxn) \
    {WM_COMMAND, (UINT)(wNotifyCode), (UINT)(id), (UINT)(idLast), nullptr, &::zfmsg::v_id<&ThisClass::memberFxn>},
// Matches a single control id; the handler fills the result through its LRESULT pointer.
#define ON_NOTIFY(wNotifyCode, id, memberFxn) \
    {WM_NOTIFY, (UINT)(wNotifyCode), (UINT)(id), (UINT)(id), nullptr, &::zfmsg::v_notify<&ThisClass::memberFxn>},
#define ON_MESSAGE(message, memberFxn) \
    {(UINT)(message), 0, 0, 0, nullptr, &::zfmsg::l_wl<&ThisClass::memberFxn>},
// 0xC000 is the bottom of the range RegisterWindowMessage hands out. The real number is not a
// compile-time constant, so it is read through the pointer.
#define ON_REGISTERED_MESSAGE(nMessageVariable, memberFxn) \
    {0xC000, 0, 0, 0, &(nMessageVariable), &::zfmsg::l_wl<&ThisClass::memberFxn>},

#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_BN_DOUBLECLICKED(id, memberFxn) ON_CONTROL(BN_DOUBLECLICKED, id, memberFxn)
#define ON_CBN_SELCHANGE(id, memberFxn) ON_CONTROL(CBN_SELCHANGE, id, memberFxn)
#define ON_CBN_DROPDOWN(id, memberFxn) ON_CONTROL(CBN_DROPDOWN, id, memberFxn)
#define ON_LBN_SELCHANGE(id, memberFxn) ON_CONTROL(LBN_SELCHANGE, id, memberFxn)
#define ON_LBN_DBLCLK(id, memberFxn) ON_CONTROL(LBN_DBLCLK, id, memberFxn)
#define ON_EN_CHANGE(id, memberFxn) ON_CONTROL(EN_CHANGE, id, memberFxn)
#define ON_EN_KILLFOCUS(id, memberFxn) ON_CONTROL(EN_KILLFOCUS, id, memberFxn)

// ---- Reflected to the control that sent them ----

#define ON_CONTROL_REFLECT(wNotifyCode, memberFxn) \
    {ZF_REFLECT_BASE + WM_COMMAND, (UINT)(wNotifyCode), 0, 0, nullptr, &::zfmsg::v_v<&ThisClass::memberFxn>},
// The id is 0 because the control handles its own notification, so there is no sender id to match.
#define ON_NOTIFY_REFLECT(wNotifyCode, memberFxn) \
    {ZF_REFLECT_BASE + WM_NOTIFY, (UINT)(wNotifyCode), 0, 0, nullptr, &::zfmsg::v_notify<&ThisClass::memberFxn>},
// The entry's message is 0xBC00 + 0x0019 = 0xBC19.
#define ON_WM_CTLCOLOR_REFLECT() ZF_MSG_ENTRY(ZF_REFLECT_BASE + ZF_WM_CTLCOLOR, h_ctlcolor_reflect, CtlColor)
#define ON_WM_VSCROLL_REFLECT() ZF_MSG_ENTRY(ZF_REFLECT_BASE + WM_VSCROLL, v_scroll_reflect, VScroll)
#define ON_WM_HSCROLL_REFLECT() ZF_MSG_ENTRY(ZF_REFLECT_BASE + WM_HSCROLL, v_scroll_reflect, HScroll)

// ---- Window messages ----

#define ON_WM_CREATE() ZF_MSG_ENTRY(WM_CREATE, i_create, OnCreate)
#define ON_WM_DESTROY() ZF_MSG_ENTRY(WM_DESTROY, v_v, OnDestroy)
#define ON_WM_NCDESTROY() ZF_MSG_ENTRY(WM_NCDESTROY, v_v, OnNcDestroy)
#define ON_WM_CLOSE() ZF_MSG_ENTRY(WM_CLOSE, v_v, OnClose)
#define ON_WM_PAINT() ZF_MSG_ENTRY(WM_PAINT, v_v, OnPaint)
#define ON_WM_ERASEBKGND() ZF_MSG_ENTRY(WM_ERASEBKGND, b_erase, OnEraseBkgnd)
#define ON_WM_TIMER() ZF_MSG_ENTRY(WM_TIMER, v_timer, OnTimer)
#define ON_WM_CTLCOLOR() ZF_MSG_ENTRY(ZF_WM_CTLCOLOR, h_ctlcolor, OnCtlColor)
#define ON_WM_DRAWITEM() ZF_MSG_ENTRY(WM_DRAWITEM, v_drawitem, OnDrawItem)
#define ON_WM_MEASUREITEM() ZF_MSG_ENTRY(WM_MEASUREITEM, v_measureitem, OnMeasureItem)
#define ON_WM_NCACTIVATE() ZF_MSG_ENTRY(WM_NCACTIVATE, b_b, OnNcActivate)
// Uses its own thunk, because the hit-test code is returned as an LRESULT.
#define ON_WM_NCHITTEST() ZF_MSG_ENTRY(WM_NCHITTEST, l_hittest, OnNcHitTest)
#define ON_WM_VSCROLL() ZF_MSG_ENTRY(WM_VSCROLL, v_scroll, OnVScroll)
#define ON_WM_HSCROLL() ZF_MSG_ENTRY(WM_HSCROLL, v_scroll, OnHScroll)
#define ON_WM_SIZE() ZF_MSG_ENTRY(WM_SIZE, v_size, OnSize)
#define ON_WM_MOVE() ZF_MSG_ENTRY(WM_MOVE, v_move, OnMove)
#define ON_WM_GETMINMAXINFO() ZF_MSG_ENTRY(WM_GETMINMAXINFO, v_minmax, OnGetMinMaxInfo)
#define ON_WM_WINDOWPOSCHANGED() ZF_MSG_ENTRY(WM_WINDOWPOSCHANGED, v_winpos, OnWindowPosChanged)
#define ON_WM_WINDOWPOSCHANGING() ZF_MSG_ENTRY(WM_WINDOWPOSCHANGING, v_winpos, OnWindowPosChanging)
#define ON_WM_SHOWWINDOW() ZF_MSG_ENTRY(WM_SHOWWINDOW, v_show, OnShowWindow)
#define ON_WM_SETTINGCHANGE() ZF_MSG_ENTRY(WM_SETTINGCHANGE, v_setting, OnSettingChange)
#define ON_WM_KEYDOWN() ZF_MSG_ENTRY(WM_KEYDOWN, v_key, OnKeyDown)
#define ON_WM_KEYUP() ZF_MSG_ENTRY(WM_KEYUP, v_key, OnKeyUp)
#define ON_WM_CHAR() ZF_MSG_ENTRY(WM_CHAR, v_key, OnChar)
#define ON_WM_ENABLE() ZF_MSG_ENTRY(WM_ENABLE, v_b, OnEnable)
#define ON_WM_STYLECHANGED() ZF_MSG_ENTRY(WM_STYLECHANGED, v_style, OnStyleChanged)
#define ON_WM_SETFOCUS() ZF_MSG_ENTRY(WM_SETFOCUS, v_focus, OnSetFocus)
#define ON_WM_KILLFOCUS() ZF_MSG_ENTRY(WM_KILLFOCUS, v_focus, OnKillFocus)
// All mouse messages share v_mouse, so these handlers must have one common signature.
#define ON_WM_MOUSEMOVE() ZF_MSG_ENTRY(WM_MOUSEMOVE, v_mouse, OnMouseMove)
#define ON_WM_LBUTTONDOWN() ZF_MSG_ENTRY(WM_LBUTTONDOWN, v_mouse, OnLButtonDown)
#define ON_WM_LBUTTONUP() ZF_MSG_ENTRY(WM_LBUTTONUP, v_mouse, OnLButtonUp)
#define ON_WM_LBUTTONDBLCLK() ZF_MSG_ENTRY(WM_LBUTTONDBLCLK, v_mouse, OnLButtonDblClk)
#define ON_WM_RBUTTONDOWN() ZF_MSG_ENTRY(WM_RBUTTONDOWN, v_mouse, OnRButtonDown)
#define ON_WM_RBUTTONUP() ZF_MSG_ENTRY(WM_RBUTTONUP, v_mouse, OnRButtonUp)
#define ON_WM_MBUTTONDOWN() ZF_MSG_ENTRY(WM_MBUTTONDOWN, v_mouse, OnMButtonDown)
#define ON_WM_MBUTTONUP() ZF_MSG_ENTRY(WM_MBUTTONUP, v_mouse, OnMButtonUp)
#define ON_WM_NCLBUTTONDOWN() ZF_MSG_ENTRY(WM_NCLBUTTONDOWN, v_mouse, OnNcLButtonDown)
#define ON_WM_NCLBUTTONUP() ZF_MSG_ENTRY(WM_NCLBUTTONUP, v_mouse, OnNcLButtonUp)
