/*
 * Connects the filter to ZOggMuxer: it checks each input type, gives every connected pin an
 * encoder (Vorbis encoding, Vorbis pass-through, plain pass-through, or a video engine), and on
 * the mux thread turns each encoder's output format into a muxer stream. Open builds a fresh muxer
 * and starts it on the session file and the sink; WritePacket either hands packets straight to
 * WriteData or runs them through EncodePacket, whose output comes back through
 * CSink::WriteEncoded; Close drains the encoders and then calls Finish. m_pMuxer is shared by
 * these three calls. The clock is offered to the graph only while EnableClock has set it.
 */
#include "ZOgmWriter.h"

#include <mmsystem.h>
#include <string.h>

#include <new>
#include <string>
#include <vector>

#include <OggVorbisFormat.h>

#include "MediaTypeUtil.h"
#include "ZEncoderFactory.h"
#include "ZPassThroughEncoder.h"
#include "ZVorbisPassStream.h"
#include "ZVorbisStreamEncoder.h"

namespace {

// The encoded audio's type: Vorbis in a WAVEFORMATEX of 18 bytes.
CMediaType VorbisOutputType(WORD channels, DWORD samplesPerSec, DWORD avgBytesPerSec)
{
    // A failed AllocFormatBuffer leaves the type without a format block, and it is returned that
    // way.
    CMediaType mt = FourccType(MEDIATYPE_Audio, WAVE_FORMAT_ZOGGVORBIS, FORMAT_WaveFormatEx);
    WAVEFORMATEX* wf = (WAVEFORMATEX*)mt.AllocFormatBuffer(sizeof(WAVEFORMATEX));
    if (wf) {
        *wf = WAVEFORMATEX{};
        wf->wFormatTag = WAVE_FORMAT_ZOGGVORBIS;
        wf->nChannels = channels;
        wf->nSamplesPerSec = samplesPerSec;
        wf->nAvgBytesPerSec = avgBytesPerSec;
        wf->nBlockAlign = 1;
        wf->wBitsPerSample = 32;
        // cbSize stays 0 here. ZOggMuxer::AddStream rejects a Vorbis stream without extra bytes,
        // so Open appends the encoder's header packets and sets cbSize to their length.
        wf->cbSize = 0;
    }
    return mt;
}

}  // namespace

// ---- clock

ZOgmWriterClock::ZOgmWriterClock(LPUNKNOWN pOuter, HRESULT* phr)
    : CBaseReferenceClock(TEXT("Tavrex Ogg Writer clock"), pOuter, phr), m_dwLastTime(timeGetTime()), m_rtPrivate(0)
{
}

REFERENCE_TIME ZOgmWriterClock::GetPrivateTime()
{
    CAutoLock lock(this);
    const DWORD now = timeGetTime();
    // The subtraction is done in DWORD, so it stays right when the millisecond counter wraps. For
    // example, last 0xFFFFFFF0 and now 0x10 give 32 ms, which adds 320,000 units of 100 ns.
    m_rtPrivate += (REFERENCE_TIME)(DWORD)(now - m_dwLastTime) * 10000;
    m_dwLastTime = now;
    return m_rtPrivate;
}

// ---- construction

ZOgmWriter::ZOgmWriter(LPUNKNOWN pUnk, HRESULT* phr)
    : ZBaseWriter(TEXT("Tavrex Ogg Writer"), pUnk, CLSID_ZOgmWriter, phr), m_Config(this), m_Painter(PreviewWindow()),
      m_Sink(this), m_config(ZOGM_DEFAULT_CONFIG), m_pMuxer(nullptr), m_pSink(nullptr), m_bClockEnabled(0), m_pClock(nullptr)
{
    HRESULT hr = S_OK;
    m_pClock = new (std::nothrow) ZOgmWriterClock(GetOwner(), &hr);
    // A failure already in *phr is kept. Otherwise a missing clock reports E_OUTOFMEMORY and a
    // failing constructor reports its own result.
    if (phr && SUCCEEDED(*phr) && (!m_pClock || FAILED(hr)))
        *phr = m_pClock ? hr : E_OUTOFMEMORY;
}

