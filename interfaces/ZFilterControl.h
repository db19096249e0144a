// The private interfaces of the media player's video and audio filters, which every broadcast graph
// passes its streams through: the pipeline scales, paces and decorates the picture and converts the
// sound through them. The filters live in other modules, so these are binary contracts: every slot
// keeps its place (the unused ones too), arguments are 32-bit ints, doubles by value and pointers.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <stddef.h>

#include "ZSubPicProvider.h"

// The logo record handed to SetLogo. Its buffers are heap blocks of CoTaskMem, so that whichever
// module clears the record frees them with the allocator that made them; on x86_64 they are
// pointer-sized, which moves every later field by 8 bytes.
struct SLogoParam {
    // Clear frees these two blocks with CoTaskMemFree and nulls them, so a record can be cleared
    // any number of times; whoever fills them must allocate with CoTaskMemAlloc (or a call that
    // uses it) and gives up ownership to the record.
    void* buffer1;
    void* buffer2;
    // Each path is 260 WCHARs, 520 bytes: on x86 logoPath starts at 8, alphaPath at 8 + 520 = 528
    // and x at 528 + 520 = 1048, as the assertions below check.
    WCHAR logoPath[260];
    WCHAR alphaPath[260];
    int x;  // percent of the picture
    int y;
    int marginX;
    int marginY;
    int reserved1;
    int reserved2;
    // Clear leaves start and stop at 0, not at -1 and 0x7FFFFFFF, so a caller that wants "from
    // now" or "no end" must set these values itself after clearing.
    int start;  // -1: from now
    int stop;   // 0x7FFFFFFF: no end
    int fade;
    // Clear sets it to 0xFFFF, the top of the range; padding keeps the record a multiple of 4
    // (x86: alpha at 1084, padding at 1086, size 1088).
    WORD alpha; // 0..65535
    WORD padding;

    // The buffers are nulled before Clear runs because Clear frees whatever they hold; without the
    // initialisers CoTaskMemFree would be handed indeterminate pointers.
    SLogoParam() : buffer1(nullptr), buffer2(nullptr) { Clear(); }
    // Frees any blocks still held, so a record that goes out of scope does not leak its buffers.
    ~SLogoParam() { Clear(); }
    // Copying would leave two records pointing at the same two blocks, and both destructors would
    // free them; moving ownership means passing a pointer, as SetLogo does.
    SLogoParam(const SLogoParam&) = delete;
    SLogoParam& operator=(const SLogoParam&) = delete;

    // Resets every field: the blocks are freed, both paths become empty strings, the ints become 0
    // and alpha becomes 0xFFFF.
    void Clear()
    {
        CoTaskMemFree(buffer1);
        CoTaskMemFree(buffer2);
        buffer1 = buffer2 = nullptr;
        // Only the first character is zeroed, which is enough to make each string empty; the rest
        // of the array keeps its old contents.
        logoPath[0] = alphaPath[0] = 0;
        x = y = marginX = marginY = reserved1 = reserved2 = start = stop = fade = 0;
        alpha = 0xFFFF;
        padding = 0;
    }
};
#ifdef _WIN64
// On x86_64 the two pointers take 16 bytes: logoPath at 16, alphaPath at 16 + 520 = 536, x at 536
// + 520 = 1056, start six ints later at 1080, fade at 1088, alpha at 1092, and the size 1092 + 4 =
// 1096 is already a multiple of 8.
static_assert(sizeof(SLogoParam) == 1096 && offsetof(SLogoParam, logoPath) == 16 &&
              offsetof(SLogoParam, alphaPath) == 536 && offsetof(SLogoParam, x) == 1056 &&
              offsetof(SLogoParam, start) == 1080 && offsetof(SLogoParam, fade) == 1088 &&
              offsetof(SLogoParam, alpha) == 1092, "SLogoParam layout");
#else
// On x86 the pointers take 8 bytes, so every offset is 8 lower than on x86_64: logoPath 8,
// alphaPath 528, x 1048, start 1072, fade 1080, alpha 1084, size 1088.
static_assert(sizeof(SLogoParam) == 1088 && offsetof(SLogoParam, logoPath) == 8 &&
              offsetof(SLogoParam, alphaPath) == 528 && offsetof(SLogoParam, x) == 1048 &&
              offsetof(SLogoParam, start) == 1072 && offsetof(SLogoParam, fade) == 1080 &&
              offsetof(SLogoParam, alpha) == 1084, "SLogoParam layout");
