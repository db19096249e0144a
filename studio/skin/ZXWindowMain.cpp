/*
 * Runs a skin window: it owns its controls, lays them out, paints them through a back buffer and
 * routes input to them, passing to the host what no control takes. Controls go into m_controls
 * (painted and hit-tested) or m_regionControls (shaping the window), each list with its own layout
 * tree; ClearSkin deletes both and every pointer into them. Painting marks a dirty rectangle,
 * Render draws background and controls into the buffer within it, and Present copies the result to
 * the screen. One tooltip is shared by all windows; it is made with the first window created and
 * deleted with the last destroyed.
 */
#include "ZXWindowMain.h"

#include "IniFile.h"
#include "SkinRegion.h"
#include "ZXSkinNatives.h"
#include "ZXSubTooltipWindow.h"
#include "ZXZipReader.h"
#include "script/ZXScript.h"

#include <windowsx.h>

#include <algorithm>

namespace {

// Button kinds as controls see them: 1 for left (a non-client left double click too), 2 for right,
// and 3 for every other message, the middle button included.
int ButtonKind(UINT message)
{
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_NCLBUTTONDBLCLK:
        return 1;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
        return 2;
    default:
        return 3;
    }
}

// Signed extraction: points left of or above the window come out negative.
POINT PointOf(LPARAM lParam) { return POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}; }

}  // namespace

ZXWindowMain::ZXWindowMain(ZXWindowMain* owner)
    : ZXConBase(owner),
      m_hHost(nullptr),
      m_bChild(0),
      m_pBkgndImage(nullptr),
      m_nBkgndType(ZXBKGND_NONE),
      m_clrBkgnd(RGB(255, 255, 255)),
      m_pSkinDoc(nullptr),
      m_pControlLayout(nullptr),
      m_pRegionLayout(nullptr),
      m_rcDirty(),
      m_bDirty(0),
      m_bCapture(0),
      m_pCaptureControl(nullptr),
      m_nCaptureKind(0),
      m_pTrackControl(nullptr),
      m_bTracking(0),
      m_ptLastCursor{-1, -1},
      m_pLastHover(nullptr),
      m_bLeaveArmed(0),
      m_pFocusControl(nullptr),
      m_bResizeBorder(0),
      m_bClientCaption(0),
      m_bDraggable(0),
      m_bPopup(0),
      m_bMoveParent(0),
      m_bActAsControl(0),
      m_nMinWidth(-1),
      m_nMinHeight(-1),
      m_nMaxWidth(-1),
      m_nMaxHeight(-1),
      m_nCaptionMode(1),
      m_hAppliedRgn(nullptr),
      m_pTimerMan(new ZXManTimer),
      m_pScript(nullptr),
      m_bArchive(0),
      m_nSkinWidth(0),
      m_nSkinHeight(0),
      m_nThemeIndex(-1),
      m_themeValues{0, 0, 0},
      m_bBuilding(0),
      m_bCounted(0),
      m_bOwnScript(owner == nullptr),
      m_pStretchSource(nullptr)
{
    // Controls default to this window's back buffer (see AttachToLayout).
    ZXConBase::m_pBackBuffer = &m_backBuffer;
    // A nested window uses its owner's engine and natives. Only a window without an owner makes
    // and registers its own engine, and only that window deletes it (m_bOwnScript).
    if (owner) {
        m_pScript = owner->m_pScript;
    } else {
        m_pScript = new ZXScript;
        if (s_pfnRegisterNatives)
            s_pfnRegisterNatives(this, m_pScript);
        else
            RegisterSkinNatives(this, m_pScript);
    }
}

ZXWindowMain::~ZXWindowMain()
{
    // A host that deletes us from its own WM_DESTROY would otherwise see our window's WM_DESTROY
    // reach a freed object once the system destroys the children.
    if (CWindow::m_hWnd && ::IsWindow(CWindow::m_hWnd))
        CWindow::DestroyWindow();
    ClearSkin();
    delete m_pTimerMan;
    // After ClearSkin, which resets the owned engine and so needs it still alive.
    if (m_bOwnScript)
        delete m_pScript;
}

void ZXWindowMain::SetScriptHooks(PFN_REGISTERNATIVES registerNatives, PFN_RUNSCRIPTTEXT runText)
{
    // Process-wide: they apply to top windows constructed afterwards and to every later
    // WM_ZXSTRCMD.
    s_pfnRegisterNatives = registerNatives;
    s_pfnRunScriptText = runText;
}

// Null for a top window, or when the owner is not a skin window.
ZXWindowMain* ZXWindowMain::GetParentWindow() const { return dynamic_cast<ZXWindowMain*>(m_pOwner); }

ZXWindowMain* ZXWindowMain::GetTopWindow()
{
    ZXWindowMain* top = this;
    while (ZXWindowMain* parent = top->GetParentWindow())
        top = parent;
    return top;
}

BOOL ZXWindowMain::Create(HWND host, const RECT& rect, DWORD style, DWORD exStyle, UINT_PTR idOrMenu,
                          BOOL keepHostStyle)
{
    // One window per object: a second Create fails without touching the host.
    if (CWindow::m_hWnd)
        return FALSE;
    m_hHost = host;
    // The host's painting then leaves this child's area alone, unless the caller keeps the host's
    // style.
    if (host && !keepHostStyle)
        ::SetWindowLongPtrW(host, GWL_STYLE, ::GetWindowLongPtrW(host, GWL_STYLE) | WS_CLIPCHILDREN);
    style |= WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_GROUP | WS_TABSTOP;
    if (!CWindowImpl::Create(host, rect, nullptr, style, exStyle, idOrMenu))
        return FALSE;
    // Both bases keep the handle: controls read it through ZXConBase, timers through the manager.
    ZXConBase::m_hWnd = CWindow::m_hWnd;
    m_pTimerMan->SetWindow(CWindow::m_hWnd);
    // Counted by windows, not objects: an object never created holds no tooltip alive, and one
    // created twice counts each window once.
    m_bCounted = 1;
    // The first window alive makes the tooltip and later ones reuse it. Example: after two Creates
    // s_liveWindows is 2, and the tip goes only after both windows have had WM_DESTROY.
    if (s_liveWindows++ == 0 && !s_pTooltip) {
        s_pTooltip = new ZXSubTooltipWindow;
        s_pTooltip->Create();
    }
    return CWindow::m_hWnd != nullptr;
}

