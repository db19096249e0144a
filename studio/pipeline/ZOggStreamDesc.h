// One logical stream of the Ogg data in the stream buffer, as learned from its header packets:
// which pages carry headers, how granule positions become time, which media type the stream has,
// and how its packets are read back with their granule positions filled in. Vorbis streams and
// OGM streams ("video", "audio", "text" behind the Ogg DirectShow stream header) are known.
#pragma once

#include <windows.h>
#include <stddef.h>

#include <vector>
#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include "dsbase.h"
#include "OgmStreamHeader.h"
#include "OggVorbisFormat.h"

// Results of the header and packet functions.
constexpr int OGM_E_HEADER_PACKET = -2049;   // a packet reader met a header packet and skipped it
constexpr int OGM_E_NOT_HEADER = -2050;      // the packet is not a stream header packet
constexpr int OGM_E_UNKNOWN_HEADER = -2051;  // a header packet of no known kind
constexpr int OGM_E_NO_GRANULE = -2052;      // a Vorbis packet whose granule stays undetermined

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
    int NextDataPacket(ogg_packet* packet);
    // Reads on from a first packet without a granule to the packet that ends its page, and counts
    // their granules back from that one's.
    void ReadAhead(const ogg_packet& first);
    void ClearPacketState();
    bool SavePacket(int index, const ogg_packet* packet);
    bool BuildOgmMediaType(CMediaType* mt) const;

    bool m_first;              // no packet with a known granule read since the last reset
    LONGLONG m_lastPacketNo;
    LONGLONG m_lastGranule;
    LONG m_lastDuration;       // half the Vorbis block size, or the OGM packet duration
    // OGM packets read ahead by ReadAhead (their data is the stream state's until the next page
    // goes in, which happens only once they are handed out), and the next one to hand out.
    std::vector<ogg_packet> m_ahead;
    size_t m_aheadAt = 0;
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
