/*
 * Sets up the recorder's encoders and, on the mux thread, feeds a ZMp4Muxer. Open fills the muxer
 * from the encoders' output types and creates the file. WritePacket either sends a packet through
 * its pin's encoder or writes it as a sample. Close drains the encoders and finishes the file.
 * Open, WritePacket and Close share m_pMuxer and m_openFailed, so a failed Open makes the later
 * calls quiet no-ops.
 */
#include "ZMp4Writer.h"

#include <string.h>

#include <new>
#include <vector>

#include "MediaTypeUtil.h"

namespace {

// A format block's fixed part followed by the decoder configuration the encoder gives out of band.
std::vector<BYTE> WithExtraData(std::vector<BYTE> format, size_t fixed, ZStreamEncoder* encoder)
{
    // Cutting back to the fixed part drops whatever the whole header carried after it, so the
    // encoder's extra data replaces it instead of being added twice; without extra data only the
    // fixed part is left.
    format.resize(fixed);
    BYTE* extra = nullptr;
    LONG extraLength = 0;
    if (encoder->GetExtraData(&extra, &extraLength) && extra && extraLength > 0)
        format.insert(format.end(), extra, extra + extraLength);
    return format;
}

}  // namespace

ZMp4Writer::ZMp4Writer(LPUNKNOWN pUnk, HRESULT* phr)
    : ZRecordWriter(TEXT("Tavrex Mp4 Writer"), pUnk, CLSID_ZMp4Writer, IID_IZMp4Writer, ZMP4_DEFAULT_CONFIG, phr)
{
}

ZMp4Writer::~ZMp4Writer()
{
    // The mux thread calls Open, WritePacket and Close, which the base's destructor can no longer reach.
    EndMuxThread();
}

// ---- encoders

HRESULT ZMp4Writer::CreateVideoEncoder(ZWriterInputPin* pin, const CMediaType& input)
{
    CMediaType output;
    ZVideoSetup setup;
    const HRESULT prepared = PrepareVideo(input, output, setup);
    if (FAILED(prepared))
        return prepared;
    // The decoder configuration goes into the sample description, not into the pictures.
    setup.globalHeader = 1;
    const ZVideoEngine engine = SelectVideoEngine(setup.fourcc, m_config.umc);
    const BITMAPINFOHEADER& bih = ((const VIDEOINFOHEADER*)input.pbFormat)->bmiHeader;
    // biHeight is negative for top-down pictures, so its magnitude counts the rows.
    const LONGLONG pixels = (LONGLONG)bih.biWidth * (bih.biHeight < 0 ? -bih.biHeight : bih.biHeight);
    // The handheld player decodes H.264 up to a level set by the picture size, on one thread.
    const LONG pspLevel = bih.biWidth > 799 ? 41 : pixels > 76800 ? 30 : (engine == ZENGINE_UMC_H264 ? 13 : -1);
    // PSP mode takes precedence over the baseline option.
    if (m_config.pspMode) {
        setup.h264Level = pspLevel;
        setup.h264Threads = 1;
    } else if (m_config.baseline) {
        setup.h264Baseline = 1;
        setup.h264Level = 13;
        setup.h264Threads = 1;
    } else if (engine == ZENGINE_UMC_H264) {
        setup.h264Level = 13;
    }
    ZPreviewPainter* painter = PainterFor(pin);
    if (engine == ZENGINE_AVCODEC)
        return KeepStreamEncoder(pin, OpenAvcodecEncoder(setup, input, output, painter));
    return KeepStreamEncoder(pin, m_pFactory->OpenH264Encoder(engine, setup, input, output, painter));
}

