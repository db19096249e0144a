/*
 * Builds the Ogg data the buffer tests feed in. Make* functions fill a TestStream with header and
 * data packets and with the granule-to-time ratio: OGM packets are laid out byte by byte, and
 * Vorbis packets come from libvorbis. TestStream::Page then runs the packets through libogg into
 * pages and stamps each page's time. Mux orders the pages of several paged streams, and Concat
 * joins pages into one byte string. So the order of calls is Make*, then Page, then Mux or Concat.
 * PageCrcIsValid recomputes a page's checksum.
 */
#include "OggFixtures.h"

#include <math.h>
#include <string.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>

#include "ZOggStreamDesc.h"

namespace {

// Copies the value's bytes in host order, which is little-endian on the Windows targets. The
// caller must make sure that at + sizeof(T) lies inside out.
template <class T>
void PutLE(Bytes& out, size_t at, T value)
{
    memcpy(out.data() + at, &value, sizeof value);
}

// libogg's ogg_page points into the stream state, which the next flush or pageout call reuses, so
// header and body are copied out at once.
TestPage TakePage(const ogg_page& og, LONG serial, bool isHeader)
{
    TestPage p;
    p.header.assign(og.header, og.header + og.header_len);
    p.body.assign(og.body, og.body + og.body_len);
    p.serial = serial;
    p.granule = ogg_page_granulepos(&og);
    p.isHeader = isHeader;
    return p;
}

}  // namespace

Bytes TestPage::Joined() const
{
    Bytes all(header);
    all.insert(all.end(), body.begin(), body.end());
    return all;
}

// The returned pointers stay valid only while this page lives and its vectors are not resized.
ogg_page TestPage::View()
{
    ogg_page og;
    og.header = header.data();
    og.header_len = static_cast<long>(header.size());
    og.body = body.data();
    og.body_len = static_cast<long>(body.size());
    return og;
}

// Appends to pages and never clears them, so calling Page twice would duplicate the stream's
// pages.
void TestStream::Page(bool ownHeaderPages, int perPage)
{
    TestStream& s = *this;
    ogg_stream_state os;
    ogg_stream_init(&os, s.serial);
    ogg_page og;
    auto flush = [&](bool isHeader) {
        while (ogg_stream_flush(&os, &og))
            s.pages.push_back(TakePage(og, s.serial, isHeader));
    };
    for (size_t i = 0; i < s.headers.size(); ++i) {
        ogg_packet op = {};
        op.packet = s.headers[i].data.data();
        op.bytes = static_cast<long>(s.headers[i].data.size());
        // Only the first header packet marks the beginning of the stream.
        op.b_o_s = i == 0;
        op.granulepos = 0;
        op.packetno = static_cast<ogg_int64_t>(i);
        ogg_stream_packetin(&os, &op);
        // With ownHeaderPages false and three Vorbis headers, this flushes after packet 0 and
        // after packet 2, giving the pages [id] and [comment, setup].
        if (ownHeaderPages || i == 0 || i + 1 == s.headers.size())
            flush(true);
    }
    for (size_t i = 0; i < s.packets.size(); ++i) {
        ogg_packet op = {};
        op.packet = s.packets[i].data.data();
        op.bytes = static_cast<long>(s.packets[i].data.size());
        op.granulepos = s.packets[i].granule;
        op.packetno = static_cast<ogg_int64_t>(s.headers.size() + i);
        ogg_stream_packetin(&os, &op);
        // With perPage 3 and 10 packets, this flushes after packets 3, 6 and 9; the final flush
        // below carries packet 10.
        if (perPage > 0) {
            if ((i + 1) % perPage == 0)
                flush(false);
        } else {
            // pageout emits a page only once libogg judges it full, so a large packet spreads over
            // several pages. A page on which no packet ends gets granule -1.
            while (ogg_stream_pageout(&os, &og))
                s.pages.push_back(TakePage(og, s.serial, false));
        }
    }
    // Empties whatever the data loop left behind, including a partial group when perPage does not
    // divide the packet count.
    flush(false);
    ogg_stream_clear(&os);
    // For example, OGM video granule 5 × 400000 / 1 gives 2,000,000 (0.2 s). Pages with granule -1
    // keep time -1.
    for (TestPage& p : s.pages)
        p.time = p.granule >= 0 ? MulDivRound(p.granule, s.timeNum, s.timeDen) : -1;
}

