// The module object of a COM server: its instance handle, the server lock count (IClassFactory::
// LockServer) and the count of live objects built on our object base, which together decide
// DllCanUnloadNow; plus the class table that drives DllGetClassObject and registration.
#pragma once

#include <windows.h>
#include <unknwn.h>
#include <oaidl.h>

// Creates an object of one class: the aggregation rules of IClassFactory::CreateInstance apply.
typedef HRESULT (*PFNCOMCREATEINSTANCE)(IUnknown* pOuter, REFIID riid, void** ppv);

// One class of the module. Only the first three fields are required.
struct CComClassEntry {
    const CLSID* pclsid;
    const wchar_t* description;  // default value of the CLSID key
    PFNCOMCREATEINSTANCE pfnCreateInstance;
    const wchar_t* progId = nullptr;                    // "Module.Class.1"
    const wchar_t* versionIndependentProgId = nullptr;  // "Module.Class"
    const wchar_t* threadingModel = L"Apartment";
    // What scripting hosts and control containers look for under the CLSID key.
    const wchar_t* version = nullptr;  // "Version" key
    bool programmable = false;         // "Programmable" key
    bool control = false;              // "Control" key, and MiscStatus below
    int toolboxBitmapId = 0;           // "ToolboxBitmap32" = "<module path>, id" when not 0
    DWORD miscStatus = 0;              // MiscStatus "0" with subkey "1" = this (OLEMISC_ flags)
    bool typeLib = false;              // "TypeLib" = the module's library id
};

// What the whole module registers besides its classes: its type library (resource TYPELIB 1) and
// its AppID. Null members are left out.
struct CComServerInfo {
    const GUID* plibid = nullptr;
    const GUID* pappid = nullptr;
    const wchar_t* appName = nullptr;  // AppID\{appid} default value; the module's file name also points to it
};

class CComModule {
public:
    constexpr CComModule() = default;
    CComModule(const CComModule&) = delete;
    CComModule& operator=(const CComModule&) = delete;

    // Called from DllMain on process attach. entries may be null for a module without classes.
    void Init(const CComClassEntry* entries, int count, HINSTANCE hInstance, const CComServerInfo* server = nullptr);
    // Also releases the type library; call it from DllMain only when the process is not ending.
    void Term();

    HINSTANCE GetModuleInstance() const { return m_hInstance; }
    // Where strings and dialogs are loaded from: the module, or the program when not set.
    HINSTANCE GetResourceInstance() const;

    LONG Lock() { return InterlockedIncrement(&m_cLocks); }
    LONG Unlock() { return InterlockedDecrement(&m_cLocks); }
    LONG GetLockCount() const { return m_cLocks; }

    // Kept by the object base; a module may count other objects here too.
    LONG ObjectCreated() { return InterlockedIncrement(&m_cObjects); }
    LONG ObjectDestroyed() { return InterlockedDecrement(&m_cObjects); }
    LONG GetObjectCount() const { return m_cObjects; }

    // S_OK when no lock and no object remain, else S_FALSE.
    HRESULT CanUnloadNow() const { return (m_cLocks == 0 && m_cObjects == 0) ? S_OK : S_FALSE; }

    // A new class factory for rclsid from the class table.
    HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
    // Every class of the table under HKEY_CLASSES_ROOT, then the AppID and the type library; the first
    // failure is returned and stops.
    HRESULT RegisterServer();
    // Every class of the table, last first, the AppID and the type library; missing keys are no failure.
    HRESULT UnregisterServer();

    // The module's type library (loaded once from its resources) and the type description of one of
    // its interfaces or classes; the caller gets a reference.
    HRESULT GetTypeLib(ITypeLib** ppTypeLib);
    HRESULT GetTypeInfo(REFGUID guid, ITypeInfo** ppTypeInfo);

private:
    HINSTANCE m_hInstance = nullptr;
    const CComClassEntry* m_entries = nullptr;
    int m_cEntries = 0;
    CComServerInfo m_server{};
    SRWLOCK m_typeLock = SRWLOCK_INIT;
    ITypeLib* m_pTypeLib = nullptr;
    volatile LONG m_cLocks = 0;
    volatile LONG m_cObjects = 0;
};

// One per module (each DLL or program that links the library has its own).
extern CComModule g_ComModule;

// DllMain and the four exports of an in-process server over g_ComModule, from the module's class
// table (an array) and server information; the module's .def names the four Dll* functions.
#define ZC_COM_SERVER_EXPORTS(classes, server)                                                          \
    extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD reason, LPVOID reserved)                  \
    {                                                                                                   \
        if (reason == DLL_PROCESS_ATTACH) {                                                             \
            ::DisableThreadLibraryCalls(hInstance);                                                     \
            g_ComModule.Init(classes, static_cast<int>(sizeof(classes) / sizeof((classes)[0])), hInstance, \
                             &(server));                                                                \
        } else if (reason == DLL_PROCESS_DETACH && !reserved) {                                         \
            g_ComModule.Term();                                                                         \
        }                                                                                               \
        return TRUE;                                                                                    \
    }                                                                                                   \
    STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv)                                 \
    {                                                                                                   \
        return g_ComModule.GetClassObject(rclsid, riid, ppv);                                           \
    }                                                                                                   \
    STDAPI DllCanUnloadNow() { return g_ComModule.CanUnloadNow(); }                                     \
    STDAPI DllRegisterServer() { return g_ComModule.RegisterServer(); }                                 \
    STDAPI DllUnregisterServer() { return g_ComModule.UnregisterServer(); }
