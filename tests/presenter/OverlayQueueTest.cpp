// The overlay texture queues on textures in plain memory: which texture shows at a time, what a
// pass prepares ahead, the subtitle and message threads, and the text layout into a texture.
#include <gtest/gtest.h>

#include <VMRTextureQueue.h>
#include <ZVWordList.h>

#include <memory>
#include <string>
#include <vector>

#include "CpuOverlayTexture.h"
#include "OverlayTestUtil.h"
#include "DialogDriver.h"
#include "FakeSubPicProvider.h"
#include "ProcessCounts.h"

using overlaytest::CCpuTexture;
using overlaytest::CCpuTextureAllocator;
using zctest::ThreadCount;
using zctest::WaitUntil;

namespace {

// REFERENCE_TIME counts 100-nanosecond units: 10,000,000 per second and 10,000 per millisecond.
const REFERENCE_TIME kSecond = 10000000;
const REFERENCE_TIME kMs = 10000;

CCpuTexture* Entry(REFERENCE_TIME start, REFERENCE_TIME stop)
{
    // The CCpuTexture constructor marks the whole 8×8 texture dirty; only the times are set here.
    auto* texture = new CCpuTexture(8, 8);
    texture->m_start = start;
    texture->m_stop = stop;
    return texture;
}

// The render thread has seen every change and finished with it.
::testing::AssertionResult Settled(CVMRTextTextureQueue& queue)
{
    // Polls IsSettled for up to 10000 ms before giving up.
    if (WaitUntil([&] { return queue.IsSettled() != FALSE; }, 10000))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the render thread did not catch up";
}

} // namespace

// Lets a test read the queued textures without taking them out.
class QueuePeek : public CVMRSubTextureQueue {
public:
    using CVMRSubTextureQueue::CVMRSubTextureQueue;

    std::vector<CVMRTexture*> Textures()
    {
        CAutoLock lock(&m_lock);
        // Copies the pointers under the queue's lock, so a snapshot is consistent; the queue still
        // owns the textures.
        return std::vector<CVMRTexture*>(m_textures.begin(), m_textures.end());
    }
    // "start-stop" in milliseconds for each queued texture, a gap written "g(start-stop)", the
    // largest time "max".
    std::string Spans()
    {
        std::string out;
        for (CVMRTexture* t : Textures()) {
            const auto ms = [](REFERENCE_TIME time) {
                return time == VMR_TIME_MAX ? std::string("max") : std::to_string(time / kMs);
            };
            std::string span = ms(t->m_start) + "-" + ms(t->m_stop);
            // A gap entry has no device texture, while a CCpuTexture always returns a non-null
            // pointer. The gap test above therefore marks only gaps: for example "0-1000
            // g(1000-2000) 2000-max".
            if (!t->GetD3DTexture())
                span = "g(" + span + ")";
            out += (out.empty() ? "" : " ") + span;
        }
        return out;
    }
};

// ---- which texture shows

struct GetTextureCase {
    const char* name;
    bool textQueue;
    // A gap is pushed with the start made positive again.
    std::vector<std::pair<int, int>> spans; // ms; a negative start marks a gap entry
    bool visible;
    bool pending;
    int atMs;
    int expectStartMs; // -1: nothing shown
    // The count after GetTexture, which shows that passed entries are dropped during the call.
    int leftQueued;
};

