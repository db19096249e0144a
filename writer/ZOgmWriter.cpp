#include "ZOgmWriter.h"

#include <mmsystem.h>
#include <string.h>

#include <new>
#include <string>
#include <vector>

#include <OggVorbisFormat.h>

#include "ZAvcodecEncoder.h"
#include "ZH264Encoders.h"
#include "ZPassThroughEncoder.h"
#include "ZVorbisPassStream.h"
#include "ZVorbisStreamEncoder.h"

namespace {

const double kDefaultFrameRate = 23.98;

bool IsVideoInfo(const AM_MEDIA_TYPE& mt)
{
    return mt.majortype == MEDIATYPE_Video && mt.formattype == FORMAT_VideoInfo && mt.pbFormat &&
           mt.cbFormat >= sizeof(VIDEOINFOHEADER);
}

bool IsWaveFormat(const AM_MEDIA_TYPE& mt)
{
    return mt.majortype == MEDIATYPE_Audio && mt.formattype == FORMAT_WaveFormatEx && mt.pbFormat &&
           mt.cbFormat >= sizeof(PCMWAVEFORMAT);
}

// The bitmap header of a video format block with everything it declares (biSize bytes); empty
// when the block holds less than that, or declares less than a header.
std::vector<BYTE> WholeBitmapHeader(const AM_MEDIA_TYPE& mt)
{
    size_t offset = 0;
    if (mt.pbFormat && mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER))
        offset = offsetof(VIDEOINFOHEADER, bmiHeader);
    else if (mt.pbFormat && mt.formattype == FORMAT_VideoInfo2 && mt.cbFormat >= sizeof(VIDEOINFOHEADER2))
        offset = offsetof(VIDEOINFOHEADER2, bmiHeader);
    else
        return {};
    const BYTE* header = mt.pbFormat + offset;
    const DWORD size = ((const BITMAPINFOHEADER*)header)->biSize;
    if (size < sizeof(BITMAPINFOHEADER) || size > mt.cbFormat - offset)
        return {};
    return std::vector<BYTE>(header, header + size);
}

// A wave format block with everything it declares (18 bytes and its extra size; a 16-byte
// PCMWAVEFORMAT has no extra size and is taken with none); empty when the block holds less.
std::vector<BYTE> WholeWaveFormat(const AM_MEDIA_TYPE& mt)
{
    if (!mt.pbFormat || mt.formattype != FORMAT_WaveFormatEx || mt.cbFormat < sizeof(PCMWAVEFORMAT))
        return {};
    if (mt.cbFormat < sizeof(WAVEFORMATEX)) {
        std::vector<BYTE> format(sizeof(WAVEFORMATEX), 0);
        memcpy(format.data(), mt.pbFormat, mt.cbFormat);
        return format;
    }
    const size_t size = sizeof(WAVEFORMATEX) + ((const WAVEFORMATEX*)mt.pbFormat)->cbSize;
    if (size > mt.cbFormat)
        return {};
    return std::vector<BYTE>(mt.pbFormat, mt.pbFormat + size);
}

// The muxer copies a header by the size it declares: a block that declares more than it holds
// would have it read past the block's end.
bool FormatBlockIsWhole(const AM_MEDIA_TYPE& mt)
{
    if (mt.formattype == FORMAT_VideoInfo || mt.formattype == FORMAT_VideoInfo2)
        return !WholeBitmapHeader(mt).empty();
    if (mt.formattype == FORMAT_WaveFormatEx)
        return !WholeWaveFormat(mt).empty();
    return true;
}

double FramesPerSecond(REFERENCE_TIME frameTime)
{
    return frameTime > 0 ? 10000000.0 / frameTime : kDefaultFrameRate;
}

// A type whose subtype is made from a FOURCC (or a wave format tag); the format block is the caller's.
CMediaType FourccType(const GUID& major, DWORD fourcc, const GUID& formatType)
{
    CMediaType mt;
    mt.SetType(&major);
    const GUID subtype = FourccSubtype(fourcc);
    mt.SetSubtype(&subtype);
    mt.SetFormatType(&formatType);
    return mt;
}

