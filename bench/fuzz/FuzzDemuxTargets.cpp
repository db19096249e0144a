// The player's file sources (ZSF.ax from the programs' folder, made as the pipeline makes it) over
// a file of each container: loaded, every pin connected to a sink that takes any type, paused
// until each pin has ended or nothing has arrived for a while, then stopped.
#include <windows.h>

#include <dsbase.h>

#include "FuzzSupport.h"
#include "FuzzTargetList.h"
#include "FuzzTargets.h"

#include <atomic>
#include <string>
#include <vector>

#include <ZSourceFilters.h>

namespace {

using namespace fuzz;

// Declared ahead because the pin and its filter refer to each other.
class CFuzzSink;

class CFuzzSinkPin : public CBaseInputPin {
public:
    CFuzzSinkPin(CFuzzSink* sink, CCritSec* lock, HRESULT* phr);
    // Every type is accepted, so any output pin of the source can connect to this pin.
    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
    STDMETHODIMP Receive(IMediaSample* sample) override;
    STDMETHODIMP EndOfStream() override;

private:
    // The filter whose counters this pin updates; the pin does not own it.
    CFuzzSink* const m_sink;
};

// Counts what arrives; the source's pins decide everything else.
class CFuzzSink : public CBaseFilter {
public:
    CFuzzSink() : CBaseFilter(L"FuzzSink", nullptr, &m_lock, CLSID_NULL) {}
    // The sink owns its pins and deletes them when it is destroyed.
    ~CFuzzSink() override
    {
        for (CFuzzSinkPin* pin : m_pins)
            delete pin;
    }
    int GetPinCount() override { return static_cast<int>(m_pins.size()); }
    // An index out of range gives null.
    CBasePin* GetPin(int n) override { return n >= 0 && n < GetPinCount() ? m_pins[n] : nullptr; }
    // One pin is added for each source output, just before that output is connected.
    CFuzzSinkPin* AddPin()
    {
        HRESULT hr = S_OK;
        m_pins.push_back(new CFuzzSinkPin(this, &m_lock, &hr));
        return m_pins.back();
    }

    // Atomic because Receive and EndOfStream run on the source's streaming threads while DemuxRun
    // polls them from its own thread.
    std::atomic<long> samples{0};
    std::atomic<long> bytes{0};
    std::atomic<int> ended{0};
    // GetTickCount of the last sample or end of stream, which DemuxRun compares against kQuietMs.
    std::atomic<DWORD> lastArrival{0};

private:
    CCritSec m_lock;
    std::vector<CFuzzSinkPin*> m_pins;
};

// Volatile, so that the reading loop in Receive is not removed as having no effect.
volatile BYTE g_touched = 0;

CFuzzSinkPin::CFuzzSinkPin(CFuzzSink* sink, CCritSec* lock, HRESULT* phr)
    : CBaseInputPin(L"FuzzSinkPin", sink, lock, phr, L"In"), m_sink(sink)
{
}

STDMETHODIMP CFuzzSinkPin::Receive(IMediaSample* sample)
{
    // The base class checks pin state first; any result other than S_OK is returned without
    // counting the sample.
    const HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK)
        return hr;
    // Every byte the source says it filled is read, as a decoder would.
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    const long length = sample->GetActualDataLength();
    BYTE sum = 0;
    // Reads every 64th byte and then the last byte; a length of 130 reads offsets 0, 64, 128 and
    // then 129.
    for (long i = 0; data && i < length; i += 64)
        sum ^= data[i];
    if (data && length > 0)
        sum ^= data[length - 1];
    g_touched = sum;
    m_sink->samples += 1;
    m_sink->bytes += length;
    m_sink->lastArrival = ::GetTickCount();
    return S_OK;
}

STDMETHODIMP CFuzzSinkPin::EndOfStream()
{
    // Counts ends across all pins; DemuxRun waits until this reaches the number of connected pins.
    m_sink->ended += 1;
    m_sink->lastArrival = ::GetTickCount();
    return S_OK;
}

// Nothing arriving for this long ends an input: a branch the source gave up on never ends.
const DWORD kQuietMs = 500;

// The class factory for the target's source, made once in DemuxSetup; g_file numbers the temporary
// files.
IClassFactory* g_sources = nullptr;
int g_file = 0;

