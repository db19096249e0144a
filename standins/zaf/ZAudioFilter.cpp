/*
 * Decodes audio from a DirectShow source into 16-bit interleaved PCM through FFmpeg. SetMediaType
 * stores the input type, and StartStreaming allocates the packet and frame before calling
 * OpenDecoder. OpenDecoder either chooses pass-through or opens a decoder; for Vorbis it can wait
 * until three header packets have arrived. Receive feeds Decode, whose frames go through
 * TakeFrame's resampler into Send. Send stamps each output buffer from an anchor time plus a
 * running frame count, and flushes and new segments drop the anchor so timing restarts.
 */
#include "ZAudioFilter.h"

#include "ZAvFormat.h"

#include <OggVorbisFormat.h>

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace {

// Vorbis header packets start with a type byte of 1, 3 or 5 followed by the six bytes "vorbis".
bool IsVorbisHeader(const BYTE* data, long length)
{
    return length >= 7 && (data[0] == 1 || data[0] == 3 || data[0] == 5) && memcmp(data + 1, "vorbis", 6) == 0;
}

// The three headers as the decoder's extra data, in Xiph lacing.
std::vector<uint8_t> LaceHeaders(const std::vector<std::vector<uint8_t>>& headers)
{
    // Brace initialisation makes a one-byte vector holding 2, the packet count minus one that
    // opens Xiph lacing.
    std::vector<uint8_t> out{2};
    // Only the sizes of all but the last header are written; the last size is whatever remains.
    for (size_t i = 0; i + 1 < headers.size(); ++i) {
        size_t n = headers[i].size();
        // A size goes out as a run of 255s and then the remainder: 300 bytes gives 255 then 45,
        // and exactly 255 gives 255 then 0.
        for (; n >= 255; n -= 255)
            out.push_back(255);
        out.push_back(uint8_t(n));
    }
    // After the sizes, the packets follow back to back in order.
    for (const auto& h : headers)
        out.insert(out.end(), h.begin(), h.end());
    return out;
}

} // namespace

CUnknown* WINAPI CZAudioFilter::CreateInstance(LPUNKNOWN unk, HRESULT* phr)
{
    return new CZAudioFilter(unk, phr);
}

CZAudioFilter::CZAudioFilter(LPUNKNOWN unk, HRESULT* phr) : CTransformFilter(L"Tavrex Audio", unk, CLSID_ZAudioFilter)
{
    (void)phr;
}

CZAudioFilter::~CZAudioFilter()
{
    // This frees every FFmpeg object; the free calls do nothing when a pointer is already null.
    CloseDecoder();
}

