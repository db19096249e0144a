/*
 * Implements the skin push button and a button that opens a popup menu. ParseAttributes reads the
 * button type, the frame count Split, the image set, the text slots and an optional event script.
 * A button's natural size is one frame of the current image. The mouse handlers move m_nState
 * between normal, hover and pressed, FrameForState maps that state to an image frame through
 * kSplitFrames, and Paint draws the frame and the state's text slot. A release inside the button
 * runs the script or posts WM_COMMAND. The menu variant then tracks a popup menu and reports it to
 * the skin host.
 */
#include "ZXConButton.h"

#include "ZDib.h"
#include "ZXConAttributes.h"
#include "ZXConStatic.h"
#include "ZXSkinErrors.h"
#include "ZXSkinMessages.h"
#include "ZXWindowMain.h"
#include "ui/Win32Ui.h"

#include <cstdlib>

namespace {

// Frames of normal, hover, pressed and disabled for each split.
struct SplitFrames {
    int split;
    int frames[4];
};
// For example, with Split 2 the normal, hover and disabled states use frame 0 and pressed uses
// frame 1. Split -3 has three frames, and disabled reuses frame 0.
const SplitFrames kSplitFrames[] = {
    {1, {0, 0, 0, 0}}, {2, {0, 0, 1, 0}}, {3, {0, 0, 1, 0}},
    {4, {0, 1, 2, 3}}, {5, {0, 1, 2, 3}}, {-3, {0, 1, 2, 0}},
};

}  // namespace

ZXConButton::ZXConButton(ZXWindowBase* owner)
    : ZXConBase(owner),
      m_images(),
      m_nCurrentImage(0),
      m_pCurrentImage(nullptr),
      m_pColorImage(nullptr),
      m_clrControl(0),
      m_nButtonType(TYPE_UNPARSED),
      m_nReserved1(0),
      m_nSplit(1),
      m_nState(STATE_NORMAL),
      m_nPressedKind(0),
      m_nNaturalWidth(0),
      m_nNaturalHeight(0),
      m_bFrameDrawing(0),
      m_nReserved2(0)
{
    // This is the text format before any attributes are parsed.
    m_nTextFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
}

// Only the colour image is deleted here, not the m_images entries.
ZXConButton::~ZXConButton() { delete m_pColorImage; }

bool ZXConButton::ParseAttributes(HWND hWnd, ZDib* backBuffer, CXmlNode* element)
{
    CString value;
    if (!element->GetAttribute(L"ButtonControlType", value)) {
        SetError(ZXERR_MISSING_ATTRIBUTE, L"%s", L"ButtonControlType");
        return false;
    }
    if (value == L"bitmap" || value == L"framebitmap" || value == L"fillframe") {
        m_nButtonType = TYPE_IMAGE;
        // "framebitmap" and "fillframe" stretch the frame by nine-part drawing, while "bitmap"
        // draws the cell at its own size.
        m_bFrameDrawing = value != L"bitmap";
    } else if (value == L"transparent") {
        m_nButtonType = TYPE_TRANSPARENT;
    } else if (value == L"color") {
        m_nButtonType = TYPE_COLOR;
    } else {
        SetError(ZXERR_BAD_ATTRIBUTE_VALUE, L"%s=%s", L"ButtonControlType", value.GetString());
        return false;
    }
    // A missing Split means 4 frames, unlike the constructor's 1.
    m_nSplit = 4;
    if (element->GetAttribute(L"Split", value)) {
        static const wchar_t* const kSplits[] = {L"1", L"2", L"3", L"4", L"5", L"-3"};
        bool known = false;
        // Only these exact texts pass, so "04" or "6" is an error, and "-3" parses to -3.
        for (const wchar_t* split : kSplits)
            known = known || value == split;
        if (!known) {
            SetError(ZXERR_BAD_ATTRIBUTE_VALUE, L"%s=%s", L"Split", value.GetString());
            return false;
        }
        m_nSplit = _wtoi(value);
    }
    if (m_nButtonType == TYPE_COLOR && element->GetAttribute(L"ControlColor", value))
        m_clrControl = ParseColor(value);
    if (m_nButtonType == TYPE_IMAGE) {
        bool hasImage = false;
        if (!ReadImageSet(this, element, m_images, &hasImage))
            return false;
        if (!hasImage) {
            SetError(ZXERR_MISSING_ATTRIBUTE, L"%s", L"Image");
            return false;
        }
        m_pCurrentImage = m_images[0];
    }
    if (!ReadTextAttributes(this, element, 4, false))
        return false;
    element->GetAttribute(L"OnEvent", m_strEventScript);
    const int defaultImage = ReadDefaultImageNum(element, m_images);
    if (!ZXConBase::ParseAttributes(hWnd, backBuffer, element))
        return false;
    if (defaultImage >= 0)
        SetImageNum(defaultImage, TRUE);
    UpdateNaturalSize();
    return true;
}

