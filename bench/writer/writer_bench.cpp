// Speed of the writer's format core, for bench/run (which sets ffmpeg beside it):
//   convert W H FRAMES CPUFLAGS   ms per frame for RGB24, RGB32 and YUY2 into planes and back
//   mux IN.ogg OUT.ogg REPEAT     reads every packet of an Ogg file, then muxes them REPEAT
//                                 times into OUT (and into a null sink): ms and MB/s
// Output lines are "name value" pairs for the script to read.
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <math.h>

#include <algorithm>
#include <string>
#include <vector>

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include "PixelConversion.h"
#include "ZOggMuxer.h"
#include "ZVorbisEncoder.h"

namespace {

// Seconds on the performance counter; callers multiply by 1000 for the milliseconds they print.
double Now()
{
    // The lambda runs once, at the first call, so the frequency is queried only then.
    static LARGE_INTEGER freq = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return (double)t.QuadPart / freq.QuadPart;
}

// Times converting one synthetic frame into the writer's Y, U and V planes and back, for each of
// three packed formats; argv holds W, H, FRAMES and the conversion flags, and fewer than six
// arguments give exit code 2.
int Convert(int argc, char** argv)
{
    if (argc < 6)
        return 2;
    const int w = atoi(argv[2]), h = atoi(argv[3]), frames = atoi(argv[4]);
    // The flags go through strtoul with base 0, so they may be written in decimal, in hex with 0x
    // or in octal.
    ZPixelConversionInit init = {(DWORD)strtoul(argv[5], nullptr, 0), 0, 0};
    InitPixelConversion(&init, TRUE);
    // The writer's plane layout: stride 16 x (width / 16 + 2), 32-byte aligned blocks.
    const int stride = 16 * (w / 16 + 2);
    // For a width of 1920 the stride is 16 x (120 + 2) = 1984 bytes, and each chroma plane is 992
    // x (h / 2) bytes.
    BYTE* y = (BYTE*)_aligned_malloc((size_t)stride * h, 32);
    BYTE* u = (BYTE*)_aligned_malloc((size_t)stride / 2 * (h / 2), 32);
    BYTE* v = (BYTE*)_aligned_malloc((size_t)stride / 2 * (h / 2), 32);
    const ZYuvPlanes planes = {y, u, v};
    struct Case {
        const char* name;
        DWORD code;
        int bpp;
    } cases[] = {{"rgb24", ZPIX_RGB24, 3}, {"rgb32", ZPIX_RGB32, 4}, {"yuy2", ZPIX_YUY2, 2}};
    for (const Case& c : cases) {
        // The packed frame's size comes from the conversion core, so the buffer matches what
        // ConvertImageIn reads.
        const size_t n = GetImageInSize(c.code, w, h);
        std::vector<BYTE> frame(n);
        // A fixed pattern made from a sine and a small modulo term, so every run converts the same
        // varied bytes.
        for (size_t i = 0; i < n; ++i)
            frame[i] = (BYTE)(128 + 100 * sin(i * 0.001) + (i * 7) % 17);
        ConvertImageIn(planes, w, h, stride, frame.data(), c.code, n);  // warm the caches
        double t0 = Now();
        for (int k = 0; k < frames; ++k)
            ConvertImageIn(planes, w, h, stride, frame.data(), c.code, n);
        // Average milliseconds per frame: elapsed seconds times 1000, divided by the frame count.
        const double in = (Now() - t0) * 1000 / frames;
        std::vector<BYTE> out((size_t)w * h * c.bpp);
        // One untimed call first, as for the conversion in, so the timed loop starts warm.
        ConvertImageOut(planes, w, h, stride, out.data(), w, c.code);
        t0 = Now();
        for (int k = 0; k < frames; ++k)
            ConvertImageOut(planes, w, h, stride, out.data(), w, c.code);
        const double back = (Now() - t0) * 1000 / frames;
        printf("%s_to_yv12_ms %.4f\n%s_from_yv12_ms %.4f\n", c.name, in, c.name, back);
    }
    _aligned_free(y);
    _aligned_free(u);
    _aligned_free(v);
    return 0;
}

// One data packet as MuxOnce hands it to the muxer: its stream's index in the streams vector, its
// bytes, and its start and stop in 100-nanosecond units.
struct Packet {
    int stream;
    std::vector<BYTE> bytes;
    LONGLONG start, stop;
    BOOL key;
};

// Per-serial reading state: the first three packets kept as headers, Ogg and Vorbis decoder state
// used to size audio blocks, the video frame rate, and running sample and frame counts from which
// times are derived.
struct InStream {
    LONG serial;
    int kind = -1;  // ZOGG_VIDEO (Theora) or ZOGG_AUDIO (Vorbis)
    std::vector<std::vector<BYTE>> headers;
    ogg_stream_state os;
    vorbis_info vi;
    vorbis_comment vc;
    LONG rateNum = 0, rateDen = 1;
    LONGLONG samples = 0, frames = 0;
    long lastBlock = 0;
};

// Reads the Vorbis and Theora packets of a file with the times the writer would give them.
bool ReadOgg(const char* path, std::vector<InStream*>& streams, std::vector<Packet>& packets)
{
    FILE* f = fopen(path, "rb");
    if (!f)
        return false;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    // Feeds 64 KiB at a time; after the last read returns 0, pages still buffered are drained once
    // more before the loop stops.
    for (;;) {
        char* buf = ogg_sync_buffer(&sync, 65536);
        const size_t n = fread(buf, 1, 65536, f);
        ogg_sync_wrote(&sync, (long)n);
        ogg_page og;
        while (ogg_sync_pageout(&sync, &og) == 1) {
            InStream* s = nullptr;
            // Pages are matched to their stream by serial number; an unseen serial starts a new
            // stream with fresh decoder state.
            for (InStream* x : streams)
                if (x->serial == ogg_page_serialno(&og))
                    s = x;
            if (!s) {
                s = new InStream;
                s->serial = ogg_page_serialno(&og);
                ogg_stream_init(&s->os, s->serial);
                vorbis_info_init(&s->vi);
                vorbis_comment_init(&s->vc);
                streams.push_back(s);
            }
            ogg_stream_pagein(&s->os, &og);
            ogg_packet op;
            while (ogg_stream_packetout(&s->os, &op) == 1) {
                const BYTE* p = op.packet;
                // The first three packets of each stream are headers; only the first one decides
                // the kind, by its signature, and Vorbis headers also fill vi and vc so the rate
                // and block sizes are known for data packets.
                if (s->headers.size() < 3) {
                    if (s->headers.empty() && op.bytes >= 7 && !memcmp(p, "\x01vorbis", 7))
                        s->kind = ZOGG_AUDIO;
                    else if (s->headers.empty() && op.bytes >= 30 && !memcmp(p, "\x80theora", 7)) {
                        s->kind = ZOGG_VIDEO;
                        // The Theora rate is read big-endian from bytes 22 to 29 of the first
                        // header; a stream whose first header matches neither signature keeps kind
                        // -1.
                        s->rateNum = (p[22] << 24) | (p[23] << 16) | (p[24] << 8) | p[25];
                        s->rateDen = (p[26] << 24) | (p[27] << 16) | (p[28] << 8) | p[29];
                    }
                    if (s->kind == ZOGG_AUDIO)
                        vorbis_synthesis_headerin(&s->vi, &s->vc, &op);
                    s->headers.emplace_back(p, p + op.bytes);
                    continue;
                }
                Packet k;
                // The stream's position in the vector, which is the same index MuxOnce passes to
                // AddStream.
                k.stream = (int)(std::find(streams.begin(), streams.end(), s) - streams.begin());
                k.bytes.assign(p, p + op.bytes);
                if (s->kind == ZOGG_AUDIO) {
                    const long block = vorbis_packet_blocksize(&s->vi, &op);
                    k.start = s->samples * 10000000 / s->vi.rate;
                    // A Vorbis packet adds lastBlock / 4 + block / 4 samples, and the first packet
                    // adds none; at 44,100 Hz, blocks of 256 then 2048 add 64 + 512 = 576 samples,
                    // giving a stop of 576 x 10,000,000 / 44,100 = 130,612.
                    if (s->lastBlock)
                        s->samples += s->lastBlock / 4 + block / 4;
                    s->lastBlock = block;
                    k.stop = s->samples * 10000000 / s->vi.rate;
                    k.key = TRUE;
                } else {
                    // Frame n spans n to n + 1 frame periods; at a rate of 25/1 the second frame
                    // starts at 400,000.
                    k.start = s->frames * 10000000LL * s->rateDen / s->rateNum;
                    ++s->frames;
                    k.stop = s->frames * 10000000LL * s->rateDen / s->rateNum;
                    // A video packet counts as a key frame when it is non-empty and bit 0x40 of
                    // its first byte is clear.
                    k.key = op.bytes > 0 && !(p[0] & 0x40);
                }
                packets.push_back(std::move(k));
            }
        }
        if (n == 0)
            break;
    }
    fclose(f);
    ogg_sync_clear(&sync);
    // Also false when the file opened but held no data packets.
    return !packets.empty();
}

// Counts what it is given, as a sink that costs nothing.
class NullSink : public IZOggStream {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = riid == IID_IUnknown || riid == IID_IZOggStream ? this : nullptr;
        return *ppv ? S_OK : E_NOINTERFACE;
    }
    // Fixed counts: the sink lives on Mux's stack, so no Release ever deletes it.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP Write(const BYTE*, LONG length) override
    {
        bytes += length;
        return S_OK;
    }
    // Reports no pages and refuses PopPage, so nothing is ever read back from the sink.
    STDMETHODIMP GetPageCount(LONG* count) override { *count = 0; return S_OK; }
    STDMETHODIMP Reset() override { return S_OK; }
    STDMETHODIMP PopPage(ZOggPage**) override { return E_FAIL; }
    LONGLONG bytes = 0;
};

