// Error codes of the skin script engine. They travel as thrown ZXS_ERR values inside the engine
// and leave it only as return codes of the facade.
#pragma once

#include "framework.h"

typedef int ZXS_ERR;

enum : int {
    ZXS_OK = 0,
    ZXS_ERR_TOKEN = 112,
    ZXS_ERR_HEX = 113,
    ZXS_ERR_REAL = 114,
    ZXS_ERR_BINARY = 115,
    ZXS_ERR_DECIMAL = 116,
    ZXS_ERR_EOF_COMMENT = 117,
    ZXS_ERR_EOF = 200,
    ZXS_ERR_SYNTAX = 201,
    ZXS_ERR_NESTED = 202,  // parser nesting limit: skin text must not exhaust the UI thread's stack
    ZXS_ERR_INTERNAL = 300,
    ZXS_ERR_BINARY_OP = 301,
    ZXS_ERR_STRING_OP = 302,
    ZXS_ERR_DIV_ZERO = 303,
    ZXS_ERR_VAR_REDEF = 304,
    ZXS_ERR_FUNC_REDEF = 305,
    ZXS_ERR_UNDECLARED = 306,
    ZXS_ERR_PARAM_TYPE = 307,
    ZXS_ERR_PARAM_COUNT = 308,
    ZXS_ERR_API_TYPE = 309,
    ZXS_ERR_API_COUNT = 310,
    ZXS_ERR_API_FAILED = 311,
    ZXS_ERR_ASSIGN_UNDEFINED = 312,
    ZXS_ERR_STACK = 313,     // self-calls are the language's only loop; they must end, not crash
    ZXS_ERR_TOO_LONG = 314,  // step budget: branching recursion is exponential within any depth
    ZXS_ERR_MEMORY = 315,    // text budget: doubling a string a few dozen times would exhaust memory
};

CString ZXScriptErrorText(int code);
