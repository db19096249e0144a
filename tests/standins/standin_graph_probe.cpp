// Runs the player's filter stand-ins in a graph for the integration scripts: a source (a class of
// ZSF.ax or ZNF.ax, or the splitter behind the system's file source) into ZVF and ZAF and a sink
// per stream that writes what arrives to a file and says each sample's times on stdout.
//   standin_graph_probe SOURCE PATH [options]      SOURCE: avi, asf, ogg, mpeg, mkv, mp4, net, splitter
// options: --video FILE --audio FILE --size WxH --aspect N --fps F --rate N --channels N
//          --seek MS --stop MS --load-timeout MS --stall-timeout MS --init (the graph's Init calls)
//          --cast FILE.ogm: the broadcast's graph instead of sinks. The video filter feeds an
//          Infinite Pin Tee; its first output goes to "Tavrex Ogg Writer" (recording FILE.ogm with
//          the sound), its second through a second video filter to Wine's VMR-9. When the graph has
//          completed it says "window <left> <top> <width> <height>" (desktop coordinates) and
//          waits for a line on stdin before it stops, so that the window can be photographed.
// Lines: "loaded <hr>", "pin <name>", "video <start> <stop> <bytes>", "audio ...", "eos video",
// "event <code> <param>", "done <hr>".
#include <dsbase.h>

#include <ZFilterControl.h>
#include <ZOgmWriterInterface.h>
#include <ZSourceFilters.h>
#include <ZWriter.h>

#include "FreePin.h"
#include "PlayerRegistry.h"
#include "ProbeSay.h"
#include "StandInModules.h"
#include "ZStandInDiag.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// This is the splitter's class id. wmain uses it both to create the filter and to choose the path
// through the system's file source.
const GUID CLSID_ZStreamSplitter = {0xa3c1e5f0, 0x6b2d, 0x4e8a, {0x9f, 0x31, 0x7c, 0x2b, 0x5d, 0x8e, 0x4a, 0x10}};

// A sink that takes any type of its major type and writes every sample's bytes to a file.
class CProbeSink;
class CProbeSinkPin : public CBaseInputPin {
public:
    CProbeSinkPin(CProbeSink* sink, CCritSec* lock, HRESULT* phr, const GUID& major);
    HRESULT CheckMediaType(const CMediaType* pmt) override
    {
        // Any subtype and format of the major type is accepted, so the sink connects to whatever
        // ZVF or ZAF offers first.
        return *pmt->Type() == m_major ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    STDMETHODIMP Receive(IMediaSample* sample) override;
    STDMETHODIMP EndOfStream() override;

private:
    CProbeSink* m_sink;
    GUID m_major;
};

class CProbeSink : public CBaseFilter {
public:
    // The file is optional. Without a path, or if _wfopen fails, m_file stays null and samples are
    // only reported.
    CProbeSink(const char* label, const GUID& major, const wchar_t* file)
        : CBaseFilter(L"ProbeSink", nullptr, &m_lock, CLSID_NULL), m_label(label)
    {
        HRESULT hr = S_OK;
        m_pin = new CProbeSinkPin(this, &m_lock, &hr, major);
        if (file)
            m_file = _wfopen(file, L"wb");
    }
    ~CProbeSink() override
    {
        if (m_position)
            m_position->Release();
        delete m_pin;
        if (m_file)
            fclose(m_file);
    }
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? m_pin : nullptr; }

