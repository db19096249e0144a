/*
 * Open takes an accepted uncompressed picture type, keeps its size and allocates a 24-bit bitmap
 * for the preview. ConvertFrame turns each input picture into 4:2:0 planes held in double buffers,
 * then runs PreviewStep. At most about once a second, PreviewStep fills the bitmap, may write the
 * thumbnail, and asks the painter to paint. m_lock guards the bitmap, the preview flag and the
 * thumbnail path. The painting reads the bitmap through LockPreviewImage, which holds the lock
 * until UnlockPreviewImage. This class's Encode only converts and previews, and returns no bytes.
 */
#include "ZVideoEncoderBase.h"

#include <malloc.h>
#include <stdlib.h>
#include <string.h>

#include "ZThumbnail.h"

namespace {

struct SubtypeCode {
    const GUID* subtype;
    DWORD code;
};

const SubtypeCode kAccepted[] = {
    {&MEDIASUBTYPE_YV12, ZPIX_YV12},     {&MEDIASUBTYPE_YUY2, ZPIX_YUY2},     {&MEDIASUBTYPE_UYVY, ZPIX_UYVY},
    {&MEDIASUBTYPE_YVYU, ZPIX_YVYU},     {&MEDIASUBTYPE_RGB555, ZPIX_RGB555}, {&MEDIASUBTYPE_RGB565, ZPIX_RGB565},
    {&MEDIASUBTYPE_RGB24, ZPIX_RGB24},   {&MEDIASUBTYPE_RGB32, ZPIX_RGB32},
};

const size_t kPlaneAlignment = 32;  // for the vector conversion routines

}  // namespace

// Two blocks of one size are handed out in turn, so the planes returned last stay intact while the
// next picture is converted. A new size, or no block yet, frees both and starts over. Each new
// block is filled with fill (0 for luma, 128 for chroma in ConvertFrame); null on allocation
// failure.
BYTE* ZVideoEncoderBase::PlaneBuffer::Next(size_t size, BYTE fill)
{
    if (size != m_size || !m_blocks[0]) {
        Free();
        m_blocks[0] = (BYTE*)_aligned_malloc(size, kPlaneAlignment);
        if (!m_blocks[0])
            return nullptr;
        memset(m_blocks[0], fill, size);
        m_size = size;
        m_last = 1;
    }
    const int next = 1 - m_last;
    if (!m_blocks[next]) {
        m_blocks[next] = (BYTE*)_aligned_malloc(size, kPlaneAlignment);
        if (!m_blocks[next])
            return nullptr;
        memset(m_blocks[next], fill, size);
    }
    m_last = next;
    return m_blocks[next];
}

void ZVideoEncoderBase::PlaneBuffer::Free()
{
    for (BYTE*& block : m_blocks) {
        _aligned_free(block);
        block = nullptr;
    }
    m_size = 0;
    // m_last = 1 makes the next call hand out block 0 first.
    m_last = 1;
}

ZVideoEncoderBase::ZVideoEncoderBase(ZPreviewPainter* previewWindow) : m_pPreviewWindow(previewWindow) {}

ZVideoEncoderBase::~ZVideoEncoderBase()
{
    // A destructor calls this class's Close; a derived encoder's override is not run here.
    ZVideoEncoderBase::Close();
}

DWORD ZVideoEncoderBase::PixelFormatOf(const AM_MEDIA_TYPE* type)
{
    // 0, no format, for anything but a VideoInfo video type with a full header, a positive width
    // and a nonzero height.
    if (!type || type->majortype != MEDIATYPE_Video || type->formattype != FORMAT_VideoInfo || !type->pbFormat ||
        type->cbFormat < sizeof(VIDEOINFOHEADER))
        return 0;
    const BITMAPINFOHEADER& bmi = ((const VIDEOINFOHEADER*)type->pbFormat)->bmiHeader;
    if (bmi.biWidth <= 0 || bmi.biHeight == 0)
        return 0;
    for (const SubtypeCode& entry : kAccepted)
        if (type->subtype == *entry.subtype) {
            // A top-down RGB picture (negative height) is turned to the codec's top-down planes.
            const bool rgb = entry.code >= ZPIX_RGB555;
            // Codes at or above ZPIX_RGB555 count as RGB. A negative height adds ZPIX_FLIP to
            // them; YUV subtypes keep their code whatever the sign.
            return rgb && bmi.biHeight < 0 ? (entry.code | ZPIX_FLIP) : entry.code;
        }
    return 0;
}

