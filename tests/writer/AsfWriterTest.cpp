// "Tavrex Asf Writer" in the platform's filter graph, fed by sample pushers, over the Windows
// Media writer stand-in (this program lies in its folder and runs with wmvcore=n): the profile it
// builds or keeps, read back through the profile's own interfaces, and the opens that must fail.
#include <gtest/gtest.h>

#include <dsbase.h>

#include <map>
#include <string>
#include <vector>

#include <ZAsfWriterInterface.h>
#include <ZWriter.h>

#include "DsTestSupport.h"
#include "WriterTestFormat.h"
#include "WriterTestGraph.h"
#include "ZAsfWriter.h"
#include "ZWmvCoreLib.h"

namespace {

const DWORD kWaitMs = 20000;
const REFERENCE_TIME kFrameTime = 400000;
const long kAudioBytes = 44100 / 25 * 4;

CMediaType Yuy2Type(int width, int height)
{
    return YuvVideoType(MEDIASUBTYPE_YUY2, MAKEFOURCC('Y', 'U', 'Y', '2'), 16, width, height, kFrameTime);
}

long FrameBytes(const CMediaType& type)
{
    const auto* vih = (const VIDEOINFOHEADER*)type.pbFormat;
    return (long)(((vih->bmiHeader.biWidth * vih->bmiHeader.biBitCount + 31) & ~31) / 8 * vih->bmiHeader.biHeight);
}

std::wstring TempFile(const wchar_t* name)
{
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    return std::wstring(folder) + name;
}

template <class Object>
std::wstring NameOf(Object* object, HRESULT (STDMETHODCALLTYPE Object::*get)(WCHAR*, WORD*))
{
    std::wstring name;
    return SUCCEEDED(ZWmReadName(object, get, &name)) ? name : L"?";
}

// The media type of a stream configuration (empty when it cannot be read).
std::vector<BYTE> MediaTypeOf(IWMStreamConfig* config)
{
    std::vector<BYTE> bytes;
    IWMMediaProps* props = nullptr;
    if (SUCCEEDED(config->QueryInterface(__uuidof(IWMMediaProps), (void**)&props))) {
        if (FAILED(ZWmReadMediaType(props, &bytes)))
            bytes.clear();
        props->Release();
    }
    return bytes;
}

// One stream of a profile as the tests compare it.
struct Stream {
    GUID type;
    WORD number;
    std::wstring name;
    std::wstring connectionName;
    DWORD bitrate;
    LONG width, height;  // video only
};

std::vector<Stream> StreamsOf(IWMProfile* profile)
{
    std::vector<Stream> streams;
    DWORD count = 0;
    profile->GetStreamCount(&count);
    for (DWORD i = 0; i < count; i++) {
        IWMStreamConfig* config = nullptr;
        if (FAILED(profile->GetStream(i, &config)))
            continue;
        Stream s = {GUID_NULL, 0, NameOf(config, &IWMStreamConfig::GetStreamName),
                    NameOf(config, &IWMStreamConfig::GetConnectionName), 0, 0, 0};
        config->GetStreamType(&s.type);
        config->GetStreamNumber(&s.number);
        config->GetBitrate(&s.bitrate);
        const std::vector<BYTE> bytes = MediaTypeOf(config);
        const auto* mt = (const WM_MEDIA_TYPE*)bytes.data();
        if (!bytes.empty() && mt->formattype == FORMAT_VideoInfo) {
            s.width = ((const VIDEOINFOHEADER*)mt->pbFormat)->bmiHeader.biWidth;
            s.height = ((const VIDEOINFOHEADER*)mt->pbFormat)->bmiHeader.biHeight;
        }
        config->Release();
        streams.push_back(s);
    }
    return streams;
}

// A profile of the platform's profile manager with one stream per entry ('a' audio at 44100 Hz
// stereo, 'v' video), connection names as given.
IWMProfile* MakeProfile(const char* kinds, const std::vector<std::wstring>& connectionNames)
{
    HRESULT hr = S_OK;
    const ZWmvCoreLib* lib = LoadWmvCore(&hr);
    IWMProfileManager* manager = nullptr;
    if (!lib || FAILED(lib->createProfileManager(&manager)))
        return nullptr;
    IWMCodecInfo* codecs = nullptr;
    IWMProfile* profile = nullptr;
    manager->QueryInterface(__uuidof(IWMCodecInfo), (void**)&codecs);
    manager->CreateEmptyProfile(WMT_VER_8_0, &profile);
    for (size_t i = 0; kinds[i] && profile && codecs; i++) {
        const GUID& type = kinds[i] == 'v' ? MEDIATYPE_Video : MEDIATYPE_Audio;
        DWORD count = 0, formats = 0;
        codecs->GetCodecInfoCount(type, &count);
        const DWORD codec = kinds[i] == 'v' ? count - 1 : 0;
        codecs->GetCodecFormatCount(type, codec, &formats);
        IWMStreamConfig* config = nullptr;
        for (DWORD f = 0; f < formats && !config; f++) {
            codecs->GetCodecFormat(type, codec, f, &config);
            const std::vector<BYTE> bytes = MediaTypeOf(config);
            const auto* wf = (const WAVEFORMATEX*)((const WM_MEDIA_TYPE*)bytes.data())->pbFormat;
            if (kinds[i] == 'a' && (wf->nSamplesPerSec != 44100 || wf->nChannels != 2)) {
                config->Release();
                config = nullptr;
            }
        }
        IWMStreamConfig* numbered = nullptr;
        WORD number = 0;
        profile->CreateNewStream(type, &numbered);
        numbered->GetStreamNumber(&number);
        numbered->Release();
        config->SetStreamNumber(number);
        config->SetConnectionName(const_cast<LPWSTR>(connectionNames[i].c_str()));
        EXPECT_EQ(profile->AddStream(config), S_OK);
        config->Release();
    }
    if (codecs)
        codecs->Release();
    manager->Release();
    return profile;
}

// The filter in a graph with its pushers.
class AsfGraph : public FormatGraph<ZAsfWriter> {
public:
    AsfGraph() : FormatGraph(L"Tavrex Asf Writer")
    {
        if (m_writer)
            m_writer->NonDelegatingQueryInterface(IID_IZAsfWriter, (void**)&m_asf);
    }
    ~AsfGraph() override
    {
        if (m_asf)
            m_asf->Release();
    }