void ZXWindowMain::Destroy()
{
    if (CWindow::m_hWnd && ::IsWindow(CWindow::m_hWnd))
        CWindow::DestroyWindow();
}

// ---------------------------------------------------------------------------------------------
// Host-side queries

ZXConBase* ZXWindowMain::GetControl(DWORD id)
{
    // Looks in this window's ids, then one level down in each nested window's; deeper windows are
    // not searched.
    ZXConBase* control = nullptr;
    if (m_idMap.Lookup(id, control))
        return control;
    for (POSITION pos = m_controls.GetHeadPosition(); pos;) {
        if (auto* child = dynamic_cast<ZXWindowMain*>(m_controls.GetNext(pos)))
            if (child->m_idMap.Lookup(id, control))
                return control;
    }
    return nullptr;
}

ZXConBase* ZXWindowMain::FindChildWindow(DWORD id)
{
    ZXConBase* control = nullptr;
    // Only an id that names a nested skin window; an ordinary control's id gives null.
    if (m_idMap.Lookup(id, control) && dynamic_cast<ZXWindowMain*>(control))
        return control;
    return nullptr;
}

ZXConBase* ZXWindowMain::GetControlFromTop(DWORD id, BOOL fromTop)
{
    return (fromTop ? GetTopWindow() : this)->GetControl(id);
}

CXmlNode* ZXWindowMain::GetSkinRootElement() { return m_pSkinDoc ? m_pSkinDoc->GetRoot() : nullptr; }

LRESULT ZXWindowMain::NotifyTopHost(int code, LPARAM lParam)
{
    ZXWindowMain* top = GetTopWindow();
    // Notices always go to the host of the top window, whichever nested window raises them.
    if (!top->m_hHost)
        return 0;
    return ::SendMessageW(top->m_hHost, WM_ZXSKIN_NOTIFY, static_cast<WPARAM>(code), lParam);
}

LRESULT ZXWindowMain::PostToHost(UINT message, WPARAM wParam, LPARAM lParam)
{
    return ::PostMessageW(m_hHost, message, wParam, lParam);
}

LRESULT ZXWindowMain::SendToHost(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Sends, but returns 0 whatever the host answers.
    SendHost(message, wParam, lParam);
    return 0;
}

LRESULT ZXWindowMain::SendHost(UINT message, WPARAM wParam, LPARAM lParam)
{
    return m_hHost ? ::SendMessageW(m_hHost, message, wParam, lParam) : 0;
}

void ZXWindowMain::SetControlTimer(ZXConBase* control, int key, UINT periodMs)
{
    m_pTimerMan->AddTimer(control, key, periodMs);
}

HCURSOR ZXWindowMain::FindCursor(const wchar_t* name)
{
    // A null name is looked up as the empty name.
    auto it = m_cursors.find(name ? name : L"");
    return it == m_cursors.end() ? nullptr : it->second;
}

bool ZXWindowMain::RegisterCursor(const wchar_t* name, HCURSOR cursor)
{
    // The first cursor for a name stays; a duplicate returns false and is not stored, so ClearSkin
    // does not destroy it either.
    return m_cursors.emplace(name ? name : L"", cursor).second;
}

void ZXWindowMain::ApplyColorTheme(const int* values)
{
    // A nested window passes the values to its own controls first, then hears them itself as a
    // control.
    for (POSITION pos = m_controls.GetHeadPosition(); pos;) {
        ZXConBase* control = m_controls.GetNext(pos);
        if (auto* window = dynamic_cast<ZXWindowMain*>(control))
            window->ApplyColorTheme(values);
        control->OnColorThemeChanged(values);
    }
}

// ---------------------------------------------------------------------------------------------
// Building and clearing

ZXManAlign* ZXWindowMain::AttachToLayout(ZXManAlign*& root, ZXConBase* control, const SLayoutParam& layout,
                                         ZXManAlign* parent)
{
    // Each layout root is made with the first control of its kind and deleted by ClearSkin.
    if (!root) {
        root = new ZXManAlign;
        root->SetRoot(this);
    }
    // Controls that have no handle or back buffer yet get this window's; ones that have their own
    // keep them.
    if (!control->m_hWnd)
        control->m_hWnd = CWindow::m_hWnd;
    if (!control->m_pBackBuffer)
        control->m_pBackBuffer = &m_backBuffer;
    // Without a parent node the control hangs directly under the root.
    return (parent ? parent : root)->AddChild(control, layout, 1);
}

ZXManAlign* ZXWindowMain::AppendControl(CList<ZXConBase*>& list, ZXManAlign*& root, ZXConBase* control,
                                        const SLayoutParam& layout, ZXManAlign* parent)
{
    list.AddTail(control);
    return AttachToLayout(root, control, layout, parent);
}

ZXManAlign* ZXWindowMain::AddControl(ZXConBase* control, const SLayoutParam& layout, ZXManAlign* parent)
{
    return AppendControl(m_controls, m_pControlLayout, control, layout, parent);
}

ZXManAlign* ZXWindowMain::AddRegionControl(ZXConBase* control, const SLayoutParam& layout, ZXManAlign* parent)
{
    return AppendControl(m_regionControls, m_pRegionLayout, control, layout, parent);
}

bool ZXWindowMain::RegisterControlId(DWORD id, ZXConBase* control)
{
    ZXConBase* existing = nullptr;
    // The first control for an id keeps it; a duplicate returns false and is not mapped.
    if (m_idMap.Lookup(id, existing))
        return false;
    m_idMap.SetAt(id, control);
    return true;
}

