// A copy transform for RGB32 video: the output is the input with every pixel inverted
// (XOR 0x00FFFFFF), in buffers of its own output allocator (kFakeCopyBuffers of them).
#pragma once

#include "FakeMedia.h"

inline constexpr long kFakeCopyBuffers = 2;

class CFakeCopyFilter : public CTransformFilter {
public:
    // A new filter; the caller owns the returned reference.
    static CFakeCopyFilter* Create();

    long Transformed();

protected:
    HRESULT CheckInputType(const CMediaType* mtIn) override;
    HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut) override;

private:
    CFakeCopyFilter();
    CFakeSignal m_signal;
    long m_transformed = 0;
};
