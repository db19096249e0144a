/*
 * Provides the audio tests with a wave-input driver played by the test, a recorder that feeds a
 * tone from its own thread, the audio filter in a graph, and a WAV writer. The driver is one
 * static object reached by the plain functions in the ZWaveInApi table: Open stores the callback,
 * AddBuffer queues headers, and Complete or Reset hand them back through that callback with
 * WIM_DATA. A recursive mutex guards the driver because Finish calls back while holding it, and a
 * driver entry made from that callback on the same thread takes it again.
 */
#include "AudioTestSupport.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "DsTestSupport.h"

FakeWaveIn& FakeWaveIn::Get()
{
    // One driver per process, made on first use, so the table's stateless functions and the test
    // share it.
    static FakeWaveIn driver;
    return driver;
}

void FakeWaveIn::Reset()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_queue.clear();
    m_calls.clear();
    m_callback = m_instance = 0;
    m_device = nullptr;
    m_added = 0;
    devices = 1;
    stopFails = false;
    closeFails = false;
    closeAttempts = 0;
    unprepareRefused = 0;
}

void FakeWaveIn::Log(const char* call)
{
    m_calls.emplace_back(call);
}

// Marks the header as the device would: out of the queue and done, with dwBytesRecorded set. The
// stored DWORD_PTR is copied bytewise into a function pointer before the call.
void FakeWaveIn::Finish(WAVEHDR* header, DWORD bytes, BYTE fill)
{
    std::memset(header->lpData, fill, bytes);
    header->dwBytesRecorded = bytes;
    header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    using Proc = void(CALLBACK*)(HWAVEIN, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR);
    Proc proc = nullptr;
    std::memcpy(&proc, &m_callback, sizeof proc);
    proc(m_device, WIM_DATA, m_instance, reinterpret_cast<DWORD_PTR>(header), 0);
}

// Oldest first, and it stops when the queue runs short: asking for 25 with 20 queued finishes 20
// and returns 20.
int FakeWaveIn::Complete(int count, BYTE fill)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    int done = 0;
    for (; done < count && !m_queue.empty(); ++done) {
        WAVEHDR* header = m_queue.front();
        m_queue.pop_front();
        Finish(header, header->dwBufferLength, fill);
    }
    return done;
}

int FakeWaveIn::Queued()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return static_cast<int>(m_queue.size());
}

int FakeWaveIn::Added()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_added;
}

// A copy, so the caller can inspect it while the recorder keeps logging.
std::vector<std::string> FakeWaveIn::Calls()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_calls;
}

// The table's entries: plain functions over the one driver.
struct FakeWaveInCalls {
    static FakeWaveIn& D() { return FakeWaveIn::Get(); }
    static UINT WINAPI GetNumDevs() { return D().devices.load(); }
    // Keeps the callback and instance the recorder passes, which every later Finish uses. The
    // handle is a fixed nonzero value, not a real device.
    static MMRESULT WINAPI Open(LPHWAVEIN device, UINT, LPCWAVEFORMATEX, DWORD_PTR callback, DWORD_PTR instance, DWORD)
    {
        std::lock_guard<std::recursive_mutex> lock(D().m_lock);
        D().Log("open");
        D().m_callback = callback;
        D().m_instance = instance;
        D().m_device = reinterpret_cast<HWAVEIN>(static_cast<INT_PTR>(0x5a5a));
        *device = D().m_device;
        return MMSYSERR_NOERROR;
    }
    // Not logged and not locked: it only sets the prepared flag.
    static MMRESULT WINAPI Prepare(HWAVEIN, LPWAVEHDR header, UINT)
    {
        header->dwFlags |= WHDR_PREPARED;
        return MMSYSERR_NOERROR;
    }
    // A header still queued is refused and counted; the tests expect that count to stay zero after
    // a close.
    static MMRESULT WINAPI Unprepare(HWAVEIN, LPWAVEHDR header, UINT)
    {
        std::lock_guard<std::recursive_mutex> lock(D().m_lock);
        D().Log("unprepare");
        if (header->dwFlags & WHDR_INQUEUE) {
            D().unprepareRefused++;
            return WAVERR_STILLPLAYING;
        }
        header->dwFlags &= ~WHDR_PREPARED;
        return MMSYSERR_NOERROR;
    }
    // Not logged, so Calls() never lists queueing. m_added counts every queueing, re-queues
    // included.
    static MMRESULT WINAPI AddBuffer(HWAVEIN, LPWAVEHDR header, UINT)
    {
        std::lock_guard<std::recursive_mutex> lock(D().m_lock);
        header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
        D().m_queue.push_back(header);
        D().m_added++;
        return MMSYSERR_NOERROR;
    }
    static MMRESULT WINAPI Start(HWAVEIN)
    {
        std::lock_guard<std::recursive_mutex> lock(D().m_lock);
        D().Log("start");
        return MMSYSERR_NOERROR;
    }
    static MMRESULT WINAPI Stop(HWAVEIN)
    {
        std::lock_guard<std::recursive_mutex> lock(D().m_lock);
        D().Log("stop");
        return D().stopFails ? MMSYSERR_ERROR : MMSYSERR_NOERROR;
    }
    // Hands back every queued buffer, oldest first, with zero bytes, so the later Unprepare and
    // Close calls find an empty queue.
    static MMRESULT WINAPI Reset(HWAVEIN)
    {
        std::lock_guard<std::recursive_mutex> lock(D().m_lock);
        D().Log("reset");
        while (!D().m_queue.empty()) {
            WAVEHDR* header = D().m_queue.front();
            D().m_queue.pop_front();
            D().Finish(header, 0, 0);
        }
        return MMSYSERR_NOERROR;
    }
    // Every attempt is counted, even a refused one. While buffers are still queued it answers
    // WAVERR_STILLPLAYING before closeFails is consulted.
    static MMRESULT WINAPI Close(HWAVEIN)
    {
        std::lock_guard<std::recursive_mutex> lock(D().m_lock);
        D().Log("close");
        D().closeAttempts++;
        if (!D().m_queue.empty())
            return WAVERR_STILLPLAYING;
        return D().closeFails ? MMSYSERR_ERROR : MMSYSERR_NOERROR;
    }
};

