/*
 * Connects the recording writer base to ZAviMuxer. Video pins get the avcodec encoder or one from
 * the factory, chosen by FourCC, and audio pins get an MP3 encoder. The mux thread then calls
 * Open, WritePacket and Close: Open builds the muxer, video streams before audio, and writes the
 * first header. Encoded chunks go to WriteChunk under the pin's stream id, and Close drains the
 * encoders and finishes the file.
 */
#include "ZAviWriter.h"

#include <string.h>

#include <new>
#include <vector>

#include "MediaTypeUtil.h"

ZAviWriter::ZAviWriter(LPUNKNOWN pUnk, HRESULT* phr)
    : ZRecordWriter(TEXT("Tavrex Avi Writer"), pUnk, CLSID_ZAviWriter, IID_IZAviWriter, ZAVI_DEFAULT_CONFIG, phr)
{
}

ZAviWriter::~ZAviWriter()
{
    // The mux thread calls Open, WritePacket and Close, which the base's destructor can no longer reach.
    EndMuxThread();
}

// ---- encoders

HRESULT ZAviWriter::CreateVideoEncoder(ZWriterInputPin* pin, const CMediaType& input)
{
    CMediaType output;
    ZVideoSetup setup;
    const HRESULT hr = PrepareVideo(input, output, setup);
    if (FAILED(hr))
        return hr;
    ZPreviewPainter* painter = PainterFor(pin);
    // The engine follows the FourCC and the umc setting; any engine other than avcodec is opened
    // by the factory.
    const ZVideoEngine engine = SelectVideoEngine(setup.fourcc, m_config.umc);
    return KeepStreamEncoder(pin, engine == ZENGINE_AVCODEC
                                      ? OpenAvcodecEncoder(setup, input, output, painter)
                                      : m_pFactory->OpenH264Encoder(engine, setup, input, output, painter));
}

HRESULT ZAviWriter::CreateAudioEncoder(ZWriterInputPin* pin, const CMediaType& input)
{
    return OpenMp3Encoder(pin, input);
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
        // A stream whose output type yields no header is left out instead of failing Open; video
        // is added first, so it takes the low stream numbers.
        const std::vector<BYTE> header = WholeBitmapHeader(encoder->OutputType());
        if (!header.empty() && FAILED(m_pMuxer->AddStream(ZAVI_VIDEO, pin->StreamId(), header.data(), FALSE)))
            return E_FAIL;
    }
    for (ZWriterInputPin* pin : ActivePins()) {
        ZStreamEncoder* encoder = pin->StreamEncoder();
        if (!encoder || !IsWaveFormat(encoder->OutputType()))
            continue;
        const std::vector<BYTE> format = WholeWaveFormat(encoder->OutputType());
        // Only an audioVbr of exactly 1 marks the stream variable, giving it one frame per chunk.
        if (!format.empty() &&
            FAILED(m_pMuxer->AddStream(ZAVI_AUDIO, pin->StreamId(), format.data(), m_config.audioVbr == 1)))
            return E_FAIL;
        // The options are set once per audio pin, always with the same values; with no audio pin,
        // the muxer keeps its defaults.
        m_pMuxer->SetOptions(m_config.sideMp3File, m_config.mp3Only, m_config.audioVbr);
    }
    const LPCWSTR name = SessionFileName();
    if (!name || !*name)
        return E_INVALIDARG;
    return m_pMuxer->WriteHeader(name);
}

HRESULT ZAviWriter::WriteEncoded(ZWriterInputPin* pin, const BYTE* data, LONG length, REFERENCE_TIME start,
                                        REFERENCE_TIME, BOOL key)
{
    // The pin's stream id selects the muxer stream; an id with no stream returns 1 and the chunk
    // is dropped.
    return m_pMuxer->WriteChunk(data, length, pin->StreamId(), start, key ? ZAVI_KEY_FRAME : 0);
}

HRESULT ZAviWriter::WritePacket(ZMuxPacket* packet)
{
    if (!m_pMuxer)
        return E_FAIL;
    return WriteMuxPacket(packet, PassMode() == ZWRITER_PASS_FIRST, Sink());
}

HRESULT ZAviWriter::Close()
{
    if (!m_pMuxer)
        return E_FAIL;
    HRESULT hr = DrainEncoders(ActivePins(), PassMode() == ZWRITER_PASS_FIRST, Sink());
    // Finish runs even when draining failed, and its failure turns the result into E_FAIL.
    if (FAILED(m_pMuxer->Finish()))
        hr = E_FAIL;
    return hr;
}
