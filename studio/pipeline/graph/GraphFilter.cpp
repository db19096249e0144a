/*
 * Builds the graph builder's candidate filters from registry data and decides how candidates are
 * matched and ordered. A candidate's name, class id and "FilterData" bytes come either from a
 * moniker's property bag or from the class key and the filter-category instance key.
 * ExtractFilterData turns those bytes into a merit and (major type, subtype) pairs of input pins,
 * first through the filter mapper's IAMFilterData and otherwise through the bounded
 * DecodeFilterData. Each constructor then lets an explicit merit override the registry one. Create
 * later binds the moniker or creates the class, and the sort and type checks below use m_merit and
 * m_types.
 */
#include "GraphFilter.h"

#include "ComPtr.h"
#include "DShowHelpers.h"

#include <algorithm>
#include <cstring>

namespace {

// {3AE86B20-7BE8-11D1-ABE6-00A0C905F375}: registered one step below MERIT_NORMAL, where it would
// lose to every normal filter of its types; the builder lifts it above them.
constexpr CLSID kRaisedClass = {0x3ae86b20, 0x7be8, 0x11d1, {0xab, 0xe6, 0x00, 0xa0, 0xc9, 0x05, 0xf3, 0x75}};
// The DirectShow filters category, under which registered filters keep their data.
constexpr CLSID kFilterCategory = {0x083863f1, 0x70de, 0x11d0, {0xbd, 0x40, 0x00, 0xa0, 0xc9, 0x11, 0xce, 0x86}};

// Packed layout read by the decoder: a 16-byte header (version at 0, merit at 4, pin count at 8),
// 24-byte pin records (flags at +4, type count at +12, medium count at +16) and 16-byte type
// records (major type offset at +8, subtype offset at +12).
constexpr DWORD kPinFlagOutput = 8; // REG_PINFLAG_B_OUTPUT
constexpr ULONG kHeaderBytes = 16;
constexpr ULONG kPinBytes = 24;
constexpr ULONG kTypeBytes = 16;
constexpr ULONG kMediumBytes = 4;

bool ReadDword(const BYTE* data, ULONG length, ULONG offset, DWORD* value)
{
    // Testing offset > length first keeps length - offset from wrapping. For example, length 10
    // and offset 8 leave only 2 bytes, so the read fails and *value is untouched.
    if (offset > length || length - offset < sizeof(DWORD))
        return false;
    memcpy(value, data + offset, sizeof(DWORD));
    return true;
}

// A GUID is read only when all 16 bytes lie inside the data.
bool GuidAt(const BYTE* data, ULONG length, DWORD offset, GUID* guid)
{
    if (offset > length || length - offset < sizeof(GUID))
        return false;
    memcpy(guid, data + offset, sizeof(GUID));
    return true;
}

} // namespace

// The merit is stored as soon as it is read, and the types are cleared only then. A value cut
// short after the merit still yields a merit and any pairs decoded so far, which ExtractFilterData
// uses.
bool DecodeFilterData(const BYTE* data, ULONG length, FilterDataInfo* info)
{
    DWORD version = 0, merit = 0, pins = 0;
    if (!data || !ReadDword(data, length, 0, &version) || version != 2)
        return false;
    if (!ReadDword(data, length, 4, &merit))
        return false;
    info->meritRead = true;
    info->merit = merit;
    info->types.clear();
    // The pin count may fit within 12 bytes, but pin records start only after the full 16-byte
    // header.
    if (!ReadDword(data, length, 8, &pins) || length < kHeaderBytes)
        return false;

    ULONG offset = kHeaderBytes;
    for (DWORD pin = 0; pin < pins; ++pin) {
        DWORD flags = 0, typeCount = 0, mediumCount = 0;
        // Every advance of offset is checked against length first, so offset never exceeds length
        // and this subtraction cannot wrap.
        if (length - offset < kPinBytes)
            return false;
        ReadDword(data, length, offset + 4, &flags);
        ReadDword(data, length, offset + 12, &typeCount);
        ReadDword(data, length, offset + 16, &mediumCount);
        offset += kPinBytes;
        for (DWORD t = 0; t < typeCount; ++t) {
            if (length - offset < kTypeBytes)
                return false;
            DWORD majorOffset = 0, subOffset = 0;
            ReadDword(data, length, offset + 8, &majorOffset);
            ReadDword(data, length, offset + 12, &subOffset);
            offset += kTypeBytes;
            // The type record is still consumed for output pins so that later records stay
            // aligned. GUID offsets must lie at or past the end of the record just read; a pair
            // pointing backwards is skipped without failing.
            if ((flags & kPinFlagOutput) || majorOffset < offset || subOffset < offset)
                continue;
            GUID major, sub;
            // Both GUIDs must fit before either is stored, so types always holds whole pairs.
            if (GuidAt(data, length, majorOffset, &major) && GuidAt(data, length, subOffset, &sub)) {
                info->types.push_back(major);
                info->types.push_back(sub);
            }
        }
        // Each medium is a 4-byte offset after the pin's media types.
        if (mediumCount > (length - offset) / kMediumBytes)
            return false;
        // The division above bounds mediumCount by the bytes left, so this product cannot
        // overflow. With 10 bytes left, at most 2 media are accepted.
        offset += mediumCount * kMediumBytes;
    }
    return true;
}

