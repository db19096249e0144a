// Files and streams into the graph with the player's source stand-ins, run by
// test_graph_source_files.py, which makes the files with ffmpeg (ZC_SOURCE_FIXTURES, a folder) and
// serves them over HTTP (ZC_SOURCE_HTTP, the base URL of that folder).
#include <gtest/gtest.h>

#include "CFakeRenderer.h"
#include "DShowHelpers.h"
#include "MediaKind.h"
#include "SourceTestSupport.h"
#include "ZSourceFilters.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

using Lines = std::vector<std::wstring>;

// The older network source, by the text the system registers it under.
CLSID WindowsMediaSourceClass()
{
    // Starts as CLSID_NULL so the caller always gets a defined value; the replace lambda in the
    // ASF test compares requested classes against the result.
    CLSID clsid = CLSID_NULL;
    CLSIDFromString(L"{6B6D0800-9ADA-11D0-A520-00A0D10129C0}", &clsid);
    return clsid;
}

// Sinks for the player's filters' outputs stand where the derived graphs put the writer: they take
// only what the player's filters give out, so every stream passes through those filters.
class CKindGraph : public CGraphMain {
public:
    using CGraphMain::CGraphMain;
    // Exposes the base's protected media kind so a test can compare it after Open.
    int Kind() const { return m_nMediaKind; }

    // When false, CreateOutputFilter adds nothing and the graph is left to connect the system's
    // renderers.
    bool withSinks = true;

    // Adds a video sink that takes only YV12 or RGB32 and an audio sink that takes only PCM. A
    // failed AddFilter makes the result E_FAIL, but the loop still tries the other sink.
    HRESULT CreateOutputFilter(IGraphBuilder* graph) override
    {
        if (!withSinks)
            return S_OK;
        FakeRendererConfig video;
        video.acceptedSubtypes = {MEDIASUBTYPE_YV12, MEDIASUBTYPE_RGB32};
        FakeRendererConfig audio;
        audio.majorType = MEDIATYPE_Audio;
        audio.acceptedSubtypes = {MEDIASUBTYPE_PCM};
        HRESULT hr = S_OK;
        // Each pair copies its config, so the two locals are not shared with the sinks.
        for (const auto& [config, name] : {std::pair{video, L"Video Sink"}, std::pair{audio, L"Audio Sink"}}) {
            CFakeRenderer* sink = CFakeRenderer::Create(config);
            if (FAILED(graph->AddFilter(sink, name)))
                hr = E_FAIL;
            // Drops Create's reference; after a successful AddFilter the graph keeps the sink
            // alive, and after a failed one this frees it.
            sink->Release();
        }
        return hr;
    }
};

// A variable that is not set gives an empty string, which SetUp rejects for the fixture folder.
std::wstring Env(const wchar_t* name)
{
    const wchar_t* value = _wgetenv(name);
    return value ? value : L"";
}

// Exact, case-sensitive match over the whole list.
bool Has(const Lines& names, const std::wstring& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The ZSF stand-in's ASF source under whatever class the graph asked for.
HRESULT ZsfAsfSource(REFIID iid, void** ppv)
{
    // Uses a plain CFilterCreator rather than the fixture's m_creator. The ASF test refuses
    // CLSID_ZAsfSource on m_creator, so routing through it would return REGDB_E_CLASSNOTREG
    // instead of the module's filter.
    return CFilterCreator().CreateFromModule(ProgramModule(L"ZSF.ax").c_str(), CLSID_ZAsfSource, iid, ppv);
}

// Create gives one reference and a successful QueryInterface adds another. The Release leaves the
// caller holding exactly one; if the query fails, it destroys the object and returns the query's
// error.
HRESULT Scripted(HRESULT load, HRESULT join, REFIID iid, void** ppv)
{
    CScriptedSource* source = CScriptedSource::Create(load, join);
    const HRESULT hr = source->QueryInterface(iid, ppv);
    source->Release();
    return hr;
}

class FileSourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test joins the multithreaded apartment; TearDown balances it with CoUninitialize.
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        m_folder = Env(L"ZC_SOURCE_FIXTURES");
        m_http = Env(L"ZC_SOURCE_HTTP");
        // A failed ASSERT in SetUp stops the test before any graph is made.
        ASSERT_FALSE(m_folder.empty()) << "run through test_graph_source_files.py";
        m_graph = std::make_unique<CKindGraph>(&m_setting);
        // From here on every filter the graph creates, from a module or from the registry, passes
        // through m_creator.
        m_graph->SetFilterCreator(&m_creator);
    }
    void TearDown() override
    {
        // The graph goes first, so its COM objects are released while COM is still initialized.
        m_graph.reset();
        CoUninitialize();
    }

    int Open(const std::wstring& path)
    {
        // EXPECT rather than ASSERT, so Build still runs and its result is reported even if Init
        // fails.
        EXPECT_TRUE(m_graph->Init(nullptr, nullptr));
        m_file.sPath = path.c_str();
        // Returns 0 on success; the failure tests expect ZEV_BUILD_FAILED.
        return m_graph->Build(&m_file, nullptr);
    }
    // Joins with a backslash; the name itself is not checked.
    std::wstring Fixture(const wchar_t* name) const { return m_folder + L"\\" + name; }

    // The graph holds this setting's address, so the setting must outlive m_graph.
    CZevCastSetting m_setting;
    CZevCastFile m_file;
    CScriptingCreator m_creator;
    // Declared after m_setting and m_creator, so it is destroyed before them even without
    // TearDown's reset.
    std::unique_ptr<CKindGraph> m_graph;
    std::wstring m_folder;
    std::wstring m_http;
};