ZOgmWriter::~ZOgmWriter()
{
    // The mux thread calls Open, WritePacket and Close, which the base's destructor can no longer reach.
    EndMuxThread();
    // The muxer is deleted only after EndMuxThread, so no running Open, WritePacket or Close can
    // still use it.
    delete m_pMuxer;
    if (m_pSink)
        m_pSink->Release();
    delete m_pClock;
}

STDMETHODIMP ZOgmWriter::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IZOgmWriter)
        return GetInterface(static_cast<IZOgmWriter*>(&m_Config), ppv);
    // While the clock is disabled or missing, the query falls through to the base filter.
    if (riid == IID_IReferenceClock && m_bClockEnabled && m_pClock)
        return m_pClock->NonDelegatingQueryInterface(riid, ppv);
    return ZBaseWriter::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP ZOgmWriter::Stop()
{
    if (m_pSink && HasActiveStreams())
        m_pSink->PopPage(nullptr);
    return ZBaseWriter::Stop();
}

// ---- configuration

STDMETHODIMP ZOgmWriter::CConfig::SetConfig(const ZOgmWriterConfig* config)
{
    return m_pWriter->StoreConfig(m_pWriter->m_config, config);
}

STDMETHODIMP ZOgmWriter::CConfig::GetConfig(ZOgmWriterConfig* config)
{
    return m_pWriter->LoadConfig(m_pWriter->m_config, config);
}

STDMETHODIMP ZOgmWriter::CConfig::SetOutput(IZOggStream* sink)
{
    CAutoLock lock(m_pWriter->FilterLock());
    // Open reads m_pSink on the mux thread, so the sink cannot be replaced while that thread
    // exists.
    if (m_pWriter->MuxThreadExists())
        return E_FAIL;
    // AddRef comes before Release, so setting the same sink again does not free it in between.
    if (sink)
        sink->AddRef();
    if (m_pWriter->m_pSink)
        m_pWriter->m_pSink->Release();
    m_pWriter->m_pSink = sink;
    return S_OK;
}

STDMETHODIMP ZOgmWriter::CConfig::GetOutput(IZOggStream** sink)
{
    CheckPointer(sink, E_POINTER);
    CAutoLock lock(m_pWriter->FilterLock());
    *sink = m_pWriter->m_pSink;
    return S_OK;
}

STDMETHODIMP ZOgmWriter::CConfig::EnableClock(LONG enable)
{
    // NonDelegatingQueryInterface reads this flag, so it affects only later queries for
    // IReferenceClock.
    m_pWriter->m_bClockEnabled = enable;
    return S_OK;
}

// ---- connection

HRESULT ZOgmWriter::CheckInputType(const CMediaType* type, ZWriterInputPin* pin)
{
    CheckPointer(type, E_POINTER);
    if (!FormatBlockIsWhole(*type))
        return E_INVALIDARG;
    const bool video = type->majortype == MEDIATYPE_Video &&
                       (type->formattype == FORMAT_VideoInfo || type->formattype == FORMAT_VideoInfo2);
    if (video) {
        // Only one video input can be connected: a second pin offering video is refused while
        // another video pin is connected.
        for (int i = 0; i < GetPinCount(); i++) {
            ZWriterInputPin* other = static_cast<ZWriterInputPin*>(GetPin(i));
            if (other && other != pin && other->IsConnected() && other->ConnectionType().majortype == MEDIATYPE_Video)
                return E_INVALIDARG;
        }
        // With no video fourcc configured, the video is passed through as it comes, so any
        // VideoInfo type is accepted without the base's checks.
        return m_config.videoFourcc ? ZBaseWriter::CheckInputType(type, pin) : S_OK;
    }
    const bool audio = type->majortype == MEDIATYPE_Audio &&
                       (type->formattype == FORMAT_WaveFormatEx || type->formattype == FORMAT_ZOggVorbis);
    if (audio)
        return m_config.audioEncoding ? ZBaseWriter::CheckInputType(type, pin) : S_OK;
    return E_INVALIDARG;
}

HRESULT ZOgmWriter::OnPinConnected(ZWriterInputPin* pin, IPin* peer)
{
    const HRESULT hr = ZBaseWriter::OnPinConnected(pin, peer);
    if (SUCCEEDED(hr))
        pin->SetDuplicateFrames(FALSE);  // an Ogg stream needs no filled-in frames
    return hr;
}

