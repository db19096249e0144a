// Runs the AVI muxer on files, for the checks with outside tools (ffprobe, ffmpeg, mediainfo):
//   mux OUT [--video PACKETS] [--fps N] [--mp3 PACKETS RATE CHANNELS KBPS] [--vbr] [--side]
//       [--mp3only] [--limit BYTES] [--distance BYTES]
//       an AVI (and side MP3 file) from the packets; KBPS 0 leaves the stream's rate to the muxer.
//   big OUT GIB
//       GIB gigabytes of all-zero 1-MiB XVID frames at 25 a second, each with a silent MP3 frame,
//       through the sparse test file: a file past every segment seam that costs next to no disk.
// PACKETS files hold [32-bit little-endian length][key byte][bytes] records. Prints "video N" and
// "audio N", the chunks written; exit status 0 on success, the failing step printed otherwise.
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "AviTestUtil.h"
#include "TestOutputFiles.h"
#include "ZAviMuxer.h"

namespace {

struct Packet {
    std::vector<BYTE> data;
    bool key;
};

std::vector<Packet> ReadPackets(const wchar_t* path)
{
    const std::vector<BYTE> raw = ReadWholeFile(path);
    std::vector<Packet> out;
    size_t i = 0;
    while (i + 5 <= raw.size()) {
        const size_t n = U32At(raw, i);
        if (i + 5 + n > raw.size())
            break;
        out.push_back({std::vector<BYTE>(raw.begin() + i + 5, raw.begin() + i + 5 + n), raw[i + 4] != 0});
        i += 5 + n;
    }
    return out;
}

int Fail(const char* step)
{
    printf("failed: %s\n", step);
    return 1;
}

int Big(const wchar_t* out, double gib)
{
    TestFileOpener<SparseOutputFile> opener;
    ZAviMuxer mux(&opener);
    const BITMAPINFOHEADER bih = XvidHeader(640, 480);
    const MPEGLAYER3WAVEFORMAT mp3 = Mp3Format(44100, 2, 128);
    if (FAILED(mux.AddStream(ZAVI_VIDEO, 0, &bih, FALSE)) || FAILED(mux.AddStream(ZAVI_AUDIO, 1, &mp3, FALSE)))
        return Fail("streams");
    if (FAILED(mux.WriteHeader(out)))
        return Fail("header");
    // The audio chunks are silent MP3 frames (128 kbps at 44.1 kHz): a reader splits MP3 by its
    // frame headers, and finds none in zeros.
    const std::vector<BYTE> frame(1 << 20, 0);
    std::vector<BYTE> audio(417, 0);
    audio[0] = 0xFF, audio[1] = 0xFB, audio[2] = 0x90;
    const LONGLONG frames = (LONGLONG)(gib * (1LL << 30) / (frame.size() + audio.size()));
    for (LONGLONG i = 0; i < frames; i++) {
        if (mux.WriteChunk(frame.data(), (LONG)frame.size(), 0, i * 400000, i % 25 ? 0 : ZAVI_KEY_FRAME) != S_OK ||
            mux.WriteChunk(audio.data(), (LONG)audio.size(), 1, i * 400000, 0) != S_OK)
            return Fail("chunk");
    }
    if (FAILED(mux.Finish()))
        return Fail("finish");
    printf("video %lld\naudio %lld\n", frames, frames);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc >= 4 && wcscmp(argv[1], L"big") == 0)
        return Big(argv[2], _wtof(argv[3]));
    if (argc < 3 || wcscmp(argv[1], L"mux") != 0)
        return Fail("usage");
    std::vector<Packet> video, audio;
    double fps = 25;
    DWORD rate = 44100, kbps = 128;
    WORD channels = 2;
    BOOL vbr = FALSE, side = FALSE, mp3Only = FALSE;
    LONGLONG limit = ZAviMuxer::kSegmentLimit;
    DWORD distance = ZAviMuxer::kGroupDistance;
    for (int i = 3; i < argc; i++) {
        const std::wstring a = argv[i];
        if (a == L"--video" && i + 1 < argc)
            video = ReadPackets(argv[++i]);
        else if (a == L"--fps" && i + 1 < argc)
            fps = _wtof(argv[++i]);
        else if (a == L"--mp3" && i + 4 < argc) {
            audio = ReadPackets(argv[++i]);
            rate = (DWORD)_wtoi(argv[++i]);
            channels = (WORD)_wtoi(argv[++i]);
            kbps = (DWORD)_wtoi(argv[++i]);
        } else if (a == L"--vbr")
            vbr = TRUE;
        else if (a == L"--side")
            side = TRUE;
        else if (a == L"--mp3only")
            mp3Only = TRUE;
        else if (a == L"--limit" && i + 1 < argc)
            limit = _wtoi64(argv[++i]);
        else if (a == L"--distance" && i + 1 < argc)
            distance = (DWORD)_wtoi64(argv[++i]);
        else
            return Fail("option");
    }

    ZAviMuxer mux;
    mux.SetLimits(limit, distance);
    if (!video.empty()) {
        const BITMAPINFOHEADER bih = XvidHeader(320, 240);
        if (FAILED(mux.AddStream(ZAVI_VIDEO, 0, &bih, FALSE)))
            return Fail("video stream");
    }
    if (!audio.empty()) {
        const MPEGLAYER3WAVEFORMAT mp3 = Mp3Format(rate, channels, vbr ? 0 : kbps);
        if (FAILED(mux.AddStream(ZAVI_AUDIO, 1, &mp3, vbr)))
            return Fail("audio stream");
        mux.SetOptions(side, mp3Only, vbr);
    }
    if (FAILED(mux.WriteHeader(argv[2])))
        return Fail("header");
    // Interleaved by time, as the writer's packet queue hands them over.
    const REFERENCE_TIME frameTime = (REFERENCE_TIME)(1e7 / fps);
    const REFERENCE_TIME mp3Time = (REFERENCE_TIME)((rate >= 32000 ? 1152 : 576) * 1e7 / rate);
    size_t v = 0, a = 0;
    while (v < video.size() || a < audio.size()) {
        const bool takeVideo = a >= audio.size() || (v < video.size() && (REFERENCE_TIME)v * frameTime <= (REFERENCE_TIME)a * mp3Time);
        const Packet& p = takeVideo ? video[v] : audio[a];
        const REFERENCE_TIME t = takeVideo ? v++ * frameTime : a++ * mp3Time;
        if (mux.WriteChunk(p.data.data(), (LONG)p.data.size(), takeVideo ? 0 : 1, t, p.key ? ZAVI_KEY_FRAME : 0) != S_OK)
            return Fail("chunk");
    }
    if (FAILED(mux.Finish()))
        return Fail("finish");
    printf("video %zu\naudio %zu\n", v, a);
    return 0;
}
