// Runs the writer's format core on files, for checks with outside tools:
//   convert-in  CODE W H IN OUT [CPUFLAGS]   a raw frame to planes, written as I420 (Y, U, V)
//   convert-out CODE W H IN OUT [CPUFLAGS]   I420 planes to a raw frame (stride W)
//   keyframes   FOURCC PACKETS               one 0/1 line per packet
//   mux         OUT [options]                an Ogg file from the inputs below
//   continue    OUT [options]                two runs into a stream buffer, the second continuing
//                                            the first; OUT gets what the buffer holds
// Options: --video PACKETS --fourcc XVID --rate NUM/DEN --size WxH, --pcm RATE:CH:BITS,
//          --vorbis RATE:CH:KBPS (0 kbps: quality 30), --seconds S.
// PACKETS files hold [32-bit little-endian length][bytes] records.
// Exit status 0 on success; the failing step is printed.
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <math.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FakeOggStreamBuffer.h"
#include "MediaTypeUtil.h"
#include "PixelConversion.h"
#include "ZOggMuxer.h"
#include "ZVorbisStreamEncoder.h"

namespace {

// Reads the whole file by seeking to its end for the size. It returns false when the file cannot
// be opened or fewer bytes come back than that size, so an empty file gives true with an empty
// vector.
bool ReadFile(const char* path, std::vector<BYTE>& out)
{
    FILE* f = fopen(path, "rb");
    if (!f)
        return false;
    fseek(f, 0, SEEK_END);
    out.resize(ftell(f));
    fseek(f, 0, SEEK_SET);
    const bool ok = fread(out.data(), 1, out.size(), f) == out.size();
    fclose(f);
    return ok;
}

// Returns true only if every byte was written and fclose succeeded, so an error that shows up when
// the stream is flushed at close also counts as failure.
bool WriteFile(const char* path, const BYTE* data, size_t n)
{
    FILE* f = fopen(path, "wb");
    if (!f)
        return false;
    const bool ok = fwrite(data, 1, n, f) == n;
    return fclose(f) == 0 && ok;
}

// Splits a PACKETS file into its records, in file order. A file that cannot be read gives an empty
// list, the same as a file with no records.
std::vector<std::vector<BYTE>> ReadPackets(const char* path)
{
    std::vector<BYTE> raw;
    std::vector<std::vector<BYTE>> out;
    if (!ReadFile(path, raw))
        return out;
    size_t i = 0;
    // Loops only while a whole 4-byte length prefix is left.
    while (i + 4 <= raw.size()) {
        // Little-endian length: the bytes 10 00 00 00 give 16. The top byte is widened to size_t
        // before the shift so that it never lands in the sign bit of an int.
        const size_t n = raw[i] | (raw[i + 1] << 8) | (raw[i + 2] << 16) | ((size_t)raw[i + 3] << 24);
        i += 4;
        // A record whose length runs past the end of the file stops the loop. The records before
        // it are kept and the cut tail is dropped.
        if (i + n > raw.size())
            break;
        out.emplace_back(raw.begin() + i, raw.begin() + i + n);
        i += n;
    }
    return out;
}

// Packs four characters with the first in the lowest byte, the order FOURCC codes are stored in,
// so "XVID" puts 'X' in bits 0-7. At least four characters must be readable: KeyFrames checks for
// exactly four, while --fourcc values are used unchecked.
DWORD Fourcc(const char* s)
{
    return (BYTE)s[0] | ((BYTE)s[1] << 8) | ((BYTE)s[2] << 16) | ((DWORD)(BYTE)s[3] << 24);
}

// Forces the pixel conversion onto the CPU path given by argv[index], or flags 0 when that
// argument is absent. strtoul with base 0 takes decimal, 0x hex or 0 octal. This must run before
// any ConvertImageIn or ConvertImageOut call.
void SelectPath(int argc, char** argv, int index)
{
    ZPixelConversionInit init = {ZCPU_FORCE, 0, 0};
    if (argc > index)
        init.cpuFlags = strtoul(argv[index], nullptr, 0);
    InitPixelConversion(&init, TRUE);
}

// Returns 2 on a short command line and 1 on any failed step. Only a missing input and a refused
// convert-in print a message.
int Convert(bool in, int argc, char** argv)
{
    if (argc < 7)
        return 2;
    const DWORD code = strtoul(argv[2], nullptr, 0);
    const int w = atoi(argv[3]), h = atoi(argv[4]);
    SelectPath(argc, argv, 7);
    // I420 plane sizes: 176x144 gives a Y plane of 25344 bytes and U and V planes of 88x72 = 6336
    // bytes each. Odd sizes round the chroma dimensions down.
    std::vector<BYTE> y((size_t)w * h), u((size_t)w / 2 * (h / 2)), v(u.size());
    const ZYuvPlanes planes = {y.data(), u.data(), v.data()};
    std::vector<BYTE> src;
    if (!ReadFile(argv[5], src)) {
        fprintf(stderr, "cannot read %s\n", argv[5]);
        return 1;
    }
    if (in) {
        // The luma stride is w. The input's real length goes along so that the converter can
        // refuse a buffer too short for the code and size.
        if (ConvertImageIn(planes, w, h, w, src.data(), code, src.size()) != 0) {
            fprintf(stderr, "conversion refused\n");
            return 1;
        }
        // The output is Y, then U, then V, back to back with no padding.
        std::vector<BYTE> out(y);
        out.insert(out.end(), u.begin(), u.end());
        out.insert(out.end(), v.begin(), v.end());
        return WriteFile(argv[6], out.data(), out.size()) ? 0 : 1;
    }
    // The input must hold the three planes. Any bytes past them are ignored.
    if (src.size() < y.size() + 2 * u.size())
        return 1;
    memcpy(y.data(), src.data(), y.size());
    memcpy(u.data(), src.data() + y.size(), u.size());
    memcpy(v.data(), src.data() + y.size() + u.size(), v.size());
    // The flip flag is masked off so that the byte width depends on the base format only: 3 for
    // RGB24, 4 for RGB32, and 2 for every other code.
    const DWORD base = code & ~ZPIX_FLIP;
    const int bpp = base == ZPIX_RGB24 ? 3 : base == ZPIX_RGB32 ? 4 : 2;
    std::vector<BYTE> out((size_t)w * h * bpp);
    // The destination stride argument is w, as the usage line gives, and the output buffer is
    // w*h*bpp bytes.
    if (ConvertImageOut(planes, w, h, w, out.data(), w, code) != 0)
        return 1;
    return WriteFile(argv[6], out.data(), out.size()) ? 0 : 1;
}

// Prints IsKeyFrame's BOOL as 0 or 1, one line per record, in file order. A missing packets file
// prints nothing and still exits 0.
int KeyFrames(int argc, char** argv)
{
    if (argc < 4 || strlen(argv[2]) != 4)
        return 2;
    for (const auto& p : ReadPackets(argv[3]))
        printf("%d\n", IsKeyFrame(Fourcc(argv[2]), p.data(), (LONG)p.size()));
    return 0;
}

// Defaults are 25/1 fps, 176x144 and 2 seconds. A null videoPath, or a zero pcmRate or vorbisRate,
// leaves that stream out of the mux.
struct Options {
    const char* videoPath = nullptr;
    const char* fourcc = "XVID";
    LONG rateNum = 25, rateDen = 1;
    LONG width = 176, height = 144;
    int pcmRate = 0, pcmChannels = 0, pcmBits = 0;
    int vorbisRate = 0, vorbisChannels = 0, vorbisKbps = 0;
    double seconds = 2;
};

// Options start at argv[3], after the command and OUT. Every option takes a value, so an unknown
// name or a last option with no value fails the parse, and Mux then returns 2. sscanf results are
// not checked, so fields that a malformed value fails to fill keep their previous values.
bool ParseOptions(int argc, char** argv, Options& o)
{
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!v)
            return false;
        if (a == "--video") o.videoPath = v;
        else if (a == "--fourcc") o.fourcc = v;
        else if (a == "--rate") sscanf(v, "%ld/%ld", &o.rateNum, &o.rateDen);
        else if (a == "--size") sscanf(v, "%ldx%ld", &o.width, &o.height);
        else if (a == "--pcm") sscanf(v, "%d:%d:%d", &o.pcmRate, &o.pcmChannels, &o.pcmBits);
        else if (a == "--vorbis") sscanf(v, "%d:%d:%d", &o.vorbisRate, &o.vorbisChannels, &o.vorbisKbps);
        else if (a == "--seconds") o.seconds = atof(v);
        else return false;
        // Skips the value that this option just consumed.
        ++i;
    }
    return true;
}

