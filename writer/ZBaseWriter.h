// The base of every writer filter: a filter with a growing set of input pins, one time-ordered
// packet queue with back-pressure, and a mux thread that hands the packets, one at a time and in
// time order, to the format's Open, WritePacket and Close. Also IMediaSeeking, IFileSinkFilter,
// IZWriterSettings, IZWriterStatistics and the preview window (IVideoWindow, IBasicVideo).
#pragma once

#include <dsbase.h>

#include <ZWriter.h>

#include <string.h>

#include <atomic>
#include <new>
#include <string>
#include <vector>

#include "ZMuxPacket.h"
#include "ZPreviewWindow.h"
#include "ZWriterInputPin.h"

class ZBaseWriter;

// The mux worker: request 1 (run) starts a session, request 0 (end) ends the thread.
class ZMuxThread : public CAMThread {
public:
    enum : DWORD { REQUEST_END = 0, REQUEST_RUN = 1 };
    explicit ZMuxThread(ZBaseWriter* pWriter) : m_pWriter(pWriter) {}
    DWORD ThreadProc() override;

private:
    ZBaseWriter* const m_pWriter;
};

class ZBaseWriter : public CBaseFilter {
    friend class ZMuxThread;
    friend class ZWriterInputPin;

public:
    // One free input pin ("Input 1") exists from the start.
    ZBaseWriter(LPCTSTR pName, LPUNKNOWN pUnk, REFCLSID clsid, HRESULT* phr);
    ~ZBaseWriter() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IBaseFilter: Pause from Stopped starts the mux thread, Stop ends it after the output is closed.
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME tStart) override;
    STDMETHODIMP QueryVendorInfo(LPWSTR* pVendorInfo) override;
    int GetPinCount() override;
    CBasePin* GetPin(int n) override;
    LPAMOVIESETUP_FILTER GetSetupData() override { return nullptr; }

    // The format writer's part. Open, WritePacket and Close run on the mux thread only, without
    // any lock of the filter; their failures become EC_WRITER_ERROR.
    // The base records the leading stream and hands a video encoder its thumbnail path.
    virtual HRESULT CreateStreamEncoder(ZWriterInputPin* pin);
    virtual HRESULT Open() = 0;
    virtual HRESULT WritePacket(ZMuxPacket* packet) = 0;
    virtual HRESULT Close() = 0;
    virtual HRESULT OnPinDisconnected(ZWriterInputPin* pin);
    virtual HRESULT OnPinConnected(ZWriterInputPin* pin, IPin* peer);
    // The pin became active: the preview window shows for the video pin when AutoShow is on.
    virtual HRESULT ShowPreview(ZWriterInputPin* pin);
    // Uncompressed video (VIDEOINFOHEADER; YUY2, YVYU, UYVY, YV12, RGB32, RGB24, RGB565, RGB555)
    // and PCM audio (at most 2 channels of 8, 16 or 24 bits); E_INVALIDARG otherwise.
    virtual HRESULT CheckInputType(const CMediaType* type, ZWriterInputPin* pin);

    // What the pins, the preview window and the format writers read.
    CCritSec* FilterLock() { return &m_csFilter; }
    // Whether the mux thread exists: configuration is refused while it does.
    BOOL MuxThreadExists() { return m_MuxThread.ThreadExists(); }
    ZWriterInputPin* VideoPin() const { return m_pVideoPin; }
    // The video pin's VIDEOINFOHEADER, null while there is none.
    VIDEOINFOHEADER* VideoFormat();
    ZPreviewWindow& PreviewWindow() { return m_PreviewWindow; }
    REFERENCE_TIME FrameDuration() const { return m_tFrameDuration; }
    void SetFrameDuration(REFERENCE_TIME duration) { m_tFrameDuration = duration; }
    double Rate() const { return m_dRate; }
    LONG PassMode() const { return m_PassMode; }
    // Null while none is set; guarded by the filter lock, which the mux thread must not take
    // (Stop holds it while waiting for the thread).
    LPCWSTR OutputFileName() const { return m_pFileName; }
    // Where two passes keep their statistics when the output has no name: a file of this filter's
    // own in the temp folder, made on first use so that no other writer takes the name. The second
    // pass removes it; the filter removes what is left. Empty when none can be made.
    const std::wstring& TempStatsFile();
    // The output file name as it was when the mux thread's session started (null: none): what
    // Open reads on the mux thread.
    LPCWSTR SessionFileName() const { return m_pSessionFileName; }
    LPCWSTR ThumbnailExtension() const { return m_szThumbnailExt; }
    // The pins that were connected when the mux thread last started, in pin order.
    const std::vector<ZWriterInputPin*>& ActivePins() const { return m_ActivePins; }
    // For a video stream that is neither encoded nor previewed.
    void ClearVideoPin()
    {
        m_pVideoPin = nullptr;
        m_PreviewWindow.SetVideoPin(nullptr);
    }

    // The packet queue, on every pin's streaming path.
    // Queues a copy of `data` as the stamp describes it, or without a stamp the end marker; blocks
    // the caller while the stream is too far ahead of the others or its packets hold its pool's
    // budget. Drops what belongs to no active stream.
    void QueuePacket(ZWriterInputPin* pin, const ZSampleStamp* stamp, const BYTE* data);
    // Drops the pin's queued packets; without a pin, starts a new session: empty queue, and every
    // connected pin an active stream with nothing queued.
    void FlushPackets(ZWriterInputPin* pin);
    // Adds "Input n" unless a pin is free or a video and an audio stream are both connected.
    HRESULT AddFreeInputPin();

    // A format writer's class object entry.
    template <class Writer> static CUnknown* WINAPI CreateInstanceOf(LPUNKNOWN pUnk, HRESULT* phr)
    {
        Writer* writer = new (std::nothrow) Writer(pUnk, phr);
        if (!writer && phr)
            *phr = E_OUTOFMEMORY;
        return writer;
    }