#endif

// The text style of the message and subtitle overlays.
struct SFontStyle {
    // 256 WCHARs, 512 bytes, which puts charset at offset 512.
    WCHAR faceName[256];
    int charset;
    int size;
    int weight;
    int italic;
    int blur;
    COLORREF bodyColor;
    COLORREF outlineColor;
    COLORREF shadowColor;
    // The three alpha bytes sit at 544 to 546; the following double is aligned to 8, so five
    // padding bytes come before outlineWidth at 552.
    BYTE bodyAlpha;    // transparency: 0 opaque, 255 invisible
    BYTE outlineAlpha;
    BYTE shadowAlpha;
    double outlineWidth; // pixels
    double shadowDepth;

    // Defaults: charset 1 is DEFAULT_CHARSET, weight 700 is bold, body white (COLORREF 0xFFFFFF)
    // and fully opaque, black outline and shadow, the shadow partly transparent at 160 of 255.
    SFontStyle()
        : faceName(L"arial"), charset(1), size(26), weight(700), italic(0), blur(1), bodyColor(0xFFFFFF),
          outlineColor(0), shadowColor(0), bodyAlpha(0), outlineAlpha(0), shadowAlpha(160), outlineWidth(1.5),
          shadowDepth(3.0)
    {
    }
};
// Traced: 512 bytes of name, then charset 512, size 516, weight 520, italic 524, blur 528,
// bodyColor 532, outlineColor 536, shadowColor 540, the alphas 544, outlineWidth 552, shadowDepth
// 560, size 560 + 8 = 568.
static_assert(sizeof(SFontStyle) == 568 && offsetof(SFontStyle, charset) == 512 &&
              offsetof(SFontStyle, bodyColor) == 532 && offsetof(SFontStyle, bodyAlpha) == 544 &&
              offsetof(SFontStyle, outlineWidth) == 552 && offsetof(SFontStyle, shadowDepth) == 560,
              "SFontStyle layout");

// The class id below differs from this interface id only in the first field (...615 against
// ...616); swapping them compiles but makes creation or QueryInterface fail.
EXTERN_C const GUID DECLSPEC_SELECTANY IID_IVideoFilterControl =
    {0x4248b615, 0xe69e, 0x446d, {0xb0, 0x60, 0x74, 0xde, 0x04, 0xfc, 0x6e, 0x51}};
EXTERN_C const GUID DECLSPEC_SELECTANY CLSID_ZVideoFilter =
    {0x4248b616, 0xe69e, 0x446d, {0xb0, 0x60, 0x74, 0xde, 0x04, 0xfc, 0x6e, 0x51}};
// Same pattern as the video pair: interface ...688, class ...689 in the first field.
EXTERN_C const GUID DECLSPEC_SELECTANY IID_IAudioFilterControl =
    {0x7ca92688, 0xf7aa, 0x4067, {0xb7, 0xee, 0x86, 0x93, 0xfb, 0x26, 0x50, 0x85}};
EXTERN_C const GUID DECLSPEC_SELECTANY CLSID_ZAudioFilter =
    {0x7ca92689, 0xf7aa, 0x4067, {0xb7, 0xee, 0x86, 0x93, 0xfb, 0x26, 0x50, 0x85}};

// The slots that the pipeline never calls, for implementations: X(slot) each.
#define ZC_VIDEO_FILTER_UNUSED_SLOTS(X) \
    X(3) X(4) X(6) X(8) X(10) X(11) X(12) X(13) X(14) X(15) X(16) X(17) X(18) X(19) X(21) X(22) X(24) \
    X(26) X(28) X(30) X(32) X(34) X(36) X(38) X(39) X(40) X(42) X(44) X(45) X(46) X(48) X(50) X(52) \
    X(54) X(56) X(57) X(58) X(60) X(62) X(63) X(64) X(66) X(68) X(70) X(72) X(74) X(76) X(77) X(78) \
    X(79) X(80) X(81) X(82) X(84) X(86) X(88) X(90) X(92) X(94) X(96) X(97) X(98) X(100) X(102) X(103) \
    X(104) X(105) X(106) X(107) X(108) X(109) X(110) X(111) X(112) X(113) X(114) X(115) X(116) X(117) \
    X(118) X(119) X(120) X(121) X(122) X(123) X(124) X(126) X(128) X(129) X(130) X(132) X(133) X(134) \
    X(135) X(136) X(137) X(138) X(139)
