// What a writer filter and its preview window need of a video stream encoder that draws the live
// preview: the preview switch, the thumbnail path and the picture to paint. The video encoders'
// base implements it beside ZStreamEncoder; the filter finds it on a pin's encoder by its type.
#pragma once

#include <windows.h>

class ZVideoPreview {
public:
    virtual ~ZVideoPreview() {}

    // 1 draws the preview; taken under the encoder's lock.
    virtual void SetPreview(LONG preview) = 0;
    // The thumbnail goes beside the output file: its drive, folder and base name, ".", extension.
    // Either missing, or an empty extension, clears the path (no thumbnail).
    virtual void SetThumbnailPath(LPCWSTR outputFile, LPCWSTR extension) = 0;
    // The preview picture (a 24-bit bottom-up DIB: the header, then the rows) with the encoder's
    // lock held until UnlockPreviewImage; null, and no lock held, while there is none.
    virtual const BITMAPINFOHEADER* LockPreviewImage() = 0;
    virtual void UnlockPreviewImage() = 0;
};
