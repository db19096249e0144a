/*
 * Tests the Vorbis encoding pieces by decoding their output with libvorbis. ZVorbisEncoder is
 * configured with SetSettings and SetInputFormat before Setup, then takes PCM through Feed and
 * Drain and hands out packets through GetPacket. Its header block is split into three
 * length-prefixed packets and fed to the Decoder, and its audio packets are decoded and compared
 * with the sine that went in. ZVorbisStreamEncoder is driven the way the writer's packet loop
 * drives it, and must give exactly the packets of a bare encoder fed the same chunks.
 * ZVorbisPassStream rebuilds headers from a format block and consumes header packets.
 */
#include <gtest/gtest.h>

#include <dsbase.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "ZVorbisEncoder.h"
#include "ZVorbisPassStream.h"
#include "ZVorbisStreamEncoder.h"

namespace {

// nBlockAlign is channels * bits / 8, so 2 channels at 16 bits give 4, and 44100 Hz then gives
// 176400 bytes a second. The tag is a parameter so that tests can build formats the encoder must
// refuse.
WAVEFORMATEX Pcm(int channels, DWORD rate, int bits, WORD tag = WAVE_FORMAT_PCM)
{
    WAVEFORMATEX wf = {};
    wf.wFormatTag = tag;
    wf.nChannels = (WORD)channels;
    wf.nSamplesPerSec = rate;
    wf.wBitsPerSample = (WORD)bits;
    wf.nBlockAlign = (WORD)(channels * bits / 8);
    wf.nAvgBytesPerSec = rate * wf.nBlockAlign;
    return wf;
}

// Interleaved sine, a different frequency per channel.
std::vector<BYTE> Sine(const WAVEFORMATEX& wf, int frames, double amplitude, int offset = 0)
{
    // Channel c gets 440 * (c + 1) Hz. The offset keeps consecutive chunks on one continuous
    // waveform. 8-bit samples are unsigned around 128, and 16-bit samples are signed
    // little-endian. Every other width takes the 3-byte signed branch.
    std::vector<BYTE> out;
    for (int i = offset; i < offset + frames; ++i)
        for (int c = 0; c < wf.nChannels; ++c) {
            const double s = amplitude * sin(2 * 3.14159265358979323846 * (440.0 * (c + 1)) * i / wf.nSamplesPerSec);
            if (wf.wBitsPerSample == 8) {
                out.push_back((BYTE)lround(s * 127 + 128));
            } else if (wf.wBitsPerSample == 16) {
                const int v = (int)lround(s * 32767);
                out.push_back((BYTE)v);
                out.push_back((BYTE)(v >> 8));
            } else {
                const int v = (int)lround(s * 8388607);
                out.push_back((BYTE)v);
                out.push_back((BYTE)(v >> 8));
                out.push_back((BYTE)(v >> 16));
            }
        }
    return out;
}

// The block is a run of packets, each behind a 2-byte big-endian length. A length that runs past
// the end stops the split, and the EXPECT then fails because not all of the block was consumed.
std::vector<std::vector<BYTE>> SplitHeader(const BYTE* block, LONG length)
{
    std::vector<std::vector<BYTE>> out;
    LONG i = 0;
    while (i + 2 <= length) {
        const LONG n = (block[i] << 8) | block[i + 1];
        i += 2;
        if (i + n > length)
            break;
        out.emplace_back(block + i, block + i + n);
        i += n;
    }
    EXPECT_EQ(length, i) << "header block ends inside a packet";
    return out;
}

// Decodes with libvorbis: header packets, then audio packets in order.
struct Decoder {
    // vd and vb start zeroed and are cleared only when ready, because they are initialised only
    // after Headers accepts all three packets.
    vorbis_info vi;
    vorbis_comment vc;
    vorbis_dsp_state vd = {};
    vorbis_block vb = {};
    bool ready = false;
    std::vector<std::vector<float>> pcm;