    // Seeking goes upstream, as through a renderer.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IMediaSeeking) {
            // The pass-through is made the first time IMediaSeeking is asked for and is reused
            // after that. It forwards seeking through the input pin to the filter upstream, so the
            // graph's seeking reaches the source through ZVF and ZAF.
            if (!m_position && FAILED(CreatePosPassThru(GetOwner(), TRUE, m_pin, &m_position)))
                return E_NOINTERFACE;
            return m_position->QueryInterface(riid, ppv);
        }
        return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
    }

    void Take(IMediaSample* sample)
    {
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        const long length = sample->GetActualDataLength();
        // The -1 values stay when the sample carries no times.
        REFERENCE_TIME start = -1, stop = -1;
        sample->GetTime(&start, &stop);
        // This prints a line such as "video <start> <stop> <bytes>", the label being the first
        // word.
        Say("%s %lld %lld %ld", m_label, start, stop, length);
        if (m_file)
            fwrite(data, 1, size_t(length), m_file);
    }
    void End()
    {
        // The file is flushed before "eos" is printed, so a script that reacts to that line finds
        // every byte on disk.
        if (m_file)
            fflush(m_file);
        Say("eos %s", m_label);
        m_ended = true;
        // Each sink reports completion to the graph. wmain's own wait checks Ended, which does not
        // depend on these events.
        NotifyEvent(EC_COMPLETE, S_OK, 0);
    }
    bool Ended() const { return m_ended; }
    CProbeSinkPin* Pin() { return m_pin; }

private:
    CCritSec m_lock;
    const char* m_label;
    CProbeSinkPin* m_pin = nullptr;
    FILE* m_file = nullptr;
    // This is atomic because the streaming thread sets it while the main loop polls it.
    std::atomic<bool> m_ended{false};
    IUnknown* m_position = nullptr;
};

CProbeSinkPin::CProbeSinkPin(CProbeSink* sink, CCritSec* lock, HRESULT* phr, const GUID& major)
    : CBaseInputPin(L"ProbeSinkPin", sink, lock, phr, L"In"), m_sink(sink), m_major(major)
{
}

STDMETHODIMP CProbeSinkPin::Receive(IMediaSample* sample)
{
    // The base Receive refuses samples while flushing or stopped; those are neither reported nor
    // written.
    const HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK)
        return hr;
    m_sink->Take(sample);
    return S_OK;
}

STDMETHODIMP CProbeSinkPin::EndOfStream()
{
    m_sink->End();
    return S_OK;
}

IPin* FindPin(IBaseFilter* filter, const wchar_t* name)
{
    IPin* pin = nullptr;
    // This returns null when the filter has no pin of that name.
    filter->FindPin(name, &pin);
    return pin;
}

// The first pin of the given direction is returned with a reference the caller releases; every
// other pin is released, and null means none matched.
IPin* FirstPin(IBaseFilter* filter, PIN_DIRECTION dir)
{
    IEnumPins* pins = nullptr;
    filter->EnumPins(&pins);
    IPin* pin = nullptr;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION d;
        pin->QueryDirection(&d);
        if (d == dir)
            break;
        pin->Release();
        pin = nullptr;
    }
    pins->Release();
    return pin;
}

// Connects `from`'s output to `to`'s first free input; with `subtype`, in the output's type of it.
HRESULT Link(IGraphBuilder* graph, IPin* out, IBaseFilter* to, const GUID* subtype = nullptr)
{
    IPin* in = FindFreePin(to, PINDIR_INPUT);
    if (!in)
        return VFW_E_NOT_FOUND;
    // This default result remains when no offered type has the wanted subtype.
    HRESULT hr = VFW_E_NO_ACCEPTABLE_TYPES;
    if (!subtype) {
        hr = graph->ConnectDirect(out, in, nullptr);
    } else {
        IEnumMediaTypes* types = nullptr;
        AM_MEDIA_TYPE* mt = nullptr;
        if (SUCCEEDED(out->EnumMediaTypes(&types))) {
            // The first successful connection ends the loop, and each enumerated type is deleted
            // whether or not it was used. For the renderer, only the RGB32 types are tried.
            while (FAILED(hr) && types->Next(1, &mt, nullptr) == S_OK) {
                if (mt->subtype == *subtype)
                    hr = graph->ConnectDirect(out, in, mt);
                DeleteMediaType(mt);
            }
            types->Release();
        }
    }
    in->Release();
    return hr;
}

