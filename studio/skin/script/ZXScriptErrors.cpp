/*
 * Turns an engine error code into the English text shown to a skin author, by a linear search of a
 * fixed table.
 */
#include "ZXScriptErrors.h"

CString ZXScriptErrorText(int code)
{
    // The table also holds 110 and 111, which the error enum does not name, and the search does
    // not depend on the order of its entries.
    static const struct { int code; const wchar_t* text; } kTexts[] = {
        {0, L"no error"},
        {110, L"err at ctoi()"},
        {111, L"invalid DBCS"},
        {112, L"token error"},
        {113, L"invalid hex number format"},
        {114, L"invalid real number format"},
        {115, L"invalid binary number format"},
        {116, L"invalid decimal number format"},
        {117, L"unexpected eof comment"},
        {200, L"unexpected eof"},
        {201, L"syntax error"},
        {202, L"nested too deeply"},
        {300, L"internal error(vm)"},
        {301, L"invalid binary operator"},
        {302, L"invalid string operator"},
        {303, L"divide by zero"},
        {304, L"variable redefinition"},
        {305, L"function redefinition"},
        {306, L"undeclared function"},
        {307, L"invalid function parameter type"},
        {308, L"invalid function parameter count"},
        {309, L"invalid api parameter type"},
        {310, L"invalid api parameter count"},
        {311, L"api call failed"},
        {312, L"assign failed (undefined type)"},
        {313, L"call stack overflow"},
        {314, L"script too long"},
        {315, L"script out of memory"},
    };
    for (const auto& t : kTexts) {
        if (t.code == code)
            return CString(t.text);
    }
    // A code absent from the table gets a generic text carrying its number: 999 gives "ZXScript
    // err(code:999)".
    CString text;
    text.Format(L"ZXScript err(code:%d)", code);
    return text;
}
