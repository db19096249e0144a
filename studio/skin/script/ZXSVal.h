// A script value: what variables hold and expressions yield.
#pragma once

#include "framework.h"

enum ZXSValType : int {
    ZXS_UNDEFINED = 0, ZXS_DOUBLE = 1, ZXS_STRING = 2, ZXS_INT = 3, ZXS_VOID = 4,
};

struct ZXSVal {
    int type = ZXS_UNDEFINED;
    double dbl = 0.0;  // type 1
    int num = 0;       // type 3
    CString text;      // type 2
    CString key;       // set while the value is stored as a variable

    static ZXSVal Int(int v) { ZXSVal r; r.type = ZXS_INT; r.num = v; return r; }
    static ZXSVal Double(double v) { ZXSVal r; r.type = ZXS_DOUBLE; r.dbl = v; return r; }
    static ZXSVal String(const wchar_t* v) { ZXSVal r; r.type = ZXS_STRING; r.text = v; return r; }

    // Conditions: a non-zero number or a non-empty text; undefined and void are false.
    bool IsTrue() const
    {
        switch (type) {
        case ZXS_INT: return num != 0;
        case ZXS_DOUBLE: return dbl != 0.0;
        case ZXS_STRING: return !text.IsEmpty();
        default: return false;
        }
    }
};
