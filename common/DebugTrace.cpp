#include "DebugTrace.h"

#include <string>
#include <vector>

HWND FindDebugTraceWindow()
{
    return FindWindowW(L"RECV_CLASS", L"RECV");
}

LRESULT SendDebugTraceText(HWND hViewer, const char* text)
{
    COPYDATASTRUCT record;
    record.dwData = 0;
    record.cbData = static_cast<DWORD>(strlen(text) + 1);
    record.lpData = const_cast<char*>(text);
    // SendMessage would wait for ever on a viewer that stopped pumping; the bound keeps the
    // tracing thread going, and a window the system already counts as hung costs nothing.
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(hViewer, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&record),
                             SMTO_NORMAL | SMTO_ABORTIFHUNG, DEBUG_TRACE_SEND_TIMEOUT_MS, &result))
        return 0;
    return static_cast<LRESULT>(result);
}

LRESULT SendDebugTraceText(HWND hViewer, const wchar_t* text)
{
    // The viewer reads ANSI text of the sender's code page.
    const int needed = WideCharToMultiByte(CP_THREAD_ACP, 0, text, -1, NULL, 0, NULL, NULL);
    if (needed <= 0)
        return 0;
    std::vector<char> ansi(static_cast<size_t>(needed) + 1, 0);
    WideCharToMultiByte(CP_THREAD_ACP, 0, text, -1, ansi.data(), needed, NULL, NULL);
    return SendDebugTraceText(hViewer, ansi.data());
}

namespace {

// Tracing is meant to be free when nobody watches: look first, format only for a viewer.
template <class TChar>
LRESULT FormatAndSend(const TChar* format, const zf::FormatArg* args, size_t count, bool cut)
{
    HWND hViewer = FindDebugTraceWindow();
    if (!hViewer || !format)
        return 0;
    std::basic_string<TChar> text;
    zf::FormatArgs(text, format, args, count);
    if (cut && text.size() > static_cast<size_t>(DEBUG_TRACE_MAX_CHARS))
        text.resize(DEBUG_TRACE_MAX_CHARS);
    return SendDebugTraceText(hViewer, text.c_str());
}

}  // namespace

LRESULT DebugTraceArgs(const wchar_t* format, const zf::FormatArg* args, size_t count)
{
    return FormatAndSend(format, args, count, true);
}

LRESULT DebugTraceArgs(const char* format, const zf::FormatArg* args, size_t count)
{
    return FormatAndSend(format, args, count, true);
}

void ScriptDebugTraceArgs(const wchar_t* format, const zf::FormatArg* args, size_t count)
{
    FormatAndSend(format, args, count, false);
}
