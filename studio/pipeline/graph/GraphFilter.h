// Candidate filters of the graph builder: what a registered (or caller-made) filter offers, read
// from its registry entry, with its 64-bit merit, and how candidates are matched and ordered.
#pragma once

#include "dsbase.h"
#include "framework.h"

#include <vector>

// The merit of a candidate: the DirectShow merit in bits 16-63, a sub-merit in bits 0-15.
constexpr ULONGLONG GraphMerit(DWORD merit)
{
    return static_cast<ULONGLONG>(merit) << 16;
}
// A candidate made without an explicit merit; also the least merit an override filter is offered at.
constexpr ULONGLONG kGraphMeritDefault = GraphMerit(MERIT_DO_NOT_USE + 1);
// Every blocked filter.
constexpr ULONGLONG kGraphMeritBlocked = GraphMerit(MERIT_DO_NOT_USE);

// The filter mapper's packing of registry filter data (documented, not in the toolchain's headers).
MIDL_INTERFACE("97F7C4D4-547B-4A5F-8332-536430AD2E4D")
IAMFilterData : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE ParseFilterData(BYTE* rgbFilterData, ULONG cb, BYTE** prgbRegFilter2) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateFilterData(REGFILTER2* prf2, BYTE** prgbFilterData, ULONG* pcb) = 0;
};
__CRT_UUID_DECL(IAMFilterData, 0x97f7c4d4, 0x547b, 0x4a5f, 0x83, 0x32, 0x53, 0x64, 0x30, 0xad, 0x2e, 0x4d)

// What a "FilterData" registry value says: the merit (when it got that far) and the (major type,
// subtype) pairs of the input pins' media types.
struct FilterDataInfo {
    bool meritRead = false;
    DWORD merit = 0;
    std::vector<GUID> types; // consecutive pairs
};

// Reads the packed value directly, never past data + length. False when the value ended early or
// is not of version 2; info then holds what was read before.
bool DecodeFilterData(const BYTE* data, ULONG length, FilterDataInfo* info);
// Reads it through the filter mapper's IAMFilterData; false when that cannot parse it.
bool ParseFilterDataWithMapper(const BYTE* data, ULONG length, FilterDataInfo* info);

// A candidate filter: abstract, a derived class knows how to make the filter.
class CGraphFilter {
public:
    CGraphFilter() = default;
    virtual ~CGraphFilter() = default;
    CGraphFilter(const CGraphFilter&) = delete;
    CGraphFilter& operator=(const CGraphFilter&) = delete;

    // A new filter with a reference; E_POINTER for a null out pointer.
    virtual HRESULT Create(IBaseFilter** ppFilter) = 0;

    // A registry merit replaces bits 16-63 and keeps the sub-merit.
    void ApplyMerit(DWORD merit) { m_merit = GraphMerit(merit) | (m_merit & 0xFFFF); }
    // Takes merit and input types from a "FilterData" value (the mapper's parser first).
    void ExtractFilterData(const BYTE* data, ULONG length);

    CString m_name;
    ULONGLONG m_merit = kGraphMeritDefault;
    CLSID m_clsid = CLSID_NULL;
    std::vector<GUID> m_types; // (major type, subtype) pairs; a zero GUID is a wildcard
    LONG m_extraRefs = 0;      // raised while an override filter is lent to a candidate list
};

// A candidate from the registry: from a filter moniker, or from a class id.
class CGraphRegFilter : public CGraphFilter {
public:
    CGraphRegFilter(IMoniker* moniker, ULONGLONG merit = kGraphMeritDefault);
    CGraphRegFilter(REFCLSID clsid, ULONGLONG merit = kGraphMeritDefault);
    ~CGraphRegFilter() override;

    HRESULT Create(IBaseFilter** ppFilter) override;

    CString m_displayName;
    IMoniker* m_moniker = nullptr; // held

private:
    void ApplyExplicitMerit(ULONGLONG merit);
};

// One candidate as ordered by the builder.
struct SortFilter {
    CGraphFilter* filter;
    BOOL exact;
};

// Higher merit first; on equal merit an exact type match first. Ties have no defined order.
bool SortFilterBefore(const SortFilter& a, const SortFilter& b);

// Some candidate pair and some pin pair match, a zero GUID on either side matching anything.
bool CheckTypes(const std::vector<GUID>& candidateTypes, const std::vector<GUID>& pinTypes);
// Some candidate pair and some pin pair are equal and non-zero in both GUIDs.
bool CheckTypesExact(const std::vector<GUID>& candidateTypes, const std::vector<GUID>& pinTypes);
