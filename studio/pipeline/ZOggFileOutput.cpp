#include "ZOggFileOutput.h"
#include "DsThreadName.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <mutex>
#include <new>

#include "CGraphStopper.h"
#include "DebugTrace.h"
#include "framework.h"
#include "PipelineMessages.h"
#include "ZOggStreamBuffer.h"

namespace {

// The recording's pages go to the disk in writes of at most this much, so that a slow disk shows
// its progress call by call: under Wine a call returns only once all its bytes are on the disk.
constexpr size_t kWriteBytes = 256 * 1024;
// The private buffer only turns pages back into packets: ten seconds, never trimmed.
constexpr LONGLONG kOwnBufferWindow = 100000000;
constexpr BYTE kOgmKeyFrame = 0x08;
// Audio held while no key frame has come: minutes of it at the usual packet rates.
constexpr LONG kMaxPendingAudio = 8192;
// A page closes once it spans this much of its stream, however few bytes it holds, so that the
// recording's streams stay interleaved by time for a player's demuxer.
constexpr LONGLONG kPageSpan = 5000000;

LONG ReadLE32(const BYTE* p)
{
    return static_cast<LONG>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24));
}

// The page number after the last header page of the stream, so that the data pages go on from the
// copied header pages without a hole.
long NextPageNumber(const BYTE* header, LONG length, LONG serial)
{
    long next = 0;
    LONG at = 0;
    while (at + 27 <= length && memcmp(header + at, "OggS", 4) == 0) {
        const int segments = header[at + 26];
        if (at + 27 + segments > length)
            break;
        LONG body = 0;
        for (int i = 0; i < segments; ++i)
            body += header[at + 27 + i];
        if (ReadLE32(header + at + 14) == serial)
            next = ReadLE32(header + at + 18) + 1;
        at += 27 + segments + body;
    }
    return next;
}

}  // namespace

struct ZOggFileOutput::SStream {
    LONG serial;
    long firstPageNo;  // after the stream's header pages
    ogg_stream_state state;
    // The newest packet stays out of the state until the next one comes, so that the last one can
    // go in marked as the end of the stream.
    ogg_packet held;
    bool hasHeld;
    // The time of the oldest packet in the state that is on no page yet; -1 when none is.
    LONGLONG pageSince;
    LONGLONG lastTime;  // of the packet put in last
};

// Paths whose file a recording still has open: a new recording must not truncate a file that an
// earlier one's writing thread still writes into, or the old tail's late bytes would land in it.
namespace {

std::mutex& ClaimLock()
{
    static std::mutex lock;
    return lock;
}

std::vector<std::wstring>& Claims()
{
    static std::vector<std::wstring> claims;
    return claims;
}

std::wstring PathKey(LPCWSTR name)
{
    wchar_t full[MAX_PATH * 2];
    const DWORD length = ::GetFullPathNameW(name, MAX_PATH * 2, full, nullptr);
    std::wstring key = length > 0 && length < MAX_PATH * 2 ? std::wstring(full, length) : std::wstring(name);
    if (!key.empty())
        ::CharUpperBuffW(&key[0], static_cast<DWORD>(key.size()));
    return key;
}

bool ClaimPath(const std::wstring& key)
{
    std::lock_guard<std::mutex> lock(ClaimLock());
    auto& claims = Claims();
    if (std::find(claims.begin(), claims.end(), key) != claims.end())
        return false;
    claims.push_back(key);
    return true;
}

void ReleasePath(std::wstring& key)
{
    if (key.empty())
        return;
    std::lock_guard<std::mutex> lock(ClaimLock());
    auto& claims = Claims();
    auto found = std::find(claims.begin(), claims.end(), key);
    if (found != claims.end())
        claims.erase(found);
    key.clear();
}

// A write that ends runs no later than this past the end's bound: the tail's thread looks this often.
constexpr DWORD kTailLookMs = 250;

}  // namespace

// The file and the write under way, shared by the recording's thread, its writing thread and, from
// the stop on, the tail's thread. The writer owns the chunk from the hand-over (busy) until it
// clears busy; whichever lets go last frees it all, so a writer left behind in a write that never
// ends keeps what it writes from.
struct ZOggFileOutput::SDisk {
    HANDLE file = INVALID_HANDLE_VALUE;
    std::wstring claim;  // the path's, given up when the file closes
    WriteFunction write = &::WriteFile;
    ZTickSource* ticks = ZSystemTickSource();
    HANDLE thread = nullptr;    // the writing thread
    HANDLE work = nullptr;      // auto-reset: a chunk waits, or the end
    HANDLE done = nullptr;      // auto-reset: the chunk is written, or failed
    HANDLE abandon = nullptr;   // manual-reset: the recording gave up on the disk
    HANDLE finished = nullptr;  // manual-reset: the recording's end has been told
    OVERLAPPED overlapped = {};
    std::vector<BYTE> chunk;
    std::vector<size_t> chunkPageEnds;
    ULONGLONG offset = 0;
    ULONGLONG wholeOffset = 0;  // where the last whole page written ends
    std::atomic<bool> busy{false};
    std::atomic<bool> end{false};
    std::atomic<bool> stopAfterCall{false};  // the end's bound passed: no further call
    std::atomic<DWORD> lastProgress{0};
    std::atomic<size_t> chunkSize{0};
    std::atomic<size_t> chunkWritten{0};  // of the chunk under way; set 0 by the hand-over
    std::atomic<DWORD> error{0};  // of the last chunk; ERROR_DISK_FULL for a write that took nothing
    std::atomic<LONG> refs{1};

    // The tail, from the stop's hand-over on: the tail's thread alone uses these.
    std::vector<BYTE> rest;
    std::vector<size_t> restPageEnds;
    HWND owner = nullptr;
    bool failed = false;
    FailReason failure = FailWrite;
    bool headerOnly = false;
    DWORD stopBegan = 0;
    DWORD endBound = kEndBoundMs;

