// What the writer base's tests stand on: a format writer that records what the mux thread asks it
// to write, a video encoder with a preview picture, and a source whose pin delivers exactly the
// samples a test hands it (the fake video source runs on its own clock; these tests need to
// choose every time stamp, and audio).
#pragma once

#include "FakeMedia.h"
#include "WriterTestIds.h"
#include "ZBaseWriter.h"
#include "ZStreamEncoder.h"
#include "ZVideoPreview.h"

#include <functional>
#include <string>
#include <vector>

// One WritePacket call as the format saw it.
struct RecordedWrite {
    int stream;
    REFERENCE_TIME start;
    REFERENCE_TIME stop;
    DWORD flags;
    LONG length;
    BYTE first; // the first byte: which sample it was (the pusher fills samples with one value)
};

class ZTestWriter : public ZBaseWriter {
public:
    // A new writer; the caller owns the returned reference.
    static ZTestWriter* Create();
    // The factory table's create function.
    static CUnknown* CALLBACK CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);
    ~ZTestWriter() override;

    HRESULT Open() override;
    HRESULT WritePacket(ZMuxPacket* packet) override;
    HRESULT Close() override;
    // The base's types, and any other wave audio (as a format that passes audio through would).
    HRESULT CheckInputType(const CMediaType* type, ZWriterInputPin* pin) override;
    // Builds the pin's encoder with makeEncoder, when one is set, then the base's part.
    HRESULT CreateStreamEncoder(ZWriterInputPin* pin) override;

    // Everything below is written on the mux thread and read through Signal.
    CFakeSignal& Signal() { return m_signal; }
    std::vector<RecordedWrite> m_writes;
    int m_opens = 0;
    int m_closes = 0;
    int m_encodersMade = 0;
    // Set before the run.
    bool m_failOpen = false;
    bool m_failWrite = false;
    bool m_failClose = false;
    std::function<ZStreamEncoder*(ZWriterInputPin*)> makeEncoder;
    // Called on the mux thread for every packet before it is recorded: a slow disk or encoder.
    std::function<void(const ZMuxPacket*)> onWrite;

    std::vector<RecordedWrite> Writes() { return m_signal.Get(m_writes); }
    size_t WriteCount();
    bool WaitForWrites(size_t count, DWORD timeoutMs);

private:
    ZTestWriter(LPUNKNOWN pUnk, HRESULT* phr);
    CFakeSignal m_signal;
    HANDLE m_file = INVALID_HANDLE_VALUE;
};

// An encoder that passes everything through; on video it keeps a preview picture of one colour.
class ZTestVideoEncoder : public ZStreamEncoder, public ZVideoPreview {
public:
    explicit ZTestVideoEncoder(COLORREF colour, bool withImage = true);
    ~ZTestVideoEncoder() override;

    int Open(const AM_MEDIA_TYPE* input, const AM_MEDIA_TYPE* output, const void* settings) override;
    void Close() override;
    LONG Encode(const BYTE* input, LONG* length, BYTE* output, BOOL firstPass, BOOL* key) override;
    LONG GetOutputBuffer(LONG, BYTE** buffer) override;
    REFERENCE_TIME GetOutputTime() override { return -1; }
    int GetExtraData(BYTE** bytes, LONG* length) override;

    void SetPreview(LONG preview) override;
    void SetThumbnailPath(LPCWSTR outputFile, LPCWSTR extension) override;
    const BITMAPINFOHEADER* LockPreviewImage() override;
    void UnlockPreviewImage() override;

    LONG m_preview = -1;
    std::wstring m_thumbnail = L"<never set>";

private:
    const COLORREF m_colour;
    const bool m_withImage;
    std::vector<BYTE> m_image;
    CRITICAL_SECTION m_lock;
};

// A source with one output pin of a given type. Push delivers on the calling thread, so tests
// decide every sample's time, length and content, and how many threads push. The pin records the
// events the writer sends it (it is an IMediaEventSink).
class CSamplePusher : public CBaseFilter {
public:
    // A new source; the caller owns the returned reference.
    static CSamplePusher* Create(const CMediaType& type, long bufferBytes, long buffers = 4);
    ~CSamplePusher() override;

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;
    IPin* OutputPin();

    // One sample of `length` bytes, each `fill`. Times: none when !timed; only a start when
    // !withStop.
    HRESULT Push(REFERENCE_TIME start, REFERENCE_TIME stop, long length, BYTE fill, bool timed = true,
                 bool withStop = true);
    // One timed sample holding these bytes.
    HRESULT PushBytes(REFERENCE_TIME start, REFERENCE_TIME stop, const BYTE* bytes, long length);
    HRESULT PushEndOfStream();
    HRESULT PushNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);
    HRESULT PushFlush();

    // Samples whose Deliver returned, and the events the writer sent to the pin.
    long Delivered();
    std::vector<std::pair<long, LONG_PTR>> PinEvents();
    CFakeSignal& Signal() { return m_signal; }

private:
    CSamplePusher(const CMediaType& type, long bufferBytes, long buffers, HRESULT* phr);
    HRESULT Deliver(REFERENCE_TIME start, REFERENCE_TIME stop, long length, bool timed, bool withStop,
                    const std::function<void(BYTE*)>& fill);
    friend class CPusherPin;
    CCritSec m_lock;
    CFakeSignal m_signal;
    class CPusherPin* m_pPin = nullptr;
    long m_delivered = 0;
    std::vector<std::pair<long, LONG_PTR>> m_events;
};

// Media types the tests connect with.
CMediaType RgbVideoType(int width, int height, REFERENCE_TIME avgTimePerFrame);
// A YUV type whose bit count and compression say what each frame holds (width x height x bits / 8).
CMediaType YuvVideoType(const GUID& subtype, DWORD fourcc, WORD bits, int width, int height,
                        REFERENCE_TIME avgTimePerFrame);
CMediaType PcmType(DWORD samplesPerSec, WORD channels, WORD bits);
// Wave audio of another tag (MP3, AAC ...) with the given average rate.
CMediaType WaveType(WORD tag, DWORD avgBytesPerSec);
