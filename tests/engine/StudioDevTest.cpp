// The engine's device part against the fake TV card and camera of zcfakedevices.dll, through the
// system's device enumerator and capture graph builder: the lists it builds in a graph of its own,
// the round trips of every setting, the country with its standard, the running broadcast's device,
// and that it leaves every reference where it found it.
#include <gtest/gtest.h>

#include "CZevCastMain.h"
#include "FakeDeviceSupport.h"
#include "FakeDevices.h"
#include "PlayerRegistry.h"
#include "TestWindow.h"
#include "ZCStudio_Dev.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Names = std::vector<std::wstring>;

// Gives the tests the base class's graph pointer, so they can find the fake and the tuner inside
// the graph the device part built for itself.
class CTestDev : public CZCStudio_Dev {
public:
    IGraphBuilder* Graph() const { return m_pGraph; }
};

// Reference counts the fake reports for its capture filter and for the tuner, TV audio and
// crossbar companions. They are compared as one value, so a failing check prints all four.
struct RefCounts {
    LONG filter = 0, tuner = 0, tvAudio = 0, crossbar = 0;
    bool operator==(const RefCounts& o) const
    {
        return filter == o.filter && tuner == o.tuner && tvAudio == o.tvAudio && crossbar == o.crossbar;
    }
};

// Lets gtest print a RefCounts when an equality check on it fails.
std::ostream& operator<<(std::ostream& os, const RefCounts& r)
{
    return os << "{filter " << r.filter << ", tuner " << r.tuner << ", tv audio " << r.tvAudio << ", crossbar "
              << r.crossbar << "}";
}

// Reads all four counts in one call. A failing call is recorded as a test failure, and the zero
// counts are still returned.
RefCounts Counts(IZcFakeDevice* fake)
{
    RefCounts r;
    EXPECT_EQ(S_OK, fake->GetRefCounts(&r.filter, &r.tuner, &r.tvAudio, &r.crossbar));
    return r;
}

// Copies one string per element of an MFC array, in array order, so a whole list compares with one
// EXPECT_EQ. The callable maps an element to a CString.
template <class T, class F>
Names NamesOf(const CArray<T, const T&>& list, F name)
{
    Names names;
    for (INT_PTR i = 0; i < list.GetSize(); ++i)
        names.emplace_back(name(list[i]).GetString());
    return names;
}

Names CountryNames(CZCStudio_Dev& dev)
{
    return NamesOf(dev.GetTVExCountryArray(), [](const _STVExCountry& c) { return c.sName; });
}

// "<pin index> <name>" for each listed crossbar input.
Names Inputs(CZCStudio_Dev& dev)
{
    return NamesOf(dev.GetTVInputArray(),
                   [](const _STVInput& in) { return CString(std::to_wstring(in.nPinIndex).c_str()) + L" " + in.sName; });
}

// "<mode> <name>" for each listed tuner mode, for example "1 TV".
Names Modes(CZCStudio_Dev& dev)
{
    return NamesOf(dev.GetTVExModeArray(),
                   [](const _STVExMode& m) { return CString(std::to_wstring(m.nMode).c_str()) + L" " + m.sName; });
}

// Countries the device part lists when the decoder offers only NTSC_M, in the order the device
// part gives them. The cast test also adds its size to kPalBCountries to size the list of a card
// offering both.
const Names kNtscCountries = {L"Canada", L"South Korea", L"Mexico", L"Philippines", L"Taiwan", L"USA", L"Vietnam"};
// The same for a decoder offering only PAL_B.
const Names kPalBCountries = {L"Australia", L"Austria",     L"Bahrain",     L"Denmark",   L"Finland",
                              L"Germany",   L"Iceland",     L"India",       L"Indonesia", L"Italy",
                              L"Malaysia",  L"Netherlands", L"New Zealand", L"Norway",    L"Portugal",
                              L"Singapore", L"Spain",       L"Sweden",      L"Switzerland", L"Thailand"};