const ZWaveInApi* FakeWaveInApi()
{
    // Built once. The entries follow the field order of ZWaveInApi.
    static const ZWaveInApi api = {
        &FakeWaveInCalls::GetNumDevs, &FakeWaveInCalls::Open,  &FakeWaveInCalls::Prepare,
        &FakeWaveInCalls::Unprepare,  &FakeWaveInCalls::AddBuffer, &FakeWaveInCalls::Start,
        &FakeWaveInCalls::Stop,       &FakeWaveInCalls::Reset, &FakeWaveInCalls::Close,
    };
    return &api;
}

std::vector<BYTE> ToneBuffer(size_t bytes, size_t* phase)
{
    std::vector<BYTE> out(bytes);
    // Radians per sample of a 1 kHz sine at 44,100 Hz. Since 44,100 samples hold exactly 1,000
    // cycles, taking the phase modulo 44100 wraps without a jump.
    const double step = 2.0 * 3.14159265358979 * 1000.0 / 44100.0;
    // One 4-byte frame per step, with the same sample in both channels. A tail shorter than 4
    // bytes stays zero; 8,820 bytes is exactly 2,205 frames.
    for (size_t at = 0; at + 4 <= bytes; at += 4, ++*phase) {
        const auto sample = static_cast<short>(16000.0 * std::sin(step * static_cast<double>(*phase % 44100)));
        std::memcpy(&out[at], &sample, 2);
        std::memcpy(&out[at + 2], &sample, 2);
    }
    return out;
}

// Auto-reset wake event: each SetEvent releases one wait.
FakeRecorder::FakeRecorder(ManualTicks* ticks) : m_ticks(ticks), m_wake(CreateEventW(nullptr, FALSE, FALSE, nullptr))
{
}

FakeRecorder::~FakeRecorder()
{
    Close();
    CloseHandle(m_wake);
}

BOOL FakeRecorder::Open(DWORD samplesPerSec, WORD bitsPerSample, WORD channels, const ZAudioCallbacks& callbacks,
                        DWORD_PTR user)
{
    // A zero field is refused before the callbacks are stored or the open callback is called.
    if (!samplesPerSec || !bitsPerSample || !channels)
        return FALSE;
    m_callbacks = callbacks;
    m_user = user;
    // The open callback must return exactly 1. A missing open callback is accepted.
    if (callbacks.open && callbacks.open(samplesPerSec, bitsPerSample, channels, user) != 1)
        return FALSE;
    m_opens++;
    m_stop = false;
    m_thread = CreateThread(nullptr, 0, &Main, this, 0, nullptr);
    return m_thread != nullptr;
}

void FakeRecorder::Close()
{
    // Without a thread nothing happens, so a second Close, or the destructor after Close, does
    // nothing.
    if (!m_thread)
        return;
    m_stop = true;
    // The stop flag is set before the wake so that Run, on waking, sees it and leaves the loop.
    SetEvent(m_wake);
    WaitForSingleObject(m_thread, INFINITE);
    CloseHandle(m_thread);
    m_thread = nullptr;
    // Called only after the thread has ended, so no data callback overlaps it.
    if (m_callbacks.close)
        m_callbacks.close(m_user);
}

void FakeRecorder::Feed(int buffers)
{
    m_pending += buffers;
    SetEvent(m_wake);
}

void FakeRecorder::FreeRun(DWORD paceMs)
{
    m_paceMs = paceMs;
    SetEvent(m_wake);
}

