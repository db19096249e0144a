// Capture devices into the graph under Wine's capture graph builder: the screen-capture filter
// from its module, the fake camera, TV card and line-in of zcfakedevices.dll, and Wine's own audio
// input; what each device was told, which pins were rendered, and that the graphs run.
#include <gtest/gtest.h>

#include "CGraphBuilder.h"
#include "DShowHelpers.h"
#include "FakeDeviceSupport.h"
#include "SourceTestSupport.h"
#include "ZCaptureFilters.h"

#include <algorithm>
#include <memory>

namespace {

using Lines = std::vector<std::wstring>;

// Tests that capture devices are built into a graph by CGraphMain. Each test gets a fresh graph in
// SetUp, with m_setting and a scripting filter creator that logs which classes it was asked for
// and can refuse some. Open runs Init and then Build with a video and audio display name. Device
// looks up a fake device in the built graph and keeps its reference in m_held. Tests that loop
// over cases clear m_held and then Reset the graph before the next case, so each lookup sees only
// the current graph.
bool Has(const Lines& names, const std::wstring& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

class DeviceSourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // COM is started on this thread before the graph exists, because the graph and every
        // filter it creates are COM objects.
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        m_graph = std::make_unique<CGraphMain>(&m_setting);
        m_graph->SetFilterCreator(&m_creator);
    }
    void TearDown() override
    {
        // The graph is released while COM is still running. The line-in input names are cleared so
        // that names set by one test do not reach the next.
        m_graph.reset();
        SetLineInInputNames({});
        CoUninitialize();
    }

    // Init, then Build with the device pair; the Build result.
    int Open(const std::wstring& video, const std::wstring& audio)
    {
        // Index 0 of sDisplayName is the video device and index 1 the audio one; an empty string
        // leaves that side out. The device keeps only pointers into the arguments, which Build
        // uses during the call.
        EXPECT_TRUE(m_graph->Init(nullptr, nullptr));
        m_device.sDisplayName[0] = video.c_str();
        m_device.sDisplayName[1] = audio.c_str();
        return m_graph->Build(&m_device, nullptr);
    }

    IZcFakeDevice* Device(REFCLSID clsid)
    {
        // The returned pointer is owned by m_held and released when m_held is cleared, so callers
        // must not Release it. A null result is stored harmlessly because Releaser skips null.
        IZcFakeDevice* device = FindFakeDevice(m_graph->GetGraph(), clsid);
        m_held.emplace_back(device);
        return device;
    }

    static std::wstring Fake(REFCLSID clsid)
    {
        // Only the line-in is listed as an audio input; the camera with audio is enumerated as a
        // video input device.
        const bool audio = IsEqualCLSID(clsid, CLSID_ZcFakeLineIn);
        return DeviceDisplayName(audio ? CLSID_AudioInputDeviceCategory : CLSID_VideoInputDeviceCategory, &clsid);
    }

    // Deleter for m_held: it drops the COM reference that a lookup added.
    struct Releaser {
        void operator()(IUnknown* p) const
        {
            if (p)
                p->Release();
        }
    };

    CZevCastSetting m_setting;
    CZevCastDevice m_device;
    CScriptingCreator m_creator;
    std::unique_ptr<CGraphMain> m_graph;
    std::vector<std::unique_ptr<IUnknown, Releaser>> m_held;
};

TEST_F(DeviceSourceTest, TheFakeDevicesAreRegistered)
{
    // Each fake class must resolve to a display name under its category; an empty name means
    // zcfakedevices.dll is not registered in the prefix.
    for (const CLSID* clsid : {&CLSID_ZcFakeCamera, &CLSID_ZcFakeCameraAudio, &CLSID_ZcFakeTvCapture, &CLSID_ZcFakeLineIn})
        EXPECT_FALSE(Fake(*clsid).empty());
    EXPECT_FALSE(DeviceDisplayName(CLSID_AudioInputDeviceCategory, nullptr).empty()) << "Wine's own audio input";
}