    SDisk(HANDLE owned, std::wstring claimed) : file(owned), claim(std::move(claimed)) {}
    ~SDisk()
    {
        CloseFile();
        for (HANDLE handle : {thread, work, done, abandon, finished, overlapped.hEvent})
            if (handle)
                ::CloseHandle(handle);
    }
    bool Init()
    {
        work = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
        done = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
        abandon = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        finished = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        overlapped.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        return work && done && abandon && finished && overlapped.hEvent;
    }
    void CloseFile()
    {
        if (file != INVALID_HANDLE_VALUE)
            ::CloseHandle(file);
        file = INVALID_HANDLE_VALUE;
        ReleasePath(claim);
    }
    void Release()
    {
        if (--refs == 0)
            delete this;
    }
    // Hands bytes of whole pages to the writing thread.
    void Hand(std::vector<BYTE>& bytes, std::vector<size_t>& pageEnds)
    {
        chunk.swap(bytes);
        chunkPageEnds.swap(pageEnds);
        bytes.clear();
        pageEnds.clear();
        chunkSize = chunk.size();
        chunkWritten = 0;
        lastProgress = ticks->GetTick();
        busy = true;
        ::SetEvent(work);
    }
    size_t Unwritten() const { return chunkSize - chunkWritten + rest.size(); }
    bool Told() const { return ::WaitForSingleObject(finished, 0) == WAIT_OBJECT_0; }
    // The end of the call that starts at `at`: the last page end within a write's bytes, so that a
    // give-up between calls leaves whole pages; a page longer than that goes in several calls.
    size_t CallEnd(size_t at, size_t& page) const;
    void CutToWholePage();
    DWORD WriteChunk();
    void Tail();
    static DWORD WINAPI Run(void* param);
    static DWORD WINAPI RunTail(void* param);
};

size_t ZOggFileOutput::SDisk::CallEnd(size_t at, size_t& page) const
{
    while (page < chunkPageEnds.size() && chunkPageEnds[page] <= at)
        ++page;
    const size_t most = std::min(chunk.size(), at + kWriteBytes);
    size_t last = page;
    while (last < chunkPageEnds.size() && chunkPageEnds[last] <= most)
        ++last;
    return last > page ? chunkPageEnds[last - 1] : most;
}

void ZOggFileOutput::SDisk::CutToWholePage()
{
    // A file that took part of a page ends with the page before it, where the file allows that (a
    // pipe does not).
    if (offset == wholeOffset)
        return;
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(wholeOffset);
    if (::SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && ::SetEndOfFile(file))
        offset = wholeOffset;
}

DWORD ZOggFileOutput::SDisk::WriteChunk()
{
    const ULONGLONG base = offset;
    size_t at = 0, page = 0;
    DWORD result = 0;
    auto advance = [&](DWORD written) {
        at += written;
        offset += written;
        const auto after = std::upper_bound(chunkPageEnds.begin(), chunkPageEnds.end(), at);
        if (after != chunkPageEnds.begin())
            wholeOffset = base + *(after - 1);
    };
    while (at < chunk.size()) {
        // A recording that gave up on the disk writes no further call.
        if (stopAfterCall || ::WaitForSingleObject(abandon, 0) == WAIT_OBJECT_0) {
            result = ERROR_OPERATION_ABORTED;
            break;
        }
        overlapped.Offset = static_cast<DWORD>(offset);
        overlapped.OffsetHigh = static_cast<DWORD>(offset >> 32);
        ::ResetEvent(overlapped.hEvent);
        const DWORD length = static_cast<DWORD>(CallEnd(at, page) - at);
        DWORD written = 0;
        if (!write(file, chunk.data() + at, length, nullptr, &overlapped)) {
            const DWORD error = ::GetLastError();
            if (error != ERROR_IO_PENDING) {
                result = error;
                break;
            }
            const HANDLE wake[2] = {abandon, overlapped.hEvent};
            if (::WaitForMultipleObjects(2, wake, FALSE, INFINITE) == WAIT_OBJECT_0) {
                ::CancelIoEx(file, &overlapped);
                // The bytes must outlive the write: wait for the cancel to take.
                ::GetOverlappedResult(file, &overlapped, &written, TRUE);
                advance(written);
                result = ERROR_OPERATION_ABORTED;
                break;
            }
        }
        if (!::GetOverlappedResult(file, &overlapped, &written, FALSE)) {
            result = ::GetLastError();
            break;
        }
        if (written == 0) {
            result = ERROR_DISK_FULL;  // a disk that says it took nothing is full
            break;
        }
        advance(written);
        chunkWritten = at;
        lastProgress = ticks->GetTick();
    }
    if (result)
        CutToWholePage();
    else
        chunk.clear();
    return result;
}

DWORD WINAPI ZOggFileOutput::SDisk::Run(void* param)
{
    NameThisThread(L"ogg file writer");
    auto* disk = static_cast<SDisk*>(param);
    const HANDLE wake[2] = {disk->abandon, disk->work};
    while (::WaitForMultipleObjects(2, wake, FALSE, INFINITE) == WAIT_OBJECT_0 + 1 && !disk->end) {
        if (!disk->busy)
            continue;
        const DWORD error = disk->WriteChunk();
        disk->error = error;
        disk->busy = false;
        ::SetEvent(disk->done);
        if (error)
            break;
    }
    // The file closes here, where its last write returned, never under anyone's lock.
    disk->CloseFile();
    disk->Release();
    return 0;
}

