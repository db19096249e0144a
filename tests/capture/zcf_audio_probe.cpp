// Records a tone through the audio capture filter into our test sink and writes what the sink got
// as a WAV file, for outside tools to judge.
//   zcf_audio_probe <path.wav>   prints "span <seconds>": last stop time - first start time
#include <windows.h>

#include <cstdio>

#include "AudioTestSupport.h"
#include "DialogDriver.h"
#include "DsTestSupport.h"

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2)
        return 1;
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        return 2;
    int result = 0;
    {
        ManualTicks ticks(5000);
        FakeRecorder* recorder = nullptr;
        AudioGraph graph;
        if (FAILED(graph.Build(&ticks, [&] {
                auto made = std::make_unique<FakeRecorder>(&ticks);
                recorder = made.get();
                return std::unique_ptr<CAudioCaptureBase>(std::move(made));
            })))
            return 3;
        graph.control->Run();
        recorder->Feed(40);
        // The newest packet stays in the pin.
        const bool got = zctest::WaitUntil([&] { return graph.sink->RenderedCount() >= 39; }, 30000);
        graph.control->Stop();
        const auto frames = graph.Frames();
        if (!got || frames.empty()) {
            result = 4;
        } else {
            std::printf("span %.3f\n", static_cast<double>(frames.back().stop - frames.front().start) / 1e7);
            if (!WriteWav(argv[1], StereoCdFormat(), graph.Bytes()))
                result = 5;
        }
    }
    CoUninitialize();
    return result;
}