// Links `from`'s output pin named `pin` (its first output without a name) to `to`.
HRESULT LinkFilters(IGraphBuilder* graph, IBaseFilter* from, const wchar_t* pin, IBaseFilter* to,
                    const GUID* subtype = nullptr)
{
    // The pin from FindPin or FirstPin carries a reference, released once linking is done.
    IPin* out = nullptr;
    if (pin)
        from->FindPin(pin, &out);
    else
        out = FirstPin(from, PINDIR_OUTPUT);
    if (!out)
        return VFW_E_NOT_FOUND;
    const HRESULT hr = Link(graph, out, to, subtype);
    out->Release();
    return hr;
}

// The broadcast's graph behind the filters: video filter -> tee -> (writer, video filter -> VMR-9),
// audio filter -> writer. The writer and the renderer are returned with a reference.
HRESULT BuildCast(IGraphBuilder* graph, IBaseFilter* source, IBaseFilter* zvf, IBaseFilter* zaf, const wchar_t* file,
                  IBaseFilter** writerOut, IBaseFilter** rendererOut)
{
    // {F8388A40-D5BB-11D0-BE5A-0080C706568E}, {51B4ABF3-748F-4E3B-A276-C828330E926A}
    static const GUID kInfTee = {0xf8388a40, 0xd5bb, 0x11d0, {0xbe, 0x5a, 0x00, 0x80, 0xc7, 0x06, 0x56, 0x8e}};
    static const GUID kVmr9 = {0x51b4abf3, 0x748f, 0x4e3b, {0xa2, 0x76, 0xc8, 0x28, 0x33, 0x0e, 0x92, 0x6a}};
    // The writer, tee and preview filter come from module files beside the program; the renderer
    // comes through COM registration.
    IBaseFilter* writer = CreateFromModule(L"zwriter.dll", CLSID_ZOgmWriter);
    IBaseFilter* tee = CreateFromModule(L"zcfilters.dll", kInfTee);
    IBaseFilter* preview = CreateFromModule(L"ZVF.ax", CLSID_ZVideoFilter);
    IBaseFilter* renderer = nullptr;
    CoCreateInstance(kVmr9, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(&renderer));
    // A missing filter makes hr E_FAIL, and every later step is skipped, while the writer and
    // renderer pointers (possibly null) are still returned.
    HRESULT hr = writer && tee && preview && renderer ? S_OK : E_FAIL;
    IZOgmWriter* config = nullptr;
    IFileSinkFilter* sink = nullptr;
    if (SUCCEEDED(hr)) {
        writer->QueryInterface(IID_IZOgmWriter, reinterpret_cast<void**>(&config));
        writer->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(&sink));
        hr = config && sink ? S_OK : E_NOINTERFACE;
    }
    if (SUCCEEDED(hr)) {
        // The configuration is set before the file name.
        config->SetConfig(&ZOGM_DEFAULT_CONFIG);
        hr = sink->SetFileName(file, nullptr);
    }
    if (SUCCEEDED(hr)) {
        IVideoWindow* writerWindow = nullptr;
        if (SUCCEEDED(writer->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&writerWindow)))) {
            writerWindow->put_AutoShow(OAFALSE); // the writer's own preview is not the one under test
            writerWindow->Release();
        }
        // Filters are added only when everything so far has succeeded.
        graph->AddFilter(writer, L"Tavrex Ogg Writer");
        graph->AddFilter(tee, L"Infinite Pin Tee");
        graph->AddFilter(preview, L"Tavrex Video (preview)");
        graph->AddFilter(renderer, L"Video Mixing Renderer 9");
    }
    struct Step {
        const char* what;
        std::function<HRESULT()> run;
    };
    // The order matters: the source feeds ZVF and ZAF before their outputs are linked, and the
    // tee's Output1 goes to the writer before Output2 feeds the preview. The renderer is joined in
    // RGB32 only.
    const Step steps[] = {
        {"source video", [&] { return LinkFilters(graph, source, L"Video", zvf); }},
        {"source audio", [&] { return LinkFilters(graph, source, L"Audio", zaf); }},
        {"tee", [&] { return LinkFilters(graph, zvf, nullptr, tee); }},
        {"writer audio", [&] { return LinkFilters(graph, zaf, nullptr, writer); }},
        {"writer video", [&] { return LinkFilters(graph, tee, L"Output1", writer); }},
        {"preview", [&] { return LinkFilters(graph, tee, L"Output2", preview); }},
        {"renderer", [&] { return LinkFilters(graph, preview, nullptr, renderer, &MEDIASUBTYPE_RGB32); }},
    };
    // Linking stops at the first failure, and each attempted step prints "connect <what> <hr>".
    for (const Step& step : steps) {
        if (FAILED(hr))
            break;
        hr = step.run();
        Say("connect %s 0x%08lx", step.what, hr);
    }
    // Config, sink, tee and preview are released here; once added, the graph holds its own
    // references to the filters.
    if (config)
        config->Release();
    if (sink)
        sink->Release();
    if (tee)
        tee->Release();
    if (preview)
        preview->Release();
    *writerOut = writer;
    *rendererOut = renderer;
    return hr;
}

