// The registered messages the viewer posts to its own window. Registered by name when the module
// loads, so that a host and a graph in the same process agree on the numbers.
#pragma once

#include <windows.h>

extern const UINT WM_GRAPHNOTIFY;
extern const UINT WM_ZM_PLAYBACK_READY;
extern const UINT WM_ZM_PLAYBACK_EOF;
extern const UINT WM_ZM_PLAYBACK_STATE;
extern const UINT WM_ZM_PLAYBACK_ERROR;
