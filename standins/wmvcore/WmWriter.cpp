/*
 * Encodes uncompressed pictures and PCM sound into an ASF file with libavcodec and libavformat,
 * behind the Windows Media writer interfaces. SetProfile turns each profile stream into an Input
 * with a default input type, and SetInputProps may replace that type. BeginWriting makes one
 * WmOutputStream per input in the same order, opens the file and writes the header. WriteSample
 * passes each buffer to its stream, which converts it, sends it to the encoder and drains packets
 * into the muxer. EndWriting flushes every stream, writes the trailer and tears down through
 * Abandon; a non-null m_pFormat marks a session in progress.
 */
#include "WmWriter.h"

#include <nserror.h>

#include <climits>
#include <cstring>
#include <deque>
#include <new>

#include <amvideo.h>
#include <mmreg.h>
#include <uuids.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswscale/swscale.h>
}

namespace {

// The 100-ns unit of sample times and REFERENCE_TIME, used to rescale packet times into a stream's
// time base.
const AVRational kHundredNs = {1, 10000000};

// Null unless the format type is FORMAT_VideoInfo and the block holds a whole VIDEOINFOHEADER, so
// callers never read past a short block.
const VIDEOINFOHEADER* VideoInfo(const WmMediaType& type)
{
    if (type.formattype != FORMAT_VideoInfo || type.format.size() < sizeof(VIDEOINFOHEADER))
        return nullptr;
    return (const VIDEOINFOHEADER*)type.format.data();
}

// Null unless the format type is FORMAT_WaveFormatEx and the block holds at least a WAVEFORMAT.
const WAVEFORMATEX* WaveFormat(const WmMediaType& type)
{
    if (type.formattype != FORMAT_WaveFormatEx || type.format.size() < sizeof(WAVEFORMAT))
        return nullptr;
    return (const WAVEFORMATEX*)type.format.data();
}

// One accepted uncompressed picture subtype: its libav pixel format, the bits per pixel used for
// row strides, and whether it is RGB, where a positive height means rows are stored bottom-up.
struct PictureFormat {
    const GUID* subtype;
    AVPixelFormat pixelFormat;
    WORD bits;
    bool rgb;
};
// The lookup table for PictureFormatOf. YV12 maps to YUV420P, and WriteVideo swaps its two chroma
// planes to match.
const PictureFormat kPictureFormats[] = {
    {&MEDIASUBTYPE_YUY2, AV_PIX_FMT_YUYV422, 16, false},  {&MEDIASUBTYPE_YVYU, AV_PIX_FMT_YVYU422, 16, false},
    {&MEDIASUBTYPE_UYVY, AV_PIX_FMT_UYVY422, 16, false},  {&MEDIASUBTYPE_YV12, AV_PIX_FMT_YUV420P, 12, false},
    {&MEDIASUBTYPE_RGB32, AV_PIX_FMT_BGR0, 32, true},      {&MEDIASUBTYPE_RGB24, AV_PIX_FMT_BGR24, 24, true},
    {&MEDIASUBTYPE_RGB565, AV_PIX_FMT_RGB565LE, 16, true}, {&MEDIASUBTYPE_RGB555, AV_PIX_FMT_RGB555LE, 16, true},
};

// Null unless the type is video with a valid VIDEOINFOHEADER, a listed subtype, a positive width
// and a nonzero height. A negative height is allowed.
const PictureFormat* PictureFormatOf(const WmMediaType& type)
{
    const VIDEOINFOHEADER* vih = VideoInfo(type);
    if (type.majortype != MEDIATYPE_Video || !vih)
        return nullptr;
    for (const PictureFormat& f : kPictureFormats)
        if (type.subtype == *f.subtype)
            return vih->bmiHeader.biWidth > 0 && vih->bmiHeader.biHeight != 0 ? &f : nullptr;
    return nullptr;
}

// Only out-of-memory keeps its meaning. Every other libav failure becomes E_FAIL.
HRESULT FromAv(int error)
{
    return error == AVERROR(ENOMEM) ? E_OUTOFMEMORY : E_FAIL;
}

}  // namespace

// ---- one output stream

class WmOutputStream {
public:
    // Frees whatever Open managed to allocate. The libav free functions accept null, so a stream
    // that failed partway through Open is torn down the same way.
    ~WmOutputStream()
    {
        sws_freeContext(m_sws);
        av_frame_free(&m_frame);
        av_packet_free(&m_packet);
        avcodec_free_context(&m_codec);
    }

