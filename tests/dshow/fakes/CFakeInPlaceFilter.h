// An in-place transform for RGB32 video: it marks each frame by setting the top byte of its first
// pixel to kFakeInPlaceMark and counts what passes.
#pragma once

#include "FakeMedia.h"

inline constexpr DWORD kFakeInPlaceMark = 0xAB000000;

class CFakeInPlaceFilter : public CTransInPlaceFilter {
public:
    // A new filter; the caller owns the returned reference.
    static CFakeInPlaceFilter* Create();

    long Transformed();
    long Flushes();
    bool CopiesSamples() { return UsingDifferentAllocators() != FALSE; }

protected:
    HRESULT CheckInputType(const CMediaType* mtIn) override;
    HRESULT Transform(IMediaSample* pSample) override;
    HRESULT BeginFlush() override;

private:
    explicit CFakeInPlaceFilter(HRESULT* phr);
    CFakeSignal m_signal;
    long m_transformed = 0;
    long m_flushes = 0;
};
