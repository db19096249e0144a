/*
 * Load resolves the library's entry points and makes the encoder and parameter objects. Init then
 * sizes the encoder and makes the picture and buffer objects, and IsStarted reports that it has
 * run. Encode points the buffer object at the caller's output, codes one picture (or drains one
 * when planes is null), and scans the output for sequence and picture parameter sets. GetExtraData
 * builds the decoder configuration record from those sets and keeps it until Close. Close deletes
 * every object through the library's own delete functions before Unload frees the library.
 */
#include "ZUmcH264Lib.h"

#include <algorithm>

#include "ZCodecLoader.h"

namespace {

// Offset of the next 00 00 01 at or after from; size when none.
LONG NextStartCode(const BYTE* data, LONG size, LONG from)
{
    // i + 2 < size keeps the three-byte compare inside the buffer; for size 5, at most offsets
    // from through 2 are checked.
    for (LONG i = from; i + 2 < size; i++)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1)
            return i;
    return size;
}

// A duplicate (same length and bytes) or a full list leaves the list unchanged, so sets the
// encoder emits again are held once.
void AddDistinct(std::vector<std::vector<BYTE>>* list, size_t limit, const BYTE* unit, LONG length)
{
    if (list->size() >= limit)
        return;
    for (const std::vector<BYTE>& held : *list)
        if (held.size() == (size_t)length && std::equal(held.begin(), held.end(), unit))
            return;
    list->emplace_back(unit, unit + length);
}

}  // namespace

// Close calls this last, after the objects the library made have been deleted through its
// pointers.
void ZUmcH264Lib::Unload()
{
    if (m_module)
        FreeLibrary(m_module);
    m_module = nullptr;
    m_createEncoder = nullptr;
    m_deleteEncoder = nullptr;
    m_createParams = nullptr;
    m_deleteParams = nullptr;
    m_createVideoData = nullptr;
    m_deleteVideoData = nullptr;
    m_createMediaData = nullptr;
    m_deleteMediaData = nullptr;
}

BOOL ZUmcH264Lib::Load()
{
    // While a module is held, the objects already made stay bound to it.
    if (m_module)
        return FALSE;
    m_module = LoadCodecLibrary("umc_h264.dll", nullptr);
    // The && chain stops at the first missing entry point and leaves the later pointers null,
    // which Close tolerates.
    const bool all = m_module && ResolveCodecFunction(m_module, "CreateUmcH264Encoder", &m_createEncoder) &&
                     ResolveCodecFunction(m_module, "DeleteUmcH264Encoder", &m_deleteEncoder) &&
                     ResolveCodecFunction(m_module, "CreateUmcH264EncoderParams", &m_createParams) &&
                     ResolveCodecFunction(m_module, "DeleteUmcH264EncoderParams", &m_deleteParams) &&
                     ResolveCodecFunction(m_module, "CreateUmcVideoData", &m_createVideoData) &&
                     ResolveCodecFunction(m_module, "DeleteUmcVideoData", &m_deleteVideoData) &&
                     ResolveCodecFunction(m_module, "CreateUmcMediaData", &m_createMediaData) &&
                     ResolveCodecFunction(m_module, "DeleteUmcMediaData", &m_deleteMediaData);
    if (all) {
        m_encoder = m_createEncoder();
        m_params = m_createParams();
    }
    // Any failure goes through Close, which deletes whichever of the encoder and parameters exist
    // and unloads, so a failed Load leaves nothing loaded.
    if (!all || !m_encoder || !m_params) {
        Close();
        return FALSE;
    }
    return TRUE;
}

HRESULT ZUmcH264Lib::Init(int width, int height, int level)
{
    // m_videoData is the started flag, so a second Init before Close is refused.
    if (!m_encoder || !m_params || m_videoData || width <= 0 || height <= 0)
        return E_FAIL;
    ZUmcH264Settings* s = m_params->Settings();
    s->width = width;
    s->height = height;
    // The size goes into the parameter object before the encoder's Init reads it.
    if (m_encoder->Init(m_params) != ZUMC_OK)
        return E_FAIL;
    m_videoData = m_createVideoData();
    if (!m_videoData || m_videoData->Init(width, height, ZUMC_YUV420, 0) != ZUMC_OK)
        return E_FAIL;
    m_mediaData = m_createMediaData();
    if (!m_mediaData)
        return E_FAIL;
    // Kept for Encode's plane sizes and for the level byte of the record.
    m_height = height;
    m_level = level;
    return S_OK;
}

