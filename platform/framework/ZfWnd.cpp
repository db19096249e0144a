/*
 * Ties each thread's window handles to CWnd objects and routes window messages through them. A
 * window joins the scheme when SubclassWindow maps its handle to an object in the thread's
 * permanent map and swaps its procedure for ZfWndProc; CreateEx does this through a CBT hook
 * before the window's first message. ZfWndProc records the current message, calls WindowProc, and
 * OnWndMsg looks the message up in the message maps, with command, notify, colour, draw and scroll
 * messages offered to the sending control's own object first (reflection). Handles with no owning
 * object get temporary wrappers that ZfIdleCleanup deletes once no window procedure is running on
 * the thread.
 */
#include "ZfWnd.h"

#include "ZfApp.h"
#include "ZfMenu.h"
#include "ZfThreadState.h"

#include <string>

// Every lookup below goes through this, so the handle maps are per thread: FromHandlePermanent on
// a thread other than the one that attached a window returns null.
ZfThreadState& ZfGetThreadState()
{
    // Never freed: a window's last messages and static objects may come after thread_local
    // destructors would have run.
    static thread_local ZfThreadState* state = new ZfThreadState;
    return *state;
}

// Objects built from the special insert-after values; SetWindowPos below hands on the m_hWnd of
// whichever object it is given.
const CWnd CWnd::wndTop(HWND_TOP);
const CWnd CWnd::wndBottom(HWND_BOTTOM);
const CWnd CWnd::wndTopMost(HWND_TOPMOST);
const CWnd CWnd::wndNoTopMost(HWND_NOTOPMOST);

// ---- Message maps ----

const ZfMessageMap* CCmdTarget::GetThisMessageMap()
{
    // The root map holds only a terminator (null pfn) and no base map, so every walk in
    // FindMessageEntry ends here.
    static const ZfMsgMapEntry entries[] = {{0, 0, 0, 0, nullptr, nullptr}};
    static const ZfMessageMap map = {nullptr, entries};
    return &map;
}

// Walks the most derived map first, then each base map through pfnGetBaseMap, and returns the
// first match, so a derived entry overrides a base one. An ordinary entry matches on message and
// code with nID inside its range: an entry for ids 100 to 105 matches 103.
const ZfMsgMapEntry* CCmdTarget::FindMessageEntry(UINT nMessage, UINT nCode, UINT nID) const
{
    for (const ZfMessageMap* map = GetMessageMap(); map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const ZfMsgMapEntry* e = map->lpEntries; e->pfn; ++e) {
            if (e->pnMessage) {
                // Entries that point to a message number hold registered messages, which Windows
                // numbers from 0xC000 up; only the message is compared for them, never code or id.
                if (nMessage >= 0xC000 && *e->pnMessage == nMessage)
                    return e;
            } else if (e->nMessage == nMessage && e->nCode == nCode && nID >= e->nID && nID <= e->nLastID) {
                return e;
            }
        }
    }
    return nullptr;
}

// Called with CN_COMMAND for menus and accelerators, or with the control's notification code; the
// handler's return value is dropped and TRUE means a handler ran.
BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode, WPARAM wParam, LPARAM lParam)
{
    const ZfMsgMapEntry* e = FindMessageEntry(WM_COMMAND, static_cast<UINT>(nCode), nID);
    if (!e)
        return FALSE;
    e->pfn(this, *e, wParam, lParam);
    return TRUE;
}

// Each of these handlers first offers the message to the sending control's object and otherwise
// replays it with Default().
BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
    ON_WM_NCDESTROY()
    ON_WM_CTLCOLOR()
    ON_WM_DRAWITEM()
    ON_WM_MEASUREITEM()
    ON_WM_VSCROLL()
    ON_WM_HSCROLL()
END_MESSAGE_MAP()

// ---- Temporaries ----

namespace zfmsg {
// A handle with no permanent object yields a temporary that ZfIdleCleanup deletes, so a handler
// must not keep these pointers past the current message.
CWnd* TempWnd(HWND hWnd) { return CWnd::FromHandle(hWnd); }
CDC* TempDC(HDC hDC) { return CDC::FromHandle(hDC); }
CScrollBar* TempScrollBar(HWND hWnd) { return static_cast<CScrollBar*>(CWnd::FromHandle(hWnd)); }
}  // namespace zfmsg