// The component of the graph that answers the interface (a reference is added), or null.
template <class T>
T* FromGraph(IFilterGraph* graph, REFIID iid)
{
    IEnumFilters* filters = nullptr;
    if (!graph || FAILED(graph->EnumFilters(&filters)))
        return nullptr;
    T* found = nullptr;
    IBaseFilter* filter = nullptr;
    // Stops at the first filter that answers. Next gives S_FALSE at the end of the list, and that
    // also ends the loop.
    while (!found && filters->Next(1, &filter, nullptr) == S_OK) {
        // Reset to null on failure, because the loop condition reads found.
        if (FAILED(filter->QueryInterface(iid, reinterpret_cast<void**>(&found))))
            found = nullptr;
        // Only the enumerator's reference on the filter is dropped. The interface returned keeps
        // its own reference.
        filter->Release();
    }
    filters->Release();
    return found;
}

class StudioDevTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Multithreaded apartment for the whole test, balanced by CoUninitialize at the end of
        // TearDown.
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        // Display names of the two fakes as the video input category enumerates them. The
        // assertions below stop the test when either one is not listed.
        tv = DeviceDisplayName(CLSID_VideoInputDeviceCategory, &CLSID_ZcFakeTvCapture);
        camera = DeviceDisplayName(CLSID_VideoInputDeviceCategory, &CLSID_ZcFakeCamera);
        ASSERT_FALSE(tv.empty());
        ASSERT_FALSE(camera.empty());
    }
    void TearDown() override
    {
        // Drops the test's reference on the fake first, then closes the device part. It then
        // removes every switch this test set, so the next test opens an unswitched card.
        if (fake)
            fake->Release();
        dev.CloseDevice();
        for (const wchar_t* name : switched)
            SetDeviceSwitch(CLSID_ZcFakeTvCapture, name, nullptr);
        CoUninitialize();
    }

    // A switch of the TV card for the filters made from now on; removed after the test.
    void Switch(const wchar_t* name, DWORD value)
    {
        // Recorded only once the switch is set. TearDown removes it by writing a null value.
        ASSERT_TRUE(SetDeviceSwitch(CLSID_ZcFakeTvCapture, name, &value));
        switched.push_back(name);
    }

    // Opens the TV card in the device part's own graph and holds its fake.
    void OpenTv()
    {
        ASSERT_TRUE(dev.OpenDevice(tv.c_str()));
        // Held until TearDown. This lets the close test read the fake's counts after the device
        // part has let go of its graph.
        fake = FindFakeDevice(dev.Graph(), CLSID_ZcFakeTvCapture);
        ASSERT_NE(nullptr, fake);
    }

    Names Log(const std::wstring& prefix = L"") { return FakeDeviceLog(fake, prefix); }

    std::wstring tv, camera;
    CTestDev dev;
    IZcFakeDevice* fake = nullptr;
    // Switch names set during the test, in order, for TearDown to remove.
    std::vector<const wchar_t*> switched;
};

// The mask sets bits 0 to 9, one per proc-amp property, and clears Hue and Gain, so the two
// unsupported rows are known in advance.
TEST_F(StudioDevTest, TheTvCardOpensWithEverythingItOffers)
{
    Switch(kProcAmpSupportedValue, 0x3FF & ~(1 << VideoProcAmp_Hue) & ~(1 << VideoProcAmp_Gain));
    OpenTv();
    // Opened by display name, the card lives in a graph of the device part's own.
    EXPECT_EQ(CZCStudio_Dev::DEV_OWN_GRAPH, dev.GetDevKind());
    EXPECT_TRUE(dev.HasTVTuner());
    CString name;
    ASSERT_TRUE(dev.GetDeviceName(name));
    EXPECT_EQ(tv, name.GetString());

    const CVideoSIArray& si = dev.GetVideoSIArray();
    // One row per proc-amp property, supported or not, indexed by property number.
    ASSERT_EQ(10, si.GetSize());
    for (int p = 0; p < 10; ++p) {
        const bool supported = p != VideoProcAmp_Hue && p != VideoProcAmp_Gain;
        EXPECT_EQ(supported ? 1 : 0, si[p].nSupported) << "property " << p;
        if (supported) {
            // The fake gives each property a range of its own, so that a shifted row shows.
            EXPECT_EQ(-p, si[p].nMin) << "property " << p;
            EXPECT_EQ(255 - p, si[p].nMax) << "property " << p;
            EXPECT_EQ(p + 1, si[p].nStep) << "property " << p;
            EXPECT_EQ(128, si[p].nDefault) << "property " << p;
            EXPECT_EQ(VideoProcAmp_Flags_Manual | VideoProcAmp_Flags_Auto, si[p].nCapsFlags) << "property " << p;
        }
    }
    // Video inputs the decoder output can take: not the sound inputs (2, 3), not the unwired SCART (5).
    EXPECT_EQ((Names{L"0 Tuner", L"1 Composite", L"4 SVideo"}), Inputs(dev));
    EXPECT_EQ((Names{L"CABLE", L"ANTENNA"}),
              NamesOf(dev.GetTVExInputTypeArray(), [](const _STVExInputType& t) { return t.sName; }));
    // The second input type, ANTENNA, carries the value 1.
    EXPECT_EQ(1, dev.GetTVExInputTypeArray()[1].nValue);
    // The tuner has TV, FM radio and DSS: the radio is no mode of the page.
    EXPECT_EQ((Names{L"1 TV", L"2 DSS"}), Modes(dev));
    // The tuner reports two inputs.
    EXPECT_EQ(2, dev.GetTunerInputCount());
    // The crossbar output that feeds the card was found by the card's analogue input pin.
    EXPECT_NE(Names{}, Log(L"get pin category"));
}