TEST(OverlayQueue, GetTextureChoosesByTime)
{
    // For example, "several passed at once" at 250 ms drops 0-100 and 100-200, shows 200-300 and
    // leaves one entry. "The last stays shown" at 500 ms drops only 0-100 and keeps 100-200 as the
    // final entry.
    const GetTextureCase cases[] = {
        {"first of two", false, {{0, 100}, {100, 200}}, true, false, 50, 0, 2},
        {"the front goes once its stop is reached", false, {{0, 100}, {100, 200}}, true, false, 100, 100, 1},
        {"several passed at once", false, {{0, 100}, {100, 200}, {200, 300}}, true, false, 250, 200, 1},
        {"the last stays shown past its stop", false, {{0, 100}, {100, 200}}, true, false, 500, 100, 1},
        {"nothing before the first start", false, {{100, 200}}, true, false, 50, -1, 1},
        {"a later one waiting for its start", false, {{0, 100}, {150, 200}}, true, false, 120, -1, 1},
        {"invisible queue", false, {{0, 100}}, false, false, 50, -1, 1},
        {"empty queue", false, {}, true, false, 50, -1, 0},
        {"text queue: as the base form", true, {{0, 100}, {100, 200}}, true, false, 150, 100, 1},
        {"text queue: pending re-render", true, {{0, 100}}, true, true, 50, -1, 1},
        {"text queue: a gap shows nothing", true, {{0, 100}, {-100, 200}}, true, false, 150, -1, 1},
    };
    for (const GetTextureCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CVMRTextureQueue> queue;
        // A subtitle queue with no allocator runs no thread, so only the calls made here change
        // it.
        if (c.textQueue)
            queue.reset(new CVMRSubTextureQueue());
        else
            queue.reset(new CVMRTextureQueue(nullptr, 4));
        for (auto span : c.spans) {
            if (span.first < 0)
                queue->Push(new CVMRNullTexture(-span.first * kMs, span.second * kMs), FALSE);
            else
                queue->Push(Entry(span.first * kMs, span.second * kMs), FALSE);
        }
        queue->SetVisible(c.visible);
        // Marks a re-render as pending. The text queue then shows nothing, yet keeps its entries.
        if (c.pending)
            queue->Invalidate(0);
        CVMRTexture* shown = nullptr;
        const BOOL found = queue->GetTexture(c.atMs * kMs, &shown);
        EXPECT_EQ(c.expectStartMs >= 0, found != FALSE);
        // The start is checked only when a texture was returned.
        if (c.expectStartMs >= 0 && shown) {
            EXPECT_EQ(c.expectStartMs * kMs, shown->m_start);
        }
        if (!found) {
            EXPECT_EQ(nullptr, shown);
        }
        EXPECT_EQ(c.leftQueued, queue->GetCount());
    }
    CVMRTextureQueue queue(nullptr, 1);
    // A null out pointer gives false instead of a texture.
    EXPECT_FALSE(queue.GetTexture(0, nullptr));
}

struct PrepareCase {
    const char* name;
    std::vector<std::pair<int, int>> spans;
    int preparedAtMs;  // an earlier PrepareRange at this clock, or -1
    int clockMs;
    int pendingMs;     // -1: none
    int expectFromMs;
    int expectClockMs;
    int leftQueued;
    bool restart;
};

TEST(OverlayQueue, PrepareRangeDropsPassedAndAnswersFromWhen)
{
    // "Clock moved back": prepared at 150 ms, then set to 40 ms, so the queue is emptied and
    // answers 40 ms with restart. "Clock moved on": prepared at 20 ms, then 60 ms, and 0-100 has
    // not passed, so it answers the last stop, 100 ms.
    const PrepareCase cases[] = {
        {"nothing passed: from the last stop", {{0, 100}, {100, 200}}, -1, 50, -1, 200, 50, 2, false},
        {"passed ones dropped", {{0, 100}, {100, 200}}, -1, 100, -1, 200, 100, 1, false},
        {"all passed: from the clock", {{0, 100}, {100, 200}}, -1, 300, -1, 300, 300, 0, false},
        {"empty queue: from the clock", {}, -1, 70, -1, 70, 70, 0, false},
        {"pending re-render: emptied, from the pending time", {{0, 100}, {100, 200}}, -1, 50, 30, 30, 30, 0, true},
        {"clock moved on", {{0, 100}}, 20, 60, -1, 100, 60, 1, false},
        {"clock moved back: emptied, from the new clock", {{0, 100}, {100, 200}}, 150, 40, -1, 40, 40, 0, true},
    };
    for (const PrepareCase& c : cases) {
        SCOPED_TRACE(c.name);
        CVMRTextureQueue queue(nullptr, 4);
        if (c.preparedAtMs >= 0) {
            // The earlier PrepareRange records the clock it prepared at, which the later call
            // compares against.
            queue.SetTime(c.preparedAtMs * kMs);
            queue.PrepareRange(-1);
        }
        for (auto span : c.spans)
            queue.Push(Entry(span.first * kMs, span.second * kMs), FALSE);
        queue.SetTime(c.clockMs * kMs);
        // Two is neither FALSE nor TRUE. The cases that expect no restart therefore prove
        // PrepareRange wrote FALSE rather than leaving the value untouched.
        BOOL restart = 2;
        EXPECT_EQ(c.expectFromMs * kMs, queue.PrepareRange(c.pendingMs < 0 ? -1 : c.pendingMs * kMs, &restart));
        EXPECT_EQ(c.expectClockMs * kMs, queue.GetTime());
        EXPECT_EQ(c.leftQueued, queue.GetCount());
        EXPECT_EQ(c.restart, restart != FALSE);
    }
}

