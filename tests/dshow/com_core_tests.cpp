// The COM core of the filter layer: non-delegating unknown with aggregation, the live-object count,
// locks and events.
#include "DsTestSupport.h"

namespace {

// An inner object answering IPersist, aggregatable.
class CInner : public CUnknown, public IPersist {
public:
    // A non-null pOuter makes this an aggregated inner object; a null one makes it its own owner.
    CInner(LPUNKNOWN pOuter) : CUnknown(NAME("inner"), pOuter) {}
    // The public IUnknown methods go to the owner, which is the outer object when aggregated.
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        // GetInterface adds the reference through the IPersist pointer, so the count that grows is
        // the owner's.
        if (riid == IID_IPersist)
            return GetInterface(static_cast<IPersist*>(this), ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }
    STDMETHODIMP GetClassID(CLSID* pClassID) override
    {
        *pClassID = GUID_NULL;
        return S_OK;
    }
};

// A plain COM object that aggregates a CInner and exposes its IPersist as its own.
class COuter final : public IUnknown {
public:
    COuter()
    {
        // The inner's count starts at zero. The query below takes it to one, and m_inner holds
        // that reference.
        auto* inner = new CInner(this);
        // The outer keeps the inner through the inner's non-delegating IUnknown.
        inner->NonDelegatingQueryInterface(IID_IUnknown, reinterpret_cast<void**>(&m_inner));
    }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        // Everything but IUnknown goes to the inner's non-delegating query. IPersist then adds its
        // reference to this object, not to the inner.
        return m_inner->QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&m_ref)); }
    STDMETHODIMP_(ULONG) Release() override
    {
        const LONG left = InterlockedDecrement(&m_ref);
        if (left == 0) {
            // Dropping the only reference on the inner deletes it before the outer goes.
            m_inner->Release();
            delete this;
        }
        return static_cast<ULONG>(left);
    }
    LONG RefCount() const { return m_ref; }
    IUnknown* Inner() const { return m_inner; }

private:
    // Starts at one: whoever calls new owns the first reference.
    LONG m_ref = 1;
    IUnknown* m_inner = nullptr;
};

TEST(CUnknownTest, StandaloneObjectCountsFromZeroAndDeletesItself)
{
    const LONG before = CBaseObject::ObjectsActive();
    auto* obj = new CInner(nullptr);
    // Every CBaseObject counts itself into ObjectsActive while it is alive.
    EXPECT_EQ(CBaseObject::ObjectsActive(), before + 1);

    IPersist* persist = nullptr;
    // The count goes from 0 to 1 here, to 2 with the IUnknown query and to 3 with AddRef, and
    // Release brings it back to 2.
    ASSERT_EQ(obj->NonDelegatingQueryInterface(IID_IPersist, reinterpret_cast<void**>(&persist)), S_OK);
    // Not aggregated: the public IUnknown is the object's own.
    IUnknown* unk = nullptr;
    ASSERT_EQ(persist->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unk)), S_OK);
    EXPECT_EQ(persist->AddRef(), 3u);
    persist->Release();

    void* none = reinterpret_cast<void*>(1);
    // A refused query must still clear the out-pointer, so the pointer starts non-null.
    EXPECT_EQ(persist->QueryInterface(IID_IMediaFilter, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);

    unk->Release();
    // The last Release returns 0 and deletes the object, which brings the live count back.
    EXPECT_EQ(persist->Release(), 0u);
    EXPECT_EQ(CBaseObject::ObjectsActive(), before);
}

TEST(CUnknownTest, AggregatedObjectDelegatesIdentityAndCountToOuter)
{
    const LONG before = CBaseObject::ObjectsActive();
    auto* outer = new COuter();

    IPersist* persist = nullptr;
    // The outer count becomes two: one from new and one from this query. The outer's m_inner is a
    // different pointer, the inner's own non-delegating unknown.
    ASSERT_EQ(outer->QueryInterface(IID_IPersist, reinterpret_cast<void**>(&persist)), S_OK);
    // The reference went to the outer object.
    EXPECT_EQ(outer->RefCount(), 2);

    // Asked through the inner's interface, IUnknown is the outer's: one COM identity.
    IUnknown* unk = nullptr;
    ASSERT_EQ(persist->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unk)), S_OK);
    // The inner's delegating QueryInterface hands back the outer, so the two compare as one
    // object.
    EXPECT_EQ(unk, static_cast<IUnknown*>(outer));
    EXPECT_TRUE(IsEqualObject(persist, outer));
    unk->Release();

    // The held inner unknown is not the outer's.
    EXPECT_NE(outer->Inner(), static_cast<IUnknown*>(outer));

    persist->Release();
    EXPECT_EQ(outer->RefCount(), 1);
    // The outer reaches zero, which releases and deletes the inner, so no CBaseObject is left.
    outer->Release();
    EXPECT_EQ(CBaseObject::ObjectsActive(), before);
}

