/*
 * Tests writing and removing COM class registration under HKEY_CLASSES_ROOT through
 * ComRegisterClass, ComUnregisterClass and the module's RegisterServer. TestClass derives a CLSID,
 * its text form and two ProgIDs from one byte and deletes those keys both on construction and on
 * destruction, so keys left behind by an earlier run cannot affect a test. Read and KeyExists
 * inspect the registry directly, and one check goes through CLSIDFromProgID to see how COM itself
 * resolves the keys.
 */
#include "combase.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// ctest runs every test in a process of its own, side by side: each test registers a class of its own.
struct TestClass {
    // Only the last byte comes from n, so each test gets a class of its own.
    CLSID clsid;
    // Text form of the CLSID produced through CComBSTR, compared against the CLSID values written
    // under the ProgID keys.
    std::wstring clsidText;
    std::wstring classKey;
    std::wstring progId;
    std::wstring viProgId;

    explicit TestClass(BYTE n)
        : clsid{0x3d0f6a10, 0x5b3e, 0x4c59, {0x9a, 0x41, 0x6e, 0x22, 0x71, 0x0c, 0x8d, n}},
          clsidText(CComBSTR(clsid).m_str),
          classKey(L"CLSID\\" + clsidText),
          progId(L"ZcRegTest.Thing" + std::to_wstring(n) + L".1"),
          viProgId(L"ZcRegTest.Thing" + std::to_wstring(n))
    {
        // Clears keys left by an interrupted earlier run before the test writes its own.
        Clean();
    }
    ~TestClass() { Clean(); }
    void Clean() const
    {
        ComRegDeleteTree(HKEY_CLASSES_ROOT, classKey.c_str());
        ComRegDeleteTree(HKEY_CLASSES_ROOT, progId.c_str());
        ComRegDeleteTree(HKEY_CLASSES_ROOT, viProgId.c_str());
    }
};

// A second class, used to take over a ProgID.
const CLSID CLSID_ZcRegOther = {0x3d0f6a10, 0x5b3e, 0x4c59, {0x9a, 0x41, 0x6e, 0x22, 0x71, 0x0c, 0x8d, 0x2f}};

std::optional<std::wstring> Read(const std::wstring& key, const wchar_t* name = nullptr)
{
    wchar_t value[1024] = {};
    // Keeps the last wchar_t of the zero-filled buffer out of the reading, so the result is always
    // terminated.
    DWORD cb = sizeof(value) - sizeof(wchar_t);
    // A missing key, a missing value or a value of another type all give nullopt.
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), name, RRF_RT_REG_SZ, nullptr, value, &cb) != ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(value);
}

bool KeyExists(const std::wstring& key)
{
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
        return false;
    RegCloseKey(h);
    return true;
}

TEST(ComRegistry, RegisterWritesClassServerAndProgIdKeys)
{
    const TestClass c(0x20);
    const std::wstring& classKey = c.classKey;
    // Twice: the second run rewrites the same keys.
    for (int round = 0; round < 2; ++round) {
        // The second round must succeed on keys that already exist.
        ASSERT_EQ(S_OK, ComRegisterClass(c.clsid, L"Zc Reg Test", L"C:\\zc\\thing.dll", L"Apartment",
                                         c.progId.c_str(), c.viProgId.c_str()));
    }
    struct Expect {
        std::wstring key;
        const wchar_t* name;
        const wchar_t* value;
    };
    const Expect values[] = {
        {classKey, nullptr, L"Zc Reg Test"},
        {classKey + L"\\InprocServer32", nullptr, L"C:\\zc\\thing.dll"},
        {classKey + L"\\InprocServer32", L"ThreadingModel", L"Apartment"},
        {classKey + L"\\ProgID", nullptr, c.progId.c_str()},
        {classKey + L"\\VersionIndependentProgID", nullptr, c.viProgId.c_str()},
        {c.progId, nullptr, L"Zc Reg Test"},
        {c.progId + L"\\CLSID", nullptr, c.clsidText.c_str()},
        {c.viProgId + L"\\CLSID", nullptr, c.clsidText.c_str()},
        {c.viProgId + L"\\CurVer", nullptr, c.progId.c_str()},
    };
    for (const Expect& e : values) {
        const auto got = Read(e.key, e.name);
        ASSERT_TRUE(got.has_value()) << std::string(e.key.begin(), e.key.end());
        EXPECT_EQ(e.value, *got);
    }
    // What COM itself makes of the keys.
    CLSID fromProgId = {};
    // Resolving the version-independent ProgID goes through CLSID and CurVer as COM reads them.
    EXPECT_EQ(S_OK, CLSIDFromProgID(c.viProgId.c_str(), &fromProgId));
    EXPECT_TRUE(IsEqualCLSID(c.clsid, fromProgId));

    EXPECT_EQ(S_OK, ComUnregisterClass(c.clsid, c.progId.c_str(), c.viProgId.c_str()));
    EXPECT_FALSE(KeyExists(classKey));
    EXPECT_FALSE(KeyExists(c.progId));
    EXPECT_FALSE(KeyExists(c.viProgId));
    // Nothing left to remove is no failure.
    EXPECT_EQ(S_OK, ComUnregisterClass(c.clsid, c.progId.c_str(), c.viProgId.c_str()));
}

TEST(ComRegistry, UnregisterLeavesAProgIdAnotherClassTookOver)
{
    const TestClass c(0x21);
    ASSERT_EQ(S_OK, ComRegisterClass(c.clsid, L"Zc Reg Test", L"C:\\zc\\thing.dll", L"Both", c.progId.c_str()));
    // Points the ProgID at another class, as if a second registration had taken it over.
    ASSERT_EQ(S_OK, ComRegSetString(HKEY_CLASSES_ROOT, (c.progId + L"\\CLSID").c_str(), nullptr,
                                    CComBSTR(CLSID_ZcRegOther)));
    EXPECT_EQ(S_OK, ComUnregisterClass(c.clsid, c.progId.c_str()));
    EXPECT_FALSE(KeyExists(c.classKey));
    // The ProgID stays because its CLSID no longer names this class, while this class's own key is
    // still removed.
    EXPECT_TRUE(KeyExists(c.progId));
}

TEST(ComRegistry, ModuleRegistersEveryClassWithItsOwnPath)
{
    const TestClass c(0x22);
    const CComClassEntry classes[] = {
        {&c.clsid, L"Zc Reg Test", nullptr, c.progId.c_str(), c.viProgId.c_str(), L"Both"},
    };
    g_ComModule.Init(classes, 1, nullptr);
    ASSERT_EQ(S_OK, g_ComModule.RegisterServer());
    std::wstring path;
    ASSERT_EQ(S_OK, ComGetModulePath(nullptr, path));
    // The expected path is the running module's, read the same way the module reads it.
    EXPECT_EQ(path, Read(c.classKey + L"\\InprocServer32").value_or(L""));
    EXPECT_EQ(L"Both", Read(c.classKey + L"\\InprocServer32", L"ThreadingModel").value_or(L""));
    EXPECT_EQ(S_OK, g_ComModule.UnregisterServer());
    EXPECT_FALSE(KeyExists(c.classKey));
    EXPECT_FALSE(KeyExists(c.viProgId));
    g_ComModule.Term();

    // An empty server path is rejected with E_INVALIDARG.
    EXPECT_EQ(E_INVALIDARG, ComRegisterClass(c.clsid, L"x", L"", L"Both"));
}

} // namespace
