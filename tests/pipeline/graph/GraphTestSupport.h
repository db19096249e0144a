// What the graph suites share: COM per test, reference counts read back, paths of the modules
// built beside the tests, and the classes a graph holds.
#pragma once

#include "dsbase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

class GraphComTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
    void TearDown() override { CoUninitialize(); }
};

// The object's reference count now.
inline ULONG RefCount(IUnknown* object)
{
    object->AddRef();
    return object->Release();
}

// A module built beside the test program.
inline std::wstring BesideProgram(const wchar_t* name)
{
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, n);
    return folder.substr(0, folder.find_last_of(L'\\') + 1) + name;
}

inline bool operator<(const GUID& a, const GUID& b)
{
    return memcmp(&a, &b, sizeof(GUID)) < 0;
}

// The class ids of the graph's filters, sorted.
inline std::vector<CLSID> GraphClasses(IFilterGraph* graph)
{
    std::vector<CLSID> classes;
    IEnumFilters* e = nullptr;
    if (FAILED(graph->EnumFilters(&e)))
        return classes;
    IBaseFilter* f = nullptr;
    while (e->Next(1, &f, nullptr) == S_OK) {
        CLSID clsid = CLSID_NULL;
        f->GetClassID(&clsid);
        classes.push_back(clsid);
        f->Release();
    }
    e->Release();
    std::sort(classes.begin(), classes.end());
    return classes;
}

inline std::vector<CLSID> Sorted(std::vector<CLSID> classes)
{
    std::sort(classes.begin(), classes.end());
    return classes;
}

inline std::string GuidText(const GUID& guid)
{
    wchar_t text[40];
    StringFromGUID2(guid, text, 40);
    return std::string(text, text + wcslen(text));
}

inline std::string ClassesText(const std::vector<CLSID>& classes)
{
    std::string s;
    for (const CLSID& c : classes)
        s += GuidText(c) + " ";
    return s;
}