// The encoded audio's type: Vorbis in a WAVEFORMATEX of 18 bytes.
CMediaType VorbisOutputType(WORD channels, DWORD samplesPerSec, DWORD avgBytesPerSec)
{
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
    m_rtPrivate += (REFERENCE_TIME)(DWORD)(now - m_dwLastTime) * 10000;
    m_dwLastTime = now;
    return m_rtPrivate;
}

// ---- construction

CUnknown* WINAPI ZOgmWriter::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr)
{
    ZOgmWriter* writer = new (std::nothrow) ZOgmWriter(pUnk, phr);
    if (!writer && phr)
        *phr = E_OUTOFMEMORY;
    return writer;
}

ZOgmWriter::ZOgmWriter(LPUNKNOWN pUnk, HRESULT* phr)
    : ZBaseWriter(TEXT("Tavrex Ogg Writer"), pUnk, CLSID_ZOgmWriter, phr), m_Config(this), m_Painter(this),
      m_config(ZOGM_DEFAULT_CONFIG), m_pMuxer(nullptr), m_pSink(nullptr), m_bClockEnabled(0), m_pClock(nullptr)
{
    HRESULT hr = S_OK;
    m_pClock = new (std::nothrow) ZOgmWriterClock(GetOwner(), &hr);
    if (phr && SUCCEEDED(*phr) && (!m_pClock || FAILED(hr)))
        *phr = m_pClock ? hr : E_OUTOFMEMORY;
}

ZOgmWriter::~ZOgmWriter()
{
    // The mux thread calls Open, WritePacket and Close, which the base's destructor can no longer reach.
    EndMuxThread();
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
    CAutoLock lock(m_pWriter->FilterLock());
    if (m_pWriter->MuxThreadExists())
        return E_FAIL;
    memset(&m_pWriter->m_config, 0, sizeof(m_pWriter->m_config));
    if (config)
        memcpy(&m_pWriter->m_config, config, sizeof(m_pWriter->m_config));
    return S_OK;
}

STDMETHODIMP ZOgmWriter::CConfig::GetConfig(ZOgmWriterConfig* config)
{
    CheckPointer(config, E_POINTER);
    CAutoLock lock(m_pWriter->FilterLock());
    memcpy(config, &m_pWriter->m_config, sizeof(*config));
    return S_OK;
}