// PCM format block: 2 channels of 16 bits give nBlockAlign 4, and at 44100 Hz nAvgBytesPerSec is
// 176400. cbSize stays 0.
WAVEFORMATEX Pcm(int rate, int channels, int bits)
{
    WAVEFORMATEX wf = {};
    wf.wFormatTag = WAVE_FORMAT_PCM;
    wf.nChannels = (WORD)channels;
    wf.nSamplesPerSec = rate;
    wf.wBitsPerSample = (WORD)bits;
    wf.nBlockAlign = (WORD)(channels * bits / 8);
    wf.nAvgBytesPerSec = rate * wf.nBlockAlign;
    return wf;
}

// Audio that a player can tell apart from silence: a tone per channel.
std::vector<BYTE> Tone(const WAVEFORMATEX& wf, int first, int frames)
{
    std::vector<BYTE> out;
    for (int i = first; i < first + frames; ++i)
        for (int c = 0; c < wf.nChannels; ++c) {
            // Channel c plays 330*(c+1) Hz at amplitude 0.4. i is the absolute frame index, so
            // chunks that start at `first` continue the wave without a jump.
            const double s = 0.4 * sin(2 * 3.14159265358979 * 330.0 * (c + 1) * i / wf.nSamplesPerSec);
            if (wf.wBitsPerSample == 8) {
                // 8-bit PCM is unsigned and centred on 128: s = 0 gives 128 and s = 0.4 gives 179.
                out.push_back((BYTE)lround(s * 127 + 128));
                continue;
            }
            // 16-bit samples are scaled to 32767 and any other width to the 24-bit peak 8388607.
            // wBitsPerSample/8 bytes are then emitted low byte first.
            const int v = (int)lround(s * (wf.wBitsPerSample == 16 ? 32767 : 8388607));
            for (int b = 0; b < wf.wBitsPerSample / 8; ++b)
                out.push_back((BYTE)(v >> (8 * b)));
        }
    return out;
}

