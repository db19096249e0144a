// Readable gtest output for framework strings (UTF-8 for wide text).
#pragma once

#include "framework.h"

#include <ostream>

inline void PrintTo(const CStringW& s, std::ostream* os)
{
    *os << "L\"" << WideToCodePage(s, s.GetLength(), CP_UTF8).GetString() << "\"";
}

inline void PrintTo(const CStringA& s, std::ostream* os)
{
    *os << "\"" << s.GetString() << "\"";
}
