// Helpers of the audio capture tests: a wave-input driver played by the test (buffers complete
// when the test says, stop or close can be made to fail), a recorder that feeds a tone from its own
// thread, and the audio filter in a graph with a sink that keeps what it got.
#pragma once

#include <windows.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "CAudioCapture_Filter.h"
#include "CFakeRenderer.h"
#include "CaptureTestSupport.h"

// The driver behind FakeWaveInApi(); one per process, reset by each test.
class FakeWaveIn {
public:
    static FakeWaveIn& Get();
    void Reset();

    // Completes the `count` oldest queued buffers, filled with `fill`, as the device would.
    int Complete(int count, BYTE fill);
    int Queued();
    int Added();
    std::vector<std::string> Calls();

    std::atomic<UINT> devices{1};
    std::atomic<bool> stopFails{false};
    std::atomic<bool> closeFails{false};
    std::atomic<int> closeAttempts{0};
    std::atomic<int> unprepareRefused{0};

private:
    friend struct FakeWaveInCalls;
    void Log(const char* call);
    void Finish(WAVEHDR* header, DWORD bytes, BYTE fill);

    std::recursive_mutex m_lock;
    std::deque<WAVEHDR*> m_queue;
    std::vector<std::string> m_calls;
    DWORD_PTR m_callback = 0;
    DWORD_PTR m_instance = 0;
    HWAVEIN m_device = nullptr;
    int m_added = 0;
};

const ZWaveInApi* FakeWaveInApi();

// The bytes of the tone the fake recorder plays: 1 kHz, 16-bit stereo at 44,100 Hz, loud.
std::vector<BYTE> ToneBuffer(size_t bytes, size_t* phase);

// Feeds 8,820-byte tone buffers from its own thread: `Feed(n)` queues n buffers, each stamped
// after `ticks` moves on 50 ms; `FreeRun` feeds without end, one every `paceMs`.
class FakeRecorder : public CAudioCaptureBase {
public:
    static constexpr DWORD BUFFER_BYTES = 8820;

    explicit FakeRecorder(ManualTicks* ticks = nullptr);
    ~FakeRecorder() override;

    BOOL Open(DWORD samplesPerSec, WORD bitsPerSample, WORD channels, const ZAudioCallbacks& callbacks,
              DWORD_PTR user) override;
    void Close() override;

    void Feed(int buffers);
    void FreeRun(DWORD paceMs);
    long Fed() const { return m_fed.load(); }
    int Opens() const { return m_opens.load(); }

private:
    static DWORD WINAPI Main(void* self);
    void Run();

    ManualTicks* m_ticks;
    HANDLE m_thread = nullptr;
    HANDLE m_wake;
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_pending{0};
    std::atomic<long> m_fed{0};
    std::atomic<int> m_opens{0};
    std::atomic<DWORD> m_paceMs{INFINITE};
    size_t m_phase = 0;
};

// The 44,100 Hz, 16-bit stereo test format.
WAVEFORMATEX StereoCdFormat();

// An audio capture filter in the platform's graph, connected to a sink that keeps its bytes and
// renders at once. The filter gets one reference held by the graph and one by this object.
class AudioGraph {
public:
    AudioGraph() = default;
    ~AudioGraph();
    // S_OK when built and connected.
    HRESULT Build(ZTickSource64* ticks, ZAudioRecorderFactory factory, const ZWaveInApi* waveIn = nullptr);
    // Build in two steps: the filter alone, then (initialised with the test format unless it
    // already is) in the graph.
    void Make(ZTickSource64* ticks, ZAudioRecorderFactory factory, const ZWaveInApi* waveIn = nullptr);
    HRESULT Connect();

    CAudioCapture_Filter* filter = nullptr;
    CFakeRenderer* sink = nullptr;
    IGraphBuilder* graph = nullptr;
    IMediaControl* control = nullptr;

    ZPacketQueue& Queue() { return static_cast<CCapture_OutputPin*>(filter->GetPin(0))->Queue(); }
    std::vector<FakeRenderedFrame> Frames() { return sink->Signal().Get(sink->m_frames); }
    std::vector<BYTE> Bytes() { return sink->Signal().Get(sink->m_bytes); }
};

// A canonical 44-byte-header WAV file of the given PCM bytes.
bool WriteWav(const wchar_t* path, const WAVEFORMATEX& format, const std::vector<BYTE>& bytes);