// ---- the subtitle thread

class SubtitleQueueTest : public ::testing::Test {
protected:
    void TearDown() override { Stop(); }
    void Stop()
    {
        // The queue is detached from the provider and destroyed first; the provider's reference is
        // released last.
        if (queue) {
            queue->SetProvider(nullptr);
            queue.reset();
        }
        if (provider)
            provider->Release();
        provider = nullptr;
    }
    void Start(std::vector<FakeSubEntry> entries, int kind = SUBPIC_KIND_TEXT)
    {
        // The provider starts with one reference, which Stop releases.
        provider = new FakeSubPicProvider(std::move(entries), kind);
        // Built with the allocator, so the queue starts its render thread.
        queue.reset(new QueuePeek(&allocator));
        queue->SetProvider(provider);
    }
    void At(REFERENCE_TIME time)
    {
        queue->SetTime(time);
        // A failed ASSERT here returns only from At; the test continues with the queue unsettled.
        ASSERT_TRUE(Settled(*queue));
    }
    int TextCalls()
    {
        int n = 0;
        // Counts the provider's logged calls that begin with the 8 characters "GetText ".
        for (const std::string& call : provider->Calls())
            n += call.compare(0, 8, "GetText ") == 0;
        return n;
    }

    CCpuTextureAllocator allocator{320, 240};
    FakeSubPicProvider* provider = nullptr;
    std::unique_ptr<QueuePeek> queue;
};

TEST_F(SubtitleQueueTest, RendersAtMostFourAhead)
{
    std::vector<FakeSubEntry> entries;
    for (int i = 0; i < 10; ++i)
        entries.push_back({i * 1000, L"line " + std::to_wstring(i)});
    Start(entries);
    At(0);
    // Ten entries one second apart, but only the first four are rendered.
    EXPECT_EQ("0-1000 1000-2000 2000-3000 3000-4000", queue->Spans());
    EXPECT_EQ(4, TextCalls());
    // Two shown and gone: two more, resuming where the pass stopped.
    At(2000 * kMs);
    EXPECT_EQ("2000-3000 3000-4000 4000-5000 5000-6000", queue->Spans());
    // Only two new GetText calls: the two kept entries are not rendered again.
    EXPECT_EQ(6, TextCalls());
}

TEST_F(SubtitleQueueTest, EntriesAMinuteAheadWait)
{
    Start({{61000, L"later"}});
    At(0);
    // The entry starts 61 s ahead. At 0 and at exactly 1 s it is still 60 s or more away, and
    // nothing is rendered.
    EXPECT_EQ("", queue->Spans());
    At(1 * kSecond);
    EXPECT_EQ("", queue->Spans());
    At(1 * kSecond + 1);
    // One tick later it is just under a minute away and is rendered. With no later entry, it lasts
    // to the end of time.
    EXPECT_EQ("61000-max", queue->Spans());
}

