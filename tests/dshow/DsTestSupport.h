// Test helpers: COM for the test thread, a hard deadline for calls that could deadlock, and the
// graph plumbing the graph tests share.
#pragma once

#include "dsbase.h"

#include <gtest/gtest.h>

#include <functional>

// Runs `body` on its own thread and gives it `timeoutMs`. A body that does not finish in time is a
// deadlock: the process ends at once with a message, so no test run can hang.
void RunBounded(const char* what, DWORD timeoutMs, const std::function<void()>& body);

// Dispatches this thread's messages until `ready` holds; false after `timeoutMs`.
bool PumpUntil(const std::function<bool()>& ready, DWORD timeoutMs);

// COM (free-threaded) for the duration of a test.
class ComTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
    void TearDown() override { CoUninitialize(); }
};

// First pin of the given direction (with a reference), or null.
IPin* FindPinByDirection(IBaseFilter* filter, PIN_DIRECTION dir);
