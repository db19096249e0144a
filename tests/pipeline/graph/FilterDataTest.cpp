// "FilterData" registry values: blobs written by Wine's own filter mapper decode to the same
// (major type, subtype) pairs and merit through the mapper's parser and through our direct
// reading; cut or damaged blobs are never read past their end.
#include "GraphFilter.h"

#include "ComPtr.h"
#include "DShowHelpers.h"
#include "GraphTestIds.h"
#include "GraphTestSupport.h"

#include <cstdint>

namespace {

// The class registered and unregistered around each blob read.
constexpr CLSID kProbeClass = ZC_GRAPH_GUID(0x70);
// The one class whose merit the candidate raises, as CandidatesTakeTheMerit… shows.
constexpr CLSID kRaisedClass = {0x3ae86b20, 0x7be8, 0x11d1, {0xab, 0xe6, 0x00, 0xa0, 0xc9, 0x05, 0xf3, 0x75}};

// Registers the record through Wine's mapper and reads back the value it wrote.
std::vector<BYTE> RegisteredFilterData(const REGFILTER2& record)
{
    // Empty on any failure; each caller asserts a non-empty blob.
    std::vector<BYTE> blob;
    CComPtr<IFilterMapper2> mapper;
    if (FAILED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2, reinterpret_cast<void**>(&mapper))))
        return blob;
    // With no category given, the mapper registers under the legacy filter category, which is the
    // key read below.
    if (FAILED(mapper->RegisterFilter(kProbeClass, L"ZC FilterData probe", nullptr, nullptr, nullptr, &record)))
        return blob;
    WCHAR category[kGuidStringChars], probe[kGuidStringChars];
    GuidToString(CLSID_LegacyAmFilterCategory, category, kGuidStringChars);
    GuidToString(kProbeClass, probe, kGuidStringChars);
    std::wstring key = std::wstring(L"CLSID\\") + category + L"\\Instance\\" + probe;
    // The first call asks only for the size; the second fills the buffer and empties it on
    // failure.
    DWORD size = 0;
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), L"FilterData", RRF_RT_REG_BINARY, nullptr, nullptr, &size) == ERROR_SUCCESS) {
        blob.resize(size);
        if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), L"FilterData", RRF_RT_REG_BINARY, nullptr, blob.data(), &size) != ERROR_SUCCESS)
            blob.clear();
    }
    // Unregistered after the read, so the probe entry does not outlive the call.
    mapper->UnregisterFilter(nullptr, nullptr, kProbeClass);
    return blob;
}

// A named GUID_NULL whose address can go into the pin type tables; a null major or subtype there
// is a wildcard.
const GUID kNull = GUID_NULL;
const REGPINTYPES kTypesAWild[] = {{&MEDIATYPE_ZcGraph, &SUBTYPE_ZcA}, {&MEDIATYPE_ZcGraph, &kNull}};
const REGPINTYPES kTypesB[] = {{&MEDIATYPE_ZcGraph, &SUBTYPE_ZcB}};
const REGPINTYPES kTypesStream[] = {{&MEDIATYPE_Stream, &SUBTYPE_ZcStream}};
const REGPINTYPES kTypesC[] = {{&MEDIATYPE_ZcGraph, &SUBTYPE_ZcC}};
const REGPINTYPES kTypesAny[] = {{&kNull, &kNull}};
const REGPINMEDIUM kMediums[] = {{MEDIATYPE_ZcGraph, 1, 2}, {SUBTYPE_ZcG, 3, 4}};

// Version 2: an input with two mediums before another input, as capture filters register.
const REGFILTERPINS2 kPins2[] = {
    {0, 1, 2, kTypesAWild, 2, kMediums, nullptr},
    {REG_PINFLAG_B_OUTPUT, 1, 1, kTypesB, 0, nullptr, nullptr},
    {0, 1, 1, kTypesStream, 1, kMediums, nullptr},
};
// Version 1: outputs named by bOutput, a full wildcard input.
const REGFILTERPINS kPins1[] = {
    {const_cast<LPWSTR>(L"In"), FALSE, FALSE, FALSE, FALSE, &kNull, nullptr, 1, kTypesC},
    {const_cast<LPWSTR>(L"Out"), FALSE, TRUE, FALSE, FALSE, &kNull, nullptr, 1, kTypesB},
    {const_cast<LPWSTR>(L"Any"), FALSE, FALSE, FALSE, FALSE, &kNull, nullptr, 1, kTypesAny},
};