TEST_F(DeviceSourceTest, ScreenCaptureComesFromItsModuleSizedByTheSettings)
{
    ASSERT_EQ(Open(CZevCastDevice::kScreenCaptureName, L""), 0);
    const Lines& asked = m_creator.asked;
    // The creator's log must show the class loaded straight from ZCF.ax and never looked up as a
    // registered class.
    const std::wstring zcfClass = L"{5582CC3F-F232-47A3-8EE1-48073F72EE1D}";
    EXPECT_NE(std::find(asked.begin(), asked.end(), L"module ZCF.ax " + zcfClass), asked.end());
    EXPECT_EQ(std::find(asked.begin(), asked.end(), L"registered " + zcfClass), asked.end());

    auto* zcf = static_cast<IZcfVideo*>(m_graph->QueryFilterInterface(IID_IZcfVideo));
    ASSERT_NE(zcf, nullptr);
    int items = 0;
    EXPECT_EQ(zcf->GetItemCount(&items), ZCF_OK);
    EXPECT_EQ(items, 10);
    VIDEOINFOHEADER info = {};
    EXPECT_EQ(zcf->GetVideoInfo(&info), ZCF_OK);
    EXPECT_EQ(info.bmiHeader.biWidth, m_setting.nWidth);
    // The sign of biHeight only marks the row order, so the size check uses its absolute value.
    EXPECT_EQ(std::abs(info.bmiHeader.biHeight), m_setting.nHeight);
    RECT source = {};
    EXPECT_EQ(zcf->GetSourceRect(0, &source), ZCF_OK);
    EXPECT_EQ(source.left, 0);
    EXPECT_EQ(source.top, 0);
    EXPECT_EQ(source.right, m_setting.nWidth);
    EXPECT_EQ(source.bottom, m_setting.nHeight);

    IUnknown* zcfFilter = nullptr;
    ASSERT_EQ(zcf->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&zcfFilter)), S_OK);
    // The pin from GetOutputPin is released at the end; a connected peer shows that the capture
    // output was rendered.
    IPin* pin = GetOutputPin(static_cast<IBaseFilter*>(static_cast<IUnknown*>(zcfFilter)), 0);
    ASSERT_NE(pin, nullptr);
    IPin* peer = nullptr;
    EXPECT_EQ(pin->ConnectedTo(&peer), S_OK);
    if (peer)
        peer->Release();
    pin->Release();
    zcfFilter->Release();
}

TEST_F(DeviceSourceTest, TheCameraIsToldTheSizeAndRateUnlessTheRateIsZero)
{
    struct Case {
        int frameRate;
        int frameScale;
        const wchar_t* expected;
    } cases[] = {
        {25000, 1000, L"video SetFormat RGB24 400x300 frame 400000 image 360000"},
        {30000, 1001, L"video SetFormat RGB24 400x300 frame 333666 image 360000"},
        // The device keeps its own frame time.
        {0, 1000, L"video SetFormat RGB24 400x300 frame 333333 image 360000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frameRate);
        m_setting.nFrameRate = c.frameRate;
        m_setting.nFrameScale = c.frameScale;
        ASSERT_EQ(Open(Fake(CLSID_ZcFakeCamera), L""), 0);
        IZcFakeDevice* camera = Device(CLSID_ZcFakeCamera);
        ASSERT_NE(camera, nullptr);
        EXPECT_EQ(FakeDeviceLog(camera, L"video"), Lines{c.expected});
        // The graph must expose the camera's proc-amp and analog decoder controls through
        // QueryFilterInterface.
        EXPECT_NE(m_graph->QueryFilterInterface(IID_IAMVideoProcAmp), nullptr);
        EXPECT_NE(m_graph->QueryFilterInterface(IID_IAMAnalogVideoDecoder), nullptr);
        IBaseFilter* filter = nullptr;
        ASSERT_EQ(camera->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter)), S_OK);
        EXPECT_TRUE(AnyOutputConnected(filter));
        filter->Release();
        // Held devices are released before Reset so that the next case's lookup finds the device
        // in the rebuilt graph.
        m_held.clear();
        m_graph->Reset();
    }
}

