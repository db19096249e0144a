// Debug helpers the filters are written against. Retail behaviour only: the assertions and log
// calls compile away, the pointer checks stay because they guard COM entry points.
#pragma once

#include <windows.h>

#ifndef NAME
#define NAME(x) TEXT(x)
#endif

// Operands count as used, so variables kept only for an assertion do not warn.
#ifndef ASSERT
#define ASSERT(x) ((void)sizeof(!(x)))
#endif
#ifndef EXECUTE_ASSERT
#define EXECUTE_ASSERT(x) ((void)(x))
#endif
#ifndef KASSERT
#define KASSERT(x) ((void)sizeof(!(x)))
#endif
#ifndef DbgBreak
#define DbgBreak(x) ((void)0)
#endif
#ifndef DbgLog
#define DbgLog(x) ((void)0)
#endif

enum { LOG_TIMING = 0x01, LOG_TRACE = 0x02, LOG_MEMORY = 0x04, LOG_LOCKING = 0x08, LOG_ERROR = 0x10 };

// Returns `ret` from the enclosing function when `p` is null.
#ifndef CheckPointer
#define CheckPointer(p, ret) \
    do {                     \
        if ((p) == NULL)     \
            return (ret);    \
    } while (0)
#endif
#ifndef ValidateReadPtr
#define ValidateReadPtr(p, cb) ((void)0)
#define ValidateWritePtr(p, cb) ((void)0)
#define ValidateReadWritePtr(p, cb) ((void)0)
#define ValidateStringPtr(p) ((void)0)
#define ValidateStringPtrA(p) ((void)0)
#define ValidateStringPtrW(p) ((void)0)
#endif