void ZOggFileOutput::SDisk::Tail()
{
    // The write under way, then the rest, while the disk makes progress: a call that has not
    // returned within kEndStallMs is a disk that takes nothing, and once the end's bound has passed
    // no further call starts.
    bool handed = false;
    while (!failed) {
        if (!busy) {
            const DWORD written = error;
            if (written == ERROR_OPERATION_ABORTED && stopAfterCall) {
                failed = true;
                failure = FailBehind;
            } else if (written == ERROR_DISK_FULL) {
                DebugTrace(L"Recording stopped: the file took no more bytes");
                failed = true;
            } else if (written) {
                DebugTrace(L"Recording stopped: writing the file failed (error %u)", written);
                failed = true;
            } else if (!handed && !rest.empty()) {
                handed = true;
                Hand(rest, restPageEnds);
                continue;
            }
            break;
        }
        if (::WaitForSingleObject(done, kTailLookMs) != WAIT_TIMEOUT)
            continue;
        if (NoProgressFor(lastProgress, *ticks, kEndStallMs)) {
            DebugTrace(L"Recording stopped: the disk took nothing for %u ms at the end, %u KB not written", kEndStallMs,
                       static_cast<unsigned>(Unwritten() / 1024));
            ::SetEvent(abandon);
            failed = true;
            failure = FailBehind;
            return;
        }
        const LONG since = static_cast<LONG>(ticks->GetTick() - stopBegan);
        if (!stopAfterCall && since > static_cast<LONG>(endBound)) {
            DebugTrace(L"Recording stopped: the disk had not taken the end within %u ms, %u KB not written", endBound,
                       static_cast<unsigned>(Unwritten() / 1024));
            stopAfterCall = true;
        }
    }
    if (failed) {
        ::SetEvent(abandon);
        return;
    }
    // An idle writer ends at once and closes the file: the notice then stands for a closed file.
    end = true;
    ::SetEvent(work);
    if (thread && ::WaitForSingleObject(thread, kEndStallMs) == WAIT_TIMEOUT)
        ::SetEvent(abandon);
}

DWORD WINAPI ZOggFileOutput::SDisk::RunTail(void* param)
{
    NameThisThread(L"ogg file tail");
    auto* disk = static_cast<SDisk*>(param);
    if (!disk->failed)
        disk->Tail();
    else
        ::SetEvent(disk->abandon);
    // A file that holds the header alone is no recording: the owner must not take it for one.
    const bool failed = disk->failed || disk->headerOnly;
    ::SetEvent(disk->finished);
    if (disk->owner)
        ::PostMessageW(disk->owner, WM_FILEWRITE_NOTIFY, failed ? NotifyWriteFailed : NotifyEnded,
                       failed ? static_cast<LPARAM>(disk->failure) : 0);
    disk->Release();
    return 0;
}

bool ZOggFileOutput::NoProgressFor(const std::atomic<DWORD>& progress, ZTickSource& ticks, DWORD limitMs)
{
    const DWORD last = progress.load();
    const LONG since = static_cast<LONG>(ticks.GetTick() - last);
    return since > static_cast<LONG>(limitMs);
}

ZOggFileOutput::ZOggFileOutput(HWND owner)
    : m_owner(owner),
      m_file(INVALID_HANDLE_VALUE),
      m_pausedState(StateClosed),
      m_source(nullptr),
      m_sourceInfo(nullptr),
      m_sourceStream(nullptr),
      m_cursor(ZOggPageCursor::FromFirst),
      m_dataPages(0),
      m_streamsReady(false),
      m_removePages(false),
      m_ownBuffer(nullptr),
      m_pageEvent(nullptr),
      m_streams(nullptr),
      m_streamCount(0),
      m_pendingAudio(nullptr),
      m_pendingCount(0)
{
    m_finish = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_ended = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_wake = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ClearTimeShift();
}

ZOggFileOutput::~ZOggFileOutput()
{
    Close();
    // A process that ends with a recording's tail still going to its disk keeps it, within the
    // tail's own bounds (a call under way at the bound may still end, or stall, after it).
    WaitForEndings(m_endBoundMs + 2 * kEndStallMs + 2 * kTailLookMs);
    for (SDisk* disk : m_endings)
        disk->Release();
    m_endings.clear();
    for (HANDLE event : {m_finish, m_ended, m_wake})
        if (event)
            ::CloseHandle(event);
}

void ZOggFileOutput::PruneEndings()
{
    if (SDisk* handed = m_handedOver.exchange(nullptr))
        m_endings.push_back(handed);
    for (auto it = m_endings.begin(); it != m_endings.end();) {
        if ((*it)->Told()) {
            (*it)->Release();
            it = m_endings.erase(it);
        } else {
            ++it;
        }
    }
}

bool ZOggFileOutput::IsEnding()
{
    PruneEndings();
    return !m_endings.empty();
}

bool ZOggFileOutput::WaitForEndings(DWORD ms)
{
    PruneEndings();
    const DWORD began = ::GetTickCount();
    for (SDisk* disk : m_endings) {
        const DWORD spent = ::GetTickCount() - began;
        if (::WaitForSingleObject(disk->finished, spent < ms ? ms - spent : 0) != WAIT_OBJECT_0)
            return false;
    }
    PruneEndings();
    return true;
}

void ZOggFileOutput::StopPacing()
{
    m_unpaced = true;
    if (m_wake)
        ::SetEvent(m_wake);
}

void ZOggFileOutput::ClearTimeShift()
{
    FreePendingAudio();
    m_audio = m_video = -1;
    m_audioStarted = m_videoBased = m_audioAwaited = false;
    m_audioOffset = m_audioPacketOffset = m_videoOffset = m_videoPacketOffset = 0;
}

void ZOggFileOutput::ReleaseSource()
{
    if (m_source)
        m_source->Release();
    if (m_sourceInfo)
        m_sourceInfo->Release();
    if (m_sourceStream)
        m_sourceStream->Release();
    m_source = nullptr;
    m_sourceInfo = nullptr;
    m_sourceStream = nullptr;
}

