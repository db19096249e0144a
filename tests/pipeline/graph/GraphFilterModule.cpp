// zcgraphfilters.dll: the graph builder's test filters as a registered filter module. Besides the
// filters it registers a byte pattern for its stream subtype, so that the system's file source
// recognises test files beginning "ZCGM".
#include "dsbase.h"

#include "GraphFakes.h"
#include "GraphTestIds.h"

#include <array>

namespace {

// Indices 0 to 12 of GraphFakeSpecs() are read below, so that table needs at least this many
// entries.
constexpr size_t kClasses = 13;

// The setup records for one class; they live in g_classes because the registration templates keep
// pointers into them.
struct ModuleClass {
    AMOVIESETUP_MEDIATYPE type;
    AMOVIESETUP_PIN pin;
    AMOVIESETUP_FILTER filter;
};
std::array<ModuleClass, kClasses> g_classes{};

// One creation function per index, since a factory template holds a plain function pointer with no
// room to carry the spec.
template <size_t I>
CUnknown* CALLBACK NewFake(LPUNKNOWN pUnk, HRESULT* phr)
{
    return CreateGraphFakeInstance(*GraphFakeSpecs()[I].clsid, pUnk, phr);
}

template <size_t... I>
std::array<CFactoryTemplate, kClasses> MakeTemplates(std::index_sequence<I...>)
{
    // The static_assert keeps the index pack and the array size equal; each template names its
    // spec's class and points at that class's filter record.
    static_assert(sizeof...(I) == kClasses);
    return {CFactoryTemplate{GraphFakeSpecs()[I].name, GraphFakeSpecs()[I].clsid, NewFake<I>, nullptr,
                             &g_classes[I].filter}...};
}

void DescribeClasses()
{
    for (size_t i = 0; i < kClasses; ++i) {
        const FakeFilterSpec& spec = GraphFakeSpecs()[i];
        ModuleClass& c = g_classes[i];
        c.type = {&spec.inMajor, &spec.registeredSubtype};
        // One input pin that is not rendered, not optional and not many, with one media type; a
        // registeredSubtype of GUID_NULL registers it for any subtype.
        c.pin = {L"In", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &c.type};
        c.filter = {spec.clsid, spec.name, spec.merit, 1, &c.pin};
    }
}

const WCHAR kMediaTypeKey[] =
    L"Media Type\\{E436EB83-524F-11CE-9F53-0020AF0BA770}\\{5E0A7C31-91D2-4B6E-8F40-2C176A3D0018}";

} // namespace

CFactoryTemplate g_Templates[kClasses];
int g_cTemplates = kClasses;

namespace {
// Runs as a static constructor at module load, so the templates are filled before registration or
// the class factory reads them.
struct FillTemplates {
    FillTemplates()
    {
        DescribeClasses();
        auto templates = MakeTemplates(std::make_index_sequence<kClasses>{});
        for (size_t i = 0; i < kClasses; ++i)
            g_Templates[i] = templates[i];
    }
} g_fill;
} // namespace

STDAPI DllRegisterServer()
{
    HRESULT hr = AMovieDllRegisterServer2(TRUE);
    if (FAILED(hr))
        return hr;
    // The file source's pattern: offset 0, 4 bytes, no mask, "ZCGM"; read by the system's Async File Source.
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, kMediaTypeKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return E_FAIL;
    const WCHAR pattern[] = L"0,4,,5A43474D";
    const WCHAR source[] = L"{E436EBB5-524F-11CE-9F53-0020AF0BA770}";
    // sizeof counts the terminating null, which REG_SZ data includes; the second value is written
    // only if the first one succeeded.
    LONG r = RegSetValueExW(key, L"0", 0, REG_SZ, reinterpret_cast<const BYTE*>(pattern), sizeof(pattern));
    if (r == ERROR_SUCCESS)
        r = RegSetValueExW(key, L"Source Filter", 0, REG_SZ, reinterpret_cast<const BYTE*>(source), sizeof(source));
    RegCloseKey(key);
    return r == ERROR_SUCCESS ? S_OK : E_FAIL;
}

STDAPI DllUnregisterServer()
{
    // The pattern key is removed first and its result ignored, so unregistering still goes on when
    // the key was never written.
    RegDeleteKeyW(HKEY_CLASSES_ROOT, kMediaTypeKey);
    return AMovieDllRegisterServer2(FALSE);
}

extern "C" LONG WINAPI ZcGraphLiveFilters()
{
    return GraphFakesAlive();
}

BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID pv)
{
    if (dwReason == DLL_PROCESS_ATTACH)
        DisableThreadLibraryCalls(hInstance);
    return DllEntryPoint(hInstance, dwReason, pv);
}