// Finds only objects attached on this thread; a null handle returns null without a map lookup.
CWnd* CWnd::FromHandlePermanent(HWND hWnd)
{
    if (!hWnd)
        return nullptr;
    ZfThreadState& st = ZfGetThreadState();
    auto it = st.permanentWnds.find(hWnd);
    return it == st.permanentWnds.end() ? nullptr : it->second;
}

// Prefers the permanent object; otherwise the same temporary is returned for the same handle until
// the next cleanup.
CWnd* CWnd::FromHandle(HWND hWnd)
{
    if (!hWnd)
        return nullptr;
    if (CWnd* pWnd = FromHandlePermanent(hWnd))
        return pWnd;
    return ZfTemporary(ZfGetThreadState().tempWnds, hWnd, &CWnd::m_hWnd);
}

void CWnd::DeleteTempMap()
{
    // Temporaries lose their handle before deletion, so the destructor's permanent-object check
    // skips them and the windows stay alive.
    ZfDropTemporaries(ZfGetThreadState().tempWnds, &CWnd::m_hWnd);
}

void ZfIdleCleanup()
{
    // A modal loop inside a handler must not pull temporaries from under that handler: they go
    // only when no window procedure is running on the thread.
    ZfThreadState& st = ZfGetThreadState();
    if (st.dispatchDepth > 0)
        return;
    CWnd::DeleteTempMap();
    ZfDropTemporaries(st.tempDCs, &CDC::m_hDC);
    ZfDropTemporaries(st.tempMenus, &CMenu::m_hMenu);
    // Moving the list out first means a destructor that makes new temporaries adds them to a fresh
    // list instead of the one being walked.
    auto objects = std::move(st.tempGdiObjects);
    st.tempGdiObjects.clear();
    for (CGdiObject* p : objects) {
        p->m_hObject = nullptr;
        delete p;
    }
}

// ---- Attaching ----

BOOL CWnd::Attach(HWND hWndNew)
{
    // Fails on a null handle or when this object already holds one.
    if (!hWndNew || m_hWnd)
        return FALSE;
    ZfThreadState& st = ZfGetThreadState();
    // Emplace fails when another object on this thread already owns the handle, so a handle has at
    // most one permanent object; m_hWnd is set only after the insert succeeds.
    auto [it, inserted] = st.permanentWnds.emplace(hWndNew, this);
    if (!inserted)
        return FALSE;
    m_hWnd = hWndNew;
    return TRUE;
}

HWND CWnd::Detach()
{
    HWND hWnd = m_hWnd;
    if (!hWnd)
        return nullptr;
    // A window left running through our procedure without an object would lose its own
    // procedure's handling: give it back first.
    if (m_pfnSuper && reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(hWnd, GWLP_WNDPROC)) == ZfWndProc)
        ::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    m_pfnSuper = nullptr;
    ZfThreadState& st = ZfGetThreadState();
    auto it = st.permanentWnds.find(hWnd);
    // Removes the mapping only when it belongs to this object, so a stale detach cannot unmap
    // another object's window.
    if (it != st.permanentWnds.end() && it->second == this)
        st.permanentWnds.erase(it);
    m_hWnd = nullptr;
    return hWnd;
}

BOOL CWnd::SubclassWindow(HWND hWnd)
{
    if (!Attach(hWnd))
        return FALSE;
    // The hook runs after attaching but before the procedure swap, while the window still has its
    // own procedure.
    PreSubclassWindow();
    WNDPROC old = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ZfWndProc)));
    // Windows from AfxRegisterWndClass have DefWindowProcW as class procedure, which becomes
    // m_pfnSuper; if ZfWndProc was already installed, keeping it would make DefWindowProc call
    // ZfWndProc again, so it falls back to DefWindowProcW.
    m_pfnSuper = old != ZfWndProc ? old : nullptr;
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT nID, CWnd* pParent)
{
    // Returns FALSE when the parent has no child with that id.
    HWND hWndControl = ::GetDlgItem(pParent->GetSafeHwnd(), static_cast<int>(nID));
    return hWndControl ? SubclassWindow(hWndControl) : FALSE;
}

