/*
 * Gets the players' private control interfaces and pushes one CZevCastSetting into a video and an
 * audio filter. ApplyFilterSettings goes through the VideoFilter and AudioFilter wrappers. Each
 * wrapper asks the filter for its interface on every call and returns E_FAIL without one, so a
 * null filter only makes every call fail, and the results are ignored.
 */
#include "FilterControls.h"

#include "ZevCastSetting.h"

IVideoFilterControl* GetVideoFilterControl(IBaseFilter* videoFilter)
{
    IVideoFilterControl* control = nullptr;
    // On failure the caller gets null. On success the pointer carries the reference QueryInterface
    // added, which the caller must release.
    if (!videoFilter || FAILED(videoFilter->QueryInterface(IID_IVideoFilterControl, reinterpret_cast<void**>(&control))))
        return nullptr;
    return control;
}

IAudioFilterControl* GetAudioFilterControl(IBaseFilter* audioFilter)
{
    IAudioFilterControl* control = nullptr;
    if (!audioFilter || FAILED(audioFilter->QueryInterface(IID_IAudioFilterControl, reinterpret_cast<void**>(&control))))
        return nullptr;
    return control;
}

void ApplyFilterSettings(IBaseFilter* video, IBaseFilter* audio, const CZevCastSetting& s)
{
    using namespace VideoFilter;
    SetInitParam3(video, 0);
    SetInitParam1(video, 1);
    SetInitParam2(video, 3);
    // Both parts must be positive, which keeps the division off zero: 30000 over 1001 gives about
    // 29.97 frames a second.
    if (s.nFrameRate > 0 && s.nFrameScale > 0)
        SetOutputFrameRate(video, static_cast<double>(s.nFrameRate) / s.nFrameScale);
    // Without a positive size the scale, size and aspect calls are all skipped.
    if (s.nWidth > 0 && s.nHeight > 0) {
        SetScaleParam1(video, 1);
        SetScaleParam2(video, 2);
        SetScaleParam3(video, 1);
        SetOutputSize(video, s.nWidth, s.nHeight);
        if (s.bKeepAspect) {
            // Setting mode 0 becomes 1, mode 1 becomes 2, and any other value becomes 4.
            SetAspectMode(video, s.nAspectMode == 0 ? 1 : s.nAspectMode == 1 ? 2 : 4);
            // The ratio comes from the output size, with the height known to be positive here:
            // 1280 by 720 gives about 1.778.
            SetAspectRatio(video, static_cast<double>(s.nWidth) / s.nHeight);
        }
    }
    SetVideoValue1(video, s.nVideoValue1);
    SetVideoValue2(video, s.nVideoValue2);
    SetVideoValue3(video, s.nVideoValue3);
    SetVideoValue4(video, s.nVideoValue4);
    if (s.bVideoOption1) {
        SetVideoOption1(video, 0, 0);
        SetVideoOption1Strength(video, s.bVideoOption1High ? 20 : 10);
    }
    if (s.bVideoOption2) {
        SetVideoOption2(video, 1);
        SetVideoOption2Strength(video, s.bVideoOption2High ? 100 : 64);
    }
    if (s.bVideoOption3) {
        SetVideoOption3(video, 1);
        SetVideoOption3Strength(video, s.bVideoOption3High ? 100 : 64);
    }
    SetVideoOption4(video, s.nVideoOption4);
    // The flag goes out as 1 when set and 2 when clear, not as 0 and 1.
    SetVideoOption5(video, s.bVideoOption5 ? 1 : 2);

    // The audio values go out whatever the settings hold, with 16 bits per sample always.
    AudioFilter::SetSampleRate(audio, s.nAudioSampleRate);
    AudioFilter::SetAudioValue1(audio, s.nAudioValue1);
    AudioFilter::SetAudioValue2(audio, s.nAudioValue2);
    AudioFilter::SetAudioParam(audio, 1);
    AudioFilter::SetAudioFactor(audio, kAudioFilterFactor);
    AudioFilter::SetChannels(audio, s.nAudioChannels);
    AudioFilter::SetBitsPerSample(audio, 16);
}
