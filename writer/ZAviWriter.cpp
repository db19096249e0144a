#include "ZAviWriter.h"

#include <string.h>

#include <new>
#include <vector>

#include "MediaTypeUtil.h"

ZAviWriter::ZAviWriter(LPUNKNOWN pUnk, HRESULT* phr)
    : ZBaseWriter(TEXT("Tavrex Avi Writer"), pUnk, CLSID_ZAviWriter, phr), m_Config(this), m_Sink(this),
      m_Painter(PreviewWindow()), m_config(ZAVI_DEFAULT_CONFIG), m_pFactory(&ModuleEncoderFactory())
{
}

ZAviWriter::~ZAviWriter()
{
    // The mux thread calls Open, WritePacket and Close, which the base's destructor can no longer reach.
    EndMuxThread();
}

STDMETHODIMP ZAviWriter::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IZAviWriter)
        return GetInterface(static_cast<IZAviWriter*>(&m_Config), ppv);
    return ZBaseWriter::NonDelegatingQueryInterface(riid, ppv);
}

// ---- configuration

STDMETHODIMP ZAviWriter::CConfig::SetConfig(const ZAviWriterConfig* config)
{
    return m_pWriter->StoreConfig(m_pWriter->m_config, config);
}

STDMETHODIMP ZAviWriter::CConfig::GetConfig(ZAviWriterConfig* config)
{
    return m_pWriter->LoadConfig(m_pWriter->m_config, config);
}

// ---- connection

HRESULT ZAviWriter::OnPinConnected(ZWriterInputPin* pin, IPin* peer)
{
    const HRESULT hr = ZBaseWriter::OnPinConnected(pin, peer);
    return FAILED(hr) ? hr : S_OK;
}

HRESULT ZAviWriter::CreateVideoEncoder(ZWriterInputPin* pin, const CMediaType& input)
{
    const DWORD fourcc = (DWORD)m_config.videoFourcc;
    const CMediaType output = MakeVideoOutputType(*(const VIDEOINFOHEADER*)input.pbFormat, fourcc, FrameDuration());
    if (output.majortype == GUID_NULL)
        return E_OUTOFMEMORY;
    const ZVideoConfig video = {fourcc, m_config.videoRateMode, m_config.videoBitRate, m_config.videoQuality,
                                m_config.keyFrameInterval};
    const ZVideoSetup setup =
        MakeVideoSetup(video, FramesPerSecond(((const VIDEOINFOHEADER*)output.pbFormat)->AvgTimePerFrame), PassMode(),
                       OutputFileName());
    ZPreviewPainter* painter = pin == VideoPin() ? &m_Painter : nullptr;
    const ZVideoEngine engine = SelectVideoEngine(fourcc, m_config.umc);
    return KeepStreamEncoder(pin, engine == ZENGINE_AVCODEC
                                      ? OpenAvcodecEncoder(setup, input, output, painter)
                                      : m_pFactory->OpenH264Encoder(engine, setup, input, output, painter));
}

HRESULT ZAviWriter::CreateAudioEncoder(ZWriterInputPin* pin, const CMediaType& input)
{
    return KeepStreamEncoder(pin, OpenMp3StreamEncoder(*m_pFactory, input, &m_config.audioVbr, m_config.audioBitRate,
                                                       m_config.mp3Quality));
}

HRESULT ZAviWriter::CreateStreamEncoder(ZWriterInputPin* pin)
{
    CAutoLock lock(FilterLock());
    const HRESULT hr = DropStreamEncoder(pin);
    if (hr != S_OK)
        return hr;
    const CMediaType& input = pin->ConnectionType();
    // In MP3-only mode there is no AVI to take a picture: a video pin gets no encoder.
    if (IsVideoInfo(input) && !m_config.mp3Only)
        return CreateVideoEncoder(pin, input);
    if (IsWaveFormat(input))
        return CreateAudioEncoder(pin, input);
    return E_FAIL;
}

// ---- the mux thread's part

HRESULT ZAviWriter::Open()
{
    m_pMuxer.reset(new (std::nothrow) ZAviMuxer);
    if (!m_pMuxer)
        return E_OUTOFMEMORY;
    // The muxer reads each header by the size it declares: the copies hold all of it.
    for (ZWriterInputPin* pin : ActivePins()) {
        ZStreamEncoder* encoder = pin->StreamEncoder();
        if (!encoder || encoder->OutputType().majortype != MEDIATYPE_Video)
            continue;
        const std::vector<BYTE> header = WholeBitmapHeader(encoder->OutputType());
        if (!header.empty() && FAILED(m_pMuxer->AddStream(ZAVI_VIDEO, pin->StreamId(), header.data(), FALSE)))
            return E_FAIL;
    }
    for (ZWriterInputPin* pin : ActivePins()) {
        ZStreamEncoder* encoder = pin->StreamEncoder();
        if (!encoder || !IsWaveFormat(encoder->OutputType()))
            continue;
        const std::vector<BYTE> format = WholeWaveFormat(encoder->OutputType());
        if (!format.empty() &&
            FAILED(m_pMuxer->AddStream(ZAVI_AUDIO, pin->StreamId(), format.data(), m_config.audioVbr == 1)))
            return E_FAIL;
        m_pMuxer->SetOptions(m_config.sideMp3File, m_config.mp3Only, m_config.audioVbr);
    }
    const LPCWSTR name = SessionFileName();
    if (!name || !*name)
        return E_INVALIDARG;
    return m_pMuxer->WriteHeader(name);
}

HRESULT ZAviWriter::CSink::WriteEncoded(ZWriterInputPin* pin, const BYTE* data, LONG length, REFERENCE_TIME start,
                                        REFERENCE_TIME, BOOL key)
{
    return m_pWriter->m_pMuxer->WriteChunk(data, length, pin->StreamId(), start, key ? ZAVI_KEY_FRAME : 0);
}

HRESULT ZAviWriter::WritePacket(ZMuxPacket* packet)
{
    if (!m_pMuxer)
        return E_FAIL;
    return WriteMuxPacket(packet, PassMode() == ZWRITER_PASS_FIRST, m_Sink);
}

HRESULT ZAviWriter::Close()
{
    if (!m_pMuxer)
        return E_FAIL;
    HRESULT hr = DrainEncoders(ActivePins(), PassMode() == ZWRITER_PASS_FIRST, m_Sink);
    if (FAILED(m_pMuxer->Finish()))
        hr = E_FAIL;
    return hr;
}