void ZXConButton::UpdateNaturalSize()
{
    if (!m_pCurrentImage)
        return;
    // For example, a 400-pixel image with Split 4 gives a width of 100, and with Split -3 it gives
    // 133 after integer division.
    m_nNaturalWidth = m_pCurrentImage->GetWidth() / std::abs(m_nSplit);
    m_nNaturalHeight = m_pCurrentImage->GetHeight();
}

bool ZXConButton::SetImageNum(int index, BOOL bRedraw)
{
    // There are six image slots. An empty slot is refused, and a change of image resets the state
    // to normal.
    if (index < 0 || index >= 6 || !m_images[index])
        return false;
    m_nCurrentImage = index;
    m_pCurrentImage = m_images[index];
    m_nState = STATE_NORMAL;
    UpdateNaturalSize();
    if (bRedraw)
        Invalidate();
    return true;
}

bool ZXConButton::RunEventScript()
{
    if (m_strEventScript.IsEmpty())
        return false;
    // wParam carries the address of the script text, which stays owned by the button.
    SendNotify(WM_ZXSTRCMD, reinterpret_cast<WPARAM>(m_strEventScript.GetString()), 0);
    return true;
}

void ZXConButton::GetRect(RECT* rect)
{
    // Before layout gives the control a rectangle, it reports its natural size at its left-top
    // corner.
    if (IsRectEmpty(&m_rect))
        ::SetRect(rect, m_rect.left, m_rect.top, m_rect.left + m_nNaturalWidth, m_rect.top + m_nNaturalHeight);
    else
        *rect = m_rect;
}

bool ZXConButton::ParseLayout(CXmlNode* element, SLayoutParam* layout, int* errorCode)
{
    if (!ZXConBase::ParseLayout(element, layout, errorCode))
        return false;
    if (m_pCurrentImage)
        ApplyAutosize(this, element, layout, m_pCurrentImage->GetWidth() / std::abs(m_nSplit),
                      m_pCurrentImage->GetHeight(), true);
    return true;
}

void ZXConButton::OnSize(int cx, int cy)
{
    // Only a colour button rebuilds its fill image at the new size, and the base OnSize is not
    // called.
    if (m_nButtonType == TYPE_COLOR)
        FillColorImage(m_pColorImage, cx, cy, m_clrControl, true);
}

int ZXConButton::FrameForState() const
{
    for (const SplitFrames& entry : kSplitFrames)
        if (entry.split == m_nSplit)
            return entry.frames[m_bEnable ? m_nState : 3];
    return 0;
}

int ZXConButton::Paint()
{
    const int width = m_rect.right - m_rect.left, height = m_rect.bottom - m_rect.top;
    if (width <= 0 || height <= 0 || !m_pBackBuffer)
        return 1;
    if (!IsTooSmall()) {
        ZDib& back = *m_pBackBuffer;
        if (m_nButtonType == TYPE_IMAGE && m_pCurrentImage && !m_pCurrentImage->IsEmpty()) {
            const int frames = std::abs(m_nSplit);
            const int frame = FrameForState();
            if (m_bFrameDrawing) {
                const int frameWidth = m_pCurrentImage->GetWidth() / frames;
                const RECT source = {frame * frameWidth, 0, (frame + 1) * frameWidth, m_pCurrentImage->GetHeight()};
                DrawNinePart(*m_pCurrentImage, back, source, m_rect, true, true);
            } else {
                m_pCurrentImage->DrawCell(back, m_rect.left, m_rect.top, frames, frame, 1, 0, true, -1);
            }
        } else if (m_nButtonType == TYPE_COLOR && m_pColorImage && !m_pColorImage->IsEmpty()) {
            m_pColorImage->Copy(back, m_rect.left, m_rect.top, 0, 0, width, height);
        }
        int slot = 0;
        // The text slot follows the state and falls back to slot 0 when the button is disabled or
        // the state's slot is empty. For example, hover with an empty m_strText[1] draws slot 0.
        if (m_bEnable && m_nState >= 0 && m_nState < kTextSlots && !m_strText[m_nState].IsEmpty())
            slot = m_nState;
        DrawTextSlot(slot);
    }
    return ZXConBase::Paint();
}

