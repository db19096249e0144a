// The functions skin script calls on its window (find controls by name, change them, show
// message boxes, send commands) and the runner of the event scripts controls hand their window.
// The top skin window uses both unless a test puts others in (ZXWindowMain::SetScriptHooks).
#pragma once

#include "framework.h"

class ZXScript;
class ZXWindowMain;

// What a control that shows web pages offers the "Navigate" native.
class ZXConNavigable {
public:
    virtual void Navigate(const wchar_t* url) = 0;

protected:
    ~ZXConNavigable() = default;
};

// Registers every native with the engine, the window as their object (the last three without).
// False when a name or an alias could not be registered.
bool RegisterSkinNatives(ZXWindowMain* window, ZXScript* script);
// Runs script text a control (or a host) sent in a WM_ZXSTRCMD record: single quotes become
// double quotes, a result goes to the trace channel, a failure becomes the window's error 37 and
// a script-error notice (code 1) to the host. Always 0.
LRESULT RunSkinEventScript(ZXWindowMain* window, const wchar_t* text);
