// Ogg fixtures built in the test: OGM streams packed by hand (video with a FourCC, PCM audio, text)
// and Vorbis encoded with libvorbis, paged with libogg and muxed the way a writer orders them.
#pragma once

#include <windows.h>
#include <ogg/ogg.h>

#include <string>
#include <vector>

using Bytes = std::vector<BYTE>;

struct TestPacket {
    Bytes data;
    LONGLONG granule;  // what the writer meant; libogg keeps only each page's last one
};

struct TestPage {
    Bytes header;
    Bytes body;
    LONG serial = 0;
    LONGLONG granule = -1;
    bool isHeader = false;   // carries (part of) a header packet
    LONGLONG time = -1;      // 100 ns, from the granule by the stream's rate; -1 when none
    Bytes Joined() const;
    ogg_page View();         // points into header and body
};

// One logical stream: its packets, paged.
struct TestStream {
    LONG serial = 0;
    std::vector<TestPacket> headers;  // header packets, BOS first
    std::vector<TestPacket> packets;  // data packets
    std::vector<TestPage> pages;
    // granule -> 100 ns for the page times (OGM: time unit / samples per unit; Vorbis: 1e7 / rate)
    LONGLONG timeNum = 0, timeDen = 1;

    // Pages the stream: header packets flushed each on its own page as the writer does, or (like
    // oggenc) the first alone and the others together; data packets flushed every `perPage`
    // packets (0: libogg's own page filling). Page times come from timeNum / timeDen.
    void Page(bool ownHeaderPages = true, int perPage = 0);
};

// The OGM stream header packet: type byte 0x01, then the 56 bytes (and extra bytes).
struct OgmHeaderFields {
    std::string type;      // "video", "audio", "text"
    std::string subtype;   // exactly 4 bytes (NUL-padded when shorter)
    LONGLONG timeUnit = 0;
    LONGLONG samplesPerUnit = 0;
    LONG defaultLength = 1;
    LONG bufferSize = 0;
    WORD bitsPerSample = 0;
    LONG widthOrChannelsAlign = 0;  // video width; audio channels | block align << 16
    LONG heightOrAvgBytes = 0;      // video height; audio average bytes per second
    Bytes extra;
    LONG sizeField = -1;            // -1: 56 + extra
};
Bytes OgmHeaderPacket(const OgmHeaderFields& f);
// An OGM data packet: flag byte (key 0x08, lengthBytes in bits 6-7 and bit 1), duration, data.
Bytes OgmDataPacket(const Bytes& data, bool key, int lengthBytes, ULONGLONG duration);
Bytes OgmCommentPacket();

// OGM streams of the kinds the studio meets. frames/blocks of data with granules on the writer's
// grid (the packet's start in units).
TestStream MakeOgmVideo(LONG serial, int frames, int width = 16, int height = 16, const char* fourcc = "YUY2");
// OGM video of the given frames, 25 a second, every keyEvery-th one flagged as a key frame.
TestStream MakeOgmVideoFrames(LONG serial, const std::vector<Bytes>& frames, int width, int height,
                              const char* fourcc, int keyEvery);
TestStream MakeOgmPcm(LONG serial, int blocks, int rate = 8000, int samplesPerBlock = 800);
TestStream MakeOgmText(LONG serial, int lines);
// Vorbis from libvorbis: a sine, `seconds` long. commentBytes pads the comment packet.
TestStream MakeVorbis(LONG serial, double seconds, int rate = 44100, int channels = 2, size_t commentBytes = 0);

// The pages of several streams in the order an Ogg writer emits them: every BOS page, the other
// header pages, then the data pages by time.
std::vector<TestPage> Mux(std::vector<TestStream*> streams);
Bytes Concat(const std::vector<TestPage>& pages);

// Ogg CRC of a page as libogg computes it, for checking bytes handed out by the buffer.
bool PageCrcIsValid(const BYTE* header, long headerLength, const BYTE* body, long bodyLength);