STDMETHODIMP CZAudioFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    // The control and diagnostic interfaces are answered here; every other interface goes to the
    // transform filter base.
    if (riid == IID_IAudioFilterControl)
        return GetInterface(static_cast<IAudioFilterControl*>(this), ppv);
    if (riid == IID_IZStandInDiag)
        return GetInterface(static_cast<IZStandInDiag*>(this), ppv);
    return CTransformFilter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CZAudioFilter::CheckInputType(const CMediaType* mtIn)
{
    // FFmpeg decodes pictures too: without this a graph builder trying the filters already in the
    // graph hands it a source's video pin.
    if (*mtIn->Type() != MEDIATYPE_Audio)
        return VFW_E_TYPE_NOT_ACCEPTED;
    ZAvCodecInput input;
    // An audio type is accepted only if it maps to a codec id and this FFmpeg build has a decoder
    // for that id.
    if (!ZAvCodecFromMediaType(mtIn, &input) || !avcodec_find_decoder(input.id))
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

void CZAudioFilter::OutputFormat(int* rate, int* channels) const
{
    ZAvCodecInput input;
    ZAvCodecFromMediaType(&m_inType, &input);
    // The lock keeps this read consistent with SetChannels and SetSampleRate on other threads; the
    // const_cast is needed because this method is const.
    CAutoLock lock(const_cast<CCritSec*>(&m_settingsLock));
    *rate = m_rate > 0 ? m_rate : input.sampleRate;
    *channels = m_channels == 1 || m_channels == 2 ? m_channels : std::clamp(input.channels, 1, 2);
}

HRESULT CZAudioFilter::GetMediaType(int position, CMediaType* mt)
{
    // The output type is derived from the input type, so the input pin must be connected first.
    if (!m_pInput || !m_pInput->IsConnected())
        return E_UNEXPECTED;
    if (position < 0)
        return E_INVALIDARG;
    // Only one output type is offered, at position 0.
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    int rate = 0, channels = 0;
    OutputFormat(&rate, &channels);
    WAVEFORMATEX wfx = {};
    wfx.wFormatTag = WAVE_FORMAT_PCM;
    wfx.nChannels = WORD(channels);
    wfx.nSamplesPerSec = DWORD(rate);
    wfx.wBitsPerSample = 16;
    // Each sample is 2 bytes per channel, so 44100 Hz stereo gives nBlockAlign 4 and
    // nAvgBytesPerSec 176400.
    wfx.nBlockAlign = WORD(channels * 2);
    wfx.nAvgBytesPerSec = wfx.nSamplesPerSec * wfx.nBlockAlign;
    return CreateAudioMediaType(&wfx, mt, TRUE);
}

HRESULT CZAudioFilter::CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut)
{
    // The output must be PCM in a wave format whose rate, channels and 16 bits match OutputFormat.
    if (FAILED(CheckInputType(mtIn)) || *mtOut->Type() != MEDIATYPE_Audio || *mtOut->Subtype() != MEDIASUBTYPE_PCM ||
        *mtOut->FormatType() != FORMAT_WaveFormatEx || mtOut->FormatLength() < sizeof(WAVEFORMAT))
        return VFW_E_TYPE_NOT_ACCEPTED;
    const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(mtOut->Format());
    int rate = 0, channels = 0;
    OutputFormat(&rate, &channels);
    return wfx->nSamplesPerSec == DWORD(rate) && wfx->nChannels == channels && wfx->wBitsPerSample == 16
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CZAudioFilter::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* prop)
{
    int rate = 0, channels = 0;
    OutputFormat(&rate, &channels);
    // A buffer holds a quarter second of output but never less than 64 KiB: 48000 Hz stereo gives
    // 48000, so 65536 wins, while 192000 Hz stereo gives 192000.
    const long size = std::max<long>(64 * 1024, rate * channels * 2 / 4);
    prop->cBuffers = std::max<long>(prop->cBuffers, 4);
    prop->cbBuffer = std::max<long>(prop->cbBuffer, size);
    prop->cbAlign = std::max<long>(prop->cbAlign, 1);
    ALLOCATOR_PROPERTIES actual;
    const HRESULT hr = alloc->SetProperties(prop, &actual);
    // The call fails if the allocator settled on buffers smaller than that size.
    return FAILED(hr) ? hr : actual.cbBuffer < size ? E_FAIL : S_OK;
}

HRESULT CZAudioFilter::SetMediaType(PIN_DIRECTION direction, const CMediaType* mt)
{
    // Only the input type is stored; the output format is always recomputed by OutputFormat.
    if (direction == PINDIR_INPUT)
        m_inType = *mt;
    return S_OK;
}

