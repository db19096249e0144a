// libfaac.dll: the AAC encoder's configuration-version interface the writer binds, over
// libavcodec's own AAC encoder (low complexity, raw frames, one frame of 1024 samples per channel).
#include <stdlib.h>
#include <string.h>

#include <deque>
#include <new>
#include <vector>

#include <ZFaacApi.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#ifndef ZFAAC_VERSION
// When the build gives no ZFAAC_VERSION, the header's configuration version is used, and
// zfaac_set_configuration turns away any record whose version field differs from it.
#define ZFAAC_VERSION FAAC_CFG_VERSION
#endif

namespace {

// The frame length libavcodec's AAC encoder must report. OpenCodec fails on any other frame_size,
// so each Send fills exactly this many samples per channel.
const unsigned kFrameSamples = 1024;       // per channel
// zfaac_open reports this times the channel count as the most one frame can take, e.g. 1536 bytes
// for stereo.
const unsigned kMaxBytesPerChannel = 768;  // 6144 bits, the format's limit per channel and frame

// Not const, because zfaac_get_version and the configuration record hand out plain char pointers
// to these arrays.
char g_name[] = "libavcodec aac";
char g_copyright[] = "";

// Behind each handle: the configuration the caller edits in place, the rate and channel count
// fixed at open, libavcodec state opened on first need or on each accepted configuration, and a
// queue of coded frames handed out one per encode call.
struct Encoder {
    faacEncConfiguration config;
    unsigned long sampleRate = 0;
    unsigned channels = 0;
    AVCodecContext* context = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    // Counted in samples per channel, to match the 1/sampleRate time base.
    int64_t pts = 0;
    // Set by the first encode call with no samples. After it, input is refused and calls only
    // empty the queue.
    bool draining = false;
    std::deque<std::vector<unsigned char>> ready;

    ~Encoder() { CloseCodec(); }

    // The free functions take null pointers, so this also runs on a never-opened state. It drops
    // queued frames and the pts count, so a reopened codec starts a new stream.
    void CloseCodec()
    {
        avcodec_free_context(&context);
        av_frame_free(&frame);
        av_packet_free(&packet);
        ready.clear();
        draining = false;
        pts = 0;
    }

    bool OpenCodec()
    {
        // Reopening throws away any earlier codec and queued output, so a configuration set
        // mid-stream restarts at pts 0.
        CloseCodec();
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!codec)
            return false;
        context = avcodec_alloc_context3(codec);
        frame = av_frame_alloc();
        packet = av_packet_alloc();
        if (!context || !frame || !packet)
            return false;
        context->sample_fmt = AV_SAMPLE_FMT_FLTP;
        context->sample_rate = (int)sampleRate;
        av_channel_layout_default(&context->ch_layout, (int)channels);
        context->time_base = AVRational{1, (int)sampleRate};
        // The configured rate is per channel, and 0 falls back to 64000. Stereo at the default
        // asks libavcodec for 128000.
        context->bit_rate = (int64_t)(config.bitRate ? config.bitRate : 64000) * channels;
        // A bandWidth of 0 leaves cutoff at 0, which lets libavcodec pick its own.
        context->cutoff = (int)config.bandWidth;
        context->profile = FF_PROFILE_AAC_LOW;
        // Puts the decoder configuration into extradata, which zfaac_get_decoder_info copies out.
        context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        // allowMidside becomes -1 (automatic) or 0 (off) for the encoder's mid/side option.
        av_opt_set_int(context->priv_data, "aac_ms", config.allowMidside ? -1 : 0, 0);
        av_opt_set_int(context->priv_data, "aac_tns", config.useTns ? 1 : 0, 0);
        // A frame size other than 1024 would break the input size zfaac_open reported, so it
        // counts as a failure.
        if (avcodec_open2(context, codec, nullptr) < 0 || context->frame_size != (int)kFrameSamples)
            return false;
        frame->format = AV_SAMPLE_FMT_FLTP;
        frame->nb_samples = kFrameSamples;
        frame->sample_rate = context->sample_rate;
        if (av_channel_layout_copy(&frame->ch_layout, &context->ch_layout) < 0 || av_frame_get_buffer(frame, 0) < 0)
            return false;
        return true;
    }