    bool Ready() const { return FormatGraph::Ready() && m_asf; }
    IZAsfWriter* Asf() { return m_asf; }

    void SetFileName(const std::wstring& name)
    {
        IFileSinkFilter* sink = nullptr;
        m_writer->NonDelegatingQueryInterface(IID_IFileSinkFilter, (void**)&sink);
        sink->SetFileName(name.c_str(), nullptr);
        sink->Release();
    }

    // Connects a pusher of this type whose every sample is `bytes` long.
    void Add(const CMediaType& type, long bytes)
    {
        HRESULT hr = E_FAIL;
        if (CSamplePusher* pusher = Connect(type, bytes, &hr))
            m_bytes[pusher] = bytes;
        EXPECT_EQ(hr, S_OK);
    }

    // Runs, pushes `frames` samples (a frame, or 40 ms of sound) from every pusher, ends the
    // streams, waits for the graph to complete and stops; the writer errors raised on the way.
    std::vector<LONG_PTR> RunFrames(int frames)
    {
        events.clear();
        EXPECT_TRUE(SUCCEEDED(Run()));
        for (int n = 0; n < frames; n++)
            for (CSamplePusher* pusher : Pushers())
                pusher->Push(n * kFrameTime, (n + 1) * kFrameTime, m_bytes[pusher], (BYTE)n);
        for (CSamplePusher* pusher : Pushers())
            pusher->PushEndOfStream();
        WaitForEvent(EC_COMPLETE, kWaitMs);
        Stop();
        std::vector<LONG_PTR> errors;
        for (const auto& e : events)
            if (e.first == EC_WRITER_ERROR)
                errors.push_back(e.second);
        return errors;
    }

private:
    IZAsfWriter* m_asf = nullptr;
    std::map<CSamplePusher*, long> m_bytes;
};

class AsfWriterTest : public ComTest {
protected:
    void TearDown() override
    {
        DeleteFileW(m_file.c_str());
        ComTest::TearDown();
    }
    const std::wstring m_file = TempFile(L"zc-asf-writer-test.asf");
};

}  // namespace