TEST_F(SubtitleQueueTest, TimesFromTheNextStartTheDelayAndGaps)
{
    // Entries without a duration last until the next start, the last one to the end of time; an
    // empty text is a gap.
    Start({{0, L"one"}, {1000, L""}, {2000, L"two"}});
    At(0);
    EXPECT_EQ("0-1000 g(1000-2000) 2000-max", queue->Spans());
    CVMRTexture* shown = nullptr;
    // Each GetTexture call also moves the queue on, dropping entries whose stop has passed.
    EXPECT_TRUE(queue->GetTexture(500 * kMs, &shown));
    EXPECT_FALSE(queue->GetTexture(1500 * kMs, &shown)) << "nothing during the gap";
    EXPECT_EQ("g(1000-2000) 2000-max", queue->Spans()) << "the first dropped at its stop";
    EXPECT_TRUE(queue->GetTexture(2500 * kMs, &shown));
}

TEST_F(SubtitleQueueTest, TheDelayMovesEntries)
{
    // A delay larger than a start shows the entry from 0; a negative delay shows entries later,
    // and the last one still lasts to the end of time.
    const struct {
        REFERENCE_TIME delay;
        const char* spans;
    } cases[] = {{5 * kSecond, "0-3000 3000-max"}, {-2 * kSecond, "5000-10000 10000-max"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spans);
        Stop();
        Start({{3000, L"one"}, {8000, L"two"}});
        // The provider is detached before the delay changes and attached again, so the queue
        // renders from the delayed times.
        queue->SetProvider(nullptr);
        provider->SetDelay(c.delay);
        queue->SetProvider(provider);
        At(0);
        EXPECT_EQ(c.spans, queue->Spans());
    }
}

TEST_F(SubtitleQueueTest, BitmapEntriesRenderThroughTheProvider)
{
    Start({{0, L"pic"}, {1000, L""}, {2000, L"pic"}}, SUBPIC_KIND_BITMAP);
    At(0);
    // Unlike a text entry, the last bitmap entry ends at its own start instead of at max.
    EXPECT_EQ("0-1000 g(1000-2000) 2000-2000", queue->Spans());
    EXPECT_TRUE(provider->WasCalled("Render 1"));
    EXPECT_FALSE(provider->WasCalled("GetText"));
    const std::vector<CVMRTexture*> textures = queue->Textures();
    // A bitmap entry gets one line rectangle.
    ASSERT_EQ(1u, textures[0]->m_lines.size());
    // The provider's rectangle in texture rows, one row more above and below.
    const RECT line = textures[0]->m_lines[0];
    EXPECT_EQ(0, line.left);
    EXPECT_EQ(320, line.right);
    EXPECT_EQ(60 + 2, line.bottom - line.top);
    // What the provider drew is carried into the queued texture.
    EXPECT_NE(VMR_TEXTURE_EMPTY, static_cast<CCpuTexture*>(textures[0])->At(10, 239));
}

TEST_F(SubtitleQueueTest, ASeekBackShowsTheEarlierEntryAgain)
{
    Start({{0, L"one"}, {5000, L"two"}, {10000, L"three"}});
    At(6 * kSecond);
    // At 6 s the first entry has been dropped.
    EXPECT_EQ("5000-10000 10000-max", queue->Spans());
    At(1 * kSecond);
    CVMRTexture* shown = nullptr;
    // After seeking back to 1 s, the dropped first entry must be rendered and shown again, and the
    // clock must read the new time.
    ASSERT_TRUE(queue->GetTexture(1 * kSecond, &shown));
    EXPECT_EQ(0, shown->m_start);
    EXPECT_EQ(1 * kSecond, queue->GetTime());
}

TEST_F(SubtitleQueueTest, AnInvalidationRendersAgainInTheNewStyle)
{
    Start({{0, L"style"}, {5000, L"next"}});
    At(0);
    CVMRTexture* shown = nullptr;
    ASSERT_TRUE(queue->GetTexture(0, &shown));
    // The pixels are copied now, because the re-render may write into the same texture.
    const std::vector<DWORD> before = static_cast<CCpuTexture*>(shown)->pixels;
    const int textCalls = TextCalls();

    SFontStyle style = *queue->GetStyle();
    style.bodyColor = RGB(255, 0, 0);
    // Setting the style invalidates the queue and starts a re-render of the queued entries.
    queue->SetStyle(style);
    // Nothing while the re-render is pending, or already the new style: never the old one. The
    // renderer's thread may have finished before this look.
    if (queue->GetTexture(0, &shown)) {
        EXPECT_NE(before, static_cast<CCpuTexture*>(shown)->pixels) << "the old style is shown after the change";
    }
    ASSERT_TRUE(Settled(*queue));
    ASSERT_TRUE(queue->GetTexture(0, &shown));
    EXPECT_NE(before, static_cast<CCpuTexture*>(shown)->pixels);
    EXPECT_EQ(textCalls + 2, TextCalls()) << "both entries again, from the head";
    // The re-render replaces the two entries instead of adding to them.
    EXPECT_EQ(2, queue->GetCount());
}