// "mapper matroska": the filters the filter mapper offers for that stream type, best first.
int SayMatchingFilters(const wchar_t* what)
{
    static const struct {
        const wchar_t* name;
        const GUID* subtype;
    } kTypes[] = {{L"matroska", &MEDIASUBTYPE_ZMatroskaStream}, {L"ogg", &MEDIASUBTYPE_ZOggStream},
                  {L"avi", &MEDIASUBTYPE_Avi}};
    const GUID* subtype = nullptr;
    // The last matching name wins. An unknown name leaves subtype null, and 1 is returned with
    // nothing printed.
    for (const auto& t : kTypes)
        if (wcscmp(t.name, what) == 0)
            subtype = t.subtype;
    IFilterMapper2* mapper = nullptr;
    if (!subtype || FAILED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                            reinterpret_cast<void**>(&mapper))))
        return 1;
    // The input type pair is the Stream major type with the chosen subtype.
    const GUID types[2] = {MEDIATYPE_Stream, *subtype};
    IEnumMoniker* found = nullptr;
    // This asks for filters of at least MERIT_UNLIKELY that have an input pin for that single type
    // pair.
    HRESULT hr = mapper->EnumMatchingFilters(&found, 0, FALSE, MERIT_UNLIKELY, TRUE, 1, types, nullptr, nullptr, FALSE,
                                             FALSE, 0, nullptr, nullptr, nullptr);
    IMoniker* moniker = nullptr;
    while (SUCCEEDED(hr) && found && found->Next(1, &moniker, nullptr) == S_OK) {
        IPropertyBag* bag = nullptr;
        VARIANT name;
        VariantInit(&name);
        if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag)))) {
            // A filter whose FriendlyName cannot be read is skipped without a line.
            if (SUCCEEDED(bag->Read(L"FriendlyName", &name, nullptr)))
                Say("filter %ls", name.bstrVal);
            VariantClear(&name);
            bag->Release();
        }
        moniker->Release();
    }
    if (found)
        found->Release();
    mapper->Release();
    // 0 is returned even when enumeration failed; the failure shows only in this line.
    Say("done 0x%08lx", hr);
    return 0;
}

struct Options {
    std::wstring video, audio;
    int width = 0, height = 0, aspect = 0, rate = 0, channels = 0;
    double fps = 0;
    // -1 means not given, so 0 ms stays a valid seek or stop position.
    long long seekMs = -1, stopMs = -1;
    DWORD loadTimeout = 0, stallTimeout = 0;
    bool init = false;
    std::wstring snapshot; // prefix: one snapshot before the run, two after it
    bool convert = false;  // the system's colour converter between the video filter and its sink
    std::wstring cast;     // the broadcast's graph, recording here
};

} // namespace

