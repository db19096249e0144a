/*
 * Wraps the run-time-loaded AAC encoder library so PCM audio can be fed in arbitrary-sized chunks
 * and turned into coded AAC frames. The expected call order is Load (which Open also calls), then
 * SetInputFormat and SetParams, then Open, then Encode for each chunk, Drain until it returns 0,
 * and finally Close. Open sizes three per-frame buffers from the encoder's frame length. Encode
 * and Drain fill the staging buffer and hand each full frame to EncodeFrame, which widens the
 * samples to 32-bit integers. Every public method except Load takes the same lock, and Load is
 * only called from Open.
 */
#include "ZFaacLib.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "ZCodecLoader.h"

ZFaacLib::ZFaacLib()
{
}

ZFaacLib::~ZFaacLib()
{
    // Close shuts the encoder through the library's own close entry point before unloading the
    // module that holds it.
    Close();
}

void ZFaacLib::Unload()
{
    // Every pointer is cleared along with the module, so after a failed or repeated Load no stale
    // entry point into a freed library can be called.
    if (m_module)
        FreeLibrary(m_module);
    m_module = nullptr;
    m_getVersion = nullptr;
    m_getConfiguration = nullptr;
    m_setConfiguration = nullptr;
    m_open = nullptr;
    m_getDecoderInfo = nullptr;
    m_encode = nullptr;
    m_close = nullptr;
}

BOOL ZFaacLib::Load()
{
    CAutoLock lock(&m_lock);
    // Reloading starts from scratch, so a previously loaded module is released before the new
    // handle replaces it.
    Unload();
    m_module = LoadCodecLibrary("libfaac.dll", nullptr);
    if (!m_module)
        return FALSE;
    // The && chain stops at the first entry point that cannot be resolved.
    const bool all = ResolveCodecFunction(m_module, "faacEncGetVersion", &m_getVersion) &&
                     ResolveCodecFunction(m_module, "faacEncGetCurrentConfiguration", &m_getConfiguration) &&
                     ResolveCodecFunction(m_module, "faacEncSetConfiguration", &m_setConfiguration) &&
                     ResolveCodecFunction(m_module, "faacEncOpen", &m_open) &&
                     ResolveCodecFunction(m_module, "faacEncGetDecoderSpecificInfo", &m_getDecoderInfo) &&
                     ResolveCodecFunction(m_module, "faacEncEncode", &m_encode) && ResolveCodecFunction(m_module, "faacEncClose", &m_close);
    // A partly resolved set is discarded, so the library is usable only when all seven entry
    // points resolved.
    if (!all)
        Unload();
    return all ? TRUE : FALSE;
}

HRESULT ZFaacLib::SetInputFormat(const WAVEFORMATEX* format, BOOL testOnly)
{
    CAutoLock lock(&m_lock);
    // A rejected format also clears a previously kept one, unless this was only a test.
    if (!format || (format->wFormatTag != WAVE_FORMAT_PCM && format->wFormatTag != WAVE_FORMAT_EXTENSIBLE)) {
        if (!testOnly)
            m_hasFormat = FALSE;
        return E_INVALIDARG;
    }
    if (!testOnly) {
        // Copies 16 bytes, up to and including wBitsPerSample, so any extensible tail after cbSize
        // is dropped and cbSize is zeroed to match.
        memcpy(&m_format, format, sizeof(WAVEFORMAT) + sizeof(WORD));  // up to the bits per sample
        m_format.cbSize = 0;
        m_hasFormat = TRUE;
    }
    return S_OK;
}

HRESULT ZFaacLib::SetParams(const ZFaacSettings* settings)
{
    CAutoLock lock(&m_lock);
    if (!settings)
        return E_POINTER;
    m_settings = *settings;
    m_hasParams = TRUE;
    return S_OK;
}

HRESULT ZFaacLib::Open()
{
    Close();
    CAutoLock lock(&m_lock);
    if (!Load() || !m_hasFormat || !m_hasParams)
        return E_FAIL;
    const WORD bits = m_format.wBitsPerSample;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return E_FAIL;
    m_staged = 0;
    m_drained = FALSE;

    // A library of another configuration version lays its record out otherwise: a probe encoder
    // shows the version before anything is written into it.
    unsigned long samples = 0, maxBytes = 0;
    // The probe encoder is closed before the real one is opened, so its settings never reach the
    // output.
    faacEncHandle probe = m_open(44100, 2, &samples, &maxBytes);
    if (!probe)
        return E_FAIL;
    const faacEncConfiguration* probeConfig = m_getConfiguration(probe);
    const bool versionOk = probeConfig && probeConfig->version == FAAC_CFG_VERSION;
    m_close(probe);
    if (!versionOk)
        return E_FAIL;

    // samples is the per-frame input count across all channels, and maxBytes is the largest coded
    // frame. A zero in either would leave the buffers empty.
    m_encoder = m_open(m_format.nSamplesPerSec, m_format.nChannels, &samples, &maxBytes);
    if (!m_encoder || samples == 0 || maxBytes == 0)
        return E_FAIL;
    m_inputSamples = samples;
    m_maxOutputBytes = maxBytes;
    m_config = m_getConfiguration(m_encoder);
    if (!m_config)
        return E_FAIL;
    m_config->aacObjectType = (unsigned)m_settings.objectType;
    m_config->mpegVersion = (unsigned)m_settings.mpegVersion;
    m_config->useLfe = (unsigned)m_settings.useLfe;
    m_config->useTns = (unsigned)m_settings.useTns;
    m_config->allowMidside = (unsigned)m_settings.allowMidSide;
    m_config->bandWidth = (unsigned)m_settings.bandWidth;
    m_config->quantqual = (unsigned long)m_settings.quantQuality;
    m_config->outputFormat = (unsigned)m_settings.outputFormat;
    m_config->inputFormat = FAAC_INPUT_32BIT;
    // 8000 bits per channel up to 6 bits per sample: what the format can carry.
    const LONG upper = (LONG)(6.0 * m_format.nSamplesPerSec + 0.5);
    const LONG wanted = std::min(m_settings.bitRate, upper);
    m_config->bitRate = (unsigned long)(wanted <= 8000 ? 8000 : wanted);
    if (!m_setConfiguration(m_encoder, m_config))
        return E_FAIL;

    // Worked example: 16-bit stereo with 2048 samples per frame gives 2 × 2048 = 4096 input bytes
    // per frame.
    m_frameBytes = (bits / 8) * m_inputSamples;
    try {
        m_output.assign(m_maxOutputBytes, 0);
        m_staging.assign(m_frameBytes, 0);
        m_samples.assign(m_inputSamples, 0);
    } catch (...) {
        return E_OUTOFMEMORY;
    }

    unsigned char* info = nullptr;
    unsigned long infoLength = 0;
    // A zero return means success. If the call fails, DecoderInfo stays empty, yet Open still
    // succeeds.
    if (m_getDecoderInfo(m_encoder, &info, &infoLength) == 0 && info) {
        m_decoderInfo.assign(info, info + infoLength);
        free(info);  // the library's block, from the same C runtime
    }
    return S_OK;
}

