// Writes an ASF file through the Windows Media writer that a static import of wmvcore.dll would
// load (the application folder, then the system's): a profile made from the codec list, raw
// pictures and PCM in, the file checked by the test script with ffprobe and ffmpeg.
//   wmvcore_probe OUT.asf FORMAT SECONDS      FORMAT: yuy2 | rgb24 (bottom-up) | yv12
// Every picture is red in its top half and blue in its bottom half; the sound is a 440 Hz tone,
// 44100 Hz stereo. Exit 0 when every call succeeded; otherwise the failing call and its result.
#include <windows.h>

#include <ComPtr.h>
#include <ZWmFormat.h>

#include <amvideo.h>
#include <mmreg.h>
#include <uuids.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// Both sizes are even, so a YUY2 row splits into whole two-pixel groups and the YV12 chroma planes
// come out at exactly half width and half height.
const int kWidth = 320, kHeight = 240;
// REFERENCE_TIME counts 100 ns units, so 400000 is 40 ms.
const REFERENCE_TIME kFrameTime = 400000;  // 25 a second
// The audio search below accepts only a codec format with this rate and channel count, and the PCM
// input is declared with the same values.
const DWORD kRate = 44100;
const WORD kChannels = 2;

// Runs the call once and, on a failing HRESULT, prints the call's text and its value and returns 1
// from the enclosing function, so it can only be used where that function returns int.
#define CHECK(call)                                                                   \
    do {                                                                              \
        const HRESULT hr_ = (call);                                                   \
        if (FAILED(hr_)) {                                                            \
            std::printf("FAIL %s: 0x%08lx\n", #call, (unsigned long)hr_);             \
            return 1;                                                                 \
        }                                                                             \
    } while (0)

// The subtype, compression and bit count go into the writer's video input type; bytes hold one
// whole frame, which is copied into every video sample.
struct Picture {
    GUID subtype;
    DWORD compression;
    WORD bits;
    std::vector<BYTE> bytes;
};

// Red above, blue below, in the given layout.
Picture MakePicture(const std::string& format)
{
    Picture p;
    const BYTE red[3] = {81, 90, 240}, blue[3] = {41, 240, 110};  // Y, U, V (BT.601 limited)
    if (format == "yuy2") {
        // YUY2 packs two pixels as Y0 U Y1 V, so each row of 320 pixels takes 160 groups of 4
        // bytes: 640 bytes a row and 153600 a frame.
        p = {MEDIASUBTYPE_YUY2, MAKEFOURCC('Y', 'U', 'Y', '2'), 16, {}};
        for (int y = 0; y < kHeight; y++) {
            const BYTE* c = y < kHeight / 2 ? red : blue;
            for (int x = 0; x < kWidth; x += 2)
                p.bytes.insert(p.bytes.end(), {c[0], c[1], c[0], c[2]});
        }
    } else if (format == "yv12") {
        // YV12 is a full Y plane, then V, then U, each chroma plane at half size: 76800 + 2 ×
        // 19200 = 115200 bytes, which is 12 bits a pixel.
        p = {MEDIASUBTYPE_YV12, MAKEFOURCC('Y', 'V', '1', '2'), 12, {}};
        for (int y = 0; y < kHeight; y++)
            p.bytes.insert(p.bytes.end(), kWidth, (y < kHeight / 2 ? red : blue)[0]);
        // The chroma planes have 120 rows, so the colour changes at row 60 (kHeight / 4), level
        // with Y row 120.
        for (int plane : {2, 1})  // V, then U
            for (int y = 0; y < kHeight / 2; y++)
                p.bytes.insert(p.bytes.end(), kWidth / 2, (y < kHeight / 4 ? red : blue)[plane]);
    } else {
        // Any other name, including an unknown or truncated one, gives RGB24.
        p = {MEDIASUBTYPE_RGB24, BI_RGB, 24, {}};
        // Bottom-up: the first row in memory is the picture's last.
        for (int row = 0; row < kHeight; row++) {
            // Memory row 0 is picture row 239, which is not above 120 and so is blue; memory row
            // 239 is picture row 0, which is red.
            const bool top = (kHeight - 1 - row) < kHeight / 2;
            for (int x = 0; x < kWidth; x++)
                p.bytes.insert(p.bytes.end(), {(BYTE)(top ? 0 : 255), 0, (BYTE)(top ? 255 : 0)});  // B, G, R
        }
    }
    return p;
}

// Returns an empty vector when the read fails, so a caller can test for empty before treating the
// data as a WM_MEDIA_TYPE.
std::vector<BYTE> MediaTypeOf(IWMMediaProps* props)
{
    std::vector<BYTE> bytes;
    return SUCCEEDED(ZWmReadMediaType(props, &bytes)) ? bytes : std::vector<BYTE>();
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    // Exit code 2 marks bad arguments, apart from the 1 that a failing call returns.
    if (argc < 4) {
        std::printf("usage: wmvcore_probe OUT.asf yuy2|rgb24|yv12 SECONDS\n");
        return 2;
    }
    char formatName[16] = {};
    // Only 15 characters fit; a longer name is cut and then falls through to rgb24 in MakePicture.
    std::snprintf(formatName, sizeof(formatName), "%ls", argv[2]);
    const Picture picture = MakePicture(formatName);
    // _wtof gives 0 for text it cannot read, which makes end 0, so no sample is written.
    const double seconds = _wtof(argv[3]);

    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    HMODULE module = LoadLibraryExW(ZWM_MODULE_NAME, nullptr,
                                    LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    // The cast through a plain function pointer turns GetProcAddress's result into the typed
    // creator without a direct cast between unrelated function types.
    auto createWriter = reinterpret_cast<PFN_WMCreateWriter>(reinterpret_cast<void (*)()>(GetProcAddress(module, "WMCreateWriter")));
    auto createManager = reinterpret_cast<PFN_WMCreateProfileManager>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "WMCreateProfileManager")));
    if (!createWriter || !createManager) {
        std::printf("FAIL no wmvcore.dll entry points\n");
        return 1;
    }

    CComPtr<IWMProfileManager> manager;
    CHECK(createManager(&manager));
    // The codec list is reached through the profile manager; without this interface no format can
    // be enumerated.
    CComQIPtr<IWMCodecInfo> codecs(manager);
    if (!codecs) {
        std::printf("FAIL no IWMCodecInfo\n");
        return 1;
    }
    CComPtr<IWMProfile> profile;
    CHECK(manager->CreateEmptyProfile(WMT_VER_8_0, &profile));

    // Video: the newest codec's first format, at our size.
    DWORD count = 0;
    CHECK(codecs->GetCodecInfoCount(MEDIATYPE_Video, &count));
    CComPtr<IWMStreamConfig> video;
    // count - 1 is the last codec in the list; format 0 is its first format.
    CHECK(codecs->GetCodecFormat(MEDIATYPE_Video, count - 1, 0, &video));
    CComQIPtr<IWMVideoMediaProps> videoProps(video);
    std::vector<BYTE> vt = MediaTypeOf(videoProps);
    if (vt.empty() || !videoProps) {
        std::printf("FAIL video format\n");
        return 1;
    }
    // The format block is edited in place inside the copied media type and then written back with
    // SetMediaType.
    auto* vih = (VIDEOINFOHEADER*)((WM_MEDIA_TYPE*)vt.data())->pbFormat;
    vih->bmiHeader.biWidth = kWidth;
    vih->bmiHeader.biHeight = kHeight;
    vih->rcSource = vih->rcTarget = RECT{0, 0, kWidth, kHeight};
    vih->AvgTimePerFrame = kFrameTime;
    vih->dwBitRate = 400000;
    CHECK(videoProps->SetMediaType((WM_MEDIA_TYPE*)vt.data()));
    // This is also in 100 ns units: 20000000 is 2 seconds between key frames.
    CHECK(videoProps->SetMaxKeyFrameSpacing(20000000));
    // This stream is created only to get a free stream number from the profile; the codec's own
    // configuration takes that number and is the one added.
    CComPtr<IWMStreamConfig> number;
    CHECK(profile->CreateNewStream(MEDIATYPE_Video, &number));
    WORD n = 0;
    CHECK(number->GetStreamNumber(&n));
    CHECK(video->SetStreamNumber(n));
    // The input loop finds the video input by this name.
    CHECK(video->SetConnectionName(L"Video"));
    CHECK(video->SetBitrate(400000));
    CHECK(profile->AddStream(video));

    // Audio: the first format at 44100 Hz stereo.
    CComPtr<IWMStreamConfig> audio;
    DWORD formats = 0;
    CHECK(codecs->GetCodecFormatCount(MEDIATYPE_Audio, 0, &formats));
    // The loop stops at the first match, and it searches only codec 0.
    for (DWORD f = 0; f < formats && !audio; f++) {
        CComPtr<IWMStreamConfig> candidate;
        CHECK(codecs->GetCodecFormat(MEDIATYPE_Audio, 0, f, &candidate));
        CComQIPtr<IWMMediaProps> props(candidate);
        std::vector<BYTE> at = MediaTypeOf(props);
        const auto* wf = (const WAVEFORMATEX*)((WM_MEDIA_TYPE*)at.data())->pbFormat;
        if (wf->nSamplesPerSec == kRate && wf->nChannels == kChannels)
            audio = candidate;
    }
    if (!audio) {
        std::printf("FAIL no 44100 Hz stereo audio format\n");
        return 1;
    }
    // A CComPtr must be empty before its address is taken again for a new object.
    number.Release();
    CHECK(profile->CreateNewStream(MEDIATYPE_Audio, &number));
    CHECK(number->GetStreamNumber(&n));
    CHECK(audio->SetStreamNumber(n));
    CHECK(audio->SetConnectionName(L"Audio"));
    CHECK(profile->AddStream(audio));

    CComPtr<IWMWriter> writer;
    CHECK(createWriter(nullptr, &writer));
    CHECK(writer->SetProfile(profile));
    DWORD inputs = 0;
    CHECK(writer->GetInputCount(&inputs));
    DWORD videoInput = 0, audioInput = 0;
    // Input indexes are matched by connection name, not assumed to be in any order.
    for (DWORD i = 0; i < inputs; i++) {
        CComPtr<IWMInputMediaProps> props;
        CHECK(writer->GetInputProps(i, &props));
        std::wstring name;
        CHECK(ZWmReadName(props.p, &IWMInputMediaProps::GetConnectionName, &name));
        // Every input not named Video is treated as the audio input.
        const bool isVideo = name == L"Video";
        (isVideo ? videoInput : audioInput) = i;
        std::vector<BYTE> type;
        VIDEOINFOHEADER in = {};
        WAVEFORMATEX wf = {};
        WM_MEDIA_TYPE mt = {};
        if (isVideo) {
            in.AvgTimePerFrame = kFrameTime;
            in.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
            in.bmiHeader.biWidth = kWidth;
            in.bmiHeader.biHeight = kHeight;
            in.bmiHeader.biPlanes = 1;
            in.bmiHeader.biBitCount = picture.bits;
            in.bmiHeader.biCompression = picture.compression;
            in.bmiHeader.biSizeImage = (DWORD)picture.bytes.size();
            // Fixed-size samples, each the size of one whole picture.
            mt = {MEDIATYPE_Video, picture.subtype, TRUE, FALSE, (ULONG)picture.bytes.size(), FORMAT_VideoInfo,
                  nullptr, sizeof(in), (BYTE*)&in};
        } else {
            // 16-bit stereo gives a block align of 4 bytes and a byte rate of 44100 × 4 = 176400.
            wf = {WAVE_FORMAT_PCM, kChannels, kRate, kRate * 4, 4, 16, 0};
            mt = {MEDIATYPE_Audio, MEDIASUBTYPE_PCM, TRUE, FALSE, 4, FORMAT_WaveFormatEx, nullptr, sizeof(wf),
                  (BYTE*)&wf};
        }
        CHECK(props->SetMediaType(&mt));
        CHECK(writer->SetInputProps(i, props));
    }
    CHECK(writer->SetOutputFilename(argv[1]));
    CHECK(writer->BeginWriting());

    // In time order, as a multiplexer hands them over: pictures and 100 ms blocks of sound.
    const REFERENCE_TIME end = (REFERENCE_TIME)(seconds * 10000000);
    // 4410 samples make 100 ms.
    const DWORD block = kRate / 10;
    REFERENCE_TIME nextPicture = 0, nextSound = 0;
    DWORD samples = 0;
    while (nextPicture < end || nextSound < end) {
        CComPtr<INSSBuffer> sample;
        // A picture goes first when it is not later than the next sound block, or when the sound
        // is done. At 0 both are due and the picture goes; then sound 0; then the pictures at 40
        // and 80 ms come before the sound at 100 ms.
        if (nextPicture < end && (nextPicture <= nextSound || nextSound >= end)) {
            CHECK(writer->AllocateSample((DWORD)picture.bytes.size(), &sample));
            BYTE* bytes = nullptr;
            CHECK(sample->GetBuffer(&bytes));
            memcpy(bytes, picture.bytes.data(), picture.bytes.size());
            CHECK(sample->SetLength((DWORD)picture.bytes.size()));
            CHECK(writer->WriteSample(videoInput, (QWORD)nextPicture, 0, sample));
            nextPicture += kFrameTime;
        } else {
            // 4410 stereo 16-bit samples make 17640 bytes.
            CHECK(writer->AllocateSample(block * 4, &sample));
            BYTE* bytes = nullptr;
            CHECK(sample->GetBuffer(&bytes));
            auto* pcm = (short*)bytes;
            for (DWORD i = 0; i < block; i++, samples++)
                pcm[2 * i] = pcm[2 * i + 1] = (short)(8000 * std::sin(2 * 3.14159265358979 * 440 * samples / kRate));
            CHECK(sample->SetLength(block * 4));
            CHECK(writer->WriteSample(audioInput, (QWORD)nextSound, 0, sample));
            // Multiplying before dividing keeps this exact: 4410 × 10000000 / 44100 = 1000000,
            // which is 100 ms.
            nextSound += (REFERENCE_TIME)block * 10000000 / kRate;
        }
    }
    CHECK(writer->EndWriting());
    // end / 10000 turns 100 ns units into milliseconds.
    std::printf("wrote %lld ms\n", (long long)(end / 10000));
    return 0;
}
