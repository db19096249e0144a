// Fake capture devices for the test prefix (zcfakedevices.dll), which has no camera, TV card or
// sound card with inputs of its own. Registered by regsvr32 in the video-input and audio-input
// device categories; a test finds them by friendly name through the system device enumerator and
// reads what the graph did to them through IZcFakeDevice, found by walking the graph.
//
// Adding a device: one row in the module's device table (FakeDeviceModule.cpp) with its class,
// category, friendly name and the parts it has (video pin, audio pin, TV companions, mixer inputs).
#pragma once

#include <windows.h>
#include <objbase.h>

#define ZC_FAKE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
    EXTERN_C const GUID DECLSPEC_SELECTANY name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}

// Video-input category: "ZevCast Fake Camera" (pin "Capture": RGB24 and YUY2 pictures),
// "ZevCast Fake Camera With Audio" (plus pin "Audio": a PCM tone), "ZevCast Fake TV Capture"
// (the camera with a crossbar, a TV tuner and a TV audio filter upstream, added and connected
// when it joins a graph). Audio-input category: "ZevCast Fake Line In" (pin "Capture": 44.1 kHz
// stereo tone; one input pin per name of the value kLineInNamesValue under its class key).
ZC_FAKE_GUID(CLSID_ZcFakeCamera, 0xab9a7944, 0xad05, 0x400b, 0xa1, 0x9a, 0xa5, 0x05, 0x08, 0xd9, 0xad, 0xa1);
ZC_FAKE_GUID(CLSID_ZcFakeCameraAudio, 0x74459010, 0x4f2e, 0x4dc2, 0x9b, 0x88, 0xd3, 0x5a, 0x34, 0x10, 0xa9, 0x58);
ZC_FAKE_GUID(CLSID_ZcFakeTvCapture, 0xb82f9aa7, 0x70ef, 0x4743, 0x9d, 0xd0, 0x7f, 0xfd, 0x75, 0xdf, 0xde, 0x26);
ZC_FAKE_GUID(CLSID_ZcFakeLineIn, 0x9828a069, 0x94fb, 0x448d, 0xb2, 0x8a, 0x06, 0xc1, 0x5f, 0x1e, 0x76, 0x5d);
// The line-in's property page (ISpecifyPropertyPages on the filter), registered with the module.
ZC_FAKE_GUID(CLSID_ZcFakeLineInPage, 0x3c1f7a52, 0x6d2e, 0x4b8a, 0x9e, 0x41, 0x27, 0x5b, 0x8c, 0x0d, 0x93, 0x6f);
// The class of an audio-input moniker whose filter cannot be made (no class key): a test lists it
// for itself (RegisterUncreatableAudioInput), the module never does.
ZC_FAKE_GUID(CLSID_ZcFakeUncreatable, 0x5e0a2d18, 0x7b43, 0x4c6f, 0x8a, 0x92, 0x1d, 0x4e, 0x60, 0xb7, 0x35, 0xc8);
ZC_FAKE_GUID(IID_IZcFakeDevice, 0xe9f9e824, 0x45a6, 0x4044, 0xb4, 0x05, 0x94, 0x4b, 0x2d, 0x5f, 0x20, 0x5c);