HRESULT ZMp4Writer::CreateAudioEncoder(ZWriterInputPin* pin, const CMediaType& input)
{
    const WAVEFORMATEX* wf = (const WAVEFORMATEX*)input.pbFormat;
    CMediaType output = FourccType(MEDIATYPE_Audio, 0xFF, FORMAT_WaveFormatEx);
    WAVEFORMATEX* aac = (WAVEFORMATEX*)output.AllocFormatBuffer(sizeof(WAVEFORMATEX));
    if (!aac)
        return E_OUTOFMEMORY;
    memset(aac, 0, sizeof(WAVEFORMATEX));
    aac->wFormatTag = 0xFF;
    aac->nChannels = wf->nChannels;
    aac->nSamplesPerSec = wf->nSamplesPerSec;
    aac->wBitsPerSample = wf->wBitsPerSample;
    // The rate is in kbit/s, and 1000/8 = 125 turns it into bytes per second: 128 gives 16000.
    aac->nAvgBytesPerSec = (DWORD)m_config.audioBitRate * 125;
    aac->nBlockAlign = 1;
    ZFaacSettings settings;
    settings.objectType = 2;
    settings.mpegVersion = 0;
    settings.useLfe = 0;
    settings.useTns = 0;
    settings.allowMidSide = 1;
    // The bit rate is per channel, so 128 kbit/s in stereo gives 64000; zero channels gives 0
    // instead of a division by zero.
    settings.bitRate = wf->nChannels ? m_config.audioBitRate * 1000 / wf->nChannels : 0;
    settings.bandWidth = 0;
    settings.quantQuality = m_config.aacQuality;
    settings.outputFormat = 0;
    return KeepStreamEncoder(pin, OpenAacEncoder(settings, input, output));
}

// ---- the mux thread's part

std::wstring ZMp4Writer::SourceTitle()
{
    // The graph is lent while the filter is joined to it, which it is while the mux thread runs.
    IFilterGraph* graph = GetFilterGraph();
    IEnumFilters* filters = nullptr;
    if (!graph || FAILED(graph->EnumFilters(&filters)) || !filters)
        return std::wstring();
    std::wstring title;
    bool found = false;
    IBaseFilter* filter = nullptr;
    // The search stops at the first file source that reports a name; each filter the enumerator
    // hands out is released on every round.
    while (!found && filters->Next(1, &filter, nullptr) == S_OK) {
        IFileSourceFilter* source = nullptr;
        if (SUCCEEDED(filter->QueryInterface(IID_IFileSourceFilter, (void**)&source)) && source) {
            LPOLESTR name = nullptr;
            if (SUCCEEDED(source->GetCurFile(&name, nullptr)) && name) {
                std::wstring path = name;
                // ':' also strips a drive prefix such as "C:clip.avi"; "C:\v\clip.avi" ends as
                // "clip".
                const size_t slash = path.find_last_of(L"\\/:");
                if (slash != std::wstring::npos)
                    path.erase(0, slash + 1);
                // The dot is searched only after the folders are gone, so a dot in a folder name
                // cannot cut the title.
                const size_t dot = path.rfind(L'.');
                if (dot != std::wstring::npos)
                    path.erase(dot);
                title = path;
                found = true;
                CoTaskMemFree(name);
            }
            source->Release();
        }
        filter->Release();
    }
    filters->Release();
    return title;
}

HRESULT ZMp4Writer::Open()
{
    const HRESULT hr = OpenMuxer();
    // The failure is reported once, as the output's; the session's packets then have nowhere to go.
    m_openFailed = FAILED(hr);
    if (m_openFailed)
        m_pMuxer.reset();
    return hr;
}