// Builds a fresh muxer on each call, so every repeat includes stream setup, start and finish; the
// output goes to the file or to the sink, whichever is non-null.
bool MuxOnce(const std::vector<InStream*>& streams, const std::vector<Packet>& packets,
             const wchar_t* file, IZOggStream* sink)
{
    ZOggMuxer mux;
    for (size_t i = 0; i < streams.size(); ++i) {
        const InStream& s = *streams[i];
        std::vector<BYTE> extra;
        // Each header is stored after a two-byte big-endian length, forming the format block's
        // trailing data.
        for (const auto& h : s.headers) {
            extra.push_back((BYTE)(h.size() >> 8));
            extra.push_back((BYTE)h.size());
            extra.insert(extra.end(), h.begin(), h.end());
        }
        std::vector<BYTE> format;
        if (s.kind == ZOGG_AUDIO) {
            // Fields in order: tag, channels, rate, zero average bytes a second, block align 1, 32
            // bits, and the extra size in cbSize; only the structure's 18 bytes are copied.
            WAVEFORMATEX wf = {WAVE_FORMAT_ZOGGVORBIS, (WORD)s.vi.channels, (DWORD)s.vi.rate, 0, 1, 32,
                               (WORD)extra.size()};
            format.assign((BYTE*)&wf, (BYTE*)&wf + 18);
        } else {
            BITMAPINFOHEADER bh = {};
            bh.biSize = (DWORD)(40 + extra.size());
            // The compression is a four-character code with its letters from the low byte to the
            // high one; biSize counts the appended headers too.
            bh.biCompression = 't' | ('h' << 8) | ('e' << 16) | ('o' << 24);
            format.assign((BYTE*)&bh, (BYTE*)&bh + 40);
        }
        format.insert(format.end(), extra.begin(), extra.end());
        // Audio streams pass their default rate of 0/1.
        if (FAILED(mux.AddStream(s.kind, (int)i, format.data(), s.rateNum, s.rateDen)))
            return false;
    }
    if (FAILED(mux.Start(file, sink)))
        return false;
    // Stops at the first packet the muxer reports as ZOGG_WRITE_FAILED.
    for (const Packet& p : packets)
        if (mux.WriteData(p.bytes.data(), (LONG)p.bytes.size(), p.stream, p.start, p.stop, p.key) ==
            ZOGG_WRITE_FAILED)
            return false;
    return SUCCEEDED(mux.Finish());
}