TEST_F(SubtitleQueueTest, TheProviderChangesWhileItsGetTextBlocks)
{
    Start({{0, L"one"}});
    // The provider's next GetText blocks until it is released, keeping the render pass inside the
    // provider.
    provider->HoldGetText();
    queue->SetTime(0);
    ASSERT_TRUE(provider->WaitGetTextEntered(10000));
    // A local struct supplies the plain function that CreateThread needs.
    struct Setter {
        static DWORD WINAPI Run(void* queue)
        {
            static_cast<QueuePeek*>(queue)->SetProvider(nullptr);
            return 0;
        }
    };
    HANDLE setter = CreateThread(nullptr, 0, &Setter::Run, queue.get(), 0, nullptr);
    ASSERT_NE(nullptr, setter);
    // The setter waits for the pass; the pass, once its provider answers, must be able to finish.
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(setter, 50));
    provider->ReleaseGetText();
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(setter, 10000));
    CloseHandle(setter);
    EXPECT_EQ(nullptr, queue->GetProvider());
    // Removing the provider empties the queue.
    EXPECT_EQ(0, queue->GetCount());
}

TEST_F(SubtitleQueueTest, TexturesThatCannotBeMadeAreTriedAgain)
{
    allocator.fail = true;
    Start({{0, L"one"}});
    At(0);
    // With allocation failing, nothing is queued.
    EXPECT_EQ("", queue->Spans());
    allocator.fail = false;
    // A one-tick time change starts a new pass, which retries the texture once allocation works
    // again.
    At(1);
    EXPECT_EQ("0-max", queue->Spans());
}

// ---- the message thread

TEST(MessageQueue, RendersTheDecoratedTextAndClears)
{
    CCpuTextureAllocator allocator(800, 600);
    CVMRMsgTextureQueue queue(&allocator);
    ASSERT_TRUE(Settled(queue));
    CVMRTexture* shown = nullptr;
    // A new message queue shows nothing and has no text.
    EXPECT_FALSE(queue.GetTexture(0, &shown));
    EXPECT_EQ(nullptr, queue.GetMessageText());

    queue.SetMessageText(L"LIVE");
    // The text is decorated on set and read back at once, before any render.
    EXPECT_STREQ(L"[ LIVE ]", queue.GetMessageText());
    ASSERT_TRUE(Settled(queue));
    // A message shows at any time: it runs from 0 to VMR_TIME_MAX.
    ASSERT_TRUE(queue.GetTexture(123 * kSecond, &shown));
    EXPECT_EQ(0, shown->m_start);
    EXPECT_EQ(VMR_TIME_MAX, shown->m_stop);
    ASSERT_EQ(1u, shown->m_lines.size());
    const RECT ink = static_cast<CCpuTexture*>(shown)->InkBounds();
    EXPECT_FALSE(IsRectEmpty(&ink));

    // Both an empty string and null clear the message.
    for (LPCWSTR none : {L"", static_cast<LPCWSTR>(nullptr)}) {
        queue.SetMessageText(L"LIVE");
        queue.SetMessageText(none);
        EXPECT_EQ(nullptr, queue.GetMessageText());
        ASSERT_TRUE(Settled(queue));
        EXPECT_FALSE(queue.GetTexture(0, &shown));
        // The cleared message leaves one gap entry, so GetTexture finds nothing.
        EXPECT_EQ(1, queue.GetCount()) << "a gap replaces the message";
    }
}

// ---- the threads

