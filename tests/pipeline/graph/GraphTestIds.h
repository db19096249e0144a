// Class ids and media types of the graph builder's test filters. Everything runs under a private
// major type (or a private stream subtype), so the filters the prefix registers for real types
// (wildcard decompressors, renderers, the catch-all splitter) never join a test graph.
#pragma once

#include <windows.h>

#define ZC_GRAPH_GUID(last) {0x5e0a7c31, 0x91d2, 0x4b6e, {0x8f, 0x40, 0x2c, 0x17, 0x6a, 0x3d, 0x00, last}}

constexpr GUID MEDIATYPE_ZcGraph = ZC_GRAPH_GUID(0x01);
// Subtypes under MEDIATYPE_ZcGraph, each a scenario of its own.
constexpr GUID SUBTYPE_ZcA = ZC_GRAPH_GUID(0x10);     // decoded to B
constexpr GUID SUBTYPE_ZcB = ZC_GRAPH_GUID(0x11);     // renderers at several merits
constexpr GUID SUBTYPE_ZcC = ZC_GRAPH_GUID(0x12);     // only a decoder that gives C again
constexpr GUID SUBTYPE_ZcDead = ZC_GRAPH_GUID(0x13);  // nothing renders it
constexpr GUID SUBTYPE_ZcE = ZC_GRAPH_GUID(0x14);     // an exact and a wildcard renderer at one merit
constexpr GUID SUBTYPE_ZcF = ZC_GRAPH_GUID(0x15);     // a better decoder that leads nowhere, a worse one that works
constexpr GUID SUBTYPE_ZcG = ZC_GRAPH_GUID(0x16);     // between the two failing decoders
constexpr GUID SUBTYPE_ZcH = ZC_GRAPH_GUID(0x17);     // taken by a class the system renders
// A byte stream (MEDIATYPE_Stream) a parser turns into B; files starting "ZCGM" are of it.
constexpr GUID SUBTYPE_ZcStream = ZC_GRAPH_GUID(0x18);
// A format type the parser refuses: a stream pin offers it, so only a typed try connects.
constexpr GUID FORMAT_ZcPrivate = ZC_GRAPH_GUID(0x19);

// Registered classes of zcgraphfilters.dll.
constexpr CLSID CLSID_ZcDecAB = ZC_GRAPH_GUID(0x40);
constexpr CLSID CLSID_ZcRendBLow = ZC_GRAPH_GUID(0x41);
constexpr CLSID CLSID_ZcRendBHigh = ZC_GRAPH_GUID(0x42);
constexpr CLSID CLSID_ZcRendEExact = ZC_GRAPH_GUID(0x43);
constexpr CLSID CLSID_ZcRendWild = ZC_GRAPH_GUID(0x44);
constexpr CLSID CLSID_ZcDecCC = ZC_GRAPH_GUID(0x45);
constexpr CLSID CLSID_ZcDecFG = ZC_GRAPH_GUID(0x46);
constexpr CLSID CLSID_ZcDecGDead = ZC_GRAPH_GUID(0x47);
constexpr CLSID CLSID_ZcDecFB = ZC_GRAPH_GUID(0x48);
constexpr CLSID CLSID_ZcUncreatable = ZC_GRAPH_GUID(0x49);
constexpr CLSID CLSID_ZcBlocked = ZC_GRAPH_GUID(0x4a);
constexpr CLSID CLSID_ZcStreamParser = ZC_GRAPH_GUID(0x4b);
// Registered under one of the classes the builder hands to the system's Render.
constexpr CLSID CLSID_ZcHandOver = {0xd3cd7858, 0x971a, 0x4838, {0xac, 0xec, 0x40, 0xca, 0x5d, 0x52, 0x9d, 0xc8}};
// Made in the test process only.
constexpr CLSID CLSID_ZcSource = ZC_GRAPH_GUID(0x60);

constexpr DWORD kZcBlockedMerit = 0xFFFF0000;

#define ZC_GRAPH_FILTERS_MODULE L"zcgraphfilters.dll"
// Export of the module: how many of its filters are alive.
typedef LONG(WINAPI* PFNZCGRAPHLIVEFILTERS)();
