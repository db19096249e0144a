// The player's source filters over libavformat: one demuxer read by one thread, one output pin per
// stream that a decoder of ours can take ("Video", "Audio", further ones "~..." that nobody renders),
// each pin with its own queue and delivery thread, so that one downstream branch that waits never
// starves the other. Files, http URLs, live network streams and the bytes of an upstream async
// reader (the splitter) all come in through a ZByteReader.
#pragma once

#include <dsbase.h>

#include <ZSourceFilters.h>

#include "ZByteReader.h"
#include "ZCallLog.h"
#include "ZStandInDiag.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct AVFormatContext;
struct AVIOContext;
struct AVPacket;
struct AVBSFContext;

enum class ZAvSourceInput { File, Network, Splitter };

struct ZAvSourceKind {
    const wchar_t* name;
    const CLSID* clsid;
    ZAvSourceInput input;
};

class CZAvSource;

// One queued unit: a packet with its stream times, or the end of the stream.
struct ZAvQueued {
    AVPacket* packet = nullptr;
    bool endOfStream = false;
    REFERENCE_TIME start = 0, stop = 0;
    REFERENCE_TIME decode = 0; // the decode time, handed on as the sample's media time
    bool hasTime = false, hasDecode = false, sync = false, preroll = false, discontinuity = false;
};

class CZAvSourcePin : public CBaseOutputPin, public IMediaSeeking {
public:
    CZAvSourcePin(CZAvSource* filter, HRESULT* phr, const wchar_t* name, int stream, const CMediaType& type,
                  long bufferSize);
    ~CZAvSourcePin() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pmt) override;
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* request) override;

    ZC_DECLARE_IMEDIASEEKING

    int Stream() const { return m_stream; }

private:
    friend class CZAvSource;
    void DeliveryLoop();
    HRESULT DeliverOne(const ZAvQueued& item);

    CZAvSource* const m_source;
    const int m_stream;
    const CMediaType m_type;
    const long m_bufferSize;
    // Under the source's queue lock.
    std::deque<ZAvQueued> m_queue;
    bool m_done = false;
    std::thread m_thread;
    AVBSFContext* m_bsf = nullptr;
    std::vector<std::vector<uint8_t>> m_headerPackets; // sent first whenever streaming starts
};

class CZAvSource : public CBaseFilter, public IFileSourceFilter, public IZAviSourceOption,
                   public IZMp4SourceControl, public IZStandInDiag {
public:
    CZAvSource(const ZAvSourceKind& kind, LPUNKNOWN unk, HRESULT* phr);
    ~CZAvSource() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;
    STDMETHODIMP FindPin(LPCWSTR id, IPin** ppPin) override;

    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;

    // IFileSourceFilter
    STDMETHODIMP Load(LPCOLESTR fileName, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* pmt) override;
    // IZAviSourceOption, IZMp4SourceControl
    STDMETHODIMP SetOption(int value) override;
    STDMETHODIMP Unused3() override;
    STDMETHODIMP Close(int value) override;
    // IZStandInDiag
    STDMETHODIMP GetCallLog(LPWSTR* text) override { return m_log.Get(text); }
    STDMETHODIMP SetTimeouts(DWORD loadMs, DWORD stallMs) override;

    // Seeking, shared by the pins: a seek restarts every pin, so the same seek arriving through each
    // renderer leaves the source as one seek does.
    HRESULT SetPositions(REFERENCE_TIME* current, DWORD currentFlags, REFERENCE_TIME* stop, DWORD stopFlags);
    HRESULT GetPositions(REFERENCE_TIME* current, REFERENCE_TIME* stop);
    REFERENCE_TIME Duration() const { return m_duration; }
    bool Seekable() const { return m_seekable; }

    bool Stopping()
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        return m_stopping;
    }

    // The splitter's input pin reports its connection here.
    HRESULT OpenFromReader(std::unique_ptr<ZByteReader> reader);
    void CloseSource();

    static int ReadPacket(void* opaque, uint8_t* buf, int size);
    static int64_t SeekBytes(void* opaque, int64_t offset, int whence);

private:
    friend class CZAvSourcePin;
    HRESULT OpenDemuxer();
    void StartStreaming(bool fromStop);
    void StopStreaming();
    void DemuxLoop();
    bool RoomFor(CZAvSourcePin* pin);
    void Push(CZAvSourcePin* pin, ZAvQueued item);
    void EndAll();

    const ZAvSourceKind m_kind;
    CCritSec m_lock;
    CCritSec m_seekLock;
    std::wstring m_fileName;
    ZCallLog m_log;
    ZHttpOptions m_http;

    std::unique_ptr<ZByteReader> m_reader;
    AVFormatContext* m_format = nullptr;
    AVIOContext* m_io = nullptr;
    std::atomic<bool> m_readFailed{false};
    REFERENCE_TIME m_fileStart = 0;
    REFERENCE_TIME m_duration = 0;
    bool m_seekable = false;
    bool m_readAny = false;

    CBasePin* m_input = nullptr; // the splitter's
    std::vector<CZAvSourcePin*> m_pins;
    std::vector<CZAvSourcePin*> m_streamPin; // by stream index

    REFERENCE_TIME m_start = 0;
    REFERENCE_TIME m_stop = MAXLONGLONG;

    std::mutex m_queueLock;
    std::condition_variable m_queueChanged;
    bool m_stopping = true;
    std::thread m_demux;
};

// The splitter's input: any byte stream that an IAsyncReader serves.
CBasePin* ZAvCreateSplitterInput(CZAvSource* filter, CCritSec* lock, HRESULT* phr);