TEST_F(StudioDevTest, ATvCardWithoutPictureControlsOpensAndTunes)
{
    // The card offers no proc-amp at all. The tuner and crossbar must still be listed and must
    // still work.
    Switch(kNoProcAmpValue, 1);
    OpenTv();
    EXPECT_EQ(CZCStudio_Dev::DEV_OWN_GRAPH, dev.GetDevKind());
    EXPECT_TRUE(dev.HasTVTuner());
    const CVideoSIArray& si = dev.GetVideoSIArray();
    ASSERT_EQ(10, si.GetSize());
    for (int p = 0; p < 10; ++p)
        EXPECT_EQ(0, si[p].nSupported) << "property " << p;
    long value = 0;
    BOOL manual = FALSE;
    // Picture control reads and writes both fail on this card.
    EXPECT_FALSE(dev.GetProcAmp(1, &value, &manual));
    EXPECT_FALSE(dev.SetProcAmp(1, 33, TRUE));
    EXPECT_EQ((Names{L"0 Tuner", L"1 Composite", L"4 SVideo"}), Inputs(dev));
    EXPECT_TRUE(dev.SetTunerChannel(12));
    EXPECT_TRUE(dev.GetTunerChannel(&value));
    EXPECT_EQ(12, value);
}

TEST_F(StudioDevTest, DevicesWithoutTunerOpenWithTheirPictureControlsOnly)
{
    struct Case {
        const char* what;
        bool tvWithoutTuner;
    } cases[] = {{"plain camera", false}, {"capture card with a crossbar and no tuner", true}};
    for (const Case& c : cases) {
        if (c.tvWithoutTuner)
            Switch(kNoTunerValue, 1);
        ASSERT_TRUE(dev.OpenDevice((c.tvWithoutTuner ? tv : camera).c_str())) << c.what;
        EXPECT_EQ(CZCStudio_Dev::DEV_OWN_GRAPH, dev.GetDevKind()) << c.what;
        EXPECT_FALSE(dev.HasTVTuner()) << c.what;
        EXPECT_EQ(10, dev.GetVideoSIArray().GetSize()) << c.what;
        EXPECT_EQ(0, dev.GetTVInputArray().GetSize()) << c.what;
        EXPECT_EQ(0, dev.GetTVExInputTypeArray().GetSize()) << c.what;
        EXPECT_EQ(0, dev.GetTVExCountryArray().GetSize()) << c.what;
        EXPECT_EQ(0, dev.GetTVExModeArray().GetSize()) << c.what;
        // A device without a tuner gives -1. No device at all gives 0, as the test below expects.
        EXPECT_EQ(-1, dev.GetTunerInputCount()) << c.what;
        long value = 0;
        BOOL manual = FALSE;
        // Proc-amp still round-trips on both kinds of device.
        EXPECT_TRUE(dev.SetProcAmp(1, 33, TRUE)) << c.what;
        EXPECT_TRUE(dev.GetProcAmp(1, &value, &manual)) << c.what;
        EXPECT_EQ(33, value) << c.what;
        EXPECT_FALSE(dev.GetTunerChannel(&value)) << c.what;
        dev.CloseDevice();
    }
}