protected:
    // A format writer's configuration record, exchanged whole through its interface: refused while
    // the mux thread exists; null zeroes it.
    template <class Config> HRESULT StoreConfig(Config& stored, const Config* config)
    {
        CAutoLock lock(FilterLock());
        if (MuxThreadExists())
            return E_FAIL;
        memset(&stored, 0, sizeof(stored));
        if (config)
            memcpy(&stored, config, sizeof(stored));
        return S_OK;
    }
    template <class Config> HRESULT LoadConfig(const Config& stored, Config* config)
    {
        CheckPointer(config, E_POINTER);
        CAutoLock lock(FilterLock());
        memcpy(config, &stored, sizeof(stored));
        return S_OK;
    }

    // The start of a format writer's CreateStreamEncoder, under the filter lock: S_OK when the pin
    // is connected and its old encoder is gone; S_FALSE while the mux thread exists (nothing
    // changes); an error otherwise.
    HRESULT DropStreamEncoder(ZWriterInputPin* pin)
    {
        CheckPointer(pin, E_POINTER);
        if (MuxThreadExists())
            return S_FALSE;
        if (pin->ConnectionType().majortype == GUID_NULL)
            return VFW_E_NOT_CONNECTED;
        pin->SetStreamEncoder(nullptr);
        return S_OK;
    }
    // Its end: the pin keeps the opened encoder (none: E_FAIL) and the base's part runs.
    HRESULT KeepStreamEncoder(ZWriterInputPin* pin, ZStreamEncoder* encoder)
    {
        if (!encoder)
            return E_FAIL;
        pin->SetStreamEncoder(encoder);
        return ZBaseWriter::CreateStreamEncoder(pin);
    }

    // Ends the mux thread (after Close, when a session runs). A format writer whose filter may be
    // released without Stop calls it in its own destructor: the thread calls the format's
    // operations, which the base's destructor can no longer reach.
    void EndMuxThread();
    // Whether some stream of the session has not ended yet (takes the queue lock).
    bool HasActiveStreams();

    // A sub-object interface of the filter (Writer: the filter's class) whose IUnknown is the filter's.
    template <class Interface, class Writer = ZBaseWriter> class CPart : public Interface {
    public:
        explicit CPart(Writer* pWriter) : m_pWriter(pWriter) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
        {
            return m_pWriter->GetOwner()->QueryInterface(riid, ppv);
        }
        STDMETHODIMP_(ULONG) AddRef() override { return m_pWriter->GetOwner()->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return m_pWriter->GetOwner()->Release(); }

    protected:
        Writer* const m_pWriter;
    };

    CCritSec m_csFilter;
    // Guards the queue, the active-stream marks of the pins and the active pin list.
    CCritSec m_csQueue;