HRESULT ZMp4Writer::OpenMuxer()
{
    // Cleared so that no encoder from an earlier session is asked for late private data in Close.
    m_pVideoEncoder = nullptr;
    m_pMuxer.reset(new (std::nothrow) ZMp4Muxer);
    if (!m_pMuxer)
        return E_OUTOFMEMORY;
    m_pMuxer->SetMode(m_config.pspMode ? ZMP4_MODE_PSP : ZMP4_MODE_MP4);
    m_pMuxer->SetTitle(SourceTitle().c_str());
    // Every video pin is added before any audio pin.
    for (ZWriterInputPin* pin : ActivePins()) {
        ZStreamEncoder* encoder = pin->StreamEncoder();
        if (!encoder || encoder->OutputType().majortype != MEDIATYPE_Video)
            continue;
        const std::vector<BYTE> whole = WholeBitmapHeader(encoder->OutputType());
        if (whole.size() < sizeof(BITMAPINFOHEADER))
            continue;
        std::vector<BYTE> header = WithExtraData(whole, sizeof(BITMAPINFOHEADER), encoder);
        ((BITMAPINFOHEADER*)header.data())->biSize = (DWORD)header.size();
        const REFERENCE_TIME frame = ((const VIDEOINFOHEADER*)encoder->OutputType().pbFormat)->AvgTimePerFrame;
        // For example, AvgTimePerFrame 400000 gives 25 fps and 25000/1000, and 333667 gives
        // 29970/1000 after truncation; an unknown frame time falls back to 23980/1000.
        const LONG numerator = frame > 0 ? (LONG)(10000000.0 / frame * 1000) : 0;
        if (FAILED(m_pMuxer->AddTrack(ZMP4_TRACK_VIDEO, pin->StreamId(), header.data(),
                                      numerator ? numerator : 23980, 1000)))
            return E_FAIL;
        m_pVideoEncoder = encoder;
    }
    for (ZWriterInputPin* pin : ActivePins()) {
        ZStreamEncoder* encoder = pin->StreamEncoder();
        if (!encoder || !IsWaveFormat(encoder->OutputType()))
            continue;
        const std::vector<BYTE> whole = WholeWaveFormat(encoder->OutputType());
        if (whole.size() < sizeof(WAVEFORMATEX))
            continue;
        std::vector<BYTE> format = WithExtraData(whole, sizeof(WAVEFORMATEX), encoder);
        ((WAVEFORMATEX*)format.data())->cbSize = (WORD)(format.size() - sizeof(WAVEFORMATEX));
        if (FAILED(m_pMuxer->AddTrack(ZMP4_TRACK_AUDIO, pin->StreamId(), format.data(), 0, 0)))
            return E_FAIL;
    }
    return m_pMuxer->Open(SessionFileName());
}

HRESULT ZMp4Writer::WriteEncoded(ZWriterInputPin* pin, const BYTE* data, LONG length, REFERENCE_TIME start,
                                        REFERENCE_TIME, BOOL key)
{
    const HRESULT hr = m_pMuxer->WriteSample(data, length, pin->StreamId(), start, key ? TRUE : FALSE);
    // S_FALSE, for a sample the muxer ignored, becomes S_OK.
    return FAILED(hr) ? hr : S_OK;
}

HRESULT ZMp4Writer::WritePacket(ZMuxPacket* packet)
{
    if (!m_pMuxer)
        return m_openFailed ? S_OK : E_FAIL;
    // End markers write nothing here.
    if (!packet || (packet->flags & ZMUX_END_OF_STREAM))
        return S_OK;
    ZWriterInputPin* pin = packet->pin;
    ZStreamEncoder* encoder = pin ? pin->StreamEncoder() : nullptr;
    // PassMode tells the encoder whether this is the first pass of a two-pass run.
    if (encoder && packet->length > 0)
        return EncodePacket(encoder, pin, packet, PassMode() == ZWRITER_PASS_FIRST, Sink());
    const HRESULT hr =
        m_pMuxer->WriteSample(packet->data, packet->length, pin ? pin->StreamId() : -1, packet->stop, FALSE);
    return FAILED(hr) ? hr : S_OK;
}

HRESULT ZMp4Writer::Close()
{
    if (!m_pMuxer)
        return m_openFailed ? S_OK : E_FAIL;
    // The encoders are drained before Finish so that their last pictures still reach the 'mdat'; a
    // drain error stays in hr.
    HRESULT hr = DrainEncoders(ActivePins(), PassMode() == ZWRITER_PASS_FIRST, Sink());
    // An encoder whose parameter sets came with its first picture gives them only now.
    BYTE* extra = nullptr;
    LONG extraLength = 0;
    // The late data is set only when the track has none, so data given at Open is never replaced.
    if (m_pVideoEncoder && !m_pMuxer->VideoTrackHasPrivateData() &&
        m_pVideoEncoder->GetExtraData(&extra, &extraLength) && extra && extraLength > 0)
        m_pMuxer->SetVideoPrivateData(extra, extraLength);
    // A failed Finish overrides whatever the drain returned.
    if (FAILED(m_pMuxer->Finish()))
        hr = E_FAIL;
    return hr;
}
