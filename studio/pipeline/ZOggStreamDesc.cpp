/*
 * Tracks one logical Ogg stream by its serial number: it reads the stream's header packets to
 * learn its kind (an OGM stream header, in its own form or inside a DirectShow media type record,
 * or a Vorbis header through libvorbis), builds a DirectShow media type from it and converts
 * granule positions to 100-ns times and back. Header pages go to AddHeaderPage until it reports
 * the header complete; data pages then go to PageIn, and ReadPacket returns their packets with a
 * granule position filled in where the page gave none. The fields m_first, m_lastPacketNo,
 * m_lastGranule and m_lastDuration carry that estimate from one ReadPacket call to the next;
 * ResetPackets clears them with the libogg stream state.
 */
#include "ZOggStreamDesc.h"

#include <string.h>

#include <new>

namespace {

// The time unit of the media types and of GranuleToTime: 100-ns steps per second.
constexpr LONGLONG kUnitsPerSecond = 10000000;
// Every rebuilt or copied OGM header is at least this long, so its fixed fields can always be
// read.
constexpr LONG kOgmHeaderSize = sizeof(ZOgmStreamHeader);

// The older header form: a DirectShow media type record laid out as on 32-bit Windows, behind
// a signature. Offsets count from the packet's type byte.
const char kDirectShowSignature[] = "Direct Show Samples embedded in Ogg";
constexpr long kDsSignatureLength = sizeof(kDirectShowSignature) - 1;  // 35
constexpr long kDsBufferSize = 40;
constexpr long kDsSubtype = 68;
constexpr long kDsFormatType = 96;
constexpr long kDsFormat = 124;
constexpr DWORD kDsFormatVideoInfo = 0x05589F80;   // first 32 bits of FORMAT_VideoInfo
constexpr DWORD kDsFormatWaveFormatEx = 0x05589F81;
// VIDEOINFOHEADER fields.
constexpr long kDsAvgTimePerFrame = 164;
constexpr long kDsWidth = 176;
constexpr long kDsHeight = 180;
constexpr long kDsBitCount = 186;
constexpr long kDsVideoEnd = 188;
// WAVEFORMATEX fields.
constexpr long kDsFormatTag = 124;
constexpr long kDsChannels = 126;
constexpr long kDsSamplesPerSec = 128;
constexpr long kDsAvgBytesPerSec = 132;
constexpr long kDsBlockAlign = 136;
constexpr long kDsBitsPerSample = 138;
constexpr long kDsExtraSize = 140;
constexpr long kDsExtra = 142;

// Reads an unaligned little-endian value by copying its bytes, so p needs no alignment; callers
// check the length first.
template <class T>
T ReadLE(const unsigned char* p)
{
    T v;
    memcpy(&v, p, sizeof v);
    return v;
}

// The FOURCC media subtypes: the code in the first field of {xxxxxxxx-0000-0010-8000-00AA00389B71}.
GUID FourCCGuid(DWORD code)
{
    GUID g = {code, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
    return g;
}

// The audio subtype text holds the format tag in hexadecimal; a NUL ends it early, and anything
// that is no hex digit counts as 0 (what old muxers wrote there varies).
DWORD ParseHexTag(const char text[4])
{
    // Worked example: "0055" gives 0x55, and "55" followed by a NUL also gives 0x55, the reverse
    // of the hex text written in ParseDirectShowHeader.
    DWORD tag = 0;
    for (int i = 0; i < 4 && text[i] != '\0'; ++i) {
        const char c = text[i];
        DWORD digit = 0;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        tag = tag * 16 + digit;
    }
    return tag;
}

// Zero-filled, so fields past what a short packet supplies read as 0; freed only by
// FreeStreamHeader, which deletes it as a byte array.
ZOgmStreamHeader* NewHeader(LONG length)
{
    auto* bytes = new (std::nothrow) unsigned char[length];
    if (!bytes)
        return nullptr;
    memset(bytes, 0, length);
    return reinterpret_cast<ZOgmStreamHeader*>(bytes);
}

// The older form carries a whole DirectShow media type; the header is rebuilt from its format
// block. Every field is read only when the packet holds it.
int ParseDirectShowHeader(ZOgmStreamHeader** header, LONG* length, const unsigned char* p, long bytes)
{
    // The format type field must be inside the packet before anything is read.
    if (bytes < kDsFormat)
        return OGM_E_UNKNOWN_HEADER;
    const DWORD format = ReadLE<DWORD>(p + kDsFormatType);
    if (format == kDsFormatVideoInfo) {
        if (bytes < kDsVideoEnd)
            return OGM_E_UNKNOWN_HEADER;
        // Video keeps no extra bytes: the header is exactly the fixed size, so BuildOgmMediaType
        // appends nothing after the VIDEOINFOHEADER.
        ZOgmStreamHeader* h = NewHeader(kOgmHeaderSize);
        if (!h)
            return E_OUTOFMEMORY;
        memcpy(h->streamType, "video", 5);
        memcpy(h->subType, p + kDsSubtype, 4);
        h->size = kOgmHeaderSize;
        h->timeUnit = ReadLE<LONGLONG>(p + kDsAvgTimePerFrame);
        h->samplesPerUnit = 1;
        h->defaultLength = 1;
        h->bufferSize = ReadLE<LONG>(p + kDsBufferSize);
        h->bitsPerSample = ReadLE<WORD>(p + kDsBitCount);
        h->video.width = ReadLE<LONG>(p + kDsWidth);
        h->video.height = ReadLE<LONG>(p + kDsHeight);
        *header = h;
        *length = kOgmHeaderSize;
        return 0;
    }
    if (format == kDsFormatWaveFormatEx) {
        if (bytes < kDsExtra)
            return OGM_E_UNKNOWN_HEADER;
        // The WAVEFORMATEX extra bytes follow at kDsExtra; the header grows by that count so they
        // travel after the fixed part.
        const WORD extra = ReadLE<WORD>(p + kDsExtraSize);
        // Rejects a count larger than the bytes left, so the copy into the new header never reads
        // past the packet.
        if (bytes - kDsExtra < extra)
            return OGM_E_UNKNOWN_HEADER;
        const LONG size = kOgmHeaderSize + extra;
        ZOgmStreamHeader* h = NewHeader(size);
        if (!h)
            return E_OUTOFMEMORY;
        memcpy(h->streamType, "audio", 5);
        // The tag goes in as four lowercase hex digits, most significant first: tag 0x55 becomes
        // "0055".
        static const char kHex[] = "0123456789abcdef";
        const WORD tag = ReadLE<WORD>(p + kDsFormatTag);
        for (int i = 0; i < 4; ++i)
            h->subType[i] = kHex[(tag >> (12 - 4 * i)) & 0xF];
        h->size = size;
        h->timeUnit = kUnitsPerSecond;
        h->samplesPerUnit = ReadLE<DWORD>(p + kDsSamplesPerSec);
        h->defaultLength = 1;
        h->bufferSize = ReadLE<LONG>(p + kDsBufferSize);
        h->bitsPerSample = ReadLE<WORD>(p + kDsBitsPerSample);
        h->audio.channels = ReadLE<WORD>(p + kDsChannels);
        h->audio.blockAlign = ReadLE<WORD>(p + kDsBlockAlign);
        h->audio.avgBytesPerSec = ReadLE<LONG>(p + kDsAvgBytesPerSec);
        memcpy(reinterpret_cast<unsigned char*>(h) + kOgmHeaderSize, p + kDsExtra, extra);
        *header = h;
        *length = size;
        return 0;
    }
    return OGM_E_UNKNOWN_HEADER;
}

// Only these subtypes keep fixed-size, non-temporal samples; every other video subtype is marked
// temporally compressed with variable-size samples.
bool IsUncompressedVideo(const GUID& subtype)
{
    static const GUID* const kUncompressed[] = {
        &MEDIASUBTYPE_RGB565, &MEDIASUBTYPE_RGB555, &MEDIASUBTYPE_RGB24, &MEDIASUBTYPE_RGB32,
        &MEDIASUBTYPE_ARGB32, &MEDIASUBTYPE_YUY2,   &MEDIASUBTYPE_UYVY,  &MEDIASUBTYPE_YVYU,
    };
    for (const GUID* g : kUncompressed)
        if (IsEqualGUID(subtype, *g))
            return true;
    return false;
}

}  // namespace

// Rounds a*b/c to nearest when the product is not negative, with an exact half rounding down: 31/4
// gives 8 (remainder 3 > 2), 30/4 gives 7 (remainder 2). A c of 0 is not handled; GranuleToTime
// checks for it.
LONGLONG MulDivRound(LONGLONG a, LONGLONG b, LONGLONG c)
{
    // The product wraps like the 64-bit multiply it stands for, without undefined behaviour.
    const LONGLONG product = static_cast<LONGLONG>(static_cast<ULONGLONG>(a) * static_cast<ULONGLONG>(b));
    // The one quotient that does not fit (and traps the divide instruction).
    if (c == -1)
        return static_cast<LONGLONG>(0 - static_cast<ULONGLONG>(product));
    LONGLONG quotient = product / c;
    // A negative product leaves a negative remainder: it truncates toward zero.
    if (product % c > (c >> 1))
        ++quotient;
    return quotient;
}

ZOggStreamDesc::ZOggStreamDesc(LONG serial)
    : m_ogmHeader(nullptr),
      m_ogmHeaderLength(0),
      m_headerPackets(),
      m_mediaTypeBuilt(false),
      m_kind(KindUnknown),
      m_serial(serial),
      m_headerComplete(false)
{
    // Starts with m_first set, so no granule is estimated before the stream gives a real one.
    ClearPacketState();
    ogg_stream_init(&m_stream, serial);
    vorbis_info_init(&m_vorbisInfo);
    vorbis_comment_init(&m_vorbisComment);
}

ZOggStreamDesc::~ZOggStreamDesc()
{
    ogg_stream_clear(&m_stream);
    vorbis_comment_clear(&m_vorbisComment);
    vorbis_info_clear(&m_vorbisInfo);
    FreeStreamHeader(m_ogmHeader);
    for (ogg_packet& p : m_headerPackets)
        delete[] p.packet;
}

// Only the packet-numbering state is cleared here; the libogg stream is untouched, which is what
// the constructor needs before ogg_stream_init.
void ZOggStreamDesc::ClearPacketState()
{
    m_first = true;
    m_lastPacketNo = 0;
    m_lastGranule = 0;
    m_lastDuration = 0;
    m_ahead.clear();
    m_aheadAt = 0;
}

void ZOggStreamDesc::ResetPackets()
{
    ClearPacketState();
    ogg_stream_reset(&m_stream);
}

// A slot counts as present only once SavePacket has stored a non-null copy in it.
const ogg_packet* ZOggStreamDesc::GetVorbisHeaderPacket(int index) const
{
    if (index < 0 || index >= 3 || !m_headerPackets[index].packet)
        return nullptr;
    return &m_headerPackets[index];
}

// Keeps a private copy of a Vorbis header packet, since libogg's packet data stays valid only
// until the stream reads on.
bool ZOggStreamDesc::SavePacket(int index, const ogg_packet* packet)
{
    // At least one byte, so even an empty packet leaves a non-null pointer and
    // GetVorbisHeaderPacket sees the slot as filled.
    auto* copy = new (std::nothrow) unsigned char[packet->bytes > 0 ? packet->bytes : 1];
    if (!copy)
        return false;
    if (packet->bytes > 0)
        memcpy(copy, packet->packet, packet->bytes);
    // A repeated header packet replaces the earlier copy at that index instead of leaking it.
    delete[] m_headerPackets[index].packet;
    m_headerPackets[index] = *packet;
    m_headerPackets[index].packet = copy;
    return true;
}

// Returns 0 after each header packet taken, 1 once the header is complete (a data packet or an
// unknown first packet), E_FAIL when the stream has no whole packet yet. Only one header packet is
// handled per call; any others stay queued in m_stream and are read by the next call after its
// page is added.
HRESULT ZOggStreamDesc::AddHeaderPage(ogg_page* page)
{
    // Once complete, later pages are not paged in here; data pages go through PageIn.
    if (m_headerComplete)
        return 1;
    ogg_stream_pagein(&m_stream, page);
    ogg_packet packet;
    for (;;) {
        const int got = ogg_stream_packetout(&m_stream, &packet);
        if (got == 0)
            return E_FAIL;
        if (got < 0)
            continue;  // a gap: what follows is still worth reading
        // An empty packet (a writer continuing a stream sends them) carries no type byte: data.
        if (packet.bytes < 1 || !(packet.packet[0] & 1)) {
            m_headerComplete = true;
            return 1;
        }
        // The low three bits give the header type: 1 the stream header, 3 the comment header, 5
        // the Vorbis setup header.
        switch (packet.packet[0] & 7) {
        case 1: {
            ZOgmStreamHeader* header = nullptr;
            LONG length = 0;
            // The OGM forms are tried before Vorbis; a packet that is neither leaves the stream of
            // unknown kind and ends its header at once.
            if (ParseStreamHeader(&header, &length, &packet) == 0) {
                FreeStreamHeader(m_ogmHeader);
                m_ogmHeader = header;
                m_ogmHeaderLength = length;
                m_kind = KindOgm;
                return 0;
            }
            if (vorbis_synthesis_headerin(&m_vorbisInfo, &m_vorbisComment, &packet) == 0) {
                SavePacket(0, &packet);
                m_kind = KindVorbis;
                return 0;
            }
            m_kind = KindUnknown;
            m_headerComplete = true;
            return 1;
        }
        // For OGM the comment packet is the last header packet; for Vorbis the setup packet still
        // follows.
        case 3:
            if (m_kind == KindOgm) {
                m_headerComplete = true;
                return 0;
            }
            vorbis_synthesis_headerin(&m_vorbisInfo, &m_vorbisComment, &packet);
            SavePacket(1, &packet);
            return 0;
        case 5:
            if (m_kind == KindVorbis) {
                vorbis_synthesis_headerin(&m_vorbisInfo, &m_vorbisComment, &packet);
                SavePacket(2, &packet);
                m_headerComplete = true;
                return 0;
            }
            // A type-5 packet in a non-Vorbis stream, or any other type, is skipped and the loop
            // reads the next packet.
            break;
        default:
            break;
        }
    }
}

// Returns 0 with a new header owned by the caller (free it with FreeStreamHeader),
// OGM_E_NOT_HEADER for a data packet, OGM_E_UNKNOWN_HEADER for a header of another form, or
// E_OUTOFMEMORY.
int ZOggStreamDesc::ParseStreamHeader(ZOgmStreamHeader** header, LONG* length, const ogg_packet* packet)
{
    *header = nullptr;
    *length = 0;
    const unsigned char* p = packet->packet;
    const long bytes = packet->bytes;
    if (bytes < 1 || !(p[0] & 1))
        return OGM_E_NOT_HEADER;
    // The signature sits right after the type byte and must be followed by more bytes.
    if (bytes > kDsSignatureLength && memcmp(p + 1, kDirectShowSignature, kDsSignatureLength) == 0) {
        if ((p[0] & 7) != 1)
            return OGM_E_NOT_HEADER;
        return ParseDirectShowHeader(header, length, p, bytes);
    }
    if ((p[0] & 7) != 1)
        return OGM_E_UNKNOWN_HEADER;
    const long avail = bytes - 1;
    const char* type = reinterpret_cast<const char*>(p + 1);
    const bool known = (avail >= 5 && (memcmp(type, "video", 5) == 0 || memcmp(type, "audio", 5) == 0)) ||
                       (avail >= 4 && memcmp(type, "text", 4) == 0);
    if (!known)
        return OGM_E_UNKNOWN_HEADER;
    // The size field is trusted only as far as the packet goes; a short header reads as zeros
    // beyond what it holds, and the copy's size says what it really holds.
    LONG declared = avail >= 16 ? ReadLE<LONG>(p + 1 + 12) : 0;
    // Worked example: a declared size of 56 in a packet with 40 bytes after the type byte copies
    // 40; the header is then the larger of that and kOgmHeaderSize, the rest left zero.
    if (declared < 0)
        declared = 0;
    const LONG copied = declared < avail ? declared : static_cast<LONG>(avail);
    const LONG size = copied > kOgmHeaderSize ? copied : kOgmHeaderSize;
    ZOgmStreamHeader* h = NewHeader(size);
    if (!h)
        return E_OUTOFMEMORY;
    // Copied from after the type byte: the OGM header's fields start with the stream type text.
    memcpy(h, p + 1, copied);
    h->size = size;
    *header = h;
    *length = size;
    return 0;
}

void ZOggStreamDesc::FreeStreamHeader(ZOgmStreamHeader* header)
{
    delete[] reinterpret_cast<unsigned char*>(header);
}

// Returns the number of granule units a data packet covers: the stored length when the packet has
// one, else the header's default length, else 0 when there is no header or the packet is too short
// to hold its length.
LONG ZOggStreamDesc::OgmPacketDuration(const ogg_packet* packet, const ZOgmStreamHeader* header)
{
    if (!header || packet->bytes < 1)
        return 0;
    const unsigned char* p = packet->packet;
    // The length's byte count comes from bits 6 and 7 of the first byte, plus 4 when bit 1 is set:
    // 0x48 gives 1, 0xC2 gives 7.
    const int lengthBytes = ((p[0] & 2) << 1) | (p[0] >> 6);
    if (lengthBytes == 0)
        return header->defaultLength;
    if (packet->bytes < 1 + lengthBytes)
        return 0;
    ULONGLONG duration = 0;
    // The length bytes follow the type byte, least significant first; only the low 32 bits are
    // returned.
    for (int i = lengthBytes; i >= 1; --i)
        duration = (duration << 8) | p[i];
    return static_cast<LONG>(static_cast<DWORD>(duration));
}

bool ZOggStreamDesc::IsOgmKeyFrame(const ogg_packet* packet)
{
    return packet->bytes >= 1 && (packet->packet[0] & 0x08) != 0;
}

// Returns -1 for a stream whose kind gives no rate. Example: Vorbis at 44100 Hz turns granule
// 44100 into 10000000, one second.
LONGLONG ZOggStreamDesc::GranuleToTime(LONGLONG granule) const
{
    if (m_kind == KindVorbis && m_vorbisInfo.rate != 0)
        return MulDivRound(granule, kUnitsPerSecond, m_vorbisInfo.rate);
    if (m_kind == KindOgm && m_ogmHeader->samplesPerUnit != 0)
        return MulDivRound(granule, m_ogmHeader->timeUnit, m_ogmHeader->samplesPerUnit);
    return -1;
}

LONGLONG ZOggStreamDesc::TimeToGranule(LONGLONG time) const
{
    if (m_kind == KindVorbis)
        return MulDivRound(time, m_vorbisInfo.rate, kUnitsPerSecond);
    if (m_kind == KindOgm && m_ogmHeader->timeUnit != 0)
        return MulDivRound(time, m_ogmHeader->samplesPerUnit, m_ogmHeader->timeUnit);
    return -1;
}

// Vorbis gets the application's own subtype and format block filled from the parsed identification
// header; OGM gets a standard DirectShow type.
bool ZOggStreamDesc::BuildMediaType(CMediaType* mt) const
{
    if (m_kind == KindVorbis) {
        ZOggVorbisFormat format = {};
        format.channels = static_cast<WORD>(m_vorbisInfo.channels);
        format.samplesPerSec = static_cast<DWORD>(m_vorbisInfo.rate);
        format.minBitsPerSec = m_vorbisInfo.bitrate_lower;
        format.avgBitsPerSec = m_vorbisInfo.bitrate_nominal;
        format.maxBitsPerSec = m_vorbisInfo.bitrate_upper;
        mt->SetType(&MEDIATYPE_Audio);
        mt->SetSubtype(&MEDIASUBTYPE_ZOggVorbis);
        mt->SetFormatType(&FORMAT_ZOggVorbis);
        return mt->SetFormat(reinterpret_cast<BYTE*>(&format), sizeof format) != FALSE;
    }
    if (m_kind == KindOgm)
        return BuildOgmMediaType(mt);
    return false;
}

bool ZOggStreamDesc::BuildOgmMediaType(CMediaType* mt) const
{
    const ZOgmStreamHeader& h = *m_ogmHeader;
    const BYTE* extra = reinterpret_cast<const BYTE*>(m_ogmHeader) + kOgmHeaderSize;
    // The bytes kept beyond the fixed header: WAVEFORMATEX extras, or whatever a native header
    // declared past its fixed part.
    const ULONG extraLength = static_cast<ULONG>(m_ogmHeaderLength - kOgmHeaderSize);
    if (memcmp(h.streamType, "video", 5) == 0) {
        DWORD fourcc;
        memcpy(&fourcc, h.subType, 4);
        const GUID subtype = FourCCGuid(fourcc);
        mt->SetType(&MEDIATYPE_Video);
        mt->SetSubtype(&subtype);
        if (!IsUncompressedVideo(subtype)) {
            mt->SetTemporalCompression(TRUE);
            mt->SetVariableSize();
        }
        mt->SetFormatType(&FORMAT_VideoInfo);
        BYTE* block = mt->AllocFormatBuffer(sizeof(VIDEOINFOHEADER) + extraLength);
        if (!block)
            return false;
        // Only the VIDEOINFOHEADER is zeroed; the appended extra bytes are copied over right
        // after.
        memset(block, 0, sizeof(VIDEOINFOHEADER));
        auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(block);
        vih->AvgTimePerFrame = h.timeUnit;
        vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        vih->bmiHeader.biWidth = h.video.width;
        vih->bmiHeader.biHeight = h.video.height;
        vih->bmiHeader.biPlanes = 1;
        vih->bmiHeader.biBitCount = h.bitsPerSample;
        vih->bmiHeader.biCompression = fourcc;
        memcpy(block + sizeof(VIDEOINFOHEADER), extra, extraLength);
        return true;
    }
    if (memcmp(h.streamType, "audio", 5) == 0) {
        // The subtype text holds the format tag in hex, so "0055" yields tag 0x55 and the
        // FOURCC-style subtype built from it.
        const DWORD tag = ParseHexTag(h.subType);
        const GUID subtype = FourCCGuid(tag);
        mt->SetType(&MEDIATYPE_Audio);
        mt->SetSubtype(&subtype);
        mt->SetFormatType(&FORMAT_WaveFormatEx);
        BYTE* block = mt->AllocFormatBuffer(sizeof(WAVEFORMATEX) + extraLength);
        if (!block)
            return false;
        // Built on the stack and copied whole, so fields the header does not fill stay zero.
        WAVEFORMATEX wfx = {};
        wfx.wFormatTag = static_cast<WORD>(tag);
        wfx.nChannels = h.audio.channels;
        wfx.nSamplesPerSec = static_cast<DWORD>(h.samplesPerUnit);
        wfx.nAvgBytesPerSec = static_cast<DWORD>(h.audio.avgBytesPerSec);
        wfx.nBlockAlign = h.audio.blockAlign;
        wfx.wBitsPerSample = h.bitsPerSample;
        wfx.cbSize = static_cast<WORD>(extraLength);
        memcpy(block, &wfx, sizeof wfx);
        memcpy(block + sizeof wfx, extra, extraLength);
        return true;
    }
    if (memcmp(h.streamType, "text", 4) == 0) {
        mt->SetType(&MEDIATYPE_Text);
        return true;
    }
    return false;
}

// Built once and cached; on failure null is returned and the next call tries again.
const AM_MEDIA_TYPE* ZOggStreamDesc::GetMediaType()
{
    if (!m_mediaTypeBuilt) {
        CMediaType built;
        if (!BuildMediaType(&built) || FAILED(m_mediaType.Set(built)))
            return nullptr;
        m_mediaTypeBuilt = true;
    }
    return &m_mediaType;
}

// Returns libogg's result: 0 when the page was taken, negative when it was refused (for example a
// page of another serial).
int ZOggStreamDesc::PageIn(ogg_page* page)
{
    return ogg_stream_pagein(&m_stream, page);
}

// Returns 0 when no whole packet is waiting, and always 0 for a stream of unknown kind.
int ZOggStreamDesc::ReadPacket(ogg_packet* packet)
{
    if (m_kind == KindVorbis)
        return ReadVorbisPacket(packet);
    if (m_kind == KindOgm)
        return ReadOgmPacket(packet);
    return 0;
}

// The next packet of the stream; a header packet met among the data restarts the granule count.
int ZOggStreamDesc::NextDataPacket(ogg_packet* packet)
{
    // A negative result is a gap in the page sequence and is passed straight back.
    const int got = ogg_stream_packetout(&m_stream, packet);
    if (got <= 0)
        return got;
    // The restarted stream's packet numbering continues from this packet, with granule 0 and no
    // duration carried over.
    if (packet->bytes >= 1 && (packet->packet[0] & 1)) {
        m_first = false;
        m_lastPacketNo = packet->packetno;
        m_lastGranule = 0;
        m_lastDuration = 0;
        return OGM_E_HEADER_PACKET;
    }
    return got;
}

// Fills a missing granule position only for a packet that follows the previous one directly after
// a known granule; otherwise returns OGM_E_NO_GRANULE with granulepos -1.
int ZOggStreamDesc::ReadVorbisPacket(ogg_packet* packet)
{
    const int got = NextDataPacket(packet);
    if (got <= 0)
        return got;
    // An empty packet lasts nothing; so does one libvorbis cannot size.
    long block = packet->bytes >= 1 ? vorbis_packet_blocksize(&m_vorbisInfo, packet) : 0;
    if (block < 0)
        block = 0;
    // Example: a previous block of 2048 (m_lastDuration 1024) and a block of 256 add (128 + 1024)
    // / 2 = 576 to the last granule.
    if (packet->granulepos == -1 && packet->packetno == m_lastPacketNo + 1 && !m_first) {
        LONGLONG granule = m_lastGranule;
        // Each packet yields a quarter of its own block and a quarter of the one before.
        if (m_lastDuration != 0)
            granule += (block / 2 + m_lastDuration) / 2;
        packet->granulepos = granule;
    }
    if (packet->granulepos != -1)
        m_first = false;
    m_lastPacketNo = packet->packetno;
    m_lastGranule = packet->granulepos;
    // Half of this packet's block, kept so the next packet's estimate can take a quarter of it.
    m_lastDuration = block / 2;
    return packet->granulepos == -1 ? OGM_E_NO_GRANULE : got;
}

// Collects packets from the stream until one carries a granule position, then counts the earlier
// ones back from it by their own durations. Example: three packets of default length 1 before one
// at granule 100 get 99, 98 and 97.
void ZOggStreamDesc::ReadAhead(const ogg_packet& first)
{
    m_ahead.assign(1, first);
    m_aheadAt = 0;
    ogg_packet next;
    while (m_ahead.back().granulepos == -1 && ogg_stream_packetout(&m_stream, &next) > 0) {
        // A header packet among the data (a restart) is passed over, as NextDataPacket would.
        if (next.bytes >= 1 && (next.packet[0] & 1))
            break;
        m_ahead.push_back(next);
    }
    // Stops at the first packet without a granule, so when none of the collected packets had one,
    // all keep -1.
    for (size_t i = m_ahead.size() - 1; i > 0 && m_ahead[i].granulepos != -1; --i)
        m_ahead[i - 1].granulepos = m_ahead[i].granulepos - OgmPacketDuration(&m_ahead[i - 1], m_ogmHeader);
}

// Look-ahead packets are handed out first; only when they are used up is the stream read again.
int ZOggStreamDesc::ReadOgmPacket(ogg_packet* packet)
{
    int got = 1;
    if (m_aheadAt < m_ahead.size()) {
        *packet = m_ahead[m_aheadAt++];
    } else {
        m_ahead.clear();
        m_aheadAt = 0;
        got = NextDataPacket(packet);
        if (got <= 0)
            return got;
        // A reader that joins a stream (a recording begun mid-cast) gets granules only for the
        // last packet of each page: those before it on its first page are counted back from it,
        // so that they do not all take time 0.
        if (packet->granulepos == -1 && m_first) {
            ReadAhead(*packet);
            *packet = m_ahead[m_aheadAt++];
        }
    }
    // The duration is taken before the granule is touched, for the next packet's estimate.
    const LONG duration = OgmPacketDuration(packet, m_ogmHeader);
    // A packet that follows directly gets the previous granule plus the previous packet's
    // duration.
    if (packet->granulepos == -1 && packet->packetno == m_lastPacketNo + 1 && !m_first)
        packet->granulepos = m_lastGranule + m_lastDuration;
    // A packet still without a granule is given 0 instead of -1, so OGM packets, unlike Vorbis
    // ones, always carry a granule position.
    if (packet->granulepos != -1)
        m_first = false;
    else
        packet->granulepos = 0;
    m_lastPacketNo = packet->packetno;
    m_lastGranule = packet->granulepos;
    m_lastDuration = duration;
    return got;
}
