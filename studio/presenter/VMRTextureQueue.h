// The overlay texture queues: textures prepared ahead of time, ordered by time, from which the
// presenter picks the one for its clock. The text queues prepare them on a worker thread of their
// own, the subtitle queue from a subtitle provider, the message queue from one line of text.
//
// Lock order: the presenter's lock, then one queue lock. A render thread takes only its queue's
// lock, and never while it waits for the provider.
#pragma once

#include <windows.h>

#include <ZFilterControl.h>
#include <ZSubPicProvider.h>

#include "dsbase.h"
#include "VMRTexture.h"

#include <atomic>
#include <deque>
#include <string>

// The largest reference time: an entry that lasts for as long as anything runs.
const REFERENCE_TIME VMR_TIME_MAX = 0x7FFFFFFFFFFFFFFFLL;

class CVMRTextureQueue {
public:
    CVMRTextureQueue(CVMRTextureAllocator* allocator, int capacity);
    CVMRTextureQueue(const CVMRTextureQueue&) = delete;
    CVMRTextureQueue& operator=(const CVMRTextureQueue&) = delete;

    virtual ~CVMRTextureQueue();
    // The allocator stays the caller's; null stops rendering.
    virtual void SetAllocator(CVMRTextureAllocator* allocator);
    virtual void SetTime(REFERENCE_TIME time);
    // Nonzero and the texture to show at `time`, which stays the queue's: the caller holds the queue
    // lock (Lock) for as long as it uses it. Textures whose time has passed are dropped here, but
    // the last one stays on show until a later one replaces it.
    virtual BOOL GetTexture(REFERENCE_TIME time, CVMRTexture** texture);
    // Asks for everything to be prepared again from `time` (a new style or size).
    virtual void Invalidate(REFERENCE_TIME time);

    void Flush();
    void Push(CVMRTexture* texture, BOOL flush);
    // Drops what the clock has passed and answers from when new textures are wanted: the stop of
    // the last one queued, or the clock. A pending re-render, or a clock that went back, empties
    // the queue and sets *restart, so the caller prepares everything again from the clock.
    REFERENCE_TIME PrepareRange(REFERENCE_TIME pending, BOOL* restart = nullptr);

    void Lock() { m_lock.Lock(); }
    void Unlock() { m_lock.Unlock(); }
    CCritSec& GetLock() { return m_lock; }

    int GetCapacity() const { return m_capacity; }
    int GetCount();
    BOOL GetVisible() const { return m_visible; }
    void SetVisible(BOOL visible) { m_visible = visible; }
    REFERENCE_TIME GetTime() const { return m_clock; }
    CVMRTextureAllocator* GetAllocator() const { return m_allocator; }

protected:
    CCritSec m_lock;
    CVMRTextureAllocator* volatile m_allocator;
    const int m_capacity;
    std::deque<CVMRTexture*> m_textures;
    std::atomic<BOOL> m_visible{1};
    // Written by the presenter's thread, read by the render thread: 64 bits must not tear.
    std::atomic<REFERENCE_TIME> m_clock{0};
    REFERENCE_TIME m_preparedTo = 0;
};

// A queue whose textures a worker thread renders from text.
class CVMRTextTextureQueue : public CVMRTextureQueue, protected CAMThread {
public:
    CVMRTextTextureQueue(CVMRTextureAllocator* allocator, int capacity);
    ~CVMRTextTextureQueue() override;

    void SetAllocator(CVMRTextureAllocator* allocator) override;
    void SetTime(REFERENCE_TIME time) override;
    // Nothing while a re-render is pending (the queued textures show the old style), nor for a gap.
    BOOL GetTexture(REFERENCE_TIME time, CVMRTexture** texture) override;
    void Invalidate(REFERENCE_TIME time) override;

    // Lays `text` out in the queue's style and draws it into `texture` for [start, stop). 1 for an
    // empty text (the texture is cleared), 0 when lines were drawn, or a failure.
    HRESULT RenderText(CVMRTexture* texture, LPCWSTR text, REFERENCE_TIME start, REFERENCE_TIME stop);