HRESULT ZUmcH264Lib::Encode(const ZYuvPicture* planes, BYTE* output, LONG size, ZVideoEncodeResult* result)
{
    if (!m_encoder || !m_videoData || !m_mediaData || !output || size <= 0 || !result)
        return E_FAIL;
    *result = ZVideoEncodeResult();
    // The buffer object writes straight into the caller's output; its data size is reset so
    // GetDataSize counts only this call's bytes.
    m_mediaData->SetBuffer(output, (size_t)size);
    m_mediaData->SetDataSize(0);
    m_videoData->SetFrameType(0);
    m_videoData->SetTime(0.0, 0.0);
    m_videoData->SetPictureStructure(ZUMC_PICTURE_FRAME);
    int status;
    if (planes) {
        // Chroma rows round up for an odd height: 481 rows of luma give 241 of each chroma plane.
        const int chromaRows = (m_height + 1) / 2;
        m_videoData->SetPlane(0, planes->y, planes->yPitch, (size_t)planes->yPitch * m_height);
        m_videoData->SetPlane(1, planes->u, planes->uPitch, (size_t)planes->uPitch * chromaRows);
        m_videoData->SetPlane(2, planes->v, planes->vPitch, (size_t)planes->vPitch * chromaRows);
        status = m_encoder->GetFrame(m_videoData, m_mediaData);
        if (status != ZUMC_OK)
            return E_FAIL;
    } else {
        // When draining, ZUMC_ERR_NOT_ENOUGH_DATA means nothing is held back; it returns S_OK with
        // size 0.
        status = m_encoder->GetFrame(nullptr, m_mediaData);
        if (status != ZUMC_OK && status != ZUMC_ERR_NOT_ENOUGH_DATA)
            return E_FAIL;
    }
    const size_t produced = status == ZUMC_OK ? m_mediaData->GetDataSize() : 0;
    // A byte count above the buffer given is refused.
    if (produced > (size_t)size)
        return E_FAIL;
    result->size = (LONG)produced;
    switch (m_mediaData->GetFrameType()) {
    case ZUMC_FRAME_I:
        result->frameType = ZFRAME_I;
        result->syncPoint = 1;
        break;
    case ZUMC_FRAME_P:
        result->frameType = ZFRAME_P;
        break;
    case ZUMC_FRAME_B:
        result->frameType = ZFRAME_B;
        break;
    default:
        break;
    }
    // Every output is scanned, so the sets are taken from whichever output carries them.
    CollectParameterSets(output, result->size);
    return S_OK;
}

void ZUmcH264Lib::CollectParameterSets(const BYTE* data, LONG size)
{
    if (!data || size <= 0)
        return;
    LONG start = NextStartCode(data, size, 0);
    // start reaches size once no further start code exists; each pass handles the unit between two
    // start codes.
    while (start < size) {
        const LONG unit = start + 3;
        const LONG next = NextStartCode(data, size, unit);
        // The zero bytes before the next start code (a four-byte code's first, trailing zeros)
        // belong to no unit.
        LONG end = next;
        // For bytes X 00 00 00 01, next lands on the second 00 and this trim drops the first, so
        // the unit ends at X.
        while (end > unit && data[end - 1] == 0)
            end--;
        if (end > unit) {
            // The low five bits of the NAL header byte are the unit type.
            const int type = data[unit] & 0x1F;
            if (type == 7 || type == 13)
                AddDistinct(&m_sps, MAX_SPS, data + unit, end - unit);
            else if (type == 8)
                AddDistinct(&m_pps, MAX_PPS, data + unit, end - unit);
        }
        // The next pass begins at this start code, so NextStartCode is not called for it again.
        start = next;
    }
}

std::vector<BYTE> ZUmcH264Lib::BuildAvcDecoderConfig() const
{
    std::vector<BYTE> record;
    if (m_sps.empty() || m_pps.empty())
        return record;
    // The record names the level the caller gave, or the first sequence set's own.
    int level = m_level;
    // Byte 3 of a sequence set (after the header, profile and constraint bytes) is level_idc.
    if (level <= 0 && m_sps.front().size() > 3)
        level = m_sps.front()[3];
    // Version 1, baseline profile, compatibility 0xC0, the level, 0xFF (four-byte NAL lengths),
    // and 0xE0, whose low five bits receive the sequence set count.
    record = {1, ZUMC_PROFILE_BASELINE, 0xC0, (BYTE)level, 0xFF, 0xE0};
    auto append = [&record](const std::vector<std::vector<BYTE>>& list, size_t limit, size_t countAt) {
        size_t count = 0;
        for (const std::vector<BYTE>& set : list) {
            // The + 1 keeps room for the picture count byte. A set that would overflow stops the
            // list, so the sets after it are left out too.
            if (count == limit || set.size() > 0xFFFF || record.size() + 2 + set.size() + 1 > RECORD_SIZE)
                break;
            record.push_back((BYTE)(set.size() >> 8));
            record.push_back((BYTE)set.size());
            record.insert(record.end(), set.begin(), set.end());
            count++;
        }
        // OR keeps the reserved high bits of the sequence count byte; the picture count byte
        // starts at 0.
        record[countAt] |= (BYTE)count;
    };
    // 31 is the most a five-bit count holds.
    append(m_sps, 31, 5);
    const size_t ppsCountAt = record.size();
    record.push_back(0);
    append(m_pps, 255, ppsCountAt);
    return record;
}

const BYTE* ZUmcH264Lib::GetExtraData(LONG* length)
{
    // Built on the first call that has sets; while none are held it stays empty and is tried
    // again.
    if (m_record.empty())
        m_record = BuildAvcDecoderConfig();
    if (length)
        *length = (LONG)m_record.size();
    return m_record.empty() ? nullptr : m_record.data();
}

void ZUmcH264Lib::Close()
{
    // A delete pointer is null only when Load stopped before making that object.
    if (m_encoder && m_deleteEncoder)
        m_deleteEncoder(m_encoder);
    m_encoder = nullptr;
    if (m_params && m_deleteParams)
        m_deleteParams(m_params);
    m_params = nullptr;
    if (m_videoData) {
        // The picture object is closed before it is deleted.
        m_videoData->Close();
        if (m_deleteVideoData)
            m_deleteVideoData(m_videoData);
    }
    m_videoData = nullptr;
    if (m_mediaData && m_deleteMediaData)
        m_deleteMediaData(m_mediaData);
    m_mediaData = nullptr;
    // Clearing the sets and the record lets a following Load and Init start from nothing.
    m_sps.clear();
    m_pps.clear();
    m_record.clear();
    m_level = 0;
    m_height = 0;
    Unload();
}