    // Opens the codec on first use when zfaac_set_configuration was never called. Once a context
    // exists, it is not reopened here.
    bool Ready() { return context || OpenCodec(); }

    // Every packet the codec has ready joins the queue.
    bool Collect()
    {
        // Drains until the codec wants more input or has finished. Both EAGAIN and EOF mean
        // "nothing more now", not an error.
        for (;;) {
            const int result = avcodec_receive_packet(context, packet);
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
                return true;
            if (result < 0)
                return false;
            // Copied out, so the packet can be unreferenced and reused for the next receive.
            ready.emplace_back(packet->data, packet->data + packet->size);
            av_packet_unref(packet);
        }
    }

    // One frame of interleaved samples, short frames padded with silence.
    bool Send(const int32_t* samples, unsigned count)
    {
        if (av_frame_make_writable(frame) < 0)
            return false;
        // The count covers all channels. In stereo, 2048 gives 1024 per channel. A last call of
        // 600 gives 300, and the other 724 places in each plane get silence.
        const unsigned perChannel = count / channels;
        for (unsigned c = 0; c < channels; c++) {
            float* plane = (float*)frame->extended_data[c];
            for (unsigned i = 0; i < kFrameSamples; i++) {
                if (i >= perChannel) {
                    plane[i] = 0.0f;
                    continue;
                }
                const int32_t raw = samples[i * channels + c];
                // With float input, each int32 slot holds a float's bits, read back unchanged
                // through memcpy.
                if (config.inputFormat == FAAC_INPUT_FLOAT) {
                    float value;
                    memcpy(&value, &raw, sizeof value);
                    // A value of 32768 becomes 1.0 in the planar float frame.
                    plane[i] = value / 32768.0f;  // floats in the 16-bit range
                } else {
                    // 8388608 is 2^23, so 24-bit full scale maps to ±1.0.
                    plane[i] = (float)raw / 8388608.0f;  // integers in the 24-bit range
                }
            }
        }
        // Each frame's pts is the number of samples per channel sent before it: 0, 1024, 2048 and
        // so on.
        frame->pts = pts;
        pts += kFrameSamples;
        return avcodec_send_frame(context, frame) >= 0;
    }
};

// Any rate outside this table makes zfaac_open return null.
bool IsAacRate(unsigned long rate)
{
    static const unsigned long rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
    for (unsigned long r : rates)
        if (r == rate)
            return true;
    return false;
}

}  // namespace