ULONG ZFaacLib::ConfiguredBitRate() const
{
    return m_encoder && m_config ? (ULONG)m_config->bitRate : 0;
}

LONG ZFaacLib::EncodeFrame(BYTE* output, LONG capacity)
{
    const WORD bits = m_format.wBitsPerSample;
    const BYTE* p = m_staging.data();
    // 8-bit unsigned input is centred on 128 and 16-bit input is shifted up 8 bits, so both end up
    // in a signed 24-bit range. 24-bit input is packed into the top of the word, and the
    // arithmetic shift back down sign-extends it.
    for (ULONG i = 0; i < m_inputSamples; i++) {
        int32_t v;
        switch (bits) {
        case 8:
            v = ((int32_t)p[i] - 128) * 65536;
            break;
        case 16:
            v = (int32_t)(int16_t)(p[2 * i] | (p[2 * i + 1] << 8)) * 256;
            break;
        case 24:
            v = (int32_t)((uint32_t)p[3 * i] << 8 | (uint32_t)p[3 * i + 1] << 16 | (uint32_t)p[3 * i + 2] << 24) >> 8;
            break;
        default:
            memcpy(&v, p + 4 * i, 4);
            break;
        }
        m_samples[i] = v;
    }
    // Returns whatever the encoder reports. A zero is possible while the encoder still holds data
    // back, and only a negative count is treated as failure.
    const int written = m_encode(m_encoder, m_samples.data(), m_inputSamples, output, (unsigned)capacity);
    if (written < 0)
        return -1;
    m_staged = 0;
    return written;
}

LONG ZFaacLib::Encode(const BYTE* input, LONG* remaining, BYTE* output, LONG capacity)
{
    CAutoLock lock(&m_lock);
    if (!input || !remaining || !output || !m_encoder || *remaining < 0 || capacity <= 0)
        return -1;
    // Worked example: with a 4096-byte frame and nothing staged, 3000 bytes are only staged and 0
    // is returned. A second 3000 bytes supplies the missing 1096, leaves *remaining at 1904 and
    // codes the frame.
    const ULONG missing = m_frameBytes - m_staged;
    if ((ULONG)*remaining < missing) {
        memcpy(m_staging.data() + m_staged, input, *remaining);
        m_staged += *remaining;
        *remaining = 0;
        return 0;
    }
    memcpy(m_staging.data() + m_staged, input, missing);
    m_staged = m_frameBytes;
    *remaining -= (LONG)missing;
    return EncodeFrame(output, capacity);
}

LONG ZFaacLib::Drain(BYTE* output, LONG capacity)
{
    CAutoLock lock(&m_lock);
    if (!output || !m_encoder || capacity <= 0)
        return -1;
    // The partial frame is padded with silence, which is 0x80 for unsigned 8-bit samples and 0
    // otherwise. A zero result here falls through to flushing the encoder.
    if (m_staged > 0) {
        const BYTE silence = m_format.wBitsPerSample == 8 ? 0x80 : 0;
        memset(m_staging.data() + m_staged, silence, m_frameBytes - m_staged);
        const LONG written = EncodeFrame(output, capacity);
        if (written != 0)
            return written;
    }
    // m_drained is set once a flush returns 0 or less, so later calls return 0 without calling the
    // encoder again.
    if (m_drained)
        return 0;
    const int written = m_encode(m_encoder, nullptr, 0, output, (unsigned)capacity);
    if (written <= 0)
        m_drained = TRUE;
    return written < 0 ? -1 : written;
}

HRESULT ZFaacLib::Close()
{
    CAutoLock lock(&m_lock);
    // The encoder is closed before Unload clears m_close and frees the module that implements it.
    if (m_encoder && m_close)
        m_close(m_encoder);
    m_encoder = nullptr;
    m_config = nullptr;
    m_output.clear();
    m_staging.clear();
    m_samples.clear();
    m_decoderInfo.clear();
    m_staged = 0;
    m_inputSamples = 0;
    m_maxOutputBytes = 0;
    m_frameBytes = 0;
    Unload();
    return S_OK;
}