TEST(OverlayQueueThreads, PrioritiesAndTheAllocator)
{
    CCpuTextureAllocator allocator(320, 240);
    // A process-wide thread count; each queue with an allocator adds one thread.
    const DWORD before = ThreadCount();
    {
        CVMRSubTextureQueue subtitles;
        CVMRMsgTextureQueue message;
        EXPECT_EQ(nullptr, subtitles.GetThreadHandle()) << "no allocator, no thread";
        subtitles.SetAllocator(&allocator);
        message.SetAllocator(&allocator);
        ASSERT_TRUE(Settled(subtitles));
        ASSERT_TRUE(Settled(message));
        ASSERT_NE(nullptr, subtitles.GetThreadHandle());
        // The subtitle thread runs below normal priority, the message thread at the lowest.
        EXPECT_EQ(THREAD_PRIORITY_BELOW_NORMAL, GetThreadPriority(subtitles.GetThreadHandle()));
        EXPECT_EQ(THREAD_PRIORITY_LOWEST, GetThreadPriority(message.GetThreadHandle()));
        EXPECT_EQ(before + 2, ThreadCount());

        subtitles.SetAllocator(nullptr);
        message.SetAllocator(nullptr);
        // Removing the allocator ends the thread and clears its handle.
        EXPECT_EQ(nullptr, subtitles.GetThreadHandle());
        EXPECT_EQ(nullptr, message.GetThreadHandle());
        EXPECT_EQ(before, ThreadCount());

        // A new allocator (a new device) starts them again, and what was set is rendered.
        message.SetMessageText(L"again");
        // Text set while the thread was gone is rendered once the new allocator starts it.
        message.SetAllocator(&allocator);
        ASSERT_TRUE(Settled(message));
        CVMRTexture* shown = nullptr;
        EXPECT_TRUE(message.GetTexture(0, &shown));
    }
    // Leaving the scope destroys both queues; their threads may take a moment to exit.
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= before; }, 5000));
}

TEST(OverlayQueueThreads, DestroyingAQueueDuringARenderEnds)
{
    CCpuTextureAllocator allocator(320, 240);
    FakeSubPicProvider* provider = new FakeSubPicProvider({{0, L"one"}});
    const DWORD before = ThreadCount();
    auto* queue = new CVMRSubTextureQueue(&allocator);
    queue->SetProvider(provider);
    // Hold is set after SetProvider, so only the pass started by SetTime blocks.
    provider->HoldGetText();
    queue->SetTime(0);
    ASSERT_TRUE(provider->WaitGetTextEntered(10000));
    struct Destroyer {
        static DWORD WINAPI Run(void* queue)
        {
            // The delete happens on another thread while the pass is held inside GetText.
            delete static_cast<CVMRSubTextureQueue*>(queue);
            return 0;
        }
    };
    HANDLE destroyer = CreateThread(nullptr, 0, &Destroyer::Run, queue, 0, nullptr);
    ASSERT_NE(nullptr, destroyer);
    // Once GetText returns, the pass must finish so the destructor can complete within the 10 s
    // wait.
    provider->ReleaseGetText();
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(destroyer, 10000));
    CloseHandle(destroyer);
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= before; }, 5000));
    EXPECT_EQ(before, ThreadCount());
    // The provider is released only after the queue is gone.
    provider->Release();
}

// ---- text into a texture

class RenderTextTest : public ::testing::Test {
protected:
    RenderTextTest()
    {
        SFontStyle style;
        // A fixed face, a size of 30, and an outline and shadow of 2 make the layouts repeatable.
        wcscpy_s(style.faceName, L"DejaVu Sans");
        style.size = 30;
        style.outlineWidth = 2.0;
        style.shadowDepth = 2.0;
        queue.SetStyle(style);
    }
    // The line rectangles that `text` makes in a texture of this size.
    std::vector<RECT> Lines(LPCWSTR text, int width, int height)
    {
        CCpuTexture texture(width, height);
        // 0 means text was laid out and drawn.
        EXPECT_EQ(0, queue.RenderText(&texture, text, 0, 1));
        return texture.m_lines;
    }

    CVMRSubTextureQueue queue; // no allocator: no thread, RenderText alone
};