    // The order is required. OpenVideo or OpenAudio set the codec options. The global-header flag
    // must be set before avcodec_open2. Parameters are copied into the new stream only after
    // opening, so they include the codec's extradata. The frame buffer comes last, once its format
    // and size are known.
    HRESULT Open(AVFormatContext* format, const WmStreamSettings& stream, const WmMediaType& input)
    {
        m_video = stream.streamType == MEDIATYPE_Video;
        m_packet = av_packet_alloc();
        m_frame = av_frame_alloc();
        if (!m_packet || !m_frame)
            return E_OUTOFMEMORY;
        HRESULT hr = m_video ? OpenVideo(stream, input) : OpenAudio(stream, input);
        if (FAILED(hr))
            return hr;
        // Muxers that want codec headers out of band get them in extradata instead of inside the
        // packets.
        if (format->oformat->flags & AVFMT_GLOBALHEADER)
            m_codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        int err = avcodec_open2(m_codec, m_codec->codec, nullptr);
        if (err < 0)
            return FromAv(err);
        m_stream = avformat_new_stream(format, nullptr);
        if (!m_stream)
            return E_OUTOFMEMORY;
        // The muxer stream id is the profile's stream number.
        m_stream->id = stream.number;
        // This is only a starting time base, since the muxer may change it when the header is
        // written. That is why Drain rescales with m_stream->time_base on each packet.
        m_stream->time_base = m_codec->time_base;
        if ((err = avcodec_parameters_from_context(m_stream->codecpar, m_codec)) < 0)
            return FromAv(err);
        // The audio frame holds exactly one encoder frame: frame_size samples in the encoder's
        // planar float format and channel layout.
        if (!m_video) {
            m_frame->format = m_codec->sample_fmt;
            m_frame->nb_samples = m_codec->frame_size;
            m_frame->sample_rate = m_codec->sample_rate;
            if (av_channel_layout_copy(&m_frame->ch_layout, &m_codec->ch_layout) < 0)
                return E_OUTOFMEMORY;
        }
        if ((err = av_frame_get_buffer(m_frame, 0)) < 0)
            return FromAv(err);
        return S_OK;
    }

    HRESULT Write(AVFormatContext* format, const BYTE* data, DWORD length, QWORD time)
    {
        return m_video ? WriteVideo(format, data, length, time) : WriteAudio(format, data, length, time);
    }