// Binding 0, before anything was opened and after a close: no call reaches any device.
TEST_F(StudioDevTest, WithoutADeviceEveryCallAnswersNoAndTouchesNothing)
{
    // The card is opened first. Each refused open then also shows that what was open is closed,
    // because the kind falls back to DEV_NONE.
    OpenTv();
    // None of these is the card's display name: two differently cased plain names, an empty
    // string, and a moniker name of no device.
    for (const wchar_t* refused : {L"tavrex vcapture filter", L"Tavrex VCapture Filter", L"", L"@device:nothing"}) {
        EXPECT_FALSE(dev.OpenDevice(refused)) << refused;
        EXPECT_EQ(CZCStudio_Dev::DEV_NONE, dev.GetDevKind()) << refused;
    }
    EXPECT_FALSE(dev.OpenDevice(nullptr));
    // The failed opens leave every list empty.
    EXPECT_EQ(0, dev.GetVideoSIArray().GetSize());
    EXPECT_EQ(0, dev.GetTVInputArray().GetSize());
    EXPECT_EQ(0, dev.GetTVExCountryArray().GetSize());

    // Log taken before the calls. Comparing it afterwards shows that no call reached the fake,
    // which is still held from OpenTv.
    const Names before = Log();
    // Each output starts at 7, so a refused getter must be seen to leave its outputs as they were.
    long value = 7, other = 7;
    int kind = 7;
    BOOL manual = 7;
    CString name = L"kept";
    EXPECT_FALSE(dev.HasTVTuner());
    EXPECT_FALSE(dev.GetDeviceName(name));
    EXPECT_FALSE(dev.GetProcAmp(0, &value, &manual));
    EXPECT_FALSE(dev.SetProcAmp(0, 1, TRUE));
    EXPECT_FALSE(dev.GetCrossbarInput(&value));
    EXPECT_FALSE(dev.SetCrossbarInput(1));
    EXPECT_FALSE(dev.GetTunerChannelRange(&value, &other));
    EXPECT_FALSE(dev.GetTunerChannel(&value));
    EXPECT_FALSE(dev.SetTunerChannel(3));
    EXPECT_FALSE(dev.GetTunerInputType(&kind));
    EXPECT_FALSE(dev.SetTunerInputType(1));
    EXPECT_FALSE(dev.GetTunerCountry(&value));
    EXPECT_FALSE(dev.SetTunerCountry(82));
    EXPECT_FALSE(dev.GetTVFormat(&value));
    EXPECT_FALSE(dev.GetTunerMode(&kind));
    EXPECT_FALSE(dev.SetTunerMode(1));
    // 0 here, while an open device without a tuner gives -1.
    EXPECT_EQ(0, dev.GetTunerInputCount());
    EXPECT_FALSE(dev.GetTunerConnectInput(&value));
    EXPECT_FALSE(dev.SetTunerConnectInput(1));
    EXPECT_EQ(7, value);
    EXPECT_EQ(7, other);
    EXPECT_EQ(7, kind);
    EXPECT_EQ(7, manual);
    EXPECT_EQ(L"kept", std::wstring(name.GetString()));
    EXPECT_EQ(before, Log());
}

