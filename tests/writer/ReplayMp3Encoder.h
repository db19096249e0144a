// An MP3 encoder that replays frames made beforehand (by the Linux ffmpeg), so that a writer's
// MP3 path can be checked against a stream a real encoder produced.
#pragma once

#include <dsbase.h>
#include <string.h>

#include <string>
#include <vector>

#include "AviTestUtil.h"
#include "ZEncoderFactory.h"

// An MP3 encoder that hands out frames made beforehand, at the pace of the PCM it is fed.
class ReplayMp3Encoder : public ZStreamEncoder {
public:
    explicit ReplayMp3Encoder(const std::vector<std::vector<BYTE>>& frames) : m_frames(frames) {}
    int Open(const AM_MEDIA_TYPE* input, const AM_MEDIA_TYPE* output, const void*) override
    {
        const WAVEFORMATEX* wf = (const WAVEFORMATEX*)input->pbFormat;
        m_rate = wf->nSamplesPerSec;
        m_frameBytes = (LONG)wf->nBlockAlign * (m_rate >= 32000 ? 1152 : 576);
        m_inputType = *input;
        m_outputType = *output;
        return 1;
    }
    void Close() override {}
    LONG Encode(const BYTE*, LONG* length, BYTE* output, BOOL, BOOL* key) override
    {
        m_pending += *length;
        *length = 0;
        if (key)
            *key = TRUE;
        if (m_pending < m_frameBytes || m_next >= m_frames.size())
            return 0;
        m_pending -= m_frameBytes;
        const std::vector<BYTE>& frame = m_frames[m_next++];
        memcpy(output, frame.data(), frame.size());
        m_time = (REFERENCE_TIME)m_next * (m_rate >= 32000 ? 1152 : 576) * 10000000 / m_rate;
        return (LONG)frame.size();
    }
    LONG GetOutputBuffer(LONG, BYTE** buffer) override
    {
        *buffer = m_buffer;
        return sizeof(m_buffer);
    }
    REFERENCE_TIME GetOutputTime() override { return m_time; }
    int GetExtraData(BYTE** bytes, LONG* length) override
    {
        if (!bytes || !length)
            return 0;
        *bytes = nullptr;
        *length = 0;
        return 1;
    }
    size_t Handed() const { return m_next; }

private:
    const std::vector<std::vector<BYTE>>& m_frames;
    DWORD m_rate = 0;
    LONG m_frameBytes = 0;
    LONG m_pending = 0;
    size_t m_next = 0;
    REFERENCE_TIME m_time = 0;
    BYTE m_buffer[4096];
};

// Opens the replaying encoder for MP3 and no encoder for anything else.
class ReplayFactory : public ZEncoderFactory {
public:
    std::vector<std::vector<BYTE>> frames;
    ReplayMp3Encoder* last = nullptr;
    ZStreamEncoder* OpenH264Encoder(ZVideoEngine, const ZVideoSetup&, const CMediaType&, const CMediaType&,
                                    ZPreviewPainter*) override
    {
        return nullptr;
    }
    ZStreamEncoder* OpenMp3Encoder(const ZLameSettings&, const CMediaType& input, const CMediaType& output) override
    {
        last = new ReplayMp3Encoder(frames);
        last->Open(&input, &output, nullptr);
        return last;
    }
};

// The frames of a file of [32-bit length][key byte][bytes] records.
inline std::vector<std::vector<BYTE>> ReadReplayFrames(const std::wstring& path)
{
    std::vector<std::vector<BYTE>> frames;
    const std::vector<BYTE> raw = ReadWholeFile(path);
    for (size_t at = 0; at + 5 <= raw.size(); at += 5 + U32At(raw, at))
        frames.emplace_back(raw.begin() + at + 5, raw.begin() + at + 5 + U32At(raw, at));
    return frames;
}