bool ZXConButton::Inside(int x, int y)
{
    RECT bounds;
    GetRect(&bounds);
    // The coordinates are relative to the control, so only the size is tested.
    return x >= 0 && y >= 0 && x < bounds.right - bounds.left && y < bounds.bottom - bounds.top;
}

BOOL ZXConButton::OnMouseMove(int x, int y, BOOL, int* pTrackLeave)
{
    // Only a normal button turns to hover, so a pressed button keeps its look while the mouse
    // moves.
    if (!Inside(x, y) || m_nState != STATE_NORMAL)
        return FALSE;
    m_nState = STATE_HOVER;
    // When TracksLeave is false, the hover state is still set but no leave tracking is asked for.
    if (!TracksLeave())
        return FALSE;
    *pTrackLeave = 1;
    return TRUE;
}

BOOL ZXConButton::OnMouseLeave()
{
    if (m_nState != STATE_HOVER)
        return FALSE;
    m_nState = STATE_NORMAL;
    if (!TracksLeave())
        return FALSE;
    Invalidate();
    return TRUE;
}

BOOL ZXConButton::OnButtonDown(int kind, int, int, int* pCapture)
{
    // Only one press is handled at a time. Kind 3 is always refused, and kind 2 is refused unless
    // a right command or a second id exists.
    if (!m_bEnable || m_nPressedKind || IsTooSmall())
        return FALSE;
    if ((kind == 2 && !m_RCMD && !m_ID2) || kind == 3)
        return FALSE;
    m_nState = STATE_PRESSED;
    m_nPressedKind = kind;
    *pCapture = 1;
    return TRUE;
}