void ZXWindowMain::ClearSkin()
{
    HWND hWnd = CWindow::m_hWnd;
    if (m_bCapture && hWnd && ::GetCapture() == hWnd)
        ::ReleaseCapture();
    // Nothing may keep pointing at a control that is about to go.
    m_bCapture = 0;
    m_pCaptureControl = nullptr;
    m_pTrackControl = nullptr;
    m_bTracking = 0;
    m_pLastHover = nullptr;
    m_pFocusControl = nullptr;
    // Only a tip shown for one of our controls goes: another window's tip stays up.
    if (s_pTooltip && s_pTooltip->GetOwner()) {
        // The owner is compared by address against this window and each control in both lists.
        const void* owner = s_pTooltip->GetOwner();
        bool ours = owner == static_cast<ZXConBase*>(this);
        for (CList<ZXConBase*>* list : {&m_controls, &m_regionControls})
            for (POSITION pos = list->GetHeadPosition(); pos && !ours;)
                ours = list->GetNext(pos) == owner;
        if (ours)
            s_pTooltip->Hide(owner);
    }
    // Each control gets Destroy before delete, and the lists are emptied as they go.
    for (CList<ZXConBase*>* list : {&m_controls, &m_regionControls}) {
        while (!list->IsEmpty()) {
            ZXConBase* control = list->RemoveHead();
            control->Destroy();
            delete control;
        }
    }
    m_idMap.RemoveAll();
    delete m_pSkinDoc;
    m_pSkinDoc = nullptr;
    // The background image is only forgotten, not deleted here; the stretch cache is emptied so
    // that a new background is stretched again.
    m_pBkgndImage = nullptr;
    m_pStretchSource = nullptr;
    m_stretchCache.Clear();
    delete m_pControlLayout;
    m_pControlLayout = nullptr;
    delete m_pRegionLayout;
    m_pRegionLayout = nullptr;
    // Timers go with the controls they would call.
    m_pTimerMan->KillAllTimers();
    // Only an engine this window owns is reset; clearing a nested window leaves the shared engine
    // alone.
    if (m_pScript && m_bOwnScript)
        m_pScript->Reset(false);
    // Also after our own window is gone: a host outlives its skin and must not keep its shape.
    if (m_hAppliedRgn) {
        HWND target = RegionTarget();
        if (target && ::IsWindow(target))
            ::SetWindowRgn(target, nullptr, TRUE);
        m_hAppliedRgn = nullptr;
    }
    // The cursors RegisterCursor stored are destroyed, and the table is empty for the next skin.
    for (auto& cursor : m_cursors)
        ::DestroyCursor(cursor.second);
    m_cursors.clear();
    DeleteResources();
    if (hWnd) {
        MSG msg;
        // Refresh requests still queued carry pointers to controls that were just deleted; they
        // are removed unread.
        while (::PeekMessageW(&msg, hWnd, WM_ZXSKINCONTROL_REFRESHCONTROL, WM_ZXSKINCONTROL_REFRESHCONTROL,
                              PM_REMOVE | PM_NOYIELD)) {
        }
    }
}

void ZXWindowMain::Relayout(int repaint)
{
    if (!m_pControlLayout || !CWindow::m_hWnd)
        return;
    RECT client;
    ::GetClientRect(CWindow::m_hWnd, &client);
    // The repaint value holds for this pass only; the tree's earlier value is put back afterwards.
    const int saved = m_pControlLayout->m_bRepaint;
    m_pControlLayout->m_bRepaint = repaint;
    // Lays out at the current client size as if the window had just been restored.
    m_pControlLayout->LayoutTree(SIZE_RESTORED, client.right, client.bottom);
    m_pControlLayout->m_bRepaint = saved;
}

void ZXWindowMain::RefreshAll()
{
    // Only the painted controls are rebuilt; region controls are not.
    for (POSITION pos = m_controls.GetHeadPosition(); pos;)
        m_controls.GetNext(pos)->Rebuild();
    Relayout(1);
    // The whole picture again: a control the layout moved must not leave its old image behind.
    SetDirtyRect(nullptr);
    Render();
    if (!m_backBuffer.IsEmpty()) {
        RECT all;
        m_backBuffer.GetBounds(&all);
        CopyToWindow(nullptr, all);
    }
}

// ---------------------------------------------------------------------------------------------
// Painting

void ZXWindowMain::SetDirtyRect(const RECT* rect)
{
    // Null clears the dirty state, which Render takes as "draw everything".
    if (!rect) {
        ::SetRectEmpty(&m_rcDirty);
        m_bDirty = 0;
        return;
    }
    // An empty rect changes nothing; a non-empty one replaces the old one rather than joining it.
    // Example: marking A and then B leaves only B dirty.
    if (::IsRectEmpty(rect))
        return;
    m_rcDirty = *rect;
    m_bDirty = 1;
}

// A null control means the whole window, as with SetDirtyRect(nullptr).
void ZXWindowMain::SetDirtyControl(ZXConBase* control)
{
    if (!control) {
        SetDirtyRect(nullptr);
        return;
    }
    RECT rect;
    control->GetRect(&rect);
    SetDirtyRect(&rect);
}

