// Runs "Tavrex Mp4 Writer" in a graph fed by sample pushers: YUY2 frames at 25 a second (320x240
// unless --size) and, with --audio, 16-bit PCM of noise.
//   zwriter_mp4_graph_probe OUT FRAMES [--fourcc FCC] [--umc] [--baseline] [--psp] [--size WxH]
//       [--audio RATE] [--channels N] [--kbps N] [--noise] [--two-pass] [--no-video] [--source PATH]
// --noise fills the frames with noise (a picture a codec cannot squeeze below its bit rate);
// --source adds a file source playing PATH to the graph. Prints "connected video 0|1" and
// "connected audio 0|1", the encoded audio's format ("aac format RATE CHANNELS AVGBYTES"), what
// SetConfig answers while the graph runs, every writer error, then "done" once the graph completed
// without one. With --two-pass the graph runs twice (pass modes 1 and 2, rate mode 2) and
// "pass1 mp4 BYTES stats 0|1" tells what the first pass left, whose file is kept as OUT.pass1.
// Exit 0 when every connection made and every run completed; 1 when a run failed; 2 when nothing
// was connected.
#include <dsbase.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include <ZMp4WriterInterface.h>
#include <ZWriter.h>

#include "PlayerRegistry.h"
#include "WriterProbeSupport.h"
#include "WriterTestFormat.h"
#include "ZMp4Writer.h"