namespace {

ZVideoSetup VideoSetup(const ZOgmWriterConfig& config, double framesPerSecond, LONG passMode, LPCWSTR outputFile)
{
    const ZVideoConfig video = {(DWORD)config.videoFourcc, config.videoRateMode, config.videoBitRate,
                                config.videoQuality, config.keyFrameInterval};
    return MakeVideoSetup(video, framesPerSecond, passMode, outputFile);
}

}  // namespace

ZAvcodecSettings ZOgmWriter::MakeAvcodecSettings(const ZOgmWriterConfig& config, double framesPerSecond,
                                                 LONG passMode, LPCWSTR outputFile)
{
    return ::MakeAvcodecSettings(VideoSetup(config, framesPerSecond, passMode, outputFile));
}

ZX264Settings ZOgmWriter::MakeX264Settings(const ZOgmWriterConfig& config, double framesPerSecond, LONG passMode,
                                           LPCWSTR outputFile)
{
    return ::MakeX264Settings(VideoSetup(config, framesPerSecond, passMode, outputFile));
}

void ZOgmWriter::FillUmcH264Params(const ZOgmWriterConfig& config, double framesPerSecond, ZUmcH264Settings* params)
{
    ::FillUmcH264Params(VideoSetup(config, framesPerSecond, ZWRITER_PASS_SINGLE, nullptr), params);
}

HRESULT ZOgmWriter::CreateVideoEncoder(ZWriterInputPin* pin, const CMediaType& input)
{
    const VIDEOINFOHEADER* in = (const VIDEOINFOHEADER*)input.pbFormat;
    if (!m_config.videoFourcc) {
        ZPassThroughEncoder* encoder = new (std::nothrow) ZPassThroughEncoder;
        if (!encoder || !encoder->Open(&input, &input, nullptr)) {
            delete encoder;
            return E_FAIL;
        }
        pin->SetStreamEncoder(encoder);
        // No frame grid and no preview for a stream written as it comes.
        ClearVideoPin();
        // A frame duration of 0 goes with the pass-through. Open then takes the muxer's time unit
        // from the upstream's own frame time.
        SetFrameDuration(0);
        return ZBaseWriter::CreateStreamEncoder(pin);
    }

    const DWORD fourcc = (DWORD)m_config.videoFourcc;
    const CMediaType output = MakeVideoOutputType(*in, fourcc, FrameDuration());
    if (output.majortype == GUID_NULL)
        return E_OUTOFMEMORY;
    // The encoder's rate settings use the rate of the output type's frame time, not the input's.
    const double r = FramesPerSecond(((const VIDEOINFOHEADER*)output.pbFormat)->AvgTimePerFrame);

    ZPreviewPainter* const painter = pin == VideoPin() ? &m_Painter : nullptr;
    ZVideoSetup setup = VideoSetup(m_config, r, PassMode(), OutputFileName());
    // For rate mode 2, an empty statistics file name is replaced by a temporary file.
    if (m_config.videoRateMode == 2 && setup.statsFile.empty())
        setup.statsFile = TempStatsFile();
    const ZVideoEngine engine = SelectVideoEngine(fourcc, m_config.h264Engine);
    if (engine == ZENGINE_AVCODEC)
        return KeepStreamEncoder(pin, OpenAvcodecEncoder(setup, input, output, painter));
    return KeepStreamEncoder(pin, ModuleEncoderFactory().OpenH264Encoder(engine, setup, input, output, painter));
}

