/*
 * Binds lame_enc.dll at run time and turns PCM into whole MP3 frames. SetInputFormat and SetParams
 * record the format and settings. Open then loads the library, makes and configures an encoder and
 * primes it with 48 silent samples. Encode appends coded bytes to the fixed output buffer at
 * m_held; ReadFrame hands out whole frames starting at m_read; Compact moves the unread tail to
 * the front before more is written. Flush adds what the encoder holds, and Close frees the encoder
 * and the library. Every member except the two static frame parsers takes m_lock.
 */
#include "ZLameLib.h"

#include <stdlib.h>
#include <string.h>

#include "ZCodecLoader.h"

namespace {

// The nine sample rates that MPEG-1, MPEG-2 and MPEG-2.5 Layer III define.
bool IsMp3InputRate(DWORD rate)
{
    static const DWORD rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
    for (DWORD r : rates)
        if (r == rate)
            return true;
    return false;
}

}  // namespace

ZLameLib::ZLameLib() : m_output(new BYTE[OUTPUT_SIZE])
{
}

ZLameLib::~ZLameLib()
{
    Close();
    delete[] m_output;
}

void ZLameLib::Unload()
{
    if (m_module)
        FreeLibrary(m_module);
    m_module = nullptr;
    m_init = nullptr;
    m_close = nullptr;
    m_initParams = nullptr;
    m_encode = nullptr;
    m_encodeInterleaved = nullptr;
    m_flush = nullptr;
    m_tagsFid = nullptr;
}

BOOL ZLameLib::Load()
{
    CAutoLock lock(&m_lock);
    // Any earlier module is freed first, so each call reloads. Open calls this every time it makes
    // an encoder.
    Unload();
    m_module = LoadCodecLibrary("lame_enc.dll", nullptr);
    if (!m_module)
        return FALSE;
    // All seven entry points must resolve; if one is missing the module is freed and FALSE
    // returned, leaving every pointer null.
    const bool all = ResolveCodecFunction(m_module, "lame_init", &m_init) && ResolveCodecFunction(m_module, "lame_close", &m_close) &&
                     ResolveCodecFunction(m_module, "lame_init_params", &m_initParams) &&
                     ResolveCodecFunction(m_module, "lame_encode_buffer", &m_encode) &&
                     ResolveCodecFunction(m_module, "lame_encode_buffer_interleaved", &m_encodeInterleaved) &&
                     ResolveCodecFunction(m_module, "lame_encode_flush", &m_flush) &&
                     ResolveCodecFunction(m_module, "lame_mp3_tags_fid", &m_tagsFid);
    if (!all)
        Unload();
    return all ? TRUE : FALSE;
}

HRESULT ZLameLib::SetInputFormat(const WAVEFORMATEX* format, BOOL testOnly)
{
    CAutoLock lock(&m_lock);
    const bool ok = format &&
                    (format->wFormatTag == WAVE_FORMAT_PCM || format->wFormatTag == WAVE_FORMAT_EXTENSIBLE) &&
                    (format->nChannels == 1 || format->nChannels == 2) && IsMp3InputRate(format->nSamplesPerSec) &&
                    (format->wBitsPerSample == 8 || format->wBitsPerSample == 16 || format->wBitsPerSample == 24);
    if (!testOnly) {
        m_hasFormat = ok ? TRUE : FALSE;
        if (ok) {
            // Copies the basic format plus wBitsPerSample and then zeroes cbSize, so the extra
            // fields of an extensible format are not kept.
            memcpy(&m_format, format, sizeof(WAVEFORMAT) + sizeof(WORD));
            m_format.cbSize = 0;
        }
    }
    return ok ? S_OK : E_INVALIDARG;
}

HRESULT ZLameLib::SetParams(const ZLameSettings* settings)
{
    CAutoLock lock(&m_lock);
    if (!settings)
        return E_POINTER;
    m_settings = *settings;
    m_hasParams = TRUE;
    return S_OK;
}

