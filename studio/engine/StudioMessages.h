// The studio's own registered window messages, registered by name once, in one place, so that every
// window and control of the process agrees on their numbers.
#pragma once

#include <windows.h>

// Engine to main window. wParam the new EStudioState, lParam 0 (posted).
extern const UINT WM_ZCSTUDIO_STATE;
// Engine to main window. wParam points at an SJobFinish valid only during the call, lParam 0 (sent).
extern const UINT WM_ZCSTUDIO_JOBFINISH;
// Engine to main window. wParam an EStudioError; lParam per error (sent, or posted for error 4).
extern const UINT WM_ZCSTUDIO_ERROR;
// Engine to main window: a stopped recording's file is whole and closed (its tail reached the disk
// after the stop had returned). wParam 0, lParam 0 (posted). A recording that ends otherwise is
// error 4.
extern const UINT WM_ZCSTUDIO_RECORDING_ENDED;
// Browser drop-down to its owner. wParam the dialog's window handle, lParam 0 (posted).
extern const UINT WM_ZCSTUDIO_BROWSER_NAVIGATE;
// Category combo box to its parent. wParam the control's window handle, lParam 0 (sent).
extern const UINT WM_ZCSTUDIO_CATECOMBO_CLICK;
// Enter-edit box to its parent. wParam the control's window handle, lParam 0 (sent).
extern const UINT WM_ZCSTUDIO_ENTEREDIT_ENTER;