// Each X(n) matches an UnusedN declaration in IAudioFilterControl below, 34 of its 43 own slots (3
// to 45); an implementation expands the list to define the stubs in order, so giving a slot a real
// method means removing its number here and in the video list alike.
#define ZC_AUDIO_FILTER_UNUSED_SLOTS(X) \
    X(3) X(4) X(5) X(6) X(8) X(10) X(13) X(14) X(15) X(16) X(17) X(18) X(19) X(20) X(22) X(23) X(24) \
    X(25) X(26) X(27) X(28) X(29) X(30) X(31) X(32) X(33) X(34) X(36) X(37) X(38) X(39) X(40) X(42) \
    X(44)

// Slot numbers count IUnknown's three as 0-2.
MIDL_INTERFACE("4248B615-E69E-446D-B060-74DE04FC6E51")
IVideoFilterControl : public IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE Unused3() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused4() = 0;
    virtual HRESULT STDMETHODCALLTYPE SaveSnapshot(LPCWSTR folder, int width, int value2, int value3) = 0; // 5
    virtual HRESULT STDMETHODCALLTYPE Unused6() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetAspectMode(int mode) = 0; // 7
    virtual HRESULT STDMETHODCALLTYPE Unused8() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetAspectRatio(double ratio) = 0; // 9
    virtual HRESULT STDMETHODCALLTYPE Unused10() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused11() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused12() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused13() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused14() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused15() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused16() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused17() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused18() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused19() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetLogo(int index, SLogoParam* logo) = 0; // 20
    virtual HRESULT STDMETHODCALLTYPE Unused21() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused22() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetSubtitleProvider(ISubPicProvider* provider) = 0; // 23
    virtual HRESULT STDMETHODCALLTYPE Unused24() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetSubtitleFlag(int flag) = 0; // 25
    virtual HRESULT STDMETHODCALLTYPE Unused26() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetSubtitleValue1(int value) = 0; // 27
    virtual HRESULT STDMETHODCALLTYPE Unused28() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetSubtitleValue2(int value) = 0; // 29
    virtual HRESULT STDMETHODCALLTYPE Unused30() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetSubtitleValue3(int value) = 0; // 31
    virtual HRESULT STDMETHODCALLTYPE Unused32() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetSubtitleValue4(int value) = 0; // 33
    virtual HRESULT STDMETHODCALLTYPE Unused34() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetSubtitleValue5(int value) = 0; // 35
    virtual HRESULT STDMETHODCALLTYPE Unused36() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetSubtitleValue6(int value) = 0; // 37
    virtual HRESULT STDMETHODCALLTYPE Unused38() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused39() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused40() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetSubtitleStyle(const SFontStyle* style) = 0; // 41
    virtual HRESULT STDMETHODCALLTYPE Unused42() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetOverlayText(LPCWSTR text) = 0; // 43
    virtual HRESULT STDMETHODCALLTYPE Unused44() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused45() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused46() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetOverlayPosX(int value) = 0; // 47
    virtual HRESULT STDMETHODCALLTYPE Unused48() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetOverlayPosY(int value) = 0; // 49
    virtual HRESULT STDMETHODCALLTYPE Unused50() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetOverlayMarginX(int value) = 0; // 51
    virtual HRESULT STDMETHODCALLTYPE Unused52() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetOverlayMarginY(int value) = 0; // 53
    virtual HRESULT STDMETHODCALLTYPE Unused54() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetOverlaySpaceChar(int value) = 0; // 55
    virtual HRESULT STDMETHODCALLTYPE Unused56() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused57() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused58() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetOverlayStyle(const SFontStyle* style) = 0; // 59
    virtual HRESULT STDMETHODCALLTYPE Unused60() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetVideoOption4(int value) = 0; // 61
    virtual HRESULT STDMETHODCALLTYPE Unused62() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused63() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused64() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetVideoOption1(int value1, int value2) = 0; // 65
    virtual HRESULT STDMETHODCALLTYPE Unused66() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetVideoOption1Strength(int value) = 0; // 67
    virtual HRESULT STDMETHODCALLTYPE Unused68() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetVideoOption2(int value) = 0; // 69
    virtual HRESULT STDMETHODCALLTYPE Unused70() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetVideoOption2Strength(int value) = 0; // 71
    virtual HRESULT STDMETHODCALLTYPE Unused72() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetVideoOption3(int value) = 0; // 73
    virtual HRESULT STDMETHODCALLTYPE Unused74() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetVideoOption3Strength(int value) = 0; // 75
    virtual HRESULT STDMETHODCALLTYPE Unused76() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused77() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused78() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused79() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused80() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused81() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused82() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetVideoOption5(int value) = 0; // 83
    virtual HRESULT STDMETHODCALLTYPE Unused84() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetVideoValue1(int value) = 0; // 85
    virtual HRESULT STDMETHODCALLTYPE Unused86() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetVideoValue2(int value) = 0; // 87
    virtual HRESULT STDMETHODCALLTYPE Unused88() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetVideoValue3(int value) = 0; // 89
    virtual HRESULT STDMETHODCALLTYPE Unused90() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetVideoValue4(int value) = 0; // 91
    virtual HRESULT STDMETHODCALLTYPE Unused92() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetScaleParam1(int value) = 0; // 93
    virtual HRESULT STDMETHODCALLTYPE Unused94() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetScaleParam2(int value) = 0; // 95
    virtual HRESULT STDMETHODCALLTYPE Unused96() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused97() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused98() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetScaleParam3(int value) = 0; // 99
    virtual HRESULT STDMETHODCALLTYPE Unused100() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetOutputSize(int width, int height) = 0; // 101
    virtual HRESULT STDMETHODCALLTYPE Unused102() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused103() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused104() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused105() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused106() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused107() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused108() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused109() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused110() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused111() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused112() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused113() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused114() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused115() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused116() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused117() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused118() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused119() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused120() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused121() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused122() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused123() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused124() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetInitParam1(int value) = 0; // 125
    virtual HRESULT STDMETHODCALLTYPE Unused126() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetInitParam2(int value) = 0; // 127
    virtual HRESULT STDMETHODCALLTYPE Unused128() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused129() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused130() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetInitParam3(int value) = 0; // 131
    virtual HRESULT STDMETHODCALLTYPE Unused132() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused133() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused134() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused135() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused136() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused137() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused138() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused139() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetOutputFrameRate(double fps) = 0; // 140
};

