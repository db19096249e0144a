#include "ZXImageCache.h"

#include "Win32Util.h"
#include "ZDib.h"

ZXImageCache& ZXImageCache::Instance()
{
    static ZXImageCache cache;
    return cache;
}

ZXImageCache::~ZXImageCache() { Clear(); }

bool LoadSkinImageFile(ZDib& image, const wchar_t* path, size_t maxBytes)
{
    return image.LoadBmpFile(path, maxBytes) || image.LoadPngFile(path, maxBytes) ||
           image.LoadPictureFile(path, maxBytes);
}

namespace {

// The loaders count the 24-bit form of a picture of another depth in what a load may hold, so the
// conversion stays within maxBytes.
bool MakeSkinDepth(ZDib& image)
{
    if (image.ConvertDepth(24))
        return true;
    image.Clear();
    return false;
}

}  // namespace

bool LoadSkinPictureFile(ZDib& image, const wchar_t* path, size_t maxBytes)
{
    return LoadSkinImageFile(image, path, maxBytes) && MakeSkinDepth(image);
}

bool LoadSkinPicture(ZDib& image, const BYTE* data, size_t size, size_t maxBytes)
{
    const bool loaded = image.LoadBmpFromMemory(data, size, maxBytes) ||
                        image.LoadPngFromMemory(data, size, maxBytes) ||
                        image.LoadPictureFromMemory(data, size, maxBytes);
    return loaded && MakeSkinDepth(image);
}

bool SkinPictureOverBudget(const BYTE* data, size_t size, size_t maxBytes)
{
    return maxBytes < ZDib::kMaxPictureBytes && !ZDib::PictureFitsBounds(data, size, maxBytes) &&
           ZDib::PictureFitsBounds(data, size, ZDib::kMaxPictureBytes);
}

bool SkinPictureFileOverBudget(const wchar_t* path, size_t maxBytes)
{
    if (maxBytes >= ZDib::kMaxPictureBytes)
        return false;
    // Mapped, not read: only the headers and what lies between them are touched.
    HANDLE file = ::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER size = {};
    HANDLE mapping = nullptr;
    if (::GetFileSizeEx(file, &size) && size.QuadPart > 0 && size.QuadPart <= static_cast<LONGLONG>(ZDib::kMaxPictureBytes) * 2)
        mapping = ::CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    ::CloseHandle(file);
    if (!mapping)
        return false;
    bool over = false;
    if (const void* view = ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0)) {
        over = SkinPictureOverBudget(static_cast<const BYTE*>(view), static_cast<size_t>(size.QuadPart), maxBytes);
        ::UnmapViewOfFile(view);
    }
    ::CloseHandle(mapping);
    return over;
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