TEST_F(StudioDevTest, CountriesAreTheRowsOfTheStandardsTheDecoderCanShow)
{
    struct Case {
        const char* what;
        const wchar_t* switchName;
        DWORD value;
        Names expected;
    } cases[] = {
        {"NTSC_M only", kAvailableStandardsValue, AnalogVideo_NTSC_M, kNtscCountries},
        {"PAL_B only", kAvailableStandardsValue, AnalogVideo_PAL_B, kPalBCountries},
        {"no decoder", kNoDecoderValue, 1,
         {L"Argentina", L"Australia",   L"Austria",     L"Bahrain",        L"Brazil",      L"Canada",      L"China",
          L"Denmark",   L"Finland",     L"France",      L"Germany",        L"Hong Kong",   L"Iceland",     L"India",
          L"Indonesia", L"Ireland",     L"Italy",       L"Japan",          L"South Korea", L"Malaysia",    L"Mexico",
          L"Netherlands", L"New Zealand", L"Norway",    L"Philippines",    L"Portugal",    L"Russia",      L"Singapore",
          L"South Africa", L"Spain",    L"Sweden",      L"Switzerland",    L"Thailand",    L"Taiwan",      L"United Kingdom",
          L"USA",       L"Vietnam"}},
    };
    // Each case opens the card under one switch, then removes that switch itself, so the next case
    // starts without it.
    for (const Case& c : cases) {
        Switch(c.switchName, c.value);
        ASSERT_TRUE(dev.OpenDevice(tv.c_str())) << c.what;
        // The lists compare element by element, so the device part's order is part of what is
        // checked.
        EXPECT_EQ(c.expected, CountryNames(dev)) << c.what;
        dev.CloseDevice();
        SetDeviceSwitch(CLSID_ZcFakeTvCapture, c.switchName, nullptr);
    }
    // A row carries its code, standard name and bit.
    Switch(kAvailableStandardsValue, AnalogVideo_NTSC_M);
    ASSERT_TRUE(dev.OpenDevice(tv.c_str()));
    // The second row of the NTSC_M list, South Korea.
    const _STVExCountry& korea = dev.GetTVExCountryArray()[1];
    EXPECT_EQ(82, korea.nCode);
    EXPECT_EQ(L"NTSC_M", std::wstring(korea.sStandard.GetString()));
    EXPECT_EQ(AnalogVideo_NTSC_M, korea.nStandardBit);
}