int ZVideoEncoderBase::Open(const AM_MEDIA_TYPE* input, const AM_MEDIA_TYPE* output, const void*)
{
    const DWORD format = PixelFormatOf(input);
    if (!format || !output)
        return 0;
    // The qualified call resets only this class's state.
    ZVideoEncoderBase::Close();
    const BITMAPINFOHEADER& bmi = ((const VIDEOINFOHEADER*)input->pbFormat)->bmiHeader;
    m_format = format;
    m_width = bmi.biWidth;
    // The sign only chose the flip above; a height of -480 gives 480 rows.
    m_height = abs(bmi.biHeight);
    m_stride = StrideOf(m_width);
    m_chromaStride = m_stride / 2;
    {
        // The bitmap is made under the lock because the painting reads it through
        // LockPreviewImage.
        CAutoLock lock(&m_lock);
        // Device-independent bitmap rows are padded to 4 bytes, and the painting reads them so.
        const size_t pixels = PreviewRowBytes(m_width) * m_height;
        m_previewImage = (BYTE*)malloc(sizeof(BITMAPINFOHEADER) + pixels);
        if (!m_previewImage) {
            // Resetting the sizes and format leaves the encoder closed, so ConvertFrame refuses
            // input.
            m_width = m_height = m_stride = m_chromaStride = 0;
            m_format = 0;
            return 0;
        }
        BITMAPINFOHEADER* header = (BITMAPINFOHEADER*)m_previewImage;
        *header = BITMAPINFOHEADER{};
        header->biSize = sizeof(BITMAPINFOHEADER);
        header->biWidth = m_width;
        header->biHeight = m_height;
        header->biPlanes = 1;
        header->biBitCount = 24;
        header->biCompression = BI_RGB;
        header->biSizeImage = (DWORD)pixels;
        // Zeroed, so a paint before the first converted frame shows black.
        memset(header + 1, 0, pixels);
    }
    m_inputType = *input;
    m_outputType = *output;
    return 1;
}

void ZVideoEncoderBase::Close()
{
    // Under the lock, so the bitmap is not freed while the painting holds it.
    CAutoLock lock(&m_lock);
    m_y.Free();
    m_u.Free();
    m_v.Free();
    free(m_previewImage);
    m_previewImage = nullptr;
    m_width = m_height = m_stride = m_chromaStride = 0;
    m_format = 0;
    FreeMediaType(m_inputType);
    m_inputType.InitMediaType();
    FreeMediaType(m_outputType);
    m_outputType.InitMediaType();
}

bool ZVideoEncoderBase::ConvertFrame(const BYTE* input, LONG length, ZYuvPlanes* planes)
{
    // Before Open (no format), or with no bytes, nothing is converted.
    if (!m_format || !input || length <= 0)
        return false;
    ZYuvPlanes next;
    // Each buffer is twice one plane at its stride: 480 rows at a stride of 640 ask for 614400
    // luma bytes, and 240 × 320 × 2 = 153600 for each chroma plane.
    next.y = m_y.Next((size_t)m_height * m_stride * 2, 0);
    next.u = m_u.Next((size_t)(m_height / 2) * m_chromaStride * 2, 128);
    next.v = m_v.Next((size_t)(m_height / 2) * m_chromaStride * 2, 128);
    if (!next.y || !next.u || !next.v)
        return false;
    // On a negative result the frame is dropped and *planes is left unchanged.
    if (ConvertImageIn(next, m_width, m_height, m_stride, input, m_format, (size_t)length) < 0)
        return false;
    EndPixelConversion();
    PreviewStep(next);
    *planes = next;
    return true;
}