HRESULT ZOgmWriter::CreateAudioEncoder(ZWriterInputPin* pin, const CMediaType& input)
{
    ZStreamEncoder* encoder = nullptr;
    CMediaType output;
    if (m_config.audioEncoding) {
        if (!IsWaveFormat(input))
            return E_FAIL;
        const WAVEFORMATEX* wf = (const WAVEFORMATEX*)input.pbFormat;
        // The bit rate is multiplied by 125 for bytes per second and by 1000 for bits per second.
        // For example, 128 gives 16,000 bytes a second in the wave format and 128,000 in the
        // Vorbis settings.
        output = VorbisOutputType(wf->nChannels, wf->nSamplesPerSec, (DWORD)m_config.audioBitRate * 125);
        const ZVorbisSettings settings = {m_config.vorbisQuality, m_config.audioBitRate * 1000, 0, 0};
        ZVorbisStreamEncoder* vorbis = new (std::nothrow) ZVorbisStreamEncoder;
        // A failed allocation or Open leaves encoder null, and that is what KeepStreamEncoder
        // receives.
        if (vorbis && !vorbis->Open(&input, &output, &settings)) {
            delete vorbis;
            vorbis = nullptr;
        }
        encoder = vorbis;
    } else if (input.formattype == FORMAT_ZOggVorbis) {
        // The format block must reach at least the reserved field, so every field read below lies
        // inside it.
        if (!input.pbFormat || input.cbFormat < offsetof(ZOggVorbisFormat, reserved))
            return E_FAIL;
        const ZOggVorbisFormat* vf = (const ZOggVorbisFormat*)input.pbFormat;
        // The input declares bits per second; the wave format holds bytes per second, so it is
        // divided by 8.
        output = VorbisOutputType(vf->channels, vf->samplesPerSec, (DWORD)vf->avgBitsPerSec / 8);
        ZVorbisPassStream* pass = new (std::nothrow) ZVorbisPassStream;
        if (pass && !pass->Open(&input, &output, nullptr)) {
            delete pass;
            pass = nullptr;
        }
        encoder = pass;
    } else {
        ZPassThroughEncoder* pass = new (std::nothrow) ZPassThroughEncoder;
        if (pass && !pass->Open(&input, &input, nullptr)) {
            delete pass;
            pass = nullptr;
        }
        encoder = pass;
    }
    return KeepStreamEncoder(pin, encoder);
}

HRESULT ZOgmWriter::CreateStreamEncoder(ZWriterInputPin* pin)
{
    CAutoLock lock(FilterLock());
    // Any earlier encoder of the pin is dropped first; any result other than S_OK stops the
    // creation and is returned as it is.
    const HRESULT hr = DropStreamEncoder(pin);
    if (hr != S_OK)
        return hr;
    const CMediaType& input = pin->ConnectionType();
    if (IsVideoInfo(input))
        return CreateVideoEncoder(pin, input);
    if (input.majortype == MEDIATYPE_Audio)
        return CreateAudioEncoder(pin, input);
    return E_FAIL;  // video with a VIDEOINFOHEADER2, for one
}

// ---- the mux thread's part

HRESULT ZOgmWriter::Open()
{
    // Each run builds a new muxer, so streams and serial numbers from an earlier run are not
    // carried over.
    delete m_pMuxer;
    m_pMuxer = new (std::nothrow) ZOggMuxer;
    if (!m_pMuxer)
        return E_OUTOFMEMORY;

    // The muxer writes its beginning pages in the order streams were added, so two passes make
    // video's page come before audio's.
    for (int pass = 0; pass < 2; pass++) {  // video first, then audio
        for (ZWriterInputPin* pin : ActivePins()) {
            ZStreamEncoder* encoder = pin->StreamEncoder();
            if (!encoder)
                continue;
            const CMediaType& out = encoder->OutputType();
            BYTE* extra = nullptr;
            LONG extraLength = 0;
            const bool hasExtra = encoder->GetExtraData(&extra, &extraLength) && extra && extraLength > 0;
            // The muxer reads each header by the size it declares: the copies hold all of it.
            if (pass == 0 && out.majortype == MEDIATYPE_Video &&
                (out.formattype == FORMAT_VideoInfo || out.formattype == FORMAT_VideoInfo2)) {
                std::vector<BYTE> format = WholeBitmapHeader(out);
                if (format.empty())
                    return E_FAIL;
                // Whatever FramesPerSecond returns is passed as thousandths, rounded to the
                // nearest: 23.976 becomes 23976 over 1000.
                const REFERENCE_TIME frameTime = out.formattype == FORMAT_VideoInfo
                                                     ? ((const VIDEOINFOHEADER*)out.pbFormat)->AvgTimePerFrame
                                                     : ((const VIDEOINFOHEADER2*)out.pbFormat)->AvgTimePerFrame;
                if (hasExtra) {
                    // The header is cut to a plain BITMAPINFOHEADER and the encoder's extra data
                    // is appended. AddStream copies biSize bytes and reads the extra bytes after
                    // the plain header, so this is how Theora header packets reach the muxer.
                    format.resize(sizeof(BITMAPINFOHEADER));
                    format.insert(format.end(), extra, extra + extraLength);
                    ((BITMAPINFOHEADER*)format.data())->biSize = (DWORD)format.size();
                }
                // The time unit is the frame time the packets carry: the frame grid of an encoded
                // stream (already 23.98 a second where upstream said 120 and no rate was set), or
                // the upstream's own frame time for a stream passed through. The codec's 120-as-
                // 23.98 rule belongs to the codec's settings, not to the stream's clock. Rounded:
                // 666,667 units are 15 frames a second, not 14.999.
                m_pMuxer->AddStream(ZOGG_VIDEO, pin->StreamId(), format.data(),
                                    (LONG)(FramesPerSecond(frameTime) * 1000 + 0.5), 1000);
            } else if (pass == 1 && IsWaveFormat(out)) {
                std::vector<BYTE> format = WholeWaveFormat(out);
                // cbSize is a WORD, so extra data longer than 0xFFFF bytes cannot be described.
                if (format.empty() || (hasExtra && extraLength > 0xFFFF))
                    return E_FAIL;
                if (hasExtra) {
                    // AddStream copies 18 bytes plus cbSize, so the extra bytes must follow
                    // directly after the 18-byte wave format.
                    format.resize(sizeof(WAVEFORMATEX));
                    format.insert(format.end(), extra, extra + extraLength);
                    ((WAVEFORMATEX*)format.data())->cbSize = (WORD)extraLength;
                }
                // AddStream checks the rate and works out a time unit only for video, so 0 over 0
                // does no harm for audio.
                m_pMuxer->AddStream(ZOGG_AUDIO, pin->StreamId(), format.data(), 0, 0);
            }
        }
    }
    // If the sink already carries streams, Start continues them instead of writing new headers. It
    // fails when any stream added here matches none of the sink's streams.
    return m_pMuxer->Start(SessionFileName(), m_pSink);
}