TEST_F(DeviceSourceTest, DevicePairs)
{
    struct Case {
        const char* what;
        std::wstring video;
        std::wstring audio;
        int build;
        const CLSID* videoDevice; // in the graph, every output rendered
        const CLSID* audioDevice;
    } cases[] = {
        {"a camera with audio is the audio source too", Fake(CLSID_ZcFakeCameraAudio), L"", 0, &CLSID_ZcFakeCameraAudio,
         &CLSID_ZcFakeCameraAudio},
        {"a camera and the line-in", Fake(CLSID_ZcFakeCamera), Fake(CLSID_ZcFakeLineIn), 0, &CLSID_ZcFakeCamera,
         &CLSID_ZcFakeLineIn},
        {"the line-in alone", L"", Fake(CLSID_ZcFakeLineIn), 0, nullptr, &CLSID_ZcFakeLineIn},
        {"Wine's own audio input alone", L"", DeviceDisplayName(CLSID_AudioInputDeviceCategory, nullptr), 0, nullptr,
         nullptr},
        {"no device at all", L"", L"", ZEV_BUILD_FAILED, nullptr, nullptr},
        {"a video name that does not parse", L"@device:nothing:here", L"", ZEV_BUILD_FAILED, nullptr, nullptr},
        {"an audio name that does not parse", Fake(CLSID_ZcFakeCamera), L"no moniker", ZEV_BUILD_FAILED, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Open(c.video, c.audio), c.build);
        const Lines names = FilterNames(m_graph->GetGraph());
        // A failed Build must leave only the two filters the player itself adds.
        if (c.build != 0) {
            EXPECT_EQ(names.size(), 2u) << "only the player's two filters";
        } else {
            for (const CLSID* clsid : {c.videoDevice, c.audioDevice}) {
                if (!clsid)
                    continue;
                IZcFakeDevice* device = Device(*clsid);
                ASSERT_NE(device, nullptr);
                IBaseFilter* filter = nullptr;
                ASSERT_EQ(device->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter)), S_OK);
                // Every output pin of each expected device must be connected, which means every
                // output was rendered.
                for (int i = 0;; ++i) {
                    IPin* pin = GetOutputPin(filter, i);
                    if (!pin)
                        break;
                    IPin* peer = nullptr;
                    EXPECT_EQ(pin->ConnectedTo(&peer), S_OK) << "output " << i;
                    if (peer)
                        peer->Release();
                    pin->Release();
                }
                filter->Release();
            }
            // With no fake device expected, the case is the one using Wine's own audio input.
            if (!c.videoDevice && !c.audioDevice) {
                // Wine's audio input (the null ALSA device) is added under its friendly name; Wine's
                // filter shows no pin in the test prefix, so there is nothing to render.
                EXPECT_TRUE(Has(names, L"In: default")) << names.size();
            }
        }
        m_held.clear();
        m_graph->Reset();
    }
}

TEST_F(DeviceSourceTest, WithoutTheCaptureGraphBuilderNothingIsBuilt)
{
    // The creator refuses the capture graph builder class, so Build must fail and leave only the
    // player's two filters.
    m_creator.refused.push_back(CLSID_CaptureGraphBuilder2);
    EXPECT_EQ(Open(Fake(CLSID_ZcFakeCamera), L""), ZEV_BUILD_FAILED);
    EXPECT_EQ(FilterNames(m_graph->GetGraph()).size(), 2u);
}

