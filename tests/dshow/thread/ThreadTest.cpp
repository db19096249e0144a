// The request channel of both worker-thread classes: the filter layer's CAMThread (one value) and
// the common library's ZThread (a code and two arguments) share one core, so one suite runs on both.
#include "DsThread.h"
#include "ZThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

// A worker whose body each test supplies.
template <class Base>
class TestWorker : public Base {
public:
    std::function<DWORD(TestWorker&)> body;

    DWORD ThreadProc() override { return body(*this); }

    // For tests that must see the thread end even after the worker closed its own handle.
    HANDLE DuplicateThreadHandle()
    {
        HANDLE dup = nullptr;
        DuplicateHandle(GetCurrentProcess(), this->m_hThread, GetCurrentProcess(), &dup,
                        SYNCHRONIZE | THREAD_QUERY_LIMITED_INFORMATION, FALSE, 0);
        return dup;
    }
};

// One calling convention for both classes. ZThread's arguments are derived from the code so every
// answer shows the arguments travelled with it.
template <class Base>
struct Channel;

template <>
struct Channel<CAMThread> {
    static LONG Call(CAMThread& t, DWORD code) { return static_cast<LONG>(t.CallWorker(code)); }
    static DWORD Get(CAMThread& t) { return t.GetRequest(); }
    static bool Check(CAMThread& t, DWORD* code) { return t.CheckRequest(code) != FALSE; }
    static void Reply(CAMThread& t, LONG value) { t.Reply(static_cast<DWORD>(value)); }
    static bool Create(CAMThread& t) { return t.Create() != FALSE; }
};

template <>
struct Channel<ZThread> {
    static LONG Call(ZThread& t, DWORD code) { return t.CallWorker(code, code * 10, code * 100); }
    static DWORD Get(ZThread& t)
    {
        DWORD_PTR a = 0;
        DWORD_PTR b = 0;
        const DWORD code = t.GetRequest(&a, &b);
        // A mismatch shows up as a wrong answer to the caller.
        return (a == code * 10 && b == code * 100) ? code : 0xBADu;
    }
    static bool Check(ZThread& t, DWORD* code) { return t.CheckRequest(code); }
    static void Reply(ZThread& t, LONG value) { t.Reply(value); }
    static bool Create(ZThread& t) { return t.Create(); }
};

// Runs fn on its own thread; a call that does not come back in time fails the run instead of
// hanging it (the process ends, as the stuck thread holds the worker's locks).
void Bounded(const char* what, const std::function<void()>& fn, DWORD ms = 10000)
{
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread runner([&] {
        fn();
        SetEvent(done);
    });
    if (WaitForSingleObject(done, ms) != WAIT_OBJECT_0) {
        std::fprintf(stderr, "%s did not return within %lu ms\n", what, static_cast<unsigned long>(ms));
        std::fflush(stderr);
        TerminateProcess(GetCurrentProcess(), 3);
    }
    runner.join();
    CloseHandle(done);
}

constexpr DWORD kStop = 0;

// The usual worker: answers code + 1 until it is asked to stop.
template <class Base>
DWORD EchoLoop(TestWorker<Base>& w)
{
    for (;;) {
        const DWORD code = Channel<Base>::Get(w);
        Channel<Base>::Reply(w, static_cast<LONG>(code + 1));
        if (code == kStop)
            return 7;
    }
}

// Calls to an EchoLoop worker are answered, the stop as well; then the thread is closed.
template <class Base>
void ExpectEchoesThenClose(TestWorker<Base>& w, const char* what)
{
    Bounded(what, [&] {
        EXPECT_EQ(6, Channel<Base>::Call(w, 5));
        EXPECT_EQ(1, Channel<Base>::Call(w, kStop));
    });
    w.Close();
}

template <class Base>
struct ThreadChannel : ::testing::Test {
    using C = Channel<Base>;
};

using ThreadClasses = ::testing::Types<CAMThread, ZThread>;
class ThreadNames {
public:
    template <class T>
    static std::string GetName(int)
    {
        return std::is_same_v<T, CAMThread> ? "CAMThread" : "ZThread";
    }
};
TYPED_TEST_SUITE(ThreadChannel, ThreadClasses, ThreadNames);