TEST_F(RenderTextTest, LinesAreTopDownRowsGrownByOne)
{
    CCpuTexture texture(400, 200);
    // RenderText also stamps the start and stop times on the texture.
    ASSERT_EQ(0, queue.RenderText(&texture, L"Hg\nHg", 10 * kSecond, 12 * kSecond));
    EXPECT_EQ(10 * kSecond, texture.m_start);
    EXPECT_EQ(12 * kSecond, texture.m_stop);
    ASSERT_EQ(2u, texture.m_lines.size());
    const RECT first = texture.m_lines[0], second = texture.m_lines[1];
    // The first line is drawn 4 rows from the layout's top, which is the last row of memory.
    EXPECT_LE(first.bottom, 200 - 4 + 1);
    // Memory rows are turned over: a later layout line has a smaller row index.
    EXPECT_LT(second.bottom, first.top) << "the second line lies above the first in memory";
    // The layout's own rectangles, drawn the same way into a bitmap: turned over and grown by one.
    overlaytest::COverlayBitmap bitmap(400, 200);
    const BITMAP bm = bitmap.Describe();
    overlaytest::CScreenDC dc;
    ZVWordList words;
    words.Layout(L"Hg\nHg", *queue.GetStyle(), 0, dc.dc, 400);
    // The layout starts 4 rows down, and each next line is 16 rows below the one before it.
    int index = 0, y = 4;
    for (const RECT& line : texture.m_lines) {
        RECT drawn;
        ASSERT_TRUE(words.DrawLine(bm, 0, y, index, drawn));
        // Turns a layout rectangle over and grows it by one row each way. Drawn rows 4 to 40 in a
        // 200-row texture give top 200 − 40 − 1 = 159 and bottom 200 − 4 + 1 = 197.
        const RECT expect = {drawn.left, 200 - drawn.bottom - 1, drawn.right, 200 - drawn.top + 1};
        EXPECT_TRUE(EqualRect(&expect, &line)) << line.left << "," << line.top << "," << line.right << "," << line.bottom;
        y += drawn.bottom - drawn.top + 16;
    }
    EXPECT_EQ(bitmap.pixels, texture.pixels) << "the same pixels, in the texture's memory rows";
    RECT lines;
    UnionRect(&lines, &first, &second);
    const RECT ink = texture.InkBounds();
    RECT both;
    UnionRect(&both, &ink, &lines);
    // All ink lies inside the union of the line rectangles.
    EXPECT_TRUE(EqualRect(&both, &lines));
    // The dirty area is the lines grown once more, inside the texture.
    RECT dirty = lines;
    InflateRect(&dirty, 1, 1);
    const RECT all = {0, 0, 400, 200};
    // Clipped to the texture, so a line touching the edge does not push the dirty area outside it.
    IntersectRect(&dirty, &dirty, &all);
    EXPECT_TRUE(EqualRect(&dirty, &texture.m_dirty));

    // Drawn again, only the dirty area is cleared, and nothing of the first drawing is left.
    ASSERT_EQ(0, queue.RenderText(&texture, L"x", 0, 1));
    ASSERT_EQ(1u, texture.m_lines.size());
    const RECT again = texture.InkBounds();
    RECT inLine;
    // After the single short line, all ink is inside it, so none of the two earlier lines
    // survived.
    EXPECT_TRUE(IntersectRect(&inLine, &again, &texture.m_lines[0]) && EqualRect(&inLine, &again));
}

TEST_F(RenderTextTest, EmptyTextsAndTexturesWithoutSize)
{
    CCpuTexture texture(100, 100);
    ASSERT_EQ(0, queue.RenderText(&texture, L"H", 0, 1));
    for (LPCWSTR text : {L"", static_cast<LPCWSTR>(nullptr)}) {
        // An empty or null text returns 1, still sets the times, leaves no dirty area and clears
        // the earlier ink.
        EXPECT_EQ(1, queue.RenderText(&texture, text, 5, 6));
        EXPECT_EQ(5, texture.m_start);
        EXPECT_EQ(6, texture.m_stop);
        EXPECT_TRUE(IsRectEmpty(&texture.m_dirty));
        const RECT ink = texture.InkBounds();
        EXPECT_TRUE(IsRectEmpty(&ink)) << "cleared";
    }
    // A zero logical width cannot be laid out and gives E_FAIL.
    texture.m_logical = {0, 100};
    EXPECT_EQ(E_FAIL, queue.RenderText(&texture, L"H", 0, 1));
}

