// The registered messages between skin controls, their skin window and the window's host.
#pragma once

#include <windows.h>

#include <cstddef>

// Top skin window to its host: wParam a code (0 hover changed, 1 script error, 2 and 3 around a
// popup menu, 4 focus lost), lParam by code.
extern const UINT WM_ZXSKIN_NOTIFY;
// Control to its window: wParam the address of an SNotifyRecord, lParam 0.
extern const UINT WM_ZXSKINCONTROL_NOTIFY;
// Control to its window, sent: wParam the control (or null); repaint its rectangle now.
extern const UINT WM_ZXSKINCONTROL_INVALIDCONTROL;
// Control to its window, posted: wParam the control; relayout, rebuild, repaint.
extern const UINT WM_ZXSKINCONTROL_REFRESHCONTROL;
// Inner message of a notify record whose wParam is script text to run.
extern const UINT WM_ZXSTRCMD;

// WM_ZXSKIN_NOTIFY code 2: a popup-menu button is about to open its menu (lParam the address of
// this record); the host may change the popup menu's items.
struct SZxPopupMenuOpen {
    HMENU hMenu;       // the menu resource
    HMENU hPopupMenu;  // the submenu that opens
    int nMenuID;
    int nSubMenu;
};
static_assert(offsetof(SZxPopupMenuOpen, nMenuID) == 2 * sizeof(void*));
// WM_ZXSKIN_NOTIFY code 3: the menu closed (command 0: nothing chosen). A host answer other than
// 0 keeps the button from sending the command.
struct SZxPopupMenuResult {
    int nMenuID;
    int nCommand;
};

// Slider to its window's host (sent): wParam the position, lParam the slider's control id.
// A press or a drag step; the end of a drag; a new value under the pointer (seek previews).
extern const UINT WM_ZXCONSLIDER_POSCHANGE;
extern const UINT WM_ZXCONSLIDER_POSCHANGE_END;
extern const UINT WM_ZXCONSLIDER_POSSCANNING;
// The list box's selection changed (wParam: its ID); the highlight message is registered, never sent.
extern const UINT ZXLBM_ITEMCHANGED;
extern const UINT ZXLBM_ITEMHIGHLIGHTCHANGED;