void ZXWindowMain::DrawBackground()
{
    RECT all;
    m_backBuffer.GetBounds(&all);
    // Without an image only the colour kind paints; any other kind leaves the buffer's old pixels.
    if (!m_pBkgndImage || m_pBkgndImage->IsEmpty()) {
        if (m_nBkgndType == ZXBKGND_COLOR)
            m_backBuffer.FillClipped(m_clrBkgnd);
        return;
    }
    switch (m_nBkgndType) {
    case ZXBKGND_TILE:
        m_pBkgndImage->Tile(m_backBuffer, all);
        break;
    case ZXBKGND_NONE:
        // ZXBKGND_NONE still draws the image once, unscaled, at the top-left.
        m_pBkgndImage->Copy(m_backBuffer, 0, 0);
        break;
    case ZXBKGND_STRETCH: {
        // The stretch copy takes no clip: stretch once per size into a cache, then copy under it.
        RECT client = {};
        ::GetClientRect(CWindow::m_hWnd, &client);
        if (client.right <= 0 || client.bottom <= 0)
            break;
        // Stretches again only when the image or the client size changed. Example: a 200×100
        // window keeps its cache while the dirty clip moves; a resize to 300×100 makes a new
        // 300×100 cache.
        if (m_pStretchSource != m_pBkgndImage || m_stretchCache.GetWidth() != client.right ||
            m_stretchCache.GetHeight() != client.bottom) {
            m_stretchCache.Create(client.right, client.bottom, 24);
            m_pBkgndImage->StretchCopy(m_stretchCache, 0, 0, client.right, client.bottom, 0, 0,
                                       m_pBkgndImage->GetWidth(), m_pBkgndImage->GetHeight());
            m_pStretchSource = m_pBkgndImage;
        }
        m_stretchCache.Copy(m_backBuffer, 0, 0);
        break;
    }
    case ZXBKGND_FRAME: {
        RECT client = {};
        ::GetClientRect(CWindow::m_hWnd, &client);
        RECT source;
        m_pBkgndImage->GetBounds(&source);
        // Fills the client area from the whole image drawn in nine parts; the two flags go to
        // DrawNinePart as they stand.
        DrawNinePart(*m_pBkgndImage, m_backBuffer, source, client, false, true);
        break;
    }
    default:
        break;
    }
}

void ZXWindowMain::Render()
{
    // There is no buffer before the first WM_SIZE with a nonzero size, so nothing is drawn until
    // then.
    if (m_backBuffer.IsEmpty())
        return;
    // The clip holds only while rendering: controls that draw later, outside a render, draw whole.
    if (m_bDirty)
        m_backBuffer.SetClipRect(&m_rcDirty);
    DrawBackground();
    // List order is paint order: later controls draw over earlier ones, which is why hit tests
    // walk the list backwards.
    for (POSITION pos = m_controls.GetHeadPosition(); pos;) {
        ZXConBase* control = m_controls.GetNext(pos);
        RECT rect, common;
        control->GetRect(&rect);
        // With a dirty rectangle only controls touching it paint; without one every control does.
        if (!m_bDirty || ::IntersectRect(&common, &rect, &m_rcDirty))
            control->Paint();
    }
    m_backBuffer.SetClipRect(nullptr);
    ::GdiFlush();
}

void ZXWindowMain::CopyToWindow(HDC dc, const RECT& rect)
{
    HWND hWnd = CWindow::m_hWnd;
    if (m_backBuffer.IsEmpty() || !hWnd)
        return;
    // Without a DC from the caller it borrows the window's and releases it afterwards.
    HDC target = dc ? dc : ::GetDC(hWnd);
    if (!target)
        return;
    // Source and destination share coordinates: the buffer maps one to one onto the client area.
    m_backBuffer.Draw(target, rect.left, rect.top, rect.left, rect.top, rect.right - rect.left,
                      rect.bottom - rect.top, SRCCOPY);
    if (!dc)
        ::ReleaseDC(hWnd, target);
}

void ZXWindowMain::Present(HDC dc, const RECT* rect)
{
    if (m_backBuffer.IsEmpty())
        return;
    // Renders, then copies the caller's rect, else the dirty one, else the whole buffer;
    // afterwards nothing is dirty.
    Render();
    RECT area;
    if (rect)
        area = *rect;
    else if (m_bDirty)
        area = m_rcDirty;
    else
        m_backBuffer.GetBounds(&area);
    CopyToWindow(dc, area);
    m_backBuffer.SetClipRect(nullptr);
    SetDirtyRect(nullptr);
}

LRESULT ZXWindowMain::OnPaint(UINT, WPARAM, LPARAM, BOOL&)
{
    // Begin and end always pair: an update region never validated repeats WM_PAINT for ever.
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(CWindow::m_hWnd, &ps);
    // WM_PAINT only copies the buffer; rendering happens when controls change or the size does.
    if (!m_backBuffer.IsEmpty())
        CopyToWindow(dc, ps.rcPaint);
    ::EndPaint(CWindow::m_hWnd, &ps);
    return 0;
}

LRESULT ZXWindowMain::OnInvalidateControl(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    // wParam is the control itself; only its rectangle is rendered and copied to the screen.
    SetDirtyControl(reinterpret_cast<ZXConBase*>(wParam));
    Present(nullptr, nullptr);
    return 0;
}

