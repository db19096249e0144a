// Records the broadcast's Ogg stream to a file: the stream header unchanged, then the data pages
// turned back into packets and paged again, shifted so that the recording starts at time 0 on a
// video key frame with the audio aligned to it (starting with the newest audio packet that ends no
// later than the key frame). Recording can pause and resume; in record-only
// broadcasts it also removes the pages it has used from the broadcast's buffer.
#pragma once

#include <windows.h>
#include <ogg/ogg.h>

#include "dsbase.h"
#include "ZOggPageCursor.h"
#include "ZOggStream.h"

class ZOggStreamBuffer;

class ZOggFileOutput : public CAMThread {
public:
    enum Request : DWORD { RequestRecord = 0, RequestPause = 1, RequestStop = 2 };
    enum State { StateRecording = 0, StatePaused = 1, StateClosed = 2 };
    enum Notify : WPARAM { NotifyOpened = 0, NotifyWriteFailed = 1, NotifyEnded = 2 };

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
    // Ends the recording: the streams are finished with their end-of-stream pages.
    HRESULT Close();
    int GetPausedState() const { return m_pausedState; }
    // From Open (whatever it answered) until Close: paused until told otherwise.
    bool IsOpen() const { return m_file != INVALID_HANDLE_VALUE; }

private:
    struct SStream;

    DWORD ThreadProc() override;
    // Sleeps until a request or a new page of the source (or a safety time-out).
    void WaitForChange();
    // Both return when a request is pending; Record returns false after a failed write.
    bool Record();
    void Pause();
    // 1 ready, 0 left for a request, -1 a failed write.
    int PrepareStreams();
    // Takes the source's pages up to the newest; final: whatever requests are pending.
    bool Walk(bool final);
    // A recording of one stream alone: it starts at its first packet (audio) or key frame (video).
    bool HandleSingle(int index, const ogg_packet& packet);
    bool TakePage(const ZOggPage& page);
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
    bool WriteBytes(const void* data, long length);
    void ReleaseSource();

    HWND m_owner;
    HANDLE m_file;
    int m_pausedState;
    IZOggStreamBuffer* m_source;
    IZOggStreamInfo* m_sourceInfo;
    IZOggStream* m_sourceStream;  // for removing used pages
    ZOggPageCursor m_cursor;
    bool m_resumeAtLast;  // after a pause: the next page taken is the newest one
    LONG m_dataPages;     // pages written after the header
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
