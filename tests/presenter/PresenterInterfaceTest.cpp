// The presenter's own interface on its state alone (no device): the slots, the clamping, the
// video size, and where the overlay lines land on the back buffer, with textures in plain memory
// that record where they are drawn.
#include <gtest/gtest.h>

#include <VMRAllocatorPresenterImpl.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CpuOverlayTexture.h"
#include "DialogDriver.h"

// Rectangles compared and printed where gtest looks for them (RECT's own namespace).
inline bool operator==(const RECT& a, const RECT& b)
{
    // EqualRect answers a BOOL, so it is turned into bool here; two rectangles match only when all
    // four edges are the same.
    return EqualRect(&a, &b) != FALSE;
}

// gtest calls this to print a RECT that fails a comparison, as (left,top,right,bottom), instead of
// dumping its bytes.
inline void PrintTo(const RECT& r, std::ostream* os)
{
    *os << "(" << r.left << "," << r.top << "," << r.right << "," << r.bottom << ")";
}

namespace {

// A texture that records its draws instead of drawing.
struct CRecordingTexture : overlaytest::CCpuTexture {
    CRecordingTexture(int width, int height) : CCpuTexture(width, height) {}
    // Keeps the source and destination by value and reports success without touching pixels; it
    // dereferences both pointers, so the caller must pass real rectangles, and the flags are
    // ignored.
    HRESULT Draw(const RECT* source, const RECT* destination, DWORD) override
    {
        draws.push_back({*source, *destination});
        return S_OK;
    }
    struct DrawCall {
        RECT source;
        RECT destination;
    };
    std::vector<DrawCall> draws;
};

// The state with the queues the presenter makes (no allocator, so no thread renders), and the two
// operations that need a device recorded.
class CBarePresenter : public IVMRAllocatorPresenterImpl {
public:
    // With queues the overlay operations have somewhere to go; without them they answer E_POINTER,
    // as the test WithoutQueuesOverlayOperationsAnswerEPointer shows.
    explicit CBarePresenter(bool queues) : IVMRAllocatorPresenterImpl(nullptr)
    {
        if (queues) {
            m_subQueue = new CVMRSubTextureQueue(nullptr, 4);
            m_msgQueue = new CVMRMsgTextureQueue(nullptr);
        }
    }
    // Every interface request fails and clears the out pointer; the tests reach the presenter
    // through the C++ type and the vtable, never through QueryInterface.
    STDMETHODIMP QueryInterface(REFIID, void** ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // Records the call and fails, so the slot test can see both the E_FAIL and the entry in calls.
    STDMETHODIMP CreateRenderer(IBaseFilter** renderer) override
    {
        calls.push_back(L"CreateRenderer");
        *renderer = nullptr;
        return E_FAIL;
    }
    // S_FALSE sets this answer apart from the S_OK of the other slots, and the flag is recorded so
    // tests can tell a full redraw from a plain repaint.
    STDMETHODIMP Paint(BOOL redraw) override
    {
        calls.push_back(redraw ? L"Paint(TRUE)" : L"Paint(FALSE)");
        return S_FALSE;
    }
    // Writes the native size and aspect fields directly, with no device; GetVideoSize computes its
    // answer from them.
    void SetNative(int width, int height, int aspectX, int aspectY)
    {
        m_nativeWidth = width;
        m_nativeHeight = height;
        m_aspectX = aspectX;
        m_aspectY = aspectY;
    }
    // The window always starts at the origin, so the overlay destinations the tests expect are in
    // window pixels.
    void SetWindow(int width, int height) { m_windowRect = {0, 0, width, height}; }
    // Queues without an allocator have no thread to carry out an invalidation, and show nothing
    // while one is pending: these threads do, and render into plain memory.
    void Attach(CVMRTextureAllocator* allocator)
    {
        // Dereferences both queues unchecked, so it may only be used on a presenter built with
        // queues.
        m_subQueue->SetAllocator(allocator);
        m_msgQueue->SetAllocator(allocator);
    }
    CVMRSubTextureQueue* Subtitles() { return m_subQueue; }
    CVMRMsgTextureQueue* Messages() { return m_msgQueue; }
    LONG Count() const { return m_ref; }

    // Each device operation that is stubbed out, in the order it was called.
    std::vector<std::wstring> calls;
};

struct PresenterDeleter {
    // The presenter is reference counted, so the test's ownership ends with Release rather than
    // delete.
    void operator()(CBarePresenter* p) const { p->Release(); }
};
using PresenterPtr = std::unique_ptr<CBarePresenter, PresenterDeleter>;

// A call through the vtable slot, as a caller compiled against the interface's layout makes it.
template <class R, class... A> R CallSlot(IVMRAllocatorPresenter* p, int slot, A... args)
{
    using Fn = R(STDMETHODCALLTYPE*)(IVMRAllocatorPresenter*, A...);
    Fn fn;
    // The object's first word points to its vtable; slots count from 0 and begin with IUnknown's
    // three, so slot 3 is CreateRenderer, as the test expects.
    void* entry = (*reinterpret_cast<void***>(p))[slot];
    // memcpy moves the entry into a function pointer without casting between object and function
    // pointer types.
    memcpy(&fn, &entry, sizeof(fn));
    // The interface pointer is passed explicitly as the first argument, as a STDMETHODCALLTYPE
    // method receives its object.
    return fn(p, args...);
}

TEST(PresenterInterfaceTest, EverySlotReachesItsOperation)
{
    PresenterPtr owner(new CBarePresenter(true));
    IVMRAllocatorPresenter* p = owner.get();

    // Setters by slot, read back by name; getters by slot, set by name.
    struct IntPair {
        int setSlot;
        HRESULT (STDMETHODCALLTYPE IVMRAllocatorPresenter::*get)(int*);
        HRESULT (STDMETHODCALLTYPE IVMRAllocatorPresenter::*set)(int);
        int value;
    };
    // Each getter sits in the slot after its setter: SubtitleXPercent is set through 16 and read
    // through 17. The values are all different and stay inside the clamped ranges (margins up to
    // 30, spacing from -30 to 30), so a slot that reached the wrong field would show.
    const IntPair ints[] = {
        {16, &IVMRAllocatorPresenter::GetSubtitleXPercent, &IVMRAllocatorPresenter::SetSubtitleXPercent, 17},
        {18, &IVMRAllocatorPresenter::GetSubtitleYPercent, &IVMRAllocatorPresenter::SetSubtitleYPercent, 18},
        {20, &IVMRAllocatorPresenter::GetSubtitleMarginX, &IVMRAllocatorPresenter::SetSubtitleMarginX, 19},
        {22, &IVMRAllocatorPresenter::GetSubtitleMarginY, &IVMRAllocatorPresenter::SetSubtitleMarginY, 20},
        {24, &IVMRAllocatorPresenter::GetSubtitleCharSpacing, &IVMRAllocatorPresenter::SetSubtitleCharSpacing, -21},
        {26, &IVMRAllocatorPresenter::GetSubtitleLineSpacing, &IVMRAllocatorPresenter::SetSubtitleLineSpacing, -22},
        {37, &IVMRAllocatorPresenter::GetMessageXPercent, &IVMRAllocatorPresenter::SetMessageXPercent, 23},
        {39, &IVMRAllocatorPresenter::GetMessageYPercent, &IVMRAllocatorPresenter::SetMessageYPercent, 24},
        {41, &IVMRAllocatorPresenter::GetMessageMarginX, &IVMRAllocatorPresenter::SetMessageMarginX, 25},
        {43, &IVMRAllocatorPresenter::GetMessageMarginY, &IVMRAllocatorPresenter::SetMessageMarginY, 26},
        {45, &IVMRAllocatorPresenter::GetMessageCharSpacing, &IVMRAllocatorPresenter::SetMessageCharSpacing, 27},
        {47, &IVMRAllocatorPresenter::GetMessageLineSpacing, &IVMRAllocatorPresenter::SetMessageLineSpacing, 28},
    };
    for (const IntPair& row : ints) {
        SCOPED_TRACE(row.setSlot);
        int got = 0;
        // Set through the slot and read by name, then set by name to value + 1 and read through
        // the slot, so both directions are checked with a value that differs from the first.
        EXPECT_EQ(S_OK, CallSlot<HRESULT>(p, row.setSlot, row.value));
        EXPECT_EQ(S_OK, (p->*row.get)(&got));
        EXPECT_EQ(row.value, got);
        EXPECT_EQ(S_OK, (p->*row.set)(row.value + 1));
        EXPECT_EQ(S_OK, CallSlot<HRESULT>(p, row.setSlot + 1, &got));
        EXPECT_EQ(row.value + 1, got);
    }
    struct BoolPair {
        int setSlot;
        HRESULT (STDMETHODCALLTYPE IVMRAllocatorPresenter::*get)(BOOL*);
    };
    const BoolPair flags[] = {{5, &IVMRAllocatorPresenter::GetLockableBackBuffer},
                              {10, &IVMRAllocatorPresenter::GetSubtitleVisible},
                              {28, &IVMRAllocatorPresenter::GetSubtitleAlignLeft},
                              {31, &IVMRAllocatorPresenter::GetMessageVisible}};
    for (const BoolPair& row : flags) {
        SCOPED_TRACE(row.setSlot);
        for (BOOL value : {FALSE, TRUE}) {
            // 2 is neither FALSE nor TRUE, so a getter that writes nothing cannot pass by chance.
            BOOL got = 2, viaSlot = 2;
            EXPECT_EQ(S_OK, CallSlot<HRESULT>(p, row.setSlot, value));
            EXPECT_EQ(S_OK, (p->*row.get)(&got));
            EXPECT_EQ(S_OK, CallSlot<HRESULT>(p, row.setSlot + 1, &viaSlot));
            EXPECT_EQ(value, got);
            EXPECT_EQ(value, viaSlot);
        }
    }

    // The rest, one by one.
    IBaseFilter* renderer = reinterpret_cast<IBaseFilter*>(1);
    // Slot 3 reaches CreateRenderer and slot 4 Paint; both show up in calls, checked below.
    EXPECT_EQ(E_FAIL, CallSlot<HRESULT>(p, 3, &renderer));
    EXPECT_EQ(S_FALSE, CallSlot<HRESULT>(p, 4, TRUE));
    owner->SetNative(720, 576, 0, 0);
    SIZE size = {};
    // Slot 9 is GetVideoSize; with aspect 0:0 the native width of 720 comes back unchanged.
    EXPECT_EQ(S_OK, CallSlot<HRESULT>(p, 9, &size));
    EXPECT_EQ(720, size.cx);
    const RECT window = {0, 0, 400, 300}, video = {10, 10, 390, 290};
    // Slot 8 is SetRects; the first call on a new presenter repaints in full, which gives the
    // third entry in calls.
    EXPECT_EQ(S_OK, CallSlot<HRESULT>(p, 8, window, video));
    EXPECT_EQ((std::vector<std::wstring>{L"CreateRenderer", L"Paint(TRUE)", L"Paint(TRUE)"}), owner->calls);

    // Slot 7 hands the time to the subtitle queue, where it is read back.
    EXPECT_EQ(S_OK, CallSlot<HRESULT>(p, 7, REFERENCE_TIME(1234)));
    EXPECT_EQ(1234, owner->Subtitles()->GetTime());

    // The pointer is only stored and compared here, never called through.
    ISubPicProvider* const fakeProvider = reinterpret_cast<ISubPicProvider*>(0x1000);
    ISubPicProvider* provider = nullptr;
    EXPECT_EQ(S_OK, CallSlot<HRESULT>(p, 12, fakeProvider));
    EXPECT_EQ(S_OK, CallSlot<HRESULT>(p, 13, &provider));
    EXPECT_EQ(fakeProvider, provider);
    // Clears the provider by name, so no fake pointer is still stored when the presenter is
    // released.
    EXPECT_EQ(S_OK, p->SetSubtitleProvider(nullptr));

    // Styles go whole, every byte of the record.
    for (int slot : {14, 35}) {
        SCOPED_TRACE(slot);
        SFontStyle style;
        wcscpy(style.faceName, L"Courier New");
        style.size = 41;
        style.shadowDepth = 7.5;
        style.shadowAlpha = 3;
        SFontStyle back;
        back.size = 0;
        // Slots 14/15 carry the subtitle style and 35/36 the message style; the memcmp over the
        // whole record checks that every field comes back, not just the ones set here.
        EXPECT_EQ(S_OK, CallSlot<HRESULT>(p, slot, static_cast<const SFontStyle*>(&style)));
        EXPECT_EQ(S_OK, CallSlot<HRESULT>(p, slot + 1, &back));
        EXPECT_EQ(0, memcmp(&style, &back, sizeof(SFontStyle)));
        EXPECT_EQ(E_POINTER, CallSlot<HRESULT>(p, slot, static_cast<const SFontStyle*>(nullptr)));
    }

    LPWSTR text = nullptr;
    // Slot 33 sets the message text and 34 reads it back; the text is read back wrapped as "[ text
    // ]", and empty text reads back as a null pointer.
    EXPECT_EQ(S_OK, CallSlot<HRESULT>(p, 33, L"On air"));
    EXPECT_EQ(S_OK, CallSlot<HRESULT>(p, 34, &text));
    ASSERT_NE(nullptr, text);
    EXPECT_STREQ(L"[ On air ]", text);
    EXPECT_EQ(S_OK, p->SetMessageText(L""));
    EXPECT_EQ(S_OK, p->GetMessageText(&text));
    EXPECT_EQ(nullptr, text);

    // Slots 30 and 49 invalidate the subtitle and message queues; with no allocator attached,
    // nothing carries the invalidation out, so both queues stay unsettled.
    EXPECT_EQ(S_OK, CallSlot<HRESULT>(p, 30, REFERENCE_TIME(5)));
    EXPECT_FALSE(owner->Subtitles()->IsSettled()) << "an invalidation is handed to the render thread";
    EXPECT_EQ(S_OK, CallSlot<HRESULT>(p, 49, REFERENCE_TIME(5)));
    EXPECT_FALSE(owner->Messages()->IsSettled());
}

TEST(PresenterInterfaceTest, DefaultsAndClamping)
{
    PresenterPtr p(new CBarePresenter(true));
    int value = 0;
    BOOL flag = 0;
    // Defaults: subtitles centred at 50% across and 90% down, messages at 1% and 1%, lockable back
    // buffer on, left alignment off.
    p->GetSubtitleXPercent(&value);
    EXPECT_EQ(50, value);
    p->GetSubtitleYPercent(&value);
    EXPECT_EQ(90, value);
    p->GetMessageXPercent(&value);
    EXPECT_EQ(1, value);
    p->GetMessageYPercent(&value);
    EXPECT_EQ(1, value);
    p->GetLockableBackBuffer(&flag);
    EXPECT_EQ(1, flag);
    p->GetSubtitleAlignLeft(&flag);
    EXPECT_EQ(0, flag);

    struct Row {
        HRESULT (STDMETHODCALLTYPE IVMRAllocatorPresenter::*set)(int);
        HRESULT (STDMETHODCALLTYPE IVMRAllocatorPresenter::*get)(int*);
        int given;
        int stored;
    };
    // The clamped ranges: margins 0..30, percentages 0..100, spacing -30..30. So 45 becomes 30, -1
    // becomes 0, -5 becomes 0, 101 becomes 100, 31 becomes 30 and -31 becomes -30.
    const Row rows[] = {
        {&IVMRAllocatorPresenter::SetSubtitleMarginX, &IVMRAllocatorPresenter::GetSubtitleMarginX, 45, 30},
        {&IVMRAllocatorPresenter::SetMessageMarginY, &IVMRAllocatorPresenter::GetMessageMarginY, -1, 0},
        {&IVMRAllocatorPresenter::SetSubtitleYPercent, &IVMRAllocatorPresenter::GetSubtitleYPercent, -5, 0},
        {&IVMRAllocatorPresenter::SetMessageXPercent, &IVMRAllocatorPresenter::GetMessageXPercent, 101, 100},
        {&IVMRAllocatorPresenter::SetSubtitleCharSpacing, &IVMRAllocatorPresenter::GetSubtitleCharSpacing, 31, 30},
        {&IVMRAllocatorPresenter::SetMessageLineSpacing, &IVMRAllocatorPresenter::GetMessageLineSpacing, -31, -30},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.given);
        EXPECT_EQ(S_OK, (p.get()->*row.set)(row.given));
        EXPECT_EQ(S_OK, (p.get()->*row.get)(&value));
        EXPECT_EQ(row.stored, value);
    }
    EXPECT_EQ(E_POINTER, p->GetSubtitleXPercent(nullptr));
    EXPECT_EQ(E_POINTER, p->GetVideoSize(nullptr));
}

TEST(PresenterInterfaceTest, WithoutQueuesOverlayOperationsAnswerEPointer)
{
    // No queues: only what the presenter holds itself answers S_OK.
    PresenterPtr p(new CBarePresenter(false));
    int value = 0;
    BOOL flag = 0;
    SFontStyle style;
    EXPECT_EQ(E_POINTER, p->SetSubtitleVisible(TRUE));
    EXPECT_EQ(E_POINTER, p->GetMessageVisible(&flag));
    EXPECT_EQ(E_POINTER, p->SetSubtitleStyle(&style));
    EXPECT_EQ(E_POINTER, p->SetMessageText(L"x"));
    EXPECT_EQ(E_POINTER, p->SetSubtitleMarginX(3));
    EXPECT_EQ(E_POINTER, p->GetMessageLineSpacing(&value));
    EXPECT_EQ(E_POINTER, p->InvalidateSubtitle(0));
    // What lives in the presenter itself works without them.
    EXPECT_EQ(S_OK, p->SetSubtitleXPercent(3));
    EXPECT_EQ(S_OK, p->SetSubtitleAlignLeft(TRUE));
}

TEST(PresenterInterfaceTest, VideoSizeTakesTheAspectRatio)
{
    PresenterPtr p(new CBarePresenter(false));
    const struct {
        int aspectX, aspectY;
        SIZE expected;
    } rows[] = {{16, 9, {1024, 576}}, {0, 0, {720, 576}}, {16, 0, {720, 576}}, {720, 576, {720, 576}}};
    for (const auto& row : rows) {
        p->SetNative(720, 576, row.aspectX, row.aspectY);
        SIZE size = {};
        EXPECT_EQ(S_OK, p->GetVideoSize(&size));
        EXPECT_EQ(row.expected.cx, size.cx) << row.aspectX << ":" << row.aspectY;
        EXPECT_EQ(row.expected.cy, size.cy);
    }
}

TEST(PresenterInterfaceTest, SetRectsRepaintsOnlyOnAChange)
{
    PresenterPtr p(new CBarePresenter(true));
    const RECT window = {0, 0, 400, 300}, video = {0, 0, 400, 300}, moved = {50, 20, 450, 320};
    const RECT smaller = {50, 20, 250, 170};
    // The first call paints in full. The same rectangles again paint nothing. A window that moves
    // but keeps its size repaints with Paint(FALSE). A new video rectangle repaints in full.
    p->SetRects(window, video);
    p->SetRects(window, video);       // nothing changed
    p->SetRects(moved, video);        // moved, same size: the old back buffer at the new place
    p->SetRects(moved, smaller);      // a new video rectangle is drawn again
    EXPECT_EQ((std::vector<std::wstring>{L"Paint(TRUE)", L"Paint(FALSE)", L"Paint(TRUE)"}), p->calls);
}

// Three lines of the given heights and widths in a texture of the window's size, queued to show
// for all time; what DrawOverlays draws of it.
struct Placement {
    const char* name;
    std::vector<SIZE> lines; // width, height
    int yPercent;
    int xPercent;
    int lineSpacing;
    int styleSize;
    int marginX;
    int marginY;
    BOOL alignLeft;
    // Top is below bottom in these rectangles: the first line of three at 90% is {150, 220, 250,
    // 180}.
    std::vector<RECT> expected; // destinations, upside down
};

// Queues `texture` alone, once the render thread has carried out every change; what it drew.
std::vector<RECT> DrawAlone(CBarePresenter* p, CVMRTextTextureQueue* queue, CRecordingTexture* texture)
{
    // The setters hand invalidations to the render thread; waiting up to 10 seconds for the queue
    // to settle keeps a late rebuild from replacing the texture pushed below.
    EXPECT_TRUE(zctest::WaitUntil([&] { return queue->IsSettled() != FALSE; }, 10000));
    {
        // Flush and Push happen under the queue's lock, so the render thread never sees the queue
        // half changed and the recorded texture is the only one shown.
        CAutoLock lock(&queue->GetLock());
        queue->Flush();
        queue->Push(texture, FALSE);
    }
    // Only the destinations are returned; the sources are each line's own rectangle.
    p->DrawOverlays();
    std::vector<RECT> drawn;
    for (const auto& call : texture->draws)
        drawn.push_back(call.destination);
    return drawn;
}

CRecordingTexture* LinesTexture(const std::vector<SIZE>& lines, int width, int height)
{
    auto* texture = new CRecordingTexture(width, height);
    // Start 0 and stop VMR_TIME_MAX keep the texture due at any time; each line sits at the origin
    // with its own size, and DrawOverlays decides where it goes.
    texture->m_start = 0;
    texture->m_stop = VMR_TIME_MAX;
    for (const SIZE& line : lines)
        texture->m_lines.push_back({0, 0, line.cx, line.cy});
    return texture;
}

std::vector<RECT> Place(CBarePresenter* p, CVMRTextTextureQueue* queue, const Placement& row, int W, int H)
{
    p->SetWindow(W, H);
    SFontStyle style;
    // Line spacing scales with the style size: spacing -30 at size 30 gives -8 pixels per line.
    style.size = row.styleSize;
    queue->SetStyle(style);
    queue->SetLineSpacing(row.lineSpacing);
    // Margins are percentages of the window: 10 of 300 is 30 pixels, so one 40-pixel line at y 0
    // lands at 30..70.
    queue->SetMarginX(row.marginX);
    queue->SetMarginY(row.marginY);
    return DrawAlone(p, queue, LinesTexture(row.lines, W, H));
}

TEST(PresenterInterfaceTest, OverlayLinesArePlacedInTheWindow)
{
    const Placement rows[] = {
        // Total 120 at 90% of 300: 270 - 60 = 210, pulled up so the block ends inside: 180.
        {"three lines at 90%", {{100, 40}, {100, 40}, {100, 40}}, 90, 50, 0, 26, 0, 0, FALSE,
         {{150, 220, 250, 180}, {150, 260, 250, 220}, {150, 300, 250, 260}}},
        {"y 0 starts at the margin", {{100, 40}}, 0, 50, 0, 26, 0, 10, FALSE, {{150, 70, 250, 30}}},
        {"y 100 ends at the margin", {{100, 40}}, 100, 50, 0, 26, 0, 10, FALSE, {{150, 270, 250, 230}}},
        // Spacing -30 of size 30: trunc(-9 + 0.5) = -8; each line counts 40 - 8.
        {"negative spacing overlaps", {{100, 40}, {100, 40}}, 50, 50, -30, 30, 0, 0, FALSE,
         {{150, 158, 250, 118}, {150, 190, 250, 150}}},
        // Margins of 10% leave 240 of 300: the fourth 80-pixel line does not fit.
        {"lines that do not fit go", {{100, 80}, {100, 80}, {100, 80}, {100, 80}}, 50, 50, 0, 26, 10, 10, FALSE,
         {{150, 110, 250, 30}, {150, 190, 250, 110}, {150, 270, 250, 190}}},
        {"x clamps at both sides", {{300, 20}, {50, 20}}, 0, 100, 0, 26, 0, 0, FALSE,
         {{100, 20, 400, 0}, {350, 40, 400, 20}}},
        {"align-left takes the leftmost line", {{300, 20}, {50, 20}}, 0, 50, 0, 26, 0, 0, TRUE,
         {{50, 20, 350, 0}, {50, 40, 100, 20}}},
    };
    // Horizontally, 50% of 400 centres a 100-wide line at 150..250. At 100% a 300-wide line clamps
    // to 100..400 and a 50-wide one to 350..400. With align-left, the widest line (300) is centred
    // at 50..350, and every other line starts at its left edge, 50.
    for (const Placement& row : rows) {
        SCOPED_TRACE(row.name);
        // A new allocator and presenter for each row, so no setting from one row carries into the
        // next.
        overlaytest::CCpuTextureAllocator allocator(400, 300);
        PresenterPtr p(new CBarePresenter(true));
        p->Attach(&allocator);
        p->SetSubtitleYPercent(row.yPercent);
        p->SetSubtitleXPercent(row.xPercent);
        p->SetSubtitleAlignLeft(row.alignLeft);
        EXPECT_EQ(row.expected, Place(p.get(), p->Subtitles(), row, 400, 300));
    }
}

TEST(PresenterInterfaceTest, MessageLinesUseTheirOwnPlaceAndScaleToTheWindow)
{
    overlaytest::CCpuTextureAllocator allocator(400, 300);
    PresenterPtr p(new CBarePresenter(true));
    p->Attach(&allocator);
    p->SetMessageXPercent(0);
    p->SetMessageYPercent(0);
    p->SetSubtitleAlignLeft(TRUE); // the subtitles' flag is theirs alone
    // A texture laid out for 400 x 300 shown in a window twice that size.
    CRecordingTexture* texture = LinesTexture({{200, 30}, {100, 30}}, 400, 300);
    p->SetWindow(800, 600);
    // The window is twice the 400 x 300 layout, so every line doubles: 200 x 30 becomes 0..400 by
    // 0..60, and 100 x 30 becomes 0..200 by 60..120.
    const std::vector<RECT> expected = {{0, 60, 400, 0}, {0, 120, 200, 60}};
    EXPECT_EQ(expected, DrawAlone(p.get(), p->Messages(), texture));
    // Scaling changes only the destination; the source stays the line's own rectangle in the
    // texture.
    EXPECT_TRUE(EqualRect(&texture->draws[1].source, &texture->m_lines[1]));
}

} // namespace