    Decoder()
    {
        vorbis_info_init(&vi);
        vorbis_comment_init(&vc);
    }
    ~Decoder()
    {
        if (ready) {
            vorbis_block_clear(&vb);
            vorbis_dsp_clear(&vd);
        }
        vorbis_comment_clear(&vc);
        vorbis_info_clear(&vi);
    }
    // Exactly three packets are required, and only the first is flagged as beginning of stream.
    // pcm gets one vector per decoded channel.
    bool Headers(const std::vector<std::vector<BYTE>>& h)
    {
        if (h.size() != 3)
            return false;
        for (size_t i = 0; i < 3; ++i) {
            ogg_packet op = {};
            op.packet = (unsigned char*)h[i].data();
            op.bytes = (long)h[i].size();
            op.b_o_s = i == 0;
            op.packetno = (ogg_int64_t)i;
            if (vorbis_synthesis_headerin(&vi, &vc, &op) != 0)
                return false;
        }
        vorbis_synthesis_init(&vd, &vi);
        vorbis_block_init(&vd, &vb);
        ready = true;
        pcm.assign(vi.channels, {});
        return true;
    }
    bool Audio(const BYTE* data, long bytes)
    {
        ogg_packet op = {};
        op.packet = (unsigned char*)data;
        op.bytes = bytes;
        op.packetno = 3;
        // Each packet's output is drained fully, and vorbis_synthesis_read marks it consumed, so
        // the next pcmout returns only new samples.
        if (vorbis_synthesis(&vb, &op) != 0)
            return false;
        vorbis_synthesis_blockin(&vd, &vb);
        float** out;
        int n;
        while ((n = vorbis_synthesis_pcmout(&vd, &out)) > 0) {
            for (int c = 0; c < vi.channels; ++c)
                pcm[c].insert(pcm[c].end(), out[c], out[c] + n);
            vorbis_synthesis_read(&vd, n);
        }
        return true;
    }
};

struct Packet {
    std::vector<BYTE> bytes;
    ogg_int64_t granule;
    bool eos;
};

// Each packet is copied and then op.packet is released with free, so the bytes GetPacket hands out
// are the caller's to free.
std::vector<Packet> TakePackets(ZVorbisEncoder& e)
{
    std::vector<Packet> out;
    ogg_packet op;
    while (e.GetPacket(&op)) {
        out.push_back({std::vector<BYTE>(op.packet, op.packet + op.bytes), op.granulepos,
                       op.e_o_s != 0});
        free(op.packet);
    }
    return out;
}

TEST(VorbisEncoder, ManagedSetupHeaderBlock)
{
    ZVorbisEncoder e;
    const WAVEFORMATEX wf = Pcm(2, 44100, 16);
    const ZVorbisSettings s = {0, 128000, 0, 0};
    e.SetSettings(&s);
    ASSERT_EQ(S_OK, e.SetInputFormat(&wf, FALSE));
    ASSERT_EQ(S_OK, e.Setup());
    LONG length = 0;
    const BYTE* block = e.GetHeader(&length);
    ASSERT_TRUE(block);
    EXPECT_EQ(0x00, block[0]);
    // The first prefix is the identification packet's length, big-endian.
    EXPECT_EQ(0x1E, block[1]);  // the identification header is 30 bytes
    const auto packets = SplitHeader(block, length);
    ASSERT_EQ(3u, packets.size());
    // The block holds the three packets plus a 2-byte prefix for each, which makes 6 extra bytes.
    EXPECT_EQ(length, (LONG)(packets[0].size() + packets[1].size() + packets[2].size() + 6));
    Decoder d;
    ASSERT_TRUE(d.Headers(packets));
    EXPECT_EQ(2, d.vi.channels);
    EXPECT_EQ(44100, d.vi.rate);
    EXPECT_EQ(128000, d.vi.bitrate_nominal);
    // Non-positive upper and lower rates in the identification header mean no hard limits.
    EXPECT_LE(d.vi.bitrate_upper, 0);  // no hard limits
    EXPECT_LE(d.vi.bitrate_lower, 0);
    EXPECT_STREQ("ZVorbisEncoder", vorbis_comment_query(&d.vc, "ENCODER", 0));
}

TEST(VorbisEncoder, AcceptedInputFormats)
{
    struct Case {
        WAVEFORMATEX wf;
        bool ok;
    } cases[] = {
        {Pcm(2, 8000, 16), true},   {Pcm(2, 11025, 16), true}, {Pcm(2, 12000, 16), true},
        {Pcm(2, 16000, 16), true},  {Pcm(2, 22050, 16), true}, {Pcm(2, 24000, 16), true},
        {Pcm(2, 32000, 16), true},  {Pcm(2, 44100, 16), true}, {Pcm(2, 48000, 16), true},
        {Pcm(1, 11025, 8), true},   {Pcm(1, 48000, 24), true},
        {Pcm(2, 44100, 16, WAVE_FORMAT_EXTENSIBLE), true},
        {Pcm(2, 96000, 16), false}, {Pcm(2, 44000, 16), false}, {Pcm(2, 7999, 16), false},
        {Pcm(3, 44100, 16), false}, {Pcm(0, 44100, 16), false}, {Pcm(2, 44100, 32), false},
        {Pcm(2, 44100, 12), false}, {Pcm(2, 44100, 32, 3 /* IEEE float */), false},
    };
    // Accepted are rates from 8000 to 48000 on the listed set only (44000 and 7999 are refused), 1
    // or 2 channels, and 8, 16 or 24 bits. 3 channels, 0 channels, 32 or 12 bits and the float tag
    // 3 are all refused. A refused format leaves nothing for Setup, so Setup fails.
    for (const Case& c : cases) {
        ZVorbisEncoder e;
        const std::string what = std::to_string(c.wf.nChannels) + "ch " +
                                 std::to_string(c.wf.nSamplesPerSec) + " " +
                                 std::to_string(c.wf.wBitsPerSample) + "bit tag " +
                                 std::to_string(c.wf.wFormatTag);
        EXPECT_EQ(c.ok ? S_OK : E_INVALIDARG, e.SetInputFormat(&c.wf, FALSE)) << what;
        const ZVorbisSettings s = {30, 0, 0, 0};
        e.SetSettings(&s);
        EXPECT_EQ(c.ok, SUCCEEDED(e.Setup())) << what;
    }
    // A check-only refusal leaves the accepted format in place; a real one removes it.
    ZVorbisEncoder e;
    const WAVEFORMATEX good = Pcm(2, 44100, 16), bad = Pcm(2, 96000, 16);
    ASSERT_EQ(S_OK, e.SetInputFormat(&good, FALSE));
    // TRUE only checks the format: the refusal keeps the format accepted earlier, so Setup still
    // succeeds. A real refusal with FALSE removes it, and Setup then returns E_FAIL.
    EXPECT_EQ(E_INVALIDARG, e.SetInputFormat(&bad, TRUE));
    EXPECT_EQ(S_OK, e.Setup());
    EXPECT_EQ(E_INVALIDARG, e.SetInputFormat(&bad, FALSE));
    EXPECT_EQ(E_FAIL, e.Setup());
}

TEST(VorbisEncoder, ImpossibleRateFailsTheSetup)
{
    ZVorbisEncoder e;
    const WAVEFORMATEX wf = Pcm(1, 8000, 16);
    // 2,000,000 bits a second is asked of 8 kHz mono.
    const ZVorbisSettings s = {0, 2000000, 0, 0};  // neither managed nor constant rate can do it
    e.SetSettings(&s);
    ASSERT_EQ(S_OK, e.SetInputFormat(&wf, FALSE));
    EXPECT_EQ(E_FAIL, e.Setup());
    // length starts at -1 to show that GetHeader sets it to 0 when there is no header.
    LONG length = -1;
    EXPECT_EQ(nullptr, e.GetHeader(&length));
    EXPECT_EQ(0, length);
}

// Every sample width and channel count decodes back to the sine that went in, and draining
// hands out the last block: the final packet ends exactly at the last sample fed.
TEST(VorbisEncoder, PacketsDecodeToTheInput)
{
    struct Case {
        int channels;
        DWORD rate;
        int bits;
        ZVorbisSettings settings;
    } cases[] = {
        {2, 44100, 16, {0, 128000, 0, 0}},
        {1, 11025, 8, {40, 0, 0, 0}},
        {2, 48000, 24, {50, 0, 0, 0}},
        {1, 22050, 16, {0, 64000, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + "ch " + std::to_string(c.rate) + " " +
                     std::to_string(c.bits) + "bit");
        ZVorbisEncoder e;
        const WAVEFORMATEX wf = Pcm(c.channels, c.rate, c.bits);
        e.SetSettings(&c.settings);
        ASSERT_EQ(S_OK, e.SetInputFormat(&wf, FALSE));
        ASSERT_EQ(S_OK, e.Setup());
        // At 44100 Hz a chunk is 4410 frames, and total is 44223.
        const int chunk = (int)c.rate / 10;  // 4410 stereo 16-bit frames are 17640 bytes
        const int total = chunk * 10 + 123;  // not a whole number of blocks
        std::vector<Packet> packets;
        // The last pass feeds only the 123 leftover frames, because n is capped at total - done.
        for (int done = 0; done < total; done += chunk) {
            const int n = std::min(chunk, total - done);
            const std::vector<BYTE> pcm = Sine(wf, n, 0.5, done);
            EXPECT_EQ((LONG)pcm.size(), e.Feed(pcm.data(), (LONG)pcm.size()));
            const auto got = TakePackets(e);
            packets.insert(packets.end(), got.begin(), got.end());
        }
        e.Drain();
        const auto tail = TakePackets(e);
        ASSERT_FALSE(tail.empty());
        packets.insert(packets.end(), tail.begin(), tail.end());
        EXPECT_TRUE(packets.back().eos);
        // The final granule position equals the number of frames fed, 44223 in the first case.
        EXPECT_EQ(total, packets.back().granule);
        for (size_t i = 1; i < packets.size(); ++i)
            ASSERT_LE(packets[i - 1].granule, packets[i].granule);

        LONG length = 0;
        const BYTE* block = e.GetHeader(&length);
        Decoder d;
        ASSERT_TRUE(d.Headers(SplitHeader(block, length)));
        for (const Packet& p : packets)
            ASSERT_TRUE(d.Audio(p.bytes.data(), (long)p.bytes.size()));
        ASSERT_GE((int)d.pcm[0].size(), total);
        // Compare with the input, skipping the first and last 20 ms.
        const std::vector<BYTE> ref = Sine(Pcm(c.channels, c.rate, 16), total, 0.5);
        for (int ch = 0; ch < c.channels; ++ch) {
            double signal = 0, noise = 0;
            for (int i = (int)c.rate / 50; i < total - (int)c.rate / 50; ++i) {
                const size_t k = ((size_t)i * c.channels + ch) * 2;
                const double want = (int16_t)(ref[k] | (ref[k + 1] << 8)) / 32768.0;
                signal += want * want;
                noise += (d.pcm[ch][i] - want) * (d.pcm[ch][i] - want);
            }
            // The signal-to-noise ratio of the decoded channel must exceed 15 dB.
            EXPECT_GT(10 * log10(signal / noise), 15.0) << "channel " << ch;
        }
    }
}

// pbFormat points at the caller's wf, so wf must outlive the returned type.
AM_MEDIA_TYPE PcmType(WAVEFORMATEX& wf)
{
    AM_MEDIA_TYPE mt = {};
    mt.majortype = MEDIATYPE_Audio;
    mt.subtype = MEDIASUBTYPE_PCM;
    mt.formattype = FORMAT_WaveFormatEx;
    mt.cbFormat = sizeof(wf);
    mt.pbFormat = (BYTE*)&wf;
    return mt;
}

// The writer's packet loop: one output area per input packet, Encode until nothing comes.
TEST(VorbisStreamEncoder, SmallInputPacketsNeverOverrunTheOutputArea)
{
    WAVEFORMATEX wf = Pcm(2, 48000, 16);
    AM_MEDIA_TYPE in = PcmType(wf);
    const ZVorbisSettings s = {0, 320000, 0, 0};
    ZVorbisStreamEncoder enc;
    ASSERT_EQ(1, enc.Open(&in, &in, &s));
    BYTE* extra = nullptr;
    LONG extraLength = 0;
    ASSERT_EQ(1, enc.GetExtraData(&extra, &extraLength));
    ASSERT_GT(extraLength, 30);

    // The same audio through a bare encoder gives the packets to expect.
    ZVorbisEncoder direct;
    direct.SetSettings(&s);
    direct.SetInputFormat(&wf, FALSE);
    direct.Setup();

    const std::vector<BYTE> pcm = Sine(wf, 48000, 0.8);
    // With 2 channels of 16 bits, 64 bytes are 16 frames.
    const LONG packetBytes = 64;  // 16 frames: far smaller than a Vorbis packet
    std::vector<std::vector<BYTE>> written;
    REFERENCE_TIME lastTime = 0;
    // The area is sized for the input. Data goes in only on the first Encode call, and later calls
    // only drain held packets. Every call must consume all input, and each packet must fit the
    // area, be flagged as a key, and not go back in time.
    auto pump = [&](const BYTE* data, LONG length) {
        BYTE* area = nullptr;
        const LONG capacity = enc.GetOutputBuffer(length, &area);
        ASSERT_TRUE(area);
        for (;;) {
            BOOL key = FALSE;
            LONG left = length;
            const LONG n = enc.Encode(data, &left, area, FALSE, &key);
            data = nullptr;
            length = 0;
            ASSERT_EQ(0, left);
            if (n <= 0)
                break;
            ASSERT_LE(n, capacity);
            EXPECT_TRUE(key);
            written.emplace_back(area, area + n);
            ASSERT_GE(enc.GetOutputTime(), lastTime);
            lastTime = enc.GetOutputTime();
        }
    };
    for (size_t i = 0; i < pcm.size(); i += packetBytes) {
        pump(&pcm[i], packetBytes);
        direct.Feed(&pcm[i], packetBytes);  // block decisions depend on how the input arrives
    }
    enc.EndOfStream();
    direct.Drain();
    // Both empty pumps run after EndOfStream so that the drained tail is collected.
    pump(nullptr, 0);
    pump(nullptr, 0);  // a packet held for a larger area comes with the next call
    const auto expected = TakePackets(direct);
    ASSERT_EQ(expected.size(), written.size());
    for (size_t i = 0; i < written.size(); ++i)
        ASSERT_EQ(expected[i].bytes, written[i]) << i;
    // Output time is in 100 ns units. 48000 frames end at granule 48000, and 48000 * 10000000 /
    // 48000 gives 10000000, one second.
    EXPECT_EQ(expected.back().granule * 10000000LL / 48000, lastTime);

    // The first pass of two-pass encoding takes the input and writes nothing.
    LONG left = packetBytes;
    // Sixteen bytes are enough because the first pass writes no output.
    BYTE area[16];
    EXPECT_EQ(0, enc.Encode(pcm.data(), &left, area, TRUE, nullptr));
    EXPECT_EQ(0, left);
}

TEST(VorbisStreamEncoder, RefusesWhatTheEncoderCannotTake)
{
    struct Case {
        WAVEFORMATEX wf;
        GUID subtype;
        int open;
    } cases[] = {
        {Pcm(2, 44100, 16), MEDIASUBTYPE_PCM, 1},
        {Pcm(2, 96000, 16), MEDIASUBTYPE_PCM, 0},  // the rate list
        {Pcm(3, 44100, 16), MEDIASUBTYPE_PCM, 0},
        {Pcm(2, 44100, 16), MEDIASUBTYPE_IEEE_FLOAT, 0},
    };
    for (Case& c : cases) {
        AM_MEDIA_TYPE in = PcmType(c.wf);
        // The float subtype is refused even though the format block describes 16-bit PCM.
        in.subtype = c.subtype;
        const ZVorbisSettings s = {0, 128000, 0, 0};
        ZVorbisStreamEncoder enc;
        EXPECT_EQ(c.open, enc.Open(&in, &in, &s)) << c.wf.nSamplesPerSec;
    }
}

// pbFormat points at the caller's f, so f must outlive the type.
AM_MEDIA_TYPE VorbisType(ZOggVorbisFormat& f)
{
    AM_MEDIA_TYPE mt = {};
    mt.majortype = MEDIATYPE_Audio;
    mt.subtype = MEDIASUBTYPE_ZOggVorbis;
    mt.formattype = FORMAT_ZOggVorbis;
    mt.cbFormat = sizeof(f);
    mt.pbFormat = (BYTE*)&f;
    return mt;
}

// f is taken by value, so the pointer in mt stays valid for the whole call. The result is a copy
// of the extra data, or empty when there is none, and Open's result goes to *open when asked for.
std::vector<BYTE> PassHeaders(ZOggVorbisFormat f, int* open = nullptr)
{
    AM_MEDIA_TYPE mt = VorbisType(f);
    ZVorbisPassStream pass;
    const int r = pass.Open(&mt, &mt, nullptr);
    if (open)
        *open = r;
    BYTE* bytes = nullptr;
    LONG length = 0;
    EXPECT_EQ(1, pass.GetExtraData(&bytes, &length));
    return bytes ? std::vector<BYTE>(bytes, bytes + length) : std::vector<BYTE>();
}

TEST(VorbisPassStream, RebuildsHeadersThatDecodeTheStream)
{
    // No limits: a managed setup at the stream's nominal rate.
    {
        const std::vector<BYTE> h = PassHeaders({2, 0, 44100, -1, 128000, -1, 0});
        Decoder d;
        ASSERT_TRUE(d.Headers(SplitHeader(h.data(), (LONG)h.size())));
        EXPECT_EQ(44100, d.vi.rate);
        EXPECT_EQ(2, d.vi.channels);
        EXPECT_EQ(128000, d.vi.bitrate_nominal);
    }
    // With limits: the quality level (0.00 to 0.08) whose nominal rate matches. An upstream
    // stream made at quality 0.03 decodes with the rebuilt headers.
    ZVorbisEncoder upstream;
    const WAVEFORMATEX wf = Pcm(1, 22050, 16);
    const ZVorbisSettings q3 = {3, 0, 0, 0};
    upstream.SetSettings(&q3);
    upstream.SetInputFormat(&wf, FALSE);
    ASSERT_EQ(S_OK, upstream.Setup());
    const std::vector<BYTE> pcm = Sine(wf, 22050, 0.5);
    upstream.Feed(pcm.data(), (LONG)pcm.size());
    upstream.Drain();
    const auto packets = TakePackets(upstream);
    const LONG nominal = upstream.GetInfo().bitrate_nominal;
    // The nominal rate comes from the quality-3 upstream encoder, so the level search should land
    // on that quality, and the rebuilt headers must decode upstream's packets.
    const std::vector<BYTE> h = PassHeaders({1, 0, 22050, 0, nominal, 200000, 0});
    ASSERT_FALSE(h.empty());
    Decoder d;
    ASSERT_TRUE(d.Headers(SplitHeader(h.data(), (LONG)h.size())));
    EXPECT_EQ(nominal, d.vi.bitrate_nominal);
    for (const Packet& p : packets)
        ASSERT_TRUE(d.Audio(p.bytes.data(), (long)p.bytes.size()));
    EXPECT_GE((int)d.pcm[0].size(), 22050);

    // No quality level matches: the stream opens without headers.
    int open = 0;
    // 12345 matches no level, yet Open still returns 1 and only the extra data is empty.
    EXPECT_TRUE(PassHeaders({1, 0, 22050, 0, 12345, 200000, 0}, &open).empty());
    EXPECT_EQ(1, open);
}

TEST(VorbisPassStream, DropsHeaderPacketsAndPassesAudio)
{
    ZOggVorbisFormat f = {2, 0, 44100, -1, 128000, -1, 0};
    AM_MEDIA_TYPE mt = VorbisType(f);
    ZVorbisPassStream pass;
    ASSERT_EQ(1, pass.Open(&mt, &mt, nullptr));
    struct Case {
        BYTE first;
        LONG result;
    } cases[] = {{0x01, 0}, {0x03, 0}, {0x05, 0}, {0x00, -1}, {0x42, -1}};
    for (const Case& c : cases) {
        BYTE packet[40] = {c.first, 'v', 'o', 'r'};
        LONG length = sizeof(packet);
        EXPECT_EQ(c.result, pass.Encode(packet, &length, nullptr, FALSE, nullptr)) << (int)c.first;
        EXPECT_EQ(0, length);
    }
    // The pass stream reports no output time and asks for no output buffer.
    EXPECT_EQ(-1, pass.GetOutputTime());
    EXPECT_EQ(0, pass.GetOutputBuffer(100, nullptr));

    // Not the Vorbis format, or a block too short for it.
    mt.formattype = FORMAT_WaveFormatEx;
    EXPECT_EQ(0, pass.Open(&mt, &mt, nullptr));
    mt = VorbisType(f);
    // 12 bytes is too short for a ZOggVorbisFormat, so Open refuses the type.
    mt.cbFormat = 12;
    EXPECT_EQ(0, pass.Open(&mt, &mt, nullptr));
}

}  // namespace