private:
    class CSeeking : public CPart<IMediaSeeking> {
    public:
        using CPart::CPart;
        STDMETHODIMP GetCapabilities(DWORD* pCapabilities) override;
        STDMETHODIMP CheckCapabilities(DWORD* pCapabilities) override;
        STDMETHODIMP IsFormatSupported(const GUID* pFormat) override;
        STDMETHODIMP QueryPreferredFormat(GUID* pFormat) override;
        STDMETHODIMP GetTimeFormat(GUID* pFormat) override;
        STDMETHODIMP IsUsingTimeFormat(const GUID* pFormat) override;
        STDMETHODIMP SetTimeFormat(const GUID* pFormat) override;
        STDMETHODIMP GetDuration(LONGLONG* pDuration) override;
        STDMETHODIMP GetStopPosition(LONGLONG* pStop) override;
        STDMETHODIMP GetCurrentPosition(LONGLONG* pCurrent) override;
        STDMETHODIMP ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                       const GUID* pSourceFormat) override;
        STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) override;
        STDMETHODIMP GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
        STDMETHODIMP GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
        STDMETHODIMP SetRate(double dRate) override;
        STDMETHODIMP GetRate(double* pdRate) override;
        STDMETHODIMP GetPreroll(LONGLONG* pllPreroll) override;
    };

    class CStatistics : public CPart<IZWriterStatistics2> {
    public:
        using CPart::CPart;
        STDMETHODIMP GetVideoCounts(ZWriterVideoCounts* counts) override;
        STDMETHODIMP GetSoundCounts(ZWriterSoundCounts* counts) override;
    };

    class CFileSink : public CPart<IFileSinkFilter> {
    public:
        using CPart::CPart;
        STDMETHODIMP SetFileName(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) override;
        STDMETHODIMP GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override;
    };

    class CSettings : public CPart<IZWriterSettings> {
    public:
        using CPart::CPart;
        STDMETHODIMP GetPosition(LONGLONG* position) override;
        STDMETHODIMP GetStopPosition(LONGLONG* position) override;
        STDMETHODIMP SetFrameRate(LONG numerator, LONG denominator) override;
        STDMETHODIMP GetFrameRate(LONG* numerator, LONG* denominator) override;
        STDMETHODIMP SetThreadPriority(LONG priority) override;
        STDMETHODIMP GetThreadPriority(LONG* priority) override;
        STDMETHODIMP SetRate(double rate) override;
        STDMETHODIMP GetRate(double* rate) override;
        STDMETHODIMP SetPassMode(LONG mode) override;
        STDMETHODIMP GetPassMode(LONG* mode) override;
        STDMETHODIMP SetPreview(LONG preview) override;
        STDMETHODIMP GetPreview(LONG* preview) override;
        STDMETHODIMP SetThumbnailExtension(LPCWSTR extension) override;
        STDMETHODIMP GetThumbnailExtension(LPCWSTR* extension) override;
    };

    // Under the queue lock. For a pin: it has 50 or more counted packets while every active stream
    // has one, or while some stream holds more than 150. Without a pin (the mux thread): every
    // active stream has a counted packet, so the head may go.
    BOOL MustWait(ZWriterInputPin* pin);
    void TakeSessionFileName();
    // One session of the mux thread, from Open to Close.
    void MuxSession();
    // Takes the head packet when it may go; null otherwise. The packet's stream may end on it.
    ZMuxPacket* TakePacket(bool* pEnded);
    void WriteOne(ZMuxPacket* packet);
    // After Close: empties the queue and gives the pools' buffers back.
    void EndSession();
    void InsertPacket(ZMuxPacket* packet);
    void FreeQueue();
    // Counts a packet freed unwritten, unless it is an end marker.
    void CountLeft(const ZMuxPacket* packet);
    // The frame period from the stored frame rate or the connection's AvgTimePerFrame.
    void UpdateFrameDuration(const VIDEOINFOHEADER* format);
    void SendNotifyWindow(IPin* peer, HWND hwnd);
    REFERENCE_TIME LargestUpstreamDuration();
    REFERENCE_TIME AudioDrift();
    void SetAudioDrift(REFERENCE_TIME drift);

    ZMuxThread m_MuxThread;
    CAMEvent m_evData;  // a packet was queued
    CAMEvent m_evSpace; // a packet left the queue
    ZMuxPacket* m_pHead;
    ZMuxPacket* m_pTail;
    std::vector<ZWriterInputPin*> m_Pins;
    std::vector<ZWriterInputPin*> m_ActivePins;
    ZWriterInputPin* m_pVideoPin;
    CMediaType m_VideoType;
    ZWriterInputPin* m_pLeadingStream;
    REFERENCE_TIME m_tBase;
    WCHAR* m_pFileName;
    std::wstring m_tempStatsFile;
    WCHAR* m_pSessionFileName;
    LONG m_FrameRateNum;
    LONG m_FrameRateDen;
    REFERENCE_TIME m_tFrameDuration;
    REFERENCE_TIME m_tAudioDrift; // guarded by the filter lock
    double m_dRate;
    volatile LONG m_ThreadPriority;
    LONG m_PassMode;
    volatile LONG m_Preview;
    WCHAR m_szThumbnailExt[256];
    // Written by the mux thread and by seeking, read by any thread.
    std::atomic<REFERENCE_TIME> m_tPosition;
    std::atomic<REFERENCE_TIME> m_tStopPosition;
    // The filter state as the mux thread reads it, without the filter lock (Stop holds that lock
    // while it waits for the thread).
    std::atomic<int> m_StreamState;

    // The session's counts (IZWriterStatistics2), of the video and of the sound: a pin's thread
    // counts what it places, the mux thread what it writes. Sound fills no gaps.
    struct StreamCounts {
        std::atomic<LONG> received{0}, gaps{0}, copies{0}, dropped{0}, written{0}, beforeSound{0}, left{0};
        void Reset() { received = gaps = copies = dropped = written = beforeSound = left = 0; }
    } m_VideoCounts, m_SoundCounts;
    StreamCounts& CountsOf(const ZWriterInputPin* pin) { return pin->IsVideoStream() ? m_VideoCounts : m_SoundCounts; }

    CSeeking m_Seeking;
    CFileSink m_FileSink;
    CSettings m_Settings;
    CStatistics m_Statistics;
    ZPreviewWindow m_PreviewWindow;
};