namespace {

// Stops at the first entry with a null major or minor type pointer; a null array adds nothing.
void AppendPinTypes(const REGPINTYPES* types, UINT count, std::vector<GUID>* out)
{
    for (UINT i = 0; i < count && types; ++i) {
        if (!types[i].clsMajorType || !types[i].clsMinorType)
            break;
        out->push_back(*types[i].clsMajorType);
        out->push_back(*types[i].clsMinorType);
    }
}

} // namespace

bool ParseFilterDataWithMapper(const BYTE* data, ULONG length, FilterDataInfo* info)
{
    if (!data)
        return false;
    CComPtr<IAMFilterData> parser;
    // A filter mapper is created for every call, and any failure here sends the caller to the
    // direct decoder.
    if (FAILED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IAMFilterData),
                                reinterpret_cast<void**>(&parser))) ||
        !parser)
        return false;
    BYTE* parsed = nullptr;
    if (FAILED(parser->ParseFilterData(const_cast<BYTE*>(data), length, &parsed)) || !parsed)
        return false;
    // The result is the address of a pointer to the unpacked record.
    REGFILTER2* record = *reinterpret_cast<REGFILTER2**>(parsed);
    if (!record)
        return false;
    info->meritRead = true;
    info->merit = record->dwMerit;
    info->types.clear();
    // Version 1 marks output pins with bOutput, version 2 with the output flag. For any other
    // version the merit is still taken, the types stay empty, and the result is true.
    if (record->dwVersion == 1) {
        for (ULONG p = 0; p < record->cPins; ++p) {
            const REGFILTERPINS& pin = record->rgPins[p];
            if (!pin.bOutput)
                AppendPinTypes(pin.lpMediaType, pin.nMediaTypes, &info->types);
        }
    } else if (record->dwVersion == 2) {
        for (ULONG p = 0; p < record->cPins2; ++p) {
            const REGFILTERPINS2& pin = record->rgPins2[p];
            if (!(pin.dwFlags & kPinFlagOutput))
                AppendPinTypes(pin.lpMediaType, pin.nMediaTypes, &info->types);
        }
    }
    // The pairs have already been copied into info, so the unpacked record can go.
    CoTaskMemFree(record);
    return true;
}

// The fallback applies a partly decoded merit and types, but the raised-class lift runs only for
// data read whole. The lift needs m_merit to equal GraphMerit(MERIT_NORMAL - 1) exactly, sub-merit
// bits included. That holds with the default's zero sub-merit, because ApplyMerit keeps the low 16
// bits.
void CGraphFilter::ExtractFilterData(const BYTE* data, ULONG length)
{
    FilterDataInfo info;
    if (ParseFilterDataWithMapper(data, length, &info)) {
        ApplyMerit(info.merit);
        m_types = info.types;
    } else {
        bool complete = DecodeFilterData(data, length, &info);
        if (info.meritRead) {
            ApplyMerit(info.merit);
            m_types = info.types;
        }
        if (!complete)
            return;
    }
    if (IsEqualCLSID(m_clsid, kRaisedClass) && m_merit == GraphMerit(MERIT_NORMAL - 1))
        m_merit = GraphMerit(MERIT_NORMAL + 1);
}

