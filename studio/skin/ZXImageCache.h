// The process's cache of images loaded by file path (inline images of rich text): each path is
// read once and read again, into the same image object, when its last-write time changes.
#pragma once

#include "framework.h"
#include "ZDib.h"

class ZXImageCache {
public:
    struct SEntry {
        FILETIME ftLastWrite;
        ZDib* pImage;
    };

    // The one cache of the process; it lives until exit and owns its images.
    static ZXImageCache& Instance();

    ZXImageCache() = default;
    ~ZXImageCache();
    ZXImageCache(const ZXImageCache&) = delete;
    ZXImageCache& operator=(const ZXImageCache&) = delete;

    // The cached image of the path (exact, with case), converted to bitCount when that is given;
    // null for an empty path, a file that does not load, or a failed conversion. A reload that
    // fails drops the image, so the next request loads afresh.
    ZDib* GetImage(const wchar_t* path, int bitCount);
    void Clear();

private:
    CMap<CString, const wchar_t*, SEntry, const SEntry&> m_map;
};

// Reads a BMP, PNG or any picture the system decodes, within the picture limits and maxBytes
// (ZDib); false leaves the image empty.
bool LoadSkinImageFile(ZDib& image, const wchar_t* path, size_t maxBytes = ZDib::kMaxPictureBytes);
// A skin window's picture, from a file or from memory (an archive entry): read as above and made
// 24 bits deep, so that its 24-bit form takes at most maxBytes (what is left of the window's
// image budget). False leaves the image empty.
bool LoadSkinPictureFile(ZDib& image, const wchar_t* path, size_t maxBytes);
bool LoadSkinPicture(ZDib& image, const BYTE* data, size_t size, size_t maxBytes);
// Whether a picture that did not load within maxBytes would have within the picture limits alone:
// refused for the budget maxBytes is left of, not for what it is.
bool SkinPictureOverBudget(const BYTE* data, size_t size, size_t maxBytes);
bool SkinPictureFileOverBudget(const wchar_t* path, size_t maxBytes);
