// The input side of the line-driven probe programs: commands come one a line on stdin, a reader
// thread posts each to the main thread, and the main thread handles them between window messages.
// Fields of a command are separated by '|'.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace zcprobe {

inline std::vector<std::wstring> SplitFields(const std::wstring& text)
{
    std::vector<std::wstring> parts;
    size_t start = 0;
    for (;;) {
        const size_t bar = text.find(L'|', start);
        parts.push_back(text.substr(start, bar == std::wstring::npos ? std::wstring::npos : bar - start));
        if (bar == std::wstring::npos)
            return parts;
        start = bar + 1;
    }
}

// A command line's first word, and the rest after its space (empty without one).
inline void SplitCommand(const std::wstring& line, std::wstring& command, std::wstring& rest)
{
    const size_t space = line.find(L' ');
    command = line.substr(0, space);
    rest = space == std::wstring::npos ? L"" : line.substr(space + 1);
}

inline std::wstring Widen(const std::string& text)
{
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring out(n > 0 ? n - 1 : 0, L'\0');
    if (n > 1)
        MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &out[0], n);
    return out;
}

namespace detail {
struct ReaderArgs {
    DWORD thread;
    UINT message;
};

inline DWORD WINAPI ReadStdin(void* param)
{
    const ReaderArgs args = *static_cast<ReaderArgs*>(param);
    delete static_cast<ReaderArgs*>(param);
    char buffer[4096];
    std::string pending;
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD got = 0;
    for (;;) {
        const BOOL ok = ReadFile(in, buffer, sizeof(buffer), &got, nullptr);
        if (!ok || got == 0)
            break;
        pending.append(buffer, got);
        size_t nl;
        while ((nl = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (!line.empty())
                PostThreadMessageW(args.thread, args.message, 0, reinterpret_cast<LPARAM>(new std::wstring(Widen(line))));
        }
    }
    // The end of the input is a quit: a driver that went away must not leave anything running.
    PostThreadMessageW(args.thread, args.message, 0, reinterpret_cast<LPARAM>(new std::wstring(L"quit")));
    return 0;
}
} // namespace detail

// Starts the reader: every line of stdin reaches the calling thread as `message` with lParam a new
// std::wstring (the receiver deletes it); the end of the input posts "quit". The calling thread
// must have its message queue already.
inline HANDLE StartStdinReader(UINT message)
{
    auto* args = new detail::ReaderArgs{GetCurrentThreadId(), message};
    HANDLE reader = CreateThread(nullptr, 0, detail::ReadStdin, args, 0, nullptr);
    if (!reader)
        delete args;
    return reader;
}

// Handles window messages for `ms`; command lines that come meanwhile wait in `deferred`, in order.
// `after` runs after each dispatched message.
inline void PumpDeferring(DWORD ms, UINT message, std::vector<std::wstring*>& deferred,
                          const std::function<void()>& after = {})
{
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < ms) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == message) {
                deferred.push_back(reinterpret_cast<std::wstring*>(msg.lParam));
                continue;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            if (after)
                after();
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

// The thread's message loop: command lines go to `handle` (false ends the loop), each followed by
// those deferred meanwhile; a message that `take` takes is not dispatched; `after` runs after each
// dispatched message. Lines left over are freed.
inline void RunCommandLoop(UINT message, std::vector<std::wstring*>& deferred,
                           const std::function<bool(const std::wstring&)>& handle,
                           const std::function<bool(const MSG&)>& take = {}, const std::function<void()>& after = {})
{
    bool running = true;
    MSG msg;
    while (running && GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == message) {
            auto* line = reinterpret_cast<std::wstring*>(msg.lParam);
            running = handle(*line);
            delete line;
            while (running && !deferred.empty()) {
                line = deferred.front();
                deferred.erase(deferred.begin());
                running = handle(*line);
                delete line;
            }
            continue;
        }
        if (take && take(msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
        if (after)
            after();
    }
    for (std::wstring* line : deferred)
        delete line;
    deferred.clear();
}

} // namespace zcprobe