HRESULT CZAudioFilter::OpenDecoder()
{
    // Reopening discards any earlier decoder and resampler; TakeFrame rebuilds the resampler from
    // the first new frame.
    avcodec_free_context(&m_decoder);
    swr_free(&m_resampler);
    ZAvCodecInput input;
    if (!ZAvCodecFromMediaType(&m_inType, &input))
        return VFW_E_TYPE_NOT_ACCEPTED;
    // The output format is fixed here, so settings changed later take effect only at the next
    // OpenDecoder call.
    OutputFormat(&m_outRate, &m_outChannels);
    // Input that is already 16-bit little-endian PCM at the output rate and channel count is
    // copied through with no decoder.
    m_passThrough = input.id == AV_CODEC_ID_PCM_S16LE && input.sampleRate == m_outRate &&
                    input.channels == m_outChannels;
    if (m_passThrough)
        return S_OK;
    // For Vorbis, the three collected headers become laced extra data; with neither headers nor
    // extra data from the media type, no decoder is opened yet.
    if (input.id == AV_CODEC_ID_VORBIS) {
        if (m_vorbisHeaders.size() == 3)
            input.extradata = LaceHeaders(m_vorbisHeaders);
        else if (input.extradata.empty())
            return S_OK; // opened once the three header packets have come
    }
    m_decoder = ZAvDecoderFor(input);
    if (!m_decoder)
        return VFW_E_TYPE_NOT_ACCEPTED;
    // Rate, layout, block alignment, bit rate and bits per sample are copied from the media type
    // before the decoder is opened.
    m_decoder->sample_rate = input.sampleRate;
    av_channel_layout_default(&m_decoder->ch_layout, input.channels);
    m_decoder->block_align = input.blockAlign;
    m_decoder->bit_rate = input.bitRate;
    m_decoder->bits_per_coded_sample = input.bitsPerSample;
    const int err = avcodec_open2(m_decoder, m_decoder->codec, nullptr);
    // The codec name and the open result are written to the call log.
    m_log.Add(L"decoder %hs: %d", m_decoder->codec->name, err);
    if (err < 0) {
        // On failure the context is freed so m_decoder is null again.
        avcodec_free_context(&m_decoder);
        return E_FAIL;
    }
    return S_OK;
}

void CZAudioFilter::CloseDecoder()
{
    avcodec_free_context(&m_decoder);
    swr_free(&m_resampler);
    av_packet_free(&m_packet);
    av_frame_free(&m_frame);
}

HRESULT CZAudioFilter::StartStreaming()
{
    CloseDecoder();
    m_packet = av_packet_alloc();
    m_frame = av_frame_alloc();
    if (!m_packet || !m_frame)
        return E_OUTOFMEMORY;
    // Each session starts with no stored headers, no time anchor, and a discontinuity on its first
    // output.
    m_vorbisHeaders.clear();
    m_anchored = false;
    m_discontinuity = true;
    return OpenDecoder();
}

HRESULT CZAudioFilter::StopStreaming()
{
    CloseDecoder();
    return S_OK;
}

HRESULT CZAudioFilter::Receive(IMediaSample* sample)
{
    // The packet exists only between StartStreaming and StopStreaming, so samples outside that
    // span are refused.
    if (!m_packet)
        return VFW_E_WRONG_STATE;
    return Decode(sample);
}

HRESULT CZAudioFilter::Decode(IMediaSample* sample)
{
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    const long length = sample->GetActualDataLength();
    REFERENCE_TIME start = 0, stop = 0;
    const bool hasTime = SUCCEEDED(sample->GetTime(&start, &stop));
    // Ogg Vorbis header packets are never decoded as sound; they are collected, and an
    // identification header (type 1) starts a fresh set.
    if (m_inType.subtype == MEDIASUBTYPE_ZOggVorbis && IsVorbisHeader(data, length)) {
        // A header packet: a new identification header starts a new set.
        if (data[0] == 1)
            m_vorbisHeaders.clear();
        m_vorbisHeaders.emplace_back(data, data + length);
        if (m_vorbisHeaders.size() == 3)
            return OpenDecoder();
        return S_OK;
    }
    // Until output is anchored, the latest start time is kept as a fallback for frames that carry
    // no timestamp.
    if (hasTime && !m_anchored)
        m_pendingTime = start;
    if (m_passThrough) {
        // A frame is 2 bytes per channel, so 4096 stereo bytes make 1024 frames.
        const int frames = int(length / (m_outChannels * 2));
        return Send(data, frames, hasTime ? start : m_pendingTime);
    }
    // Without a decoder, for example while Vorbis headers are still missing, the data is dropped.
    if (!m_decoder)
        return S_OK; // nothing decodable before the headers
    av_packet_unref(m_packet);
    if (av_new_packet(m_packet, int(length)) < 0)
        return E_OUTOFMEMORY;
    memcpy(m_packet->data, data, size_t(length));
    // The sample's start time travels as the packet pts so that decoded frames come back carrying
    // it.
    m_packet->pts = hasTime ? start : AV_NOPTS_VALUE;
    // A packet the decoder rejects is dropped without failing the stream.
    if (avcodec_send_packet(m_decoder, m_packet) < 0)
        return S_OK;
    return Drain(false);
}