HWND CWnd::UnsubclassWindow()
{
    // Gives the window its old procedure back only if ZfWndProc is still installed.
    return Detach();
}

// ---- Creation ----

LRESULT CALLBACK ZfCbtFilterHook(int code, WPARAM wParam, LPARAM lParam)
{
    ZfThreadState& st = ZfGetThreadState();
    // HCBT_CREATEWND arrives before the window's WM_NCCREATE and WM_CREATE, so subclassing here
    // lets the object handle those messages too.
    if (code == HCBT_CREATEWND && st.pWndInit) {
        CWnd* pWnd = st.pWndInit;
        // Cleared before subclassing so that windows created during this window's creation do not
        // attach to the same object, and so ZfUnhookWindowCreate can tell that the hook fired.
        st.pWndInit = nullptr;
        pWnd->SubclassWindow(reinterpret_cast<HWND>(wParam));
    }
    return ::CallNextHookEx(st.hHookCbt, code, wParam, lParam);
}

void ZfHookWindowCreate(CWnd* pWnd)
{
    ZfThreadState& st = ZfGetThreadState();
    // The hook is installed once per thread and stays until ZfUnhookWindowCreate.
    if (!st.hHookCbt)
        st.hHookCbt = ::SetWindowsHookExW(WH_CBT, ZfCbtFilterHook, nullptr, ::GetCurrentThreadId());
    st.pWndInit = pWnd;
}

BOOL ZfUnhookWindowCreate()
{
    ZfThreadState& st = ZfGetThreadState();
    if (st.hHookCbt) {
        ::UnhookWindowsHookEx(st.hHookCbt);
        st.hHookCbt = nullptr;
    }
    // A pending object still set means no HCBT_CREATEWND came, so no window was created for it;
    // FALSE reports that.
    if (st.pWndInit) {
        st.pWndInit = nullptr;
        return FALSE;
    }
    return TRUE;
}

BOOL AfxRegisterClass(WNDCLASS* lpWndClass)
{
    WNDCLASSW existing;
    // A class already registered for this instance counts as success, so repeated calls with the
    // same class are harmless.
    if (::GetClassInfoW(lpWndClass->hInstance, lpWndClass->lpszClassName, &existing))
        return TRUE;
    return ::RegisterClassW(lpWndClass) != 0;
}

LPCTSTR AfxRegisterWndClass(UINT nClassStyle, HCURSOR hCursor, HBRUSH hbrBackground, HICON hIcon)
{
    // One class per combination, named after it; the names live as long as the classes.
    static thread_local std::unordered_map<std::wstring, std::wstring>* names =
        new std::unordered_map<std::wstring, std::wstring>;
    wchar_t name[96];
    // Each combination gets its own name: CS_DBLCLKS (8) gives a name starting "ZfWnd:8:" followed
    // by the three handle values.
    wsprintfW(name, L"ZfWnd:%x:%p:%p:%p", nClassStyle, hCursor, hbrBackground, hIcon);
    auto it = names->find(name);
    // Map entries are never erased and node-based storage keeps them in place, so the returned
    // pointer stays valid for the thread's life.
    if (it != names->end())
        return it->second.c_str();
    WNDCLASSW wc{};
    wc.style = nClassStyle;
    wc.lpfnWndProc = ::DefWindowProcW;
    wc.hInstance = AfxGetInstanceHandle();
    wc.hCursor = hCursor;
    wc.hbrBackground = hbrBackground;
    wc.hIcon = hIcon;
    wc.lpszClassName = name;
    // A failed registration returns null, which makes PreCreateWindow fail.
    if (!AfxRegisterClass(&wc))
        return nullptr;
    return names->emplace(name, name).first->second.c_str();
}

BOOL CWnd::PreCreateWindow(CREATESTRUCT& cs)
{
    if (!cs.lpszClass) {
        // The colour index plus one is how a system colour is passed as a class background brush.
        cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS, ::LoadCursorW(nullptr, IDC_ARROW),
                                           reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
    }
    // FALSE here makes CreateEx call PostNcDestroy and fail without creating a window.
    return cs.lpszClass != nullptr;
}