// Layout: 0x01 at 0, type in 1–8, subtype in 9–12, then little-endian fields at 13, 17, 25, 33,
// 37, 41 (two bytes), 45 and 49, and extra bytes from 57. The bytes in between stay zero. A short
// type or subtype is NUL-padded because the vector starts zeroed; a longer one is cut off.
Bytes OgmHeaderPacket(const OgmHeaderFields& f)
{
    Bytes p(57 + f.extra.size(), 0);
    p[0] = 0x01;
    memcpy(&p[1], f.type.data(), std::min<size_t>(8, f.type.size()));
    memcpy(&p[9], f.subtype.data(), std::min<size_t>(4, f.subtype.size()));
    // With no extra bytes, the default size field is 56.
    PutLE<LONG>(p, 13, f.sizeField >= 0 ? f.sizeField : static_cast<LONG>(56 + f.extra.size()));
    PutLE<LONGLONG>(p, 17, f.timeUnit);
    PutLE<LONGLONG>(p, 25, f.samplesPerUnit);
    PutLE<LONG>(p, 33, f.defaultLength);
    PutLE<LONG>(p, 37, f.bufferSize);
    PutLE<WORD>(p, 41, f.bitsPerSample);
    PutLE<LONG>(p, 45, f.widthOrChannelsAlign);
    PutLE<LONG>(p, 49, f.heightOrAvgBytes);
    std::copy(f.extra.begin(), f.extra.end(), p.begin() + 57);
    return p;
}

Bytes OgmDataPacket(const Bytes& data, bool key, int lengthBytes, ULONGLONG duration)
{
    Bytes p;
    // With lengthBytes 2 and a key frame, the flag byte is 0x80 | 0x08 = 0x88. Bit 2 of
    // lengthBytes moves to 0x02, so lengthBytes 4 gives 0x02.
    p.push_back(static_cast<BYTE>((key ? 0x08 : 0) | ((lengthBytes & 3) << 6) | ((lengthBytes & 4) ? 0x02 : 0)));
    // The duration is written little-endian in lengthBytes bytes: 800 with two bytes gives 0x20
    // 0x03. Higher bytes are dropped.
    for (int i = 0; i < lengthBytes; ++i)
        p.push_back(static_cast<BYTE>(duration >> (8 * i)));
    p.insert(p.end(), data.begin(), data.end());
    return p;
}

Bytes OgmCommentPacket()
{
    // The first byte is the packet type. sizeof − 1 leaves out the string's terminating NUL.
    const char text[] = "\x03ZTests 1.0";
    return Bytes(text, text + sizeof text - 1);
}

TestStream MakeOgmVideo(LONG serial, int frames, int width, int height, const char* fourcc)
{
    std::vector<Bytes> data;
    for (int i = 0; i < frames; ++i) {
        // The default 16×16 frame takes 512 bytes; adding 7·i shifts the pattern so that no two
        // neighbouring frames are equal.
        Bytes frame(static_cast<size_t>(width) * height * 2);
        for (size_t k = 0; k < frame.size(); ++k)
            frame[k] = static_cast<BYTE>((k + i * 7) & 0xFF);
        data.push_back(std::move(frame));
    }
    return MakeOgmVideoFrames(serial, data, width, height, fourcc, 10);
}

// Granule i is the frame's start in frames. lengthBytes 0 means the duration argument of 1 is
// never written.
TestStream MakeOgmVideoFrames(LONG serial, const std::vector<Bytes>& frames, int width, int height,
                              const char* fourcc, int keyEvery)
{
    TestStream s;
    s.serial = serial;
    OgmHeaderFields f;
    f.type = "video";
    f.subtype = fourcc;
    f.timeUnit = 400000;  // 25 frames a second
    f.samplesPerUnit = 1;
    f.bufferSize = width * height * 2;
    // Only the literal "YUY2" gets 16 bits per pixel; every other FourCC gets 24.
    f.bitsPerSample = strcmp(fourcc, "YUY2") == 0 ? 16 : 24;
    f.widthOrChannelsAlign = width;
    f.heightOrAvgBytes = height;
    s.headers.push_back({OgmHeaderPacket(f), 0});
    s.headers.push_back({OgmCommentPacket(), 0});
    for (size_t i = 0; i < frames.size(); ++i)
        s.packets.push_back({OgmDataPacket(frames[i], i % keyEvery == 0, 0, 1), static_cast<LONGLONG>(i)});
    // 400000 × 100 ns = 0.04 s per granule unit.
    s.timeNum = f.timeUnit;
    s.timeDen = f.samplesPerUnit;
    return s;
}