// The loop-back input is the one recorded, found by its name's first words; pin order wins over
// the order of the words.
TEST_F(DeviceSourceTest, TheLineInRecordsItsLoopbackInput)
{
    struct Case {
        const char* what;
        Lines inputs;
        LONG selected;
    } cases[] = {
        {"Korean stereo mix", {L"Microphone", L"Line In", L"스테레오 믹스"}, 2},
        {"Korean wave out mix", {L"마이크", L"웨이크 출력 믹스", L"Line In"}, 1},
        {"upper case", {L"Microphone", L"STEREO MIX", L"CD Audio"}, 1},
        {"pin order wins", {L"Wave", L"Stereo Mix"}, 0},
        {"a keyword only as long as it is", {L"Loo", L"Sumatra"}, 1},
        {"no match", {L"Microphone", L"Line In", L"CD Audio"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(SetLineInInputNames(c.inputs));
        ASSERT_EQ(Open(L"", Fake(CLSID_ZcFakeLineIn)), 0);
        IZcFakeDevice* lineIn = Device(CLSID_ZcFakeLineIn);
        ASSERT_NE(lineIn, nullptr);
        // The expected mixer log is the master enable and level, then each input's enable and
        // level in pin order, then the chosen input's enable and level once more.
        Lines expected = {L"mixer Enable 1", L"mixer MixLevel 1.00"};
        for (const std::wstring& input : c.inputs) {
            expected.push_back(L"mixer " + input + L" Enable 1");
            expected.push_back(L"mixer " + input + L" MixLevel 1.00");
        }
        // Whether a match is expected is decided by the case's label, so renaming the "no match"
        // case changes the expected log.
        const bool matched = std::string(c.what) != "no match";
        if (matched) {
            expected.push_back(L"mixer " + c.inputs[static_cast<size_t>(c.selected)] + L" Enable 1");
            expected.push_back(L"mixer " + c.inputs[static_cast<size_t>(c.selected)] + L" MixLevel 1.00");
        }
        EXPECT_EQ(FakeDeviceLog(lineIn, L"mixer"), expected);
        // -2 is a starting value that no case expects, so a call that leaves it untouched fails
        // the check.
        LONG selected = -2;
        lineIn->GetSelectedInput(&selected);
        EXPECT_EQ(selected, c.selected);
        m_held.clear();
        m_graph->Reset();
    }
}

TEST_F(DeviceSourceTest, TheTvCardRoutesTheTunersSoundAndLendsItsControls)
{
    ASSERT_EQ(Open(Fake(CLSID_ZcFakeTvCapture), L""), 0);
    IZcFakeDevice* tv = Device(CLSID_ZcFakeTvCapture);
    ASSERT_NE(tv, nullptr);
    // Audio tuner in (input 2) to the first output that takes it: the audio decoder out (1).
    EXPECT_EQ(FakeDeviceLog(tv, L"crossbar"), Lines{L"crossbar Route 1 2"});
    auto* tuner = static_cast<IAMTVTuner*>(m_graph->QueryFilterInterface(IID_IAMTVTuner));
    ASSERT_NE(tuner, nullptr);
    // The channel change goes through the graph's tuner interface and must reach the device as
    // logged.
    EXPECT_EQ(tuner->put_Channel(7, AMTUNER_SUBCHAN_DEFAULT, AMTUNER_SUBCHAN_DEFAULT), S_OK);
    EXPECT_EQ(FakeDeviceLog(tv, L"tuner"), Lines{L"tuner put_Channel 7"});
    auto* crossbar = static_cast<IAMCrossbar*>(m_graph->QueryFilterInterface(IID_IAMCrossbar));
    ASSERT_NE(crossbar, nullptr);
    LONG routed = -1;
    // The crossbar must report output 1 routed from input 2, the same route the device logged.
    EXPECT_EQ(crossbar->get_IsRoutedTo(1, &routed), S_OK);
    EXPECT_EQ(routed, 2);
    EXPECT_NE(m_graph->QueryFilterInterface(IID_IAMTVAudio), nullptr);
    EXPECT_NE(m_graph->QueryFilterInterface(IID_IAMAnalogVideoDecoder), nullptr);
}

// Each state change waits at most five seconds; the devices deliver again in every run.
TEST_F(DeviceSourceTest, CameraAndLineInRunToRenderersThreeTimes)
{
    ASSERT_EQ(Open(Fake(CLSID_ZcFakeCamera), Fake(CLSID_ZcFakeLineIn)), 0);
    IZcFakeDevice* camera = Device(CLSID_ZcFakeCamera);
    IZcFakeDevice* lineIn = Device(CLSID_ZcFakeLineIn);
    ASSERT_TRUE(camera && lineIn);
    IMediaControl* control = nullptr;
    ASSERT_EQ(m_graph->GetGraph()->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control)), S_OK);
    LONG lastVideo = 0, lastAudio = 0;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        OAFilterState state = State_Stopped;
        // Each round stops the graph and then runs it again; GetState with 5000 waits up to five
        // seconds for each change to finish.
        ASSERT_TRUE(SUCCEEDED(m_graph->SetRunning(FALSE)));
        EXPECT_EQ(control->GetState(5000, &state), S_OK);
        ASSERT_TRUE(SUCCEEDED(m_graph->Run()));
        EXPECT_EQ(control->GetState(5000, &state), S_OK);
        EXPECT_EQ(state, State_Running);
        // Each round delivers again; how soon depends on the machine's load, not on the graph.
        LONG video = 0, audio = 0;
        // The lambda updates video and audio as it runs, reading the camera's video count and the
        // line-in's audio count and ignoring the other count of each.
        const auto deliveredAgain = [&] {
            LONG unused = 0;
            camera->GetDelivered(&video, &unused);
            lineIn->GetDelivered(&unused, &audio);
            return video > lastVideo && audio > lastAudio;
        };
        // The loop polls every 10 ms for up to 60 seconds until both counts have grown past the
        // previous round's.
        for (const ULONGLONG deadline = GetTickCount64() + 60000; !deliveredAgain() && GetTickCount64() < deadline;)
            Sleep(10);
        ASSERT_EQ(m_graph->Stop(), S_OK);
        EXPECT_EQ(control->GetState(5000, &state), S_OK);
        EXPECT_EQ(state, State_Stopped);
        // The counts are read again after Stop so the checks use the final totals; they must grow
        // every round, which shows both devices deliver again after each restart.
        deliveredAgain();
        EXPECT_GT(video, lastVideo);
        EXPECT_GT(audio, lastAudio);
        lastVideo = video;
        lastAudio = audio;
    }
    control->Release();
}

} // namespace
