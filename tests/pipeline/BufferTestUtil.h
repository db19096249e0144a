// What the stream buffer tests share: a reference holder, a clock the test moves, bounded waits.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>

#include "OggFixtures.h"
#include "ZOggStreamBuffer.h"

// Holds one reference, as the broadcast engine does through IZOggStream.
class BufferRef {
public:
    explicit BufferRef(ZOggStreamBuffer* buffer) : m_buffer(buffer) { m_buffer->NonDelegatingAddRef(); }
    ~BufferRef() { m_buffer->NonDelegatingRelease(); }
    BufferRef(const BufferRef&) = delete;
    BufferRef& operator=(const BufferRef&) = delete;
    ZOggStreamBuffer* operator->() const { return m_buffer; }
    ZOggStreamBuffer* get() const { return m_buffer; }

private:
    ZOggStreamBuffer* m_buffer;
};

// Milliseconds that move only when told: by `step` on every read, or by Advance. Reads from other
// threads than the one that made the clock are counted apart, so a test can see a worker looping.
class FakeTicks : public ZTickSource {
public:
    explicit FakeTicks(DWORD step = 0) : m_step(step), m_owner(::GetCurrentThreadId()) {}
    DWORD GetTick() override
    {
        if (::GetCurrentThreadId() != m_owner)
            ++m_otherCalls;
        return m_now.fetch_add(m_step);
    }
    void Advance(DWORD ms) { m_now += ms; }
    long OtherCalls() const { return m_otherCalls; }

private:
    std::atomic<DWORD> m_now{100000};
    const DWORD m_step;
    const DWORD m_owner;
    std::atomic<long> m_otherCalls{0};
};

// Polls `condition` every millisecond for at most `limit`.
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::milliseconds(10000))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        ::Sleep(1);
    }
    return true;
}

// Writes every page as the writer does: header bytes, then body bytes.
inline HRESULT WritePages(ZOggStreamBuffer* buffer, const std::vector<TestPage>& pages, size_t from = 0,
                          size_t to = static_cast<size_t>(-1))
{
    for (size_t i = from; i < pages.size() && i < to; ++i) {
        HRESULT hr = buffer->Write(pages[i].header.data(), static_cast<LONG>(pages[i].header.size()));
        if (hr != S_OK)
            return hr;
        hr = buffer->Write(pages[i].body.data(), static_cast<LONG>(pages[i].body.size()));
        if (hr != S_OK)
            return hr;
    }
    return S_OK;
}

inline LONG PageCount(ZOggStreamBuffer* buffer)
{
    LONG count = -1;
    buffer->GetPageCount(&count);
    return count;
}

inline LONGLONG LastSequence(ZOggStreamBuffer* buffer)
{
    LONGLONG s = 0;
    buffer->GetLastSequence(&s);
    return s;
}

inline LONGLONG FirstSequence(ZOggStreamBuffer* buffer)
{
    LONGLONG s = 0;
    buffer->GetFirstSequence(&s);
    return s;
}

// Hands every listed page, from the first on, to `visit` while the buffer is locked.
template <typename Visit>
void ForEachListedPage(ZOggStreamBuffer* buffer, Visit visit)
{
    buffer->Lock();
    POSITION pos = nullptr;
    buffer->GetFirstPage(&pos);
    while (pos) {
        ZOggPage* page = nullptr;
        buffer->GetPage(&page, &pos, 0);
        visit(page);
    }
    buffer->Unlock();
}