    // The style, the margins and spacings (percentages), clamped as the presenter's setters are.
    void SetStyle(const SFontStyle& style);
    const SFontStyle* GetStyle() const { return &m_style; }
    void SetMarginX(int margin);
    int GetMarginX() const { return m_marginX; }
    void SetMarginY(int margin);
    int GetMarginY() const { return m_marginY; }
    void SetCharSpacing(int spacing);
    int GetCharSpacing() const { return m_charSpacing; }
    void SetLineSpacing(int spacing);
    int GetLineSpacing() const { return m_lineSpacing; }
    // The video's own size: fonts are scaled by texture width over video width.
    void SetVideoSize(int width, int height);
    SIZE GetVideoSize() const { return {m_videoWidth, m_videoHeight}; }

    // The render thread, while it runs (for its priority); null otherwise.
    HANDLE GetThreadHandle() const { return m_hThread; }
    // Whether the render thread has caught up with every change handed to it (time, style,
    // source): what it has prepared is then all it will prepare until the next change.
    BOOL IsSettled() const { return m_handled == m_requested; }

protected:
    // The thread's body: at `priority`, OnStart once, then OnWake for each wake-up.
    DWORD ThreadProc() final;
    virtual int ThreadPriority() const = 0;
    virtual void OnStart() {}
    virtual void OnWake() = 0;
    void Wake();

    // Stops the render thread; the derived destructors call it before their parts go.
    void StopThread();
    void StartThread();
    // Whether the thread is asked to end; a long pass looks at it between entries.
    BOOL Stopping() const { return m_stopping; }
    // Waits for the next wake-up; FALSE when the thread is to end.
    BOOL WaitWake();
    BOOL RePending() const { return m_pending >= 0; }
    // The pending re-render time, and which invalidation asked for it.
    REFERENCE_TIME TakePending(LONG* serial);
    // Clears the pending re-render that the thread has just carried out, unless another came in
    // since (even one for the same time: it may carry a new style).
    void ClearPending(LONG serial);

    HDC m_dc;
    SFontStyle m_style;
    std::atomic<int> m_videoWidth{0};
    std::atomic<int> m_videoHeight{0};
    std::atomic<REFERENCE_TIME> m_pending{-1};
    LONG m_invalidations = 0; // under the queue lock
    std::atomic<int> m_marginX{0};
    std::atomic<int> m_marginY{0};
    std::atomic<int> m_charSpacing{0};
    std::atomic<int> m_lineSpacing{0};
    HANDLE m_stopEvent;
    HANDLE m_wakeEvent;
    std::atomic<BOOL> m_stopping{0};
    // Changes handed to the thread, and the last of them that it has carried out.
    std::atomic<LONG> m_requested{0};
    std::atomic<LONG> m_handled{0};
};

// Subtitles: up to four entries ahead, none further than a minute ahead of the clock.
class CVMRSubTextureQueue : public CVMRTextTextureQueue {
public:
    explicit CVMRSubTextureQueue(CVMRTextureAllocator* allocator = nullptr, int capacity = 4);
    ~CVMRSubTextureQueue() override;

    // The provider is not referenced: the caller keeps it alive while it is set.
    void SetProvider(ISubPicProvider* provider);
    ISubPicProvider* GetProvider();

private:
    int ThreadPriority() const override { return THREAD_PRIORITY_BELOW_NORMAL; }
    void OnStart() override;
    void OnWake() override;
    // One pass over the entries from `position`; TRUE when it reached the end of the list.
    BOOL RenderPass(ISubPicProvider* provider, POSITION& position, REFERENCE_TIME from);
    HRESULT RenderEntry(ISubPicProvider* provider, int kind, POSITION position, REFERENCE_TIME start,
                        REFERENCE_TIME stop);

    ISubPicProvider* m_provider = nullptr;
    // Thread only: where the last pass stopped, and whether it reached the end of the list.
    POSITION m_position = nullptr;
    BOOL m_finished = FALSE;
};

// The message: one line, decorated "[ text ]", shown from the start to the end of time.
class CVMRMsgTextureQueue : public CVMRTextTextureQueue {
public:
    explicit CVMRMsgTextureQueue(CVMRTextureAllocator* allocator = nullptr);
    ~CVMRMsgTextureQueue() override;

    // A null or empty text means no message.
    void SetMessageText(LPCWSTR text);
    // The decorated text, valid until the next SetMessageText; null when there is none.
    LPCWSTR GetMessageText();

private:
    int ThreadPriority() const override { return THREAD_PRIORITY_LOWEST; }
    void OnWake() override;

    std::wstring m_text;
};