BOOL CWnd::Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                  CWnd* pParentWnd, UINT nID, LPVOID lpParam)
{
    // Create always makes a child window.
    return CreateEx(0, lpszClassName, lpszWindowName, dwStyle | WS_CHILD, rect, pParentWnd, nID, lpParam);
}

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle,
                    const RECT& rect, CWnd* pParentWnd, UINT nID, LPVOID lpParam)
{
    // A child's id travels in the menu parameter.
    HMENU hMenu = (dwStyle & WS_CHILD) ? reinterpret_cast<HMENU>(static_cast<UINT_PTR>(nID)) : nullptr;
    // The rectangle becomes position and size: {10, 20, 110, 70} gives x 10, y 20, width 100,
    // height 50.
    return CreateEx(dwExStyle, lpszClassName, lpszWindowName, dwStyle, rect.left, rect.top,
                    rect.right - rect.left, rect.bottom - rect.top, pParentWnd->GetSafeHwnd(), hMenu, lpParam);
}

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, int x,
                    int y, int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu, LPVOID lpParam)
{
    CREATESTRUCTW cs{};
    cs.dwExStyle = dwExStyle;
    cs.lpszClass = lpszClassName;
    cs.lpszName = lpszWindowName;
    cs.style = static_cast<LONG>(dwStyle);
    cs.x = x;
    cs.y = y;
    cs.cx = nWidth;
    cs.cy = nHeight;
    cs.hwndParent = hWndParent;
    cs.hMenu = nIDorHMenu;
    cs.hInstance = AfxGetInstanceHandle();
    cs.lpCreateParams = lpParam;
    // PreCreateWindow may rewrite any field of cs, so the creation call reads everything back from
    // it.
    if (!PreCreateWindow(cs)) {
        PostNcDestroy();
        return FALSE;
    }
    // Installed right before CreateWindowExW so the first window this thread creates next attaches
    // to this object.
    ZfHookWindowCreate(this);
    HWND hWnd = ::CreateWindowExW(cs.dwExStyle, cs.lpszClass, cs.lpszName, static_cast<DWORD>(cs.style), cs.x,
                                  cs.y, cs.cx, cs.cy, cs.hwndParent, cs.hMenu, cs.hInstance, cs.lpCreateParams);
    // When the hook never fired no window ever existed: PostNcDestroy still runs once, so an
    // object that deletes itself there does so on every path. Touch nothing of it afterwards.
    if (!ZfUnhookWindowCreate())
        PostNcDestroy();
    // When the hook fired, cleanup comes through the window's own destruction messages; the result
    // only tells whether CreateWindowExW returned a handle.
    return hWnd != nullptr;
}

BOOL CWnd::DestroyWindow()
{
    HWND hWnd = m_hWnd;
    if (!hWnd)
        return FALSE;
    // Checked before destroying because afterwards the object may no longer exist.
    const bool permanent = FromHandlePermanent(hWnd) == this;
    BOOL result = ::DestroyWindow(hWnd);
    // A permanent object was detached by WM_NCDESTROY and may have deleted itself there.
    if (!permanent)
        m_hWnd = nullptr;
    return result;
}

CWnd::~CWnd()
{
    // Only the permanent owner destroys its window; OnNcDestroy normally detaches during that
    // call, and Detach here covers a WM_NCDESTROY handler that did not reach it.
    if (m_hWnd && FromHandlePermanent(m_hWnd) == this) {
        ::DestroyWindow(m_hWnd);
        if (m_hWnd)
            Detach();
    }
}

// ---- Dispatch ----

const MSG* AfxGetCurrentMessage()
{
    // The record ZfWndProc fills for each message; its time and point are always zero.
    return &ZfGetThreadState().lastMsg;
}

