// Records the broadcast's Ogg stream to a file: the stream header unchanged, then the data pages
// turned back into packets and paged again, shifted so that the recording starts at time 0 on a
// video key frame with the audio aligned to it (starting with the newest audio packet that ends no
// later than the key frame). Recording can pause and resume; in record-only
// broadcasts it also removes the pages it has used from the broadcast's buffer.
//
// The disk never holds up the broadcast: the thread copies new pages out of the buffer under its
// lock and hands them, one write at a time, to a writing thread of their own, so that it goes on
// taking pages while the disk is slow. Under Wine a write to a regular file is made in the calling
// thread even on an overlapped handle, so a slow disk keeps that thread: only the writing thread
// waits, holding no lock anyone else needs, and a stop leaves it behind (with the file and the
// bytes it writes) when the disk takes nothing for too long. Beside a network broadcast the copies wait in memory; when
// the oldest has waited longer than the backlog allows (or they grow too large), the recording stops
// with NotifyWriteFailed and FailBehind, and the broadcast goes on. A record-only broadcast is paced
// by its disk instead: the pages wait in the buffer, whose back-pressure holds the writer.
#pragma once

#include <windows.h>
#include <ogg/ogg.h>

#include "dsbase.h"
#include "ZOggPageCursor.h"
#include "ZOggStream.h"

#include <atomic>
#include <deque>
#include <vector>

class ZOggStreamBuffer;

class ZOggFileOutput : public CAMThread {
public:
    enum Request : DWORD { RequestRecord = 0, RequestPause = 1, RequestStop = 2 };
    enum State { StateRecording = 0, StatePaused = 1, StateClosed = 2 };
    enum Notify : WPARAM { NotifyOpened = 0, NotifyWriteFailed = 1, NotifyEnded = 2 };
    // The lParam of NotifyWriteFailed: a write failed (or nothing but the header was written), or
    // the disk fell behind the broadcast by more than the backlog allows.
    enum FailReason : LPARAM { FailWrite = 0, FailBehind = 1 };
    // How long the oldest page not yet on disk may wait, and how many bytes may wait, before a
    // recording beside a network broadcast stops.
    static constexpr DWORD kBacklogWaitMs = 30000;
    static constexpr size_t kBacklogBytes = 64 * 1024 * 1024;
    // How long a stop waits for a disk that is still taking the recording's tail; one that takes
    // nothing for kEndStallMs is given up sooner.
    static constexpr DWORD kEndBoundMs = 30000;
    static constexpr DWORD kEndStallMs = 3000;

    explicit ZOggFileOutput(HWND owner);
    // For an owner whose window exists only after the output was made; while no file is open.
    void SetOwner(HWND owner) { m_owner = owner; }
    ~ZOggFileOutput() override;
    ZOggFileOutput(const ZOggFileOutput&) = delete;
    ZOggFileOutput& operator=(const ZOggFileOutput&) = delete;

    // Creates (replaces) the file and starts the thread, paused until SetPaused(FALSE).
    // HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE) when the file cannot be created; E_INVALIDARG when
    // the object lacks the buffer's interfaces (the file then stays open until Close).
    HRESULT Open(LPCWSTR fileName, IUnknown* bufferObject, BOOL removePages);
    // E_FAIL when the output is in that state already.
    HRESULT SetPaused(BOOL pause);
    // Ends the recording: the streams are finished with their end-of-stream pages. Waits while the
    // disk takes the tail, within the end's bounds; on a thread with an apartment the wait serves
    // calls into it and the messages other threads send its windows, as a graph's stop does.
    HRESULT Close();
    int GetPausedState() const { return m_pausedState; }
    // From Open (whatever it answered) until Close: paused until told otherwise.
    bool IsOpen() const { return m_file != INVALID_HANDLE_VALUE; }
    // A write has been under way for longer than a healthy disk takes: the recording does not
    // drain a record-only buffer now.
    bool IsStalled() const;
    // Before Open; for tests of a slow disk.
    void SetBacklogLimit(DWORD waitMs, size_t bytes)
    {
        m_backlogWaitMs = waitMs;
        m_backlogLimitBytes = bytes;
    }
    // Before Open; for tests of a stop whose disk is slow.
    void SetEndBound(DWORD ms) { m_endBoundMs = ms; }
    // Before Open; for tests of a disk whose writes keep the calling thread. Null: WriteFile.
    using WriteFunction = BOOL(WINAPI*)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
    void SetWriteFunction(WriteFunction write) { m_writeFunction = write ? write : &::WriteFile; }

private:
    struct SStream;
    struct SDisk;
    struct SPageCopy {
        std::vector<BYTE> bytes;  // header, then body
        DWORD copiedAt;
    };
    enum Mode { ModeWaiting, ModeRecording, ModePaused };

