/*
 * Each name is registered with the system when this file's statics initialise. Every process that
 * registers the same name gets the same message number.
 */
#include "PipelineMessages.h"

const UINT WM_HTTPPOST_NOTIFY = ::RegisterWindowMessageW(L"WM_HTTPPOST_NOTIFY");
const UINT WM_FILEWRITE_NOTIFY = ::RegisterWindowMessageW(L"WM_FILEWRITE_NOTIFY");
const UINT WM_GRAPHNOTIFY = ::RegisterWindowMessageW(L"WM_GRAPHNOTIFY");
const UINT WM_ZEV_PLAYBACK_READY = ::RegisterWindowMessageW(L"WM_ZEV_PLAYBACK_READY");
const UINT WM_ZEV_PLAYBACK_STATE = ::RegisterWindowMessageW(L"WM_ZEV_PLAYBACK_STATE");
const UINT WM_ZEV_PLAYBACK_EOF = ::RegisterWindowMessageW(L"WM_ZEV_PLAYBACK_EOF");
const UINT WM_ZEV_PLAYBACK_CLOSED = ::RegisterWindowMessageW(L"WM_ZEV_PLAYBACK_CLOSED");
