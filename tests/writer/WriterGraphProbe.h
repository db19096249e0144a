// What the probes that record through one writer in a graph fed by sample pushers share: the
// writer set up from its own configuration interface, its pushers connected, and the recording
// run once or in two passes, with the lines the Python tests read said as it goes.
#pragma once

#include <dsbase.h>

#include <stdlib.h>
#include <wchar.h>

#include <functional>
#include <string>

#include <ZWriter.h>

#include "ProbeSay.h"
#include "WriterProbeSupport.h"
#include "WriterTestFormat.h"

// The pushers' pace: 25 frames a second.
constexpr REFERENCE_TIME kProbeFrameTime = 400000;

// The command line the graph probes share: OUT FRAMES, then options among which --fourcc FCC,
// --two-pass (rate mode 2), --no-video and --audio RATE mean the same to every probe.
template <class Config>
struct ProbeCommandLine {
    std::wstring out;
    int frames = 0;
    Config config;
    bool twoPass = false;
    bool withVideo = true;
    DWORD audioRate = 0;

    explicit ProbeCommandLine(const Config& defaults) : config(defaults) {}

    // The probe's own options go to `own`, with the index of the option's word, which it moves past
    // any value it takes. False when the line is short or `own` does not know an option.
    bool Parse(int argc, wchar_t** argv, const std::function<bool(const std::wstring& option, int& i)>& own)
    {
        if (argc < 3)
            return false;
        out = argv[1];
        frames = _wtoi(argv[2]);
        for (int i = 3; i < argc; i++) {
            const std::wstring a = argv[i];
            if (a == L"--fourcc" && i + 1 < argc && wcslen(argv[i + 1]) == 4) {
                const wchar_t* f = argv[++i];
                config.videoFourcc = (LONG)MAKEFOURCC(f[0], f[1], f[2], f[3]);
            } else if (a == L"--two-pass") {
                twoPass = true;
                config.videoRateMode = 2;
            } else if (a == L"--no-video") {
                withVideo = false;
            } else if (a == L"--audio" && i + 1 < argc) {
                audioRate = (DWORD)_wtoi(argv[++i]);
            } else if (!own(a, i)) {
                return false;
            }
        }
        return true;
    }
};

// A pusher of `type` in the graph, connected to the writer's free input pin ("connected NAME 0|1"
// said); null when the writer refused it, which then leaves the graph again.
inline CSamplePusher* ConnectPusher(IGraphBuilder* graph, IBaseFilter* writer, const CMediaType& type, long bytes,
                                    LPCWSTR name)
{
    CSamplePusher* pusher = CSamplePusher::Create(type, bytes);
    graph->AddFilter(pusher, name);
    if (ConnectToWriter(graph, writer, pusher->OutputPin(), &type, name))
        return pusher;
    graph->RemoveFilter(pusher);
    pusher->Release();
    return nullptr;
}

// Hands the samples of frame `n` (from `start` to `stop`) to the pushers; false when one refused.
using PushFrame = std::function<bool(int n, REFERENCE_TIME start, REFERENCE_TIME stop)>;

// A writer of the module in a graph, driven through `Writer` (its configuration interface, whose
// GetConfig and SetConfig take a `Config`).
template <class Writer, class Config>
class WriterGraphProbe {
public:
    WriterGraphParts parts;
    Writer* writer = nullptr;
    IFileSinkFilter* fileSink = nullptr;
    IZWriterSettings* settings = nullptr;
    CSamplePusher* video = nullptr;
    CSamplePusher* audio = nullptr;

    // Once the parts are made: the configuration set, the file named (when there is one), the first
    // pass chosen with `twoPass` and the preview kept hidden. False when the writer lacks an interface.
    bool Setup(REFIID iid, const Config& config, LPCWSTR file, bool twoPass)
    {
        parts.writer->QueryInterface(iid, (void**)&writer);
        parts.writer->QueryInterface(IID_IFileSinkFilter, (void**)&fileSink);
        parts.writer->QueryInterface(IID_IZWriterSettings, (void**)&settings);
        if (!writer || !fileSink || !settings)
            return false;
        writer->SetConfig(&config);
        if (file)
            fileSink->SetFileName(file, nullptr);
        if (twoPass)
            settings->SetPassMode(ZWRITER_PASS_FIRST);
        HidePreview(parts.writer);
        return true;
    }

    // One run of the graph: every frame pushed, then the end; true when it completed without error.
    // Paused, the writer is asked to take its configuration again: a running writer must refuse.
    bool RunOnce(int frames, const PushFrame& push)
    {
        if (FAILED(parts.control->Pause())) {
            Say("the graph did not start");
            return false;
        }
        Config config = {};
        writer->GetConfig(&config);
        Say("set config while running %08lx", (unsigned long)writer->SetConfig(&config));
        if (FAILED(parts.control->Run())) {
            Say("the graph did not start");
            return false;
        }
        bool pushed = true;
        for (int n = 0; n < frames && pushed; n++)
            pushed = push(n, n * kProbeFrameTime, (n + 1) * kProbeFrameTime);
        for (CSamplePusher* pusher : {audio, video})
            if (pusher)
                pusher->PushEndOfStream();
        const bool completed = pushed && CompletedWithoutError(parts.events);
        parts.control->Stop();
        return completed;
    }

    // The recording, in two passes with `twoPass`: after the first, `afterFirst` says what it left.
    // The probe's exit code: 0, 1 when a run failed, 5 when the writer refused the second pass.
    int Record(int frames, bool twoPass, const PushFrame& push, const std::function<void()>& afterFirst = nullptr)
    {
        int result = 0;
        if (twoPass) {
            if (!RunOnce(frames, push))
                result = 1;
            if (afterFirst)
                afterFirst();
            if (result == 0 && FAILED(settings->SetPassMode(ZWRITER_PASS_SECOND)))
                result = 5;
        }
        if (result == 0 && !RunOnce(frames, push))
            result = 1;
        return result;
    }

    // Says "done" after a good recording and lets everything go; `result` passes through.
    int Finish(int result)
    {
        if (result == 0)
            Say("done");
        Release();
        return result;
    }

    void Release()
    {
        ReleaseAll({settings, fileSink, static_cast<IUnknown*>(writer), parts.events, parts.control, parts.graph,
                    parts.writer});
        for (CSamplePusher* pusher : {video, audio})
            if (pusher)
                pusher->Release();
    }
};