HRESULT ZLameLib::Open()
{
    CAutoLock lock(&m_lock);
    // An existing encoder is left untouched, its counters and buffer included.
    if (m_flags)
        return S_OK;
    // The counters are cleared before any failure return, so a failed Open also empties the
    // buffer.
    m_held = 0;
    m_read = 0;
    m_frames = 0;
    if (!Load() || !m_hasFormat || !m_hasParams)
        return E_UNEXPECTED;
    m_flags = m_init();
    if (!m_flags)
        return E_FAIL;
    const ZLameSettings& f = m_settings;
    ZLameFlags& l = *m_flags;
    l.num_channels = m_format.nChannels;
    l.in_samplerate = (int)m_format.nSamplesPerSec;
    l.out_samplerate = f.outSampleRate;
    l.brate = f.bitRate;
    // At 32000 Hz and above the bit rate is raised to at least 32 kbps, the lowest MPEG-1 rate;
    // for example 24 at 44100 becomes 32.
    if (f.outSampleRate >= 32000 && l.brate < 32)
        l.brate = 32;
    l.VBR_mean_bitrate_kbps = f.bitRate;
    l.VBR = f.vbrMode;
    l.quality = f.quality;
    l.VBR_q = f.vbrQuality;
    // Mono whenever the input is not stereo or forceMono is set; otherwise the configured channel
    // mode.
    l.mode = (m_format.nChannels != 2 || f.forceMono) ? (LONG)ZLAME_MODE_MONO
                                                                        : f.channelMode;
    // Mid/side forcing only means something in joint stereo, so every other mode gets 0.
    l.force_ms = l.mode == ZLAME_MODE_JOINT ? f.forceMidSide : 0;
    l.extension = f.extension;
    l.copyright = f.copyright;
    l.original = f.original;
    l.VBR_hard_min = f.strictVbrMinimum;
    // noFilters is applied after lowPass, so when both are set it overrides the 12000 Hz cutoff
    // with -1.
    if (f.lowPass) {
        l.lowpassfreq = 12000;
        l.VBR_max_bitrate_kbps = 160;
    }
    if (f.noFilters) {
        l.lowpassfreq = -1;
        l.highpassfreq = -1;
    }
    l.error_protection = f.errorProtection;
    l.bWriteVbrTag = f.vbrInfoTag;
    // Refused settings free the encoder, so IsOpen stays false.
    if (m_initParams(m_flags) < 0) {
        m_close(m_flags);
        m_flags = nullptr;
        return E_UNEXPECTED;
    }
    // A little silence primes the encoder; what it gives goes nowhere.
    short silence[48 * 2] = {};
    // 48 samples per channel; for stereo the 96 zeroed shorts are read interleaved.
    if (m_format.nChannels == 2)
        m_encodeInterleaved(m_flags, silence, 48, m_output, OUTPUT_SIZE);
    else
        m_encode(m_flags, silence, silence, 48, m_output, OUTPUT_SIZE);
    return S_OK;
}

void ZLameLib::Compact()
{
    if (m_read > 0) {
        memmove(m_output, m_output + m_read, m_held - m_read);
        m_held -= m_read;
        m_read = 0;
    }
}

LONG ZLameLib::Encode(const BYTE* pcm, LONG bytes)
{
    CAutoLock lock(&m_lock);
    if (!m_flags || !m_output || !pcm || bytes < 0)
        return -1;
    const WORD bits = m_format.wBitsPerSample;
    // Samples across all channels: for example 4096 bytes of 16-bit audio give 2048.
    const LONG samples = bytes / (bits / 8);
    // Grows to four times the need, so later calls of similar size do not reallocate.
    if ((LONG)m_converted.size() < samples)
        m_converted.resize(samples * 4);
    const short* data;
    if (bits == 16) {
        data = (const short*)pcm;
    } else {
        for (LONG i = 0; i < samples; i++)
            m_converted[i] = bits == 8 ? (short)(((int)pcm[i] - 128) * 256)
                                       : (short)(pcm[3 * i + 1] | (pcm[3 * i + 2] << 8));
        data = m_converted.data();
    }
    // Compacting first gives the appended bytes the most room in the fixed buffer.
    Compact();

    const int channels = m_format.nChannels;
    LONG consumed = 0;  // samples, all channels
    for (;;) {
        const LONG available = (samples - consumed) / channels;
        // Stops when not even one sample per channel remains, or once more than 8191 bytes are
        // held. What is left over is reported as not consumed, and the caller offers it again.
        if (available == 0 || m_held > 8191)
            break;
        // At most 1152 samples per channel go in per call; the byte limit passed is the free part
        // of the buffer.
        const int n = available > 1152 ? 1152 : (int)available;
        const short* at = data + consumed;
        const int written = channels == 2 ? m_encodeInterleaved(m_flags, (short*)at, n, m_output + m_held,
                                                                OUTPUT_SIZE - m_held)
                                          : m_encode(m_flags, at, at, n, m_output + m_held, OUTPUT_SIZE - m_held);
        if (written < 0)
            return -1;
        m_held += written;
        consumed += n * channels;
    }
    // In the caller's units: one input byte per 16-bit half for 8 bits, one and a half for 24.
    return consumed * (bits / 8);
}

