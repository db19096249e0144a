#include "ZOggFileOutput.h"
#include "DsThreadName.h"

#include <stdlib.h>
#include <string.h>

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

// The file and the write under way, shared by the recording's thread and its writing thread. The
// writer owns the chunk from the hand-over (busy) until it clears busy; whichever lets go last
// frees it all, so a writer left behind in a write that never ends keeps what it writes from.
struct ZOggFileOutput::SDisk {
    HANDLE file = INVALID_HANDLE_VALUE;
    WriteFunction write = &::WriteFile;
    HANDLE work = nullptr;     // auto-reset: a chunk waits, or the end
    HANDLE done = nullptr;     // auto-reset: the chunk is written, or failed
    HANDLE abandon = nullptr;  // manual-reset: the recording gave up on the disk
    OVERLAPPED overlapped = {};
    std::vector<BYTE> chunk;
    ULONGLONG offset = 0;
    std::atomic<bool> busy{false};
    std::atomic<bool> end{false};
    std::atomic<DWORD> lastProgress{0};
    std::atomic<size_t> chunkWritten{0};  // of the chunk under way; set 0 by the hand-over
    std::atomic<DWORD> error{0};  // of the last chunk; ERROR_DISK_FULL for a write that took nothing
    std::atomic<LONG> refs{1};

    explicit SDisk(HANDLE owned) : file(owned) {}
    ~SDisk()
    {
        CloseFile();
        for (HANDLE event : {work, done, abandon, overlapped.hEvent})
            if (event)
                ::CloseHandle(event);
    }
    bool Init()
    {
        work = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
        done = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
        abandon = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        overlapped.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        return work && done && abandon && overlapped.hEvent;
    }
    void CloseFile()
    {
        if (file != INVALID_HANDLE_VALUE)
            ::CloseHandle(file);
        file = INVALID_HANDLE_VALUE;
    }
    void Release()
    {
        if (--refs == 0)
            delete this;
    }
    DWORD WriteChunk();
    static DWORD WINAPI Run(void* param);
};

DWORD ZOggFileOutput::SDisk::WriteChunk()
{
    size_t at = 0;
    while (at < chunk.size()) {
        // A recording that gave up on the disk writes no further call.
        if (::WaitForSingleObject(abandon, 0) == WAIT_OBJECT_0)
            return ERROR_OPERATION_ABORTED;
        overlapped.Offset = static_cast<DWORD>(offset);
        overlapped.OffsetHigh = static_cast<DWORD>(offset >> 32);
        ::ResetEvent(overlapped.hEvent);
        const size_t left = chunk.size() - at;
        const DWORD length = static_cast<DWORD>(left > kWriteBytes ? kWriteBytes : left);
        DWORD written = 0;
        if (!write(file, chunk.data() + at, length, nullptr, &overlapped)) {
            const DWORD error = ::GetLastError();
            if (error != ERROR_IO_PENDING)
                return error;
            const HANDLE wake[2] = {abandon, overlapped.hEvent};
            if (::WaitForMultipleObjects(2, wake, FALSE, INFINITE) == WAIT_OBJECT_0) {
                ::CancelIoEx(file, &overlapped);
                // The bytes must outlive the write: wait for the cancel to take.
                ::GetOverlappedResult(file, &overlapped, &written, TRUE);
                return ERROR_OPERATION_ABORTED;
            }
        }
        if (!::GetOverlappedResult(file, &overlapped, &written, FALSE))
            return ::GetLastError();
        if (written == 0)
            return ERROR_DISK_FULL;  // a disk that says it took nothing is full
        at += written;
        offset += written;
        chunkWritten = at;
        lastProgress = ::GetTickCount();
    }
    chunk.clear();
    return 0;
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
    ClearTimeShift();
}

ZOggFileOutput::~ZOggFileOutput()
{
    Close();
    for (HANDLE event : {m_finish, m_ended})
        if (event)
            ::CloseHandle(event);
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
    if (bufferObject) {
        bufferObject->QueryInterface(IID_IZOggStreamBuffer, reinterpret_cast<void**>(&m_source));
        bufferObject->QueryInterface(IID_IZOggStreamInfo, reinterpret_cast<void**>(&m_sourceInfo));
        bufferObject->QueryInterface(IID_IZOggStream, reinterpret_cast<void**>(&m_sourceStream));
    }
    // Overlapped, so that the thread goes on taking pages while the disk is slow, and a write that
    // never ends can be called off.
    m_file = fileName ? ::CreateFileW(fileName, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr)
                      : INVALID_HANDLE_VALUE;
    if (m_file == INVALID_HANDLE_VALUE)
        return HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE);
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
    // The thread finishes the streams and ends, after as long as the disk takes the tail (the
    // studio's window thread stops recordings, and must go on answering meanwhile).
    if (ThreadExists() && m_finish && m_ended) {
        ::SetEvent(m_finish);
        CGraphStopper::WaitServing(m_ended, INFINITE);
    }
    // Gone by now, unless the events are missing; E_FAIL at once when no thread runs.
    CallWorker(RequestStop);
    CAMThread::Close();
    ReleaseSource();
    // From the thread's start the disk owns the file: the writing thread closes it.
    if (m_file != INVALID_HANDLE_VALUE && !m_fileHandedOver)
        ::CloseHandle(m_file);
    m_file = INVALID_HANDLE_VALUE;
    m_fileHandedOver = false;
    m_pausedState = StateClosed;
    m_streamsReady = false;
    FreeStreams();
    ClearTimeShift();
    m_cursor.Reset();
    m_dataPages = 0;
    m_backlog.clear();
    m_backlogBytes = 0;
    m_out.clear();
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