// The source the kind calls for, alone: the file stream route never adds a second one.
TEST_F(FileSourceTest, EachKindGetsItsSource)
{
    // Each fixture file, the media kind Build must detect for it, and the one source filter it
    // must get. Both AVI and MPEG program streams go through the file stream filter.
    struct Case {
        const wchar_t* file;
        int kind;
        const wchar_t* source;
    } cases[] = {
        {L"clip.avi", MEDIAKIND_AVI, L"Tavrex File Stream"},
        {L"theora.ogg", MEDIAKIND_OGG, L"Tavrex Ogg Source"},
        {L"h264.mkv", MEDIAKIND_MATROSKA, L"Tavrex Matroska Source"},
        {L"h264.ts", MEDIAKIND_MPEG_TS, L"Tavrex Mpeg Source"},
        {L"h264.mp4", MEDIAKIND_MP4, L"Tavrex MP4 Source"},
        {L"wmv.asf", MEDIAKIND_ASF, L"Tavrex ASF Source"},
        {L"mpeg2.mpg", MEDIAKIND_MPEG_PS, L"Tavrex File Stream"},
    };
    // Every source name the graph could add. Each is checked to be present exactly when it is the
    // expected one, so "Avi Source", which no case expects, must never appear.
    const wchar_t* const sources[] = {L"Tavrex File Stream", L"Tavrex Ogg Source", L"Tavrex Matroska Source",
                                      L"Tavrex Mpeg Source", L"Tavrex MP4 Source", L"Tavrex ASF Source",
                                      L"Tavrex Avi Source"};
    for (const Case& c : cases) {
        // Narrows by taking each wide character as one byte, which is enough for these ASCII file
        // names.
        SCOPED_TRACE(testing::Message() << "file " << std::string(c.file, c.file + wcslen(c.file)));
        EXPECT_EQ(Open(Fixture(c.file)), 0);
        EXPECT_EQ(m_graph->Kind(), c.kind);
        const Lines names = FilterNames(m_graph->GetGraph());
        for (const wchar_t* source : sources)
            EXPECT_EQ(Has(names, source), wcscmp(source, c.source) == 0) << "source filter present or not";
        // FindFilterByName returns an added reference, released after the checks.
        IBaseFilter* filter = FindFilterByName(m_graph->GetGraph(), c.source);
        ASSERT_NE(filter, nullptr);
        EXPECT_TRUE(AnyOutputConnected(filter));
        // For a program stream the file stream's first output pin must announce a stream of MPEG-2
        // program subtype.
        if (c.kind == MEDIAKIND_MPEG_PS) {
            // Announced as what the registered check bytes say the file is.
            IPin* pin = GetOutputPin(filter, 0);
            ASSERT_NE(pin, nullptr);
            // Zeroed so that FreeMediaType only frees what ConnectionMediaType filled in.
            AM_MEDIA_TYPE mt = {};
            ASSERT_EQ(pin->ConnectionMediaType(&mt), S_OK);
            EXPECT_TRUE(IsEqualGUID(mt.majortype, MEDIATYPE_Stream));
            EXPECT_TRUE(IsEqualGUID(mt.subtype, MEDIASUBTYPE_MPEG2_PROGRAM));
            FreeMediaType(mt);
            pin->Release();
        }
        filter->Release();
        // Empties the graph so the next case is built from scratch.
        m_graph->Reset();
    }
}

TEST_F(FileSourceTest, WhatCannotBeOpenedFailsAndAddsNothing)
{
    // The folder plus 300 letters and the extension already exceeds MAX_PATH (260).
    const std::wstring longPath = m_folder + L"\\" + std::wstring(300, L'a') + L".avi";
    struct Case {
        const char* what;
        std::wstring path;
    } cases[] = {
        {"a file of no known kind", Fixture(L"notes.txt")},
        {"an empty file", Fixture(L"empty.avi")},
        {"a path of 300 characters", longPath},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Open(c.path), ZEV_BUILD_FAILED);
        // A failed build must take out any source filter it tried, leaving the count as it was
        // before the source step.
        EXPECT_EQ(FilterNames(m_graph->GetGraph()).size(), 4u) << "only the player's two filters and the sinks";
        m_graph->Reset();
    }
    // A graph with no Init, used only to see that null arguments are rejected with E_INVALIDARG.
    CGraphMain graph(&m_setting);
    EXPECT_EQ(graph.OpenFileSource(nullptr, nullptr), E_INVALIDARG);
}