// ---------------------------------------------------------------------------------------------

namespace {

// A registry value as bytes; empty when missing.
std::vector<BYTE> ReadRegistryValue(HKEY root, LPCWSTR subKey, LPCWSTR name, DWORD* type)
{
    std::vector<BYTE> value;
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return value;
    DWORD size = 0;
    // The first query only sizes the buffer. If the second read fails (for instance because the
    // value grew in between), size becomes 0 and the result is empty.
    if (RegQueryValueExW(key, name, nullptr, type, nullptr, &size) == ERROR_SUCCESS && size > 0) {
        value.resize(size);
        if (RegQueryValueExW(key, name, nullptr, type, value.data(), &size) != ERROR_SUCCESS)
            size = 0;
        value.resize(size);
    }
    RegCloseKey(key);
    return value;
}

// A REG_SZ value as text (the stored terminator is optional).
bool ReadRegistryText(HKEY root, LPCWSTR subKey, LPCWSTR name, CString* text)
{
    DWORD type = 0;
    std::vector<BYTE> value = ReadRegistryValue(root, subKey, name, &type);
    if (value.empty() || type != REG_SZ)
        return false;
    // An odd trailing byte is dropped, and wcsnlen cuts at the first terminator. For example,
    // "abc" stored with its terminator is 8 bytes, which gives 4 units and then "abc".
    size_t chars = value.size() / sizeof(WCHAR);
    std::wstring s(reinterpret_cast<const WCHAR*>(value.data()), chars);
    s.resize(wcsnlen(s.c_str(), chars));
    *text = s.c_str();
    return true;
}

} // namespace

// The moniker is kept with a reference that the destructor releases. The display name, friendly
// name, CLSID and FilterData are each optional. ApplyExplicitMerit runs last, so an explicit merit
// beats the registry's.
CGraphRegFilter::CGraphRegFilter(IMoniker* moniker, ULONGLONG merit) : m_moniker(moniker)
{
    if (!m_moniker)
        return;
    m_moniker->AddRef();
    CComPtr<IBindCtx> bindCtx;
    LPOLESTR displayName = nullptr;
    if (SUCCEEDED(CreateBindCtx(0, &bindCtx)) && SUCCEEDED(m_moniker->GetDisplayName(bindCtx, nullptr, &displayName)) &&
        displayName)
        m_displayName = displayName;
    CoTaskMemFree(displayName);

    CComPtr<IPropertyBag> bag;
    if (SUCCEEDED(m_moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag))) && bag) {
        ReadPropertyText(bag, L"FriendlyName", &m_name);
        CString clsid;
        if (ReadPropertyText(bag, L"CLSID", &clsid))
            CLSIDFromString(clsid, &m_clsid);
        VARIANT v;
        VariantInit(&v);
        // Only a one-dimensional byte SAFEARRAY is read; its length is element size times element
        // count.
        if (SUCCEEDED(bag->Read(L"FilterData", &v, nullptr)) && v.vt == (VT_ARRAY | VT_UI1) && v.parray &&
            v.parray->cDims == 1) {
            void* bytes = nullptr;
            if (SUCCEEDED(SafeArrayAccessData(v.parray, &bytes))) {
                ExtractFilterData(static_cast<const BYTE*>(bytes),
                                  v.parray->cbElements * v.parray->rgsabound[0].cElements);
                SafeArrayUnaccessData(v.parray);
            }
        }
        VariantClear(&v);
    }
    ApplyExplicitMerit(merit);
}