struct BlobCase {
    const char* what;
    REGFILTER2 record;
    std::vector<GUID> pairs;
};

std::vector<BlobCase> BlobCases()
{
    REGFILTER2 v2{};
    v2.dwVersion = 2;
    v2.dwMerit = 0x00600123;
    // Expected pairs below hold only the input pins' types, as alternating major type and subtype;
    // the output's kTypesB pair is absent in both cases.
    v2.cPins2 = 3;
    v2.rgPins2 = kPins2;
    REGFILTER2 v1{};
    v1.dwVersion = 1;
    v1.dwMerit = MERIT_NORMAL - 1;
    v1.cPins = 3;
    v1.rgPins = kPins1;
    return {
        {"version 2 with mediums and wildcards", v2,
         {MEDIATYPE_ZcGraph, SUBTYPE_ZcA, MEDIATYPE_ZcGraph, GUID_NULL, MEDIATYPE_Stream, SUBTYPE_ZcStream}},
        {"version 1", v1, {MEDIATYPE_ZcGraph, SUBTYPE_ZcC, GUID_NULL, GUID_NULL}},
    };
}

// Two pages, the second without access: data placed at the end of the first cannot be read past.
class GuardedBlock {
public:
    GuardedBlock()
    {
        SYSTEM_INFO si;
        GetSystemInfo(&si);
        m_page = si.dwPageSize;
        // Two pages reserved and committed together, so the guard page directly follows the first.
        m_base = static_cast<BYTE*>(VirtualAlloc(nullptr, 2 * m_page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD old;
        if (m_base)
            VirtualProtect(m_base + m_page, m_page, PAGE_NOACCESS, &old);
    }
    ~GuardedBlock()
    {
        if (m_base)
            VirtualFree(m_base, 0, MEM_RELEASE);
    }
    // Copying is deleted because the object owns the allocation freed in the destructor.
    GuardedBlock(const GuardedBlock&) = delete;
    GuardedBlock& operator=(const GuardedBlock&) = delete;

    bool Valid() const { return m_base != nullptr; }
    // The bytes, ending where the no-access page begins.
    const BYTE* Place(const BYTE* data, size_t length)
    {
        // length must not exceed one page; with length 0 the pointer is the guard page's first
        // byte.
        BYTE* at = m_base + m_page - length;
        memcpy(at, data, length);
        return at;
    }

private:
    BYTE* m_base = nullptr;
    size_t m_page = 0;
};

class TestCandidate : public CGraphFilter {
public:
    // Stubbed only to make the class concrete; the tests call ExtractFilterData alone.
    HRESULT Create(IBaseFilter**) override { return E_NOTIMPL; }
};

using FilterDataTest = GraphComTest;

TEST_F(FilterDataTest, MapperBlobsDecodeToTheSamePairsAndMeritBothWays)
{
    for (const BlobCase& c : BlobCases()) {
        SCOPED_TRACE(c.what);
        std::vector<BYTE> blob = RegisteredFilterData(c.record);
        ASSERT_FALSE(blob.empty());

        FilterDataInfo parsed;
        // The mapper's parse is one reference, and the direct decode below must agree with it on
        // merit and pairs.
        ASSERT_TRUE(ParseFilterDataWithMapper(blob.data(), static_cast<ULONG>(blob.size()), &parsed));
        EXPECT_EQ(parsed.merit, c.record.dwMerit);
        EXPECT_EQ(parsed.types, c.pairs);

        FilterDataInfo decoded;
        EXPECT_TRUE(DecodeFilterData(blob.data(), static_cast<ULONG>(blob.size()), &decoded));
        EXPECT_TRUE(decoded.meritRead);
        EXPECT_EQ(decoded.merit, c.record.dwMerit);
        EXPECT_EQ(decoded.types, c.pairs);
    }
}

TEST_F(FilterDataTest, CandidatesTakeTheMeritKeepTheirSubMeritAndRaiseOneClass)
{
    // The version 1 record, registered with merit MERIT_NORMAL - 1.
    REGFILTER2 record = BlobCases()[1].record; // MERIT_NORMAL - 1
    std::vector<BYTE> blob = RegisteredFilterData(record);
    ASSERT_FALSE(blob.empty());
    struct Case {
        const char* what;
        CLSID clsid;
        ULONGLONG meritBefore;
        ULONGLONG meritAfter;
    } cases[] = {
        {"the raised class", kRaisedClass, kGraphMeritDefault, GraphMerit(MERIT_NORMAL + 1)},
        {"any other class", kProbeClass, kGraphMeritDefault, GraphMerit(MERIT_NORMAL - 1)},
        {"a sub-merit is kept (and the raise wants the exact merit)", kRaisedClass, kGraphMeritDefault | 0x1234,
         GraphMerit(MERIT_NORMAL - 1) | 0x1234},
    };
    for (const Case& c : cases) {
        TestCandidate candidate;
        candidate.m_clsid = c.clsid;
        candidate.m_merit = c.meritBefore;
        candidate.ExtractFilterData(blob.data(), static_cast<ULONG>(blob.size()));
        EXPECT_EQ(candidate.m_merit, c.meritAfter) << c.what;
        // Four GUIDs are the two input pairs of the version 1 record.
        EXPECT_EQ(candidate.m_types.size(), 4u) << c.what;
    }
}

bool IsExpectedPair(const std::vector<GUID>& pairs, const GUID& major, const GUID& sub)
{
    // Walks alternating major and subtype entries; a trailing odd entry is ignored.
    for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
        if (IsEqualGUID(pairs[i], major) && IsEqualGUID(pairs[i + 1], sub))
            return true;
    }
    return false;
}

TEST_F(FilterDataTest, EveryCutOfABlobIsReadWithinItsEnd)
{
    GuardedBlock guard;
    ASSERT_TRUE(guard.Valid());
    for (const BlobCase& c : BlobCases()) {
        SCOPED_TRACE(c.what);
        std::vector<BYTE> blob = RegisteredFilterData(c.record);
        ASSERT_FALSE(blob.empty());
        // Every prefix from 0 bytes up to the whole blob, each ending right before the guard page.
        for (size_t length = 0; length <= blob.size(); ++length) {
            FilterDataInfo info;
            bool complete = DecodeFilterData(guard.Place(blob.data(), length), static_cast<ULONG>(length), &info);
            // The merit counts as read exactly when at least 8 bytes are present.
            EXPECT_EQ(info.meritRead, length >= 8) << length;
            // A cut blob may yield fewer pairs, but each one must be a pair of the full blob.
            for (size_t i = 0; i + 1 < info.types.size(); i += 2)
                EXPECT_TRUE(IsExpectedPair(c.pairs, info.types[i], info.types[i + 1])) << "cut at " << length;
            if (length == blob.size()) {
                EXPECT_TRUE(complete);
                EXPECT_EQ(info.types, c.pairs);
            }
        }
    }
}

TEST_F(FilterDataTest, DamagedBlobsAreReadWithinTheirEnd)
{
    GuardedBlock guard;
    ASSERT_TRUE(guard.Valid());
    std::vector<BYTE> blob = RegisteredFilterData(BlobCases()[0].record);
    ASSERT_FALSE(blob.empty());
    const uint32_t size = static_cast<uint32_t>(blob.size());
    // Counts and offsets that point at or across the end.
    const uint32_t nasty[] = {0, 1, 0xFFFFFFFF, 0x7FFFFFFF, size, size - 1, size - 8, size - 15, size - 16, 16, 40};
    uint32_t seed = 0x2545F491;
    auto next = [&seed] {
        // A linear congruential step with a fixed seed, so every run damages the blob the same
        // way; the low 8 bits are dropped.
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int round = 0; round < 4000; ++round) {
        std::vector<BYTE> damaged = blob;
        // One to three changes per round.
        int changes = 1 + static_cast<int>(next() % 3);
        for (int i = 0; i < changes; ++i) {
            // Half of the changes set one byte at random; the others write a value from nasty at a
            // 4-byte aligned offset that still fits inside the blob.
            if (next() % 2) {
                damaged[next() % damaged.size()] = static_cast<BYTE>(next());
            } else {
                uint32_t value = nasty[next() % (sizeof(nasty) / sizeof(nasty[0]))];
                size_t at = (next() % (damaged.size() / 4)) * 4;
                memcpy(damaged.data() + at, &value, sizeof(value));
            }
        }
        // A quarter of the rounds also cut the damaged blob to a random length.
        size_t length = next() % 4 == 0 ? next() % (damaged.size() + 1) : damaged.size();
        FilterDataInfo info;
        DecodeFilterData(guard.Place(damaged.data(), length), static_cast<ULONG>(length), &info);
    }
    // Reaching this line means no decode touched the guard page, whatever it returned.
    SUCCEED() << "no read left the block";
}

} // namespace