HRESULT CZAudioFilter::Drain(bool endOfStream)
{
    if (!m_decoder)
        return S_OK;
    if (endOfStream)
        avcodec_send_packet(m_decoder, nullptr);
    HRESULT hr = S_OK;
    // Frames are taken until the decoder has no more ready; the first failure from downstream
    // stops the loop.
    while (avcodec_receive_frame(m_decoder, m_frame) == 0) {
        hr = TakeFrame(m_frame);
        av_frame_unref(m_frame);
        if (FAILED(hr))
            break;
    }
    if (endOfStream)
        avcodec_flush_buffers(m_decoder);
    return hr;
}

HRESULT CZAudioFilter::TakeFrame(AVFrame* frame)
{
    // The resampler is built lazily from the first decoded frame's layout, format and rate, and
    // converts to interleaved S16 at the output settings.
    if (!m_resampler) {
        AVChannelLayout outLayout;
        av_channel_layout_default(&outLayout, m_outChannels);
        const int err = swr_alloc_set_opts2(&m_resampler, &outLayout, AV_SAMPLE_FMT_S16, m_outRate, &frame->ch_layout,
                                            AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
        if (err < 0 || swr_init(m_resampler) < 0) {
            swr_free(&m_resampler);
            return E_FAIL;
        }
    }
    // The estimated output count gets 32 frames of slack.
    const int capacity = swr_get_out_samples(m_resampler, frame->nb_samples) + 32;
    std::vector<BYTE> pcm(size_t(capacity) * m_outChannels * 2);
    uint8_t* out[1] = {pcm.data()};
    const int frames = swr_convert(m_resampler, out, capacity, const_cast<const uint8_t**>(frame->extended_data),
                                   frame->nb_samples);
    // A call that yields no frames, for example while the resampler fills its delay, sends
    // nothing.
    if (frames <= 0)
        return S_OK;
    // Once output is anchored, Send ignores this time.
    const REFERENCE_TIME t = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp
                                                                              : m_pendingTime;
    return Send(pcm.data(), frames, t);
}

HRESULT CZAudioFilter::Send(const BYTE* pcm, int frames, REFERENCE_TIME firstTime)
{
    const int frameBytes = m_outChannels * 2;
    // The first delivery after a start, flush or new segment fixes the anchor.
    if (!m_anchored) {
        // The sound before the segment start is cut off: output time 0 is the requested moment.
        if (firstTime < 0) {
            // The cut rounds up in frames: -500000 at 44100 Hz cuts exactly 2205 frames, and -1
            // cuts 1.
            const int64_t cut = std::min<int64_t>(frames, (-firstTime * m_outRate + 9999999) / 10000000);
            pcm += cut * frameBytes;
            frames -= int(cut);
            firstTime = 0;
            // If every frame is cut, output stays unanchored so the next batch is checked the same
            // way.
            if (frames <= 0)
                return S_OK;
        }
        m_anchored = true;
        m_anchor = firstTime;
        m_produced = 0;
    }
    while (frames > 0) {
        IMediaSample* out = nullptr;
        HRESULT hr = m_pOutput->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
        if (FAILED(hr))
            return hr;
        BYTE* data = nullptr;
        out->GetPointer(&data);
        // Each delivery buffer takes as many whole frames as fit, and the loop fetches more
        // buffers until everything is sent.
        const int n = std::min(frames, int(out->GetSize() / frameBytes));
        memcpy(data, pcm, size_t(n) * frameBytes);
        out->SetActualDataLength(n * frameBytes);
        // Times come from the total frames since the anchor, so rounding never accumulates: at
        // 44100 Hz, 1024 frames stop at anchor plus 232199, where the next buffer starts.
        REFERENCE_TIME start = m_anchor + m_produced * 10000000 / m_outRate;
        m_produced += n;
        REFERENCE_TIME stop = m_anchor + m_produced * 10000000 / m_outRate;
        out->SetTime(&start, &stop);
        out->SetSyncPoint(TRUE);
        // Only the first buffer after a start or flush carries the discontinuity flag.
        out->SetDiscontinuity(m_discontinuity);
        m_discontinuity = false;
        hr = m_pOutput->Deliver(out);
        // The buffer is released whether or not delivery succeeded.
        out->Release();
        if (FAILED(hr))
            return hr;
        pcm += size_t(n) * frameBytes;
        frames -= n;
    }
    return S_OK;
}

HRESULT CZAudioFilter::EndOfStream()
{
    // The decoder is drained only while streaming; end of stream is then passed downstream.
    if (m_packet)
        Drain(true);
    return CTransformFilter::EndOfStream();
}

HRESULT CZAudioFilter::EndFlush()
{
    // After a flush, the decoder's buffered data is dropped, the resampler is re-initialised, and
    // output re-anchors with a discontinuity.
    if (m_decoder)
        avcodec_flush_buffers(m_decoder);
    if (m_resampler)
        swr_init(m_resampler);
    m_anchored = false;
    m_discontinuity = true;
    return CTransformFilter::EndFlush();
}

HRESULT CZAudioFilter::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    // Times in the new segment restart from its start, so the next output sets a new anchor.
    m_anchored = false;
    return CTransformFilter::NewSegment(start, stop, rate);
}