CGraphRegFilter::CGraphRegFilter(REFCLSID clsid, ULONGLONG merit)
{
    m_clsid = clsid;
    if (!IsEqualCLSID(clsid, CLSID_NULL)) {
        WCHAR g[kGuidStringChars], category[kGuidStringChars];
        GuidToString(clsid, g, kGuidStringChars);
        GuidToString(kFilterCategory, category, kGuidStringChars);
        CString classKey = CString(L"CLSID\\") + g;
        CString instanceKey = CString(L"CLSID\\") + category + L"\\Instance\\" + g;
        // The class key's default value is the fallback name; the instance's FriendlyName replaces
        // it when present.
        ReadRegistryText(HKEY_CLASSES_ROOT, classKey, nullptr, &m_name);
        CString friendly;
        if (ReadRegistryText(HKEY_CLASSES_ROOT, instanceKey, L"FriendlyName", &friendly))
            m_name = friendly;
        DWORD type = 0;
        std::vector<BYTE> data = ReadRegistryValue(HKEY_CLASSES_ROOT, instanceKey, L"FilterData", &type);
        // FilterData is used only when it is stored as REG_BINARY.
        if (!data.empty() && type == REG_BINARY)
            ExtractFilterData(data.data(), static_cast<ULONG>(data.size()));
    }
    ApplyExplicitMerit(merit);
}

CGraphRegFilter::~CGraphRegFilter()
{
    if (m_moniker)
        m_moniker->Release();
}

void CGraphRegFilter::ApplyExplicitMerit(ULONGLONG merit)
{
    // kGraphMeritDefault means "no explicit merit", so passing that value can never force the
    // default over a registry merit.
    if (merit != kGraphMeritDefault)
        m_merit = merit;
}

HRESULT CGraphRegFilter::Create(IBaseFilter** ppFilter)
{
    if (!ppFilter)
        return E_POINTER;
    *ppFilter = nullptr;
    // After a bind, m_clsid is refreshed from the filter itself (all zero when it does not say).
    // The bind's own success code is returned, while the class path reports every failure as
    // E_FAIL.
    if (m_moniker) {
        HRESULT hr = m_moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(ppFilter));
        if (FAILED(hr))
            return hr;
        if (!*ppFilter)
            return E_FAIL;
        m_clsid = GetFilterClsid(*ppFilter);
        return hr;
    }
    if (IsEqualCLSID(m_clsid, CLSID_NULL))
        return E_FAIL;
    if (FAILED(CoCreateInstance(m_clsid, nullptr, CLSCTX_ALL, IID_IBaseFilter, reinterpret_cast<void**>(ppFilter))) ||
        !*ppFilter)
        return E_FAIL;
    return S_OK;
}

// ---------------------------------------------------------------------------------------------

bool SortFilterBefore(const SortFilter& a, const SortFilter& b)
{
    // Full 64-bit merits are compared, so the sub-merit decides before exactness does.
    if (a.filter->m_merit != b.filter->m_merit)
        return a.filter->m_merit > b.filter->m_merit;
    return a.exact && !b.exact;
}

namespace {

bool MatchOrWildcard(const GUID& a, const GUID& b)
{
    // A zero GUID on either side matches anything.
    return IsEqualGUID(a, b) || IsEqualGUID(a, GUID_NULL) || IsEqualGUID(b, GUID_NULL);
}

bool EqualNonZero(const GUID& a, const GUID& b)
{
    // Two zero GUIDs do not count as equal here.
    return IsEqualGUID(a, b) && !IsEqualGUID(a, GUID_NULL);
}

template <class Match>
bool AnyPairMatches(const std::vector<GUID>& candidateTypes, const std::vector<GUID>& pinTypes, Match match)
{
    // Both GUIDs of one pair must match the same pin pair. A trailing odd element is ignored, and
    // an empty list on either side gives false.
    for (size_t c = 0; c + 1 < candidateTypes.size(); c += 2) {
        for (size_t p = 0; p + 1 < pinTypes.size(); p += 2) {
            if (match(candidateTypes[c], pinTypes[p]) && match(candidateTypes[c + 1], pinTypes[p + 1]))
                return true;
        }
    }
    return false;
}

} // namespace

bool CheckTypes(const std::vector<GUID>& candidateTypes, const std::vector<GUID>& pinTypes)
{
    return AnyPairMatches(candidateTypes, pinTypes, MatchOrWildcard);
}

bool CheckTypesExact(const std::vector<GUID>& candidateTypes, const std::vector<GUID>& pinTypes)
{
    return AnyPairMatches(candidateTypes, pinTypes, EqualNonZero);
}
