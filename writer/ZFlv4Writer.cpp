/*
 * Records DirectShow input as Flash video by combining the record-writer base with a ZFlvMuxer.
 * The base asks CreateVideoEncoder and CreateAudioEncoder for one encoder per pin: a codec-library
 * encoder for Sorenson H.263 video and an MP3 encoder for audio. On the mux thread, Open builds
 * the muxer's tracks from the encoders' output types and opens the file. WritePacket and
 * WriteEncoded then pass coded samples to the muxer, and Close drains the encoders before the
 * muxer finishes the file. WritePacket and Close both return E_FAIL until Open has created the
 * muxer.
 */
#include "ZFlv4Writer.h"

#include <new>
#include <vector>

#include "MediaTypeUtil.h"

ZFlv4Writer::ZFlv4Writer(LPUNKNOWN pUnk, HRESULT* phr)
    : ZRecordWriter(TEXT("Tavrex Flv Writer"), pUnk, CLSID_ZFlvWriter, IID_IZFlv4Writer, ZFLV_DEFAULT_CONFIG, phr)
{
}

// Stopping the thread here keeps it from calling overridden methods on a partly destroyed object.
ZFlv4Writer::~ZFlv4Writer()
{
    // The mux thread calls Open, WritePacket and Close, which the base's destructor can no longer reach.
    EndMuxThread();
}

bool ZFlv4Writer::IsFlashVideoFourcc(DWORD fourcc)
{
    // Both cases of the same code are accepted.
    return fourcc == MAKEFOURCC('F', 'L', 'V', '1') || fourcc == MAKEFOURCC('f', 'l', 'v', '1');
}

// ---- encoders

HRESULT ZFlv4Writer::CreateVideoEncoder(ZWriterInputPin* pin, const CMediaType& input)
{
    // Every video tag says Sorenson H.263: another codec's frames would be read as that.
    if (!IsFlashVideoFourcc((DWORD)m_config.videoFourcc))
        return E_FAIL;
    // Filled by PrepareVideo together with setup, and both are handed to the encoder opener.
    CMediaType output;
    ZVideoSetup setup;
    const HRESULT hr = PrepareVideo(input, output, setup);
    if (FAILED(hr))
        return hr;
    // H.263 has no out-of-band header: the codec record's global-header flag would change nothing.
    return KeepStreamEncoder(pin, OpenAvcodecEncoder(setup, input, output, PainterFor(pin)));
}

HRESULT ZFlv4Writer::CreateAudioEncoder(ZWriterInputPin* pin, const CMediaType& input)
{
    return OpenMp3Encoder(pin, input);
}

// ---- the mux thread's part

HRESULT ZFlv4Writer::Open()
{
    // Each Open builds a new muxer, and reset releases the one from an earlier session.
    m_pMuxer.reset(new (std::nothrow) ZFlvMuxer);
    if (!m_pMuxer)
        return E_OUTOFMEMORY;
    m_pMuxer->SetSwfMode(m_config.swfMode != 0);
    // Video tracks first, then audio; each header extended by what its encoder gives out of band.
    for (ZWriterInputPin* pin : ActivePins()) {
        ZStreamEncoder* encoder = pin->StreamEncoder();
        if (!encoder || encoder->OutputType().majortype != MEDIATYPE_Video)
            continue;
        // The header is cut back to the bare BITMAPINFOHEADER, any out-of-band bytes are appended,
        // and biSize is set to the total, so AddTrack copies exactly header plus extra data.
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
        // AvgTimePerFrame is in 100 ns units. For example, 333667 gives 29970, which over the
        // denominator of 1000 is 29.97 frames per second. Without a frame time, 23.98 is assumed.
        const LONG numerator = frameTime > 0 ? (LONG)(10000000.0 / frameTime * 1000) : 23980;
        if (FAILED(m_pMuxer->AddTrack(ZFLV_VIDEO, pin->StreamId(), header.data(), numerator, 1000)))
            return E_FAIL;
    }
    for (ZWriterInputPin* pin : ActivePins()) {
        ZStreamEncoder* encoder = pin->StreamEncoder();
        if (!encoder || !IsWaveFormat(encoder->OutputType()))
            continue;
        const std::vector<BYTE> format = WholeWaveFormat(encoder->OutputType());
        // An empty wave format skips the track silently.
        if (!format.empty() && FAILED(m_pMuxer->AddTrack(ZFLV_AUDIO, pin->StreamId(), format.data(), 0, 1)))
            return E_FAIL;
        // SetOptions must come before the muxer's Open, which reads the side-file and VBR choice
        // when it creates the files.
        m_pMuxer->SetOptions(m_config.sideMp3File, m_config.audioVbr);
    }
    // Set before the muxer's Open, which reserves room for this many key-frame entries in the
    // metadata tag.
    m_pMuxer->SetKeyframeCapacity(m_config.expectedSeconds, m_config.keyFrameInterval);
    const LPCWSTR name = SessionFileName();
    if (!name || !*name)
        return E_INVALIDARG;
    return m_pMuxer->Open(name);
}

HRESULT ZFlv4Writer::WriteEncoded(ZWriterInputPin* pin, const BYTE* data, LONG length, REFERENCE_TIME start,
                                         REFERENCE_TIME, BOOL key)
{
    // The stop time is not used, and the key flag becomes the muxer's sync flag.
    return m_pMuxer->WriteSample(data, length, pin->StreamId(), start, key ? 1 : 0);
}

HRESULT ZFlv4Writer::WritePacket(ZMuxPacket* packet)
{
    if (!m_pMuxer)
        return E_FAIL;
    // The first-pass flag tells WriteMuxPacket which pass this packet belongs to.
    return WriteMuxPacket(packet, PassMode() == ZWRITER_PASS_FIRST, Sink());
}

HRESULT ZFlv4Writer::Close()
{
    if (!m_pMuxer)
        return E_FAIL;
    // Encoders are drained first so their last frames are written before the muxer patches the
    // metadata. Finish still runs, and closes the file, even when draining failed.
    HRESULT hr = DrainEncoders(ActivePins(), PassMode() == ZWRITER_PASS_FIRST, Sink());
    if (FAILED(m_pMuxer->Finish()))
        hr = E_FAIL;
    return hr;
}