int wmain(int argc, wchar_t** argv)
{
    // A usage error returns 2.
    if (argc < 3) {
        Say("usage: standin_graph_probe SOURCE PATH [options]");
        return 2;
    }
    Options o;
    // Options are read in key-value pairs from argv[3]. Unknown keys are ignored, as is a last key
    // with no value.
    for (int i = 3; i + 1 < argc; i += 2) {
        const std::wstring k = argv[i], v = argv[i + 1];
        if (k == L"--video") o.video = v;
        else if (k == L"--audio") o.audio = v;
        else if (k == L"--size") swscanf(v.c_str(), L"%dx%d", &o.width, &o.height);
        else if (k == L"--aspect") o.aspect = _wtoi(v.c_str());
        else if (k == L"--fps") o.fps = _wtof(v.c_str());
        else if (k == L"--rate") o.rate = _wtoi(v.c_str());
        else if (k == L"--channels") o.channels = _wtoi(v.c_str());
        else if (k == L"--seek") o.seekMs = _wtoi64(v.c_str());
        else if (k == L"--stop") o.stopMs = _wtoi64(v.c_str());
        else if (k == L"--load-timeout") o.loadTimeout = DWORD(_wtoi(v.c_str()));
        else if (k == L"--stall-timeout") o.stallTimeout = DWORD(_wtoi(v.c_str()));
        else if (k == L"--init") o.init = v == L"1";
        else if (k == L"--snapshot") o.snapshot = v;
        else if (k == L"--convert") o.convert = v == L"1";
        else if (k == L"--cast") o.cast = v;
    }
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // The writer finds its codec library in the player's folder.
    if (!o.cast.empty())
        zctest::SharePlayerFolder();
    // In this mode argv[2] is the stream type name, and no graph is built.
    if (wcscmp(argv[1], L"mapper") == 0)
        return SayMatchingFilters(argv[2]);
    IGraphBuilder* graph = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void**>(&graph)))) {
        Say("done 0x%08lx", E_FAIL);
        return 1;
    }
    struct Kind {
        const wchar_t* name;
        const wchar_t* module;
        const GUID* clsid;
    };
    static const Kind kKinds[] = {
        {L"asf", L"ZSF.ax", &CLSID_ZAsfSource},      {L"avi", L"ZSF.ax", &CLSID_ZAviSource},
        {L"ogg", L"ZSF.ax", &CLSID_ZOggSource},      {L"mpeg", L"ZSF.ax", &CLSID_ZMpegSource},
        {L"mkv", L"ZSF.ax", &CLSID_ZMatroskaSource}, {L"mp4", L"ZSF.ax", &CLSID_ZMp4Source},
        {L"net", L"ZNF.ax", &CLSID_ZNetworkSource},  {L"splitter", L"ZSF.ax", &CLSID_ZStreamSplitter},
    };
    const Kind* kind = nullptr;
    // An unknown SOURCE leaves kind null; the run ends with "done" E_FAIL and exit code 1.
    for (const Kind& k : kKinds)
        if (wcscmp(k.name, argv[1]) == 0)
            kind = &k;
    IBaseFilter* source = kind ? CreateFromModule(kind->module, *kind->clsid) : nullptr;
    if (!source) {
        Say("done 0x%08lx", E_FAIL);
        return 1;
    }
    HRESULT hr = S_OK;
    // For the splitter, the system's file source reads PATH and feeds the splitter's input. The
    // splitter itself is not given the file.
    if (*kind->clsid == CLSID_ZStreamSplitter) {
        IBaseFilter* reader = nullptr;
        hr = graph->AddSourceFilter(argv[2], L"File Source", &reader);
        if (SUCCEEDED(hr)) {
            graph->AddFilter(source, L"Tavrex Stream Splitter");
            IPin* out = FirstPin(reader, PINDIR_OUTPUT);
            IPin* in = FirstPin(source, PINDIR_INPUT);
            hr = graph->ConnectDirect(out, in, nullptr);
            out->Release();
            in->Release();
            reader->Release();
        }
    } else {
        IZStandInDiag* diag = nullptr;
        // Timeouts are passed only when one was given and the source exposes the diagnostic
        // interface.
        if ((o.loadTimeout || o.stallTimeout) &&
            SUCCEEDED(source->QueryInterface(IID_IZStandInDiag, reinterpret_cast<void**>(&diag)))) {
            diag->SetTimeouts(o.loadTimeout, o.stallTimeout);
            diag->Release();
        }
        IZAviSourceOption* avi = nullptr;
        if (SUCCEEDED(source->QueryInterface(IID_IZAviSourceOption, reinterpret_cast<void**>(&avi)))) {
            avi->SetOption(1);
            avi->Release();
        }
        IFileSourceFilter* file = nullptr;
        source->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&file));
        // The time spent in Load is printed as "load_ms".
        const DWORD t0 = GetTickCount();
        hr = file->Load(argv[2], nullptr);
        Say("load_ms %lu", GetTickCount() - t0);
        file->Release();
        // The source joins the graph, under its kind's name, only once Load has succeeded.
        if (SUCCEEDED(hr))
            hr = graph->AddFilter(source, kind->name);
    }
    Say("loaded 0x%08lx", hr);
    if (FAILED(hr)) {
        Say("done 0x%08lx", hr);
        // A load failure still exits with 0; the scripts read the hr from the "done" line.
        return 0;
    }

    IBaseFilter* zvf = CreateFromModule(L"ZVF.ax", CLSID_ZVideoFilter);
    IBaseFilter* zaf = CreateFromModule(L"ZAF.ax", CLSID_ZAudioFilter);
    IVideoFilterControl* vfc = nullptr;
    IAudioFilterControl* afc = nullptr;
    zvf->QueryInterface(IID_IVideoFilterControl, reinterpret_cast<void**>(&vfc));
    zaf->QueryInterface(IID_IAudioFilterControl, reinterpret_cast<void**>(&afc));
    if (o.init) {
        vfc->SetInitParam3(0);
        vfc->SetInitParam1(1);
        vfc->SetInitParam2(3);
    }
    if (o.fps > 0)
        vfc->SetOutputFrameRate(o.fps);
    // The scale parameters are set only together with an output size.
    if (o.width > 0) {
        vfc->SetScaleParam1(1);
        vfc->SetScaleParam2(2);
        vfc->SetScaleParam3(1);
        vfc->SetOutputSize(o.width, o.height);
    }
    if (o.aspect)
        vfc->SetAspectMode(o.aspect);
    if (o.rate)
        afc->SetSampleRate(o.rate);
    if (o.channels)
        afc->SetChannels(o.channels);
    if (o.init) {
        afc->SetAudioParam(1);
        afc->SetAudioFactor(2.5118864315095806);
        afc->SetBitsPerSample(16);
    }
    graph->AddFilter(zvf, L"Tavrex Video");
    graph->AddFilter(zaf, L"Tavrex Audio");
    // Both sinks are created even in broadcast mode, where neither gets connected.
    auto* videoSink = new CProbeSink("video", MEDIATYPE_Video, o.video.empty() ? nullptr : o.video.c_str());
    auto* audioSink = new CProbeSink("audio", MEDIATYPE_Audio, o.audio.empty() ? nullptr : o.audio.c_str());
    videoSink->AddRef();
    audioSink->AddRef();
    std::vector<CProbeSink*> connected;
    struct Branch {
        const wchar_t* pin;
        IBaseFilter* filter;
        CProbeSink* sink;
    };
    IBaseFilter* writer = nullptr;
    IBaseFilter* renderer = nullptr;
    if (!o.cast.empty()) {
        hr = BuildCast(graph, source, zvf, zaf, o.cast.c_str(), &writer, &renderer);
        if (FAILED(hr)) {
            Say("done 0x%08lx", hr);
            return 0;
        }
        IVideoWindow* window = nullptr;
        if (SUCCEEDED(renderer->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&window)))) {
            // The renderer's window is placed at (40, 40) with size 480x400.
            window->SetWindowPosition(40, 40, 480, 400);
            window->Release();
        }
    }
    // In broadcast mode the list is empty, so no sink is linked. Otherwise video comes first, then
    // audio.
    for (const Branch& b : o.cast.empty() ? std::vector<Branch>{Branch{L"Video", zvf, videoSink}, Branch{L"Audio", zaf, audioSink}}
                                          : std::vector<Branch>{}) {
        IPin* out = FindPin(source, b.pin);
        // A source without this pin skips the branch, and no "pin" line is printed.
        if (!out)
            continue;
        Say("pin %ls", b.pin);
        graph->AddFilter(b.sink, b.pin);
        IPin* in = FirstPin(b.filter, PINDIR_INPUT);
        IPin* filterOut = FirstPin(b.filter, PINDIR_OUTPUT);
        HRESULT c = graph->ConnectDirect(out, in, nullptr);
        // With --convert, the converter goes between ZVF's output and the sink. filterOut then
        // becomes the converter's output, so the following connect joins the converter to the
        // sink.
        if (SUCCEEDED(c) && o.convert && b.filter == zvf) {
            // {1643E180-90F5-11CE-97D5-00AA0055595A}
            static const GUID kConverter = {0x1643e180, 0x90f5, 0x11ce, {0x97, 0xd5, 0x00, 0xaa, 0x00, 0x55, 0x59, 0x5a}};
            IBaseFilter* converter = CreateFromModule(L"zcfilters.dll", kConverter);
            c = converter ? graph->AddFilter(converter, L"Color Space Converter") : E_FAIL;
            if (SUCCEEDED(c)) {
                IPin* convIn = FirstPin(converter, PINDIR_INPUT);
                c = graph->ConnectDirect(filterOut, convIn, nullptr);
                convIn->Release();
                filterOut->Release();
                filterOut = FirstPin(converter, PINDIR_OUTPUT);
                // The converter is released here because the graph keeps its own reference.
                converter->Release();
            }
        }
        if (SUCCEEDED(c))
            c = graph->ConnectDirect(filterOut, b.sink->Pin(), nullptr);
        Say("connect %ls 0x%08lx", b.pin, c);
        // Only connected sinks count toward allEnded. With none connected, allEnded is true at
        // once and the wait loop does not run.
        if (SUCCEEDED(c))
            connected.push_back(b.sink);
        out->Release();
        in->Release();
        filterOut->Release();
    }
    IMediaFilter* mediaFilter = nullptr;
    graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&mediaFilter));
    mediaFilter->SetSyncSource(nullptr); // as fast as the filters go
    mediaFilter->Release();
    IMediaSeeking* seeking = nullptr;
    graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking));
    LONGLONG duration = 0;
    seeking->GetDuration(&duration);
    Say("duration %lld", duration);
    if (o.seekMs >= 0 || o.stopMs >= 0) {
        // Milliseconds become 100 ns units: --seek 1500 gives 15000000. A position not given is
        // passed with AM_SEEKING_NoPositioning.
        LONGLONG start = o.seekMs * 10000, stop = o.stopMs * 10000;
        hr = seeking->SetPositions(&start, o.seekMs >= 0 ? AM_SEEKING_AbsolutePositioning : AM_SEEKING_NoPositioning,
                                   &stop, o.stopMs >= 0 ? AM_SEEKING_AbsolutePositioning : AM_SEEKING_NoPositioning);
        Say("seek 0x%08lx", hr);
    }
    IMediaControl* control = nullptr;
    IMediaEvent* events = nullptr;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events));
    if (!o.snapshot.empty())
        Say("snapshot 0x%08lx", vfc->SaveSnapshot(o.snapshot.c_str(), 128, 1, 0));
    hr = control->Run();
    Say("run 0x%08lx", hr);
    // Every sink ends its stream, or an error ends the graph; bounded either way.
    HRESULT result = S_OK;
    // The wait is bounded at 120000 ms.
    const DWORD deadline = GetTickCount() + 120000;
    bool complete = false; // the graph's own EC_COMPLETE: every renderer has ended
    // In broadcast mode no probe sink is connected, so completion is the graph's EC_COMPLETE
    // alone.
    auto allEnded = [&] {
        if (!o.cast.empty())
            return complete;
        for (CProbeSink* sink : connected)
            if (!sink->Ended())
                return false;
        return true;
    };
    while (!allEnded() && GetTickCount() < deadline) {
        long code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        // Each wait for an event lasts up to 100 ms, after which the loop checks allEnded and the
        // deadline again.
        if (events->GetEvent(&code, &p1, &p2, 100) != S_OK)
            continue;
        events->FreeEventParams(code, p1, p2);
        // EC_COMPLETE is recorded but not printed.
        if (code == EC_COMPLETE) {
            complete = true;
            continue;
        }
        Say("event 0x%lx 0x%08lx", code, long(p1));
        // An abort ends the wait with its hr as the result; any other event is only printed.
        if (code == EC_ERRORABORT || code == EC_USERABORT) {
            result = HRESULT(p1);
            break;
        }
    }
    for (int i = 0; i < 2 && !o.snapshot.empty(); ++i)
        Say("snapshot 0x%08lx", vfc->SaveSnapshot(o.snapshot.c_str(), 128, 1, 0));
    // An error may have come with the ends of the streams.
    long code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    // The queue is drained without waiting. Only EC_ERRORABORT changes the result and is printed;
    // other events are dropped.
    while (result == S_OK && events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
        events->FreeEventParams(code, p1, p2);
        if (code == EC_ERRORABORT) {
            Say("event 0x%lx 0x%08lx", code, long(p1));
            result = HRESULT(p1);
        }
    }
    // The window line appears only in broadcast mode after a clean completion; the program then
    // blocks until stdin delivers a line or ends.
    if (renderer && result == S_OK && allEnded()) {
        IVideoWindow* window = nullptr;
        long left = 0, top = 0, width = 0, height = 0;
        if (SUCCEEDED(renderer->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&window)))) {
            window->SetWindowForeground(OATRUE);
            window->GetWindowPosition(&left, &top, &width, &height);
            window->Release();
        }
        Say("window %ld %ld %ld %ld", left, top, width, height);
        char line[16];
        fgets(line, sizeof line, stdin);
    }
    control->Stop();
    // If not every stream ended and nothing else went wrong, the result becomes a time-out.
    if (!allEnded() && result == S_OK)
        result = HRESULT_FROM_WIN32(ERROR_TIMEOUT);
    // Call logs are gathered from ZVF, ZAF and the source, for each one that exposes the
    // diagnostic interface.
    for (IUnknown* filter : {static_cast<IUnknown*>(vfc), static_cast<IUnknown*>(afc), static_cast<IUnknown*>(source)}) {
        IZStandInDiag* diag = nullptr;
        LPWSTR log = nullptr;
        if (SUCCEEDED(filter->QueryInterface(IID_IZStandInDiag, reinterpret_cast<void**>(&diag)))) {
            if (SUCCEEDED(diag->GetCallLog(&log))) {
                // The log is split at '\n' and each line printed as "log ...". The last line is
                // printed even without a newline, and the loop ends at the terminating zero.
                for (wchar_t *line = log, *end; *line; line = end + (*end ? 1 : 0)) {
                    end = wcschr(line, L'\n');
                    if (!end)
                        end = line + wcslen(line);
                    Say("log %.*ls", int(end - line), line);
                }
                CoTaskMemFree(log);
            }
            diag->Release();
        }
    }
    // The exit code is 0 here whatever the result; the result appears only in this line.
    Say("done 0x%08lx", result);
    // The references BuildCast returned are released here; in sink mode both are null.
    for (IBaseFilter* filter : {writer, renderer})
        if (filter)
            filter->Release();
    events->Release();
    control->Release();
    seeking->Release();
    vfc->Release();
    afc->Release();
    graph->Release();
    return 0;
}