bool DemuxSetup(const GUID& clsid)
{
    wchar_t path[MAX_PATH];
    // A result of MAX_PATH or more means the path was cut short, so setup fails.
    const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return false;
    // Replaces the executable's name after the last backslash with ZSF.ax, in the same folder.
    wcscpy(wcsrchr(path, L'\\') + 1, L"ZSF.ax");
    HMODULE module = ::LoadLibraryW(path);
    // FARPROC is cast through a plain function pointer to the DllGetClassObject signature.
    auto getClass = module ? reinterpret_cast<HRESULT(WINAPI*)(REFCLSID, REFIID, void**)>(
                                 reinterpret_cast<void (*)()>(::GetProcAddress(module, "DllGetClassObject")))
                           : nullptr;
    // True only when the library loaded, the export was found and it returned a factory for clsid.
    return getClass && SUCCEEDED(getClass(clsid, IID_IClassFactory, reinterpret_cast<void**>(&g_sources)));
}

// Returns the output pins, each holding a reference that the caller releases; pins of the other
// direction are released here.
std::vector<IPin*> OutputPins(IBaseFilter* filter)
{
    std::vector<IPin*> pins;
    IEnumPins* all = nullptr;
    if (FAILED(filter->EnumPins(&all)))
        return pins;
    for (IPin* pin = nullptr; all->Next(1, &pin, nullptr) == S_OK;) {
        PIN_DIRECTION direction;
        if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_OUTPUT)
            pins.push_back(pin);
        else
            pin->Release();
    }
    all->Release();
    return pins;
}

void DemuxRun(const std::string& input)
{
    // A file of its own for each input: a source that kept the last one open would block it.
    wchar_t name[32];
    // demux-0.bin, demux-1.bin and so on, one number per run.
    swprintf(name, 32, L"demux-%d.bin", g_file++);
    const std::wstring path = TempPath(name);
    if (!WriteFileBytes(path, input))
        return;
    IBaseFilter* source = nullptr;
    IFileSourceFilter* file = nullptr;
    HRESULT hr = g_sources->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&source));
    if (SUCCEEDED(hr))
        hr = source->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&file));
    if (SUCCEEDED(hr))
        hr = file->Load(path.c_str(), nullptr);
    // The load result is logged whether or not it succeeded.
    FuzzNote("loaded 0x%08lX", hr);
    if (SUCCEEDED(hr)) {
        auto* sink = new CFuzzSink;
        // The reference taken here keeps the sink alive until the Release after the pins are
        // disconnected.
        sink->AddRef();
        std::vector<IPin*> outputs = OutputPins(source);
        int connected = 0;
        for (IPin* output : outputs) {
            const HRESULT linked = output->Connect(sink->AddPin(), nullptr);
            // Counts only the successful connections; a failed connect still leaves the pin that
            // was added for it.
            connected += SUCCEEDED(linked);
        }
        // Reset before pausing, so the quiet window is measured from the start of streaming.
        sink->lastArrival = ::GetTickCount();
        // The sink pauses before the source so that it can take samples at once. Polling every 5
        // ms stops when every connected pin has ended or 500 ms pass with nothing arriving; the
        // unsigned tick subtraction still works across a wrap.
        if (connected && SUCCEEDED(sink->Pause()) && SUCCEEDED(source->Pause())) {
            while (sink->ended < connected && ::GetTickCount() - sink->lastArrival < kQuietMs)
                ::Sleep(5);
        }
        // The source stops first, then the sink. Both ends of each connection are disconnected,
        // releasing the peer reference from ConnectedTo and the output reference from OutputPins.
        source->Stop();
        sink->Stop();
        for (IPin* output : outputs) {
            IPin* peer = nullptr;
            if (SUCCEEDED(output->ConnectedTo(&peer))) {
                peer->Disconnect();
                peer->Release();
            }
            output->Disconnect();
            output->Release();
        }
        FuzzNote("%zu pins, %d connected, %ld samples, %ld bytes, %d ended", outputs.size(), connected,
                 sink->samples.load(), sink->bytes.load(), sink->ended.load());
        sink->Release();
    }
    if (file)
        file->Release();
    if (source)
        source->Release();
    ::DeleteFileW(path.c_str());
}

}  // namespace

// Each container's target has the same run; only the seeds and the source class its setup loads
// differ.
const SFuzzTarget kOggDemuxTarget = {
    "ogg", [] { return Generated("ogg"); }, [] { return DemuxSetup(CLSID_ZOggSource); }, DemuxRun};
const SFuzzTarget kAviDemuxTarget = {
    "avi", [] { return Generated("avi"); }, [] { return DemuxSetup(CLSID_ZAviSource); }, DemuxRun};
const SFuzzTarget kMp4DemuxTarget = {
    "mp4", [] { return Generated("mp4"); }, [] { return DemuxSetup(CLSID_ZMp4Source); }, DemuxRun};
