/*
 * Copies and clones the studio's source objects and frees the source list. Each assignment copies
 * the base fields through CopySourceFields and then its own fields, and the live source's copy
 * first runs the file source's. CloneSource allocates the most derived known kind with new and
 * assigns into it, and the caller owns the result.
 */
#include "ZevCastSource.h"

void CZevCastSource::CopySourceFields(const CZevCastSource& other)
{
    sTitle = other.sTitle;
    sSubtitlePath = other.sSubtitlePath;
    nFileWrite = other.nFileWrite;
}

CZevCastDevice& CZevCastDevice::operator=(const CZevCastDevice& other)
{
    CopySourceFields(other);
    for (int i = 0; i < 2; ++i) {
        sDisplayName[i] = other.sDisplayName[i];
        sFriendlyName[i] = other.sFriendlyName[i];
    }
    return *this;
}

CZevCastFile& CZevCastFile::operator=(const CZevCastFile& other)
{
    CopySourceFields(other);
    nMediaKind = other.nMediaKind;
    sPath = other.sPath;
    rtStart = other.rtStart;
    rtStop = other.rtStop;
    bActiveAudio = other.bActiveAudio;
    return *this;
}

CZevCastLive& CZevCastLive::operator=(const CZevCastLive& other)
{
    CZevCastFile::operator=(other);
    bUseInputAudio = other.bUseInputAudio;
    sInputAudioDisplayName = other.sInputAudioDisplayName;
    sInputAudioFriendlyName = other.sInputAudioFriendlyName;
    bUseOutputAudio = other.bUseOutputAudio;
    sOutputAudioDisplayName = other.sOutputAudioDisplayName;
    sOutputAudioFriendlyName = other.sOutputAudioFriendlyName;
    return *this;
}

namespace {

template <class T>
CZevCastSource* CloneAs(const T& source)
{
    T* copy = new T;
    *copy = source;
    return copy;
}

} // namespace

CZevCastSource* CloneSource(const CZevCastSource* source)
{
    // Live is tested before file because a live source also casts to a file source, which would
    // drop its audio fields.
    if (const auto* live = dynamic_cast<const CZevCastLive*>(source))
        return CloneAs(*live);
    if (const auto* file = dynamic_cast<const CZevCastFile*>(source))
        return CloneAs(*file);
    if (const auto* device = dynamic_cast<const CZevCastDevice*>(source))
        return CloneAs(*device);
    // Null fails every cast and is caught here. A plain base object is copied field by field
    // because its operator= is deleted.
    if (!source)
        return nullptr;
    auto* copy = new CZevCastSource;
    copy->sTitle = source->sTitle;
    copy->sSubtitlePath = source->sSubtitlePath;
    copy->nFileWrite = source->nFileWrite;
    return copy;
}

// Each entry's destructor deletes its source, and null pointers are skipped by delete.
void CSourceInfoArray::RemoveAll()
{
    for (INT_PTR i = 0; i < GetSize(); ++i)
        delete GetAt(i);
    CPtrArray::RemoveAll();
}