    // The last samples of the input, then what the encoder still holds.
    HRESULT Finish(AVFormatContext* format)
    {
        // Leftover samples are padded with silence up to one full frame so the tail is encoded.
        // m_pending[0] stands for every channel, since each input sample adds one value to each
        // channel.
        if (!m_video && m_pending[0].size() > 0) {
            for (auto& channel : m_pending)
                channel.resize((size_t)m_codec->frame_size, 0.0f);
            HRESULT hr = EncodeAudioFrames(format);
            if (FAILED(hr))
                return hr;
        }
        // A null frame puts the encoder into draining, and Drain then collects packets until
        // AVERROR_EOF.
        int err = avcodec_send_frame(m_codec, nullptr);
        if (err < 0)
            return FromAv(err);
        return Drain(format);
    }

private:
    HRESULT OpenVideo(const WmStreamSettings& stream, const WmMediaType& input)
    {
        // The output must carry a usable VIDEOINFOHEADER and the input a listed picture format.
        // The output subtype picks the WMV2 or WMV1 encoder.
        const VIDEOINFOHEADER* out = VideoInfo(stream.mediaType);
        const PictureFormat* in = PictureFormatOf(input);
        if (!out || out->bmiHeader.biWidth <= 0 || out->bmiHeader.biHeight == 0)
            return NS_E_INVALID_OUTPUT_FORMAT;
        if (!in)
            return NS_E_INVALID_INPUT_FORMAT;
        const AVCodec* codec = nullptr;
        if (stream.mediaType.subtype == WmSubtype(kWmv2))
            codec = avcodec_find_encoder(AV_CODEC_ID_WMV2);
        else if (stream.mediaType.subtype == WmSubtype(kWmv1))
            codec = avcodec_find_encoder(AV_CODEC_ID_WMV1);
        if (!codec)
            return NS_E_VIDEO_CODEC_NOT_INSTALLED;
        if (!(m_codec = avcodec_alloc_context3(codec)))
            return E_OUTOFMEMORY;

        // The codec's picture header carries the frame rate in five bits.
        const REFERENCE_TIME frameTime = out->AvgTimePerFrame > 0 ? out->AvgTimePerFrame : 333333;
        // Frames per second are rounded from the frame time. For 333333 this gives
        // (10000000+166666)/333333 = 30. For 666666 it gives 10333333/666666 = 15.
        int rate = (int)((10000000 + frameTime / 2) / frameTime);
        rate = rate < 1 ? 1 : rate > 30 ? 30 : rate;
        m_frameTime = frameTime;
        m_codec->width = out->bmiHeader.biWidth;
        // A negative (top-down) output height is made positive for the encoder.
        m_codec->height = out->bmiHeader.biHeight < 0 ? -out->bmiHeader.biHeight : out->bmiHeader.biHeight;
        // The encoder always receives YUV420P, and sws_scale converts whatever the input is.
        m_codec->pix_fmt = AV_PIX_FMT_YUV420P;
        m_codec->time_base = AVRational{1, rate};
        m_codec->framerate = AVRational{rate, 1};
        // Falls back from the stream's bitrate to the header's dwBitRate, then to 500000.
        m_codec->bit_rate = stream.bitrate ? stream.bitrate : out->dwBitRate ? out->dwBitRate : 500000;
        const LONGLONG spacing = stream.maxKeyFrameSpacing > 0 ? stream.maxKeyFrameSpacing : 80000000;
        // The key-frame spacing is divided by the frame time. The default 80000000 over 333333
        // gives 240 frames, and the result is never below 1.
        m_codec->gop_size = (int)(spacing / frameTime) > 0 ? (int)(spacing / frameTime) : 1;
        // With no B-frames, packets come out in input order, which lets Drain pair each packet
        // with the oldest queued sample time.
        m_codec->max_b_frames = 0;
        m_frame->format = m_codec->pix_fmt;
        m_frame->width = m_codec->width;
        m_frame->height = m_codec->height;

        // This cannot be null here, because PictureFormatOf already accepted the same type.
        const VIDEOINFOHEADER* vih = VideoInfo(input);
        m_inFormat = in;
        m_inWidth = vih->bmiHeader.biWidth;
        m_inHeight = vih->bmiHeader.biHeight < 0 ? -vih->bmiHeader.biHeight : vih->bmiHeader.biHeight;
        // Uncompressed RGB with a positive height is stored bottom row first.
        m_bottomUp = in->rgb && vih->bmiHeader.biHeight > 0;
        // YV12 is one full luma plane plus two quarter planes. For 320x240 that is 76800 +
        // 2*160*120 = 115200 bytes.
        if (in->pixelFormat == AV_PIX_FMT_YUV420P) {
            m_stride = m_inWidth;
            m_frameBytes = (DWORD)((ULONGLONG)m_inWidth * m_inHeight + 2ull * (m_inWidth / 2) * (m_inHeight / 2));
        } else {
            // Packed rows are padded to 4 bytes. RGB24 at width 320 gives 960 bytes per row. At
            // width 321 it gives (7704+31)&~31 = 7712 bits, or 964 bytes.
            m_stride = (int)((((ULONGLONG)m_inWidth * in->bits + 31) & ~31ull) / 8);
            m_frameBytes = (DWORD)((ULONGLONG)m_stride * m_inHeight);
        }
        // The scaler also resizes, so the input size may differ from the output size.
        m_sws = sws_getContext(m_inWidth, m_inHeight, in->pixelFormat, m_codec->width, m_codec->height,
                               AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
        return m_sws ? S_OK : NS_E_INVALID_INPUT_FORMAT;
    }

    HRESULT OpenAudio(const WmStreamSettings& stream, const WmMediaType& input)
    {
        // The output must have one or two channels and a nonzero rate. The input must match that
        // rate and channel count exactly, because nothing resamples. Only the WMA v2 tag finds an
        // encoder.
        const WAVEFORMATEX* out = WaveFormat(stream.mediaType);
        const WAVEFORMATEX* in = WaveFormat(input);
        if (!out || out->nChannels < 1 || out->nChannels > 2 || !out->nSamplesPerSec)
            return NS_E_INVALID_OUTPUT_FORMAT;
        if (!in || in->nSamplesPerSec != out->nSamplesPerSec || in->nChannels != out->nChannels)
            return NS_E_INVALID_INPUT_FORMAT;
        const AVCodec* codec = out->wFormatTag == kWmaV2Tag ? avcodec_find_encoder(AV_CODEC_ID_WMAV2) : nullptr;
        if (!codec)
            return NS_E_AUDIO_CODEC_NOT_INSTALLED;
        if (!(m_codec = avcodec_alloc_context3(codec)))
            return E_OUTOFMEMORY;
        // The encoder takes planar float samples, which WriteAudio converts to.
        m_codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
        m_codec->sample_rate = (int)out->nSamplesPerSec;
        av_channel_layout_default(&m_codec->ch_layout, out->nChannels);
        m_codec->time_base = AVRational{1, m_codec->sample_rate};
        // Without a profile bitrate, the output header's byte rate times 8 is used.
        m_codec->bit_rate = stream.bitrate ? stream.bitrate : (int64_t)out->nAvgBytesPerSec * 8;
        // IsAcceptedInput allows 8, 16 or 24 bits, so this is 1, 2 or 3.
        m_bytesPerSample = in->wBitsPerSample / 8;
        m_channels = in->nChannels;
        return S_OK;
    }

    HRESULT WriteVideo(AVFormatContext* format, const BYTE* data, DWORD length, QWORD time)
    {
        // A sample shorter than one frame is refused. Any extra bytes are ignored.
        if (length < m_frameBytes)
            return NS_E_INVALID_INPUT_FORMAT;
        // The encoder may still hold a reference to the frame's buffers from the previous send.
        int err = av_frame_make_writable(m_frame);
        if (err < 0)
            return FromAv(err);
        const uint8_t* planes[4] = {data, nullptr, nullptr, nullptr};
        int strides[4] = {m_stride, 0, 0, 0};
        if (m_inFormat->pixelFormat == AV_PIX_FMT_YUV420P) {
            // YV12: the V plane before the U plane.
            const size_t luma = (size_t)m_inWidth * m_inHeight;
            const size_t chroma = (size_t)(m_inWidth / 2) * (m_inHeight / 2);
            planes[2] = data + luma;
            planes[1] = data + luma + chroma;
            strides[1] = strides[2] = m_inWidth / 2;
        } else if (m_bottomUp) {
            // Reading starts at the last stored row with a negative stride, so the scaler sees the
            // picture top row first.
            planes[0] = data + (size_t)m_stride * (m_inHeight - 1);
            strides[0] = -m_stride;
        }
        sws_scale(m_sws, planes, strides, 0, m_inHeight, m_frame->data, m_frame->linesize);
        // The pts only counts frames in the codec's 1/rate base. The real sample time is queued
        // for Drain to use.
        m_frame->pts = m_frameCount++;
        m_times.push_back(time);
        if ((err = avcodec_send_frame(m_codec, m_frame)) < 0)
            return FromAv(err);
        return Drain(format);
    }

    HRESULT WriteAudio(AVFormatContext* format, const BYTE* data, DWORD length, QWORD time)
    {
        // The first sample's time anchors all audio packet times. Later sample times are not used,
        // so packet times follow from sample counts alone.
        if (!m_audioStarted) {
            m_audioStart = time;
            m_audioStarted = true;
        }
        const DWORD frameBytes = (DWORD)m_bytesPerSample * m_channels;
        // Integer division drops a partial trailing sample. For 16-bit stereo (4 bytes), a length
        // of 10 gives 2 samples, and the last 2 bytes are lost.
        const DWORD samples = length / frameBytes;
        for (DWORD i = 0; i < samples; i++) {
            for (int c = 0; c < m_channels; c++) {
                const BYTE* p = data + (size_t)i * frameBytes + (size_t)c * m_bytesPerSample;
                float v;
                // 8-bit is unsigned and centred at 128. 16-bit is little-endian signed, so 0x8000
                // gives -1.0. 24-bit is placed in the top three bytes of an int32 so that its sign
                // and a 2^31 scale apply.
                if (m_bytesPerSample == 1)
                    v = (p[0] - 128) / 128.0f;
                else if (m_bytesPerSample == 2)
                    v = (int16_t)(p[0] | p[1] << 8) / 32768.0f;
                else
                    v = (int32_t)((uint32_t)p[0] << 8 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 24) / 2147483648.0f;
                m_pending[c].push_back(v);
            }
        }
        return EncodeAudioFrames(format);
    }

    HRESULT EncodeAudioFrames(AVFormatContext* format)
    {
        // Only whole encoder frames are sent. The remainder waits in m_pending for the next write
        // or for Finish.
        const size_t n = (size_t)m_codec->frame_size;
        while (m_pending[0].size() >= n) {
            int err = av_frame_make_writable(m_frame);
            if (err < 0)
                return FromAv(err);
            for (int c = 0; c < m_channels; c++) {
                // Under FLTP, data[c] is channel c's own plane.
                memcpy(m_frame->data[c], m_pending[c].data(), n * sizeof(float));
                m_pending[c].erase(m_pending[c].begin(), m_pending[c].begin() + (ptrdiff_t)n);
            }
            // The pts counts samples, which matches the 1/sample_rate codec time base.
            m_frame->pts = m_samplesSent;
            m_samplesSent += (int64_t)n;
            if ((err = avcodec_send_frame(m_codec, m_frame)) < 0)
                return FromAv(err);
            HRESULT hr = Drain(format);
            if (FAILED(hr))
                return hr;
        }
        return S_OK;
    }

    // Hands every finished packet to the muxer, stamped with the time of what it came from: a
    // picture's own sample time; for sound, its place counted from the first sample's time.
    HRESULT Drain(AVFormatContext* format)
    {
        // EAGAIN means the encoder needs more input, and AVERROR_EOF follows a flush. Both end the
        // loop normally.
        for (;;) {
            int err = avcodec_receive_packet(m_codec, m_packet);
            if (err == AVERROR(EAGAIN) || err == AVERROR_EOF)
                return S_OK;
            if (err < 0)
                return FromAv(err);
            int64_t start, duration;
            if (m_video) {
                // A packet with no queued time is placed one frame after the previous one.
                start = m_times.empty() ? m_lastTime + m_frameTime : (int64_t)m_times.front();
                if (!m_times.empty())
                    m_times.pop_front();
                duration = m_frameTime;
            } else {
                // Packet k starts k*frame_size samples after the first sample. With a frame_size
                // of 2048 at 44100 Hz, packet 1 starts 20480000000/44100 = 464399 units later.
                const int64_t offset = av_rescale(m_packetsOut * m_codec->frame_size, 10000000, m_codec->sample_rate);
                m_packetsOut++;
                start = (int64_t)m_audioStart + offset;
                duration = av_rescale(m_codec->frame_size, 10000000, m_codec->sample_rate);
            }
            m_lastTime = start;
            // Converts 100-ns units into the muxer's time base.
            int64_t stamp = av_rescale_q(start, kHundredNs, m_stream->time_base);
            // Times that round to one muxer tick still go out in order.
            if (m_lastStamp != INT64_MIN && stamp <= m_lastStamp)
                stamp = m_lastStamp + 1;
            m_lastStamp = stamp;
            // Nothing is reordered, so decode and presentation times are equal.
            m_packet->pts = m_packet->dts = stamp;
            m_packet->duration = av_rescale_q(duration, kHundredNs, m_stream->time_base);
            m_packet->stream_index = m_stream->index;
            if ((err = av_interleaved_write_frame(format, m_packet)) < 0) {
                // On success the muxer takes the packet's data. On failure it is released here.
                av_packet_unref(m_packet);
                return FromAv(err);
            }
        }
    }

    bool m_video = false;
    AVCodecContext* m_codec = nullptr;
    AVStream* m_stream = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    // INT64_MIN means no packet has been written yet.
    int64_t m_lastStamp = INT64_MIN;
    // The last packet start in 100-ns units, used for video packets that have no queued time.
    int64_t m_lastTime = 0;

    // Pictures.
    SwsContext* m_sws = nullptr;
    const PictureFormat* m_inFormat = nullptr;
    int m_inWidth = 0, m_inHeight = 0, m_stride = 0;
    bool m_bottomUp = false;
    DWORD m_frameBytes = 0;
    REFERENCE_TIME m_frameTime = 333333;
    int64_t m_frameCount = 0;
    // The sample times of pictures sent to the encoder but not yet packetised, oldest first.
    std::deque<QWORD> m_times;

    // Sound.
    int m_bytesPerSample = 2;
    int m_channels = 1;
    // Float samples per channel that are not yet encoded. Only the first m_channels entries are
    // used.
    std::vector<float> m_pending[2];
    bool m_audioStarted = false;
    QWORD m_audioStart = 0;
    int64_t m_samplesSent = 0;
    // Counts audio packets so that Drain can derive each packet's offset.
    int64_t m_packetsOut = 0;
};

// ---- sample buffer

HRESULT CWmBuffer::Create(DWORD size, INSSBuffer** buffer)
{
    CWmBuffer* made = nullptr;
    // The object exists before its storage is sized. If sizing fails, the new object is released
    // and the caller gets null.
    HRESULT hr = MakeObject(buffer, &made);
    if (FAILED(hr))
        return hr;
    try {
        made->m_bytes.resize(size);
    } catch (const std::bad_alloc&) {
        (*buffer)->Release();
        *buffer = nullptr;
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

STDMETHODIMP CWmBuffer::GetLength(DWORD* length)
{
    if (!length)
        return E_POINTER;
    *length = m_length;
    return S_OK;
}

STDMETHODIMP CWmBuffer::SetLength(DWORD length)
{
    // The data length can never exceed the allocated capacity.
    if (length > m_bytes.size())
        return E_INVALIDARG;
    m_length = length;
    return S_OK;
}

STDMETHODIMP CWmBuffer::GetMaxLength(DWORD* length)
{
    if (!length)
        return E_POINTER;
    *length = (DWORD)m_bytes.size();
    return S_OK;
}

STDMETHODIMP CWmBuffer::GetBuffer(BYTE** buffer)
{
    if (!buffer)
        return E_POINTER;
    *buffer = m_bytes.data();
    return S_OK;
}

STDMETHODIMP CWmBuffer::GetBufferAndLength(BYTE** buffer, DWORD* length)
{
    if (!buffer || !length)
        return E_POINTER;
    *buffer = m_bytes.data();
    *length = m_length;
    return S_OK;
}

// ---- input properties

HRESULT CWmInputProps::Create(const WmMediaType& type, const std::wstring& connectionName, IWMInputMediaProps** props)
{
    CWmInputProps* made = nullptr;
    HRESULT hr = MakeObject(props, &made);
    // The new object holds its own copies of the type and the connection name.
    if (SUCCEEDED(hr)) {
        made->m_type = type;
        made->m_connectionName = connectionName;
    }
    return hr;
}

STDMETHODIMP CWmInputProps::GetType(GUID* type)
{
    if (!type)
        return E_POINTER;
    *type = m_type.majortype;
    return S_OK;
}

STDMETHODIMP CWmInputProps::GetMediaType(WM_MEDIA_TYPE* type, DWORD* size) { return m_type.CopyTo(type, size); }

STDMETHODIMP CWmInputProps::SetMediaType(WM_MEDIA_TYPE* type)
{
    if (!type)
        return E_POINTER;
    m_type.Assign(*type);
    return S_OK;
}

STDMETHODIMP CWmInputProps::GetConnectionName(WCHAR* name, WORD* count) { return CopyName(m_connectionName, name, count); }
// The group name is always empty.
STDMETHODIMP CWmInputProps::GetGroupName(WCHAR* name, WORD* count) { return CopyName(std::wstring(), name, count); }

// ---- writer

namespace {

// What an input takes until the caller says otherwise: 24-bit RGB pictures of the stream's size,
// or 16-bit PCM of the stream's rate and channels.
WmMediaType DefaultInputType(const WmStreamSettings& stream)
{
    WmMediaType type;
    type.majortype = stream.streamType;
    if (stream.streamType == MEDIATYPE_Video) {
        const VIDEOINFOHEADER* out = VideoInfo(stream.mediaType);
        VIDEOINFOHEADER vih = {};
        // Without a usable output header, 333333 and 320x240 are used.
        vih.AvgTimePerFrame = out ? out->AvgTimePerFrame : 333333;
        vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        vih.bmiHeader.biWidth = out ? out->bmiHeader.biWidth : 320;
        vih.bmiHeader.biHeight = out ? out->bmiHeader.biHeight : 240;
        vih.bmiHeader.biPlanes = 1;
        vih.bmiHeader.biBitCount = 24;
        // The row is padded to 4 bytes and multiplied by the absolute height. 320x240 gives
        // 960*240 = 230400 bytes. The height keeps its sign, so the orientation follows the
        // output.
        vih.bmiHeader.biSizeImage = (DWORD)(((vih.bmiHeader.biWidth * 24 + 31) & ~31) / 8 *
                                            (vih.bmiHeader.biHeight < 0 ? -vih.bmiHeader.biHeight : vih.bmiHeader.biHeight));
        type.subtype = MEDIASUBTYPE_RGB24;
        type.bFixedSizeSamples = TRUE;
        type.lSampleSize = vih.bmiHeader.biSizeImage;
        type.formattype = FORMAT_VideoInfo;
        type.format.assign((const BYTE*)&vih, (const BYTE*)(&vih + 1));
    } else {
        const WAVEFORMATEX* out = WaveFormat(stream.mediaType);
        WAVEFORMATEX wf = {};
        wf.wFormatTag = WAVE_FORMAT_PCM;
        wf.nChannels = out ? out->nChannels : 2;
        wf.nSamplesPerSec = out ? out->nSamplesPerSec : 44100;
        wf.wBitsPerSample = 16;
        // Two bytes per channel. Stereo at 44100 gives a block of 4 and 176400 bytes per second.
        wf.nBlockAlign = (WORD)(wf.nChannels * 2);
        wf.nAvgBytesPerSec = wf.nSamplesPerSec * wf.nBlockAlign;
        type.subtype = MEDIASUBTYPE_PCM;
        type.bFixedSizeSamples = TRUE;
        type.lSampleSize = wf.nBlockAlign;
        type.formattype = FORMAT_WaveFormatEx;
        type.format.assign((const BYTE*)&wf, (const BYTE*)(&wf + 1));
    }
    return type;
}

}  // namespace

bool CWmWriter::IsAcceptedInput(const WmMediaType& type)
{
    // Pictures must be a listed subtype of usable size. Sound must be PCM with 1 or 2 channels, a
    // nonzero rate and 8, 16 or 24 bits. Whether the rate and channels match the output is checked
    // only in OpenAudio at BeginWriting.
    if (type.majortype == MEDIATYPE_Video)
        return PictureFormatOf(type) != nullptr;
    const WAVEFORMATEX* wf = WaveFormat(type);
    return type.majortype == MEDIATYPE_Audio && wf && wf->wFormatTag == WAVE_FORMAT_PCM && wf->nChannels >= 1 &&
           wf->nChannels <= 2 && wf->nSamplesPerSec > 0 &&
           (wf->wBitsPerSample == 8 || wf->wBitsPerSample == 16 || wf->wBitsPerSample == 24);
}

CWmWriter::~CWmWriter()
{
    Abandon();
}

// Deletes the streams, closes the file only if avio_open succeeded, and frees the context.
// Afterwards BeginWriting or a new profile may run again.
void CWmWriter::Abandon()
{
    for (WmOutputStream* stream : m_streams)
        delete stream;
    m_streams.clear();
    if (m_pFormat) {
        if (m_fileOpen)
            avio_closep(&m_pFormat->pb);
        avformat_free_context(m_pFormat);
        m_pFormat = nullptr;
    }
    m_fileOpen = false;
}

STDMETHODIMP CWmWriter::SetProfileByID(REFGUID) { return E_NOTIMPL; }

STDMETHODIMP CWmWriter::SetProfile(IWMProfile* profile)
{
    if (!profile)
        return E_POINTER;
    std::lock_guard<std::mutex> lock(m_lock);
    // The profile cannot change while a file is being written.
    if (m_pFormat)
        return NS_E_INVALID_REQUEST;
    DWORD count = 0;
    HRESULT hr = profile->GetStreamCount(&count);
    if (FAILED(hr))
        return hr;
    // Inputs are built in a local vector, so a failure partway through leaves the previous inputs
    // and profile state unchanged.
    std::vector<Input> inputs;
    for (DWORD i = 0; i < count; i++) {
        CComPtr<IWMStreamConfig> config;
        Input input;
        if (FAILED(hr = profile->GetStream(i, &config)) || FAILED(hr = ReadStreamSettings(config, &input.stream)))
            return hr;
        input.type = DefaultInputType(input.stream);
        inputs.push_back(input);
    }
    m_inputs = inputs;
    m_hasProfile = true;
    return S_OK;
}

STDMETHODIMP CWmWriter::SetOutputFilename(const WCHAR* name)
{
    if (!name)
        return E_POINTER;
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_pFormat)
        return NS_E_INVALID_REQUEST;
    m_fileName = name;
    return S_OK;
}

STDMETHODIMP CWmWriter::GetInputCount(DWORD* count)
{
    if (!count)
        return E_POINTER;
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_hasProfile)
        return NS_E_INVALID_REQUEST;
    *count = (DWORD)m_inputs.size();
    return S_OK;
}

STDMETHODIMP CWmWriter::GetInputProps(DWORD input, IWMInputMediaProps** props)
{
    if (!props)
        return E_POINTER;
    *props = nullptr;
    std::lock_guard<std::mutex> lock(m_lock);
    if (input >= m_inputs.size())
        return E_INVALIDARG;
    // Returns a new object copying the current type. Changing it has no effect until it is passed
    // back through SetInputProps.
    return CWmInputProps::Create(m_inputs[input].type, m_inputs[input].stream.connectionName, props);
}

STDMETHODIMP CWmWriter::SetInputProps(DWORD input, IWMInputMediaProps* props)
{
    if (!props)
        return E_POINTER;
    WmMediaType type;
    // The caller's props object is read before the lock is taken.
    HRESULT hr = ReadMediaType(props, &type);
    if (FAILED(hr))
        return hr;
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_pFormat)
        return NS_E_INVALID_REQUEST;
    if (input >= m_inputs.size())
        return E_INVALIDARG;
    // The major type must match the profile stream's, and the subtype and format must be accepted.
    if (type.majortype != m_inputs[input].stream.streamType || !IsAcceptedInput(type))
        return NS_E_INVALID_INPUT_FORMAT;
    m_inputs[input].type = type;
    return S_OK;
}

