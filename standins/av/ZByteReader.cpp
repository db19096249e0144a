#include "ZByteReader.h"

#include <wininet.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

class ZFileReader : public ZByteReader {
public:
    explicit ZFileReader(HANDLE file) : m_file(file) {}
    ~ZFileReader() override { CloseHandle(m_file); }

    int Read(uint8_t* buffer, int size) override
    {
        // A demuxer that trusts a size in the file may ask for far more than the file holds; the
        // system then prepares the whole of the caller's buffer for a read that brings a few bytes.
        // The file may still grow (a recording): what it holds is asked for now, each time.
        LARGE_INTEGER zero = {}, at, length;
        if (SetFilePointerEx(m_file, zero, &at, FILE_CURRENT) && GetFileSizeEx(m_file, &length))
            size = int(std::max<LONGLONG>(0, std::min<LONGLONG>(size, length.QuadPart - at.QuadPart)));
        DWORD got = 0;
        if (size == 0)
            return 0;
        if (!ReadFile(m_file, buffer, DWORD(size), &got, nullptr)) {
            m_lastError = HRESULT_FROM_WIN32(GetLastError());
            return -1;
        }
        return int(got);
    }
    int64_t Seek(int64_t position) override
    {
        LARGE_INTEGER to, now;
        to.QuadPart = position;
        if (!SetFilePointerEx(m_file, to, &now, FILE_BEGIN))
            return -1;
        return now.QuadPart;
    }
    int64_t Size() override
    {
        LARGE_INTEGER size;
        return GetFileSizeEx(m_file, &size) ? size.QuadPart : -1;
    }
    bool Seekable() override { return true; }

private:
    HANDLE m_file;
};

// A live stream is read by a thread of its own, so that a read can be given up after the stall
// time-out whatever WinInet does with its own receive time-out. The thread owns the request handle
// with the reader through shared state, and is left to end by itself once its reader has gone: at
// the next bytes that come, or at the receive time-out if the server has fallen silent (closing the
// handle does not end a blocked read under Wine, and would race with the read on the handle).
class ZLivePump {
public:
    static std::shared_ptr<ZLivePump> Start(HINTERNET request)
    {
        auto pump = std::shared_ptr<ZLivePump>(new ZLivePump(request));
        // The thread outlives the filter until its read returns: it holds this module loaded, or a
        // host that frees the module once the filter has gone would leave it running in freed code.
        static const int anchor = 0;
        HMODULE module = nullptr;
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&anchor), &module);
        auto* start = new ThreadStart{pump, module};
        if (!CreateThread(nullptr, 0, &ZLivePump::ThreadProc, start, 0, nullptr)) {
            delete start;
            if (module)
                FreeLibrary(module);
            std::lock_guard<std::mutex> lock(pump->m_mutex);
            pump->m_ended = true;
            pump->m_error = E_OUTOFMEMORY;
        }
        return pump;
    }
    ~ZLivePump() { InternetCloseHandle(m_request); }

    // Bytes read; 0 at the end; -1 on a failure or when nothing came for `stallMs`.
    int Read(uint8_t* buffer, int size, DWORD stallMs, HRESULT* error)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_changed.wait_for(lock, std::chrono::milliseconds(stallMs), [&] { return !m_data.empty() || m_ended; })) {
            *error = HRESULT_FROM_WIN32(ERROR_INTERNET_TIMEOUT);
            return -1;
        }
        if (m_data.empty()) {
            *error = m_error;
            return FAILED(m_error) ? -1 : 0;
        }
        int n = 0;
        while (n < size && !m_data.empty()) {
            std::vector<uint8_t>& front = m_data.front();
            const int take = std::min<int>(size - n, int(front.size()) - m_offset);
            memcpy(buffer + n, front.data() + m_offset, size_t(take));
            n += take;
            m_offset += take;
            m_queued -= size_t(take);
            if (m_offset == int(front.size())) {
                m_data.pop_front();
                m_offset = 0;
            }
        }
        m_changed.notify_all();
        return n;
    }
    void Stop()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopped = true;
        m_changed.notify_all();
    }