TEST_F(FileSourceTest, TheAviFilePlaysThroughTheFileStreamToItsEnd)
{
    // The system's renderers: a graph that runs ends with its renderers' completion.
    m_graph->withSinks = false;
    ASSERT_EQ(Open(Fixture(L"clip.avi")), 0);
    // The AVI is split after the file stream, so the stream splitter must be in the graph.
    ASSERT_TRUE(Has(FilterNames(m_graph->GetGraph()), L"Tavrex Stream Splitter"));
    ASSERT_EQ(m_graph->Run(), S_OK);
    IMediaEvent* events = nullptr;
    // The graph's IMediaEvent reports when playback has finished.
    ASSERT_EQ(m_graph->GetGraph()->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events)), S_OK);
    long code = 0;
    // A two-second clip: twenty seconds is room enough on a loaded machine.
    EXPECT_EQ(events->WaitForCompletion(20000, &code), S_OK);
    // EC_COMPLETE means every renderer reached the end of its stream.
    EXPECT_EQ(code, EC_COMPLETE);
    events->Release();
    // Stopped before TearDown destroys the graph.
    m_graph->Stop();
}

TEST_F(FileSourceTest, AsfFallsBackToTheSystemsReaders)
{
    struct Case {
        const char* what;
        bool readerJoins;   // the "WM ASF Reader" stand-in joins a graph
        bool sourceExists;  // a "Windows Media Source" can be made
        int build;
        const wchar_t* source;
    } cases[] = {
        {"without the player's module", true, true, 0, L"WM ASF Reader"},
        {"the reader refuses the graph", false, true, 0, L"Windows Media Source"},
        {"no reader fits", false, false, ZEV_BUILD_FAILED, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The player's own ASF source is refused in every case, so the build must fall back.
        m_creator.refused = {CLSID_ZAsfSource};
        // Captures the case by reference, which stays valid for this iteration, and computes the
        // network source's class once. The reader either becomes the real ZSF filter or a scripted
        // source that loads but refuses to join. The network source either becomes the ZSF filter
        // or is reported unregistered. Any other class returns S_FALSE and goes the real route.
        m_creator.replace = [&c, mediaSource = WindowsMediaSourceClass()](REFCLSID clsid, REFIID iid,
                                                                         void** ppv) -> HRESULT {
            if (IsEqualCLSID(clsid, CLSID_WMAsfReader))
                return c.readerJoins ? ZsfAsfSource(iid, ppv) : Scripted(S_OK, E_FAIL, iid, ppv);
            if (IsEqualCLSID(clsid, mediaSource))
                return c.sourceExists ? ZsfAsfSource(iid, ppv) : REGDB_E_CLASSNOTREG;
            return S_FALSE;
        };
        EXPECT_EQ(Open(Fixture(L"wmv.asf")), c.build);
        const Lines names = FilterNames(m_graph->GetGraph());
        for (const wchar_t* name : {L"Tavrex ASF Source", L"WM ASF Reader", L"Windows Media Source"})
            EXPECT_EQ(Has(names, name), c.source && wcscmp(name, c.source) == 0);
        m_graph->Reset();
    }
}

TEST_F(FileSourceTest, AnMp4TheOwnSourceCannotLoadGoesToTheSystemsSource)
{
    // The own MP4 source is replaced by a scripted one whose Load fails but which joins the graph.
    // Every other class is created normally.
    m_creator.replace = [](REFCLSID clsid, REFIID iid, void** ppv) -> HRESULT {
        return IsEqualCLSID(clsid, CLSID_ZMp4Source) ? Scripted(E_FAIL, S_OK, iid, ppv) : S_FALSE;
    };
    const std::wstring path = Fixture(L"h264.mp4");
    // The build result is not checked here; only which source ends up in the graph.
    Open(path);
    const Lines names = FilterNames(m_graph->GetGraph());
    // The source whose Load failed must have been taken out again.
    EXPECT_FALSE(Has(names, L"Tavrex MP4 Source"));
    // The graph's own source for the file, named after it.
    EXPECT_TRUE(Has(names, path));
}

TEST_F(FileSourceTest, NetworkStreamsComeThroughTheNetworkSource)
{
    // The HTTP base is optional in SetUp but required here.
    ASSERT_FALSE(m_http.empty());
    struct Case {
        const char* what;
        std::wstring url;
        // An Ogg URL is detected as an HTTP Ogg kind. The ctype query makes the server answer with
        // the service's content type, which gives the network kind instead.
        int kind;
    } cases[] = {
        {"an Ogg stream", m_http + L"/theora.ogg", MEDIAKIND_OGG_HTTP},
        {"the service's content type", m_http + L"/theora.ogg?ctype=xzm/application", MEDIAKIND_ZEV_NETWORK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Open(c.url), 0);
        EXPECT_EQ(m_graph->Kind(), c.kind);
        // Both kinds must be opened by the same network source filter, and at least one of its
        // outputs must be connected.
        IBaseFilter* source = FindFilterByName(m_graph->GetGraph(), L"Tavrex Network Source");
        ASSERT_NE(source, nullptr);
        EXPECT_TRUE(AnyOutputConnected(source));
        source->Release();
        m_graph->Reset();
    }
}

} // namespace