extern "C" {

// Either pointer may be null and is then skipped. The return value is the configuration version.
int FAACAPI zfaac_get_version(char** id, char** copyright)
{
    if (id)
        *id = g_name;
    if (copyright)
        *copyright = g_copyright;
    return ZFAAC_VERSION;
}

faacEncHandle FAACAPI zfaac_open(unsigned long sampleRate, unsigned int numChannels, unsigned long* inputSamples,
                                 unsigned long* maxOutputBytes)
{
    // Only mono or stereo, only a listed rate, and both out-pointers are required; otherwise no
    // handle is made.
    if (!inputSamples || !maxOutputBytes || numChannels < 1 || numChannels > 2 || !IsAacRate(sampleRate))
        return nullptr;
    Encoder* encoder = new (std::nothrow) Encoder;
    if (!encoder)
        return nullptr;
    faacEncConfiguration& c = encoder->config;
    // Zeroing first leaves the fields not set below at 0, among them useTns, bandWidth and useLfe.
    memset(&c, 0, sizeof c);
    c.version = ZFAAC_VERSION;
    c.name = g_name;
    c.copyright = g_copyright;
    c.mpegVersion = FAAC_MPEG4;
    c.aacObjectType = FAAC_LOW;
    c.allowMidside = 1;
    c.bitRate = 64000;
    c.quantqual = 100;
    c.outputFormat = FAAC_RAW_STREAM;
    c.inputFormat = FAAC_INPUT_32BIT;
    // Each of the 64 map entries maps to itself.
    for (int i = 0; i < 64; i++)
        c.channel_map[i] = i;
    encoder->sampleRate = sampleRate;
    encoder->channels = numChannels;
    *inputSamples = kFrameSamples * numChannels;
    *maxOutputBytes = kMaxBytesPerChannel * numChannels;
    // The codec is not opened here; that waits for zfaac_set_configuration or the first call that
    // needs it.
    return encoder;
}

faacEncConfiguration* FAACAPI zfaac_get_configuration(faacEncHandle handle)
{
    // Points into the handle, so the caller can edit the record in place and pass the same pointer
    // back.
    return handle ? &((Encoder*)handle)->config : nullptr;
}

int FAACAPI zfaac_set_configuration(faacEncHandle handle, faacEncConfiguration* config)
{
    Encoder* encoder = (Encoder*)handle;
    // Returns 1 on success and 0 on any refusal.
    if (!encoder || !config || config->version != ZFAAC_VERSION)
        return 0;
    // Low complexity, raw frames, no LFE channel: what this library makes.
    if (config->aacObjectType != FAAC_LOW || config->outputFormat != FAAC_RAW_STREAM || config->useLfe ||
        (config->inputFormat != FAAC_INPUT_32BIT && config->inputFormat != FAAC_INPUT_FLOAT))
        return 0;
    // The copy is skipped when the caller passes back the pointer from zfaac_get_configuration.
    if (config != &encoder->config)
        encoder->config = *config;
    // Each accepted configuration reopens the codec and drops any queued output.
    return encoder->OpenCodec() ? 1 : 0;
}

// Returns 0 and a malloc'd copy of the codec's extradata, which the caller releases with free.
// Returns -1 when there is none.
int FAACAPI zfaac_get_decoder_info(faacEncHandle handle, unsigned char** buffer, unsigned long* size)
{
    Encoder* encoder = (Encoder*)handle;
    if (!encoder || !buffer || !size || !encoder->Ready() || encoder->context->extradata_size <= 0)
        return -1;
    *buffer = (unsigned char*)malloc(encoder->context->extradata_size);
    if (!*buffer)
        return -1;
    memcpy(*buffer, encoder->context->extradata, encoder->context->extradata_size);
    *size = (unsigned long)encoder->context->extradata_size;
    return 0;
}

// Returns the bytes of at most one coded frame, 0 when none is ready yet, and -1 on failure.
int FAACAPI zfaac_encode(faacEncHandle handle, int32_t* input, unsigned int samplesInput, unsigned char* output,
                         unsigned int bufferSize)
{
    Encoder* encoder = (Encoder*)handle;
    if (!encoder || !output || !encoder->Ready())
        return -1;
    // Fails on more than one frame of samples, e.g. 2049 in stereo, and on any input after
    // draining began.
    if (samplesInput > 0) {
        if (!input || encoder->draining || samplesInput > kFrameSamples * encoder->channels ||
            !encoder->Send(input, samplesInput))
            return -1;
    } else if (!encoder->draining) {
        // Only the first call with no samples flushes the codec. Later such calls just take queued
        // frames, so the caller repeats until it gets 0.
        encoder->draining = true;
        if (avcodec_send_frame(encoder->context, nullptr) < 0)
            return -1;
    }
    if (!encoder->Collect())
        return -1;
    // Early in a stream this is normal: the codec holds frames back before its first output.
    if (encoder->ready.empty())
        return 0;
    std::vector<unsigned char>& coded = encoder->ready.front();
    // The frame stays queued, so a later call with a bigger buffer still gets it.
    if (coded.size() > bufferSize)
        return -1;
    memcpy(output, coded.data(), coded.size());
    const int written = (int)coded.size();
    encoder->ready.pop_front();
    return written;
}

int FAACAPI zfaac_close(faacEncHandle handle)
{
    // The destructor frees the codec state. A null handle deletes nothing.
    delete (Encoder*)handle;
    return 0;
}

}  // extern "C"