TEST(AsfWriterBitrate, FromUpstreamOrFromThePictureSize)
{
    const struct {
        DWORD upstream;
        WORD bits;
        LONG width, height;
        DWORD expected;
    } cases[] = {
        {0, 16, 400, 300, 240000},
        {3000000, 16, 400, 300, 100000},
        {0, 24, 640, -480, 921600},  // top-down pictures count their rows all the same
        // 32 × 8192 × 8192 × 30 overflows 32 bits on the way.
        {0, 32, 8192, 8192, 268435456},
    };
    for (const auto& c : cases) {
        VIDEOINFOHEADER vih = {};
        vih.dwBitRate = c.upstream;
        vih.bmiHeader.biBitCount = c.bits;
        vih.bmiHeader.biWidth = c.width;
        vih.bmiHeader.biHeight = c.height;
        EXPECT_EQ(ZAsfWriter::VideoBitrate(vih), c.expected) << c.width << "x" << c.height;
    }
}

TEST_F(AsfWriterTest, WithoutProfileAVideoStreamIsMadeOnceAndKept)
{
    AsfGraph g;
    ASSERT_TRUE(g.Ready());
    g.SetFileName(m_file);
    const CMediaType video = Yuy2Type(400, 300);
    g.Add(video, FrameBytes(video));
    for (int run = 1; run <= 2; run++) {
        EXPECT_TRUE(g.RunFrames(5).empty()) << "run " << run;
        IWMProfile* profile = nullptr;
        ASSERT_EQ(g.Asf()->GetProfile(&profile), S_OK);
        ASSERT_NE(profile, nullptr);
        const std::vector<Stream> streams = StreamsOf(profile);
        profile->Release();
        ASSERT_EQ(streams.size(), 1u) << "run " << run << ": a second run adds no stream";
        EXPECT_EQ(streams[0].type, MEDIATYPE_Video);
        EXPECT_EQ(streams[0].name, L"Video Stream");
        EXPECT_EQ(streams[0].bitrate, 240000u) << "16 x 300 x 400 x 30 / 240";
        EXPECT_EQ(streams[0].connectionName, L"ZAsfWriter" + std::to_wstring(streams[0].number));
        EXPECT_EQ(streams[0].width, 400);
        EXPECT_EQ(streams[0].height, 300);
    }
}