void ZVideoEncoderBase::PreviewStep(const ZYuvPlanes& planes)
{
    if (!m_pPreviewWindow)
        return;
    // The unsigned difference stays right when the tick count wraps; 999 or less since the last
    // drawing skips the frame.
    const DWORD now = m_tick();
    if (now - m_lastPreviewTick <= 999)
        return;
    CAutoLock lock(&m_lock);
    // Only a preview flag of 1, or a thumbnail still due, goes on.
    if (m_preview != 1 && m_thumbnailPath.empty())
        return;
    if (m_previewImage) {
        // The conversion writes rows of whole pixels; they are then moved apart to the bitmap's
        // padded rows, last row first so that none is overwritten before it has moved.
        BYTE* rows = m_previewImage + sizeof(BITMAPINFOHEADER);
        ConvertImageOut(planes, m_width, m_height, m_stride, rows, m_width, ZPIX_RGB24);
        EndPixelConversion();
        // A width of 150 packs rows of 450 bytes, which are padded to 452; row y moves from y ×
        // 450 to y × 452, and row 0 stays.
        const size_t packed = (size_t)m_width * 3, padded = PreviewRowBytes(m_width);
        if (padded != packed)
            for (int y = m_height - 1; y > 0; y--)
                memmove(rows + y * padded, rows + y * packed, packed);
    }
    // Never on the very first drawing: the first frames of a source are often still black.
    if (!m_thumbnailPath.empty() && m_lastPreviewTick != 0) {
        WriteThumbnail(m_thumbnailPath.c_str(), planes, m_width, m_height, m_stride);
        // Cleared whatever WriteThumbnail returns, so only one attempt is made.
        m_thumbnailPath.clear();
    }
    // m_lock is still held; CCritSec is reentrant, so a painter that locks the image on this
    // thread does not block.
    m_pPreviewWindow->PaintPreview();
    // The tick is stamped even without a bitmap, so the thumbnail rule counts this as a drawing.
    m_lastPreviewTick = now;
}

LONG ZVideoEncoderBase::Encode(const BYTE* input, LONG* length, BYTE*, BOOL, BOOL*)
{
    ZYuvPlanes planes;
    // The whole input is reported consumed and no bytes come out; a null length skips conversion.
    if (length) {
        ConvertFrame(input, *length, &planes);
        *length = 0;
    }
    return 0;
}

LONG ZVideoEncoderBase::GetOutputBuffer(LONG, BYTE** buffer)
{
    if (buffer)
        *buffer = nullptr;
    return 0;
}

int ZVideoEncoderBase::GetExtraData(BYTE** bytes, LONG* length)
{
    // Null out pointers give 0; otherwise 1, with no header bytes.
    if (!bytes || !length)
        return 0;
    *bytes = nullptr;
    *length = 0;
    return 1;
}

void ZVideoEncoderBase::SetPreview(LONG preview)
{
    CAutoLock lock(&m_lock);
    // PreviewStep treats only the value 1 as on.
    m_preview = preview;
}

void ZVideoEncoderBase::SetThumbnailPath(LPCWSTR outputFile, LPCWSTR extension)
{
    CAutoLock lock(&m_lock);
    m_thumbnailPath.clear();
    if (!outputFile || !extension || !*extension)
        return;
    WCHAR drive[_MAX_DRIVE], folder[_MAX_DIR], name[_MAX_FNAME], ext[_MAX_EXT];
    if (_wsplitpath_s(outputFile, drive, _MAX_DRIVE, folder, _MAX_DIR, name, _MAX_FNAME, ext, _MAX_EXT) != 0)
        return;
    // The extension is replaced: clip.avi in the folder video with jpg gives clip.jpg beside it. A
    // null or empty argument, or a failed split, leaves no thumbnail due.
    m_thumbnailPath = std::wstring(drive) + folder + name + L"." + extension;
}

std::wstring ZVideoEncoderBase::ThumbnailPath()
{
    CAutoLock lock(&m_lock);
    return m_thumbnailPath;
}

const BITMAPINFOHEADER* ZVideoEncoderBase::LockPreviewImage()
{
    // On success the lock stays held until UnlockPreviewImage; on null it is already released, and
    // the caller must not unlock.
    m_lock.Lock();
    if (!m_previewImage) {
        m_lock.Unlock();
        return nullptr;
    }
    return (const BITMAPINFOHEADER*)m_previewImage;
}

void ZVideoEncoderBase::UnlockPreviewImage()
{
    m_lock.Unlock();
}