    DWORD ThreadProc() override;
    // Sleeps until a request, a new page of the source or the end of the write under way (or a
    // safety time-out).
    void WaitForChange();
    // Copies the header and makes the stream states once the source has its header.
    void PrepareStreams();
    // Under the source's lock: copies the pages that came since the last pass (in record-only mode
    // only as many as the disk takes; all of them when final) and removes what was used. Whether
    // any page was copied.
    bool Gather(bool final);
    void PausePass();
    // Stops the recording when the oldest copy has waited too long; traces a disk falling behind.
    void CheckBacklog();
    // Turns copies into the recording's pages, about a write's worth (all of them when final), and
    // starts writing them when no write is under way. Whether anything was done.
    bool Pump(bool final);
    // Hands the recording's waiting pages to the writing thread when it has nothing to write.
    void StartWrite();
    // Notes a write that has finished, or ends the recording on a failure.
    void PollWrite();
    // Gives up the writing thread: it calls off its write where it can and ends when the write
    // returns, closing the file; nothing it uses is freed before.
    void AbandonWriter();
    bool StartWriter();
    void EndWriter();
    // At the end: writes what is left, giving up once the disk has taken nothing for kEndStallMs or
    // the end bound has passed since the stop began.
    void Flush(DWORD stopBegan);
    // A stop has been asked for: the thread ends the recording.
    bool Finishing();
    void Fail(FailReason reason);
    // Tick of the oldest data not yet written, 0 when none waits.
    DWORD OldestWaiting() const;
    // A recording of one stream alone: it starts at its first packet (audio) or key frame (video).
    bool HandleSingle(int index, const ogg_packet& packet);
    bool HandlePacket(LONG serial, const ogg_packet& packet);
    bool PutPacket(int index, const ogg_packet& packet, bool page);
    void PacketIn(SStream& stream, ogg_packet& packet);
    bool WritePages(SStream& stream, bool flush);
    bool FinishStreams();
    void RestartStream(SStream& stream);
    void FreeStreams();
    void ClearTimeShift();
    bool HoldAudio(const ogg_packet& packet);
    // The first audio after a recording began at a key frame that came before any audio.
    bool StartAwaitedAudio(const ogg_packet& packet);
    int StartAudio(LONGLONG videoTime);
    void FreePendingAudio();
    int FindStream(LONG serial) const;
    bool TakePage(const BYTE* bytes, LONG length);
    // Appends to the bytes waiting for the disk.
    bool WriteBytes(const void* data, long length);
    void ReleaseSource();

    HWND m_owner;
    HANDLE m_file;
    int m_pausedState;
    IZOggStreamBuffer* m_source;
    IZOggStreamInfo* m_sourceInfo;
    IZOggStream* m_sourceStream;  // for removing used pages
    ZOggPageCursor m_cursor;
    LONG m_dataPages;     // pages written after the header

    // The thread's: copies waiting to be turned into the recording's pages, those pages waiting for
    // the disk, and the write handed to the writing thread.
    std::deque<SPageCopy> m_backlog;
    size_t m_backlogBytes = 0;
    std::vector<BYTE> m_out;
    size_t m_handedBytes = 0;  // of the write under way
    SDisk* m_disk = nullptr;   // shared with the writing thread, which may outlive us
    HANDLE m_writer = nullptr;
    bool m_fileHandedOver = false;  // the disk owns m_file from the thread's start
    WriteFunction m_writeFunction = &::WriteFile;
    std::atomic<bool> m_writePending{false};
    std::atomic<DWORD> m_lastProgress{0};  // tick of the pending write's start or latest progress
    FailReason m_failure = FailWrite;
    bool m_failed = false;
    bool m_behindNoted = false;
    DWORD m_backlogWaitMs = kBacklogWaitMs;
    size_t m_backlogLimitBytes = kBacklogBytes;
    DWORD m_endBoundMs = kEndBoundMs;
    // Close asks for the end through finish (manual-reset) and waits on ended, which the thread sets
    // last, so that its wait can serve the caller's apartment; the request channel's own wait cannot.
    HANDLE m_finish;
    HANDLE m_ended;
    bool m_closing = false;
    bool m_streamsReady;
    bool m_removePages;
    ZOggStreamBuffer* m_ownBuffer;
    HANDLE m_pageEvent;  // the thread's page listener on the source, null when it has none
    SStream* m_streams;
    LONG m_streamCount;
    int m_audio;  // stream indexes, -1 when none
    int m_video;
    bool m_audioStarted;  // audio has come (it waits in m_pendingAudio until the video is based)
    bool m_videoBased;
    bool m_audioAwaited;  // the video began before any audio came: the first audio starts the sound
    // The audio packets since the recording began, until a key frame says where the audio starts.
    ogg_packet* m_pendingAudio;
    LONG m_pendingCount;
    LONGLONG m_audioOffset;
    LONGLONG m_audioPacketOffset;
    LONGLONG m_videoOffset;
    LONGLONG m_videoPacketOffset;
};