LRESULT CALLBACK ZfWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    ZfThreadState& st = ZfGetThreadState();
    CWnd* pWnd = CWnd::FromHandlePermanent(hWnd);
    // A handle mapped to no object on this thread, such as one detached while still using
    // ZfWndProc, gets only default handling.
    if (!pWnd)
        return ::DefWindowProcW(hWnd, message, wParam, lParam);
    // Saving and restoring keeps a nested message sent from inside a handler from overwriting the
    // outer message that Default() and reflection read.
    const MSG saved = st.lastMsg;
    st.lastMsg = MSG{hWnd, message, wParam, lParam, 0, {0, 0}};
    // The depth lets ZfIdleCleanup tell that a handler is still running, for example one inside a
    // modal loop.
    ++st.dispatchDepth;
    LRESULT result = pWnd->WindowProc(message, wParam, lParam);
    --st.dispatchDepth;
    st.lastMsg = saved;
    if (message == WM_NCDESTROY) {
        // A handler that did not end in CWnd::OnNcDestroy left the mapping: drop it without
        // touching the object, which may be gone.
        st.permanentWnds.erase(hWnd);
    }
    return result;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    // Messages no map entry handles go on to the old procedure or DefWindowProcW.
    if (!OnWndMsg(message, wParam, lParam, &result))
        result = DefWindowProc(message, wParam, lParam);
    return result;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    if (message == WM_COMMAND) {
        if (!OnCommand(wParam, lParam))
            return FALSE;
        *pResult = 1;
        return TRUE;
    }
    if (message == WM_NOTIFY) {
        const NMHDR* pNMHDR = reinterpret_cast<const NMHDR*>(lParam);
        // A WM_NOTIFY with no header is left unhandled.
        return pNMHDR && OnNotify(wParam, lParam, pResult);
    }
    UINT key = message;
    // All seven WM_CTLCOLOR messages share one map key, so one ON_WM_CTLCOLOR entry serves them
    // all.
    if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC)
        key = ZF_WM_CTLCOLOR;
    const ZfMsgMapEntry* e = FindMessageEntry(key);
    if (!e)
        return FALSE;
    *pResult = e->pfn(this, *e, wParam, lParam);
    return TRUE;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The procedure replaced at subclassing is reached through CallWindowProcW, the call Windows
    // provides for procedures read from a window.
    if (m_pfnSuper)
        return ::CallWindowProcW(m_pfnSuper, m_hWnd, message, wParam, lParam);
    return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::Default()
{
    // Replays the message being dispatched now, so it means something only inside a handler
    // reached through ZfWndProc.
    const MSG& msg = ZfGetThreadState().lastMsg;
    return DefWindowProc(msg.message, msg.wParam, msg.lParam);
}

BOOL CWnd::PreTranslateMessage(MSG*)
{
    return FALSE;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam)
{
    // A menu item with id 32771 arrives with a zero lParam and is looked up with CN_COMMAND; a
    // control's notification keeps its own code.
    const UINT nID = LOWORD(wParam);
    HWND hWndCtrl = reinterpret_cast<HWND>(lParam);
    int nCode = HIWORD(wParam);
    if (!hWndCtrl) {
        nCode = CN_COMMAND;  // a menu or an accelerator
    } else if (::GetParent(hWndCtrl) == m_hWnd && ReflectLastMsg(hWndCtrl)) {
        return TRUE;  // the control handled its own notification
    }
    return OnCmdMsg(nID, nCode, wParam, lParam);
}

BOOL CWnd::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    const NMHDR* pNMHDR = reinterpret_cast<const NMHDR*>(lParam);
    // Like OnCommand, but the child's handle, code and id come from the NMHDR header.
    HWND hWndCtrl = pNMHDR->hwndFrom;
    if (hWndCtrl && ::GetParent(hWndCtrl) == m_hWnd && ReflectLastMsg(hWndCtrl, pResult))
        return TRUE;
    const ZfMsgMapEntry* e = FindMessageEntry(WM_NOTIFY, pNMHDR->code, static_cast<UINT>(pNMHDR->idFrom));
    if (!e)
        return FALSE;
    *pResult = e->pfn(this, *e, wParam, lParam);
    return TRUE;
}

BOOL CWnd::ReflectLastMsg(HWND hWndChild, LRESULT* pResult)
{
    // Temporaries never take reflected messages; only permanent objects on this thread do.
    CWnd* pWnd = FromHandlePermanent(hWndChild);
    return pWnd ? pWnd->SendChildNotifyLastMsg(pResult) : FALSE;
}

