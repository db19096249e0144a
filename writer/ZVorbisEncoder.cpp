/*
 * Wraps libvorbis to turn interleaved PCM into Vorbis packets. SetSettings and SetInputFormat
 * store their values under the lock, and a format must be accepted before Setup can succeed. Setup
 * builds the libvorbis state and packs the three header packets into one block. Feed converts
 * samples to float channel planes, and TakeBlocks queues private copies of each finished packet in
 * a deque, which GetPacket hands out oldest first. ClearLocked releases whatever the m_infoInit
 * and m_setUp flags say exists, so Setup can be repeated.
 */
#include "ZVorbisEncoder.h"

#include <vorbis/vorbisenc.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace {

struct AutoLock {
    explicit AutoLock(CRITICAL_SECTION* cs) : m_cs(cs) { EnterCriticalSection(m_cs); }
    ~AutoLock() { LeaveCriticalSection(m_cs); }
    CRITICAL_SECTION* m_cs;
};

// The nine accepted sample rates; SetInputFormat refuses any other rate.
const DWORD kRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};

}  // namespace

ZVorbisEncoder::ZVorbisEncoder()
    : m_settings{}, m_settingsGiven(false), m_format{}, m_formatAccepted(false), m_infoInit(false),
      m_setUp(false), m_drained(false), m_header(nullptr), m_headerLength(0)
{
    InitializeCriticalSection(&m_lock);
    memset(&m_info, 0, sizeof(m_info));
    memset(&m_comment, 0, sizeof(m_comment));
    memset(&m_dsp, 0, sizeof(m_dsp));
    memset(&m_block, 0, sizeof(m_block));
}

ZVorbisEncoder::~ZVorbisEncoder()
{
    Clear();
    DeleteCriticalSection(&m_lock);
}

HRESULT ZVorbisEncoder::SetSettings(const ZVorbisSettings* settings)
{
    AutoLock lock(&m_lock);
    if (settings)
        m_settings = *settings;
    else
        m_settings = ZVorbisSettings{};
    m_settingsGiven = true;
    return S_OK;
}

HRESULT ZVorbisEncoder::SetInputFormat(const WAVEFORMATEX* format, BOOL checkOnly)
{
    AutoLock lock(&m_lock);
    bool ok = format && (format->wFormatTag == WAVE_FORMAT_PCM ||
                         format->wFormatTag == WAVE_FORMAT_EXTENSIBLE);
    ok = ok && (format->nChannels == 1 || format->nChannels == 2);
    ok = ok && (format->wBitsPerSample == 8 || format->wBitsPerSample == 16 ||
                format->wBitsPerSample == 24);
    bool rate = false;
    // Once ok is false the rate never matches, so the rate test cannot rescue a format already
    // refused.
    for (DWORD r : kRates)
        rate = rate || (ok && format->nSamplesPerSec == r);
    ok = ok && rate;
    // A checkOnly call changes nothing. A refused real call clears the acceptance, so Setup fails,
    // even though m_format keeps the last good format.
    if (!checkOnly) {
        if (ok)
            m_format = *format;
        m_formatAccepted = ok;
    }
    return ok ? S_OK : E_INVALIDARG;
}

HRESULT ZVorbisEncoder::Setup()
{
    AutoLock lock(&m_lock);
    // Clearing first means a repeated Setup releases the previous state, header and queued packets
    // before building new ones.
    ClearLocked();
    if (!m_formatAccepted)
        return E_FAIL;
    const int channels = m_format.nChannels;
    const long rate = (long)m_format.nSamplesPerSec;
    vorbis_info_init(&m_info);
    m_infoInit = true;
    // Managed mode: a zero maximum or minimum becomes -1, which libvorbis reads as no limit. For
    // example, nominal 128000 with max 0 sets no upper bound.
    if (m_settings.nominalBitrate != 0) {
        const long nominal = m_settings.nominalBitrate;
        const long maxRate = m_settings.maxBitrate ? m_settings.maxBitrate : -1;
        const long minRate = m_settings.minBitrate ? m_settings.minBitrate : -1;
        if (vorbis_encode_setup_managed(&m_info, channels, rate, maxRate, nominal, minRate) != 0) {
            // Some rate and channel combinations only take a managed constant bit rate.
            vorbis_info_clear(&m_info);
            vorbis_info_init(&m_info);
            // The second attempt pins maximum, nominal and minimum to the same rate.
            if (vorbis_encode_setup_managed(&m_info, channels, rate, nominal, nominal, nominal) != 0) {
                ClearLocked();
                return E_FAIL;
            }
        }
    } else {
        // Quality is stored in hundredths, so 40 gives libvorbis 0.40.
        if (vorbis_encode_setup_vbr(&m_info, channels, rate, m_settings.quality * 0.01f) != 0) {
            ClearLocked();
            return E_FAIL;
        }
        // A null argument turns off bitrate management, leaving pure quality-driven VBR.
        vorbis_encode_ctl(&m_info, OV_ECTL_RATEMANAGE_SET, nullptr);
    }
    if (vorbis_encode_setup_init(&m_info) != 0) {
        ClearLocked();
        return E_FAIL;
    }
    vorbis_comment_init(&m_comment);
    vorbis_comment_add_tag(&m_comment, "ENCODER", "ZVorbisEncoder");
    // The analysis state needs the finished setup_init, and the block needs the analysis state.
    // m_setUp is set here so that ClearLocked also releases these structures on the failures
    // below.
    vorbis_analysis_init(&m_dsp, &m_info);
    vorbis_block_init(&m_dsp, &m_block);
    m_setUp = true;

    ogg_packet id, comment, setup;
    if (vorbis_analysis_headerout(&m_dsp, &m_comment, &id, &comment, &setup) != 0) {
        ClearLocked();
        return E_FAIL;
    }
    const ogg_packet* parts[3] = {&id, &comment, &setup};
    // Six bytes are the two-byte lengths of the three packets. Packets of 30, 100 and 3000 bytes
    // give 6 + 3130 = 3136.
    LONG total = 6;
    for (const ogg_packet* p : parts) {
        // The block stores each length in two bytes.
        if (p->bytes > 0xFFFF) {
            ClearLocked();
            return E_FAIL;
        }
        total += (LONG)p->bytes;
    }
    m_header = (BYTE*)malloc(total);
    if (!m_header) {
        ClearLocked();
        return E_OUTOFMEMORY;
    }
    BYTE* out = m_header;
    // Each packet is written as its high length byte, its low length byte, then the packet itself.
    // A 3000-byte packet starts 0x0B 0xB8.
    for (const ogg_packet* p : parts) {
        *out++ = (BYTE)(p->bytes >> 8);
        *out++ = (BYTE)p->bytes;
        memcpy(out, p->packet, p->bytes);
        out += p->bytes;
    }
    m_headerLength = total;
    return S_OK;
}