STDMETHODIMP CWmWriter::GetInputFormatCount(DWORD, DWORD*) { return E_NOTIMPL; }
STDMETHODIMP CWmWriter::GetInputFormat(DWORD, DWORD, IWMInputMediaProps**) { return E_NOTIMPL; }

STDMETHODIMP CWmWriter::BeginWriting()
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Needs a profile with at least one stream and a file name, and no session already open.
    if (m_pFormat || !m_hasProfile || m_inputs.empty() || m_fileName.empty())
        return NS_E_INVALID_REQUEST;
    // A two-call UTF-8 conversion. The size includes the terminator, which is cut off again below.
    const int size = WideCharToMultiByte(CP_UTF8, 0, m_fileName.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string path((size_t)(size > 0 ? size : 1), '\0');
    if (size <= 0 || !WideCharToMultiByte(CP_UTF8, 0, m_fileName.c_str(), -1, &path[0], size, nullptr, nullptr))
        return E_INVALIDARG;
    path.resize((size_t)size - 1);
    // The ASF muxer is chosen by name, whatever the file's extension.
    int err = avformat_alloc_output_context2(&m_pFormat, nullptr, "asf", path.c_str());
    if (err < 0 || !m_pFormat) {
        m_pFormat = nullptr;
        return FromAv(err);
    }
    HRESULT hr = S_OK;
    for (const Input& input : m_inputs) {
        WmOutputStream* stream = new (std::nothrow) WmOutputStream;
        // The stream is recorded before Open, so Abandon deletes it if Open fails.
        if (stream)
            m_streams.push_back(stream);
        if (!stream || FAILED(hr = stream->Open(m_pFormat, input.stream, input.type))) {
            Abandon();
            return stream ? hr : E_OUTOFMEMORY;
        }
    }
    // The file is named by the caller: opening it is the writer's job.
    if ((err = avio_open(&m_pFormat->pb, path.c_str(), AVIO_FLAG_WRITE)) < 0) {
        Abandon();
        return NS_E_FILE_OPEN_FAILED;
    }
    // Tells Abandon that pb must be closed.
    m_fileOpen = true;
    if ((err = avformat_write_header(m_pFormat, nullptr)) < 0) {
        Abandon();
        return FromAv(err);
    }
    return S_OK;
}