TEST_F(StudioDevTest, EverySettingComesBackAsItWasSet)
{
    OpenTv();
    // The tuner is taken straight from the graph. It is used to read sub-channels and to set FM
    // radio without going through the device part.
    auto* tuner = FromGraph<IAMTuner>(dev.Graph(), IID_IAMTuner);
    ASSERT_NE(nullptr, tuner);
    // getLong and getInt make readers that return -99 when the getter fails, so a failing read
    // shows up as a wrong value.
    auto getLong = [](BOOL (CZCStudio_Dev::*get)(long*)) {
        return [get](CZCStudio_Dev& d) {
            long v = -99;
            return (d.*get)(&v) ? v : -99;
        };
    };
    auto getInt = [](BOOL (CZCStudio_Dev::*get)(int*)) {
        return [get](CZCStudio_Dev& d) {
            int v = -99;
            return (d.*get)(&v) ? static_cast<long>(v) : -99L;
        };
    };
    // Value, then 1000 when manual, read back.
    auto procAmp = [](int property) {
        return [property](CZCStudio_Dev& d) {
            long v = -99;
            BOOL manual = FALSE;
            // For example, manual 77 reads back as 1077, and auto 5 reads back as 5.
            return d.GetProcAmp(property, &v, &manual) ? v + (manual ? 1000 : 0) : -99;
        };
    };
    // The cases build on one another in order. The refused crossbar routes expect input 4, left by
    // the case before, and the out-of-range channel expects 42. A crossbar set asks CanRoute
    // before Route. An out-of-range channel reaches the tuner and is refused there. An unknown
    // input type becomes cable. An unknown page mode sends mode 0 to the tuner and reads back as
    // page mode 1. FM radio set on the tuner reads back as page mode 0.
    struct Case {
        const char* what;
        std::function<BOOL(CZCStudio_Dev&)> set;
        BOOL accepted;
        std::function<long(CZCStudio_Dev&)> get;
        long expected;
        const wchar_t* logged; // the device's last line
    } cases[] = {
        {"proc-amp manual", [](CZCStudio_Dev& d) { return d.SetProcAmp(3, 77, TRUE); }, TRUE, procAmp(3), 1077,
         L"procamp Set 3 77 2"},
        {"proc-amp auto", [](CZCStudio_Dev& d) { return d.SetProcAmp(4, 5, FALSE); }, TRUE, procAmp(4), 5,
         L"procamp Set 4 5 1"},
        {"property 12 is property 0", [](CZCStudio_Dev& d) { return d.SetProcAmp(12, 42, TRUE); }, TRUE, procAmp(0),
         1042, L"procamp Set 0 42 2"},
        {"property 12 reads property 0", [](CZCStudio_Dev& d) { return d.SetProcAmp(0, 43, TRUE); }, TRUE,
         procAmp(12), 1043, L"procamp Set 0 43 2"},
        {"crossbar to S-Video", [](CZCStudio_Dev& d) { return d.SetCrossbarInput(4); }, TRUE,
         getLong(&CZCStudio_Dev::GetCrossbarInput), 4, L"crossbar Route 0 4"},
        {"crossbar refuses SCART", [](CZCStudio_Dev& d) { return d.SetCrossbarInput(5); }, FALSE,
         getLong(&CZCStudio_Dev::GetCrossbarInput), 4, L"get crossbar CanRoute 0 5"},
        {"crossbar refuses sound", [](CZCStudio_Dev& d) { return d.SetCrossbarInput(2); }, FALSE,
         getLong(&CZCStudio_Dev::GetCrossbarInput), 4, L"get crossbar CanRoute 0 2"},
        {"channel", [](CZCStudio_Dev& d) { return d.SetTunerChannel(42); }, TRUE,
         getLong(&CZCStudio_Dev::GetTunerChannel), 42, L"tuner put_Channel 42"},
        {"channel out of range", [](CZCStudio_Dev& d) { return d.SetTunerChannel(500); }, FALSE,
         getLong(&CZCStudio_Dev::GetTunerChannel), 42, L"tuner put_Channel 500"},
        {"antenna", [](CZCStudio_Dev& d) { return d.SetTunerInputType(1); }, TRUE,
         getInt(&CZCStudio_Dev::GetTunerInputType), 1, L"tuner put_InputType 0 1"},
        {"any other type is cable", [](CZCStudio_Dev& d) { return d.SetTunerInputType(7); }, TRUE,
         getInt(&CZCStudio_Dev::GetTunerInputType), 0, L"tuner put_InputType 0 0"},
        {"connect input", [](CZCStudio_Dev& d) { return d.SetTunerConnectInput(1); }, TRUE,
         getLong(&CZCStudio_Dev::GetTunerConnectInput), 1, L"tuner put_ConnectInput 1"},
        {"mode DSS", [](CZCStudio_Dev& d) { return d.SetTunerMode(2); }, TRUE, getInt(&CZCStudio_Dev::GetTunerMode), 2,
         L"tuner put_Mode 8"},
        {"mode TV", [](CZCStudio_Dev& d) { return d.SetTunerMode(1); }, TRUE, getInt(&CZCStudio_Dev::GetTunerMode), 1,
         L"tuner put_Mode 1"},
        {"any other mode is the default", [](CZCStudio_Dev& d) { return d.SetTunerMode(5); }, TRUE,
         getInt(&CZCStudio_Dev::GetTunerMode), 1, L"tuner put_Mode 0"},
        {"FM radio is no mode of the page",
         [tuner](CZCStudio_Dev&) { return SUCCEEDED(tuner->put_Mode(AMTUNER_MODE_FM_RADIO)) ? TRUE : FALSE; }, TRUE,
         getInt(&CZCStudio_Dev::GetTunerMode), 0, L"tuner put_Mode 2"},
    };
    // Each case checks the setter's answer, the last line the fake logged, and the value read
    // back.
    for (const Case& c : cases) {
        EXPECT_EQ(c.accepted, c.set(dev)) << c.what;
        const Names log = Log();
        // Stops the test here rather than calling back() on an empty log.
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(c.logged, log.back()) << c.what;
        EXPECT_EQ(c.expected, c.get(dev)) << c.what;
    }

    // The channel goes with the default sub-channels.
    long channel = 0, videoSub = 0, audioSub = 0;
    // The device part's channel set asked for the default sub-channels.
    ASSERT_EQ(S_OK, tuner->get_Channel(&channel, &videoSub, &audioSub));
    EXPECT_EQ(42, channel);
    EXPECT_EQ(AMTUNER_SUBCHAN_DEFAULT, videoSub);
    EXPECT_EQ(AMTUNER_SUBCHAN_DEFAULT, audioSub);
    tuner->Release();

    long low = 0, high = 0;
    // Either end of the range may be read alone by passing null for the other.
    EXPECT_TRUE(dev.GetTunerChannelRange(&low, nullptr));
    EXPECT_TRUE(dev.GetTunerChannelRange(nullptr, &high));
    EXPECT_EQ(1, low);
    EXPECT_EQ(125, high);
    long value = 0;
    // GetProcAmp fails when the manual flag pointer is null, even if the value pointer is given.
    EXPECT_FALSE(dev.GetProcAmp(0, &value, nullptr));
    EXPECT_FALSE(dev.GetProcAmp(0, nullptr, nullptr));
}