constexpr const wchar_t* kFakeCameraName = L"ZevCast Fake Camera";
constexpr const wchar_t* kFakeCameraAudioName = L"ZevCast Fake Camera With Audio";
constexpr const wchar_t* kFakeTvCaptureName = L"ZevCast Fake TV Capture";
constexpr const wchar_t* kFakeLineInName = L"ZevCast Fake Line In";
constexpr const wchar_t* kFakeLineInPageTitle = L"Line In Levels";
constexpr const wchar_t* kFakeUncreatableName = L"ZevCast Fake Unplugged Input";
// REG_MULTI_SZ under HKCR\CLSID\{line-in class}: the input pins' names, in pin order, read when a
// filter is made. Without it: "Microphone", "Line In", "Stereo Mix".
constexpr const wchar_t* kLineInNamesValue = L"InputNames";
// REG_DWORD under HKCR\CLSID\{device class}: when a failure, every filter made answers each Pause
// with it (as SetPauseResult does).
constexpr const wchar_t* kPauseResultValue = L"PauseResult";
// Further REG_DWORD switches under the same key, read when a filter is made (SetDeviceSwitch):
// the TV card made without its tuner and TV audio (the crossbar stays), or without its decoder;
constexpr const wchar_t* kNoTunerValue = L"NoTuner";
constexpr const wchar_t* kNoDecoderValue = L"NoDecoder";
// the TV card made without picture controls (no IAMVideoProcAmp at all);
constexpr const wchar_t* kNoProcAmpValue = L"NoProcAmp";
// the decoder's available standards (default AnalogVideo_NTSC_M | AnalogVideo_PAL_B);
constexpr const wchar_t* kAvailableStandardsValue = L"AvailableStandards";
// the proc-amp properties that answer GetRange, one bit per property (default all ten);
constexpr const wchar_t* kProcAmpSupportedValue = L"ProcAmpSupported";
// a country code the tuner refuses (default none);
constexpr const wchar_t* kRefusedCountryValue = L"RefusedCountry";
// the tuner's available modes (default TV, FM radio and DSS).
constexpr const wchar_t* kAvailableModesValue = L"AvailableModes";

// The device's own account of what was done to it. Log lines, one per call:
//   "video SetFormat <subtype> <w>x<h> frame <AvgTimePerFrame> image <biSizeImage>"
//   "audio SetFormat <rate> <channels> <bits>"
//   "mixer Enable <0|1>", "mixer MixLevel <level %.2f>"              (the filter's mixer)
//   "mixer <input name> Enable <0|1>", "mixer <input name> MixLevel <level %.2f>"
//   "crossbar Route <output> <input>", "tuner put_Channel <channel>", "tuner put_CountryCode <c>",
//   "tuner put_InputType <index> <type>", "tuner put_ConnectInput <index>", "tuner put_Mode <mode>",
//   "decoder put_TVFormat 0x<standard>",
//   "tvaudio put_TVAudioMode <mode>", "procamp Set <property> <value> <flags>", "Pause refused"
// and, for every read of the TV card's controls, "get <part> <call> [<argument>]": "get procamp
// GetRange 3", "get crossbar CanRoute 0 4", "get tuner get_Mode", "get pin category" ...
MIDL_INTERFACE("E9F9E824-45A6-4044-B405-944B2D5F205C")
IZcFakeDevice : public IUnknown {
public:
    // Lines separated by "\n" (CoTaskMemFree the text).
    virtual HRESULT STDMETHODCALLTYPE GetLog(LPWSTR* text) = 0;
    // A failure makes every later Pause answer it (the filter stays stopped); S_OK restores.
    virtual HRESULT STDMETHODCALLTYPE SetPauseResult(HRESULT result) = 0;
    // Samples delivered on the video and audio pins since the filter was made.
    virtual HRESULT STDMETHODCALLTYPE GetDelivered(LONG* videoSamples, LONG* audioSamples) = 0;
    // The mixer input that records: the one enabled last, as on a recording selector; -1 for none.
    virtual HRESULT STDMETHODCALLTYPE GetSelectedInput(LONG* index) = 0;
    // The reference counts of the filter and of its TV companions (0 for one it does not have), the
    // caller's own reference on the filter included.
    virtual HRESULT STDMETHODCALLTYPE GetRefCounts(LONG* filter, LONG* tuner, LONG* tvAudio, LONG* crossbar) = 0;
};

#ifdef __CRT_UUID_DECL
__CRT_UUID_DECL(IZcFakeDevice, 0xe9f9e824, 0x45a6, 0x4044, 0xb4, 0x05, 0x94, 0x4b, 0x2d, 0x5f, 0x20, 0x5c)
#endif