TEST_F(AsfWriterTest, AGivenProfileKeepsTheStreamsThePinsTake)
{
    const struct {
        const char* what;
        const char* kinds;       // the given profile's streams
        const char* kept;        // which of them stay ('1' kept, '0' removed)
    } cases[] = {
        {"audio, video and a third stream", "avv", "110"},
        {"audio before video", "av", "11"},
        {"video before audio", "va", "11"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::wstring> names;
        for (size_t i = 0; c.kinds[i]; i++)
            names.push_back(L"Given" + std::to_wstring(i));
        IWMProfile* given = MakeProfile(c.kinds, names);
        ASSERT_NE(given, nullptr);
        std::vector<Stream> before = StreamsOf(given);
        ASSERT_EQ(before.size(), names.size());

        AsfGraph g;
        ASSERT_TRUE(g.Ready());
        g.SetFileName(m_file);
        ASSERT_EQ(g.Asf()->SetProfile(given), S_OK);
        const CMediaType video = Yuy2Type(320, 240);
        g.Add(video, FrameBytes(video));
        g.Add(PcmType(44100, 2, 16), kAudioBytes);
        // Each pin's samples reach the input that carries its stream: PCM on a video input (or
        // pictures on an audio one) is refused by the platform's writer and raises a writer error.
        for (int run = 1; run <= 2; run++)
            EXPECT_TRUE(g.RunFrames(10).empty()) << "run " << run;

        std::vector<Stream> expected;
        for (size_t i = 0; c.kept[i]; i++)
            if (c.kept[i] == '1')
                expected.push_back(before[i]);
        const std::vector<Stream> after = StreamsOf(given);
        ASSERT_EQ(after.size(), expected.size()) << "a second run adds no stream either";
        for (size_t i = 0; i < after.size(); i++) {
            EXPECT_EQ(after[i].number, expected[i].number);
            EXPECT_EQ(after[i].connectionName, expected[i].connectionName);
            EXPECT_EQ(after[i].type, expected[i].type);
        }
        given->Release();
    }
}

TEST_F(AsfWriterTest, SetProfileOnlyWhileStopped)
{
    AsfGraph g;
    ASSERT_TRUE(g.Ready());
    IZAsfWriter* asf = g.Asf();
    EXPECT_EQ(asf->GetProfile(nullptr), E_POINTER);
    IWMProfile* got = reinterpret_cast<IWMProfile*>(1);
    EXPECT_EQ(asf->GetProfile(&got), S_OK);
    EXPECT_EQ(got, nullptr);

    // The same profile set again, while the filter holds its last reference, stays alive.
    IWMProfile* profile = MakeProfile("a", {L"Sound"});
    ASSERT_NE(profile, nullptr);
    ASSERT_EQ(asf->SetProfile(profile), S_OK);
    profile->Release();
    ASSERT_EQ(asf->GetProfile(&got), S_OK);
    got->Release();  // the filter's reference is the only one left
    EXPECT_EQ(asf->SetProfile(got), S_OK);
    IWMProfile* again = nullptr;
    ASSERT_EQ(asf->GetProfile(&again), S_OK);
    EXPECT_EQ(again, got);
    EXPECT_EQ(StreamsOf(again).size(), 1u);

    // Refused while the mux thread exists; the stored profile stays.
    g.SetFileName(m_file);
    g.Add(PcmType(44100, 2, 16), kAudioBytes);
    ASSERT_TRUE(SUCCEEDED(g.Pause()));
    EXPECT_EQ(asf->SetProfile(nullptr), E_FAIL);
    EXPECT_EQ(g.Stop(), S_OK);
    IWMProfile* kept = nullptr;
    ASSERT_EQ(asf->GetProfile(&kept), S_OK);
    EXPECT_EQ(kept, again);
    kept->Release();
    again->Release();

    // Stopped again: null clears it.
    EXPECT_EQ(asf->SetProfile(nullptr), S_OK);
    EXPECT_EQ(asf->GetProfile(&got), S_OK);
    EXPECT_EQ(got, nullptr);
}

TEST_F(AsfWriterTest, OpenFailuresBecomeWriterErrorOne)
{
    const struct {
        const char* what;
        bool fileName;
        bool audioFirst;
        CMediaType audio;  // none when its major type is null
        CMediaType video;
    } cases[] = {
        {"RGB32 pictures: no codec format of 32 bits", true, false, CMediaType(),
         YuvVideoType(MEDIASUBTYPE_RGB32, BI_RGB, 32, 320, 240, kFrameTime)},
        {"no output file name", false, false, PcmType(44100, 2, 16), Yuy2Type(320, 240)},
        // The video stream made after it must not hide that the sound has no stream.
        {"no audio codec format at 11025 Hz, video after it", true, true, PcmType(11025, 1, 16), Yuy2Type(320, 240)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AsfGraph g;
        ASSERT_TRUE(g.Ready());
        if (c.fileName)
            g.SetFileName(m_file);
        const bool withAudio = c.audio.majortype == MEDIATYPE_Audio;
        const long audioBytes = withAudio ? (long)((const WAVEFORMATEX*)c.audio.pbFormat)->nAvgBytesPerSec / 25 : 0;
        if (withAudio && c.audioFirst)
            g.Add(c.audio, audioBytes);
        g.Add(c.video, FrameBytes(c.video));
        if (withAudio && !c.audioFirst)
            g.Add(c.audio, audioBytes);
        const std::vector<LONG_PTR> errors = g.RunFrames(3);
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors.front(), ZWRITER_ERROR_OPEN);
    }
}