// One packet as RunMuxer hands it to WriteData. start and stop are in 100 ns units. stream is 1
// for video, 2 for PCM and 3 for Vorbis, the same ids that RunMuxer passes to AddStream.
struct Item {
    LONGLONG start, stop;
    int stream;
    std::vector<BYTE> bytes;
    BOOL key;
};

// Encodes and orders every packet of the inputs as the writer's mux thread would hand them on.
bool BuildItems(const Options& o, std::vector<Item>& items, std::vector<BYTE>& videoFormat,
                std::vector<BYTE>& pcmFormat, std::vector<BYTE>& vorbisFormat)
{
    if (o.videoPath) {
        BITMAPINFOHEADER bh = {};
        // 40 is the size of BITMAPINFOHEADER, and exactly those 40 bytes are copied into
        // videoFormat.
        bh.biSize = 40;
        bh.biWidth = o.width;
        bh.biHeight = o.height;
        bh.biPlanes = 1;
        bh.biBitCount = 12;
        bh.biCompression = Fourcc(o.fourcc);
        videoFormat.assign((BYTE*)&bh, (BYTE*)&bh + 40);
        // Frame duration in 100 ns units. 25/1 gives 400000, and 30000/1001 gives
        // 10010000000/30000 = 333666 after truncation. Frame k spans k*unit to (k+1)*unit.
        const LONGLONG unit = (LONGLONG)o.rateDen * 10000000 / o.rateNum;
        const auto frames = ReadPackets(o.videoPath);
        // When video is asked for but no records could be read, the whole build fails.
        if (frames.empty())
            return false;
        for (size_t k = 0; k < frames.size(); ++k)
            items.push_back({(LONGLONG)k * unit, (LONGLONG)(k + 1) * unit, 1, frames[k], FALSE});
    }
    if (o.pcmRate) {
        const WAVEFORMATEX wf = Pcm(o.pcmRate, o.pcmChannels, o.pcmBits);
        // Copies only the 18 bytes of WAVEFORMATEX, with cbSize 0 and no extra bytes.
        pcmFormat.assign((const BYTE*)&wf, (const BYTE*)&wf + 18);
        // Chunks are a tenth of a second long. 44100 Hz gives 4410 frames per chunk; the chunk
        // starting at frame 4410 starts at 1000000, and 2 seconds make 20 chunks. The last chunk
        // is cut at the total.
        const int chunk = o.pcmRate / 10;
        const int total = (int)(o.seconds * o.pcmRate);
        for (int f = 0; f < total; f += chunk) {
            const int n = std::min(chunk, total - f);
            items.push_back({(LONGLONG)f * 10000000 / o.pcmRate,
                             (LONGLONG)(f + n) * 10000000 / o.pcmRate, 2, Tone(wf, f, n), TRUE});
        }
    }
    if (o.vorbisRate) {
        // The encoder's input is 16-bit PCM at the Vorbis rate and channel count. The same block
        // is passed as both input and output type.
        WAVEFORMATEX wf = Pcm(o.vorbisRate, o.vorbisChannels, 16);
        AM_MEDIA_TYPE in = {};
        in.majortype = MEDIATYPE_Audio;
        in.subtype = MEDIASUBTYPE_PCM;
        in.formattype = FORMAT_WaveFormatEx;
        in.cbFormat = sizeof(wf);
        in.pbFormat = (BYTE*)&wf;
        // The settings are 30 and the bitrate in bits per second. As the usage line states, 0 kbps
        // means quality 30 applies.
        const ZVorbisSettings settings = {30, o.vorbisKbps * 1000, 0, 0};
        ZVorbisStreamEncoder enc;
        if (!enc.Open(&in, &in, &settings))
            return false;
        BYTE* header = nullptr;
        LONG headerLength = 0;
        // The encoder's header blob is appended after an 18-byte WAVEFORMATEX whose tag is changed
        // and whose cbSize gives the blob length, so the codec headers directly follow the format
        // block.
        enc.GetExtraData(&header, &headerLength);
        WAVEFORMATEX vf = wf;
        vf.wFormatTag = WAVE_FORMAT_ZOGGVORBIS;
        vf.cbSize = (WORD)headerLength;
        vorbisFormat.assign((BYTE*)&vf, (BYTE*)&vf + 18);
        vorbisFormat.insert(vorbisFormat.end(), header, header + headerLength);
        // The writer's loop: an output area per input packet, Encode until nothing comes, the
        // encoder's output times as start and stop.
        auto pump = [&](const BYTE* data, LONG length) {
            BYTE* area = nullptr;
            // One output area, sized from the input length, is reused for every packet this call
            // yields. Each packet is copied out before the next Encode call.
            enc.GetOutputBuffer(length, &area);
            for (;;) {
                // The output time read before and after each Encode gives that packet's start and
                // stop.
                const LONGLONG t0 = enc.GetOutputTime();
                BOOL key = FALSE;
                LONG left = length;
                const LONG n = enc.Encode(data, &left, area, FALSE, &key);
                // Input goes in on the first Encode only. The later calls pass null and 0 to drain
                // packets already buffered, until Encode returns 0 or less.
                data = nullptr;
                length = 0;
                if (n <= 0)
                    break;
                items.push_back({t0, enc.GetOutputTime(), 3, std::vector<BYTE>(area, area + n), key});
            }
        };
        const int chunk = o.vorbisRate / 10;
        const int total = (int)(o.seconds * o.vorbisRate);
        for (int f = 0; f < total; f += chunk) {
            const std::vector<BYTE> pcm = Tone(wf, f, std::min(chunk, total - f));
            pump(pcm.data(), (LONG)pcm.size());
        }
        // After EndOfStream, the two empty pumps below pull out whatever packets the encoder still
        // holds.
        enc.EndOfStream();
        pump(nullptr, 0);
        pump(nullptr, 0);
    }
    // Interleaves the streams by start time. stable_sort keeps equal starts in insertion order, so
    // video comes before PCM, PCM before Vorbis, and each stream keeps its own order.
    std::stable_sort(items.begin(), items.end(),
                     [](const Item& a, const Item& b) { return a.start < b.start; });
    return true;
}