BOOL CWnd::SendChildNotifyLastMsg(LRESULT* pResult)
{
    // Reads the parent's current message, so this works only while that message is being
    // dispatched.
    const MSG msg = ZfGetThreadState().lastMsg;
    return OnChildNotify(msg.message, msg.wParam, msg.lParam, pResult);
}

BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    return ReflectChildNotify(message, wParam, lParam, pResult);
}

BOOL CWnd::ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    // Each reflected message is looked up under ZF_REFLECT_BASE plus the original message, with
    // the notification code for commands and notifications: a button's BN_CLICKED looks for
    // ZF_REFLECT_BASE + WM_COMMAND with code BN_CLICKED.
    const ZfMsgMapEntry* e = nullptr;
    switch (message) {
    case WM_COMMAND:
        e = FindMessageEntry(ZF_REFLECT_BASE + WM_COMMAND, HIWORD(wParam));
        break;
    case WM_NOTIFY:
        e = FindMessageEntry(ZF_REFLECT_BASE + WM_NOTIFY, reinterpret_cast<const NMHDR*>(lParam)->code);
        break;
    case WM_HSCROLL:
    case WM_VSCROLL:
        e = FindMessageEntry(ZF_REFLECT_BASE + message);
        break;
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
        if ((e = FindMessageEntry(ZF_REFLECT_BASE + ZF_WM_CTLCOLOR)) != nullptr) {
            // A null brush means "not mine": the parent's default handling goes on.
            LRESULT brush = e->pfn(this, *e, wParam, lParam);
            if (!brush)
                return FALSE;
            if (pResult)
                *pResult = brush;
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
    if (!e)
        return FALSE;
    // Any matching reflected handler counts as handling, whatever it returns; only the colour case
    // treats a zero result as declined.
    LRESULT result = e->pfn(this, *e, wParam, lParam);
    if (pResult)
        *pResult = result;
    return TRUE;
}

BOOL CWnd::WalkPreTranslateTree(HWND hWndStop, MSG* pMsg)
{
    // Offers the message to each permanent object from the target window up through its parents,
    // stopping after hWndStop; a null stop walks all the way up.
    for (HWND hWnd = pMsg->hwnd; hWnd; hWnd = ::GetParent(hWnd)) {
        CWnd* pWnd = FromHandlePermanent(hWnd);
        if (pWnd && pWnd->PreTranslateMessage(pMsg))
            return TRUE;
        if (hWnd == hWndStop)
            break;
    }
    return FALSE;
}

static BOOL ZfPreTranslate(MSG* pMsg)
{
    // On the application's own thread the application decides; other threads use the plain parent
    // walk.
    if (CWinApp* pApp = AfxGetApp(); pApp && pApp->m_nThreadID == ::GetCurrentThreadId())
        return pApp->PreTranslateMessage(pMsg);
    return CWnd::WalkPreTranslateTree(nullptr, pMsg);
}

BOOL ZfPumpMessage(MSG* pMsg)
{
    // GetMessageW returns 0 for WM_QUIT and -1 on error; posting WM_QUIT again with the same code
    // lets an enclosing loop see it and end too.
    if (::GetMessageW(pMsg, nullptr, 0, 0) <= 0) {
        if (pMsg->message == WM_QUIT)
            ::PostQuitMessage(static_cast<int>(pMsg->wParam));
        return FALSE;
    }
    if (!ZfPreTranslate(pMsg)) {
        ::TranslateMessage(pMsg);
        ::DispatchMessageW(pMsg);
    }
    return TRUE;
}

// ---- Default handlers ----

void CWnd::OnNcDestroy()
{
    // The main window's end ends the application's message loop.
    CWinApp* pApp = AfxGetApp();
    // Only the main window on the application's thread ends the loop and clears the main-window
    // pointer.
    if (pApp && pApp->m_pMainWnd == this && pApp->m_nThreadID == ::GetCurrentThreadId()) {
        ::PostQuitMessage(0);
        pApp->m_pMainWnd = nullptr;
    }
    // The old procedure sees WM_NCDESTROY first, because Default reaches it through m_pfnSuper,
    // which Detach clears.
    Default();
    Detach();
    // Last, since PostNcDestroy may delete the object; nothing touches it afterwards.
    PostNcDestroy();
}

HBRUSH CWnd::OnCtlColor(CDC*, CWnd* pWnd, UINT)
{
    LRESULT result = 0;
    HWND hWndCtrl = pWnd->GetSafeHwnd();
    // A reflected null brush makes ReflectChildNotify return FALSE, so the control's declining
    // falls through to default colouring.
    if (hWndCtrl && ::GetParent(hWndCtrl) == m_hWnd && ReflectLastMsg(hWndCtrl, &result))
        return reinterpret_cast<HBRUSH>(result);
    return reinterpret_cast<HBRUSH>(Default());
}

void CWnd::OnDrawItem(int, LPDRAWITEMSTRUCT lpDrawItemStruct)
{
    // Owner-drawn menus have no control window, so only controls are offered the message.
    if (lpDrawItemStruct->CtlType != ODT_MENU && ReflectLastMsg(lpDrawItemStruct->hwndItem))
        return;
    Default();
}

void CWnd::OnMeasureItem(int, LPMEASUREITEMSTRUCT lpMeasureItemStruct)
{
    // WM_MEASUREITEM carries no control handle, so the control is found by its id among this
    // window's children.
    if (lpMeasureItemStruct->CtlType != ODT_MENU &&
        ReflectLastMsg(::GetDlgItem(m_hWnd, static_cast<int>(lpMeasureItemStruct->CtlID))))
        return;
    Default();
}

void CWnd::OnVScroll(UINT, UINT, CScrollBar* pScrollBar)
{
    // Both handlers only reflect or call Default, and Default replays the real message, so a
    // vertical scroll stays vertical.
    OnHScroll(0, 0, pScrollBar);
}

void CWnd::OnHScroll(UINT, UINT, CScrollBar* pScrollBar)
{
    // A scroll bar or trackbar control that has its own handling takes it; the window's own
    // scroll bars (no control) go to the default.
    if (pScrollBar && ReflectLastMsg(pScrollBar->m_hWnd))
        return;
    Default();
}

// ---- Wrappers ----

static BOOL ModifyStyleLong(HWND hWnd, int nIndex, DWORD dwRemove, DWORD dwAdd, UINT nFlags)
{
    // Returns FALSE and skips SetWindowPos when nothing changes: removing WS_VISIBLE (0x10000000)
    // from 0x50000000 gives 0x40000000, a change, while removing a bit that is not set gives none.
    DWORD style = static_cast<DWORD>(::GetWindowLongW(hWnd, nIndex));
    DWORD newStyle = (style & ~dwRemove) | dwAdd;
    if (style == newStyle)
        return FALSE;
    ::SetWindowLongW(hWnd, nIndex, static_cast<LONG>(newStyle));
    // Flags such as SWP_FRAMECHANGED are needed for some style changes to show; zero skips the
    // call.
    if (nFlags)
        ::SetWindowPos(hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | nFlags);
    return TRUE;
}

BOOL CWnd::ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags)
{
    return ModifyStyleLong(m_hWnd, GWL_STYLE, dwRemove, dwAdd, nFlags);
}

