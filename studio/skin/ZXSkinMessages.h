// The registered messages between skin controls, their skin window and the window's host.
#pragma once

#include <windows.h>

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
