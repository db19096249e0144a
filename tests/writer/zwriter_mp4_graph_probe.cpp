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
#include "WriterGraphProbe.h"
#include "ZMp4Writer.h"

namespace {

// A small linear congruential generator: the same noise on every run.
void Noise(std::vector<BYTE>& bytes, DWORD& seed)
{
    for (BYTE& b : bytes) {
        seed = seed * 1664525 + 1013904223;
        b = (BYTE)(seed >> 24);
    }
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
    ProbeCommandLine<ZMp4WriterConfig> line(ZMP4_DEFAULT_CONFIG);
    ZMp4WriterConfig& config = line.config;
    bool noise = false;
    int width = 320, height = 240;
    WORD channels = 2;
    std::wstring source;
    const bool parsed = line.Parse(argc, argv, [&](const std::wstring& a, int& i) {
        if (a == L"--umc")
            config.umc = 1;
        else if (a == L"--baseline")
            config.baseline = 1;
        else if (a == L"--psp")
            config.pspMode = 1;
        else if (a == L"--size" && i + 1 < argc && swscanf(argv[i + 1], L"%dx%d", &width, &height) == 2)
            i++;
        else if (a == L"--noise")
            noise = true;
        else if (a == L"--kbps" && i + 1 < argc)
            config.audioBitRate = _wtoi(argv[++i]);
        else if (a == L"--channels" && i + 1 < argc)
            channels = (WORD)_wtoi(argv[++i]);
        else if (a == L"--source" && i + 1 < argc)
            source = argv[++i];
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
    // Built into the probe, so that the pins' encoders can be looked at.
    HRESULT hr = S_OK;
    ZMp4Writer* built = new ZMp4Writer(nullptr, &hr);
    IBaseFilter* filter = nullptr;
    built->NonDelegatingQueryInterface(IID_IBaseFilter, (void**)&filter);
    WriterGraphProbe<IZMp4Writer, ZMp4WriterConfig> probe;
    if (!probe.parts.MakeWith(filter, L"Tavrex Mp4 Writer"))
        return 3;
    if (!probe.Setup(IID_IZMp4Writer, config, out.c_str(), line.twoPass))
        return 4;
    IGraphBuilder* graph = probe.parts.graph;
    if (!source.empty())
        Say("source %d", AddFileSource(graph, source.c_str()) ? 1 : 0);

    const long frameBytes = width * height * 2;
    long audioBytes = 0;
    bool videoConnected = !line.withVideo;
    if (line.withVideo) {
        const CMediaType videoType =
            YuvVideoType(MEDIASUBTYPE_YUY2, MAKEFOURCC('Y', 'U', 'Y', '2'), 16, width, height, kProbeFrameTime);
        probe.video = ConnectPusher(graph, probe.parts.writer, videoType, frameBytes, L"video");
        videoConnected = probe.video != nullptr;
    }
    bool audioConnected = true;
    if (audioRate) {
        audioBytes = (long)(audioRate / 25 * 2 * channels);
        probe.audio = ConnectPusher(graph, probe.parts.writer, PcmType(audioRate, channels, 16), audioBytes, L"audio");
        audioConnected = probe.audio != nullptr;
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

    int result = 2;
    if (videoConnected && audioConnected) {
        // Every run hears and sees the same noise.
        DWORD seed = 0;
        std::vector<BYTE> picture(frameBytes), sound(audioBytes);
        const auto push = [&](int n, REFERENCE_TIME start, REFERENCE_TIME stop) {
            if (n == 0)
                seed = 12345;
            if (probe.audio) {
                // Quiet noise: the whole band, so that the encoder spends its bit rate.
                Noise(sound, seed);
                for (size_t i = 1; i < sound.size(); i += 2)
                    sound[i] = (BYTE)((sound[i] & 0x0F) - 8);
                if (probe.audio->PushBytes(start, stop, sound.data(), audioBytes) != S_OK)
                    return false;
            }
            if (!probe.video)
                return true;
            if (!noise)
                return probe.video->Push(start, stop, frameBytes, (BYTE)(32 + (n * 5) % 192)) == S_OK;
            // Grain over mid grey: detail that costs bits at any rate the codec is given.
            Noise(picture, seed);
            for (BYTE& b : picture)
                b = (BYTE)(112 + (b & 31));
            return probe.video->PushBytes(start, stop, picture.data(), frameBytes) == S_OK;
        };
        result = probe.Record(line.frames, line.twoPass, push, [&] {
            Say("pass1 mp4 %lld stats %d", FileBytes(out), FileBytes(out + L".stats") >= 0 ? 1 : 0);
            CopyFileW(out.c_str(), (out + L".pass1").c_str(), FALSE);
        });
    }
    result = probe.Finish(result);
    CoUninitialize();
    return result;
}