HRESULT ZLameLib::Flush(BOOL starting)
{
    CAutoLock lock(&m_lock);
    // With 8192 or more bytes held the flush could overflow, so it is refused and ReadFrame must
    // empty the buffer first.
    if (!m_flags || m_held >= 8192)
        return E_FAIL;
    Compact();
    const int written = m_flush(m_flags, m_output + m_held, OUTPUT_SIZE - m_held);
    if (starting) {
        // All the starting flush gives is the priming silence, padded out to whole frames: none
        // of it is held, and it counts as the first frame, which the caller never gets.
        m_frames = 1;
    } else if (written > 0) {
        m_held += written;
    }
    return S_OK;
}

LONG ZLameLib::Mp3FrameLength(const BYTE* h)
{
    static const int rates1[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const int rates2[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static const int sampleRates[3][3] = {{11025, 12000, 8000}, {22050, 24000, 16000}, {44100, 48000, 32000}};
    // The header must start with the 11-bit frame sync: 0xFF, then the top three bits of the next
    // byte set.
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0)
        return -1;
    const int version = (h[1] >> 3) & 3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    const int rateIndex = h[2] >> 4;
    const int srIndex = (h[2] >> 2) & 3;
    // Rejects the reserved version 1, any layer but III, free or invalid bit-rate indices, the
    // reserved sample-rate index and emphasis value 2.
    if (version == 1 || (h[1] & 6) != 2 || rateIndex < 1 || rateIndex > 14 || srIndex == 3 || (h[3] & 3) == 2)
        return -1;
    const bool mpeg1 = version == 3;
    const int kbps = mpeg1 ? rates1[rateIndex] : rates2[rateIndex];
    const int sampleRate = sampleRates[mpeg1 ? 2 : version == 2 ? 1 : 0][srIndex];
    const int samples = mpeg1 ? 1152 : 576;
    // Bytes = samples × kbps × 1000 / (rate × 8) plus the padding bit. Example: MPEG-1 at 128 kbps
    // and 44100 Hz gives 147456000 / 352800 = 417, or 418 when padded.
    return ((h[2] >> 1) & 1) + samples * kbps * 1000 / (sampleRate * 8);
}

LONG ZLameLib::FindFrame(const BYTE* data, LONG size, LONG* pos)
{
    // A header needs four bytes, and the loop also requires at least one more. Bytes that do not
    // start a header are skipped by moving *pos forward.
    while (size - *pos > 4) {
        const LONG length = Mp3FrameLength(data + *pos);
        if (length <= 0) {
            ++*pos;
            continue;
        }
        // A header whose frame does not fit yet returns 0 with *pos left on it, so the next call
        // starts there once more bytes arrive.
        return length <= size - *pos ? length : 0;
    }
    return 0;
}

LONG ZLameLib::ReadFrame(const BYTE** frame)
{
    CAutoLock lock(&m_lock);
    if (!m_flags)
        return -1;
    for (;;) {
        // FindFrame moves m_read past bytes that start no frame, so they are consumed even when no
        // frame is ready.
        const LONG length = FindFrame(m_output, m_held, &m_read);
        if (length <= 0)
            return 0;
        const BYTE* at = m_output + m_read;
        m_read += length;
        // Flush(TRUE) sets m_frames to 1, so after it this counter starts at 2 and no frame is
        // dropped. Without the starting flush, the first frame read is discarded as priming.
        m_frames++;
        // The first frame is the encoder's priming.
        if (m_frames == 1)
            continue;
        if (frame)
            *frame = at;
        return length;
    }
}

HRESULT ZLameLib::Close()
{
    CAutoLock lock(&m_lock);
    // Frees the encoder, releases the conversion buffer and unloads the library. The output buffer
    // stays for the binding's life.
    if (m_flags && m_close)
        m_close(m_flags);
    m_flags = nullptr;
    m_converted.clear();
    m_converted.shrink_to_fit();
    Unload();
    return S_OK;
}
