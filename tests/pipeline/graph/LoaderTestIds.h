// Classes of zcloadertest.dll, the module the loader's tests create objects from.
#pragma once

#include <windows.h>

#define ZC_LOADER_GUID(last) {0x2b7d4e90, 0x5a13, 0x4c0f, {0x9e, 0x61, 0x73, 0x0b, 0x28, 0xd4, 0x00, last}}

// Handed out by DllGetClassObject itself for any interface it has (IPersist).
constexpr CLSID CLSID_LoaderDirect = ZC_LOADER_GUID(0x01);
// Only through the module's class factory.
constexpr CLSID CLSID_LoaderFactory = ZC_LOADER_GUID(0x02);
// A property page, through the class factory.
constexpr CLSID CLSID_LoaderPage = ZC_LOADER_GUID(0x03);
// A class the module does not make.
constexpr CLSID CLSID_LoaderNever = ZC_LOADER_GUID(0x04);

#define ZC_LOADER_MODULE L"zcloadertest.dll"
#define ZC_NOEXPORT_MODULE L"zcnoexport.dll"

// Exports: the interfaces DllGetClassObject was asked for since the last reset, in order.
typedef int(WINAPI* PFNZCLOADERASKED)(IID* iids, int max);
typedef void(WINAPI* PFNZCLOADERRESET)();
