// One logical stream of the Ogg data in the stream buffer, as learned from its header packets:
// which pages carry headers, how granule positions become time, which media type the stream has,
// and how its packets are read back with their granule positions filled in. Vorbis streams and
// OGM streams ("video", "audio", "text" behind the Ogg DirectShow stream header) are known.
#pragma once

#include <windows.h>
#include <stddef.h>
#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include "dsbase.h"

// Results of the header and packet functions.
constexpr int OGM_E_HEADER_PACKET = -2049;   // a packet reader met a header packet and skipped it
constexpr int OGM_E_NOT_HEADER = -2050;      // the packet is not a stream header packet
constexpr int OGM_E_UNKNOWN_HEADER = -2051;  // a header packet of no known kind
constexpr int OGM_E_NO_GRANULE = -2052;      // a Vorbis packet whose granule stays undetermined

// The OGM stream header as it travels after the packet's type byte (little-endian, like both
// targets). Other muxers and players read these bytes: the layout is fixed.
#pragma pack(push, 1)
struct ZOgmStreamHeader {
    char streamType[8];       // "video", "audio" or "text", NUL-padded
    char subType[4];          // video: FOURCC; audio: the format tag as four hex digits
    LONG size;                // 56 plus the audio extra bytes
    LONGLONG timeUnit;        // 100-ns units
    LONGLONG samplesPerUnit;
    LONG defaultLength;       // packet duration in units when a packet gives none
    LONG bufferSize;
    WORD bitsPerSample;
    WORD padding1;
    union {
        struct {
            LONG width;
            LONG height;
        } video;
        struct {
            WORD channels;
            WORD blockAlign;
            LONG avgBytesPerSec;
        } audio;
    };
    LONG padding2;
};
#pragma pack(pop)
static_assert(sizeof(ZOgmStreamHeader) == 56, "OGM stream header layout");
static_assert(offsetof(ZOgmStreamHeader, subType) == 8 && offsetof(ZOgmStreamHeader, size) == 12 &&
              offsetof(ZOgmStreamHeader, timeUnit) == 16 &&
              offsetof(ZOgmStreamHeader, samplesPerUnit) == 24 &&
              offsetof(ZOgmStreamHeader, defaultLength) == 32 &&
              offsetof(ZOgmStreamHeader, bufferSize) == 36 &&
              offsetof(ZOgmStreamHeader, bitsPerSample) == 40 && offsetof(ZOgmStreamHeader, video) == 44 &&
              offsetof(ZOgmStreamHeader, padding2) == 52, "OGM stream header layout");

// The Vorbis format block of the audio media type; the writer's stream matching reads it.
struct ZOggVorbisFormat {
    WORD channels;
    WORD padding;
    DWORD samplesPerSec;
    LONG minBitsPerSec;
    LONG avgBitsPerSec;
    LONG maxBitsPerSec;
    DWORD reserved;
};
static_assert(sizeof(ZOggVorbisFormat) == 24 && offsetof(ZOggVorbisFormat, samplesPerSec) == 4 &&
              offsetof(ZOggVorbisFormat, minBitsPerSec) == 8 && offsetof(ZOggVorbisFormat, maxBitsPerSec) == 16,
              "Vorbis format block layout");

// {CDDCA2D5-6D75-4F98-840E-737BEDD5C63B}
inline constexpr GUID MEDIASUBTYPE_ZOggVorbis = {0xcddca2d5, 0x6d75, 0x4f98, {0x84, 0x0e, 0x73, 0x7b, 0xed, 0xd5, 0xc6, 0x3b}};
// {6BDDFA7E-9F22-46A9-AB5E-884EFF294D9F}
inline constexpr GUID FORMAT_ZOggVorbis = {0x6bddfa7e, 0x9f22, 0x46a9, {0xab, 0x5e, 0x88, 0x4e, 0xff, 0x29, 0x4d, 0x9f}};

// a * b / c in signed 64 bits, rounded half down (see the .cpp). The caller guarantees c != 0.
LONGLONG MulDivRound(LONGLONG a, LONGLONG b, LONGLONG c);

