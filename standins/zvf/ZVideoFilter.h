// The player's video filter: decodes what a source delivers (or takes an uncompressed picture),
// scales it to the output size (fitting it inside with black bars in aspect mode 4), paces it onto
// a fixed frame grid, draws the logo, the message and the subtitles, and keeps the last picture for
// snapshots. A filter that is told nothing is a plain decoder and converter at the input's size and
// timing: the preview converter and the viewer use it so.
#pragma once

#include <dsbase.h>

#include <ZFilterControl.h>

#include "ZCallLog.h"
#include "ZStandInDiag.h"
#include "ZVideoOverlay.h"

#include <string>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

class CZVideoFilter : public CTransformFilter, public IVideoFilterControl, public IZStandInDiag {
public:
    static CUnknown* WINAPI CreateInstance(LPUNKNOWN unk, HRESULT* phr);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT CheckInputType(const CMediaType* mtIn) override;
    HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* prop) override;
    HRESULT GetMediaType(int position, CMediaType* mt) override;
    HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* mt) override;
    HRESULT StartStreaming() override;
    HRESULT StopStreaming() override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

    // IVideoFilterControl
    STDMETHODIMP SaveSnapshot(LPCWSTR prefix, int width, int value2, int value3) override;
    STDMETHODIMP SetAspectMode(int mode) override;
    STDMETHODIMP SetAspectRatio(double ratio) override;
    STDMETHODIMP SetLogo(int index, SLogoParam* logo) override;
    STDMETHODIMP SetSubtitleProvider(ISubPicProvider* provider) override;
    STDMETHODIMP SetSubtitleFlag(int flag) override;
    STDMETHODIMP SetSubtitleValue1(int value) override;
    STDMETHODIMP SetSubtitleValue2(int value) override;
    STDMETHODIMP SetSubtitleValue3(int value) override;
    STDMETHODIMP SetSubtitleValue4(int value) override;
    STDMETHODIMP SetSubtitleValue5(int value) override;
    STDMETHODIMP SetSubtitleValue6(int value) override;
    STDMETHODIMP SetSubtitleStyle(const SFontStyle* style) override;
    STDMETHODIMP SetOverlayText(LPCWSTR text) override;
    STDMETHODIMP SetOverlayPosX(int value) override;
    STDMETHODIMP SetOverlayPosY(int value) override;
    STDMETHODIMP SetOverlayMarginX(int value) override;
    STDMETHODIMP SetOverlayMarginY(int value) override;
    STDMETHODIMP SetOverlaySpaceChar(int value) override;
    STDMETHODIMP SetOverlayStyle(const SFontStyle* style) override;
    STDMETHODIMP SetVideoOption4(int value) override;
    STDMETHODIMP SetVideoOption1(int value1, int value2) override;
    STDMETHODIMP SetVideoOption1Strength(int value) override;
    STDMETHODIMP SetVideoOption2(int value) override;
    STDMETHODIMP SetVideoOption2Strength(int value) override;
    STDMETHODIMP SetVideoOption3(int value) override;
    STDMETHODIMP SetVideoOption3Strength(int value) override;
    STDMETHODIMP SetVideoOption5(int value) override;
    STDMETHODIMP SetVideoValue1(int value) override;
    STDMETHODIMP SetVideoValue2(int value) override;
    STDMETHODIMP SetVideoValue3(int value) override;
    STDMETHODIMP SetVideoValue4(int value) override;
    STDMETHODIMP SetScaleParam1(int value) override;
    STDMETHODIMP SetScaleParam2(int value) override;
    STDMETHODIMP SetScaleParam3(int value) override;
    STDMETHODIMP SetOutputSize(int width, int height) override;
    STDMETHODIMP SetInitParam1(int value) override;
    STDMETHODIMP SetInitParam2(int value) override;
    STDMETHODIMP SetInitParam3(int value) override;
    STDMETHODIMP SetOutputFrameRate(double fps) override;
#define ZVF_UNUSED(n) STDMETHODIMP Unused##n() override { return m_log.Unused(n); }
    ZC_VIDEO_FILTER_UNUSED_SLOTS(ZVF_UNUSED)
#undef ZVF_UNUSED

    // IZStandInDiag
    STDMETHODIMP GetCallLog(LPWSTR* text) override { return m_log.Get(text); }
    STDMETHODIMP SetTimeouts(DWORD, DWORD) override { return E_NOTIMPL; }

private:
    CZVideoFilter(LPUNKNOWN unk, HRESULT* phr);
    ~CZVideoFilter() override;

    void OutputSize(int* width, int* height) const;
    REFERENCE_TIME OutputFrameTime() const;
    HRESULT OpenDecoder();
    void CloseDecoder();
    void ResetPacing();
    HRESULT Decode(IMediaSample* sample);
    HRESULT TakeFrame(AVFrame* frame, REFERENCE_TIME start, REFERENCE_TIME stop);
    HRESULT Compose(AVFrame* frame);
    HRESULT Emit(REFERENCE_TIME start, REFERENCE_TIME stop);
    HRESULT Drain(bool endOfStream);

    CCritSec m_settingsLock;
    ZCallLog m_log;
    // Settings (under the settings lock).
    int m_outWidth = 0, m_outHeight = 0;
    double m_fps = 0;
    int m_aspectMode = 0;
    ZVideoOverlay m_overlay;

    // Streaming state (streaming thread only).
    CMediaType m_inType;
    AVCodecContext* m_decoder = nullptr;
    int m_rawFormat = -1;       // AVPixelFormat of an uncompressed input, -1 when decoding
    bool m_rawFlipped = false;  // bottom-up RGB input
    AVPacket* m_packet = nullptr;
    AVFrame* m_decoded = nullptr;
    AVFrame* m_canvas = nullptr; // the output picture in YUV 4:2:0 at the output size
    bool m_haveCanvas = false;
    REFERENCE_TIME m_canvasStart = 0, m_canvasStop = 0;
    SwsContext* m_scaler = nullptr;
    SwsContext* m_writer = nullptr;
    int64_t m_slot = 0;         // next grid slot to fill when pacing
    REFERENCE_TIME m_lastStop = 0;
    bool m_discontinuity = true;

    // The last output picture, for snapshots.
    CCritSec m_snapshotLock;
    AVFrame* m_snapshot = nullptr;
    int m_snapshotSerial = 0;
};
