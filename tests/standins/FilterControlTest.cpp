// The video and audio filters' private interfaces reached the way another module reaches them:
// through the vtable by position, with the argument types of each slot. Every call must land on
// the operation of its slot (the filter's call log names it with the values it got).
#include <gtest/gtest.h>

#include <ZFilterControl.h>

#include "FakeSubPicProvider.h"
#include "StandInModules.h"
#include "ZStandInDiag.h"

#include <functional>
#include <string>

namespace {

// Checks the video and audio filters' private control interfaces by calling each vtable entry by
// its index, with the argument types that entry expects. After each call the filter's diagnostic
// call log is read back, and its last line must name the slot, the operation and the values
// received. RunCases creates the filter from its module, gets the interface, runs the cases in
// order and compares both the HRESULT and the logged line. A last test checks that the video
// filter adds a reference to a subtitle provider and drops it when the provider is replaced with
// null.
template <class... A>
HRESULT CallSlot(IUnknown* itf, int slot, A... args)
{
    using Fn = HRESULT(STDMETHODCALLTYPE*)(IUnknown*, A...);
    // A COM object begins with a pointer to its vtable, so this reads the entry at index slot.
    // Slots 0 to 2 are IUnknown's, so slot 3 is the first method of the interface itself. Argument
    // types come from the deduced template pack: 4 passes an int and 25.0 passes a double.
    Fn fn = (*reinterpret_cast<Fn**>(itf))[slot];
    return fn(itf, args...);
}

// Returns "(no log)" when the filter has no diagnostic interface.
std::wstring LastLogLine(IUnknown* filter)
{
    IZStandInDiag* diag = nullptr;
    if (FAILED(filter->QueryInterface(IID_IZStandInDiag, reinterpret_cast<void**>(&diag))))
        return L"(no log)";
    LPWSTR text = nullptr;
    diag->GetCallLog(&text);
    diag->Release();
    std::wstring log = text ? text : L"";
    CoTaskMemFree(text);
    // A trailing newline is dropped so that rfind finds the separator before the last entry. For
    // "7 SetAspectMode 4\n9 SetAspectRatio 1.333333\n" the result is "9 SetAspectRatio 1.333333".
    if (!log.empty() && log.back() == L'\n')
        log.pop_back();
    const size_t at = log.rfind(L'\n');
    return at == std::wstring::npos ? log : log.substr(at + 1);
}

// slot is used only in failure messages. logged is compared with the log's last line after call
// runs.
struct SlotCase {
    int slot;
    std::function<HRESULT(IUnknown*)> call;
    HRESULT expected;
    const wchar_t* logged;
};

class FilterControlTest : public ::testing::Test {
protected:
    // COM is entered for each test and left in TearDown, so each test's filters are created and
    // released inside that span.
    void SetUp() override { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    void TearDown() override { CoUninitialize(); }

    // Each case on a filter of its own interface, in order.
    void RunCases(const wchar_t* module, const GUID& clsid, const IID& iid, const std::vector<SlotCase>& cases)
    {
        // A failed ASSERT here returns only from RunCases, which skips the remaining cases.
        IBaseFilter* filter = CreateFromModule(module, clsid);
        ASSERT_NE(filter, nullptr) << module;
        IUnknown* itf = nullptr;
        ASSERT_EQ(filter->QueryInterface(iid, reinterpret_cast<void**>(&itf)), S_OK);
        // The cases share one interface and run in order. Each check reads only the newest log
        // line, so a call that logs nothing is compared against the previous case's line.
        for (const SlotCase& c : cases) {
            EXPECT_EQ(c.call(itf), c.expected) << "slot " << c.slot;
            EXPECT_EQ(LastLogLine(filter), c.logged) << "slot " << c.slot;
        }
        itf->Release();
        filter->Release();
    }
};

TEST_F(FilterControlTest, VideoSlotsLandOnTheirOperations)
{
    // These locals are static because the case lambdas capture nothing. Their addresses must stay
    // valid for as long as the calls run.
    static SLogoParam logo;
    wcscpy(logo.logoPath, L"C:\\no\\logo.png");
    logo.x = 100;
    logo.start = -1;
    logo.stop = 0x7FFFFFFF;
    static SFontStyle style;
    std::vector<SlotCase> cases = {
        {3, [](IUnknown* p) { return CallSlot(p, 3); }, E_NOTIMPL, L"3 Unused"},
        {5, [](IUnknown* p) { return CallSlot(p, 5, L"C:\\t\\Thumb", 128, 1, 0); }, E_FAIL,
         L"5 SaveSnapshot C:\\t\\Thumb 128 1 0"},
        {7, [](IUnknown* p) { return CallSlot(p, 7, 4); }, S_OK, L"7 SetAspectMode 4"},
        {9, [](IUnknown* p) { return CallSlot(p, 9, 400.0 / 300.0); }, S_OK, L"9 SetAspectRatio 1.333333"},
        {20, [](IUnknown* p) { return CallSlot(p, 20, 0, &logo); }, S_FALSE,
         L"20 SetLogo 0 C:\\no\\logo.png  100 0 0 0 -1 2147483647 0 65535"},
        {41, [](IUnknown* p) { return CallSlot(p, 41, static_cast<const SFontStyle*>(&style)); }, S_OK,
         L"41 SetSubtitleStyle arial 26 700"},
        {43, [](IUnknown* p) { return CallSlot(p, 43, L"On air"); }, S_OK, L"43 SetOverlayText On air"},
        {59, [](IUnknown* p) { return CallSlot(p, 59, static_cast<const SFontStyle*>(&style)); }, S_OK,
         L"59 SetOverlayStyle arial 26 700"},
        {65, [](IUnknown* p) { return CallSlot(p, 65, 0, 0); }, S_OK, L"65 SetVideoOption1 0 0"},
        {101, [](IUnknown* p) { return CallSlot(p, 101, 400, 300); }, S_OK, L"101 SetOutputSize 400 300"},
        {140, [](IUnknown* p) { return CallSlot(p, 140, 25.0); }, S_OK, L"140 SetOutputFrameRate 25.000000"},
        {139, [](IUnknown* p) { return CallSlot(p, 139); }, E_NOTIMPL, L"139 Unused"},
    };
    // The slots that take one int, each with a value of its own.
    struct IntSlot {
        int slot;
        const wchar_t* name;
    };
    static const IntSlot kIntSlots[] = {
        {25, L"SetSubtitleFlag"},   {27, L"SetSubtitleValue1"},  {29, L"SetSubtitleValue2"},
        {31, L"SetSubtitleValue3"}, {33, L"SetSubtitleValue4"},  {35, L"SetSubtitleValue5"},
        {37, L"SetSubtitleValue6"}, {47, L"SetOverlayPosX"},     {49, L"SetOverlayPosY"},
        {51, L"SetOverlayMarginX"}, {53, L"SetOverlayMarginY"},  {55, L"SetOverlaySpaceChar"},
        {61, L"SetVideoOption4"},   {67, L"SetVideoOption1Strength"}, {69, L"SetVideoOption2"},
        {71, L"SetVideoOption2Strength"}, {73, L"SetVideoOption3"}, {75, L"SetVideoOption3Strength"},
        {83, L"SetVideoOption5"},   {85, L"SetVideoValue1"},     {87, L"SetVideoValue2"},
        {89, L"SetVideoValue3"},    {91, L"SetVideoValue4"},     {93, L"SetScaleParam1"},
        {95, L"SetScaleParam2"},    {99, L"SetScaleParam3"},     {125, L"SetInitParam1"},
        {127, L"SetInitParam2"},    {131, L"SetInitParam3"},
    };
    // The reserve keeps each wstring in place while the loop pushes. Each case holds a c_str
    // pointer into one of these strings, and a reallocation would move them.
    static std::vector<std::wstring> lines;
    lines.reserve(std::size(kIntSlots));
    for (const IntSlot& s : kIntSlots) {
        // Each slot gets its own value. Slot 25 gets 175 and expects "25 SetSubtitleFlag 175", so
        // a call that lands on a neighbouring slot shows up in the log.
        const int value = s.slot * 7;
        lines.push_back(std::to_wstring(s.slot) + L" " + s.name + L" " + std::to_wstring(value));
        // The lambda copies s and value, so it does not depend on the loop variable after the loop
        // ends.
        cases.push_back({s.slot, [s, value](IUnknown* p) { return CallSlot(p, s.slot, value); }, S_OK,
                         lines.back().c_str()});
    }
    RunCases(L"ZVF.ax", CLSID_ZVideoFilter, IID_IVideoFilterControl, cases);
}

TEST_F(FilterControlTest, AudioSlotsLandOnTheirOperations)
{
    // Slot 12 writes through this pointer after slot 11 has set 44100. The check after RunCases
    // depends on that order.
    static int rate = -1;
    RunCases(L"ZAF.ax", CLSID_ZAudioFilter, IID_IAudioFilterControl,
             {
                 {3, [](IUnknown* p) { return CallSlot(p, 3); }, E_NOTIMPL, L"3 Unused"},
                 {7, [](IUnknown* p) { return CallSlot(p, 7, 2); }, S_OK, L"7 SetChannels 2"},
                 {9, [](IUnknown* p) { return CallSlot(p, 9, 16); }, S_OK, L"9 SetBitsPerSample 16"},
                 {11, [](IUnknown* p) { return CallSlot(p, 11, 44100); }, S_OK, L"11 SetSampleRate 44100"},
                 {12, [](IUnknown* p) { return CallSlot(p, 12, &rate); }, S_OK, L"12 GetSampleRate"},
                 {21, [](IUnknown* p) { return CallSlot(p, 21, 2.5118864315095806); }, S_OK,
                  L"21 SetAudioFactor 2.511886"},
                 {35, [](IUnknown* p) { return CallSlot(p, 35, 0); }, S_OK, L"35 SetAudioMode 0"},
                 {41, [](IUnknown* p) { return CallSlot(p, 41, 5); }, S_OK, L"41 SetAudioValue1 5"},
                 {43, [](IUnknown* p) { return CallSlot(p, 43, 6); }, S_OK, L"43 SetAudioValue2 6"},
                 {45, [](IUnknown* p) { return CallSlot(p, 45, 1); }, S_OK, L"45 SetAudioParam 1"},
                 {44, [](IUnknown* p) { return CallSlot(p, 44); }, E_NOTIMPL, L"44 Unused"},
             });
    // GetSampleRate answers the rate that was set.
    EXPECT_EQ(rate, 44100);
}

TEST_F(FilterControlTest, VideoFilterHoldsTheSubtitleProviderUntilReplaced)
{
    IBaseFilter* filter = CreateFromModule(L"ZVF.ax", CLSID_ZVideoFilter);
    ASSERT_NE(filter, nullptr);
    IVideoFilterControl* control = nullptr;
    ASSERT_EQ(filter->QueryInterface(IID_IVideoFilterControl, reinterpret_cast<void**>(&control)), S_OK);
    auto* provider = new FakeSubPicProvider({{0, L"one"}});
    EXPECT_EQ(control->SetSubtitleProvider(provider), S_OK);
    // The count rises from 1 to 2, so the filter has added its own reference to the provider.
    EXPECT_EQ(provider->RefCount(), 2);
    EXPECT_EQ(control->SetSubtitleProvider(nullptr), S_OK);
    EXPECT_EQ(provider->RefCount(), 1);
    // This releases the test's own reference, the last one after the filter dropped its hold.
    provider->Release();
    control->Release();
    filter->Release();
}

} // namespace
