// The base of the video stream encoders: it converts each incoming frame into 4:2:0 planes for the
// codec, draws the live preview at most once a second and writes the one-time thumbnail.
#pragma once

#include "PixelConversion.h"
#include "ZStreamEncoder.h"
#include "ZVideoPreview.h"

#include <string>

// The media subtype of a FourCC: {FourCC-0000-0010-8000-00AA00389B71}.
inline GUID FourccSubtype(DWORD fourcc)
{
    return GUID{fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
}

// What the preview step needs of the filter's preview window: to paint the picture it takes from
// the encoder (LockPreviewImage). The filter hands its window in through this, which keeps the
// encoders free of the filter.
class ZPreviewPainter {
public:
    virtual ~ZPreviewPainter() {}
    virtual void PaintPreview() = 0;
};

class ZVideoEncoderBase : public ZStreamEncoder, public ZVideoPreview {
public:
    // The preview window is given only to the encoder of the filter's video pin.
    explicit ZVideoEncoderBase(ZPreviewPainter* previewWindow = nullptr);
    ~ZVideoEncoderBase() override;
    ZVideoEncoderBase(const ZVideoEncoderBase&) = delete;
    ZVideoEncoderBase& operator=(const ZVideoEncoderBase&) = delete;

    int Open(const AM_MEDIA_TYPE* input, const AM_MEDIA_TYPE* output, const void* settings) override;
    void Close() override;
    // The preview step alone; no output.
    LONG Encode(const BYTE* input, LONG* length, BYTE* output, BOOL firstPass, BOOL* key) override;
    LONG GetOutputBuffer(LONG, BYTE** buffer) override;
    REFERENCE_TIME GetOutputTime() override { return -1; }
    int GetExtraData(BYTE** bytes, LONG* length) override;

    void SetPreview(LONG preview) override;
    void SetThumbnailPath(LPCWSTR outputFile, LPCWSTR extension) override;
    const BITMAPINFOHEADER* LockPreviewImage() override;
    void UnlockPreviewImage() override;

    // The pixel-format code of an accepted input (VIDEOINFOHEADER of one of the eight subtypes);
    // 0 when the input is refused.
    static DWORD PixelFormatOf(const AM_MEDIA_TYPE* type);
    // 16 × (width ÷ 16 + 2): a luma row with room on both sides for the codec's edge handling.
    static int StrideOf(int width) { return 16 * (width / 16 + 2); }
    // Bytes of one row of the 24-bit preview bitmap: padded to 4, as every DIB row.
    static size_t PreviewRowBytes(int width) { return ((size_t)width * 3 + 3) & ~(size_t)3; }

    // Time seam for tests: the millisecond clock of the preview's once-a-second pacing.
    void SetTickSource(DWORD (*tick)()) { m_tick = tick ? tick : DefaultTick; }
    std::wstring ThumbnailPath();

protected:
    // Converts the frame into the next plane blocks and runs the preview step; false when the
    // frame is shorter than its format needs (nothing converted).
    bool ConvertFrame(const BYTE* input, LONG length, ZYuvPlanes* planes);

    int m_width = 0;
    int m_height = 0;
    int m_stride = 0;
    int m_chromaStride = 0;
    DWORD m_format = 0;

private:
    // Two blocks of one size, handed out in turn, so that the preview can be built from one frame
    // while the next is converted into the other.
    class PlaneBuffer {
    public:
        ~PlaneBuffer() { Free(); }
        BYTE* Next(size_t size, BYTE fill);
        void Free();

    private:
        BYTE* m_blocks[2] = {nullptr, nullptr};
        size_t m_size = 0;
        int m_last = 1;
    };

    static DWORD DefaultTick() { return GetTickCount(); }
    void PreviewStep(const ZYuvPlanes& planes);

    CCritSec m_lock;
    ZPreviewPainter* const m_pPreviewWindow;
    PlaneBuffer m_y, m_u, m_v;
    BYTE* m_previewImage = nullptr;  // BITMAPINFOHEADER, then the bottom-up rows
    DWORD m_lastPreviewTick = 0;
    LONG m_preview = 1;
    std::wstring m_thumbnailPath;
    DWORD (*m_tick)() = DefaultTick;
};