TEST_F(RenderTextTest, LinesThatLeaveNoRoomBelowAreDropped)
{
    const std::vector<RECT> one = Lines(L"H", 400, 400);
    ASSERT_EQ(1u, one.size());
    // Line rectangles are grown by one row above and below, so 2 is taken off for the glyph
    // height.
    const int h = one[0].bottom - one[0].top - 2;
    // Line k is drawn at y = 4 + k (h + 16) and listed while y + h + 16 + h stays below the height.
    const int third = 4 + 2 * (h + 16);
    const struct {
        int height;
        size_t lines;
    } cases[] = {{third + 2 * h + 16, 2}, {third + 2 * h + 17, 3}, {4 + 2 * h + 16, 0}, {4 + 2 * h + 17, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        CCpuTexture texture(400, c.height);
        ASSERT_EQ(0, queue.RenderText(&texture, L"H\nH\nH", 0, 1));
        EXPECT_EQ(c.lines, texture.m_lines.size());
        // A dropped line is drawn but never listed: the dirty area still covers it, so that the
        // next drawing into this texture clears it.
        RECT ink = texture.InkBounds(), covered;
        UnionRect(&covered, &ink, &texture.m_dirty);
        EXPECT_TRUE(EqualRect(&covered, &texture.m_dirty));
    }
}

TEST_F(RenderTextTest, TheFontFollowsTheTextureOverTheVideoWidth)
{
    const struct {
        int textureWidth;
        int videoWidth;
        int styleSize;
        // Size scales by texture width over video width: 30 × 800/400 = 60 and 30 × 400/800 = 15.
        // 30 × 100/800 = 3.75 becomes 3 and is raised to 12. With no video width there is no
        // scaling, but 8 is still raised to 12.
        int sameAsSize; // the size that, unscaled, lays out the same
    } cases[] = {
        {800, 400, 30, 60},
        {400, 800, 30, 15},
        {100, 800, 30, 12}, // 3, raised to 12
        {400, 0, 8, 12},    // no video size: unscaled, and still at least 12
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.textureWidth);
        SFontStyle style = *queue.GetStyle();
        style.size = c.styleSize;
        queue.SetStyle(style);
        queue.SetVideoSize(c.videoWidth, 600);
        const std::vector<RECT> scaled = Lines(L"Hg", c.textureWidth, 300);
        style.size = c.sameAsSize;
        queue.SetStyle(style);
        // The video size is cleared, so the plain layout is unscaled.
        queue.SetVideoSize(0, 0);
        const std::vector<RECT> plain = Lines(L"Hg", c.textureWidth, 300);
        ASSERT_EQ(1u, scaled.size());
        ASSERT_EQ(1u, plain.size());
        EXPECT_TRUE(EqualRect(&scaled[0], &plain[0]));
    }
}

TEST_F(RenderTextTest, TheMarginNarrowsTheLines)
{
    // 20 % of a 400-pixel texture on each side: lines no wider than 240 pixels.
    queue.SetMarginX(20);
    EXPECT_EQ(20, queue.GetMarginX());
    // The text is long enough to wrap into more than one line at that width.
    const std::vector<RECT> lines = Lines(L"wrap wrap wrap wrap wrap wrap", 400, 400);
    ASSERT_GT(lines.size(), 1u);
    for (const RECT& line : lines)
        EXPECT_LE(line.right - line.left, 240 + 16) << "at most the outline and shadow past the width";
    queue.SetMarginX(45);
    // Margins above 30 are clamped to 30, and the character spacing likewise to −30.
    EXPECT_EQ(30, queue.GetMarginX());
    queue.SetCharSpacing(-45);
    EXPECT_EQ(-30, queue.GetCharSpacing());
}
