#include "VMRTextureQueue.h"

#include "ZVWordList.h"

#include <algorithm>
#include <new>
#include <vector>

namespace {

// Subtitle entries further ahead of the clock than this wait for a later pass.
const REFERENCE_TIME kHorizon = 600000000; // 60 s

// The layout's first line starts this far down, and each line needs this much room below it.
const int kFirstLineY = 4;
const int kLineGap = 16;

// Providers report a kind of 1 for entries that must be looked up afresh on every pass.
const int kKindRescan = 1;

int Clamp(int value, int low, int high)
{
    return std::min(std::max(value, low), high);
}

// Entry times are file times; the delay moves them, and nothing moves before the start.
REFERENCE_TIME LessDelay(REFERENCE_TIME time, REFERENCE_TIME delay)
{
    if (time == VMR_TIME_MAX)
        return time; // "until the end" stays so, whatever the delay
    return time > delay ? time - delay : 0;
}

// A rectangle of rasterizer rows (counted from the last row of memory) in top-down texture rows.
RECT TopDown(const RECT& rc, int height)
{
    return {rc.left, height - rc.bottom, rc.right, height - rc.top};
}

} // namespace

// ---- CVMRTextureQueue

CVMRTextureQueue::CVMRTextureQueue(CVMRTextureAllocator* allocator, int capacity)
    : m_allocator(allocator), m_capacity(std::max(capacity, 1))
{
}

CVMRTextureQueue::~CVMRTextureQueue()
{
    Flush();
}

void CVMRTextureQueue::SetAllocator(CVMRTextureAllocator* allocator)
{
    m_allocator = allocator;
}

void CVMRTextureQueue::SetTime(REFERENCE_TIME time)
{
    m_clock = time;
}

void CVMRTextureQueue::Invalidate(REFERENCE_TIME)
{
    // Nothing renders into a plain queue: there is nothing to prepare again.
}

BOOL CVMRTextureQueue::GetTexture(REFERENCE_TIME time, CVMRTexture** texture)
{
    if (!texture)
        return 0;
    *texture = nullptr;
    if (!m_visible)
        return 0;
    CAutoLock lock(&m_lock);
    while (m_textures.size() > 1 && m_textures.front()->m_stop <= time) {
        delete m_textures.front();
        m_textures.pop_front();
    }
    if (m_textures.empty() || time < m_textures.front()->m_start)
        return 0;
    *texture = m_textures.front();
    return 1;
}

void CVMRTextureQueue::Flush()
{
    CAutoLock lock(&m_lock);
    for (CVMRTexture* texture : m_textures)
        delete texture;
    m_textures.clear();
}

void CVMRTextureQueue::Push(CVMRTexture* texture, BOOL flush)
{
    CAutoLock lock(&m_lock);
    if (flush)
        Flush();
    m_textures.push_back(texture);
}

int CVMRTextureQueue::GetCount()
{
    CAutoLock lock(&m_lock);
    return int(m_textures.size());
}

REFERENCE_TIME CVMRTextureQueue::PrepareRange(REFERENCE_TIME pending, BOOL* restart)
{
    CAutoLock lock(&m_lock);
    REFERENCE_TIME clock = m_clock;
    const BOOL back = clock < m_preparedTo;
    if (restart)
        *restart = back || pending >= 0;
    if (back || pending >= 0) {
        // A seek back starts again at the new clock, as an invalidation does: what lies queued is
        // later than the clock, and the entries before it have to be prepared again.
        Flush();
        if (pending >= 0) {
            clock = pending;
            m_clock = clock;
        }
    } else {
        while (!m_textures.empty() && m_textures.front()->m_stop <= clock) {
            delete m_textures.front();
            m_textures.pop_front();
        }
    }
    m_preparedTo = clock;
    return m_textures.empty() ? clock : m_textures.back()->m_stop;
}

// ---- CVMRTextTextureQueue