STDMETHODIMP ZOgmWriter::CConfig::SetOutput(IZOggStream* sink)
{
    CAutoLock lock(m_pWriter->FilterLock());
    if (m_pWriter->MuxThreadExists())
        return E_FAIL;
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
        for (int i = 0; i < GetPinCount(); i++) {
            ZWriterInputPin* other = static_cast<ZWriterInputPin*>(GetPin(i));
            if (other && other != pin && other->IsConnected() && other->ConnectionType().majortype == MEDIATYPE_Video)
                return E_INVALIDARG;
        }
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

ZOgmWriter::VideoEngine ZOgmWriter::SelectVideoEngine(DWORD fourcc, LONG h264Engine)
{
    static const char* const h264[] = {"AVC1", "avc1", "H264", "h264", "X264", "x264"};
    for (const char* name : h264)
        if (fourcc == (DWORD)MAKEFOURCC(name[0], name[1], name[2], name[3]))
            return h264Engine ? ENGINE_UMC_H264 : ENGINE_X264;
    return ENGINE_AVCODEC;
}

LONG ZOgmWriter::RateNumerator(double framesPerSecond)
{
    const LONG n = (LONG)(framesPerSecond * 1000);
    return (n + 500) / 1000 == 120 ? 23980 : n;
}

LONG ZOgmWriter::AvcodecRateMode(LONG configMode, LONG passMode)
{
    if (configMode == 2)
        return passMode == ZWRITER_PASS_SECOND ? ZAVC_RATE_PASS2 : ZAVC_RATE_PASS1;
    return configMode;
}

ZAvcodecSettings ZOgmWriter::MakeAvcodecSettings(const ZOgmWriterConfig& config, double framesPerSecond,
                                                 LONG passMode, LPCWSTR outputFile)
{
    ZAvcodecSettings s;
    s.fourcc = (DWORD)config.videoFourcc;
    s.rateMode = AvcodecRateMode(config.videoRateMode, passMode);
    s.globalHeader = 0;
    s.frameRateNumerator = RateNumerator(framesPerSecond);
    s.frameRateDenominator = 1000;
    s.keyFrameInterval = (LONG)(s.frameRateNumerator * (double)config.keyFrameInterval * 0.001);
    s.bitRate = config.videoBitRate;
    s.maxBitRate = 0;
    s.bufferSize = 0;
    s.maxBFrames = 0;
    s.quality = config.videoQuality;
    s.fixedQuantizer = 2;
    if (config.videoRateMode == 2 && outputFile && *outputFile)
        s.statsFile = std::wstring(outputFile) + L".stats";
    return s;
}

ZX264Settings ZOgmWriter::MakeX264Settings(const ZOgmWriterConfig& config, double framesPerSecond, LONG passMode,
                                           LPCWSTR outputFile)
{
    const ZAvcodecSettings common = MakeAvcodecSettings(config, framesPerSecond, passMode, outputFile);
    ZX264Settings s;
    s.fourcc = common.fourcc;
    s.rateMode = common.rateMode;
    s.frameRateNumerator = common.frameRateNumerator;
    s.frameRateDenominator = common.frameRateDenominator;
    s.keyFrameInterval = common.keyFrameInterval;
    s.bitRate = common.bitRate;
    s.quality = common.quality;
    s.statsFile = common.statsFile;
    return s;
}

void ZOgmWriter::FillUmcH264Params(const ZOgmWriterConfig& config, double framesPerSecond, ZUmcH264Settings* params)
{
    params->frameRate = framesPerSecond;
    params->bitRate = config.videoBitRate * 1000;
    params->sliceThreads = 1;
    params->keyFrameInterval = (int)(framesPerSecond * config.keyFrameInterval);
    params->rateControl = config.videoRateMode == 1 ? ZUMC_RC_CONSTANT_QUANTISER : ZUMC_RC_AVERAGE_BITRATE;
    const int quantiser = (4500 - 45 * config.videoQuality) / 100 + 5;
    params->quantI = params->quantP = params->quantB = quantiser;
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
        SetFrameDuration(0);
        return ZBaseWriter::CreateStreamEncoder(pin);
    }

    const DWORD fourcc = (DWORD)m_config.videoFourcc;
    CMediaType output = FourccType(MEDIATYPE_Video, fourcc, FORMAT_VideoInfo);
    VIDEOINFOHEADER* out = (VIDEOINFOHEADER*)output.AllocFormatBuffer(sizeof(VIDEOINFOHEADER));
    if (!out)
        return E_OUTOFMEMORY;
    *out = *in;
    if (FrameDuration() > 0)
        out->AvgTimePerFrame = FrameDuration();
    out->bmiHeader.biCompression = fourcc;
    // The coded stream's header is a plain one: what a longer input header carried describes the
    // raw frames, and the codec's own extra bytes come from the encoder.
    out->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    const double r = FramesPerSecond(out->AvgTimePerFrame);

    ZPreviewPainter* const painter = pin == VideoPin() ? &m_Painter : nullptr;
    ZVideoEncoderBase* encoder = nullptr;
    bool opened = false;
    switch (SelectVideoEngine(fourcc, m_config.h264Engine)) {
    case ENGINE_UMC_H264: {
        ZUmcH264Encoder* umc = new (std::nothrow) ZUmcH264Encoder(painter);
        encoder = umc;
        if (umc && umc->Library().Load()) {
            FillUmcH264Params(m_config, r, umc->Library().Params());
            opened = umc->Open(&input, &output, nullptr) != 0;
        }
        break;
    }
    case ENGINE_X264: {
        const ZX264Settings settings = MakeX264Settings(m_config, r, PassMode(), OutputFileName());
        encoder = new (std::nothrow) ZX264Encoder(painter);
        opened = encoder && encoder->Open(&input, &output, &settings);
        break;
    }
    default: {
        const ZAvcodecSettings settings = MakeAvcodecSettings(m_config, r, PassMode(), OutputFileName());
        encoder = new (std::nothrow) ZAvcodecEncoder(painter);
        opened = encoder && encoder->Open(&input, &output, &settings);
        break;
    }
    }
    if (!opened) {
        delete encoder;
        return E_FAIL;
    }
    pin->SetStreamEncoder(encoder);
    return ZBaseWriter::CreateStreamEncoder(pin);
}

