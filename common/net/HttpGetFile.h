#pragma once

#include <windows.h>

#include <string>

// One URL download over WinInet, into a file or a heap block, on a thread of its own or on the
// caller's. Progress goes to a window through three registered messages, all posted, wParam the
// request id:
extern const UINT WM_HTTPGETFILE_START;     // lParam: content length, -1 when the server gives none
extern const UINT WM_HTTPGETFILE_PROGRESS;  // lParam: bytes received so far
extern const UINT WM_HTTPGETFILE_COMPLETE;  // lParam: 1 success, 0 failure; one per started download

// May the download fetch this URL? Given to HttpGetFile, it decides the URL itself and every
// redirect's target; redirects are then followed by hand, at most five, never from https to http.
typedef BOOL (*HttpUrlFilter)(LPCWSTR url);

// The overall time a download may take unless its caller says otherwise.
const DWORD HTTPGETFILE_DEADLINE_MS = 120000;

// Returns 0 when the URL cannot be canonicalised, the agent is longer than 511 characters or the
// file cannot be created; synchronously the download's result (1 or 0); otherwise 1 once the
// worker thread runs.
// - toFile with a file name: the body goes to a new file beside the target, which replaces the
//   target only on success, so a failed or cancelled download leaves the old file as it was.
//   toFile without a file name reads the body and drops it.
// - memory mode: *buffer receives a block from new[] (free it with delete[]) holding the body
//   and one zero byte, NULL on failure; *byteCount the body length. Either may be absent.
// - A body that ends before the length its server announced is a failure, not a short file.
// - byteLimit: stop with success once at least this many bytes arrived (-1: no limit); the body
//   may pass it by up to one read of 10,240 bytes.
// Asynchronously the out addresses are written from the worker thread: keep them valid until
// WM_HTTPGETFILE_COMPLETE.
// - urlFilter: a URL it refuses is not fetched (0 at once for the URL given; a refused redirect
//   ends the download as failed). Without one no redirect is followed: a 3xx answer fails the
//   download (the URL did open: HttpGetFileLastOpenFailed stays 0).
// - Every connect, send and receive is bounded (10 s to connect, 30 s without progress), and the
//   whole download must end within deadlineMs of the call (INFINITE: no overall limit, for a
//   download the member can cancel); past it the download fails after the piece that arrived.
//   A synchronous call with a deadline returns by it even while the server still sends its
//   response head: the transfer then runs on a worker the call waits for; one given up on keeps
//   its body, results and session to itself, never replaces the target file, and ends with its
//   own time-outs.
// The narrow form takes ANSI text (the launcher's build) and behaves the same.
BOOL HttpGetFile(LPCWSTR url, LPCWSTR fileName, HWND notifyWindow, int* requestId, BOOL synchronous,
                 LPCWSTR userAgent, int byteLimit, BOOL toFile, char** buffer = nullptr,
                 int* byteCount = nullptr, int threadPriority = THREAD_PRIORITY_NORMAL,
                 int* contentLength = nullptr, LPCWSTR extraHeaders = nullptr,
                 HttpUrlFilter urlFilter = nullptr, DWORD deadlineMs = HTTPGETFILE_DEADLINE_MS);
BOOL HttpGetFile(LPCSTR url, LPCSTR fileName, HWND notifyWindow, int* requestId, BOOL synchronous,
                 LPCSTR userAgent, int byteLimit, BOOL toFile, char** buffer = nullptr,
                 int* byteCount = nullptr, int threadPriority = THREAD_PRIORITY_NORMAL,
                 int* contentLength = nullptr, LPCSTR extraHeaders = nullptr,
                 HttpUrlFilter urlFilter = nullptr, DWORD deadlineMs = HTTPGETFILE_DEADLINE_MS);

// Whether the last synchronous download could not open its URL (no connection, no answer); every
// synchronous download clears it first.
BOOL HttpGetFileLastOpenFailed();

// The URL's own HTTP status, a redirect's (3xx) included: its target is never asked; 0 when the
// URL cannot be canonicalised or the agent is too long, -1 when no answer came.
int HttpGetStatusCode(LPCWSTR url, LPCWSTR userAgent, LPCWSTR extraHeaders = nullptr);

// The target of a redirect that `from` answered with the Location `location`, resolved against
// `from`: empty when it leads from https to http or the filter refuses it.
std::wstring HttpRedirectTarget(LPCWSTR from, LPCWSTR location, HttpUrlFilter urlFilter);

// Where a URL leads: its redirects followed by hand, as a download with the filter follows them
// (the URL itself and every target through the filter, never from https to http, at most five),
// without reading a body. The whole walk ends within deadlineMs.
enum EHttpRedirects
{
    HTTPREDIRECTS_FINAL,      // *finalUrl: the URL that answered with no redirect (the URL as given
                              // when it answered so at once, or with a redirect to nowhere)
    HTTPREDIRECTS_REFUSED,    // a redirect the filter or the https rule refused, or a sixth one
    HTTPREDIRECTS_NO_ANSWER,  // no answer (in time), or a URL the filter refuses or that is no URL
};
EHttpRedirects HttpFollowRedirects(LPCWSTR url, LPCWSTR userAgent, HttpUrlFilter urlFilter, DWORD deadlineMs,
                                   std::wstring* finalUrl);

// Asks running downloads to stop (requestId -1: all of them); each ends as failed after its
// current read. Waits up to 10 s for all to end (-1), or 1 s for the named one to take the
// request; 1 when that happened in time.
int HttpGetFileCancel(int requestId);
