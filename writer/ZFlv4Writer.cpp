#include "ZFlv4Writer.h"

#include <new>
#include <vector>

#include "MediaTypeUtil.h"

ZFlv4Writer::ZFlv4Writer(LPUNKNOWN pUnk, HRESULT* phr)
    : ZBaseWriter(TEXT("Tavrex Flv Writer"), pUnk, CLSID_ZFlvWriter, phr), m_Config(this), m_Sink(this),
      m_Painter(PreviewWindow()), m_config(ZFLV_DEFAULT_CONFIG), m_pFactory(&ModuleEncoderFactory())
{
}

ZFlv4Writer::~ZFlv4Writer()
{
    // The mux thread calls Open, WritePacket and Close, which the base's destructor can no longer reach.
    EndMuxThread();
}

STDMETHODIMP ZFlv4Writer::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IZFlv4Writer)
        return GetInterface(static_cast<IZFlv4Writer*>(&m_Config), ppv);
    return ZBaseWriter::NonDelegatingQueryInterface(riid, ppv);
}

bool ZFlv4Writer::IsFlashVideoFourcc(DWORD fourcc)
{
    return fourcc == MAKEFOURCC('F', 'L', 'V', '1') || fourcc == MAKEFOURCC('f', 'l', 'v', '1');
}

// ---- configuration

STDMETHODIMP ZFlv4Writer::CConfig::SetConfig(const ZFlv4WriterConfig* config)
{
    return m_pWriter->StoreConfig(m_pWriter->m_config, config);
}

STDMETHODIMP ZFlv4Writer::CConfig::GetConfig(ZFlv4WriterConfig* config)
{
    return m_pWriter->LoadConfig(m_pWriter->m_config, config);
}

// ---- connection

HRESULT ZFlv4Writer::OnPinConnected(ZWriterInputPin* pin, IPin* peer)
{
    const HRESULT hr = ZBaseWriter::OnPinConnected(pin, peer);
    return FAILED(hr) ? hr : S_OK;
}

HRESULT ZFlv4Writer::CreateVideoEncoder(ZWriterInputPin* pin, const CMediaType& input)
{
    const DWORD fourcc = (DWORD)m_config.videoFourcc;
    // Every video tag says Sorenson H.263: another codec's frames would be read as that.
    if (!IsFlashVideoFourcc(fourcc))
        return E_FAIL;
    const CMediaType output = MakeVideoOutputType(*(const VIDEOINFOHEADER*)input.pbFormat, fourcc, FrameDuration());
    if (output.majortype == GUID_NULL)
        return E_OUTOFMEMORY;
    const ZVideoConfig video = {fourcc, m_config.videoRateMode, m_config.videoBitRate, m_config.videoQuality,
                                m_config.keyFrameInterval};
    const ZVideoSetup setup =
        MakeVideoSetup(video, FramesPerSecond(((const VIDEOINFOHEADER*)output.pbFormat)->AvgTimePerFrame), PassMode(),
                       OutputFileName());
    // H.263 has no out-of-band header: the codec record's global-header flag would change nothing.
    return KeepStreamEncoder(pin, OpenAvcodecEncoder(setup, input, output, pin == VideoPin() ? &m_Painter : nullptr));
}

HRESULT ZFlv4Writer::CreateAudioEncoder(ZWriterInputPin* pin, const CMediaType& input)
{
    return KeepStreamEncoder(pin, OpenMp3StreamEncoder(*m_pFactory, input, &m_config.audioVbr, m_config.audioBitRate,
                                                       m_config.mp3Quality));
}

HRESULT ZFlv4Writer::CreateStreamEncoder(ZWriterInputPin* pin)
{
    CAutoLock lock(FilterLock());
    const HRESULT hr = DropStreamEncoder(pin);
    if (hr != S_OK)
        return hr;
    const CMediaType& input = pin->ConnectionType();
    if (IsVideoInfo(input))
        return CreateVideoEncoder(pin, input);
    if (IsWaveFormat(input))
        return CreateAudioEncoder(pin, input);
    return E_FAIL;
}

// ---- the mux thread's part

HRESULT ZFlv4Writer::Open()
{
    m_pMuxer.reset(new (std::nothrow) ZFlvMuxer);
    if (!m_pMuxer)
        return E_OUTOFMEMORY;
    m_pMuxer->SetSwfMode(m_config.swfMode != 0);
    // Video tracks first, then audio; each header extended by what its encoder gives out of band.
    for (ZWriterInputPin* pin : ActivePins()) {
        ZStreamEncoder* encoder = pin->StreamEncoder();
        if (!encoder || encoder->OutputType().majortype != MEDIATYPE_Video)
            continue;
        std::vector<BYTE> header = WholeBitmapHeader(encoder->OutputType());
        if (header.size() < sizeof(BITMAPINFOHEADER))
            continue;
        header.resize(sizeof(BITMAPINFOHEADER));
        BYTE* extra = nullptr;
        LONG extraLength = 0;
        if (encoder->GetExtraData(&extra, &extraLength) && extra && extraLength > 0)
            header.insert(header.end(), extra, extra + extraLength);
        ((BITMAPINFOHEADER*)header.data())->biSize = (DWORD)header.size();
        const REFERENCE_TIME frameTime = ((const VIDEOINFOHEADER*)encoder->OutputType().pbFormat)->AvgTimePerFrame;
        const LONG numerator = frameTime > 0 ? (LONG)(10000000.0 / frameTime * 1000) : 23980;
        if (FAILED(m_pMuxer->AddTrack(ZFLV_VIDEO, pin->StreamId(), header.data(), numerator, 1000)))
            return E_FAIL;
    }
    for (ZWriterInputPin* pin : ActivePins()) {
        ZStreamEncoder* encoder = pin->StreamEncoder();
        if (!encoder || !IsWaveFormat(encoder->OutputType()))
            continue;
        const std::vector<BYTE> format = WholeWaveFormat(encoder->OutputType());
        if (!format.empty() && FAILED(m_pMuxer->AddTrack(ZFLV_AUDIO, pin->StreamId(), format.data(), 0, 1)))
            return E_FAIL;
        m_pMuxer->SetOptions(m_config.sideMp3File, m_config.audioVbr);
    }
    m_pMuxer->SetKeyframeCapacity(m_config.expectedSeconds, m_config.keyFrameInterval);
    const LPCWSTR name = SessionFileName();
    if (!name || !*name)
        return E_INVALIDARG;
    return m_pMuxer->Open(name);
}

HRESULT ZFlv4Writer::CSink::WriteEncoded(ZWriterInputPin* pin, const BYTE* data, LONG length, REFERENCE_TIME start,
                                         REFERENCE_TIME, BOOL key)
{
    return m_pWriter->m_pMuxer->WriteSample(data, length, pin->StreamId(), start, key ? 1 : 0);
}

HRESULT ZFlv4Writer::WritePacket(ZMuxPacket* packet)
{
    if (!m_pMuxer)
        return E_FAIL;
    return WriteMuxPacket(packet, PassMode() == ZWRITER_PASS_FIRST, m_Sink);
}

HRESULT ZFlv4Writer::Close()
{
    if (!m_pMuxer)
        return E_FAIL;
    HRESULT hr = DrainEncoders(ActivePins(), PassMode() == ZWRITER_PASS_FIRST, m_Sink);
    if (FAILED(m_pMuxer->Finish()))
        hr = E_FAIL;
    return hr;
}
