// Runs "Tavrex Avi Writer" from zwriter.dll, as an application creates it, in a graph fed by a
// sample pusher of 320x240 YUY2 frames at 25 a second (and 16-bit stereo PCM with --audio).
//   zwriter_avi_graph_probe OUT.avi FRAMES [--fourcc FCC] [--two-pass] [--mp3only] [--audio RATE] [--vbr]
//       [--kbps N] [--side] [--no-video] [--mp3-frames PACKETS]
// With --mp3-frames the writer is built into the probe and its MP3 encoder replays the frames of
// PACKETS ([32-bit length][key byte][bytes] records), one for every 1152 (576 below 32 kHz) samples
// of PCM; "audio frames N" tells how many it handed out.
// Prints "connected video 0|1" (and "connected audio 0|1" and the configuration's "audio vbr N"
// afterwards with --audio), what SetConfig answers while the graph runs, then, once the graph has
// completed without a writer error, "done". With --two-pass the graph runs twice (pass modes 1
// and 2, rate mode 2) and "pass1 avi BYTES stats 0|1" tells what the first pass left.
// Exit 0 when every connection made and every run completed; 2 when nothing was connected.
#include <dsbase.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include <ZAviWriterInterface.h>
#include <ZWriter.h>

#include "PlayerRegistry.h"
#include "ReplayMp3Encoder.h"
#include "WriterGraphProbe.h"
#include "ZAviWriter.h"

const int kWidth = 320, kHeight = 240;

int wmain(int argc, wchar_t** argv)
{
    ProbeCommandLine<ZAviWriterConfig> line(ZAVI_DEFAULT_CONFIG);
    ZAviWriterConfig& config = line.config;
    ReplayFactory replay;
    const bool parsed = line.Parse(argc, argv, [&](const std::wstring& a, int& i) {
        if (a == L"--mp3only")
            config.mp3Only = 1;
        else if (a == L"--mp3-frames" && i + 1 < argc)
            replay.frames = ReadReplayFrames(argv[++i]);
        else if (a == L"--side")
            config.sideMp3File = 1;
        else if (a == L"--kbps" && i + 1 < argc)
            config.audioBitRate = _wtoi(argv[++i]);
        else if (a == L"--vbr")
            config.audioVbr = 1;
        else
            return false;
        return true;
    });
    if (!parsed)
        return 9;
    const std::wstring& out = line.out;
    const DWORD audioRate = line.audioRate;

    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    zctest::SharePlayerFolder();
    WriterGraphProbe<IZAviWriter, ZAviWriterConfig> probe;
    bool made;
    if (replay.frames.empty()) {
        made = probe.parts.Make(CLSID_ZAviWriter, L"Tavrex Avi Writer");
    } else {
        HRESULT hr = S_OK;
        ZAviWriter* built = new ZAviWriter(nullptr, &hr);
        built->SetEncoderFactory(&replay);
        IBaseFilter* filter = nullptr;
        built->NonDelegatingQueryInterface(IID_IBaseFilter, (void**)&filter);
        made = probe.parts.MakeWith(filter, L"Tavrex Avi Writer");
    }
    if (!made)
        return 3;
    if (!probe.Setup(IID_IZAviWriter, config, out.c_str(), line.twoPass))
        return 4;

    bool videoConnected = !line.withVideo;
    if (line.withVideo) {
        const CMediaType videoType =
            YuvVideoType(MEDIASUBTYPE_YUY2, MAKEFOURCC('Y', 'U', 'Y', '2'), 16, kWidth, kHeight, kProbeFrameTime);
        probe.video = ConnectPusher(probe.parts.graph, probe.parts.writer, videoType, kWidth * kHeight * 2, L"video");
        videoConnected = probe.video != nullptr;
    }
    // A refused audio pin leaves a recording of the video alone.
    const long audioBytes = (long)(audioRate / 25 * 4);
    if (audioRate) {
        probe.audio = ConnectPusher(probe.parts.graph, probe.parts.writer, PcmType(audioRate, 2, 16), audioBytes,
                                    L"audio");
        ZAviWriterConfig now = {};
        probe.writer->GetConfig(&now);
        Say("audio vbr %ld", now.audioVbr);
    }

    int result = 2;
    if (videoConnected) {
        const long frameBytes = kWidth * kHeight * 2;
        result = probe.Record(
            line.frames, line.twoPass,
            [&](int n, REFERENCE_TIME start, REFERENCE_TIME stop) {
                if (probe.audio && probe.audio->Push(start, stop, audioBytes, 0) != S_OK)
                    return false;
                return !probe.video || probe.video->Push(start, stop, frameBytes, (BYTE)(32 + (n * 5) % 192)) == S_OK;
            },
            [&] { Say("pass1 avi %lld stats %d", FileBytes(out), FileBytes(out + L".stats") >= 0 ? 1 : 0); });
    }
    if (replay.last)
        Say("audio frames %zu", replay.last->Handed());
    result = probe.Finish(result);
    CoUninitialize();
    return result;
}
