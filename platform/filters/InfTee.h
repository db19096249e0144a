// The system's Infinite Pin Tee, which Wine lacks: one input, outputs "Output1", "Output2", ...
// of which one is always free. Each output delivers from a queue on a thread of its own, so that a
// renderer that holds its first picture while paused does not keep the others from theirs. Outputs
// connect only after the input and only in its type; every sample, end of stream, flush and segment
// goes to every connected output. A frame is not copied per output: every output that keeps up is
// handed the input's sample itself, read-only (its downstream was told so when it took the input's
// allocator); an output that is behind gets a copy in a buffer of its own pool, so that upstream's
// buffer comes back at once and a slow branch holds up the others only once that pool is spent; a
// branch marked to drop when behind (IZcTeeOutput, a preview) loses the frame instead. Copies are
// sized from the media type and their buffers grow with the samples; a sample that still does not
// fit is never cut: its branch is cut off and the graph told (EC_ERRORABORT, or for a branch that
// may drop EC_STREAM_ERROR_STILLPLAYING). A copy that cannot be made while running (its pool cannot
// be made or committed, no buffer comes) costs a branch that may drop that one frame, counted; any
// other branch is cut off and the graph told, as for a sample that does not fit. A stop is no such
// failure, not even when it decommits downstream's allocator before it reaches the tee. An output
// whose downstream refuses a sample is cut off until the next stop, and the others go on, so a
// preview that closes never stops a broadcast. Seeking passes upstream.
#pragma once

#include <dsbase.h>

#include "ZTeeOutput.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

// {F8388A40-D5BB-11D0-BE5A-0080C706568E}
inline constexpr GUID CLSID_ZcInfTee = {0xf8388a40, 0xd5bb, 0x11d0, {0xbe, 0x5a, 0x00, 0x80, 0xc7, 0x06, 0x56, 0x8e}};

class CInfTee;

class CInfTeeInput : public CBaseInputPin {
public:
    CInfTeeInput(CInfTee* tee, HRESULT* phr);
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT BreakConnect() override;
    STDMETHODIMP Receive(IMediaSample* sample) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    STDMETHODIMP NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
    // Enough buffers upstream that every output can hold one while the next frame comes.
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) override;
    const CMediaType& Type() const { return m_mt; }
    IMemAllocator* Allocator() const { return m_pAllocator; }

private:
    CInfTee* m_tee;
};

// One queued item of an output: a sample (held), an end of stream or a segment.
struct CInfTeeItem {
    enum Kind { Sample, EndOfStream, Segment } kind = Sample;
    IMediaSample* sample = nullptr;
    REFERENCE_TIME start = 0, stop = 0;
    double rate = 1.0;
};

class CInfTeeOutput : public CBaseOutputPin, public IZcTeeOutput {
public:
    CInfTeeOutput(CInfTee* tee, HRESULT* phr, const wchar_t* name);
    ~CInfTeeOutput() override;
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    HRESULT CheckConnect(IPin* pin) override;
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int position, CMediaType* pmt) override;
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* request) override;
    // Offers the input's allocator, read-only, before one of our own.
    HRESULT DecideAllocator(IMemInputPin* pin, IMemAllocator** alloc) override;
    HRESULT CompleteConnect(IPin* receivePin) override;
    HRESULT BreakConnect() override;
    HRESULT Active() override;
    HRESULT Inactive() override;
    // Queues the sample, shared or copied; false once this output is cut off.
    bool QueueSample(IMediaSample* sample);
    // Queues an end of stream or a segment; false once this output is cut off.
    bool Queue(CInfTeeItem item);
    // Whether downstream reads the input's own samples (else it gets copies).
    bool Shares() const { return m_shares; }
    STDMETHODIMP SetDropWhenBehind(BOOL drop) override;
    STDMETHODIMP GetDropped(LONG* count) override;
    // Drops what is queued (a flush).
    void Clear();

private:
    void Loop();
    HRESULT DeliverItem(CInfTeeItem& item);
    void Free(CInfTeeItem& item);
    // A copy of the sample in a buffer of our pool: S_OK, S_FALSE (none) when stopping or cut off,
    // VFW_E_BUFFER_OVERFLOW when the sample does not fit a buffer even after they grew, another
    // error when the pool failed.
    HRESULT Copy(IMediaSample* sample, IMediaSample** copy);
    // Makes the pool's buffers hold `needed` bytes: S_OK, S_FALSE when stopping or cut off, an
    // error when the agreed allocator does not grow.
    HRESULT FitCopies(long needed);
    // Makes and commits the pool of a sharing output's copies (m_copies): S_OK, S_FALSE when
    // stopping, an error when no pool could be had.
    HRESULT MakeCopies(IMediaSample* sample, long length);
    // Cuts this branch off until the next stop, letting go of what waits for it; false when it was
    // cut off or stopped already.
    bool CutOff();
    // Cuts this branch off for a sample it cannot be given, and tells the graph.
    void Fail(HRESULT hr);
    // A copy that could not be made: counted as dropped where the branch may drop frames and the
    // next copy may succeed (true: the branch goes on), else Fail (false).
    bool Lose(HRESULT hr);
    bool Stopping();
    // Waits for room in the queue; false (with alive set) when the item must not be queued.
    bool WaitForRoom(std::unique_lock<std::mutex>& lock, bool* alive);

    CInfTee* m_tee;
    IUnknown* m_position = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<CInfTeeItem> m_queue;
    size_t m_queuedSamples = 0; // of m_queue: a segment or an end waiting is no frame behind
    bool m_running = false;
    bool m_cutOff = false;
    bool m_shares = false;
    bool m_dropWhenBehind = false;
    bool m_delivering = false; // the thread is handing an item downstream
    LONG m_dropped = 0;
    // Whether our own resize left downstream's allocator decommitted (its commit failed). Upstream's
    // thread keeps it while running; Active clears it.
    bool m_decommittedHere = false;
    // Copies for a sharing output that is behind; made the first time one is needed.
    IMemAllocator* m_copies = nullptr;
    std::thread m_thread;
};

class CInfTee : public CBaseFilter {
public:
    static CUnknown* WINAPI CreateInstance(LPUNKNOWN unk, HRESULT* phr);
    ~CInfTee() override;

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;

    CInfTeeInput* Input() { return m_input; }
    // Under the filter lock: the outputs that are connected.
    std::vector<CInfTeeOutput*> ConnectedOutputs();
    // Keeps exactly one free output, named after the count of outputs.
    void KeepOneFree();

    // How the outputs make the pools of their copies (CreateMemoryAllocator): a test's allocator
    // that fails as memory does. Set while stopped.
    using CopyPoolMaker = HRESULT(WINAPI*)(IMemAllocator** pool);
    void SetCopyPoolMaker(CopyPoolMaker make) { m_makeCopyPool = make; }

private:
    friend class CInfTeeInput;
    friend class CInfTeeOutput;
    CInfTee(LPUNKNOWN unk, HRESULT* phr);
    CCritSec m_lock;
    CInfTeeInput* m_input = nullptr;
    std::vector<CInfTeeOutput*> m_outputs;
    int m_nextNumber = 1;
    CopyPoolMaker m_makeCopyPool = CreateMemoryAllocator;
};
