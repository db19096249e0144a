// Registration of in-process COM classes under HKEY_CLASSES_ROOT. On Windows a process that is not
// elevated has its HKEY_CLASSES_ROOT writes land in HKEY_CURRENT_USER\Software\Classes; we leave
// that choice to the system.
#pragma once

#include <windows.h>

#include <string>

struct CComClassEntry;

// The full path of a loaded module (the program when hModule is null).
HRESULT ComGetModulePath(HMODULE hModule, std::wstring& path);

// Writes (or overwrites) one string value; the key is created when missing. name null: the default.
HRESULT ComRegSetString(HKEY hRoot, const wchar_t* subKey, const wchar_t* name, const wchar_t* value);

// Removes a key with everything below it; a key that is not there is no failure.
HRESULT ComRegDeleteTree(HKEY hRoot, const wchar_t* subKey);

// CLSID\{clsid} (default: description) with InprocServer32 (default: modulePath, ThreadingModel)
// and, when given, ProgID / VersionIndependentProgID, each also as a key of its own under
// HKEY_CLASSES_ROOT with a CLSID subkey (the version-independent one with CurVer as well).
// The first registry failure is returned as HRESULT_FROM_WIN32 and stops the registration.
HRESULT ComRegisterClass(REFCLSID clsid, const wchar_t* description, const wchar_t* modulePath,
                         const wchar_t* threadingModel, const wchar_t* progId = nullptr,
                         const wchar_t* versionIndependentProgId = nullptr);

// Removes the CLSID key tree, and the ProgID keys when they still name this class (a ProgID that
// another class has taken over since is left alone).
HRESULT ComUnregisterClass(REFCLSID clsid, const wchar_t* progId = nullptr,
                           const wchar_t* versionIndependentProgId = nullptr);

// The keys a class entry adds under its CLSID key besides the server: Version, Programmable,
// Control, ToolboxBitmap32, MiscStatus, TypeLib (plibid) and the AppID value (pappid).
HRESULT ComRegisterClassExtras(const CComClassEntry& entry, const wchar_t* modulePath, const GUID* plibid,
                               const GUID* pappid);

// AppID\{appid} (default: name) and AppID\<module file name> with the value AppID.
HRESULT ComRegisterAppId(REFGUID appid, const wchar_t* name, const wchar_t* modulePath);
HRESULT ComUnregisterAppId(REFGUID appid, const wchar_t* modulePath);
