// Interleaved PCM to Vorbis packets with libvorbis, and the three Vorbis header packets as one
// block (each packet: 2-byte big-endian length, then its bytes) for the Ogg muxer.
#pragma once

#include <windows.h>
#include <mmreg.h>
#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <deque>

#include "OggVorbisFormat.h"

struct ZVorbisSettings {
    LONG quality;         // hundredths; used when nominalBitrate is 0
    LONG nominalBitrate;  // bits per second; 0 selects quality mode
    LONG maxBitrate;      // 0 = none
    LONG minBitrate;      // 0 = none
};
static_assert(sizeof(ZVorbisSettings) == 16, "ZVorbisSettings is four 32-bit values");

class ZVorbisEncoder {
public:
    ZVorbisEncoder();
    ~ZVorbisEncoder();
    ZVorbisEncoder(const ZVorbisEncoder&) = delete;
    ZVorbisEncoder& operator=(const ZVorbisEncoder&) = delete;

    HRESULT SetSettings(const ZVorbisSettings* settings);
    // PCM (or extensible), 1 or 2 channels, 8/16/24 bits, one of the nine Vorbis-friendly rates.
    HRESULT SetInputFormat(const WAVEFORMATEX* format, BOOL checkOnly);
    HRESULT Setup();
    // Consumes whole frames and queues every packet libvorbis finishes; returns the byte count.
    LONG Feed(const BYTE* pcm, LONG bytes);
    // Ends the stream: libvorbis hands out its last blocks, the final packet marked end-of-stream.
    // Feeding afterwards does nothing until the next Setup.
    void Drain();
    // Moves the oldest packet out; the caller frees packet->packet with free(). 0 when none.
    int GetPacket(ogg_packet* packet);
    void Clear();

    const BYTE* GetHeader(LONG* length) const;
    // Valid after a successful Setup.
    const vorbis_info& GetInfo() const { return m_info; }
    LONG GetSampleRate() const { return (LONG)m_format.nSamplesPerSec; }

private:
    void ClearLocked();
    void TakeBlocks();

    CRITICAL_SECTION m_lock;
    ZVorbisSettings m_settings;
    bool m_settingsGiven;
    WAVEFORMATEX m_format;
    bool m_formatAccepted;
    vorbis_info m_info;
    vorbis_comment m_comment;
    vorbis_dsp_state m_dsp;
    vorbis_block m_block;
    bool m_infoInit;
    bool m_setUp;
    bool m_drained;
    BYTE* m_header;
    LONG m_headerLength;
    std::deque<ogg_packet> m_packets;
};