LRESULT ZXWindowMain::OnRefreshControl(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    auto* control = reinterpret_cast<ZXConBase*>(wParam);
    // Controls are moved first without repaint, then the one control is rebuilt and shown; a null
    // control only relays out and shows the whole window.
    Relayout(0);
    if (control)
        control->Rebuild();
    SetDirtyControl(control);
    Present(nullptr, nullptr);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Size, move and region

void ZXWindowMain::MoveHostToSelf()
{
    if (!m_hHost)
        return;
    RECT rect;
    ::GetWindowRect(CWindow::m_hWnd, &rect);
    // A child host is placed in its parent's client coordinates, a top-level host in screen ones.
    if (::GetWindowLongPtrW(m_hHost, GWL_STYLE) & WS_CHILD)
        ::MapWindowPoints(nullptr, ::GetParent(m_hHost), reinterpret_cast<POINT*>(&rect), 2);
    ::SetWindowPos(m_hHost, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
}

LRESULT ZXWindowMain::OnSizeMessage(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
{
    const int width = GET_X_LPARAM(lParam), height = GET_Y_LPARAM(lParam);
    // Any hover tracking ends before controls move under the pointer.
    EndTracking(nullptr);
    // Example: 400×300 then 300×200 keeps the 400×300 buffer; then 500×300 makes a 500×300 one.
    if (width > 0 && height > 0 &&
        (m_backBuffer.IsEmpty() || m_backBuffer.GetWidth() < width || m_backBuffer.GetHeight() < height)) {
        // Grows only: shrinking and growing back again would otherwise remake it every time.
        m_backBuffer.Create(std::max(width, m_backBuffer.GetWidth()), std::max(height, m_backBuffer.GetHeight()),
                            24);
    }
    // The region is rebuilt first, then the painted layout, both from the new size.
    UpdateRegionFromControls(wParam, width, height);
    if (m_pControlLayout)
        m_pControlLayout->LayoutTree(wParam, width, height);
    m_bTracking = 0;
    // With m_bMoveParent the host follows this window on every size and move.
    if (m_bMoveParent)
        MoveHostToSelf();
    // A size redraws everything, with dirty state and clip cleared first.
    SetDirtyRect(nullptr);
    m_backBuffer.SetClipRect(nullptr);
    Render();
    if (!m_backBuffer.IsEmpty()) {
        RECT all;
        m_backBuffer.GetBounds(&all);
        CopyToWindow(nullptr, all);
    }
    return 0;
}

LRESULT ZXWindowMain::OnMoveMessage(UINT, WPARAM, LPARAM, BOOL&)
{
    if (m_bMoveParent)
        MoveHostToSelf();
    return 0;
}

// A popup, or a window without a host, shapes itself; otherwise the host's window gets the region.
HWND ZXWindowMain::RegionTarget() const { return (m_bPopup || !m_hHost) ? CWindow::m_hWnd : m_hHost; }

void ZXWindowMain::SetWindowRegion(HRGN region)
{
    // No region to apply and none applied before: no SetWindowRgn call at all.
    if (!m_hAppliedRgn && !region)
        return;
    // On failure the new region is still ours and is deleted, and m_hAppliedRgn keeps the earlier
    // one.
    if (::SetWindowRgn(RegionTarget(), region, TRUE)) {
        // The system owns it now: never deleted or used again here.
        m_hAppliedRgn = region;
    } else if (region) {
        ::DeleteObject(region);
    }
}

BOOL ZXWindowMain::UpdateRegionFromControls(WPARAM sizeKind, int width, int height)
{
    // A minimised window keeps its shape.
    if (sizeKind == SIZE_MINIMIZED)
        return TRUE;
    // A zero-sized client would give an empty region: the window would vanish for good.
    if (m_regionControls.IsEmpty() || width <= 0 || height <= 0)
        return TRUE;
    if (m_pRegionLayout)
        m_pRegionLayout->LayoutTree(sizeKind, width, height);
    // Starts empty; each piece is then combined in list order with its own mode.
    HRGN result = ::CreateRectRgn(0, 0, 0, 0);
    if (!result)
        return FALSE;
    for (POSITION pos = m_regionControls.GetHeadPosition(); pos;) {
        ZXConBase* control = m_regionControls.GetNext(pos);
        auto* piece = dynamic_cast<ZXRegionPiece*>(control);
        HRGN region = piece ? piece->GetRegion() : nullptr;
        if (!region)
            continue;
        // A piece's region stays where it was last placed and is shifted only by the move since
        // then. Example: stored (10,10) and now at (30,5) offsets it by (20,-5) and stores (30,5).
        const POINT at = {control->m_rect.left, control->m_rect.top};
        const POINT stored = piece->GetRegionPos();
        if (at.x != stored.x || at.y != stored.y) {
            ::OffsetRgn(region, at.x - stored.x, at.y - stored.y);
            piece->SetRegionPos(at);
        }
        // On any failure the result is deleted and the window keeps its current region.
        if (CombineRegionPiece(result, region, piece->GetCombineMode()) == ERROR) {
            ::DeleteObject(result);
            return FALSE;
        }
    }
    SetWindowRegion(result);
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Mouse

POINT ZXWindowMain::CursorClientPoint()
{
    POINT point = {};
    // Read through the skin cursor source, so a test can place the pointer.
    GetSkinCursorPos(&point);
    ::ScreenToClient(CWindow::m_hWnd, &point);
    return point;
}

void ZXWindowMain::HideTooltip()
{
    if (s_pTooltip)
        s_pTooltip->Hide(nullptr);
}

ZXConBase* ZXWindowMain::HitTestControls(POINT point)
{
    // Backwards so the topmost control wins. The rectangle is only a first check; the control's
    // own HitTest decides, and a miss passes on to the control below.
    for (POSITION pos = m_controls.GetTailPosition(); pos;) {
        ZXConBase* control = m_controls.GetPrev(pos);
        if (::PtInRect(&control->m_rect, point)) {
            const POINT local = control->ToControlPoint(point);
            if (control->HitTest(local.x, local.y))
                return control;
        }
    }
    return nullptr;
}

BOOL ZXWindowMain::EndTracking(ZXConBase* newTarget)
{
    // Staying on the tracked control keeps the tracking; with no tracked control there is nothing
    // to do.
    if (!m_pTrackControl || m_pTrackControl == newTarget)
        return FALSE;
    ZXConBase* tracked = m_pTrackControl;
    m_pTrackControl = nullptr;
    m_bTracking = 0;
    // Cleared before calling out, so a re-entrant message sees no tracked control. The control is
    // rendered with its rectangle dirty, but copying to the screen is left to the caller, guided
    // by the returned answer.
    const BOOL repaint = tracked->OnMouseLeave();
    SetDirtyControl(tracked);
    Render();
    return repaint;
}

void ZXWindowMain::StartCapture(int kind, ZXConBase* control)
{
    // Capture for the same control again changes nothing; a different control gets its pending
    // button up first.
    if (m_bCapture && m_pCaptureControl == control)
        return;
    if (m_bCapture)
        ReleaseControlCapture(m_nCaptureKind);
    m_bCapture = 1;
    m_pCaptureControl = control;
    m_nCaptureKind = kind;
    ::SetCapture(CWindow::m_hWnd);
}

BOOL ZXWindowMain::ReleaseControlCapture(int kind)
{
    BOOL result = FALSE;
    // State is cleared before the control is called, so its handler sees no capture.
    ZXConBase* captured = m_bCapture ? m_pCaptureControl : nullptr;
    m_bCapture = 0;
    m_pCaptureControl = nullptr;
    m_nCaptureKind = 0;
    if (captured) {
        const POINT local = captured->ToControlPoint(CursorClientPoint());
        // The button up is made at the current pointer position with the given kind and TRUE as
        // the last argument.
        result = captured->OnButtonUp(kind, local.x, local.y, TRUE);
        if (result) {
            SetDirtyControl(captured);
            Present(nullptr, nullptr);
        }
    }
    // Only our own: another window of the thread may hold the capture when a hook calls this.
    if (CWindow::m_hWnd && ::GetCapture() == CWindow::m_hWnd)
        ::ReleaseCapture();
    // Forgets the last pointer so the next move is handled even at the same place.
    m_ptLastCursor = POINT{-1, -1};
    return result;
}

LRESULT ZXWindowMain::OnMouseMoveMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    bHandled = FALSE;
    const POINT point = CursorClientPoint();
    // Leave and hover tracking is armed once per entry; OnMouseLeaveMessage clears the flag so the
    // next move arms it again.
    if (!m_bLeaveArmed) {
        TRACKMOUSEEVENT tme = {sizeof(tme), TME_HOVER | TME_LEAVE, CWindow::m_hWnd, 1};
        m_bLeaveArmed = ::TrackMouseEvent(&tme);
    }
    // Repeated moves to the same point do nothing.
    if (point.x == m_ptLastCursor.x && point.y == m_ptLastCursor.y)
        return 0;
    m_ptLastCursor = point;
    // While captured, the captured control gets every move, even outside its rectangle.
    ZXConBase* target = m_bCapture ? m_pCaptureControl : HitTestControls(point);
    const BOOL leaveRepaint = EndTracking(target);
    // The control left behind gets its own copy: the target's dirty rectangle replaces its one.
    if (leaveRepaint)
        Present(nullptr, nullptr);
    BOOL moveRepaint = FALSE;
    if (target) {
        // The host hears code 0 with the control whenever the pointer reaches a different control.
        if (target != m_pLastHover)
            NotifyTopHost(0, reinterpret_cast<LPARAM>(target));
        // Show's repeat rule keeps the tip from being shown again on every move over the same
        // control.
        if (!m_bCapture && !target->IsTooSmall() && s_pTooltip)
            s_pTooltip->Show(target->m_strTooltip, nullptr, target, 2000);
        int wantLeave = 0;
        const POINT local = target->ToControlPoint(point);
        moveRepaint = target->OnMouseMove(local.x, local.y, m_bCapture, &wantLeave);
        if (moveRepaint) {
            SetDirtyControl(target);
            bHandled = TRUE;
        }
        // A control that wants its leave is tracked until the pointer reaches another control or
        // leaves the window.
        if (wantLeave) {
            m_pTrackControl = target;
            m_bTracking = 1;
        }
    } else {
        HideTooltip();
    }
    m_pLastHover = target;
    if (moveRepaint)
        Present(nullptr, nullptr);
    // Moves no control used go on to the host, except from nested windows.
    if (!moveRepaint && !leaveRepaint && !m_bChild)
        SendHost(uMsg, wParam, lParam);
    return 0;
}

LRESULT ZXWindowMain::OnMouseLeaveMessage(UINT, WPARAM, LPARAM, BOOL&)
{
    m_bLeaveArmed = 0;
    // The leave image must reach the screen too, or the control stays drawn as hovered.
    if (EndTracking(nullptr))
        Present(nullptr, nullptr);
    if (!m_bChild)
        HideTooltip();
    return 0;
}

LRESULT ZXWindowMain::OnButtonDownMessage(UINT message, WPARAM wParam, LPARAM lParam, BOOL* handled)
{
    const POINT point = PointOf(lParam);
    const int kind = ButtonKind(message);
    HideTooltip();
    if (ZXConBase* target = HitTestControls(point)) {
        int wantCapture = 0;
        const POINT local = target->ToControlPoint(point);
        // A control that takes the press may capture the pointer and, with ZXCON_FLAG_TAKEFOCUS,
        // receive the keys.
        if (target->OnButtonDown(kind, local.x, local.y, &wantCapture)) {
            if (wantCapture)
                StartCapture(kind, target);
            SetDirtyControl(target);
            Present(nullptr, nullptr);
            if (target->m_nFlags & ZXCON_FLAG_TAKEFOCUS)
                SetFocusControl(target);
            *handled = TRUE;
            return 0;
        }
    }
    // On a draggable skin, a left press that no control took starts a window drag as if on a
    // caption.
    if (m_bDraggable && message == WM_LBUTTONDOWN)
        ::PostMessageW(CWindow::m_hWnd, WM_NCLBUTTONDOWN, HTCAPTION, lParam);
    // A press no control took goes to the host unless this is a popup, which leaves it to default
    // handling.
    if (!m_bPopup) {
        *handled = TRUE;
        return SendHost(message, wParam, lParam);
    }
    *handled = FALSE;
    return 0;
}

void ZXWindowMain::SetFocusControl(ZXConBase* control)
{
    m_pFocusControl = control;
    // A click gives a child window no focus of its own: without it the control's keys never come.
    if (control && CWindow::m_hWnd && ::GetFocus() != CWindow::m_hWnd)
        ::SetFocus(CWindow::m_hWnd);
}

LRESULT ZXWindowMain::OnButtonDownMsg(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    return OnButtonDownMessage(uMsg, wParam, lParam, &bHandled);
}

LRESULT ZXWindowMain::OnButtonUpMessage(UINT message, WPARAM wParam, LPARAM lParam, BOOL* handled)
{
    const POINT point = PointOf(lParam);
    const int kind = ButtonKind(message);
    // The release reaches a capturing control through ReleaseControlCapture; only when that gives
    // FALSE does the control under the pointer get it.
    ZXConBase* target = HitTestControls(point);
    EndTracking(target);
    BOOL taken = FALSE;
    if (m_bCapture && ReleaseControlCapture(kind))
        taken = TRUE;
    if (!taken && target) {
        const POINT local = target->ToControlPoint(point);
        taken = target->OnButtonUp(kind, local.x, local.y, m_bCapture);
    }
    // The dirty rect is set even when nothing took the release; a null target clears it.
    SetDirtyControl(target);
    *handled = TRUE;
    if (taken) {
        Present(nullptr, nullptr);
        return 0;
    }
    return SendHost(message, wParam, lParam);
}

LRESULT ZXWindowMain::OnButtonUpMsg(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    return OnButtonUpMessage(uMsg, wParam, lParam, &bHandled);
}

LRESULT ZXWindowMain::OnDoubleClick(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    POINT point = PointOf(lParam);
    // A non-client double click carries screen coordinates; the others carry client ones.
    if (uMsg == WM_NCLBUTTONDBLCLK)
        ::ScreenToClient(CWindow::m_hWnd, &point);
    ZXConBase* target = HitTestControls(point);
    HideTooltip();
    if (target) {
        int wantCapture = 0;
        const POINT local = target->ToControlPoint(point);
        // Controls see a double click as kind 4.
        if (target->OnButtonDown(4, local.x, local.y, &wantCapture)) {
            if (wantCapture)
                StartCapture(4, target);
            SetDirtyControl(target);
            Present(nullptr, nullptr);
            return 0;
        }
        // A control that declines the double click and is not a caption gets a second press of the
        // same button. Example: WM_RBUTTONDBLCLK has ButtonKind 2 and so becomes WM_RBUTTONDOWN.
        if (target->m_nNcHitTest != HTCAPTION && target->HitTest(local.x, local.y)) {
            static const UINT kDown[] = {0, WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
            return OnButtonDownMessage(kDown[ButtonKind(uMsg)], wParam, MAKELPARAM(point.x, point.y), &bHandled);
        }
    }
    // A nested window leaves the rest to default handling, a top window to its host.
    if (m_bChild) {
        bHandled = FALSE;
        return 0;
    }
    return SendHost(uMsg, wParam, lParam);
}

LRESULT ZXWindowMain::OnWheelMsg(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL&)
{
    // Wheel messages carry screen coordinates.
    POINT point = PointOf(lParam);
    ::ScreenToClient(CWindow::m_hWnd, &point);
    ZXConBase* target = HitTestControls(point);
    HideTooltip();
    if (target) {
        const POINT local = target->ToControlPoint(point);
        // The low word is the key state, the high word the signed delta.
        if (target->OnMouseWheel(LOWORD(wParam), GET_WHEEL_DELTA_WPARAM(wParam), local.x, local.y))
            return 0;
    }
    return SendHost(uMsg, wParam, lParam);
}

LRESULT ZXWindowMain::OnSetCursor(UINT, WPARAM, LPARAM lParam, BOOL& bHandled)
{
    // Only in the client area and only when the skin registered cursors; otherwise default
    // handling sets the cursor.
    if (LOWORD(lParam) == HTCLIENT && !m_cursors.empty()) {
        const POINT point = CursorClientPoint();
        for (POSITION pos = m_controls.GetTailPosition(); pos;) {
            ZXConBase* control = m_controls.GetPrev(pos);
            if (!::PtInRect(&control->m_rect, point) || control->IsTooSmall())
                continue;
            // The topmost control under the pointer that names a cursor wins; a control without
            // one lets the search go on down.
            if (HCURSOR cursor = control->GetCursor(control->ToControlPoint(point))) {
                ::SetCursor(cursor);
                return TRUE;
            }
        }
    }
    bHandled = FALSE;
    return 0;
}

LRESULT ZXWindowMain::OnNcHitTest(UINT, WPARAM, LPARAM lParam, BOOL& bHandled)
{
    // Mode 0 leaves hit testing to the system; mode 2 reduces every answer to caption or client.
    if (m_nCaptionMode == 0) {
        bHandled = FALSE;
        return 0;
    }
    POINT p = PointOf(lParam);
    ::ScreenToClient(CWindow::m_hWnd, &p);
    RECT client;
    ::GetClientRect(CWindow::m_hWnd, &client);
    const int w = client.right, h = client.bottom;
    const int fx = ::GetSystemMetrics(SM_CXFRAME), fy = ::GetSystemMetrics(SM_CYFRAME);
    const int corner = 16;
    LRESULT code = HTNOWHERE;
    bool sized = false;
    // Within the frame width of an edge is border, and corners reach 16 pixels along each edge;
    // rules are tried in order, corners first. Example: with fx 4 and a client 200 wide, x 196 at
    // y 10 is HTTOPRIGHT.
    if (m_bResizeBorder) {
        const struct {
            bool hit;
            LRESULT code;
        } rules[] = {
            {(p.x <= fx && p.y <= corner) || (p.x <= corner && p.y <= fy), HTTOPLEFT},
            {(p.x >= w - fx && p.y <= corner) || (p.x >= w - corner && p.y <= fy), HTTOPRIGHT},
            {(p.x >= w - fx && p.y >= h - corner) || (p.x >= w - corner && p.y >= h - fy), HTBOTTOMRIGHT},
            {(p.x <= fx && p.y >= h - corner) || (p.x <= corner && p.y >= h - fy), HTBOTTOMLEFT},
            {p.y <= fy, HTTOP},
            {p.y >= h - fy, HTBOTTOM},
            {p.x <= fx, HTLEFT},
            {p.x >= w - fx, HTRIGHT},
        };
        for (const auto& rule : rules)
            if (rule.hit) {
                code = rule.code;
                sized = true;
                break;
            }
    }
    if (!sized) {
        ZXConBase* target = HitTestControls(p);
        // An empty spot is caption when m_bClientCaption is set; a control answers with its
        // m_nNcHitTest, a negative value meaning client.
        if (!target)
            code = m_bClientCaption ? HTCAPTION : HTCLIENT;
        else
            code = target->m_nNcHitTest < 0 ? HTCLIENT : target->m_nNcHitTest;
    }
    // Example: HTTOP and HTCAPTION become HTCAPTION; HTLEFT or any control's code other than
    // HTCAPTION becomes HTCLIENT.
    if (m_nCaptionMode == 2) {
        if (code == HTTOP)
            code = HTCAPTION;
        if (code != HTCAPTION)
            code = HTCLIENT;
    }
    return code;
}

LRESULT ZXWindowMain::OnNcButtonDown(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    // A popup leaves non-client presses to default handling; otherwise they go to the host.
    if (m_bPopup) {
        bHandled = FALSE;
        return 0;
    }
    return SendHost(uMsg, wParam, lParam);
}

// ---------------------------------------------------------------------------------------------
// Keys, commands and the rest

LRESULT ZXWindowMain::OnCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL&)
{
    // Posted, so the host runs the command after this message returns.
    return ::PostMessageW(m_hHost, uMsg, wParam, lParam);
}

LRESULT ZXWindowMain::OnGetDlgCode(UINT, WPARAM, LPARAM, BOOL&)
{
    // As a control, the window is a default push button to the dialog; otherwise it asks for every
    // key, tab included.
    return m_bActAsControl ? (DLGC_BUTTON | DLGC_DEFPUSHBUTTON) : (DLGC_WANTTAB | DLGC_WANTALLKEYS);
}

LRESULT ZXWindowMain::OnKey(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL&)
{
    if (m_pFocusControl) {
        const UINT repeat = LOWORD(lParam), flags = HIWORD(lParam);
        const UINT vk = static_cast<UINT>(wParam);
        // WM_KEYDOWN goes to OnKeyDown; every other message routed here goes to OnKeyUp.
        const BOOL taken = uMsg == WM_KEYDOWN ? m_pFocusControl->OnKeyDown(vk, repeat, flags)
                                              : m_pFocusControl->OnKeyUp(vk, repeat, flags);
        if (taken)
            return 1;
    }
    // Keys the focus control did not take go to the host.
    SendHost(uMsg, wParam, lParam);
    return 0;
}

LRESULT ZXWindowMain::OnOtherKey(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL&)
{
    SendHost(uMsg, wParam, lParam);
    return 0;
}

LRESULT ZXWindowMain::OnGetMinMaxInfo(UINT, WPARAM, LPARAM lParam, BOOL&)
{
    auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
    // Negative limits keep the system's values; a maximum also caps the maximised size.
    if (m_nMaxWidth >= 0)
        info->ptMaxSize.x = info->ptMaxTrackSize.x = m_nMaxWidth;
    if (m_nMaxHeight >= 0)
        info->ptMaxSize.y = info->ptMaxTrackSize.y = m_nMaxHeight;
    if (m_nMinWidth >= 0)
        info->ptMinTrackSize.x = m_nMinWidth;
    if (m_nMinHeight >= 0)
        info->ptMinTrackSize.y = m_nMinHeight;
    return 0;
}

LRESULT ZXWindowMain::OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL&)
{
    // A popup posts its close to the host, a nested window ignores it, and otherwise the host
    // decides.
    if (m_bPopup)
        return ::PostMessageW(m_hHost, uMsg, wParam, lParam);
    if (m_bChild)
        return 0;
    return SendHost(uMsg, wParam, lParam);
}

// Controls and children are told to send Unicode notifications.
LRESULT ZXWindowMain::OnNotifyFormat(UINT, WPARAM, LPARAM, BOOL&) { return NFR_UNICODE; }

LRESULT ZXWindowMain::OnContextMenu(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL&)
{
    SendHost(uMsg, wParam, lParam);
    return 0;
}

LRESULT ZXWindowMain::OnKillFocus(UINT, WPARAM, LPARAM, BOOL&)
{
    // Top windows tell their host with code 4 when they lose focus.
    if (!m_bChild)
        NotifyTopHost(4, 0);
    return 0;
}

LRESULT ZXWindowMain::OnNotify(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL&)
{
    // A nested window passes notifications to its host untouched.
    if (m_bChild)
        return SendHost(uMsg, wParam, lParam);
    // wParam points to the record; a text command runs as script through the hook when one is set,
    // else through RunSkinEventScript.
    const auto* record = reinterpret_cast<const SNotifyRecord*>(wParam);
    if (!record)
        return 0;
    if (record->message == WM_ZXSTRCMD) {
        const auto* text = reinterpret_cast<const wchar_t*>(record->wParam);
        if (!text)
            return 0;
        return s_pfnRunScriptText ? s_pfnRunScriptText(this, text) : RunSkinEventScript(this, text);
    }
    // Only the values travel on: the record lives on the sender's stack.
    if (record->sendFlag)
        return SendHost(record->message, record->wParam, record->lParam);
    return ::PostMessageW(m_hHost, record->message, record->wParam, record->lParam);
}

LRESULT ZXWindowMain::OnTimerMessage(UINT, WPARAM wParam, LPARAM, BOOL&)
{
    // Timer ids go to the manager that Create bound to this window.
    m_pTimerMan->DispatchTimer(wParam);
    return 0;
}

LRESULT ZXWindowMain::OnDestroyMessage(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    // Not consumed, so the default handling of WM_DESTROY still runs.
    bHandled = FALSE;
    if (m_bCapture && ::GetCapture() == CWindow::m_hWnd)
        ::ReleaseCapture();
    m_bCapture = 0;
    m_pCaptureControl = nullptr;
    // Only a window that Create counted gives its count back, and only once.
    if (!m_bCounted)
        return 0;
    m_bCounted = 0;
    // The last window gone takes the shared tooltip with it; the static is cleared first so
    // nothing reaches the tip while it closes.
    if (--s_liveWindows == 0 && s_pTooltip) {
        ZXSubTooltipWindow* tooltip = s_pTooltip;
        s_pTooltip = nullptr;
        if (tooltip->m_hWnd)
            ::SendMessageW(tooltip->m_hWnd, WM_CLOSE, 0, 0);
        delete tooltip;
    }
    return 0;
}