private:
    struct ThreadStart {
        std::shared_ptr<ZLivePump> pump;
        HMODULE module;
    };

    explicit ZLivePump(HINTERNET request) : m_request(request) {}

    static DWORD WINAPI ThreadProc(LPVOID parameter)
    {
        HMODULE module = nullptr;
        {
            std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(parameter));
            module = start->module;
            Run(std::move(start->pump));
        }
        if (module)
            FreeLibraryAndExitThread(module, 0);
        return 0;
    }

    static void Run(std::shared_ptr<ZLivePump> self)
    {
        std::vector<uint8_t> chunk(64 * 1024);
        for (;;) {
            {
                // Bounded: a reader that stops reading stops the pump.
                std::unique_lock<std::mutex> lock(self->m_mutex);
                self->m_changed.wait(lock, [&] { return self->m_stopped || self->m_queued < 4 * 1024 * 1024; });
                if (self->m_stopped)
                    break;
            }
            // A synchronous read waits until the whole chunk has come: at a live stream's rate that
            // is seconds, and a reader that has gone is noticed only after it. So the pump waits for
            // some bytes and takes what came; asked for no more than that, the read returns at once.
            // When nothing is there the plain read tells the body's end from a stalled server (which
            // the receive time-out then ends).
            DWORD available = 0, got = 0;
            BOOL ok = InternetQueryDataAvailable(self->m_request, &available, 0, 0);
            if (ok)
                ok = InternetReadFile(self->m_request, chunk.data(),
                                      available ? std::min<DWORD>(available, DWORD(chunk.size())) : DWORD(chunk.size()),
                                      &got);
            const DWORD err = ok ? 0 : GetLastError();
            std::lock_guard<std::mutex> lock(self->m_mutex);
            if (!ok || got == 0) {
                self->m_ended = true;
                self->m_error = ok ? S_OK : HRESULT_FROM_WIN32(err);
                self->m_changed.notify_all();
                break;
            }
            self->m_data.emplace_back(chunk.begin(), chunk.begin() + got);
            self->m_queued += got;
            self->m_changed.notify_all();
        }
    }

    HINTERNET m_request;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::vector<uint8_t>> m_data;
    size_t m_queued = 0;
    int m_offset = 0;
    bool m_ended = false;
    bool m_stopped = false;
    HRESULT m_error = S_OK;
};

class ZHttpReader : public ZByteReader {
public:
    ZHttpReader(const wchar_t* url, const ZHttpOptions& options) : m_url(url), m_options(options) {}
    ~ZHttpReader() override
    {
        if (m_pump) {
            m_pump->Stop();
            m_pump.reset();
            m_request = nullptr; // the pump's now
        }
        Close();
        if (m_session)
            InternetCloseHandle(m_session);
    }

    HRESULT Open()
    {
        m_session = InternetOpenW(L"ZevCast", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
        if (!m_session)
            return HRESULT_FROM_WIN32(GetLastError());
        DWORD ms = m_options.openTimeoutMs;
        InternetSetOptionW(m_session, INTERNET_OPTION_CONNECT_TIMEOUT, &ms, sizeof ms);
        InternetSetOptionW(m_session, INTERNET_OPTION_SEND_TIMEOUT, &ms, sizeof ms);
        InternetSetOptionW(m_session, INTERNET_OPTION_RECEIVE_TIMEOUT, &ms, sizeof ms);
        ms = 1;
        InternetSetOptionW(m_session, INTERNET_OPTION_CONNECT_RETRIES, &ms, sizeof ms);
        return OpenAt(0, !m_options.live);
    }

    void Streaming() override
    {
        m_streaming = true;
        DWORD ms = m_options.stallTimeoutMs;
        InternetSetOptionW(m_session, INTERNET_OPTION_RECEIVE_TIMEOUT, &ms, sizeof ms);
        if (m_request)
            InternetSetOptionW(m_request, INTERNET_OPTION_RECEIVE_TIMEOUT, &ms, sizeof ms);
    }

    int Read(uint8_t* buffer, int size) override
    {
        if (!m_request)
            return -1;
        DWORD got = 0;
        if (m_options.live) {
            if (!m_pump)
                m_pump = ZLivePump::Start(m_request);
            const DWORD limit = m_streaming ? m_options.stallTimeoutMs : m_options.openTimeoutMs;
            const int n = m_pump->Read(buffer, size, limit, &m_lastError);
            if (n < 0)
                return -1;
            got = DWORD(n);
        } else if (!InternetReadFile(m_request, buffer, DWORD(size), &got)) {
            m_lastError = HRESULT_FROM_WIN32(GetLastError());
            return -1;
        }
        if (got == 0 && m_length >= 0 && m_position < m_length) {
            // A body cut before its announced length ends like a normal one: it is a failure.
            m_lastError = HRESULT_FROM_WIN32(ERROR_INTERNET_CONNECTION_RESET);
            return -1;
        }
        m_position += got;
        return int(got);
    }
    int64_t Seek(int64_t position) override
    {
        if (position == m_position)
            return position;
        if (!m_seekable)
            return -1;
        return SUCCEEDED(OpenAt(position, true)) ? position : -1;
    }
    int64_t Size() override { return m_length; }
    bool Seekable() override { return m_seekable; }

private:
    void Close()
    {
        if (m_request)
            InternetCloseHandle(m_request);
        m_request = nullptr;
    }

    HRESULT OpenAt(int64_t position, bool askRange)
    {
        Close();
        std::wstring headers;
        if (askRange)
            headers = L"Range: bytes=" + std::to_wstring(position) + L"-\r\n";
        // A redirect fails like any other answer that is not the stream: the program that hands the
        // filter a URL has followed its redirects already, by its own rules.
        const DWORD flags =
            INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_UI | INTERNET_FLAG_NO_AUTO_REDIRECT;
        m_request = InternetOpenUrlW(m_session, m_url.c_str(), headers.empty() ? nullptr : headers.c_str(),
                                     DWORD(headers.size()), flags, 0);
        if (!m_request)
            return HRESULT_FROM_WIN32(GetLastError());
        DWORD status = 0, len = sizeof status;
        HttpQueryInfoW(m_request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &len, nullptr);
        if (status != 200 && status != 206) {
            Close();
            return status == 404 ? HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) : E_FAIL;
        }
        if (position > 0 && status != 206) {
            Close();
            return E_FAIL;
        }
        wchar_t text[128];
        len = sizeof text;
        m_length = -1;
        if (status == 206 && HttpQueryInfoW(m_request, HTTP_QUERY_CONTENT_RANGE, text, &len, nullptr)) {
            const wchar_t* slash = wcschr(text, L'/');
            if (slash && slash[1] != L'*')
                m_length = _wtoi64(slash + 1);
        } else {
            len = sizeof text;
            if (HttpQueryInfoW(m_request, HTTP_QUERY_CONTENT_LENGTH, text, &len, nullptr))
                m_length = _wtoi64(text);
        }
        if (askRange && position == 0)
            m_seekable = status == 206 && m_length >= 0;
        m_position = position;
        return S_OK;
    }