// Mono 16-bit PCM: one block per packet, each flagged as a key, with a 2-byte duration of
// samplesPerBlock. Its granule is the block's first sample. At 8000 Hz, granule 800 maps to 800 ×
// 10000000 / 8000 = 1,000,000 (0.1 s).
TestStream MakeOgmPcm(LONG serial, int blocks, int rate, int samplesPerBlock)
{
    TestStream s;
    s.serial = serial;
    OgmHeaderFields f;
    f.type = "audio";
    f.subtype = "0001";
    f.timeUnit = 10000000;
    f.samplesPerUnit = rate;
    f.bufferSize = 30720;
    f.bitsPerSample = 16;
    // 1 channel in the low word, block align 2 in the high word.
    f.widthOrChannelsAlign = 1 | (2 << 16);
    f.heightOrAvgBytes = rate * 2;
    s.headers.push_back({OgmHeaderPacket(f), 0});
    s.headers.push_back({OgmCommentPacket(), 0});
    for (int i = 0; i < blocks; ++i) {
        Bytes pcm(static_cast<size_t>(samplesPerBlock) * 2);
        for (int k = 0; k < samplesPerBlock; ++k) {
            // t counts samples across blocks, so the 440 Hz tone runs on without a phase jump at
            // block edges.
            const double t = static_cast<double>(i * samplesPerBlock + k) / rate;
            const short v = static_cast<short>(8000 * sin(2 * 3.14159265358979 * 440 * t));
            memcpy(&pcm[k * 2], &v, 2);
        }
        s.packets.push_back({OgmDataPacket(pcm, true, 2, samplesPerBlock), static_cast<LONGLONG>(i) * samplesPerBlock});
    }
    s.timeNum = f.timeUnit;
    s.timeDen = f.samplesPerUnit;
    return s;
}

// Each line lasts 1000 units of 1 ms and starts at i × 1000, so line i is timed at i seconds (1000
// × 10000 = 10,000,000).
TestStream MakeOgmText(LONG serial, int lines)
{
    TestStream s;
    s.serial = serial;
    OgmHeaderFields f;
    f.type = "text";
    f.subtype = std::string(4, '\0');
    f.timeUnit = 10000;  // milliseconds
    f.samplesPerUnit = 1;
    f.bufferSize = 4096;
    s.headers.push_back({OgmHeaderPacket(f), 0});
    s.headers.push_back({OgmCommentPacket(), 0});
    for (int i = 0; i < lines; ++i) {
        const std::string text = "Line " + std::to_string(i);
        s.packets.push_back({OgmDataPacket(Bytes(text.begin(), text.end()), true, 2, 1000), static_cast<LONGLONG>(i) * 1000});
    }
    s.timeNum = f.timeUnit;
    s.timeDen = f.samplesPerUnit;
    return s;
}

