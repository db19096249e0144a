// Small interfaces the COM layer tests build objects with.
#pragma once

#include <windows.h>
#include <unknwn.h>

// Each interface derives from IUnknown and adds one pure virtual method, so a test object can
// answer QueryInterface for it and be called through it.
struct IZcTestCounter : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Next(LONG* value) = 0;
};
// __CRT_UUID_DECL attaches the IID to the type so that __uuidof(IZcTestCounter) yields it; the six
// IIDs below differ only in their last byte.
__CRT_UUID_DECL(IZcTestCounter, 0x3d0f6a10, 0x5b3e, 0x4c59, 0x9a, 0x41, 0x6e, 0x22, 0x71, 0x0c, 0x8d, 0x01)

struct IZcTestName : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Name(const wchar_t** name) = 0;
};
__CRT_UUID_DECL(IZcTestName, 0x3d0f6a10, 0x5b3e, 0x4c59, 0x9a, 0x41, 0x6e, 0x22, 0x71, 0x0c, 0x8d, 0x02)

struct IZcTestInner : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Twice(LONG in, LONG* out) = 0;
};
__CRT_UUID_DECL(IZcTestInner, 0x3d0f6a10, 0x5b3e, 0x4c59, 0x9a, 0x41, 0x6e, 0x22, 0x71, 0x0c, 0x8d, 0x03)

// Two interfaces on one shared base, as dual interfaces share IDispatch.
struct IZcTestBase : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Which(LONG* which) = 0;
};
__CRT_UUID_DECL(IZcTestBase, 0x3d0f6a10, 0x5b3e, 0x4c59, 0x9a, 0x41, 0x6e, 0x22, 0x71, 0x0c, 0x8d, 0x04)

struct IZcTestLeftSide : public IZcTestBase {};
// IZcTestLeftSide and IZcTestRightSide add no methods and both reach Which through IZcTestBase, so
// a class deriving from both holds two IZcTestBase subobjects, and a query for the base has to
// pick one of them.
__CRT_UUID_DECL(IZcTestLeftSide, 0x3d0f6a10, 0x5b3e, 0x4c59, 0x9a, 0x41, 0x6e, 0x22, 0x71, 0x0c, 0x8d, 0x05)

struct IZcTestRightSide : public IZcTestBase {};
__CRT_UUID_DECL(IZcTestRightSide, 0x3d0f6a10, 0x5b3e, 0x4c59, 0x9a, 0x41, 0x6e, 0x22, 0x71, 0x0c, 0x8d, 0x06)
