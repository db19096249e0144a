// The audio capture source filter: PCM from the wave mapper, stamped from the pause, on one pin.
#pragma once

#include "dsbase.h"

#include <memory>

#include "CAudioCaptureHolder.h"
#include "CAudioCapture_OutputPin.h"
#include "CCapture_Filter.h"
#include "ZCaptureFilters.h"

class CAudioCapture_Filter : public IZcfAudio,
                             public CCapture_Filter,
                             public ISpecifyPropertyPages,
                             public ZAudioReceiver {
public:
    // Null ticks, wave-in table or factory: the system clock, WinMM, a WinMM recorder.
    CAudioCapture_Filter(LPUNKNOWN outer, HRESULT* phr, ZTickSource64* ticks = nullptr,
                         const ZWaveInApi* waveIn = nullptr, ZAudioRecorderFactory factory = {});
    ~CAudioCapture_Filter() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IZcfAudio
    LONG STDMETHODCALLTYPE Initialize(const WAVEFORMATEX* format, DWORD unused1, DWORD unused2) override;
    LONG STDMETHODCALLTYPE IsInitialized(BOOL* initialized) override;
    LONG STDMETHODCALLTYPE IsCapturing(BOOL* capturing) override;
    LONG STDMETHODCALLTYPE GetFormat(WAVEFORMATEX* format) override;
    LONG STDMETHODCALLTYPE ReservedGet1(DWORD* value) override;
    LONG STDMETHODCALLTYPE ReservedSet1(DWORD value) override;
    LONG STDMETHODCALLTYPE ReservedGet2(DWORD* value) override;
    LONG STDMETHODCALLTYPE ReservedSet2(DWORD value) override;

    // ISpecifyPropertyPages
    STDMETHODIMP GetPages(CAUUID* pages) override;

    // The recorder's bytes, on its feeder thread.
    void OnAudio(const BYTE* data, DWORD size) override;

private:
    bool CanCapture() const override { return m_holder != nullptr; }
    // The capturing flag tells whether the device opened; a failed open leaves the filter usable.
    void StartCapture() override { m_holder->Open(); }
    void StopCapture() override { m_holder->Close(); }
    LONG ReservedGet(DWORD* value);

    const ZWaveInApi* m_waveIn;
    ZAudioRecorderFactory m_factory;
    std::unique_ptr<CAudioCaptureHolder> m_holder;
    WAVEFORMATEX m_format = {};
    LONG m_initialized = 0;
};