void ZVorbisEncoder::TakeBlocks()
{
    // Each ready block is analysed and passed to the bitrate engine, and every packet it releases
    // is copied. The copy owns its bytes, to be freed with free(). At least one byte is allocated
    // so a zero-length packet still gets a pointer.
    while (vorbis_analysis_blockout(&m_dsp, &m_block) == 1) {
        vorbis_analysis(&m_block, nullptr);
        vorbis_bitrate_addblock(&m_block);
        ogg_packet op;
        while (vorbis_bitrate_flushpacket(&m_dsp, &op) == 1) {
            ogg_packet copy = op;
            copy.packet = (unsigned char*)malloc(op.bytes > 0 ? op.bytes : 1);
            if (!copy.packet)
                continue;
            memcpy(copy.packet, op.packet, op.bytes);
            m_packets.push_back(copy);
        }
    }
}

LONG ZVorbisEncoder::Feed(const BYTE* pcm, LONG bytes)
{
    if (!m_setUp || !pcm || bytes <= 0)
        return 0;
    if (m_drained)
        return bytes;  // the stream has ended: taken, as the caller's loop expects, and dropped
    const int channels = m_format.nChannels;
    const int sampleBytes = m_format.wBitsPerSample / 8;
    // Only whole frames are encoded. For stereo 16-bit input, 4002 bytes give 1000 frames; the
    // last 2 bytes are not encoded, yet the full count is returned.
    const int frames = bytes / (channels * sampleBytes);
    if (frames > 0) {
        float** buffer = vorbis_analysis_buffer(&m_dsp, frames);
        const BYTE* p = pcm;
        for (int i = 0; i < frames; ++i) {
            for (int c = 0; c < channels; ++c) {
                float s;
                if (sampleBytes == 1) {
                    // 8-bit samples are unsigned around 128: 0 maps to -1.0 and 255 to about
                    // 0.992.
                    s = (p[0] - 128) / 128.0f;
                } else if (sampleBytes == 2) {
                    s = (int16_t)(p[0] | (p[1] << 8)) / 32768.0f;
                } else {
                    int32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
                    // For example, 0xFFFFFF XOR 0x800000 gives 0x7FFFFF, and subtracting 0x800000
                    // gives -1.
                    v = (v ^ 0x800000) - 0x800000;  // sign-extend 24 bits
                    s = v / 8388608.0f;
                }
                // Interleaved input is split into one float plane per channel, as libvorbis wants.
                buffer[c][i] = s;
                p += sampleBytes;
            }
        }
        vorbis_analysis_wrote(&m_dsp, frames);
        TakeBlocks();
    }
    return bytes;
}

void ZVorbisEncoder::Drain()
{
    if (!m_setUp || m_drained)
        return;
    // Writing zero frames marks the end of input. m_drained is set afterwards, so later Feed calls
    // are accepted but dropped.
    vorbis_analysis_wrote(&m_dsp, 0);
    TakeBlocks();
    m_drained = true;
}

int ZVorbisEncoder::GetPacket(ogg_packet* packet)
{
    // The packet's bytes pass to the caller, and the queue no longer frees them.
    if (!packet || m_packets.empty())
        return 0;
    *packet = m_packets.front();
    m_packets.pop_front();
    return 1;
}

void ZVorbisEncoder::ClearLocked()
{
    // The flags keep clear calls off structures that were never initialised. The memsets restore
    // the constructor's zeroed state.
    if (m_setUp) {
        vorbis_block_clear(&m_block);
        vorbis_dsp_clear(&m_dsp);
        vorbis_comment_clear(&m_comment);
    }
    if (m_infoInit)
        vorbis_info_clear(&m_info);
    memset(&m_info, 0, sizeof(m_info));
    memset(&m_comment, 0, sizeof(m_comment));
    memset(&m_dsp, 0, sizeof(m_dsp));
    memset(&m_block, 0, sizeof(m_block));
    m_infoInit = m_setUp = m_drained = false;
    free(m_header);
    m_header = nullptr;
    m_headerLength = 0;
    for (ogg_packet& p : m_packets)
        free(p.packet);
    m_packets.clear();
}

void ZVorbisEncoder::Clear()
{
    AutoLock lock(&m_lock);
    ClearLocked();
}

// Null and 0 until a Setup succeeds; the pointer lasts until the next Setup or Clear.
const BYTE* ZVorbisEncoder::GetHeader(LONG* length) const
{
    if (length)
        *length = m_headerLength;
    return m_header;
}