HRESULT ZOgmWriter::CreateAudioEncoder(ZWriterInputPin* pin, const CMediaType& input)
{
    ZStreamEncoder* encoder = nullptr;
    CMediaType output;
    if (m_config.audioEncoding) {
        if (!IsWaveFormat(input))
            return E_FAIL;
        const WAVEFORMATEX* wf = (const WAVEFORMATEX*)input.pbFormat;
        output = VorbisOutputType(wf->nChannels, wf->nSamplesPerSec, (DWORD)m_config.audioBitRate * 125);
        const ZVorbisSettings settings = {m_config.vorbisQuality, m_config.audioBitRate * 1000, 0, 0};
        ZVorbisStreamEncoder* vorbis = new (std::nothrow) ZVorbisStreamEncoder;
        if (vorbis && !vorbis->Open(&input, &output, &settings)) {
            delete vorbis;
            vorbis = nullptr;
        }
        encoder = vorbis;
    } else if (input.formattype == FORMAT_ZOggVorbis) {
        if (!input.pbFormat || input.cbFormat < offsetof(ZOggVorbisFormat, reserved))
            return E_FAIL;
        const ZOggVorbisFormat* vf = (const ZOggVorbisFormat*)input.pbFormat;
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
    if (!encoder)
        return E_FAIL;
    pin->SetStreamEncoder(encoder);
    return ZBaseWriter::CreateStreamEncoder(pin);
}

HRESULT ZOgmWriter::CreateStreamEncoder(ZWriterInputPin* pin)
{
    CheckPointer(pin, E_POINTER);
    CAutoLock lock(FilterLock());
    if (MuxThreadExists())
        return S_FALSE;
    const CMediaType& input = pin->ConnectionType();
    if (input.majortype == GUID_NULL)
        return VFW_E_NOT_CONNECTED;
    pin->SetStreamEncoder(nullptr);
    if (IsVideoInfo(input))
        return CreateVideoEncoder(pin, input);
    if (input.majortype == MEDIATYPE_Audio)
        return CreateAudioEncoder(pin, input);
    return E_FAIL;  // video with a VIDEOINFOHEADER2, for one
}

// ---- the mux thread's part

HRESULT ZOgmWriter::Open()
{
    delete m_pMuxer;
    m_pMuxer = new (std::nothrow) ZOggMuxer;
    if (!m_pMuxer)
        return E_OUTOFMEMORY;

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
                const REFERENCE_TIME frameTime = out.formattype == FORMAT_VideoInfo
                                                     ? ((const VIDEOINFOHEADER*)out.pbFormat)->AvgTimePerFrame
                                                     : ((const VIDEOINFOHEADER2*)out.pbFormat)->AvgTimePerFrame;
                if (hasExtra) {
                    format.resize(sizeof(BITMAPINFOHEADER));
                    format.insert(format.end(), extra, extra + extraLength);
                    ((BITMAPINFOHEADER*)format.data())->biSize = (DWORD)format.size();
                }
                // The time unit is the frame time the packets carry: the frame grid of an encoded
                // stream (already 23.98 a second where upstream said 120 and no rate was set), or
                // the upstream's own frame time for a stream passed through. The codec's 120-as-
                // 23.98 rule belongs to the codec's settings, not to the stream's clock.
                m_pMuxer->AddStream(ZOGG_VIDEO, pin->StreamId(), format.data(),
                                    (LONG)(FramesPerSecond(frameTime) * 1000), 1000);
            } else if (pass == 1 && IsWaveFormat(out)) {
                std::vector<BYTE> format = WholeWaveFormat(out);
                if (format.empty() || (hasExtra && extraLength > 0xFFFF))
                    return E_FAIL;
                if (hasExtra) {
                    format.resize(sizeof(WAVEFORMATEX));
                    format.insert(format.end(), extra, extra + extraLength);
                    ((WAVEFORMATEX*)format.data())->cbSize = (WORD)extraLength;
                }
                m_pMuxer->AddStream(ZOGG_AUDIO, pin->StreamId(), format.data(), 0, 0);
            }
        }
    }
    return m_pMuxer->Start(SessionFileName(), m_pSink);
}

