// The player's audio filter: decodes what a source delivers (Vorbis, MP3, MP2, AAC, AC3, WMA, FLAC,
// PCM) into 16-bit PCM at the rate and channel count it is told (the input's when told nothing),
// with contiguous times from the segment start. Gain, mode and the other values are kept and logged;
// the sound passes at unity gain.
#pragma once

#include <dsbase.h>

#include <ZFilterControl.h>

#include "ZCallLog.h"
#include "ZStandInDiag.h"

#include <cstdint>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;

class CZAudioFilter : public CTransformFilter, public IAudioFilterControl, public IZStandInDiag {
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
    HRESULT EndFlush() override;
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

    // IAudioFilterControl
    STDMETHODIMP SetChannels(int channels) override;
    STDMETHODIMP SetBitsPerSample(int bits) override;
    STDMETHODIMP SetSampleRate(int rate) override;
    STDMETHODIMP GetSampleRate(int* rate) override;
    STDMETHODIMP SetAudioFactor(double factor) override;
    STDMETHODIMP SetAudioMode(int mode) override;
    STDMETHODIMP SetAudioValue1(int value) override;
    STDMETHODIMP SetAudioValue2(int value) override;
    STDMETHODIMP SetAudioParam(int value) override;
#define ZAF_UNUSED(n) STDMETHODIMP Unused##n() override { return m_log.Unused(n); }
    ZC_AUDIO_FILTER_UNUSED_SLOTS(ZAF_UNUSED)
#undef ZAF_UNUSED

    // IZStandInDiag
    STDMETHODIMP GetCallLog(LPWSTR* text) override { return m_log.Get(text); }
    STDMETHODIMP SetTimeouts(DWORD, DWORD) override { return E_NOTIMPL; }

private:
    CZAudioFilter(LPUNKNOWN unk, HRESULT* phr);
    ~CZAudioFilter() override;

    void OutputFormat(int* rate, int* channels) const;
    HRESULT OpenDecoder();
    void CloseDecoder();
    HRESULT Decode(IMediaSample* sample);
    HRESULT TakeFrame(AVFrame* frame);
    HRESULT Send(const BYTE* pcm, int frames, REFERENCE_TIME firstTime);
    HRESULT Drain(bool endOfStream);

    ZCallLog m_log;
    CCritSec m_settingsLock;
    int m_rate = 0;
    int m_channels = 0;

    CMediaType m_inType;
    AVCodecContext* m_decoder = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    SwrContext* m_resampler = nullptr;
    std::vector<std::vector<uint8_t>> m_vorbisHeaders;
    bool m_passThrough = false; // 16-bit PCM already at the output's rate and channels
    int m_outRate = 0, m_outChannels = 0;
    bool m_anchored = false;
    REFERENCE_TIME m_anchor = 0;
    int64_t m_produced = 0;
    REFERENCE_TIME m_pendingTime = 0; // stream time of the input that produced the next frame
    bool m_discontinuity = true;
};
