// Records the broadcast's Ogg stream to a file: the stream header unchanged, then the data pages
// turned back into packets and paged again, shifted so that the recording starts at time 0 on a
// video key frame with the audio aligned to it (starting with the newest audio packet that ends no
// later than the key frame). Recording can pause and resume; in record-only
// broadcasts it also removes the pages it has used from the broadcast's buffer.
//
// The disk never holds up the broadcast, nor whoever stops it: the thread copies new pages out of the
// buffer under its lock and hands them, one write at a time, to a writing thread of their own, so
// that it goes on taking pages while the disk is slow. Under Wine a write to a regular file is made
// in the calling thread even on an overlapped handle, so a slow disk keeps that thread: only the
// writing thread waits, holding no lock anyone else needs. A stop hands the recording's tail to it
// and returns; a thread of the tail's own watches the disk take it within the end's bounds and tells
// the owner how the recording ended once the file is closed (or the disk given up). Beside a network
// broadcast the copies wait in memory; when the oldest has waited longer than the backlog allows (or
// they grow too large), the recording stops with NotifyWriteFailed and FailBehind, and the broadcast
// goes on. A record-only broadcast is paced by its disk instead: the pages wait in the buffer, whose
// back-pressure holds the writer, until the broadcast stops.
#pragma once

#include <windows.h>
#include <ogg/ogg.h>

#include "dsbase.h"
#include "ZOggPageCursor.h"
#include "ZOggStream.h"
#include "ZTickSource.h"

#include <atomic>
#include <deque>
#include <string>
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
    // How long the disk may take the recording's tail after a stop; one that takes nothing for
    // kEndStallMs is given up sooner. A write under way at the bound may still end within its
    // kEndStallMs, so that the file ends with a whole page.
    static constexpr DWORD kEndBoundMs = 30000;
    static constexpr DWORD kEndStallMs = 3000;

    explicit ZOggFileOutput(HWND owner);
    // For an owner whose window exists only after the output was made; while no file is open.
    void SetOwner(HWND owner) { m_owner = owner; }
    ~ZOggFileOutput() override;
    ZOggFileOutput(const ZOggFileOutput&) = delete;
    ZOggFileOutput& operator=(const ZOggFileOutput&) = delete;

    // Creates (replaces) the file and starts the thread, paused until SetPaused(FALSE).
    // HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE) when the file cannot be created, or while an earlier
    // recording's tail is still being written to it (its late bytes would land in the new one);
    // E_INVALIDARG when the object lacks the buffer's interfaces (the file then stays open until
    // Close).
    HRESULT Open(LPCWSTR fileName, IUnknown* bufferObject, BOOL removePages);
    // E_FAIL when the output is in that state already.
    HRESULT SetPaused(BOOL pause);
    // Ends the recording without waiting for its disk: the streams are finished with their
    // end-of-stream pages and the tail is handed to the writing thread. The end's notice
    // (NotifyEnded, or NotifyWriteFailed with FailBehind for a disk given up) comes once the disk
    // has taken the tail and the file is closed, or the disk is given up.
    HRESULT Close();
    int GetPausedState() const { return m_pausedState; }
    // From Open (whatever it answered) until Close: paused until told otherwise.
    bool IsOpen() const { return m_file != INVALID_HANDLE_VALUE; }
    // A recording of this output was closed and its end's notice has not been posted yet.
    bool IsEnding();
    // Waits up to the bound until no recording of this output is ending. The destructor waits for
    // them within their own bounds.
    bool WaitForEndings(DWORD ms);
    // From now on a record-only recording copies whatever the buffer holds instead of keeping pace
    // with its disk: before the broadcast stops, so that the writer's last pages never wait for room
    // (nor the graph's stop for the disk).
    void StopPacing();
    // Whether a disk whose latest progress is recorded in `progress` has made none for longer than
    // the limit. The progress is read before the clock, so progress recorded meanwhile is never
    // taken for a clock gone backwards.
    static bool NoProgressFor(const std::atomic<DWORD>& progress, ZTickSource& ticks, DWORD limitMs);
    // Before Open; for tests of a slow disk.
    void SetBacklogLimit(DWORD waitMs, size_t bytes)
    {
        m_backlogWaitMs = waitMs;
        m_backlogLimitBytes = bytes;
    }
    // Before Open; for tests of a stop whose disk is slow.
    void SetEndBound(DWORD ms) { m_endBoundMs = ms; }
    // Before Open; for tests. Null: the system's clock.
    void SetTickSource(ZTickSource* ticks) { m_ticks = ticks ? ticks : ZSystemTickSource(); }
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
    // At the end: hands what is left and how the recording went to the disk, whose tail thread
    // writes it within the end's bounds and posts the end's notice.
    void HandOverTail(DWORD stopBegan);
    // Forgets the endings whose notice has been posted.
    void PruneEndings();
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
    // Appends whole pages (one, or the stream header's) to the bytes waiting for the disk.
    bool AppendPage(const void* header, long headerLength, const void* body, long bodyLength);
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
    std::vector<size_t> m_outPageEnds;  // where each page in m_out ends
    size_t m_handedBytes = 0;  // of the write under way
    SDisk* m_disk = nullptr;   // shared with the writing thread, which may outlive us
    bool m_fileHandedOver = false;  // the disk owns m_file (and the path's claim) from the thread's start
    std::wstring m_claimedPath;  // no other recording may open it until its file is closed
    std::vector<SDisk*> m_endings;  // recordings closed whose notice may still be to come
    std::atomic<SDisk*> m_handedOver{nullptr};  // the thread's last hand-over, for m_endings
    ZTickSource* m_ticks = ZSystemTickSource();
    std::atomic<bool> m_unpaced{false};
    HANDLE m_wake;  // auto-reset: StopPacing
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