// argv holds the input, the output and the repeat count; fewer than five arguments give exit code
// 2.
int Mux(int argc, char** argv)
{
    if (argc < 5)
        return 2;
    const int repeat = atoi(argv[4]);
    std::vector<InStream*> streams;
    std::vector<Packet> packets;
    double t0 = Now();
    if (!ReadOgg(argv[2], streams, packets))
        return fprintf(stderr, "cannot read %s\n", argv[2]), 1;
    const double read = Now() - t0;
    LONGLONG payload = 0;
    for (const Packet& p : packets)
        payload += (LONGLONG)p.bytes.size();
    wchar_t out[MAX_PATH];
    // The output path is converted from the ANSI code page to the wide string the muxer takes.
    MultiByteToWideChar(CP_ACP, 0, argv[3], -1, out, MAX_PATH);
    t0 = Now();
    for (int i = 0; i < repeat; ++i)
        if (!MuxOnce(streams, packets, out, nullptr))
            return fprintf(stderr, "muxing to the file failed\n"), 1;
    const double toFile = (Now() - t0) / repeat;
    // The same packets muxed without a file, so the gap from the file time is the cost of writing.
    NullSink sink;
    t0 = Now();
    for (int i = 0; i < repeat; ++i)
        if (!MuxOnce(streams, packets, nullptr, &sink))
            return fprintf(stderr, "muxing to the sink failed\n"), 1;
    const double toSink = (Now() - t0) / repeat;
    printf("packets %zu\npayload_mb %.3f\nread_ms %.3f\nmux_file_ms %.3f\nmux_sink_ms %.3f\n",
           packets.size(), payload / 1e6, read * 1000, toFile * 1000, toSink * 1000);
    return 0;
}

}  // namespace

// Dispatches on the first argument; an unknown or missing job gives exit code 2.
int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    if (!strcmp(argv[1], "convert"))
        return Convert(argc, argv);
    if (!strcmp(argv[1], "mux"))
        return Mux(argc, argv);
    return 2;
}
