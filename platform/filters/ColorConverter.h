// The system's Colour Space Converter, which Wine lacks: a picture in YUV or RGB becomes RGB32,
// RGB24, RGB565 or RGB555 of the same size (BT.601, through libswscale).
#pragma once

#include <dsbase.h>

struct SwsContext;

// {1643E180-90F5-11CE-97D5-00AA0055595A}
inline constexpr GUID CLSID_ZcColorConverter = {0x1643e180, 0x90f5, 0x11ce, {0x97, 0xd5, 0x00, 0xaa, 0x00, 0x55, 0x59, 0x5a}};

class CColorConverter : public CTransformFilter {
public:
    static CUnknown* WINAPI CreateInstance(LPUNKNOWN unk, HRESULT* phr);
    ~CColorConverter() override;

    HRESULT CheckInputType(const CMediaType* mtIn) override;
    HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* prop) override;
    HRESULT GetMediaType(int position, CMediaType* mt) override;
    HRESULT Transform(IMediaSample* in, IMediaSample* out) override;
    HRESULT StopStreaming() override;

private:
    explicit CColorConverter(LPUNKNOWN unk);
    SwsContext* m_sws = nullptr;
};