BOOL CWnd::ModifyStyleEx(DWORD dwRemove, DWORD dwAdd, UINT nFlags)
{
    return ModifyStyleLong(m_hWnd, GWL_EXSTYLE, dwRemove, dwAdd, nFlags);
}

BOOL CWnd::SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags)
{
    // A null insert-after object passes a null handle.
    return ::SetWindowPos(m_hWnd, pWndInsertAfter ? pWndInsertAfter->m_hWnd : nullptr, x, y, cx, cy, nFlags);
}

void CWnd::ClientToScreen(LPRECT lpRect) const
{
    ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(lpRect));
    ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(lpRect) + 1);
}

void CWnd::ScreenToClient(LPRECT lpRect) const
{
    ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(lpRect));
    ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(lpRect) + 1);
}

void CWnd::CenterWindow(CWnd* pAlternateOwner)
{
    const DWORD style = GetStyle();
    CRect area;
    CRect windowRect;
    GetWindowRect(&windowRect);
    // A child centres on its parent's client area, mapped to screen coordinates so both cases use
    // one formula.
    if (style & WS_CHILD) {
        HWND hParent = ::GetParent(m_hWnd);
        ::GetClientRect(hParent, &area);
        ::MapWindowPoints(hParent, nullptr, reinterpret_cast<LPPOINT>(&area), 2);
    } else {
        HWND hCenter = pAlternateOwner ? pAlternateOwner->m_hWnd : ::GetWindow(m_hWnd, GW_OWNER);
        MONITORINFO mi{};
        mi.cbSize = sizeof mi;
        ::GetMonitorInfoW(::MonitorFromWindow(hCenter ? hCenter : m_hWnd, MONITOR_DEFAULTTONEAREST), &mi);
        area = mi.rcWork;
        // A visible, unminimized owner or alternate window is the target; otherwise the work area
        // of the nearest monitor.
        if (hCenter && ::IsWindowVisible(hCenter) && !::IsIconic(hCenter))
            ::GetWindowRect(hCenter, &area);
    }
    // With an area from 0 to 1920 by 0 to 1040 and an 800 by 600 window, x is 960 - 400 = 560 and
    // y is 520 - 300 = 220.
    int x = (area.left + area.right) / 2 - windowRect.Width() / 2;
    int y = (area.top + area.bottom) / 2 - windowRect.Height() / 2;
    if (style & WS_CHILD) {
        POINT pt = {x, y};
        ::ScreenToClient(::GetParent(m_hWnd), &pt);
        x = pt.x;
        y = pt.y;
    }
    ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

CWnd* CWnd::GetTopLevelParent() const
{
    HWND hWnd = m_hWnd;
    // Follows parents while the window is a child and owners otherwise, until neither exists; a
    // window with neither returns its own object.
    while (HWND hNext = (::GetWindowLongW(hWnd, GWL_STYLE) & WS_CHILD) ? ::GetParent(hWnd) : ::GetWindow(hWnd, GW_OWNER))
        hWnd = hNext;
    return FromHandle(hWnd);
}

void CWnd::GetWindowText(CString& rString) const
{
    int length = ::GetWindowTextLengthW(m_hWnd);
    wchar_t* buffer = rString.GetBuffer(length + 1);
    // Room for the length plus the terminator; the copied count is used because the text can be
    // shorter than the reported length.
    int copied = ::GetWindowTextW(m_hWnd, buffer, length + 1);
    rString.ReleaseBuffer(copied);
}

int CWnd::GetDlgItemText(int nID, CString& rString) const
{
    HWND hItem = ::GetDlgItem(m_hWnd, nID);
    if (!hItem) {
        rString.Empty();
        return 0;
    }
    // The item may have no object, so this can create a temporary for it.
    FromHandle(hItem)->GetWindowText(rString);
    // Returns 0 with an empty string when no item has that id.
    return rString.GetLength();
}

void CWnd::SetFont(CFont* pFont, BOOL bRedraw)
{
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(pFont->GetSafeHandle()), bRedraw);
}

CFont* CWnd::GetFont() const
{
    // WM_GETFONT answers with the font handle as its result, or null when the control uses the
    // system font.
    return CFont::FromHandle(reinterpret_cast<HFONT>(SendMessage(WM_GETFONT)));
}

BOOL CWnd::RedrawWindow(LPCRECT lpRectUpdate, CRgn* prgnUpdate, UINT flags)
{
    // Without a region object a null region goes to Windows, and the rectangle and flags alone
    // decide.
    return ::RedrawWindow(m_hWnd, lpRectUpdate, prgnUpdate ? static_cast<HRGN>(*prgnUpdate) : nullptr, flags);
}

CMenu* CWnd::GetMenu() const
{
    return CMenu::FromHandle(::GetMenu(m_hWnd));
}

BOOL CWnd::SetMenu(CMenu* pMenu)
{
    // A null menu object removes the window's menu.
    return ::SetMenu(m_hWnd, pMenu ? pMenu->m_hMenu : nullptr);
}