namespace {

const REFERENCE_TIME kFrameTime = 400000;

// A small linear congruential generator: the same noise on every run.
void Noise(std::vector<BYTE>& bytes, DWORD& seed)
{
    for (BYTE& b : bytes) {
        seed = seed * 1664525 + 1013904223;
        b = (BYTE)(seed >> 24);
    }
}

struct Feed {
    CSamplePusher* video = nullptr;
    CSamplePusher* audio = nullptr;
    long frameBytes = 0;
    long audioBytes = 0;
    bool noise = false;
};

// One run of the graph: every frame pushed, then the end; true when it completed without error.
bool RunOnce(IMediaControl* control, IMediaEvent* events, const Feed& feed, int frames, IZMp4Writer* mp4)
{
    if (FAILED(control->Pause())) {
        Say("the graph did not start");
        return false;
    }
    ZMp4WriterConfig config = {};
    mp4->GetConfig(&config);
    Say("set config while running %08lx", (unsigned long)mp4->SetConfig(&config));
    if (FAILED(control->Run())) {
        Say("the graph did not start");
        return false;
    }
    DWORD seed = 12345;
    std::vector<BYTE> picture(feed.frameBytes), sound(feed.audioBytes);
    bool pushed = true;
    for (int n = 0; n < frames && pushed; n++) {
        const REFERENCE_TIME start = n * kFrameTime, stop = (n + 1) * kFrameTime;
        if (feed.audio) {
            // Quiet noise: the whole band, so that the encoder spends its bit rate.
            Noise(sound, seed);
            for (size_t i = 1; i < sound.size(); i += 2)
                sound[i] = (BYTE)((sound[i] & 0x0F) - 8);
            pushed = feed.audio->PushBytes(start, stop, sound.data(), feed.audioBytes) == S_OK;
        }
        if (feed.video && pushed) {
            if (feed.noise) {
                // Grain over mid grey: detail that costs bits at any rate the codec is given.
                Noise(picture, seed);
                for (BYTE& b : picture)
                    b = (BYTE)(112 + (b & 31));
                pushed = feed.video->PushBytes(start, stop, picture.data(), feed.frameBytes) == S_OK;
            } else {
                pushed = feed.video->Push(start, stop, feed.frameBytes, (BYTE)(32 + (n * 5) % 192)) == S_OK;
            }
        }
    }
    for (CSamplePusher* pusher : {feed.audio, feed.video})
        if (pusher)
            pusher->PushEndOfStream();
    const bool completed = pushed && CompletedWithoutError(events);
    control->Stop();
    return completed;
}

// A file source playing `path`, in the graph, as the studio's graphs hold one.
bool AddFileSource(IGraphBuilder* graph, LPCWSTR path)
{
    IBaseFilter* source = nullptr;
    if (FAILED(CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, (void**)&source)))
        return false;
    IFileSourceFilter* file = nullptr;
    HRESULT hr = source->QueryInterface(IID_IFileSourceFilter, (void**)&file);
    if (SUCCEEDED(hr)) {
        hr = file->Load(path, nullptr);
        file->Release();
    }
    if (SUCCEEDED(hr))
        hr = graph->AddFilter(source, L"source");
    source->Release();
    return SUCCEEDED(hr);
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3)
        return 9;
    const std::wstring out = argv[1];
    const int frames = _wtoi(argv[2]);
    ZMp4WriterConfig config = ZMP4_DEFAULT_CONFIG;
    bool twoPass = false, withVideo = true, noise = false;
    int width = 320, height = 240;
    DWORD audioRate = 0;
    WORD channels = 2;
    std::wstring source;
    for (int i = 3; i < argc; i++) {
        const std::wstring a = argv[i];
        if (a == L"--fourcc" && i + 1 < argc && wcslen(argv[i + 1]) == 4) {
            const wchar_t* f = argv[++i];
            config.videoFourcc = (LONG)MAKEFOURCC(f[0], f[1], f[2], f[3]);
        } else if (a == L"--umc") {
            config.umc = 1;
        } else if (a == L"--baseline") {
            config.baseline = 1;
        } else if (a == L"--psp") {
            config.pspMode = 1;
        } else if (a == L"--size" && i + 1 < argc && swscanf(argv[i + 1], L"%dx%d", &width, &height) == 2) {
            i++;
        } else if (a == L"--two-pass") {
            twoPass = true;
            config.videoRateMode = 2;
        } else if (a == L"--no-video") {
            withVideo = false;
        } else if (a == L"--noise") {
            noise = true;
        } else if (a == L"--kbps" && i + 1 < argc) {
            config.audioBitRate = _wtoi(argv[++i]);
        } else if (a == L"--channels" && i + 1 < argc) {
            channels = (WORD)_wtoi(argv[++i]);
        } else if (a == L"--audio" && i + 1 < argc) {
            audioRate = (DWORD)_wtoi(argv[++i]);
        } else if (a == L"--source" && i + 1 < argc) {
            source = argv[++i];
        } else {
            return 9;
        }
    }

    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    zctest::ScopedPlayerFolder player{zctest::BuildFolder("player")};
    // Built into the probe, so that the pins' encoders can be looked at.
    HRESULT hr = S_OK;
    ZMp4Writer* built = new ZMp4Writer(nullptr, &hr);
    IBaseFilter* filter = nullptr;
    built->NonDelegatingQueryInterface(IID_IBaseFilter, (void**)&filter);
    WriterGraphParts parts;
    if (!parts.MakeWith(filter, L"Tavrex Mp4 Writer"))
        return 3;
    IGraphBuilder* graph = parts.graph;
    IBaseFilter* writer = parts.writer;
    IZMp4Writer* mp4 = nullptr;
    IFileSinkFilter* fileSink = nullptr;
    IZWriterSettings* settings = nullptr;
    writer->QueryInterface(IID_IZMp4Writer, (void**)&mp4);
    writer->QueryInterface(IID_IFileSinkFilter, (void**)&fileSink);
    writer->QueryInterface(IID_IZWriterSettings, (void**)&settings);
    if (!mp4 || !fileSink || !settings)
        return 4;
    mp4->SetConfig(&config);
    fileSink->SetFileName(out.c_str(), nullptr);
    if (twoPass)
        settings->SetPassMode(ZWRITER_PASS_FIRST);
    HidePreview(writer);
    if (!source.empty())
        Say("source %d", AddFileSource(graph, source.c_str()) ? 1 : 0);

    Feed feed;
    feed.noise = noise;
    feed.frameBytes = width * height * 2;
    bool videoConnected = !withVideo;
    if (withVideo) {
        const CMediaType videoType =
            YuvVideoType(MEDIASUBTYPE_YUY2, MAKEFOURCC('Y', 'U', 'Y', '2'), 16, width, height, kFrameTime);
        feed.video = CSamplePusher::Create(videoType, feed.frameBytes);
        graph->AddFilter(feed.video, L"video");
        videoConnected = ConnectToWriter(graph, writer, feed.video->OutputPin(), &videoType, "video");
    }
    bool audioConnected = true;
    if (audioRate) {
        const CMediaType audioType = PcmType(audioRate, channels, 16);
        feed.audioBytes = (long)(audioRate / 25 * 2 * channels);
        feed.audio = CSamplePusher::Create(audioType, feed.audioBytes);
        graph->AddFilter(feed.audio, L"audio");
        audioConnected = ConnectToWriter(graph, writer, feed.audio->OutputPin(), &audioType, "audio");
        for (int n = 0; n < built->GetPinCount(); n++) {
            ZWriterInputPin* pin = static_cast<ZWriterInputPin*>(built->GetPin(n));
            ZStreamEncoder* encoder = pin ? pin->StreamEncoder() : nullptr;
            if (encoder && encoder->OutputType().formattype == FORMAT_WaveFormatEx) {
                const WAVEFORMATEX* wf = (const WAVEFORMATEX*)encoder->OutputType().pbFormat;
                Say("aac format %lu %u %lu tag %u", wf->nSamplesPerSec, wf->nChannels, wf->nAvgBytesPerSec,
                    wf->wFormatTag);
            }
        }
    }

    int result = videoConnected && audioConnected ? 0 : 2;
    if (result == 0 && twoPass) {
        if (!RunOnce(parts.control, parts.events, feed, frames, mp4))
            result = 1;
        const std::wstring stats = out + L".stats";
        Say("pass1 mp4 %lld stats %d", FileBytes(out), FileBytes(stats) >= 0 ? 1 : 0);
        CopyFileW(out.c_str(), (out + L".pass1").c_str(), FALSE);
        if (result == 0 && FAILED(settings->SetPassMode(ZWRITER_PASS_SECOND)))
            result = 5;
    }
    if (result == 0 && !RunOnce(parts.control, parts.events, feed, frames, mp4))
        result = 1;
    if (result == 0)
        Say("done");
    ReleaseAll({settings, fileSink, static_cast<IUnknown*>(mp4), parts.events, parts.control, graph, writer});
    for (CSamplePusher* pusher : {feed.video, feed.audio})
        if (pusher)
            pusher->Release();
    CoUninitialize();
    return result;
}