DWORD WINAPI FakeRecorder::Main(void* self)
{
    static_cast<FakeRecorder*>(self)->Run();
    return 0;
}

void FakeRecorder::Run()
{
    while (!m_stop) {
        // Free-running while paceMs is not INFINITE; otherwise it feeds only what Feed queued,
        // sleeping while nothing is pending.
        const bool freeRunning = m_paceMs.load() != INFINITE;
        if (!freeRunning && m_pending.load() == 0) {
            WaitForSingleObject(m_wake, INFINITE);
            continue;
        }
        if (!freeRunning)
            m_pending--;
        if (m_ticks)
            m_ticks->Advance(50);
        const std::vector<BYTE> buffer = ToneBuffer(BUFFER_BYTES, &m_phase);
        m_callbacks.data(buffer.data(), BUFFER_BYTES, m_user);
        m_fed++;
        if (freeRunning)
            WaitForSingleObject(m_wake, m_paceMs.load());
    }
}

WAVEFORMATEX StereoCdFormat()
{
    // PCM, 2 channels, 44,100 Hz, 176,400 bytes/s (44,100 × 4), block align 4, 16 bits, no extra
    // bytes.
    return {WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
}

AudioGraph::~AudioGraph()
{
    if (control) {
        // Bounded, so a hung Stop fails the test instead of blocking teardown.
        RunBounded("graph Stop at teardown", 20000, [&] { control->Stop(); });
        control->Release();
    }
    if (graph)
        graph->Release();
    if (sink)
        sink->Release();
    if (filter)
        filter->NonDelegatingRelease();
}

HRESULT AudioGraph::Build(ZTickSource64* ticks, ZAudioRecorderFactory factory, const ZWaveInApi* waveIn)
{
    Make(ticks, std::move(factory), waveIn);
    return Connect();
}

void AudioGraph::Make(ZTickSource64* ticks, ZAudioRecorderFactory factory, const ZWaveInApi* waveIn)
{
    HRESULT hr = S_OK;
    // No outer unknown. This reference is the one the destructor drops with NonDelegatingRelease.
    filter = new CAudioCapture_Filter(nullptr, &hr, ticks, waveIn, std::move(factory));
    filter->NonDelegatingAddRef();
}

HRESULT AudioGraph::Connect()
{
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                  reinterpret_cast<void**>(&graph));
    if (FAILED(hr))
        return hr;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    BOOL initialized = FALSE;
    filter->IsInitialized(&initialized);
    const WAVEFORMATEX format = StereoCdFormat();
    // Skipped when already initialised, so a test can initialise its own format between Make and
    // Connect.
    if (!initialized && filter->Initialize(&format, 0, 0) != ZCF_OK)
        return E_FAIL;
    FakeRendererConfig config;
    config.majorType = MEDIATYPE_Audio;
    config.acceptedSubtypes = {MEDIASUBTYPE_PCM};
    config.useClock = false;
    config.keepBytes = true;
    sink = CFakeRenderer::Create(config);
    if (!sink)
        return E_OUTOFMEMORY;
    if (FAILED(hr = graph->AddFilter(filter, L"audio capture")) || FAILED(hr = graph->AddFilter(sink, L"sink")))
        return hr;
    IPin* out = FindPinByDirection(filter, PINDIR_OUTPUT);
    IPin* in = FindPinByDirection(sink, PINDIR_INPUT);
    // A null media type lets the two pins agree on one. Both pins are released whether or not the
    // connection succeeded.
    hr = out && in ? graph->ConnectDirect(out, in, nullptr) : E_FAIL;
    if (out)
        out->Release();
    if (in)
        in->Release();
    return hr;
}

bool WriteWav(const wchar_t* path, const WAVEFORMATEX& format, const std::vector<BYTE>& bytes)
{
    FILE* file = _wfopen(path, L"wb");
    if (!file)
        return false;
    const DWORD dataBytes = static_cast<DWORD>(bytes.size());
    // 36 counts "WAVE" (4), the fmt chunk header and body (8 + 16) and the data chunk header (8).
    // For example, 8,820 data bytes give 8,856 here and an 8,864-byte file.
    const DWORD riffBytes = 36 + dataBytes;
    const DWORD fmtBytes = 16;
    // Only the first 16 bytes of the format are written, so cbSize is left out.
    bool ok = std::fwrite("RIFF", 1, 4, file) == 4 && std::fwrite(&riffBytes, 4, 1, file) == 1 &&
              std::fwrite("WAVEfmt ", 1, 8, file) == 8 && std::fwrite(&fmtBytes, 4, 1, file) == 1 &&
              std::fwrite(&format, 1, 16, file) == 16 && std::fwrite("data", 1, 4, file) == 4 &&
              std::fwrite(&dataBytes, 4, 1, file) == 1 &&
              (bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size());
    // The file is closed even when a write failed; success needs both every write and the close.
    return std::fclose(file) == 0 && ok;
}