HRESULT ZOgmWriter::CSink::WriteEncoded(ZWriterInputPin* pin, const BYTE* data, LONG length, REFERENCE_TIME start,
                                        REFERENCE_TIME stop, BOOL key)
{
    // Only a failed page write is reported. ZOGG_NOTHING (an unknown stream id or no bytes) counts
    // as success.
    return m_pWriter->m_pMuxer->WriteData(data, length, pin->StreamId(), start, stop, key) == ZOGG_WRITE_FAILED
               ? E_FAIL
               : S_OK;
}

HRESULT ZOgmWriter::WritePacket(ZMuxPacket* packet)
{
    if (!m_pMuxer)
        return E_FAIL;
    // End-of-stream packets carry no data. The streams are ended or left open by Close through
    // Finish.
    if (!packet || (packet->flags & ZMUX_END_OF_STREAM))
        return S_OK;
    ZWriterInputPin* pin = packet->pin;
    ZStreamEncoder* encoder = pin ? pin->StreamEncoder() : nullptr;
    if (!encoder) {
        // A packet without a pin uses id -1. WriteData answers that with ZOGG_NOTHING unless some
        // stream was added with that id.
        const int written = m_pMuxer->WriteData(packet->data, packet->length, pin ? pin->StreamId() : -1,
                                                packet->start, packet->stop, FALSE);
        return written == ZOGG_WRITE_FAILED ? E_FAIL : S_OK;
    }
    // An empty packet is never given to the encoder.
    if (packet->length <= 0)
        return S_OK;
    return EncodePacket(encoder, pin, packet, PassMode() == ZWRITER_PASS_FIRST, m_Sink);
}

HRESULT ZOgmWriter::Close()
{
    if (!m_pMuxer)
        return E_FAIL;
    // Vorbis keeps its last blocks until it is told the stream has ended.
    HRESULT hr = DrainEncoders(ActivePins(), PassMode() == ZWRITER_PASS_FIRST, m_Sink);
    // Every input came to its end (a file cast that played out): the broadcast's streams end here,
    // whatever the sink says; only a stop may be followed by a run that continues them.
    const bool played = !HasActiveStreams() && PassMode() != ZWRITER_PASS_FIRST;
    // A Finish failure replaces a successful drain, and a failed drain stays failed even when
    // Finish succeeds.
    if (FAILED(m_pMuxer->Finish(played)))
        hr = E_FAIL;
    return hr;
}
