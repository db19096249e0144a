/*
 * Makes COM objects from a module file in the program folder or from a registered class. The three
 * virtual primitives can be overridden, so a test creator decides what each route gives. Create
 * tries the module first and falls back to the registered class. Default hands out one creator
 * shared by the whole process.
 */
#include "FilterCreator.h"

#include "DShowHelpers.h"
#include "VMR9AllocatorPresenter.h"
#include "Win32Util.h"

HRESULT CFilterCreator::CreateFromModule(LPCWSTR path, REFCLSID clsid, REFIID iid, void** ppv)
{
    return CreateObjectFromModule(path, clsid, iid, ppv);
}

HRESULT CFilterCreator::CreateRegistered(REFCLSID clsid, REFIID iid, void** ppv)
{
    return CoCreateInstance(clsid, nullptr, CLSCTX_ALL, iid, ppv);
}

HRESULT CFilterCreator::CreatePresenter(HWND videoWindow, IVMRAllocatorPresenter** presenter)
{
    return CreateVMR9AllocatorPresenter(videoWindow, presenter);
}

HRESULT CFilterCreator::CreateFromProgramModule(LPCWSTR moduleName, REFCLSID clsid, REFIID iid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (!moduleName)
        return E_FAIL;
    const CString path = GetProgramFolder() + moduleName;
    // Success counts only when an object came back; a succeeding HRESULT with a null pointer
    // becomes E_FAIL.
    if (SUCCEEDED(CreateFromModule(path, clsid, iid, ppv)) && *ppv)
        return S_OK;
    *ppv = nullptr;
    return E_FAIL;
}

HRESULT CFilterCreator::Create(LPCWSTR moduleName, REFCLSID clsid, REFIID iid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // A null module name goes straight to the registered class.
    if (moduleName && SUCCEEDED(CreateFromProgramModule(moduleName, clsid, iid, ppv)))
        return S_OK;
    if (SUCCEEDED(CreateRegistered(clsid, iid, ppv)) && *ppv)
        return S_OK;
    *ppv = nullptr;
    return E_FAIL;
}

CFilterCreator& CFilterCreator::Default()
{
    // A function-local static, built once on the first call.
    static CFilterCreator creator;
    return creator;
}
