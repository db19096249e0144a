// The graph builder's test filters: decoders and renderers driven by one table (the module
// registers them, the tests create some in-process too), and a source whose pins, stream builder
// and current file each case sets. Every fake counts itself while alive, so a test can see that
// none outlives its graph.
#pragma once

#include "dsbase.h"

#include <string>
#include <vector>

enum class FakeRole { Transform, Renderer, Uncreatable };

struct FakeFilterSpec {
    const CLSID* clsid;
    const WCHAR* name;
    FakeRole role;
    GUID inMajor;
    std::vector<GUID> accepts; // input subtypes taken; empty takes every subtype of inMajor
    GUID outSubtype;           // transforms: the output, under MEDIATYPE_ZcGraph
    DWORD merit;
    GUID registeredSubtype;    // what the registry says the input takes (GUID_NULL: any)
    bool refusesPrivateFormat = false; // a stream parser: not with FORMAT_ZcPrivate
};

// The module's registered classes, in registration order.
const std::vector<FakeFilterSpec>& GraphFakeSpecs();
const FakeFilterSpec* FindGraphFakeSpec(REFCLSID clsid);

// A new filter of the spec with a reference; null for the uncreatable role.
IBaseFilter* CreateGraphFake(const FakeFilterSpec& spec);
// The decoder of A (CLSID_ZcDecAB) answering IPropertyBag: each property written to it is kept
// in writes as "name=true" (a VT_BOOL true) or "name=other", with " after connecting" when its
// input was already connected.
IBaseFilter* CreateGraphFakeWrappedDecoder(std::vector<std::wstring>* writes);
// The class factory's creation function for any spec's class.
CUnknown* CreateGraphFakeInstance(REFCLSID clsid, LPUNKNOWN pUnk, HRESULT* phr);

// Fakes of this module alive now.
LONG GraphFakesAlive();

// ---------------------------------------------------------------------------------------------

enum class FakeStreamBuilder { None, Succeeds, Fails };

struct FakeSourcePin {
    const WCHAR* name;
    GUID major;
    GUID subtype;
    GUID formatType = FORMAT_None;
};

struct FakeSourceConfig2 {
    std::vector<FakeSourcePin> pins;
    CLSID clsid = CLSID_NULL;
    const WCHAR* currentFile = nullptr; // answers IFileSourceFilter with it when set
    FakeStreamBuilder streamBuilder = FakeStreamBuilder::None;
    const CLSID* streamBuilderRenderer = nullptr; // what the stream builder puts in the graph
};

struct FakeStreamBuilderCalls {
    LONG renders = 0;
    LONG backouts = 0;
};

// A new source with a reference. calls (optional) counts what the stream builder was asked.
IBaseFilter* CreateGraphFakeSource(const FakeSourceConfig2& config, FakeStreamBuilderCalls* calls = nullptr);
