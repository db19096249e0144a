// How the graphs make the filters they know by module file and class. Tests hand in a creator
// that refuses or replaces classes: the process keeps every module it has loaded, so a loaded
// module cannot be made absent again.
#pragma once

#include <windows.h>
#include <objbase.h>

struct IVMRAllocatorPresenter;

class CFilterCreator {
public:
    virtual ~CFilterCreator() = default;

    // An object of the class from the module file at the full path.
    virtual HRESULT CreateFromModule(LPCWSTR path, REFCLSID clsid, REFIID iid, void** ppv);
    // An object of the registered class (CoCreateInstance, CLSCTX_ALL).
    virtual HRESULT CreateRegistered(REFCLSID clsid, REFIID iid, void** ppv);
    // The studio's presenter drawing into the window (CreateVMR9AllocatorPresenter).
    virtual HRESULT CreatePresenter(HWND videoWindow, IVMRAllocatorPresenter** presenter);

    // From the module in the program folder, else from the registered class; E_FAIL when neither
    // gives an object.
    HRESULT Create(LPCWSTR moduleName, REFCLSID clsid, REFIID iid, void** ppv);
    // From the module in the program folder alone (the player's source modules have no
    // registered fallback); E_FAIL when it gives no object.
    HRESULT CreateFromProgramModule(LPCWSTR moduleName, REFCLSID clsid, REFIID iid, void** ppv);

    // The module loader of the studio's process and COM's registration.
    static CFilterCreator& Default();
};
