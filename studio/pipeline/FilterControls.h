// One call each on the private interfaces of the player's video and audio filters: ask the filter
// for the interface, make the call, release the interface, return the call's result; E_FAIL when
// there is no filter or it does not answer the interface. The pipeline never lets a failing call
// stop a graph, so callers may ignore the results.
#pragma once

#include <windows.h>
#include <strmif.h>

#include "ZFilterControl.h"

class CZevCastSetting;

// The interfaces themselves, with a reference; null without a filter or interface.
IVideoFilterControl* GetVideoFilterControl(IBaseFilter* videoFilter);
IAudioFilterControl* GetAudioFilterControl(IBaseFilter* audioFilter);

namespace zc_filter_detail {
template <class I, class Call>
HRESULT CallControl(IBaseFilter* filter, REFIID iid, Call&& call)
{
    I* control = nullptr;
    if (!filter || FAILED(filter->QueryInterface(iid, reinterpret_cast<void**>(&control))) || !control)
        return E_FAIL;
    const HRESULT hr = call(control);
    control->Release();
    return hr;
}
} // namespace zc_filter_detail

#define ZC_FILTER_WRAPPER(ITF, IID, NAME, PARAMS, ARGS)                                                        \
    inline HRESULT NAME(IBaseFilter* filter PARAMS)                                                           \
    {                                                                                                         \
        return zc_filter_detail::CallControl<ITF>(filter, IID, [&](ITF* c) { return c->NAME ARGS; });         \
    }
#define ZC_COMMA ,
#define ZC_VIDEO_INT(NAME) ZC_FILTER_WRAPPER(IVideoFilterControl, IID_IVideoFilterControl, NAME, ZC_COMMA int v, (v))
#define ZC_AUDIO_INT(NAME) ZC_FILTER_WRAPPER(IAudioFilterControl, IID_IAudioFilterControl, NAME, ZC_COMMA int v, (v))

namespace VideoFilter {
ZC_FILTER_WRAPPER(IVideoFilterControl, IID_IVideoFilterControl, SaveSnapshot,
                  ZC_COMMA LPCWSTR folder ZC_COMMA int width ZC_COMMA int value2 ZC_COMMA int value3,
                  (folder, width, value2, value3))
ZC_FILTER_WRAPPER(IVideoFilterControl, IID_IVideoFilterControl, SetAspectRatio, ZC_COMMA double ratio, (ratio))
ZC_FILTER_WRAPPER(IVideoFilterControl, IID_IVideoFilterControl, SetLogo, ZC_COMMA int index ZC_COMMA SLogoParam* logo,
                  (index, logo))
ZC_FILTER_WRAPPER(IVideoFilterControl, IID_IVideoFilterControl, SetSubtitleProvider,
                  ZC_COMMA ISubPicProvider* provider, (provider))
ZC_FILTER_WRAPPER(IVideoFilterControl, IID_IVideoFilterControl, SetSubtitleStyle, ZC_COMMA const SFontStyle* style,
                  (style))
ZC_FILTER_WRAPPER(IVideoFilterControl, IID_IVideoFilterControl, SetOverlayText, ZC_COMMA LPCWSTR text, (text))
ZC_FILTER_WRAPPER(IVideoFilterControl, IID_IVideoFilterControl, SetOverlayStyle, ZC_COMMA const SFontStyle* style,
                  (style))
ZC_FILTER_WRAPPER(IVideoFilterControl, IID_IVideoFilterControl, SetVideoOption1, ZC_COMMA int v1 ZC_COMMA int v2,
                  (v1, v2))
ZC_FILTER_WRAPPER(IVideoFilterControl, IID_IVideoFilterControl, SetOutputSize, ZC_COMMA int width ZC_COMMA int height,
                  (width, height))
ZC_FILTER_WRAPPER(IVideoFilterControl, IID_IVideoFilterControl, SetOutputFrameRate, ZC_COMMA double fps, (fps))
ZC_VIDEO_INT(SetAspectMode)
ZC_VIDEO_INT(SetSubtitleFlag)
ZC_VIDEO_INT(SetSubtitleValue1)
ZC_VIDEO_INT(SetSubtitleValue2)
ZC_VIDEO_INT(SetSubtitleValue3)
ZC_VIDEO_INT(SetSubtitleValue4)
ZC_VIDEO_INT(SetSubtitleValue5)
ZC_VIDEO_INT(SetSubtitleValue6)
ZC_VIDEO_INT(SetOverlayPosX)
ZC_VIDEO_INT(SetOverlayPosY)
ZC_VIDEO_INT(SetOverlayMarginX)
ZC_VIDEO_INT(SetOverlayMarginY)
ZC_VIDEO_INT(SetOverlaySpaceChar)
ZC_VIDEO_INT(SetVideoOption4)
ZC_VIDEO_INT(SetVideoOption1Strength)
ZC_VIDEO_INT(SetVideoOption2)
ZC_VIDEO_INT(SetVideoOption2Strength)
ZC_VIDEO_INT(SetVideoOption3)
ZC_VIDEO_INT(SetVideoOption3Strength)
ZC_VIDEO_INT(SetVideoOption5)
ZC_VIDEO_INT(SetVideoValue1)
ZC_VIDEO_INT(SetVideoValue2)
ZC_VIDEO_INT(SetVideoValue3)
ZC_VIDEO_INT(SetVideoValue4)
ZC_VIDEO_INT(SetScaleParam1)
ZC_VIDEO_INT(SetScaleParam2)
ZC_VIDEO_INT(SetScaleParam3)
ZC_VIDEO_INT(SetInitParam1)
ZC_VIDEO_INT(SetInitParam2)
ZC_VIDEO_INT(SetInitParam3)
} // namespace VideoFilter

namespace AudioFilter {
ZC_AUDIO_INT(SetChannels)
ZC_AUDIO_INT(SetBitsPerSample)
ZC_AUDIO_INT(SetSampleRate)
ZC_AUDIO_INT(SetAudioMode)
ZC_AUDIO_INT(SetAudioValue1)
ZC_AUDIO_INT(SetAudioValue2)
ZC_AUDIO_INT(SetAudioParam)
ZC_FILTER_WRAPPER(IAudioFilterControl, IID_IAudioFilterControl, GetSampleRate, ZC_COMMA int* rate, (rate))
ZC_FILTER_WRAPPER(IAudioFilterControl, IID_IAudioFilterControl, SetAudioFactor, ZC_COMMA double factor, (factor))
} // namespace AudioFilter

#undef ZC_VIDEO_INT
#undef ZC_AUDIO_INT
#undef ZC_FILTER_WRAPPER
#undef ZC_COMMA

// The audio filter's gain: 10^0.4, as a double.
constexpr double kAudioFilterFactor = 2.5118864315095806;

// What a graph hands both filters when it is initialised, in the filters' expected order; either
// filter may be null.
void ApplyFilterSettings(IBaseFilter* videoFilter, IBaseFilter* audioFilter, const CZevCastSetting& setting);