class ZOggStreamDesc {
public:
    enum Kind { KindUnknown = 0, KindVorbis = 1, KindOgm = 2 };

    explicit ZOggStreamDesc(LONG serial);
    ~ZOggStreamDesc();
    ZOggStreamDesc(const ZOggStreamDesc&) = delete;
    ZOggStreamDesc& operator=(const ZOggStreamDesc&) = delete;

    LONG GetSerial() const { return m_serial; }
    int GetKind() const { return m_kind; }
    bool IsHeaderComplete() const { return m_headerComplete; }
    // The stream's OGM header (with its extra bytes after the 56) or null; its valid length.
    const ZOgmStreamHeader* GetOgmHeader() const { return m_ogmHeader; }
    LONG GetOgmHeaderLength() const { return m_ogmHeaderLength; }
    // A saved Vorbis header packet: 0 identification, 1 comment, 2 setup; null when not seen.
    const ogg_packet* GetVorbisHeaderPacket(int index) const;

    // 1 when the page is a data page, 0 when it was consumed as a header page, E_FAIL when no
    // complete packet came out of it.
    HRESULT AddHeaderPage(ogg_page* page);

    // -1 for a stream of no known kind (and for one whose rates cannot convert).
    LONGLONG GranuleToTime(LONGLONG granule) const;
    LONGLONG TimeToGranule(LONGLONG time) const;

    // Fills *mt (which must be fresh) with the stream's media type; false when there is none.
    bool BuildMediaType(CMediaType* mt) const;
    // The media type, built on the first call; null when it cannot be built. Callers serialise.
    const AM_MEDIA_TYPE* GetMediaType();

    // Packet readers: 1 a packet (granule filled in where it can be), 0 none yet, a negative libogg
    // result, or OGM_E_HEADER_PACKET / OGM_E_NO_GRANULE. The packet's data stays the stream's until
    // the next call.
    int ReadVorbisPacket(ogg_packet* packet);
    int ReadOgmPacket(ogg_packet* packet);
    // The reader of this stream's kind; 0 for a stream of no known kind.
    int ReadPacket(ogg_packet* packet);
    // Hands a data page to the packet readers (ogg_stream_pagein's result).
    int PageIn(ogg_page* page);
    // Forgets the packets in flight; kind, headers and media type stay.
    void ResetPackets();

    // Reads an OGM stream header packet (or the older "Direct Show Samples embedded in Ogg" form)
    // into a new header (delete[] through FreeStreamHeader); 0 or a negative code. *length gets the
    // header's valid byte count (56 or more).
    static int ParseStreamHeader(ZOgmStreamHeader** header, LONG* length, const ogg_packet* packet);
    static void FreeStreamHeader(ZOgmStreamHeader* header);
    // Duration in units of an OGM data packet: its length field, or the header's default length.
    // 0 for an empty packet, a packet whose length field runs past its end, or no header.
    static LONG OgmPacketDuration(const ogg_packet* packet, const ZOgmStreamHeader* header);
    // The OGM key-frame flag (bit 3 of the first byte); never for an empty packet.
    static bool IsOgmKeyFrame(const ogg_packet* packet);

private:
    void ClearPacketState();
    bool SavePacket(int index, const ogg_packet* packet);
    bool BuildOgmMediaType(CMediaType* mt) const;

    bool m_first;              // no packet with a known granule read since the last reset
    LONGLONG m_lastPacketNo;
    LONGLONG m_lastGranule;
    LONG m_lastDuration;       // half the Vorbis block size, or the OGM packet duration
    ogg_stream_state m_stream;
    ZOgmStreamHeader* m_ogmHeader;
    LONG m_ogmHeaderLength;
    vorbis_info m_vorbisInfo;
    vorbis_comment m_vorbisComment;
    ogg_packet m_headerPackets[3];  // copies; packet data owned here
    CMediaType m_mediaType;
    bool m_mediaTypeBuilt;
    int m_kind;
    LONG m_serial;
    bool m_headerComplete;
};