// Slots 3 to 45; GetSampleRate at 12 is the only call that hands a value back, every other used
// slot takes a single int or double.
MIDL_INTERFACE("7CA92688-F7AA-4067-B7EE-8693FB265085")
IAudioFilterControl : public IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE Unused3() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused4() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused5() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused6() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetChannels(int channels) = 0; // 7
    virtual HRESULT STDMETHODCALLTYPE Unused8() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetBitsPerSample(int bits) = 0; // 9
    virtual HRESULT STDMETHODCALLTYPE Unused10() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetSampleRate(int rate) = 0; // 11
    virtual HRESULT STDMETHODCALLTYPE GetSampleRate(int* rate) = 0; // 12
    virtual HRESULT STDMETHODCALLTYPE Unused13() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused14() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused15() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused16() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused17() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused18() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused19() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused20() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetAudioFactor(double factor) = 0; // 21
    virtual HRESULT STDMETHODCALLTYPE Unused22() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused23() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused24() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused25() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused26() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused27() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused28() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused29() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused30() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused31() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused32() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused33() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused34() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetAudioMode(int mode) = 0; // 35
    virtual HRESULT STDMETHODCALLTYPE Unused36() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused37() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused38() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused39() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused40() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetAudioValue1(int value) = 0; // 41
    virtual HRESULT STDMETHODCALLTYPE Unused42() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetAudioValue2(int value) = 0; // 43
    virtual HRESULT STDMETHODCALLTYPE Unused44() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetAudioParam(int value) = 0; // 45
};