BOOL ZXConButton::OnButtonUp(int kind, int x, int y, BOOL)
{
    // A double-click press ends with the left button's release: without this the button would
    // stay pressed and refuse every later press.
    const bool matches = kind == m_nPressedKind || (m_nPressedKind == 4 && kind == 1);
    if (m_nState != STATE_PRESSED || !matches)
        return FALSE;
    // The kind is saved before it is cleared, because the choice of command below needs it.
    const int pressed = m_nPressedKind;
    const bool inside = Inside(x, y);
    m_nState = inside ? STATE_HOVER : STATE_NORMAL;
    m_nPressedKind = 0;
    if (inside) {
        if (pressed == 1 || pressed == 4) {
            if (!RunEventScript())
                PostNotify(WM_COMMAND, static_cast<WPARAM>(m_CMD ? m_CMD : m_ID), 0);
        } else {
            PostNotify(WM_COMMAND, static_cast<WPARAM>(m_RCMD ? m_RCMD : m_ID2), 0);
        }
    }
    // Redraws even after a release outside the button, so the pressed look is removed.
    Refresh();
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Popup-menu button

ZXConPopupMenuButton::ZXConPopupMenuButton(ZXWindowBase* owner)
    : ZXConButton(owner), m_nMenuID(0), m_nSubMenu(0), m_nMenuPosition(1), m_bJustClosed(0)
{
}

ZXConPopupMenuButton::~ZXConPopupMenuButton() = default;

bool ZXConPopupMenuButton::ParseAttributes(HWND hWnd, ZDib* backBuffer, CXmlNode* element)
{
    if (!ZXConButton::ParseAttributes(hWnd, backBuffer, element))
        return false;
    CString value, menu;
    if (element->GetAttribute(L"MenuPosition", value)) {
        if (value == L"up" || value == L"down") {
            // 1 is down and 0 is up, and the default from the constructor is down.
            m_nMenuPosition = value == L"down";
        } else {
            SetError(ZXERR_BAD_ATTRIBUTE_VALUE, L"%s=%s", L"MenuPosition", value.GetString());
            return false;
        }
    }
    int subMenu = 0;
    // Without both attributes the control stays a plain button, with no error.
    if (!element->GetAttribute(L"MenuID", menu) || !element->GetAttributeInt(L"SubMenu", subMenu))
        return true;
    auto* window = dynamic_cast<ZXWindowMain*>(m_pOwner);
    int id = 0;
    if (!window || !window->GetControlIDByName(menu, &id, TRUE)) {
        SetError(ZXERR_BAD_MENU_ID, L"%s", menu.GetString());
        return false;
    }
    m_nMenuID = id;
    m_nSubMenu = subMenu;
    return true;
}

BOOL ZXConPopupMenuButton::OnButtonUp(int kind, int x, int y, BOOL bCaptured)
{
    if (!ZXConButton::OnButtonUp(kind, x, y, bCaptured))
        return FALSE;
    // A release outside the button only ends the press.
    if (!Inside(x, y))
        return TRUE;
    if (!m_nMenuID) {
        m_nState = STATE_NORMAL;
        return TRUE;
    }
    // This release is the one that closed the menu by clicking the button, so it is swallowed
    // rather than opening the menu again.
    if (m_bJustClosed) {
        m_bJustClosed = 0;
        return TRUE;
    }
    HMENU menu = ::LoadMenuW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(m_nMenuID));
    if (!menu)
        return FALSE;
    HMENU popup = ::GetSubMenu(menu, m_nSubMenu);
    HMENU ownPopup = nullptr;
    if (!popup)
        popup = ownPopup = ::CreatePopupMenu();
    if (!popup) {
        ::DestroyMenu(menu);
        return FALSE;
    }

    RECT button;
    GetScreenRect(&button);
    POINT cursor = {};
    ZXWindowBase::GetSkinCursorPos(&cursor);
    RECT work = {};
    GetMonitorRectsFromPoint(cursor, &work, nullptr);
    // The menu height is estimated as item count times the menu-size metric. With "up", the menu
    // goes below only when it would run past the top of the work area. For example, with work.top
    // 0, button.top 150 and an extent of 200, it goes below.
    const int extent = ::GetMenuItemCount(popup) * ::GetSystemMetrics(SM_CYMENUSIZE);
    bool below = m_nMenuPosition == 1 ? work.bottom >= button.bottom + extent : work.top >= button.top - extent;
    const UINT flags = TPM_RETURNCMD | TPM_RIGHTBUTTON | (below ? TPM_TOPALIGN : TPM_BOTTOMALIGN);
    const int menuX = button.left, menuY = below ? button.bottom : button.top;

    SZxPopupMenuOpen open = {menu, popup, m_nMenuID, m_nSubMenu};
    NotifySkinHost(2, reinterpret_cast<LPARAM>(&open));
    // The pressed look is held while the menu is open, and m_bJustClosed is set before tracking so
    // a click on the button that closes the menu is caught.
    m_nState = STATE_PRESSED;
    m_bJustClosed = 1;
    Invalidate();
    // With TPM_RETURNCMD the chosen item's id is returned, or 0 when the menu is dismissed.
    const int command = static_cast<int>(::TrackPopupMenu(popup, flags, menuX, menuY, 0, m_hWnd, nullptr));
    ::PostMessageW(m_hWnd, WM_NULL, 0, 0);
    m_nState = STATE_NORMAL;
    Invalidate();

    SZxPopupMenuResult result = {m_nMenuID, command};
    // When the host returns zero, the result is posted as WM_COMMAND, even when the command is 0.
    if (NotifySkinHost(3, reinterpret_cast<LPARAM>(&result)) == 0)
        PostNotify(WM_COMMAND, static_cast<WPARAM>(command), 0);
    POINT after = {};
    ZXWindowBase::GetSkinCursorPos(&after);
    GetScreenRect(&button);
    // A click on the button itself closed the menu: that click's release must not open it again.
    if (command != 0 || !::PtInRect(&button, after))
        m_bJustClosed = 0;
    // The popup made here is not part of the loaded menu, so it is destroyed on its own.
    if (ownPopup)
        ::DestroyMenu(ownPopup);
    ::DestroyMenu(menu);
    return TRUE;
}
