#include "ZXImageCache.h"

#include "Win32Util.h"
#include "ZDib.h"

ZXImageCache& ZXImageCache::Instance()
{
    static ZXImageCache cache;
    return cache;
}

ZXImageCache::~ZXImageCache() { Clear(); }

bool LoadSkinImageFile(ZDib& image, const wchar_t* path)
{
    return image.LoadBmpFile(path) || image.LoadPngFile(path) || image.LoadPictureFile(path);
}

ZDib* ZXImageCache::GetImage(const wchar_t* path, int bitCount)
{
    if (!path || !*path)
        return nullptr;
    FILETIME written = {};
    const bool timeRead = GetFileTimes(path, nullptr, nullptr, &written) != 0;
    SEntry* entry = nullptr;
    if (auto* pair = m_map.PLookup(path))
        entry = &pair->value;
    if (!entry || !entry->pImage) {
        ZDib* image = new ZDib;
        if (!LoadSkinImageFile(*image, path)) {
            delete image;
            return nullptr;
        }
        m_map[path] = SEntry{written, image};
        entry = &m_map[path];
    } else if (timeRead && CompareFileTime(&written, &entry->ftLastWrite) != 0) {
        // In place: whoever holds the image sees the new picture.
        entry->ftLastWrite = written;
        if (!LoadSkinImageFile(*entry->pImage, path)) {
            delete entry->pImage;
            entry->pImage = nullptr;
            return nullptr;
        }
    }
    ZDib* image = entry->pImage;
    if (bitCount && bitCount != image->GetBitCount() && !image->ConvertDepth(bitCount))
        return nullptr;
    return image;
}

void ZXImageCache::Clear()
{
    for (POSITION pos = m_map.GetStartPosition(); pos;) {
        CString path;
        SEntry entry;
        m_map.GetNextAssoc(pos, path, entry);
        delete entry.pImage;
    }
    m_map.RemoveAll();
}