TYPED_TEST(ThreadChannel, CallsWithoutAThreadFailAtOnce)
{
    using C = typename TestFixture::C;
    TestWorker<TypeParam> w;
    w.body = EchoLoop<TypeParam>;
    EXPECT_FALSE(w.ThreadExists());
    Bounded("CallWorker before Create", [&] { EXPECT_EQ(E_FAIL, C::Call(w, 5)); });
    // After the thread was closed it is the same.
    ASSERT_TRUE(C::Create(w));
    EXPECT_EQ(1, C::Call(w, kStop));
    w.Close();
    EXPECT_FALSE(w.ThreadExists());
    Bounded("CallWorker after Close", [&] { EXPECT_EQ(E_FAIL, C::Call(w, 5)); });
}

TYPED_TEST(ThreadChannel, OneThreadAtATimeAndARestartAfterClose)
{
    using C = typename TestFixture::C;
    TestWorker<TypeParam> w;
    w.body = EchoLoop<TypeParam>;
    for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(C::Create(w));
        EXPECT_TRUE(w.ThreadExists());
        const HANDLE first = w.DuplicateThreadHandle();
        EXPECT_FALSE(C::Create(w));  // refused, and the running thread is left alone
        Bounded("calls", [&] {
            EXPECT_EQ(6, C::Call(w, 5));
            EXPECT_EQ(43, C::Call(w, 42));
            EXPECT_EQ(1, C::Call(w, kStop));
        });
        w.Close();
        EXPECT_FALSE(w.ThreadExists());
        DWORD exitCode = 0;
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(first, 0));
        GetExitCodeThread(first, &exitCode);
        EXPECT_EQ(7u, exitCode);  // ThreadProc's result is the thread's exit code
        CloseHandle(first);
    }
}

