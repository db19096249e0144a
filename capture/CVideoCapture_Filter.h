// The screen-capture source filter: the grabber's frames, stamped from the pause, on one RGB24 pin.
#pragma once

#include "dsbase.h"

#include <memory>

#include "CCapture_Filter.h"
#include "CVideoCapture_OutputPin.h"
#include "ZCaptureFilters.h"
#include "ZUsingVideoCapture.h"

// A DirectShow source filter that also receives the grabber's frames. The grabber calls OnFrame
// and OnFramesMissed on its own thread, IZcfVideo sets up and reads the capture layout, and
// ISpecifyPropertyPages names the page.
class CVideoCapture_Filter : public IZcfVideo,
                             public CCapture_Filter,
                             public ISpecifyPropertyPages,
                             public ZFrameReceiver {
public:
    // resources: the module with the artwork; ticks: null for the system clock.
    CVideoCapture_Filter(LPUNKNOWN outer, HRESULT* phr, HINSTANCE resources, ZTickSource64* ticks = nullptr);
    ~CVideoCapture_Filter() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IZcfVideo
    LONG STDMETHODCALLTYPE Initialize(LONG width, LONG height, LONG rateNumerator, LONG rateDenominator, LONG itemCount) override;
    LONG STDMETHODCALLTYPE IsInitialized(BOOL* initialized) override;
    LONG STDMETHODCALLTYPE IsCapturing(BOOL* capturing) override;
    LONG STDMETHODCALLTYPE SelectMainItem(UINT item) override;
    LONG STDMETHODCALLTYPE SetDestRect(UINT item, LONG left, LONG top, LONG right, LONG bottom) override;
    LONG STDMETHODCALLTYPE GetDestRect(UINT item, BOOL* isMain, RECT* rect) override;
    LONG STDMETHODCALLTYPE GetItemCount(int* count) override;
    LONG STDMETHODCALLTYPE GetMainItem(int* item) override;
    LONG STDMETHODCALLTYPE SetSourceRect(UINT item, LONG left, LONG top, LONG right, LONG bottom) override;
    LONG STDMETHODCALLTYPE GetSourceRect(UINT item, RECT* rect) override;
    LONG STDMETHODCALLTYPE GetVideoInfo(VIDEOINFOHEADER* info) override;
    LONG STDMETHODCALLTYPE SetStandbyImage(const BITMAPINFO* picture) override;
    LONG STDMETHODCALLTYPE Reserved(DWORD ignored) override;
    LONG STDMETHODCALLTYPE SetStandby(UINT item, BOOL standby) override;
    LONG STDMETHODCALLTYPE GetStandby(UINT item, BOOL* standby) override;
    LONG STDMETHODCALLTYPE SetDrawCursor(UINT item, BOOL draw) override;
    LONG STDMETHODCALLTYPE GetDrawCursor(UINT item, BOOL* draw) override;
    LONG STDMETHODCALLTYPE SetKeepAspect(UINT item, BOOL keep) override;
    LONG STDMETHODCALLTYPE GetKeepAspect(UINT item, BOOL* keep) override;
    LONG STDMETHODCALLTYPE SetBackgroundColor(UINT item, COLORREF color) override;
    LONG STDMETHODCALLTYPE GetBackgroundColor(UINT item, COLORREF* color) override;

    // ISpecifyPropertyPages
    STDMETHODIMP GetPages(CAUUID* pages) override;

    // The grabber's frames, on the grab thread.
    void OnFrame(const BYTE* bits, DWORD size, LONGLONG time) override;
    void OnFramesMissed(LONGLONG firstTime, LONGLONG count) override;

    // For tests that drive the grabber's clock themselves.
    ZUsingVideoCapture* Grabber() { return m_grabber.get(); }

private:
    // m_initialized must be nonzero and a grabber must exist. CanCapture answers with this, so the
    // base filter's decision to capture rests on both.
    bool Ready() const { return m_initialized && m_grabber; }
    bool CanCapture() const override { return Ready(); }
    // Both dereference m_grabber without a check, so they rely on Ready() having been true.
    void StartCapture() override { m_grabber->StartGrabbing(); }
    void StopCapture() override { m_grabber->StopGrabbing(); }
    // Frame periods from the pause to `time`.
    LONGLONG FrameNumber(LONGLONG time) const;

    // The module with the artwork, as given to the constructor.
    HINSTANCE m_resources;
    // The sole owner of the grabber. Grabber() hands out a borrowed pointer that is valid only
    // while the filter lives.
    std::unique_ptr<ZUsingVideoCapture> m_grabber;
    VIDEOINFOHEADER m_format = {};
    // The one output pin; null until it is made.
    CVideoCapture_OutputPin* m_pin = nullptr;
    // A LONG rather than a bool: Ready() treats any nonzero value as initialized.
    LONG m_initialized = 0;
};