// Builds three header packets, each with granule 0, and data packets with the sample granules
// libvorbis assigns. commentBytes of 150000 makes a comment packet larger than any page.
TestStream MakeVorbis(LONG serial, double seconds, int rate, int channels, size_t commentBytes)
{
    TestStream s;
    s.serial = serial;
    vorbis_info vi;
    vorbis_info_init(&vi);
    vorbis_encode_init_vbr(&vi, channels, rate, 0.2f);
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_comment_add_tag(&vc, "ENCODER", "zc tests");
    if (commentBytes) {
        const std::string pad(commentBytes, 'x');
        vorbis_comment_add_tag(&vc, "PADDING", pad.c_str());
    }
    vorbis_dsp_state vd;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block vb;
    vorbis_block_init(&vd, &vb);
    ogg_packet h[3];
    vorbis_analysis_headerout(&vd, &vc, &h[0], &h[1], &h[2]);
    // The header packets point into encoder memory, so they are copied before analysis goes on.
    for (ogg_packet& p : h)
        s.headers.push_back({Bytes(p.packet, p.packet + p.bytes), 0});

    // Moves every block libvorbis has ready into packets. Calling it after each write keeps the
    // encoder's backlog small.
    auto drain = [&] {
        ogg_packet op;
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            while (vorbis_bitrate_flushpacket(&vd, &op))
                s.packets.push_back({Bytes(op.packet, op.packet + op.bytes), op.granulepos});
        }
    };
    // 1.2 s at 44100 Hz gives 52920 samples: 51 chunks of 1024 and one of 696.
    const long total = static_cast<long>(seconds * rate);
    for (long done = 0; done < total;) {
        const int n = static_cast<int>(std::min<long>(1024, total - done));
        float** buf = vorbis_analysis_buffer(&vd, n);
        for (int k = 0; k < n; ++k) {
            const float v = 0.3f * static_cast<float>(sin(2 * 3.14159265358979 * 330 * (done + k) / rate));
            for (int c = 0; c < channels; ++c)
                buf[c][k] = v;
        }
        vorbis_analysis_wrote(&vd, n);
        done += n;
        drain();
    }
    // Writing 0 samples marks the end of input, so the last drain flushes the final packets.
    vorbis_analysis_wrote(&vd, 0);
    drain();
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    s.timeNum = 10000000;
    s.timeDen = rate;
    return s;
}

// Every stream must already be paged; front() assumes at least one page. BOS pages come out in
// argument order, then each stream's leading header pages.
std::vector<TestPage> Mux(std::vector<TestStream*> streams)
{
    std::vector<TestPage> out;
    for (TestStream* s : streams)
        out.push_back(s->pages.front());
    for (TestStream* s : streams)
        for (size_t i = 1; i < s->pages.size() && s->pages[i].isHeader; ++i)
            out.push_back(s->pages[i]);
    // Data pages by time; a page with no time goes with the page before it in its stream.
    struct Ref {
        const TestPage* page;
        // The sort key is the stream's last known time, starting at 0. Times 0, 1200000, -1 give
        // keys 0, 1200000, 1200000, so an untimed page sorts right after the page before it.
        LONGLONG key;
        size_t stream, index;
    };
    std::vector<Ref> data;
    for (size_t si = 0; si < streams.size(); ++si) {
        LONGLONG key = 0;
        for (size_t i = 0; i < streams[si]->pages.size(); ++i) {
            const TestPage& p = streams[si]->pages[i];
            if (p.isHeader)
                continue;
            if (p.time >= 0)
                key = p.time;
            data.push_back({&p, key, si, i});
        }
    }
    // Ties are broken by stream index and then page index, so the order is fully determined.
    std::stable_sort(data.begin(), data.end(), [](const Ref& a, const Ref& b) {
        return a.key != b.key ? a.key < b.key : (a.stream != b.stream ? a.stream < b.stream : a.index < b.index);
    });
    for (const Ref& r : data)
        out.push_back(*r.page);
    return out;
}

Bytes Concat(const std::vector<TestPage>& pages)
{
    Bytes all;
    for (const TestPage& p : pages) {
        all.insert(all.end(), p.header.begin(), p.header.end());
        all.insert(all.end(), p.body.begin(), p.body.end());
    }
    return all;
}

// libogg writes the recomputed CRC into header bytes 22–25, so the check works on copies and
// compares the result with the caller's bytes. Fewer than 27 bytes cannot hold a page header.
bool PageCrcIsValid(const BYTE* header, long headerLength, const BYTE* body, long bodyLength)
{
    if (headerLength < 27)
        return false;
    Bytes h(header, header + headerLength);
    Bytes b(body, body + bodyLength);
    ogg_page og;
    og.header = h.data();
    og.header_len = headerLength;
    og.body = b.data();
    og.body_len = bodyLength;
    ogg_page_checksum_set(&og);
    return memcmp(h.data() + 22, header + 22, 4) == 0;
}