TEST(CUnknownTest, GetInterfaceAndIsEqualObjectEdges)
{
    // A null out-pointer gives E_POINTER; a null interface with a valid out-pointer succeeds and
    // stores null.
    EXPECT_EQ(GetInterface(nullptr, nullptr), E_POINTER);
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(GetInterface(nullptr, &p), S_OK);
    EXPECT_EQ(p, nullptr);

    auto* a = new CInner(nullptr);
    auto* b = new CInner(nullptr);
    IPersist* pa = nullptr;
    IPersist* pb = nullptr;
    a->NonDelegatingQueryInterface(IID_IPersist, reinterpret_cast<void**>(&pa));
    b->NonDelegatingQueryInterface(IID_IPersist, reinterpret_cast<void**>(&pb));
    EXPECT_TRUE(IsEqualObject(pa, pa));
    EXPECT_FALSE(IsEqualObject(pa, pb));
    // A null pointer on either side compares unequal.
    EXPECT_FALSE(IsEqualObject(pa, nullptr));
    EXPECT_FALSE(IsEqualObject(nullptr, pb));
    // Each object holds only this reference, so both are deleted here.
    pa->Release();
    pb->Release();
}

DWORD WINAPI HoldAndReport(LPVOID p)
{
    // Exit code 1 if the lock looks owned from this other thread; the test expects 0.
    return CritCheckIn(static_cast<CCritSec*>(p)) ? 1 : 0;
}

TEST(SyncTest, CritCheckInKnowsTheOwningThread)
{
    CCritSec lock;
    EXPECT_FALSE(CritCheckIn(&lock));
    {
        CAutoLock held(&lock);
        EXPECT_TRUE(CritCheckIn(&lock));
        {
            CAutoLock again(&lock);
            EXPECT_TRUE(CritCheckIn(&lock));
        }
        // Still held after the inner scope: recursion is counted.
        EXPECT_TRUE(CritCheckIn(&lock));
        // CritCheckOut answers false for the thread that holds the lock.
        EXPECT_FALSE(CritCheckOut(&lock));
        HANDLE t = CreateThread(nullptr, 0, HoldAndReport, &lock, 0, nullptr);
        ASSERT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
        // 2 is neither exit code, so a failed GetExitCodeThread would show.
        DWORD other = 2;
        GetExitCodeThread(t, &other);
        CloseHandle(t);
        EXPECT_EQ(other, 0u);
    }
    // Once the outer scope has released it, no thread holds the lock.
    EXPECT_FALSE(CritCheckIn(&lock));
}

TEST(SyncTest, EventsResetAutomaticallyOrManually)
{
    CAMEvent autoReset;
    autoReset.Set();
    // An auto-reset wait takes the signal, so Check then finds the event cleared.
    EXPECT_TRUE(autoReset.Wait(0));
    EXPECT_FALSE(autoReset.Check());

    CAMEvent manual(TRUE);
    manual.Set();
    // A manual event stays set through Check and Wait until Reset; after that, Wait(10) times out.
    EXPECT_TRUE(manual.Check());
    EXPECT_TRUE(manual.Wait(0));
    manual.Reset();
    EXPECT_FALSE(manual.Wait(10));
}

struct SendThenSet {
    HWND wnd;
    CAMMsgEvent* ev;
};

DWORD WINAPI SendThenSetThread(LPVOID p)
{
    auto* s = static_cast<SendThenSet*>(p);
    // Blocks until the owner thread handles it: a plain wait there would deadlock.
    SendMessage(s->wnd, WM_USER + 1, 0, 0);
    s->ev->Set();
    return 0;
}

LRESULT CALLBACK CountingProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_USER + 1) {
        // The address of the test's counter, stored in the window's user data by the test.
        auto* count = reinterpret_cast<LONG*>(GetWindowLongPtr(wnd, GWLP_USERDATA));
        ++*count;
        return 0;
    }
    return DefWindowProc(wnd, msg, wp, lp);
}

TEST(SyncTest, MsgEventAnswersSentMessagesWhileWaiting)
{
    WNDCLASS wc{};
    wc.lpfnWndProc = CountingProc;
    wc.hInstance = GetModuleHandle(nullptr);
    wc.lpszClassName = L"ZcDsMsgEventTest";
    RegisterClass(&wc);
    // A message-only window: it receives sent messages but is never shown.
    HWND wnd = CreateWindow(wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(wnd, nullptr);
    LONG handled = 0;
    SetWindowLongPtr(wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&handled));

    CAMMsgEvent ev;
    SendThenSet job{wnd, &ev};
    HANDLE t = CreateThread(nullptr, 0, SendThenSetThread, &job, 0, nullptr);
    // Returns true only after the worker's Set, which the worker reaches once the sent message is
    // dispatched here; handled is then exactly 1.
    EXPECT_TRUE(ev.WaitMsg(5000));
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
    CloseHandle(t);
    DestroyWindow(wnd);
    UnregisterClass(wc.lpszClassName, wc.hInstance);
}

TEST(RefTimeTest, MillisecondConversions)
{
    // 15 ms is 15 × 10,000 = 150,000 units, and 1,234,567 units is 123 ms after truncation.
    EXPECT_EQ(CRefTime(static_cast<LONG>(15)).GetUnits(), 150000);
    EXPECT_EQ(CRefTime(static_cast<REFERENCE_TIME>(1234567)).Millisecs(), 123);
    CRefTime t(static_cast<REFERENCE_TIME>(10));
    t += CRefTime(static_cast<REFERENCE_TIME>(5));
    t -= CRefTime(static_cast<REFERENCE_TIME>(2));
    // 10 + 5 − 2 = 13 units.
    EXPECT_EQ(static_cast<REFERENCE_TIME>(t), 13);
}

} // namespace