HRESULT ZOggFileOutput::Open(LPCWSTR fileName, IUnknown* bufferObject, BOOL removePages)
{
    // Asked by a message that a stop's wait served: the recording being ended is not replaced.
    if (m_closing)
        return E_FAIL;
    Close();
    PruneEndings();
    if (bufferObject) {
        bufferObject->QueryInterface(IID_IZOggStreamBuffer, reinterpret_cast<void**>(&m_source));
        bufferObject->QueryInterface(IID_IZOggStreamInfo, reinterpret_cast<void**>(&m_sourceInfo));
        bufferObject->QueryInterface(IID_IZOggStream, reinterpret_cast<void**>(&m_sourceStream));
    }
    if (!fileName)
        return HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE);
    std::wstring claim = PathKey(fileName);
    if (!ClaimPath(claim)) {
        DebugTrace(L"Recording refused: an earlier recording's tail is still being written to %s", fileName);
        return HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE);
    }
    // Overlapped, so that the thread goes on taking pages while the disk is slow, and a write that
    // never ends can be called off.
    m_file = ::CreateFileW(fileName, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
    if (m_file == INVALID_HANDLE_VALUE) {
        ReleasePath(claim);
        return HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE);
    }
    m_claimedPath = std::move(claim);
    m_unpaced = false;
    if (!m_source || !m_sourceInfo || (removePages && !m_sourceStream))
        return E_INVALIDARG;
    m_removePages = removePages != FALSE;
    if (!m_ownBuffer) {
        m_ownBuffer = new (std::nothrow) ZOggStreamBuffer(kOwnBufferWindow, FALSE);
        if (!m_ownBuffer)
            return E_OUTOFMEMORY;
        m_ownBuffer->NonDelegatingAddRef();
    }
    if (m_owner)
        ::PostMessageW(m_owner, WM_FILEWRITE_NOTIFY, NotifyOpened, 0);
    for (HANDLE event : {m_finish, m_ended})
        if (event)
            ::ResetEvent(event);
    return Create() ? S_OK : E_FAIL;
}

HRESULT ZOggFileOutput::SetPaused(BOOL pause)
{
    const int wanted = pause ? StatePaused : StateRecording;
    if (m_pausedState == wanted || m_closing)
        return E_FAIL;
    const HRESULT hr = static_cast<HRESULT>(CallWorker(pause ? RequestPause : RequestRecord));
    if (SUCCEEDED(hr))
        m_pausedState = wanted;
    return hr;
}