// Streams are added as video, PCM, then Vorbis, with the ids that Item.stream uses. Either file or
// sink is set, never both. Only a ZOGG_WRITE_FAILED result stops the writes; other WriteData
// results are accepted.
int RunMuxer(ZOggMuxer& mux, const std::vector<Item>& items, const wchar_t* file,
             IZOggStream* sink, const Options& o, const std::vector<BYTE>& videoFormat,
             const std::vector<BYTE>& pcmFormat, const std::vector<BYTE>& vorbisFormat)
{
    if (!videoFormat.empty() &&
        FAILED(mux.AddStream(ZOGG_VIDEO, 1, videoFormat.data(), o.rateNum, o.rateDen)))
        return fprintf(stderr, "video stream refused\n"), 1;
    if (!pcmFormat.empty() && FAILED(mux.AddStream(ZOGG_AUDIO, 2, pcmFormat.data(), 0, 0)))
        return fprintf(stderr, "pcm stream refused\n"), 1;
    if (!vorbisFormat.empty() && FAILED(mux.AddStream(ZOGG_AUDIO, 3, vorbisFormat.data(), 0, 0)))
        return fprintf(stderr, "vorbis stream refused\n"), 1;
    if (FAILED(mux.Start(file, sink)))
        return fprintf(stderr, "start failed\n"), 1;
    for (const Item& it : items)
        if (mux.WriteData(it.bytes.data(), (LONG)it.bytes.size(), it.stream, it.start, it.stop,
                          it.key) == ZOGG_WRITE_FAILED)
            return fprintf(stderr, "write failed\n"), 1;
    if (FAILED(mux.Finish()))
        return fprintf(stderr, "finish failed\n"), 1;
    return 0;
}