TYPED_TEST(ThreadChannel, ConcurrentCallersAreServedOneAtATime)
{
    using C = typename TestFixture::C;
    TestWorker<TypeParam> w;
    std::atomic<int> inRequest{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> served{0};
    w.body = [&](TestWorker<TypeParam>& self) -> DWORD {
        for (;;) {
            const DWORD code = C::Get(self);
            if (inRequest.fetch_add(1) != 0)
                overlaps++;
            if (code == kStop) {
                inRequest--;
                C::Reply(self, 0);
                return 0;
            }
            Sleep(0);  // give a second caller the chance to slip in, if it could
            served++;
            inRequest--;
            C::Reply(self, static_cast<LONG>(code * 2));
        }
    };
    ASSERT_TRUE(C::Create(w));
    constexpr int kCallers = 4;
    constexpr int kCalls = 100;
    std::atomic<int> wrong{0};
    Bounded("concurrent calls", [&] {
        std::vector<std::thread> callers;
        for (int t = 0; t < kCallers; ++t) {
            callers.emplace_back([&, t] {
                for (int i = 1; i <= kCalls; ++i) {
                    const DWORD code = static_cast<DWORD>(t * 1000 + i);
                    if (C::Call(w, code) != static_cast<LONG>(code * 2))
                        wrong++;
                }
            });
        }
        for (auto& c : callers)
            c.join();
        C::Call(w, kStop);
    });
    w.Close();
    EXPECT_EQ(0, wrong.load());
    EXPECT_EQ(0, overlaps.load());
    EXPECT_EQ(kCallers * kCalls, served.load());
}

TYPED_TEST(ThreadChannel, PollingSeesTheSameRequestUntilTheReply)
{
    using C = typename TestFixture::C;
    TestWorker<TypeParam> w;
    struct Seen {
        bool nullPointerPeek = false;
        bool samePeekTwice = false;
        bool getReturnsPending = false;
        bool clearAfterReply = false;
    };
    std::vector<Seen> seen;
    // The owner sends the next request only after the worker looked once more, so "clear right
    // after the reply" is not spoilt by the next call.
    HANDLE looked = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    w.body = [&](TestWorker<TypeParam>& self) -> DWORD {
        for (;;) {
            DWORD code = 0xFFFF;
            if (!C::Check(self, &code)) {
                Sleep(1);
                continue;
            }
            Seen s;
            DWORD again = 0xFFFF;
            s.nullPointerPeek = C::Check(self, nullptr);
            s.samePeekTwice = C::Check(self, &again) && again == code;
            // The request is still pending, so taking it does not block.
            s.getReturnsPending = C::Get(self) == code;
            C::Reply(self, static_cast<LONG>(code + 1));
            DWORD untouched = 0xFFFF;
            s.clearAfterReply = !C::Check(self, &untouched) && untouched == 0xFFFF;
            seen.push_back(s);
            SetEvent(looked);
            if (code == kStop)
                return 0;
        }
    };
    ASSERT_TRUE(C::Create(w));
    Bounded("polled calls", [&] {
        const DWORD codes[] = {9, 3, kStop};
        for (const DWORD code : codes) {
            EXPECT_EQ(static_cast<LONG>(code + 1), C::Call(w, code));
            WaitForSingleObject(looked, INFINITE);
        }
    });
    w.Close();
    CloseHandle(looked);
    ASSERT_EQ(3u, seen.size());
    for (const Seen& s : seen) {
        EXPECT_TRUE(s.nullPointerPeek);
        EXPECT_TRUE(s.samePeekTwice);
        EXPECT_TRUE(s.getReturnsPending);
        EXPECT_TRUE(s.clearAfterReply);
    }
}

TYPED_TEST(ThreadChannel, WorkerRunsWithComInitialised)
{
    using C = typename TestFixture::C;
    TestWorker<TypeParam> w;
    HRESULT again = E_UNEXPECTED;
    w.body = [&](TestWorker<TypeParam>& self) -> DWORD {
        // Already initialised for the multithreaded apartment by the start routine.
        again = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        if (SUCCEEDED(again))
            CoUninitialize();
        C::Reply(self, static_cast<LONG>(C::Get(self)));
        return 0;
    };
    ASSERT_TRUE(C::Create(w));
    Bounded("call", [&] { EXPECT_EQ(0, C::Call(w, kStop)); });
    w.Close();
    EXPECT_EQ(S_FALSE, again);
}

// The base classes would wait here forever: the worker is gone and nobody will answer.
TYPED_TEST(ThreadChannel, AWorkerThatEndsWithoutReplyingFailsTheCall)
{
    using C = typename TestFixture::C;
    TestWorker<TypeParam> w;
    w.body = [&](TestWorker<TypeParam>& self) -> DWORD {
        C::Get(self);
        return 0;
    };
    ASSERT_TRUE(C::Create(w));
    Bounded("call to a worker that quits", [&] { EXPECT_EQ(E_FAIL, C::Call(w, 1)); });
    // Its handle is still held; a second call fails the same way instead of blocking.
    EXPECT_TRUE(w.ThreadExists());
    Bounded("call to an ended worker", [&] { EXPECT_EQ(E_FAIL, C::Call(w, 2)); });
    w.Close();

    // The unanswered request does not reach the next worker.
    bool sawStale = false;
    w.body = [&](TestWorker<TypeParam>& self) -> DWORD {
        DWORD code = 0;
        // The first call may already be waiting; only the old codes would be stale.
        sawStale = C::Check(self, &code) && (code == 1 || code == 2);
        return EchoLoop<TypeParam>(self);
    };
    ASSERT_TRUE(C::Create(w));
    ExpectEchoesThenClose(w, "calls to the new worker");
    EXPECT_FALSE(sawStale);
}

// Pipeline workers release their own handle and then reply to the stop request, so the owner can
// start them again at once.
TYPED_TEST(ThreadChannel, AWorkerMayCloseItsOwnHandleBeforeTheLastReply)
{
    using C = typename TestFixture::C;
    TestWorker<TypeParam> w;
    w.body = [&](TestWorker<TypeParam>& self) -> DWORD {
        for (;;) {
            const DWORD code = C::Get(self);
            if (code == kStop) {
                self.Close();  // on its own thread: must not wait for itself
                C::Reply(self, 100);
                return 0;
            }
            C::Reply(self, static_cast<LONG>(code + 1));
        }
    };
    for (int run = 0; run < 3; ++run) {
        ASSERT_TRUE(C::Create(w));
        Bounded("stop with self-release", [&] {
            EXPECT_EQ(3, C::Call(w, 2));
            EXPECT_EQ(100, C::Call(w, kStop));
        });
        EXPECT_FALSE(w.ThreadExists());
        Bounded("call after self-release", [&] { EXPECT_EQ(E_FAIL, C::Call(w, 2)); });
    }
}

TYPED_TEST(ThreadChannel, AReplyWithNothingPendingIsNotTheNextCallsAnswer)
{
    using C = typename TestFixture::C;
    TestWorker<TypeParam> w;
    HANDLE strayDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    w.body = [&](TestWorker<TypeParam>& self) -> DWORD {
        C::Reply(self, 99);  // as a worker does when it ends on its own
        SetEvent(strayDone);
        return EchoLoop<TypeParam>(self);
    };
    ASSERT_TRUE(C::Create(w));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(strayDone, 10000));
    ExpectEchoesThenClose(w, "calls after a stray reply");
    CloseHandle(strayDone);
}