bool ZOggFileOutput::IsStalled() const
{
    return m_writePending && ::GetTickCount() - m_lastProgress > kBehindNoticeMs;
}

void ZOggFileOutput::WaitForChange()
{
    HANDLE wake[4];
    DWORD count = 0;
    wake[count++] = GetRequestHandle();
    if (m_finish)
        wake[count++] = m_finish;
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
    // still in a stream state, ending each stream.
    const DWORD stopBegan = ::GetTickCount();
    if (!m_failed && m_streamsReady) {
        if (mode == ModeRecording)
            Gather(true);
        Pump(true);
        if (!m_failed && !FinishStreams())
            Fail(FailWrite);
        Flush(stopBegan);
    }
    EndWriter();
    if (m_pageEvent) {
        listened->RemovePageListener(m_pageEvent);
        ::CloseHandle(m_pageEvent);
        m_pageEvent = nullptr;
    }
    // A file that holds the header alone is no recording: the owner must not take it for one.
    if (m_dataPages == 0)
        m_failed = true;
    const HWND owner = m_owner;
    // Our own handle goes first, so that the next Open makes a new thread.
    CAMThread::Close();
    if (owner)
        ::PostMessageW(owner, WM_FILEWRITE_NOTIFY, m_failed ? NotifyWriteFailed : NotifyEnded,
                       m_failed ? static_cast<LPARAM>(m_failure) : 0);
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
    if (!m_streams || !WriteBytes(header.GetData(), length)) {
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
    const DWORD now = ::GetTickCount();
    m_source->Lock();
    while (!m_failed) {
        if (m_removePages && !final && m_backlogBytes + m_out.size() + m_handedBytes >= kPaceBytes)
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
    const DWORD waited = oldest ? ::GetTickCount() - oldest : 0;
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
    m_disk = new (std::nothrow) SDisk(m_file);
    if (!m_disk)
        return false;
    m_fileHandedOver = true;
    m_disk->write = m_writeFunction;
    if (!m_disk->Init())
        return false;
    m_disk->refs = 2;
    m_writer = ::CreateThread(nullptr, 0, &SDisk::Run, m_disk, 0, nullptr);
    if (!m_writer) {
        m_disk->refs = 1;
        return false;
    }
    return true;
}

void ZOggFileOutput::EndWriter()
{
    if (!m_disk)
        return;
    if (m_writePending) {
        // Failed or stopped while the disk still holds a write.
        AbandonWriter();
    } else if (m_writer) {
        m_disk->end = true;
        ::SetEvent(m_disk->work);
        // An idle writer ends at once, closing the file before Close returns; one that does not is
        // left behind.
        if (::WaitForSingleObject(m_writer, kEndStallMs) == WAIT_TIMEOUT)
            AbandonWriter();
    }
    if (m_writer)
        ::CloseHandle(m_writer);
    m_writer = nullptr;
    m_disk->Release();
    m_disk = nullptr;
    m_writePending = false;
    m_handedBytes = 0;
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
    m_disk->chunk.swap(m_out);
    m_out.clear();
    m_handedBytes = m_disk->chunk.size();
    m_disk->chunkWritten = 0;
    const DWORD now = ::GetTickCount();
    m_disk->lastProgress = now;
    m_lastProgress = now;
    m_writePending = true;
    m_disk->busy = true;
    ::SetEvent(m_disk->work);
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

void ZOggFileOutput::Flush(DWORD stopBegan)
{
    while (!m_failed && (m_writePending || !m_out.empty())) {
        StartWrite();
        if (!m_writePending)
            break;
        // The writer counts each call's bytes: a disk slower than a write in kEndStallMs (about
        // 85 KB a second) counts as taking nothing; a faster one is waited for up to the bound.
        if (::WaitForSingleObject(m_disk->done, kListenedWaitMs) == WAIT_TIMEOUT) {
            const DWORD now = ::GetTickCount();
            const bool stalled = now - m_disk->lastProgress > kEndStallMs;
            if (stalled || now - stopBegan > m_endBoundMs) {
                const size_t left = m_out.size() + m_handedBytes - m_disk->chunkWritten;
                const unsigned waiting = static_cast<unsigned>(left / 1024);
                if (stalled)
                    DebugTrace(L"Recording stopped: the disk took nothing for %u ms at the end, %u KB not written",
                               kEndStallMs, waiting);
                else
                    DebugTrace(L"Recording stopped: the disk had not taken the end within %u ms, %u KB not written",
                               m_endBoundMs, waiting);
                AbandonWriter();
                Fail(FailBehind);
                return;
            }
        }
        PollWrite();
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
        if (!WriteBytes(page.header, page.header_len) || !WriteBytes(page.body, page.body_len))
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

bool ZOggFileOutput::WriteBytes(const void* data, long length)
{
    if (length <= 0)
        return true;
    const BYTE* bytes = static_cast<const BYTE*>(data);
    try {
        m_out.insert(m_out.end(), bytes, bytes + length);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}