STDMETHODIMP CWmWriter::EndWriting()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_pFormat)
        return NS_E_INVALID_REQUEST;
    HRESULT hr = S_OK;
    // Every stream is finished even after one fails, and the first error is kept.
    for (WmOutputStream* stream : m_streams) {
        HRESULT one = stream->Finish(m_pFormat);
        if (SUCCEEDED(hr))
            hr = one;
    }
    if (av_write_trailer(m_pFormat) < 0 && SUCCEEDED(hr))
        hr = E_FAIL;
    if (avio_closep(&m_pFormat->pb) < 0 && SUCCEEDED(hr))
        hr = E_FAIL;
    // The file is already closed here, so Abandon only frees the streams and the context.
    m_fileOpen = false;
    Abandon();
    return hr;
}

// Takes no lock and does not depend on a session being open.
STDMETHODIMP CWmWriter::AllocateSample(DWORD size, INSSBuffer** sample) { return CWmBuffer::Create(size, sample); }

STDMETHODIMP CWmWriter::WriteSample(DWORD input, QWORD time, DWORD, INSSBuffer* sample)
{
    if (!sample)
        return E_POINTER;
    BYTE* data = nullptr;
    DWORD length = 0;
    // The buffer is read before the lock is taken.
    HRESULT hr = sample->GetBufferAndLength(&data, &length);
    if (FAILED(hr))
        return hr;
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_pFormat)
        return NS_E_INVALID_REQUEST;
    // The input index is also the stream index, because BeginWriting made the streams in input
    // order.
    if (input >= m_streams.size())
        return E_INVALIDARG;
    if (!data && length)
        return E_POINTER;
    return m_streams[input]->Write(m_pFormat, data, length, time);
}

// Nothing is held back: packets reach the muxer as soon as the encoder produces them.
STDMETHODIMP CWmWriter::Flush() { return S_OK; }