// A reply to nothing the worker took, or a second reply to a request it has answered, may come
// just while the next call waits: it must neither answer that call nor hide its request.
TYPED_TEST(ThreadChannel, AStrayReplyWhileACallWaitsIsNotItsAnswer)
{
    using C = typename TestFixture::C;
    enum Stray { NothingTaken, SecondReply };
    for (const Stray stray : {NothingTaken, SecondReply}) {
        TestWorker<TypeParam> w;
        w.body = [stray](TestWorker<TypeParam>& self) -> DWORD {
            if (stray == SecondReply) {
                const DWORD code = C::Get(self);
                C::Reply(self, static_cast<LONG>(code + 1));
            }
            WaitForSingleObject(self.GetRequestHandle(), INFINITE);  // the next call waits now
            C::Reply(self, 99);
            return EchoLoop<TypeParam>(self);
        };
        ASSERT_TRUE(C::Create(w));
        Bounded("calls around a stray reply", [&] {
            if (stray == SecondReply) {
                EXPECT_EQ(4, C::Call(w, 3));
            }
            EXPECT_EQ(6, C::Call(w, 5)) << (stray == SecondReply ? "second reply" : "nothing taken");
            EXPECT_EQ(1, C::Call(w, kStop));
        });
        w.Close();
    }
}

// A worker that holds the last reference to its own object ends up running the destructor, which
// closes the thread: that close must not wait for the very thread it runs on.
TYPED_TEST(ThreadChannel, AnObjectDestroyedOnItsOwnWorkerDoesNotWaitForItself)
{
    using C = typename TestFixture::C;
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    auto* w = new TestWorker<TypeParam>;
    w->body = [go](TestWorker<TypeParam>& self) -> DWORD {
        WaitForSingleObject(go, INFINITE);
        delete &self;
        return 5;
    };
    ASSERT_TRUE(C::Create(*w));
    const HANDLE thread = w->DuplicateThreadHandle();
    SetEvent(go);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 10000));
    DWORD exitCode = 0;
    GetExitCodeThread(thread, &exitCode);
    EXPECT_EQ(5u, exitCode);
    CloseHandle(thread);
    CloseHandle(go);
}

TEST(ThreadChannel, NeverStartedObjectsAreDestroyedWithoutWaiting)
{
    Bounded("destroying unstarted workers", [] {
        TestWorker<CAMThread> a;
        TestWorker<ZThread> b;
    });
}

TEST(ZThreadArguments, NullPointersSkipOnlyThoseOutputs)
{
    TestWorker<ZThread> w;
    DWORD_PTR onlyB = 0;
    DWORD_PTR onlyA = 0;
    DWORD peeked = 0;
    w.body = [&](TestWorker<ZThread>& self) -> DWORD {
        DWORD code = self.GetRequest(nullptr, &onlyB);
        self.CheckRequest(&peeked);
        self.Reply(static_cast<LONG>(code));
        code = self.GetRequest(&onlyA, nullptr);
        self.Reply(static_cast<LONG>(code));
        self.GetRequest(nullptr, nullptr);
        self.Reply(-1);
        return 0;
    };
    ASSERT_TRUE(w.Create());
    Bounded("argument calls", [&] {
        EXPECT_EQ(11, w.CallWorker(11, 0x1234, static_cast<DWORD_PTR>(-2)));
        EXPECT_EQ(12, w.CallWorker(12, 0x5678, 0));
        EXPECT_EQ(-1, w.CallWorker(13, 0, 0));
    });
    w.Close();
    EXPECT_EQ(static_cast<DWORD_PTR>(-2), onlyB);  // pointer-sized on both targets
    EXPECT_EQ(0x5678u, onlyA);
    EXPECT_EQ(11u, peeked);
}

} // namespace