HRESULT ZOggFileOutput::Close()
{
    if (m_closing)
        return S_OK;
    m_closing = true;
    // The thread finishes the streams, hands the tail to the disk and ends: work for the processor
    // alone, however slow the disk. The wait still serves the caller's apartment, as any wait of
    // the studio's window thread must.
    if (ThreadExists() && m_finish && m_ended) {
        ::SetEvent(m_finish);
        CGraphStopper::WaitServing(m_ended, INFINITE);
    }
    // Gone by now, unless the events are missing; E_FAIL at once when no thread runs.
    CallWorker(RequestStop);
    CAMThread::Close();
    ReleaseSource();
    // From the thread's start the disk owns the file and the path's claim: the writing thread
    // closes it.
    if (m_file != INVALID_HANDLE_VALUE && !m_fileHandedOver)
        ::CloseHandle(m_file);
    if (!m_fileHandedOver)
        ReleasePath(m_claimedPath);
    m_claimedPath.clear();
    m_file = INVALID_HANDLE_VALUE;
    m_fileHandedOver = false;
    PruneEndings();
    m_pausedState = StateClosed;
    m_streamsReady = false;
    FreeStreams();
    ClearTimeShift();
    m_cursor.Reset();
    m_dataPages = 0;
    m_backlog.clear();
    m_backlogBytes = 0;
    m_out.clear();
    m_outPageEnds.clear();
    m_handedBytes = 0;
    if (m_ownBuffer) {
        m_ownBuffer->NonDelegatingRelease();
        m_ownBuffer = nullptr;
    }
    m_closing = false;
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// The thread

namespace {

// With a page listener the waits end on every page; the time-out is only a safety net. A source
// that cannot tell of new pages is looked at this often.
constexpr DWORD kListenedWaitMs = 250;
constexpr DWORD kPolledWaitMs = 10;
// A record-only recording copies no further ahead of its disk than this: the rest waits in the
// buffer, whose back-pressure paces the writer to the disk.
constexpr size_t kPaceBytes = 2 * kWriteBytes;
// A disk that takes nothing for this long is said to fall behind (a trace line), and is stalled.
constexpr DWORD kBehindNoticeMs = 2000;

}  // namespace

void ZOggFileOutput::WaitForChange()
{
    HANDLE wake[5];
    DWORD count = 0;
    wake[count++] = GetRequestHandle();
    if (m_finish)
        wake[count++] = m_finish;
    if (m_wake)
        wake[count++] = m_wake;
    if (m_pageEvent)
        wake[count++] = m_pageEvent;
    if (m_writePending)
        wake[count++] = m_disk->done;
    ::WaitForMultipleObjects(count, wake, FALSE, m_pageEvent ? kListenedWaitMs : kPolledWaitMs);
}

DWORD ZOggFileOutput::ThreadProc()
{
    NameThisThread(L"ogg file output");
    m_failed = false;
    m_failure = FailWrite;
    m_behindNoted = false;
    m_writePending = false;
    m_handedBytes = 0;
    if (!StartWriter())
        Fail(FailWrite);
    ZOggStreamBuffer* listened = dynamic_cast<ZOggStreamBuffer*>(m_source);
    m_pageEvent = listened ? ::CreateEventW(nullptr, FALSE, FALSE, nullptr) : nullptr;
    if (m_pageEvent)
        listened->AddPageListener(m_pageEvent);
    Mode mode = ModeWaiting;
    while (!m_failed && !Finishing()) {
        DWORD request = 0;
        if (CheckRequest(&request)) {
            // A stop is answered once the recording has ended.
            if (request == RequestStop)
                break;
            GetRequest();
            Reply(0);
            mode = request == RequestRecord ? ModeRecording : ModePaused;
        }
        PollWrite();
        bool busy = false;
        if (mode == ModeRecording && !m_failed) {
            if (!m_streamsReady)
                PrepareStreams();
            if (m_streamsReady) {
                busy = Gather(false);
                CheckBacklog();
            }
        } else if (mode == ModePaused) {
            PausePass();
        }
        if (!m_failed)
            busy = Pump(false) || busy;
        // A write that finished at once lets the next one go straight away.
        if (!m_failed && !(busy && !m_writePending))
            WaitForChange();
    }
    // The tail: what the source holds up to its newest page (unless paused), then every packet
    // still in a stream state, ending each stream. The disk takes it after we have gone.
    const DWORD stopBegan = m_ticks->GetTick();
    if (!m_failed && m_streamsReady) {
        if (mode == ModeRecording)
            Gather(true);
        Pump(true);
        if (!m_failed && !FinishStreams())
            Fail(FailWrite);
    }
    if (m_pageEvent) {
        listened->RemovePageListener(m_pageEvent);
        ::CloseHandle(m_pageEvent);
        m_pageEvent = nullptr;
    }
    HandOverTail(stopBegan);
    // Our own handle goes first, so that the next Open makes a new thread.
    CAMThread::Close();
    if (m_ended)
        ::SetEvent(m_ended);
    // Dropped when no request waits (a failure or Close's finish ended us).
    Reply(0);
    return 0;
}

bool ZOggFileOutput::Finishing()
{
    return m_finish && ::WaitForSingleObject(m_finish, 0) == WAIT_OBJECT_0;
}

void ZOggFileOutput::Fail(FailReason reason)
{
    if (m_failed)
        return;
    m_failed = true;
    m_failure = reason;
}

void ZOggFileOutput::PausePass()
{
    m_source->Lock();
    if (m_removePages) {
        LONGLONG first = -1, last = -1;
        for (;;) {
            m_source->GetFirstSequence(&first);
            m_source->GetLastSequence(&last);
            if (first < 0 || last - first < 2)
                break;
            m_sourceStream->PopPage(nullptr);
        }
    }
    // Recording resumes from the newest page.
    m_cursor.ResumeAtNewest(m_source);
    m_source->Unlock();
}

void ZOggFileOutput::PrepareStreams()
{
    CByteArray header;
    m_source->Lock();
    BYTE* bytes = nullptr;
    LONG length = 0;
    const HRESULT hr = m_source->GetHeader(&bytes, &length);
    if (hr == S_OK) {
        header.SetSize(length);
        if (length > 0)
            memcpy(header.GetData(), bytes, length);
    }
    m_source->Unlock();
    if (hr != S_OK)
        return;  // not yet
    m_ownBuffer->Write(header.GetData(), length);
    LONG count = 0;
    m_sourceInfo->GetStreamCount(&count);
    m_streams = new (std::nothrow) SStream[count > 0 ? count : 1]();
    if (!m_streams || !AppendPage(header.GetData(), length, nullptr, 0)) {
        Fail(FailWrite);
        return;
    }
    m_streamCount = count;
    for (LONG i = 0; i < count; ++i) {
        SStream& stream = m_streams[i];
        m_sourceInfo->GetStreamSerial(i, &stream.serial);
        stream.firstPageNo = NextPageNumber(header.GetData(), length, stream.serial);
        ogg_stream_init(&stream.state, stream.serial);
        stream.state.pageno = stream.firstPageNo;
        stream.pageSince = -1;
        stream.lastTime = -1;
        AM_MEDIA_TYPE* type = nullptr;
        if (SUCCEEDED(m_sourceInfo->GetStreamMediaType(i, &type)) && type) {
            if (m_audio < 0 && IsEqualGUID(type->majortype, MEDIATYPE_Audio))
                m_audio = i;
            else if (m_video < 0 && IsEqualGUID(type->majortype, MEDIATYPE_Video))
                m_video = i;
        }
    }
    m_streamsReady = true;
}

bool ZOggFileOutput::Gather(bool final)
{
    bool copied = false;
    const DWORD now = m_ticks->GetTick();
    // Once the broadcast stops, a record-only buffer must never hold the writer's last pages for
    // the disk: everything is copied then.
    const bool paced = m_removePages && !final && !m_unpaced;
    m_source->Lock();
    while (!m_failed) {
        if (paced && m_backlogBytes + m_out.size() + m_handedBytes >= kPaceBytes)
            break;
        ZOggPage* page = m_cursor.Next(m_source);
        if (!page)
            break;
        const size_t length = static_cast<size_t>(page->headerLength) + static_cast<size_t>(page->bodyLength);
        try {
            m_backlog.push_back({std::vector<BYTE>(length), now});
        } catch (const std::bad_alloc&) {
            // The cursor has gone past the page: the recording would have a hole.
            Fail(FailWrite);
            break;
        }
        BYTE* to = m_backlog.back().bytes.data();
        memcpy(to, page->header, page->headerLength);
        memcpy(to + page->headerLength, page->body, page->bodyLength);
        m_backlogBytes += length;
        copied = true;
    }
    if (m_removePages && m_cursor.Started()) {
        // The most recently used page stays: the cursor goes on from it.
        LONGLONG first = -1;
        for (;;) {
            m_source->GetFirstSequence(&first);
            if (first < 0 || first >= m_cursor.Sequence())
                break;
            m_sourceStream->PopPage(nullptr);
        }
    }
    m_source->Unlock();
    return copied;
}

DWORD ZOggFileOutput::OldestWaiting() const
{
    DWORD oldest = 0;
    if (!m_backlog.empty())
        oldest = m_backlog.front().copiedAt;
    if (m_writePending && (oldest == 0 || static_cast<LONG>(m_lastProgress - oldest) < 0))
        oldest = m_lastProgress;
    return oldest;
}

void ZOggFileOutput::CheckBacklog()
{
    // A record-only recording is paced by its disk instead.
    if (m_removePages || m_failed)
        return;
    const DWORD oldest = OldestWaiting();
    const LONG since = oldest ? static_cast<LONG>(m_ticks->GetTick() - oldest) : 0;
    const DWORD waited = since > 0 ? static_cast<DWORD>(since) : 0;
    const size_t waiting = m_backlogBytes + m_out.size() + m_handedBytes;
    if (waited > m_backlogWaitMs || waiting > m_backlogLimitBytes) {
        DebugTrace(L"Recording stopped: the disk fell %u ms behind the cast, %u KB waiting", waited,
                   static_cast<unsigned>(waiting / 1024));
        AbandonWriter();
        Fail(FailBehind);
        return;
    }
    if (!m_behindNoted && waited > kBehindNoticeMs) {
        m_behindNoted = true;
        DebugTrace(L"Recording: the disk is %u ms behind the cast, %u KB waiting", waited,
                   static_cast<unsigned>(waiting / 1024));
    } else if (m_behindNoted && waiting == 0) {
        m_behindNoted = false;
        DebugTrace(L"Recording: the disk caught up with the cast");
    }
}

bool ZOggFileOutput::Pump(bool final)
{
    // One write's worth at a time while the cast goes on; at the end all of it, whatever is under way.
    if (m_failed || (m_writePending && !final))
        return false;
    bool done = false;
    while (!m_backlog.empty() && (final || m_out.size() < kWriteBytes)) {
        SPageCopy& copy = m_backlog.front();
        const bool ok = TakePage(copy.bytes.data(), static_cast<LONG>(copy.bytes.size()));
        m_backlogBytes -= copy.bytes.size();
        m_backlog.pop_front();
        done = true;
        if (!ok) {
            Fail(FailWrite);
            return true;
        }
    }
    if (!m_out.empty() && !final) {
        StartWrite();
        done = true;
    }
    return done;
}

bool ZOggFileOutput::StartWriter()
{
    m_disk = new (std::nothrow) SDisk(m_file, m_claimedPath);
    if (!m_disk)
        return false;
    m_fileHandedOver = true;
    m_disk->write = m_writeFunction;
    m_disk->ticks = m_ticks;
    if (!m_disk->Init())
        return false;
    m_disk->refs = 2;
    m_disk->thread = ::CreateThread(nullptr, 0, &SDisk::Run, m_disk, 0, nullptr);
    if (!m_disk->thread) {
        m_disk->refs = 1;
        return false;
    }
    return true;
}

void ZOggFileOutput::HandOverTail(DWORD stopBegan)
{
    SDisk* disk = m_disk;
    m_disk = nullptr;
    m_writePending = false;
    m_handedBytes = 0;
    if (!disk || !disk->finished) {
        // No writer could be made: nothing reached the disk.
        if (disk)
            disk->Release();
        if (m_owner)
            ::PostMessageW(m_owner, WM_FILEWRITE_NOTIFY, NotifyWriteFailed, FailWrite);
        return;
    }
    disk->owner = m_owner;
    disk->failed = m_failed || !disk->thread;
    disk->failure = m_failure;
    disk->headerOnly = m_dataPages == 0;
    disk->stopBegan = stopBegan;
    disk->endBound = m_endBoundMs;
    // The tail's disk has its kEndStallMs from the stop on, whatever a write under way waited before.
    disk->lastProgress = stopBegan;
    if (!disk->failed) {
        disk->rest.swap(m_out);
        disk->restPageEnds.swap(m_outPageEnds);
    }
    m_out.clear();
    m_outPageEnds.clear();
    ++disk->refs;
    HANDLE tail = ::CreateThread(nullptr, 0, &SDisk::RunTail, disk, 0, nullptr);
    if (tail)
        ::CloseHandle(tail);
    else
        SDisk::RunTail(disk);  // no thread to spare: the disk's time is ours, as it was before
    // Our reference goes to the owner's list of endings.
    m_handedOver.store(disk);
}

void ZOggFileOutput::AbandonWriter()
{
    if (m_disk && m_disk->abandon)
        ::SetEvent(m_disk->abandon);
}

void ZOggFileOutput::StartWrite()
{
    if (m_writePending || m_failed || !m_disk || m_out.empty())
        return;
    // The writer cleared the chunk it gave back: its capacity serves the next pages.
    m_handedBytes = m_out.size();
    m_writePending = true;
    m_disk->Hand(m_out, m_outPageEnds);
    m_lastProgress = m_disk->lastProgress.load();
}

void ZOggFileOutput::PollWrite()
{
    if (!m_writePending)
        return;
    m_lastProgress = m_disk->lastProgress.load();
    if (m_disk->busy)
        return;
    m_writePending = false;
    m_handedBytes = 0;
    const DWORD error = m_disk->error;
    if (error == ERROR_DISK_FULL) {
        DebugTrace(L"Recording stopped: the file took no more bytes");
        Fail(FailWrite);
    } else if (error) {
        DebugTrace(L"Recording stopped: writing the file failed (error %u)", error);
        Fail(FailWrite);
    }
}

bool ZOggFileOutput::TakePage(const BYTE* bytes, LONG length)
{
    m_ownBuffer->Write(bytes, length);
    ogg_packet packet;
    LONG serial = 0;
    while (m_ownBuffer->ReadPacket(&packet, &serial) == S_OK) {
        const bool ok = HandlePacket(serial, packet);
        ZOggStreamBuffer::FreePacket(&packet);
        if (!ok)
            return false;
    }
    // The recording's pages end where the broadcast's do, once the time line is set: those are
    // in time order across the streams already, and paging the packets again by a rule of its own
    // would add its delay to theirs.
    const bool started = m_audio < 0 || m_video < 0 || (m_videoBased && m_audioStarted && !m_audioAwaited);
    for (LONG i = 0; started && i < m_streamCount; ++i) {
        if (m_streams[i].state.lacing_fill > 0 && !WritePages(m_streams[i], true))
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// The time shift

int ZOggFileOutput::FindStream(LONG serial) const
{
    for (LONG i = 0; i < m_streamCount; ++i)
        if (m_streams[i].serial == serial)
            return static_cast<int>(i);
    return -1;
}

bool ZOggFileOutput::HandlePacket(LONG serial, const ogg_packet& packet)
{
    const int index = FindStream(serial);
    // Streams besides the audio and the video have no time line of their own here: left out.
    if (index < 0 || (index != m_audio && index != m_video))
        return true;
    if (m_audio < 0 || m_video < 0)
        return HandleSingle(index, packet);
    if (index == m_audio && !m_videoBased)
        return HoldAudio(packet);
    if (index == m_audio && m_audioAwaited)
        return StartAwaitedAudio(packet);
    ogg_packet shifted = packet;
    if (index == m_video && !m_videoBased) {
        if (packet.bytes < 1 || !(packet.packet[0] & kOgmKeyFrame))
            return true;
        const ZOggStreamDesc* video = m_ownBuffer->GetStreamDesc(serial);
        const ZOggStreamDesc* audio = m_ownBuffer->GetStreamDesc(m_streams[m_audio].serial);
        if (!video || !audio)
            return true;
        const LONGLONG keyTime = video->GranuleToTime(packet.granulepos);
        LONGLONG videoTime = 0;
        if (m_audioStarted) {
            // Time 0 is where the audio starts, never after the key frame: the video never starts
            // before it.
            if (StartAudio(keyTime) < 0)
                return false;
            videoTime = keyTime - audio->GranuleToTime(m_audioOffset);
        } else {
            // The picture came first (a large first key frame is listed once it ends): it is time
            // 0, and the sound keeps its distance to it when it comes.
            m_audioOffset = audio->TimeToGranule(keyTime);
            m_audioAwaited = true;
        }
        m_videoOffset = packet.granulepos - video->TimeToGranule(videoTime);
        m_videoPacketOffset = packet.packetno;
        shifted.granulepos = packet.granulepos - m_videoOffset;
        shifted.packetno = 0;
        m_videoBased = true;
        return PutPacket(index, shifted, false);
    }
    if (index == m_audio) {
        shifted.granulepos -= m_audioOffset;
        shifted.packetno -= m_audioPacketOffset;
    } else {
        shifted.granulepos -= m_videoOffset;
        shifted.packetno -= m_videoPacketOffset;
    }
    return PutPacket(index, shifted, true);
}

bool ZOggFileOutput::HandleSingle(int index, const ogg_packet& packet)
{
    // With no partner to wait for, the one stream starts at once: audio at its first packet,
    // video at its first key frame, each shifted to time 0.
    ogg_packet shifted = packet;
    if (index == m_audio ? !m_audioStarted : !m_videoBased) {
        if (index == m_video && (packet.bytes < 1 || !(packet.packet[0] & kOgmKeyFrame)))
            return true;
        LONGLONG& offset = index == m_audio ? m_audioOffset : m_videoOffset;
        LONGLONG& packetOffset = index == m_audio ? m_audioPacketOffset : m_videoPacketOffset;
        offset = packet.granulepos;
        packetOffset = packet.packetno;
        RestartStream(m_streams[index]);
        (index == m_audio ? m_audioStarted : m_videoBased) = true;
        shifted.granulepos = 0;
        shifted.packetno = 0;
        return PutPacket(index, shifted, false);
    }
    shifted.granulepos -= index == m_audio ? m_audioOffset : m_videoOffset;
    shifted.packetno -= index == m_audio ? m_audioPacketOffset : m_videoPacketOffset;
    return PutPacket(index, shifted, true);
}

bool ZOggFileOutput::StartAwaitedAudio(const ogg_packet& packet)
{
    // Sound from before the key frame has no place on the recording's time line.
    if (packet.granulepos < m_audioOffset)
        return true;
    m_audioPacketOffset = packet.packetno;
    RestartStream(m_streams[m_audio]);
    m_audioAwaited = false;
    m_audioStarted = true;
    ogg_packet shifted = packet;
    shifted.granulepos -= m_audioOffset;
    shifted.packetno = 0;
    return PutPacket(m_audio, shifted, false);
}

bool ZOggFileOutput::HoldAudio(const ogg_packet& packet)
{
    if (!m_pendingAudio) {
        m_pendingAudio = new (std::nothrow) ogg_packet[kMaxPendingAudio];
        if (!m_pendingAudio)
            return false;
    }
    if (m_pendingCount == kMaxPendingAudio) {
        // No key frame for that long: the oldest audio cannot be where the recording starts.
        free(m_pendingAudio[0].packet);
        memmove(m_pendingAudio, m_pendingAudio + 1, (kMaxPendingAudio - 1) * sizeof(ogg_packet));
        --m_pendingCount;
    }
    ogg_packet& copy = m_pendingAudio[m_pendingCount];
    copy = packet;
    copy.packet = static_cast<unsigned char*>(malloc(packet.bytes > 0 ? packet.bytes : 1));
    if (!copy.packet)
        return false;
    if (packet.bytes > 0)
        memcpy(copy.packet, packet.packet, packet.bytes);
    ++m_pendingCount;
    m_audioStarted = true;
    return true;
}

// The audio starts with the newest held packet that ends no later than the key frame (it becomes
// granule 0, packet 0); those before it are dropped, those after it follow. 1 started, 0 when no
// audio is held, -1 a failed write.
int ZOggFileOutput::StartAudio(LONGLONG videoTime)
{
    const ZOggStreamDesc* audio = m_ownBuffer->GetStreamDesc(m_streams[m_audio].serial);
    if (!audio)
        return 0;
    if (m_pendingCount == 0)
        return 0;
    LONG start = m_pendingCount - 1;
    while (start >= 0 && audio->GranuleToTime(m_pendingAudio[start].granulepos) > videoTime)
        --start;
    SStream& stream = m_streams[m_audio];
    if (start < 0) {
        // Every held packet ends after the key frame: sound and picture began together, as at the
        // start of every cast. Waiting for a later key frame would lose up to a key frame interval
        // (all of a short recording of a still screen): the key frame is time 0 and the sound
        // keeps its own distance to it, starting a little later.
        start = 0;
        m_audioOffset = audio->TimeToGranule(videoTime);
        m_audioPacketOffset = m_pendingAudio[0].packetno;
    } else {
        m_audioOffset = m_pendingAudio[start].granulepos;
        m_audioPacketOffset = m_pendingAudio[start].packetno;
    }
    RestartStream(stream);
    bool ok = true;
    for (LONG i = start; i < m_pendingCount && ok; ++i) {
        ogg_packet shifted = m_pendingAudio[i];
        shifted.granulepos -= m_audioOffset;
        shifted.packetno -= m_audioPacketOffset;
        ok = PutPacket(m_audio, shifted, i > start);
    }
    FreePendingAudio();
    return ok ? 1 : -1;
}

void ZOggFileOutput::FreePendingAudio()
{
    for (LONG i = 0; i < m_pendingCount; ++i)
        free(m_pendingAudio[i].packet);
    delete[] m_pendingAudio;
    m_pendingAudio = nullptr;
    m_pendingCount = 0;
}

void ZOggFileOutput::RestartStream(SStream& stream)
{
    ogg_stream_clear(&stream.state);
    ogg_stream_init(&stream.state, stream.serial);
    stream.state.pageno = stream.firstPageNo;
    stream.pageSince = -1;
    if (stream.hasHeld) {
        free(stream.held.packet);
        stream.hasHeld = false;
    }
}

void ZOggFileOutput::PacketIn(SStream& stream, ogg_packet& packet)
{
    const ZOggStreamDesc* desc = m_ownBuffer ? m_ownBuffer->GetStreamDesc(stream.serial) : nullptr;
    stream.lastTime = desc && packet.granulepos >= 0 ? desc->GranuleToTime(packet.granulepos) : -1;
    if (stream.state.lacing_fill == 0) {
        // The header pages began the stream already.
        stream.state.granulepos = packet.granulepos;
        stream.state.b_o_s = 1;
    }
    ogg_stream_packetin(&stream.state, &packet);
}

bool ZOggFileOutput::PutPacket(int index, const ogg_packet& packet, bool page)
{
    SStream& stream = m_streams[index];
    auto* copy = static_cast<unsigned char*>(malloc(packet.bytes > 0 ? packet.bytes : 1));
    if (!copy)
        return false;
    if (packet.bytes > 0)
        memcpy(copy, packet.packet, packet.bytes);
    if (stream.hasHeld) {
        PacketIn(stream, stream.held);
        free(stream.held.packet);
    }
    stream.held = packet;
    stream.held.packet = copy;
    stream.held.b_o_s = 0;
    stream.held.e_o_s = 0;
    stream.hasHeld = true;
    return !page || WritePages(stream, false);
}

bool ZOggFileOutput::WritePages(SStream& stream, bool flush)
{
    ogg_page page;
    while (flush ? ogg_stream_flush(&stream.state, &page) : ogg_stream_pageout(&stream.state, &page)) {
        if (!AppendPage(page.header, page.header_len, page.body, page.body_len))
            return false;
        ++m_dataPages;
    }
    if (flush || stream.state.lacing_fill == 0) {
        stream.pageSince = -1;
    } else if (stream.lastTime >= 0) {
        if (stream.pageSince < 0)
            stream.pageSince = stream.lastTime;
        // The packets come in the source's page order, which is time order across the streams.
        if (stream.lastTime - stream.pageSince >= kPageSpan)
            return WritePages(stream, true);
    }
    return true;
}

bool ZOggFileOutput::FinishStreams()
{
    for (LONG i = 0; i < m_streamCount; ++i) {
        SStream& stream = m_streams[i];
        if (!stream.hasHeld)
            continue;
        stream.held.e_o_s = 1;
        PacketIn(stream, stream.held);
        free(stream.held.packet);
        stream.hasHeld = false;
        if (!WritePages(stream, true))
            return false;
    }
    return true;
}

void ZOggFileOutput::FreeStreams()
{
    for (LONG i = 0; i < m_streamCount; ++i) {
        ogg_stream_clear(&m_streams[i].state);
        if (m_streams[i].hasHeld)
            free(m_streams[i].held.packet);
    }
    delete[] m_streams;
    m_streams = nullptr;
    m_streamCount = 0;
}

bool ZOggFileOutput::AppendPage(const void* header, long headerLength, const void* body, long bodyLength)
{
    try {
        for (auto [data, length] : {std::pair{header, headerLength}, std::pair{body, bodyLength}}) {
            const BYTE* bytes = static_cast<const BYTE*>(data);
            if (length > 0)
                m_out.insert(m_out.end(), bytes, bytes + length);
        }
        m_outPageEnds.push_back(m_out.size());
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}