CVMRTextTextureQueue::CVMRTextTextureQueue(CVMRTextureAllocator* allocator, int capacity)
    : CVMRTextureQueue(allocator, capacity)
{
    m_dc = GetDC(nullptr);
    SetBkMode(m_dc, TRANSPARENT);
    m_style.size = 30;
    m_style.outlineWidth = 3.0;
    m_stopEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_wakeEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

CVMRTextTextureQueue::~CVMRTextTextureQueue()
{
    StopThread();
    CloseHandle(m_stopEvent);
    CloseHandle(m_wakeEvent);
    ReleaseDC(nullptr, m_dc);
}

void CVMRTextTextureQueue::StopThread()
{
    if (!ThreadExists())
        return;
    // The owner waits for it: it must not be starved by the work it is being asked to leave.
    SetThreadPriority(m_hThread, THREAD_PRIORITY_NORMAL);
    m_stopping = 1;
    SetEvent(m_stopEvent);
    Close();
    m_stopping = 0;
}

void CVMRTextTextureQueue::StartThread()
{
    if (!m_allocator || ThreadExists())
        return;
    ResetEvent(m_stopEvent);
    m_stopping = 0;
    if (Create()) {
        // What is already set (a message, a running clock) is rendered with the new allocator
        // without waiting for the next change.
        Wake();
    }
}

void CVMRTextTextureQueue::Wake()
{
    ++m_requested;
    SetEvent(m_wakeEvent);
}

DWORD CVMRTextTextureQueue::ThreadProc()
{
    SetThreadPriority(GetCurrentThread(), ThreadPriority());
    OnStart();
    while (WaitWake()) {
        // Read before anything the wake-up looks at, so every change up to it is seen.
        const LONG seen = m_requested;
        OnWake();
        m_handled = seen;
    }
    return 0;
}

BOOL CVMRTextTextureQueue::WaitWake()
{
    const HANDLE events[2] = {m_stopEvent, m_wakeEvent};
    return WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0 + 1;
}

void CVMRTextTextureQueue::SetAllocator(CVMRTextureAllocator* allocator)
{
    StopThread();
    CVMRTextureQueue::SetAllocator(allocator);
    StartThread();
}

void CVMRTextTextureQueue::SetTime(REFERENCE_TIME time)
{
    CVMRTextureQueue::SetTime(time);
    Wake();
}

void CVMRTextTextureQueue::Invalidate(REFERENCE_TIME time)
{
    {
        CAutoLock lock(&m_lock);
        m_pending = time;
        ++m_invalidations;
    }
    Wake();
}

REFERENCE_TIME CVMRTextTextureQueue::TakePending(LONG* serial)
{
    CAutoLock lock(&m_lock);
    *serial = m_invalidations;
    return m_pending;
}

void CVMRTextTextureQueue::ClearPending(LONG serial)
{
    CAutoLock lock(&m_lock);
    if (m_invalidations == serial)
        m_pending = -1;
}

BOOL CVMRTextTextureQueue::GetTexture(REFERENCE_TIME time, CVMRTexture** texture)
{
    if (texture)
        *texture = nullptr;
    if (RePending())
        return 0;
    if (!CVMRTextureQueue::GetTexture(time, texture))
        return 0;
    if (!(*texture)->GetD3DTexture()) {
        *texture = nullptr;
        return 0;
    }
    return 1;
}

void CVMRTextTextureQueue::SetStyle(const SFontStyle& style)
{
    {
        CAutoLock lock(&m_lock);
        m_style = style;
    }
    Invalidate(m_clock);
}

void CVMRTextTextureQueue::SetMarginX(int margin)
{
    margin = Clamp(margin, 0, 30);
    if (m_marginX.exchange(margin) != margin)
        Invalidate(m_clock);
}

void CVMRTextTextureQueue::SetMarginY(int margin)
{
    m_marginY = Clamp(margin, 0, 30);
}

void CVMRTextTextureQueue::SetCharSpacing(int spacing)
{
    spacing = Clamp(spacing, -30, 30);
    if (m_charSpacing.exchange(spacing) != spacing)
        Invalidate(m_clock);
}

void CVMRTextTextureQueue::SetLineSpacing(int spacing)
{
    m_lineSpacing = Clamp(spacing, -30, 30);
}

void CVMRTextTextureQueue::SetVideoSize(int width, int height)
{
    m_videoWidth = width;
    m_videoHeight = height;
}

HRESULT CVMRTextTextureQueue::RenderText(CVMRTexture* texture, LPCWSTR text, REFERENCE_TIME start, REFERENCE_TIME stop)
{
    if (!texture)
        return E_POINTER;
    if (!text || !*text) {
        texture->m_start = start;
        texture->m_stop = stop;
        texture->Clear(VMR_TEXTURE_EMPTY);
        texture->m_lines.clear();
        SetRectEmpty(&texture->m_dirty);
        return 1;
    }
    const int width = texture->m_logical.cx, height = texture->m_logical.cy;
    if (width <= 0 || height <= 0)
        return E_FAIL;

    SFontStyle style;
    {
        CAutoLock lock(&m_lock);
        style = m_style;
    }
    const int maxWidth = int(width - (width * m_marginX) * 0.02);
    // The style's size is meant for the video: the texture shows it at the window's scale.
    const int videoWidth = m_videoWidth;
    if (videoWidth > 0)
        style.size = int(LONGLONG(style.size) * width / videoWidth);
    style.size = std::max(style.size, 12);

    ZVWordList words;
    words.Layout(text, style, m_charSpacing, m_dc, maxWidth);

    texture->Clear(VMR_TEXTURE_EMPTY);
    BITMAP bitmap;
    const HRESULT hr = texture->Lock(&bitmap);
    if (FAILED(hr))
        return hr;
    std::vector<RECT> lines;
    RECT dirty = {};
    RECT drawn;
    int index = 0;
    for (int y = kFirstLineY; words.DrawLine(bitmap, 0, y, index, drawn);) {
        const int h = drawn.bottom - drawn.top;
        const int nextY = y + h + kLineGap;
        RECT line = TopDown(drawn, height);
        if (nextY + h >= height) {
            // Not listed, so never shown; but its pixels are there, and the next Clear of this
            // texture has to reach them, or they would show through a later line drawn over them.
            UnionRect(&dirty, &dirty, &line);
            break;
        }
        InflateRect(&line, 0, 1);
        lines.push_back(line);
        UnionRect(&dirty, &dirty, &line);
        y = nextY;
    }
    texture->m_lines = lines;
    texture->m_start = start;
    texture->m_stop = stop;
    texture->Unlock(&dirty);
    return 0;
}

// ---- CVMRSubTextureQueue

CVMRSubTextureQueue::CVMRSubTextureQueue(CVMRTextureAllocator* allocator, int capacity)
    : CVMRTextTextureQueue(nullptr, capacity)
{
    if (allocator)
        SetAllocator(allocator);
}

CVMRSubTextureQueue::~CVMRSubTextureQueue()
{
    StopThread();
}

void CVMRSubTextureQueue::SetProvider(ISubPicProvider* provider)
{
    // The thread is stopped before the lock is taken: it needs the lock to finish its pass.
    StopThread();
    {
        CAutoLock lock(&m_lock);
        m_provider = provider;
        Flush();
    }
    StartThread();
}

ISubPicProvider* CVMRSubTextureQueue::GetProvider()
{
    CAutoLock lock(&m_lock);
    return m_provider;
}

void CVMRSubTextureQueue::OnStart()
{
    // A new thread may follow a new provider: positions of the old one mean nothing.
    m_position = nullptr;
    m_finished = FALSE;
}

void CVMRSubTextureQueue::OnWake()
{
    LONG serial = 0;
    const REFERENCE_TIME pending = TakePending(&serial);
    BOOL restart = FALSE;
    const REFERENCE_TIME from = PrepareRange(pending, &restart);
    if (restart) {
        m_position = nullptr;
        m_finished = FALSE;
        if (pending >= 0)
            ClearPending(serial);
    }
    ISubPicProvider* provider;
    {
        CAutoLock lock(&m_lock);
        provider = m_provider;
    }
    if (!provider)
        return;
    const int kind = provider->GetKind();
    if (kind == kKindRescan) {
        m_position = nullptr;
        m_finished = FALSE;
    }
    if (m_finished)
        return;
    if (!m_position)
        m_position = provider->GetHeadPosition();
    if (!m_position || RenderPass(provider, m_position, from))
        m_finished = kind != kKindRescan;
}

BOOL CVMRSubTextureQueue::RenderPass(ISubPicProvider* provider, POSITION& position, REFERENCE_TIME from)
{
    const int kind = provider->GetKind();
    const REFERENCE_TIME delay = provider->GetDelay();
    while (position) {
        if (Stopping() || GetCount() >= m_capacity || RePending())
            return FALSE;
        const POSITION next = provider->GetNext(position);
        REFERENCE_TIME start = 0, stop = 0, duration = 0;
        if (provider->GetStart(position, &start) != S_OK) {
            position = next;
            continue;
        }
        if (provider->GetDuration(position, &duration) == S_OK)
            stop = start + duration;
        else if (!next || provider->GetStart(next, &stop) != S_OK)
            stop = VMR_TIME_MAX;
        start = LessDelay(start, delay);
        stop = LessDelay(stop, delay);

        const REFERENCE_TIME clock = m_clock;
        if (start <= clock && stop <= clock) {
            position = next;
            continue;
        }
        if (start >= clock + kHorizon)
            return FALSE;
        if (stop <= from) {
            position = next; // queued by an earlier pass
            continue;
        }
        const HRESULT hr = RenderEntry(provider, kind, position, start, stop);
        if (FAILED(hr))
            return FALSE; // tried again at the next wake-up
        position = next;
    }
    return TRUE;
}

HRESULT CVMRSubTextureQueue::RenderEntry(ISubPicProvider* provider, int kind, POSITION position,
                                         REFERENCE_TIME start, REFERENCE_TIME stop)
{
    CVMRTextureAllocator* allocator = m_allocator;
    if (!allocator)
        return E_FAIL;
    CVMRTexture* scratch = nullptr;
    HRESULT hr = allocator->GetScratchTexture(&scratch);
    if (FAILED(hr))
        return hr;
    BOOL gap = FALSE;
    if (kind != SUBPIC_KIND_BITMAP) {
        LPCWSTR text = nullptr;
        if (FAILED(provider->GetText(position, &text)))
            return S_FALSE; // skipped
        hr = RenderText(scratch, text, start, stop);
        if (FAILED(hr))
            return hr;
        gap = hr == 1;
    } else if (scratch->m_logical.cx <= 0 || scratch->m_logical.cy <= 0) {
        gap = TRUE; // no window to lay a picture out for
    } else {
        scratch->Clear(VMR_TEXTURE_EMPTY);
        BITMAP bitmap;
        hr = scratch->Lock(&bitmap);
        if (FAILED(hr))
            return hr;
        RECT drawn = {};
        hr = provider->Render(position, &bitmap, &drawn);
        RECT line = TopDown(drawn, scratch->m_logical.cy);
        InflateRect(&line, 0, 1);
        scratch->m_start = start;
        scratch->m_stop = stop;
        if (hr == S_OK && !IsRectEmpty(&drawn))
            scratch->m_lines.push_back(line);
        scratch->Unlock(&line);
        if (FAILED(hr))
            return hr;
        // An entry that draws nothing is a span in which nothing shows.
        gap = scratch->m_lines.empty();
    }
    if (gap) {
        CVMRTexture* entry = new (std::nothrow) CVMRNullTexture(start, stop);
        if (!entry)
            return E_OUTOFMEMORY;
        Push(entry, FALSE);
        return S_OK;
    }
    CVMRTexture* texture = nullptr;
    hr = allocator->NewTexture(&texture);
    if (FAILED(hr))
        return hr;
    hr = scratch->CopyTo(texture);
    if (FAILED(hr)) {
        delete texture;
        return hr;
    }
    Push(texture, FALSE);
    return S_OK;
}

// ---- CVMRMsgTextureQueue

CVMRMsgTextureQueue::CVMRMsgTextureQueue(CVMRTextureAllocator* allocator) : CVMRTextTextureQueue(nullptr, 1)
{
    if (allocator)
        SetAllocator(allocator);
}

CVMRMsgTextureQueue::~CVMRMsgTextureQueue()
{
    StopThread();
}

void CVMRMsgTextureQueue::SetMessageText(LPCWSTR text)
{
    {
        CAutoLock lock(&m_lock);
        if (text && *text)
            m_text = std::wstring(L"[ ") + text + L" ]";
        else
            m_text.clear();
    }
    Wake();
}

LPCWSTR CVMRMsgTextureQueue::GetMessageText()
{
    CAutoLock lock(&m_lock);
    return m_text.empty() ? nullptr : m_text.c_str();
}

void CVMRMsgTextureQueue::OnWake()
{
    LONG serial = 0;
    if (TakePending(&serial) >= 0) {
        Flush();
        ClearPending(serial);
    }
    std::wstring text;
    {
        CAutoLock lock(&m_lock);
        text = m_text;
    }
    CVMRTexture* texture = nullptr;
    CVMRTexture* scratch = nullptr;
    CVMRTextureAllocator* allocator = m_allocator;
    if (!text.empty() && allocator && SUCCEEDED(allocator->GetScratchTexture(&scratch))) {
        if (FAILED(RenderText(scratch, text.c_str(), 0, VMR_TIME_MAX)))
            return;
        if (!scratch->m_lines.empty()) {
            if (FAILED(allocator->NewTexture(&texture)))
                return;
            if (FAILED(scratch->CopyTo(texture))) {
                delete texture;
                return;
            }
        }
    } else if (!text.empty()) {
        return; // no texture to render into: the next wake-up tries again
    }
    if (!texture)
        texture = new (std::nothrow) CVMRNullTexture(0, VMR_TIME_MAX);
    if (texture)
        Push(texture, TRUE);
}