HRESULT ZOgmWriter::EncodeAndWrite(ZWriterInputPin* pin, ZStreamEncoder* encoder, const ZMuxPacket* packet)
{
    const BYTE* data = packet ? packet->data : nullptr;
    const LONG length = packet ? packet->length : 0;
    const BOOL firstPass = PassMode() == ZWRITER_PASS_FIRST;
    LONG remaining = length;
    HRESULT hr = S_OK;
    for (;;) {
        BYTE* out = nullptr;
        if (encoder->GetOutputBuffer(length, &out) <= 0 || !out)
            out = packet ? packet->data : nullptr;
        const REFERENCE_TIME t0 = encoder->GetOutputTime();
        BOOL key = FALSE;
        LONG n = encoder->Encode(data ? data + (length - remaining) : nullptr, &remaining, out, firstPass, &key);
        // A codec that failed leaves no coded frame: the packet is dropped and the failure
        // reported, raw input never goes into a compressed stream.
        if (n == ZENCODE_FAILED)
            return E_FAIL;
        const bool passThrough = n == ZENCODE_PASS_THROUGH;
        if (passThrough) {
            if (!packet)
                break;
            out = packet->data;
            n = packet->length;
            key = (packet->flags & ZMUX_SYNC_POINT) ? TRUE : FALSE;
        }
        const REFERENCE_TIME t1 = encoder->GetOutputTime();
        if (n > 0 && out) {
            REFERENCE_TIME start = t0, stop = t1;
            if ((t0 == -1 || t1 == -1) && packet) {
                start = packet->start;
                stop = packet->stop;
            }
            if (m_pMuxer->WriteData(out, n, pin->StreamId(), start, stop, key) == ZOGG_WRITE_FAILED)
                hr = E_FAIL;
        }
        // A pass-through hands the packet over whole, and asks nothing more.
        if (passThrough || (remaining <= 0 && n <= 0))
            break;
    }
    return hr;
}

HRESULT ZOgmWriter::WritePacket(ZMuxPacket* packet)
{
    if (!m_pMuxer)
        return E_FAIL;
    if (!packet || (packet->flags & ZMUX_END_OF_STREAM))
        return S_OK;
    ZWriterInputPin* pin = packet->pin;
    ZStreamEncoder* encoder = pin ? pin->StreamEncoder() : nullptr;
    if (!encoder) {
        const int written = m_pMuxer->WriteData(packet->data, packet->length, pin ? pin->StreamId() : -1,
                                                packet->start, packet->stop, FALSE);
        return written == ZOGG_WRITE_FAILED ? E_FAIL : S_OK;
    }
    if (packet->length <= 0)
        return S_OK;
    return EncodeAndWrite(pin, encoder, packet);
}

HRESULT ZOgmWriter::Close()
{
    if (!m_pMuxer)
        return E_FAIL;
    HRESULT hr = S_OK;
    // What an encoder still holds (Vorbis keeps its last blocks) goes out before the streams end.
    for (ZWriterInputPin* pin : ActivePins()) {
        ZStreamEncoder* encoder = pin->StreamEncoder();
        if (encoder && encoder->EndOfStream() && FAILED(EncodeAndWrite(pin, encoder, nullptr)))
            hr = E_FAIL;
    }
    if (FAILED(m_pMuxer->Finish()))
        hr = E_FAIL;
    return hr;
}