TEST_F(StudioDevTest, ACountryTheTunerRefusesPutsTheDecodersStandardBack)
{
    // The fake's tuner refuses country code 82.
    Switch(kRefusedCountryValue, 82);
    OpenTv();
    long format = 0, country = 0;
    // 49 is accepted, and it leaves the decoder on PAL_B.
    ASSERT_TRUE(dev.SetTunerCountry(49));
    ASSERT_TRUE(dev.GetTVFormat(&format));
    EXPECT_EQ(AnalogVideo_PAL_B, format);

    // Log length before the refused set, so that only the lines of that set are compared.
    const size_t before = Log().size();
    EXPECT_FALSE(dev.SetTunerCountry(82));
    Names calls = Log();
    calls.erase(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(before));
    // The current format is read, and the decoder is moved to the row's standard before the tuner
    // hears the code. After the tuner refuses, the decoder is put back on the format read first.
    EXPECT_EQ((Names{L"get decoder get_TVFormat", L"decoder put_TVFormat 0x1", L"tuner put_CountryCode 82",
                     L"decoder put_TVFormat 0x10"}),
              calls);
    ASSERT_TRUE(dev.GetTVFormat(&format));
    EXPECT_EQ(AnalogVideo_PAL_B, format);
    ASSERT_TRUE(dev.GetTunerCountry(&country));
    // The tuner keeps the previous country.
    EXPECT_EQ(49, country);

    // A negative code reaches nothing; a code of no row changes only the tuner.
    const Names settled = Log();
    EXPECT_FALSE(dev.SetTunerCountry(-1));
    EXPECT_EQ(settled, Log());
    // 999 matches no row, so the tuner takes it and the decoder stays on PAL_B.
    EXPECT_TRUE(dev.SetTunerCountry(999));
    EXPECT_EQ(L"tuner put_CountryCode 999", Log().back());
    ASSERT_TRUE(dev.GetTVFormat(&format));
    EXPECT_EQ(AnalogVideo_PAL_B, format);
}

TEST_F(StudioDevTest, ClosingTheOwnGraphLeavesNoReferenceBehind)
{
    OpenTv();
    long value = 0;
    int kind = 0;
    // These calls touch the tuner, the crossbar and the decoder, so any reference they kept would
    // still show after the close.
    dev.GetTunerChannel(&value);
    dev.GetTunerMode(&kind);
    dev.GetCrossbarInput(&value);
    dev.SetTunerCountry(1);
    dev.CloseDevice();
    // Only the test's own reference on the card, and the card's one on each companion.
    EXPECT_EQ((RefCounts{1, 1, 1, 1}), Counts(fake));
}

