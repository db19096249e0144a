// Runs the MP4 box writer on a file past 4 GiB, for the checks with outside tools (AtomicParsley,
// ffprobe, mediainfo):
//   zwriter_mp4_probe OUT GIB
// GIB gigabytes of all-zero 1-MiB MPEG-4 frames at 25 a second, each followed by a small AAC frame,
// through the sparse test file, so that the file costs next to no disk. Prints "pos video|audio N
// OFFSET" for every 1000th sample and the last ones, then "video N" and "audio N"; exit status 0
// on success, the failing step printed otherwise.
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "TestOutputFiles.h"
#include "ZMp4Muxer.h"

namespace {

int Fail(const char* step)
{
    printf("failed: %s\n", step);
    return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3)
        return 9;
    const double gib = _wtof(argv[2]);
    TestFileOpener<SparseOutputFile> opener;
    ZMp4Muxer mux(&opener);
    BITMAPINFOHEADER bih = {};
    bih.biSize = sizeof(bih);
    bih.biWidth = 640;
    bih.biHeight = 480;
    bih.biPlanes = 1;
    bih.biBitCount = 24;
    bih.biCompression = MAKEFOURCC('m', 'p', '4', 'v');
    // AAC LC, 44100 Hz, stereo: the format followed by its AudioSpecificConfig.
    BYTE wave[sizeof(WAVEFORMATEX) + 2] = {};
    WAVEFORMATEX* wf = (WAVEFORMATEX*)wave;
    wf->wFormatTag = 0xFF;
    wf->nChannels = 2;
    wf->nSamplesPerSec = 44100;
    wf->wBitsPerSample = 16;
    wf->nBlockAlign = 1;
    wf->cbSize = 2;
    wave[sizeof(WAVEFORMATEX)] = 0x12, wave[sizeof(WAVEFORMATEX) + 1] = 0x10;
    if (FAILED(mux.AddTrack(ZMP4_TRACK_VIDEO, 0, &bih, 25000, 1000)) ||
        FAILED(mux.AddTrack(ZMP4_TRACK_AUDIO, 1, wave, 0, 0)))
        return Fail("tracks");
    if (FAILED(mux.Open(argv[1])))
        return Fail("open");
    const std::vector<BYTE> frame(1 << 20, 0);
    const std::vector<BYTE> sound(300, 0x21);
    const LONGLONG frames = (LONGLONG)(gib * (1LL << 30) / (frame.size() + sound.size()));
    LONGLONG position = 36;  // ftyp and the 16-byte mdat header
    for (LONGLONG i = 0; i < frames; i++) {
        const bool say = i % 1000 == 0 || i == frames - 1;
        if (say)
            printf("pos video %lld %lld\n", i, position);
        if (mux.WriteSample(frame.data(), (LONG)frame.size(), 0, i * 400000, i % 25 == 0) != S_OK)
            return Fail("video sample");
        position += frame.size();
        if (say)
            printf("pos audio %lld %lld\n", i, position);
        if (mux.WriteSample(sound.data(), (LONG)sound.size(), 1, i * 400000, TRUE) != S_OK)
            return Fail("audio sample");
        position += sound.size();
    }
    if (FAILED(mux.Finish()))
        return Fail("finish");
    printf("video %lld\naudio %lld\n", frames, frames);
    return 0;
}
