// The process's cache of images loaded by file path (inline images of rich text): each path is
// read once and read again, into the same image object, when its last-write time changes.
#pragma once

#include "framework.h"

class ZDib;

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

// Reads a BMP, PNG or any picture the system decodes; false leaves the image empty.
bool LoadSkinImageFile(ZDib& image, const wchar_t* path);
