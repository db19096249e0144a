// The debug trace channel: one line of text at a time to an outside trace viewer, a program that
// owns a top-level window of class "RECV_CLASS" titled "RECV" and takes the text as an ANSI
// WM_COPYDATA record (data word 0, byte count including the terminating zero).
//
// The format grammar is the framework's (Microsoft printf: %s takes text of the format's own
// width). The arguments are typed templates, as in CString::Format, so a CString may be passed
// for %s directly; nothing is formatted unless a viewer window exists.
#pragma once

#include "framework.h"

// Longest text DebugTrace sends, in characters of the format's width; longer texts are cut.
const int DEBUG_TRACE_MAX_CHARS = 4095;

// How long one send waits for the viewer: a hung viewer must not stall a streaming thread.
const UINT DEBUG_TRACE_SEND_TIMEOUT_MS = 500;

// The viewer window, or NULL when no viewer runs.
HWND FindDebugTraceWindow();

// Converts the wide text to the calling thread's ANSI code page and sends it to the viewer.
// Result: the viewer's answer, or 0 when no viewer exists or the send failed or timed out.
LRESULT SendDebugTraceText(HWND hViewer, const wchar_t* text);
// Narrow text goes out unchanged (the launcher's ANSI build works in the ANSI code page).
LRESULT SendDebugTraceText(HWND hViewer, const char* text);

LRESULT DebugTraceArgs(const wchar_t* format, const zf::FormatArg* args, size_t count);
LRESULT DebugTraceArgs(const char* format, const zf::FormatArg* args, size_t count);
void ScriptDebugTraceArgs(const wchar_t* format, const zf::FormatArg* args, size_t count);

// At most DEBUG_TRACE_MAX_CHARS characters reach the viewer. Result: the send's result
// (0 when no viewer).
template <class... A>
inline LRESULT DebugTrace(const wchar_t* format, const A&... args)
{
    const zf::FormatArg list[] = {zf::FormatArg(args)..., zf::FormatArg()};
    return DebugTraceArgs(format, list, sizeof...(A));
}

// The launcher's narrow channel: an ANSI text with the same cap, sent unconverted.
template <class... A>
inline LRESULT DebugTrace(const char* format, const A&... args)
{
    const zf::FormatArg list[] = {zf::FormatArg(args)..., zf::FormatArg()};
    return DebugTraceArgs(format, list, sizeof...(A));
}

// As DebugTrace, but without a length cap (the script engine's "@@r" error reports).
template <class... A>
inline void ScriptDebugTrace(const wchar_t* format, const A&... args)
{
    const zf::FormatArg list[] = {zf::FormatArg(args)..., zf::FormatArg()};
    ScriptDebugTraceArgs(format, list, sizeof...(A));
}