// In plain mode the mux is written straight to OUT. In continue mode two muxers in turn write into
// one shared buffer, and OUT gets the buffer's contents.
int Mux(bool continued, int argc, char** argv)
{
    Options o;
    if (argc < 3 || !ParseOptions(argc, argv, o))
        return 2;
    std::vector<Item> items;
    std::vector<BYTE> videoFormat, pcmFormat, vorbisFormat;
    if (!BuildItems(o, items, videoFormat, pcmFormat, vorbisFormat))
        return fprintf(stderr, "inputs refused\n"), 1;
    wchar_t path[MAX_PATH];
    // OUT is converted through the ANSI code page. The same wide path serves as the muxer's file
    // or as the SaveContents target.
    MultiByteToWideChar(CP_ACP, 0, argv[2], -1, path, MAX_PATH);
    if (!continued) {
        ZOggMuxer mux;
        return RunMuxer(mux, items, path, nullptr, o, videoFormat, pcmFormat, vorbisFormat);
    }
    // The buffer outlives both muxers and is given up with Release, not delete.
    FakeOggStreamBuffer* buffer = new FakeOggStreamBuffer();
    int rc = 0;
    // Holds the serials per run for up to three streams. Entries for streams that were not added
    // print as 0.
    LONG serials[2][3] = {};
    // The second run starts only if the first one returned 0.
    for (int run = 0; run < 2 && rc == 0; ++run) {
        ZOggMuxer mux;
        rc = RunMuxer(mux, items, nullptr, buffer, o, videoFormat, pcmFormat, vorbisFormat);
        for (int i = 0; i < mux.StreamCount(); ++i)
            serials[run][i] = mux.Stream(i)->serial;
        // The time offset of each run is printed so that outside checks can see whether the second
        // run continued from the first.
        printf("run %d offset %lld\n", run + 1, mux.TimeOffset());
    }
    for (int i = 0; i < 3; ++i)
        printf("serial %ld %ld\n", serials[0][i], serials[1][i]);
    printf("discarded %ld\n", buffer->DiscardedPages());
    // The buffer is saved only if both runs succeeded.
    if (rc == 0 && !buffer->SaveContents(path))
        rc = 1;
    buffer->Release();
    return rc;
}

}  // namespace

// A missing or unknown command returns 2, the same code as a bad command line.
int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const std::string cmd = argv[1];
    if (cmd == "convert-in") return Convert(true, argc, argv);
    if (cmd == "convert-out") return Convert(false, argc, argv);
    if (cmd == "keyframes") return KeyFrames(argc, argv);
    if (cmd == "mux") return Mux(false, argc, argv);
    if (cmd == "continue") return Mux(true, argc, argv);
    return 2;
}