    std::wstring m_url;
    ZHttpOptions m_options;
    HINTERNET m_session = nullptr;
    HINTERNET m_request = nullptr;
    int64_t m_length = -1;
    int64_t m_position = 0;
    bool m_seekable = false;
    bool m_streaming = false;
    std::shared_ptr<ZLivePump> m_pump;
};

class ZAsyncByteReader : public ZByteReader {
public:
    explicit ZAsyncByteReader(IAsyncReader* reader) : m_reader(reader) { m_reader->AddRef(); }
    ~ZAsyncByteReader() override { m_reader->Release(); }

    int Read(uint8_t* buffer, int size) override
    {
        LONGLONG total = 0, available = 0;
        if (FAILED(m_reader->Length(&total, &available)))
            return -1;
        if (m_position >= total)
            return 0;
        if (m_position + size > total)
            size = int(total - m_position);
        const HRESULT hr = m_reader->SyncRead(m_position, size, buffer);
        if (FAILED(hr)) {
            m_lastError = hr;
            return -1;
        }
        m_position += size;
        return size;
    }
    int64_t Seek(int64_t position) override
    {
        m_position = position;
        return position;
    }
    int64_t Size() override
    {
        LONGLONG total = 0, available = 0;
        return SUCCEEDED(m_reader->Length(&total, &available)) ? total : -1;
    }
    bool Seekable() override { return true; }

private:
    IAsyncReader* m_reader;
    int64_t m_position = 0;
};

} // namespace

std::unique_ptr<ZByteReader> ZOpenFileReader(const wchar_t* path, HRESULT* phr)
{
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *phr = HRESULT_FROM_WIN32(GetLastError());
        return nullptr;
    }
    *phr = S_OK;
    return std::make_unique<ZFileReader>(file);
}

std::unique_ptr<ZByteReader> ZOpenHttpReader(const wchar_t* url, const ZHttpOptions& options, HRESULT* phr)
{
    auto reader = std::make_unique<ZHttpReader>(url, options);
    *phr = reader->Open();
    if (FAILED(*phr))
        return nullptr;
    return reader;
}

std::unique_ptr<ZByteReader> ZOpenAsyncReader(IAsyncReader* reader, HRESULT* phr)
{
    *phr = reader ? S_OK : E_POINTER;
    return reader ? std::make_unique<ZAsyncByteReader>(reader) : nullptr;
}
