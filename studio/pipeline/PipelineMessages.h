// Registered messages the pipeline's outputs post to their owner window.
#pragma once

#include <windows.h>

// wParam 0 connected, 1 connect or request failed, 2 send failed, 3 ended on request; lParam the
// HTTP client's last status.
extern const UINT WM_HTTPPOST_NOTIFY;
// wParam 0 file opened, 1 a write failed, 2 recording ended; lParam 0.
extern const UINT WM_FILEWRITE_NOTIFY;

// Filter-graph events for the notify window; lParam names the graph (CGraphMain*) whose events are due.
extern const UINT WM_GRAPHNOTIFY;
// wParam 0, lParam 0: the graph has been built.
extern const UINT WM_ZEV_PLAYBACK_READY;
// wParam the new playback state, lParam 0.
extern const UINT WM_ZEV_PLAYBACK_STATE;
// wParam 0 normal end, 0xE01 the writer could not start encoding, 0xE02 the writer failed while
// encoding (or its second pass could not start), 0xE10 the graph aborted; lParam 0.
extern const UINT WM_ZEV_PLAYBACK_EOF;
// Registered with the others; never posted.
extern const UINT WM_ZEV_PLAYBACK_CLOSED;
