// Registered messages the pipeline's outputs post to their owner window.
#pragma once

#include <windows.h>

// wParam 0 connected, 1 connect or request failed, 2 send failed, 3 ended on request; lParam the
// HTTP client's last status.
extern const UINT WM_HTTPPOST_NOTIFY;
// wParam 0 file opened, 1 a write failed, 2 recording ended; lParam 0.
extern const UINT WM_FILEWRITE_NOTIFY;