// The device of a running broadcast, asked through the cast engine window on every call.
TEST_F(StudioDevTest, TheRunningBroadcastsDeviceAnswersThroughTheEngineWindow)
{
    zctest::SharePlayerFolder();
    CWnd host;
    const RECT rc = {0, 0, 320, 240};
    // A visible popup window that hosts the cast engine's child window.
    ASSERT_TRUE(host.CreateEx(WS_EX_TOOLWINDOW, AfxRegisterWndClass(0), L"dev host", WS_POPUP | WS_VISIBLE, rc, nullptr, 0));
    auto cast = std::make_unique<CZevCastMain>();
    const RECT empty = {0, 0, 0, 0};
    ASSERT_TRUE(cast->Create(&host, empty, WS_CHILD | WS_VISIBLE | WS_DISABLED, 1));
    CZevCastSetting s;
    cast->GetSetting(&s);
    // A small picture size for the broadcast.
    s.nWidth = 160;
    s.nHeight = 120;
    cast->SetSetting(&s);
    dev.SetEngineWindow(cast.get());

    // Before a broadcast there is no device to take.
    EXPECT_FALSE(dev.OpenCastDevice());
    EXPECT_EQ(CZCStudio_Dev::DEV_NONE, dev.GetDevKind());

    CZevCastDevice device;
    // The broadcast captures from the TV card, named by its display name.
    device.sDisplayName[0] = tv.c_str();
    SCastOutputSetting out;
    out.nFlags = CAST_OUTPUT_HTTPGET;
    out.nHttpGetPort = 0;
    ASSERT_EQ(S_OK, cast->StartBroadcast(&device, nullptr, &out));
    // A graph stopped straight after its start can wait for good under Wine.
    zctest::PumpMessages(1000);
    // The fake inside the broadcast's own graph. Its counts before binding are the baseline for
    // the checks below.
    fake = FindFakeDevice(cast->GetCurrentGraph()->GetGraph(), CLSID_ZcFakeTvCapture);
    ASSERT_NE(nullptr, fake);
    const RefCounts before = Counts(fake);

    ASSERT_TRUE(dev.OpenCastDevice());
    EXPECT_EQ(CZCStudio_Dev::DEV_CAST_GRAPH, dev.GetDevKind());
    CString name;
    ASSERT_TRUE(dev.GetDeviceName(name));
    EXPECT_EQ(tv, name.GetString());
    EXPECT_TRUE(dev.HasTVTuner());
    EXPECT_EQ(10, dev.GetVideoSIArray().GetSize());
    EXPECT_EQ((Names{L"0 Tuner", L"1 Composite", L"4 SVideo"}), Inputs(dev));
    EXPECT_EQ((Names{L"1 TV", L"2 DSS"}), Modes(dev));
    // A card offering both standards lists the countries of both.
    EXPECT_EQ(kNtscCountries.size() + kPalBCountries.size(), CountryNames(dev).size());
    long value = 0;
    EXPECT_TRUE(dev.SetCrossbarInput(1));
    EXPECT_TRUE(dev.GetCrossbarInput(&value));
    EXPECT_EQ(1, value);
    EXPECT_TRUE(dev.SetTunerChannel(12));
    EXPECT_TRUE(dev.GetTunerChannel(&value));
    EXPECT_EQ(12, value);
    EXPECT_TRUE(dev.SetTunerCountry(49));
    EXPECT_EQ(L"tuner put_CountryCode 49", Log().back());
    // After the close the kind is DEV_NONE, and the counts match the baseline.
    dev.CloseDevice();
    EXPECT_EQ(CZCStudio_Dev::DEV_NONE, dev.GetDevKind());
    EXPECT_EQ(before, Counts(fake));

    // Bound again, then the broadcast ends under it.
    ASSERT_TRUE(dev.OpenCastDevice());
    // While bound, the counts equal the baseline, so binding keeps no counted reference of its own
    // on the card or its companions.
    EXPECT_EQ(before, Counts(fake));
    // Nulled so that TearDown does not release the fake a second time.
    fake->Release();
    fake = nullptr;
    EXPECT_EQ(S_OK, cast->StopBroadcast());
    // The kind stays DEV_CAST_GRAPH after the broadcast stops, but every call below fails.
    EXPECT_EQ(CZCStudio_Dev::DEV_CAST_GRAPH, dev.GetDevKind());
    EXPECT_FALSE(dev.HasTVTuner());
    EXPECT_FALSE(dev.GetDeviceName(name));
    BOOL manual = FALSE;
    int kind = 0;
    EXPECT_FALSE(dev.GetProcAmp(1, &value, &manual));
    EXPECT_FALSE(dev.SetProcAmp(1, 2, TRUE));
    EXPECT_FALSE(dev.GetCrossbarInput(&value));
    EXPECT_FALSE(dev.SetTunerChannel(3));
    EXPECT_FALSE(dev.GetTunerMode(&kind));
    EXPECT_FALSE(dev.SetTunerCountry(1));
    // -1, as for a device without a tuner.
    EXPECT_EQ(-1, dev.GetTunerInputCount());
    // Reopening fails, and the kind drops to DEV_NONE.
    EXPECT_FALSE(dev.OpenCastDevice());
    EXPECT_EQ(CZCStudio_Dev::DEV_NONE, dev.GetDevKind());

    // Cleared before the window is destroyed, so the device part holds no pointer to a destroyed
    // window.
    dev.SetEngineWindow(nullptr);
    cast->DestroyWindow();
    cast.reset();
    host.DestroyWindow();
}

} // namespace