// ---- the control interface

STDMETHODIMP CZAudioFilter::SetChannels(int channels)
{
    // Every control call is logged first, even when its value is rejected.
    m_log.Add(L"7 SetChannels %d", channels);
    // 0 means the input's channel count should be followed.
    if (channels < 0 || channels > 2)
        return E_INVALIDARG;
    CAutoLock lock(&m_settingsLock);
    m_channels = channels;
    return S_OK;
}

STDMETHODIMP CZAudioFilter::SetBitsPerSample(int bits)
{
    m_log.Add(L"9 SetBitsPerSample %d", bits);
    // Nothing is stored, because the output is always 16-bit.
    return bits == 16 || bits == 0 ? S_OK : E_INVALIDARG;
}

STDMETHODIMP CZAudioFilter::SetSampleRate(int rate)
{
    m_log.Add(L"11 SetSampleRate %d", rate);
    // 0 means the input's rate should be followed.
    if (rate < 0 || rate > 192000)
        return E_INVALIDARG;
    CAutoLock lock(&m_settingsLock);
    m_rate = rate;
    return S_OK;
}

STDMETHODIMP CZAudioFilter::GetSampleRate(int* rate)
{
    m_log.Add(L"12 GetSampleRate");
    if (!rate)
        return E_POINTER;
    CAutoLock lock(&m_settingsLock);
    *rate = m_rate;
    return S_OK;
}

STDMETHODIMP CZAudioFilter::SetAudioFactor(double factor)
{
    m_log.Add(L"21 SetAudioFactor %.6f", factor);
    // The factor is only logged.
    return S_OK;
}

STDMETHODIMP CZAudioFilter::SetAudioMode(int mode) { return m_log.Keep(35, L"SetAudioMode", mode); }
STDMETHODIMP CZAudioFilter::SetAudioValue1(int value) { return m_log.Keep(41, L"SetAudioValue1", value); }
STDMETHODIMP CZAudioFilter::SetAudioValue2(int value) { return m_log.Keep(43, L"SetAudioValue2", value); }
STDMETHODIMP CZAudioFilter::SetAudioParam(int value) { return m_log.Keep(45, L"SetAudioParam", value); }
