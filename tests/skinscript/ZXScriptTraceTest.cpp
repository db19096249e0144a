#include "FakeTraceViewer.h"
#include "ScriptTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The engine's error reports reach a trace viewer as the lines skin authors look for.
TEST(ZXScriptTrace, ErrorsAndCallStackReachTheViewer)
{
    FakeViewer viewer(L"RECV_CLASS", L"RECV");
    ASSERT_NE(nullptr, viewer.Window());
    ZXScript engine;
    const struct { const wchar_t* text; int code; std::vector<std::string> lines; } cases[] = {
        {L"int f() { return 1 / 0; } void g() { f(); } g();", ZXS_ERR_DIV_ZERO,
         {"@@rZXScriptVM::Error - 303", "@@r ZXScriptVM Call stack - [0], []",
          "@@r ZXScriptVM Call stack - [1], [g]", "@@r ZXScriptVM Call stack - [2], [f]"}},
        {L"x = 1;\n  if (a +) f();", ZXS_ERR_SYNTAX, {"@@rZXScriptParser::Error(err:201 line:1 col:2)"}},
        {L"x = 1 +;", ZXS_ERR_EOF, {"@@rZXScriptParser::Error(err:200 line:0 col:7)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "text: " << CStringA(c.text).GetString());
        EXPECT_EQ(c.code, zxstest::Compile(engine, c.text).code);
        std::vector<std::string> seen;
        for (const FakeViewer::Record& r : viewer.AllRecords())
            seen.push_back(r.bytes.c_str());
        // The lines arrive in order (other programs may trace to the same viewer in between).
        auto at = seen.begin();
        for (const std::string& line : c.lines) {
            at = std::find(at, seen.end(), line);
            EXPECT_NE(seen.end(), at) << "missing or out of order: " << line;
        }
    }
}

}  // namespace
