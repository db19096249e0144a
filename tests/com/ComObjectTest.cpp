/*
 * Exercises the table-driven COM object base: each test class derives from CComObjectRoot, lists
 * its interfaces in a ZC interface table, and is built through CComObjectBase::CreateInstance.
 * Every class raises g_alive in its constructor and lowers it in its destructor, so a leak shows
 * as a nonzero count. The fixture records the module's object count before each test and checks on
 * teardown that it and g_alive are back where they started. The tests cover query identity and
 * reference counts, a shared base answered through one chosen side, and aggregation, where an
 * outer object creates an inner part in FinalConstruct and releases it in FinalRelease. They also
 * cover creation failures and the module's unload rule driven by a class table.
 */
#include "combase.h"

#include "TestInterfaces.h"

#include <gtest/gtest.h>

namespace {

// Live instances of every test class in this file; a value other than zero at teardown means some
// test kept an object alive.
int g_alive = 0;

// Plain object answering two interfaces; Next hands out a per-object sequence 1, 2, 3 and so on.
class CThing : public CComObjectRoot<IZcTestCounter, IZcTestName> {
public:
    explicit CThing(IUnknown* pOuter) : CComObjectRoot(pOuter) { ++g_alive; }
    ~CThing() override { --g_alive; }

    ZC_BEGIN_INTERFACE_TABLE(CThing)
        ZC_INTERFACE(IZcTestCounter)
        ZC_INTERFACE(IZcTestName)
    ZC_END_INTERFACE_TABLE()

    STDMETHODIMP Next(LONG* value) override
    {
        *value = ++m_count;
        return S_OK;
    }
    STDMETHODIMP Name(const wchar_t** name) override
    {
        *name = L"thing";
        return S_OK;
    }

    using CComObjectBase::GetRefCount;

private:
    // Starts at zero, so the first Next call yields 1.
    LONG m_count = 0;
};

// Meant to live inside an outer object.
class CInnerPart : public CComObjectRoot<IZcTestInner> {
public:
    // The outer unknown goes to the base; the creation test shows that with an outer set, only a
    // request for IID_IUnknown is accepted.
    explicit CInnerPart(IUnknown* pOuter) : CComObjectRoot(pOuter) { ++g_alive; }
    ~CInnerPart() override { --g_alive; }

    ZC_BEGIN_INTERFACE_TABLE(CInnerPart)
        ZC_INTERFACE(IZcTestInner)
    ZC_END_INTERFACE_TABLE()

    STDMETHODIMP Twice(LONG in, LONG* out) override
    {
        *out = 2 * in;
        return S_OK;
    }

    using CComObjectBase::GetRefCount;
};

// Hands out the inner object's interface as its own.
class COuter : public CComObjectRoot<IZcTestCounter> {
public:
    explicit COuter(IUnknown* pOuter) : CComObjectRoot(pOuter) { ++g_alive; }
    ~COuter() override { --g_alive; }

    // The aggregate entry answers IZcTestInner by forwarding to m_pInner, so callers of the outer
    // get the inner part's interface, and the test shows their references counted on the outer.
    ZC_BEGIN_INTERFACE_TABLE(COuter)
        ZC_INTERFACE(IZcTestCounter)
        ZC_INTERFACE_AGGREGATE(__uuidof(IZcTestInner), m_pInner)
    ZC_END_INTERFACE_TABLE()

    STDMETHODIMP Next(LONG* value) override
    {
        *value = 1;
        return S_OK;
    }

    using CComObjectBase::GetRefCount;
    // The inner part's own unknown, created in FinalConstruct and held with a single reference
    // that FinalRelease gives back.
    IUnknown* m_pInner = nullptr;

protected:
    // Runs once the controlling unknown exists; the inner part gets this object as its outer and
    // is asked for IID_IUnknown, the one interface the creation rules allow when aggregating. A
    // failing result here fails the whole creation, as CFailing shows.
    HRESULT FinalConstruct() override
    {
        return CComObjectBase::CreateInstance<CInnerPart>(GetControllingUnknown(), IID_IUnknown,
                                                          reinterpret_cast<void**>(&m_pInner));
    }
    // The null check covers a FinalConstruct that never set the pointer.
    void FinalRelease() override
    {
        if (m_pInner)
            m_pInner->Release();
    }
};

class CLoner : public CComObjectRoot<IZcTestCounter> {
public:
    // Marks the class as not aggregatable; creating it with any outer returns
    // CLASS_E_NOAGGREGATION and makes nothing.
    static constexpr bool kAggregatable = false;
    CLoner() { ++g_alive; }
    ~CLoner() override { --g_alive; }
    ZC_BEGIN_INTERFACE_TABLE(CLoner)
        ZC_INTERFACE(IZcTestCounter)
    ZC_END_INTERFACE_TABLE()
    STDMETHODIMP Next(LONG*) override { return S_OK; }
};

class CFailing : public CComObjectRoot<IZcTestCounter> {
public:
    CFailing() { ++g_alive; }
    ~CFailing() override { --g_alive; }
    ZC_BEGIN_INTERFACE_TABLE(CFailing)
        ZC_INTERFACE(IZcTestCounter)
    ZC_END_INTERFACE_TABLE()
    STDMETHODIMP Next(LONG*) override { return S_OK; }

protected:
    // Creation must pass this HRESULT on, leave the out pointer null and destroy the half-built
    // instance, which the creation test checks through g_alive.
    HRESULT FinalConstruct() override { return E_ACCESSDENIED; }
};

// IZcTestBase comes in twice; the table says which copy answers for it.
class CTwoSided : public CComObjectRoot<IZcTestLeftSide, IZcTestRightSide> {
public:
    CTwoSided() { ++g_alive; }
    ~CTwoSided() override { --g_alive; }
    // The VIA entry answers IZcTestBase with the pointer cast through IZcTestLeftSide, so the base
    // always resolves to the left copy.
    ZC_BEGIN_INTERFACE_TABLE(CTwoSided)
        ZC_INTERFACE(IZcTestLeftSide)
        ZC_INTERFACE(IZcTestRightSide)
        ZC_INTERFACE_VIA(IZcTestBase, IZcTestLeftSide)
    ZC_END_INTERFACE_TABLE()
    // Both copies share one implementation; the pointer tells them apart.
    STDMETHODIMP Which(LONG* which) override
    {
        *which = 0;
        return S_OK;
    }
};

struct ComObjectTest : ::testing::Test {
    // Read when the fixture is built, before the test body runs, so each test is judged only on
    // the objects it made itself.
    LONG objectsBefore = g_ComModule.GetObjectCount();
    ~ComObjectTest() override
    {
        // Every test gives back everything it made.
        EXPECT_EQ(0, g_alive);
        EXPECT_EQ(objectsBefore, g_ComModule.GetObjectCount());
    }
};

TEST_F(ComObjectTest, TableAnswersItsInterfacesWithOneIdentity)
{
    IZcTestCounter* counter = nullptr;
    // A fresh object comes back with exactly one reference, the one held by counter.
    ASSERT_EQ(S_OK, CComObjectBase::CreateInstance<CThing>(nullptr, __uuidof(IZcTestCounter),
                                                           reinterpret_cast<void**>(&counter)));
    EXPECT_EQ(objectsBefore + 1, g_ComModule.GetObjectCount());
    // The downcast is only for reading the count in this test.
    CThing* thing = static_cast<CThing*>(counter);
    EXPECT_EQ(1, thing->GetRefCount());

    // The query adds a reference on the same object: the count goes from 1 to 2.
    CComQIPtr<IZcTestName> name(counter);
    ASSERT_TRUE(name != nullptr);
    EXPECT_EQ(2, thing->GetRefCount());
    const wchar_t* text = nullptr;
    name->Name(&text);
    EXPECT_STREQ(L"thing", text);

    CComQIPtr<IUnknown> id1(static_cast<IUnknown*>(counter));
    IUnknown* id2 = nullptr;
    // Asking for IUnknown through a different interface must give the same pointer as GetUnknown,
    // which makes the identity rule hold.
    ASSERT_EQ(S_OK, name->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&id2)));
    EXPECT_EQ(thing->GetUnknown(), id2);
    id2->Release();

    // Seeded with a nonzero value to show that a failed query writes null to the out pointer.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(E_NOINTERFACE, counter->QueryInterface(IID_IDispatch, &none));
    EXPECT_EQ(nullptr, none);
    // A null out pointer is refused with E_POINTER instead of being written through.
    EXPECT_EQ(E_POINTER, counter->QueryInterface(IID_IUnknown, nullptr));

    id1.Release();
    name.Release();
    EXPECT_EQ(1, thing->GetRefCount());
    // Releasing the last reference returns 0 and destroys the object; the fixture then sees
    // g_alive at 0.
    EXPECT_EQ(0u, counter->Release());
}

TEST_F(ComObjectTest, ASharedBaseIsAnsweredThroughTheChosenSide)
{
    CComPtr<IZcTestRightSide> right;
    ASSERT_EQ(S_OK, CComObjectBase::CreateInstance<CTwoSided>(nullptr, __uuidof(IZcTestRightSide),
                                                              reinterpret_cast<void**>(&right)));
    CComPtr<IZcTestBase> base;
    ASSERT_EQ(S_OK, right.QueryInterface(&base));
    CComPtr<IZcTestLeftSide> left;
    ASSERT_EQ(S_OK, base.QueryInterface(&left));
    EXPECT_EQ(static_cast<IZcTestBase*>(left.p), base.p);
    // The right side holds its own IZcTestBase subobject at another address, which is why the
    // table has to pick one side.
    EXPECT_NE(static_cast<IZcTestBase*>(right.p), base.p);
}

TEST_F(ComObjectTest, AggregatedInnerSharesTheOuterIdentityAndCount)
{
    CComPtr<IZcTestCounter> outerCounter;
    ASSERT_EQ(S_OK, CComObjectBase::CreateInstance<COuter>(nullptr, __uuidof(IZcTestCounter),
                                                           reinterpret_cast<void**>(&outerCounter)));
    COuter* outer = static_cast<COuter*>(outerCounter.p);
    // Two objects: the outer, and the inner part its FinalConstruct made.
    EXPECT_EQ(2, g_alive);
    ASSERT_NE(nullptr, outer->m_pInner);

    CComPtr<IZcTestInner> twice;
    ASSERT_EQ(S_OK, outerCounter.QueryInterface(&twice));
    LONG out = 0;
    EXPECT_EQ(S_OK, twice->Twice(21, &out));
    EXPECT_EQ(42, out);
    // The inner interface's references are the outer object's.
    EXPECT_EQ(2, outer->GetRefCount());

    // From the inner interface back to the outer one, and the same identity from both.
    CComPtr<IZcTestCounter> back;
    // The inner interface's QueryInterface goes to the outer object, so IZcTestCounter comes back
    // as the outer's own pointer.
    ASSERT_EQ(S_OK, twice.QueryInterface(&back));
    EXPECT_EQ(outerCounter.p, back.p);
    EXPECT_TRUE(twice.IsEqualObject(outerCounter));
    CComQIPtr<IUnknown> idFromInner(static_cast<IUnknown*>(twice.p));
    EXPECT_EQ(outer->GetUnknown(), idFromInner.p);
    // Four references, all on the outer: outerCounter, twice, back and idFromInner.
    EXPECT_EQ(4, outer->GetRefCount());

    // The inner object's own count is the one reference its outer holds.
    IUnknown* innerUnknown = outer->m_pInner;
    IZcTestInner* asInner = nullptr;
    // Querying the inner unknown directly returns an interface whose AddRef goes to the outer
    // object.
    ASSERT_EQ(S_OK, innerUnknown->QueryInterface(__uuidof(IZcTestInner), reinterpret_cast<void**>(&asInner)));
    CInnerPart* innerObject = static_cast<CInnerPart*>(asInner);
    // The inner object stays at 1 while the outer goes from 4 to 5, because the new reference
    // lands on the outer.
    EXPECT_EQ(1, innerObject->GetRefCount());
    EXPECT_EQ(5, outer->GetRefCount());
    asInner->Release();

    idFromInner.Release();
    back.Release();
    twice.Release();
    // Only the creation reference held by outerCounter is left.
    EXPECT_EQ(1, outer->GetRefCount());
    outerCounter.Release();
    // The final release destroys the outer, whose FinalRelease frees the inner part, so both
    // instances are gone.
    EXPECT_EQ(0, g_alive);
}

TEST_F(ComObjectTest, CreationFollowsTheAggregationRules)
{
    CComPtr<IZcTestCounter> host;
    ASSERT_EQ(S_OK, CComObjectBase::CreateInstance<CThing>(nullptr, __uuidof(IZcTestCounter),
                                                           reinterpret_cast<void**>(&host)));
    void* out = reinterpret_cast<void*>(1);
    struct Case {
        const char* what;
        HRESULT (*create)(IUnknown*, REFIID, void**);
        IUnknown* outer;
        const IID* iid;
        HRESULT expected;
    };
    // Every case must fail, write null to out, and leave no new instance; host serves only as an
    // outer unknown.
    const Case cases[] = {
        {"outer asks for an interface, not the inner unknown", &CComObjectBase::CreateInstance<CInnerPart>, host,
         &__uuidof(IZcTestInner), CLASS_E_NOAGGREGATION},
        {"class refuses aggregation", &CComObjectBase::CreateInstance<CLoner>, host, &IID_IUnknown,
         CLASS_E_NOAGGREGATION},
        {"unknown interface", &CComObjectBase::CreateInstance<CLoner>, nullptr, &IID_IDispatch, E_NOINTERFACE},
        {"second-stage construction fails", &CComObjectBase::CreateInstance<CFailing>, nullptr,
         &__uuidof(IZcTestCounter), E_ACCESSDENIED},
    };
    for (const Case& c : cases) {
        out = reinterpret_cast<void*>(1);
        EXPECT_EQ(c.expected, c.create(c.outer, *c.iid, &out)) << c.what;
        EXPECT_EQ(nullptr, out) << c.what;
        EXPECT_EQ(1, g_alive) << c.what;  // only the host lives on
    }
    // A null out pointer is rejected before anything is created.
    EXPECT_EQ(E_POINTER, CComObjectBase::CreateInstance<CLoner>(nullptr, IID_IUnknown, nullptr));
    host.Release();
}

// The two CLSIDs differ only in their last byte; only the first appears in kClasses.
const CLSID CLSID_ZcTestThing = {0x3d0f6a10, 0x5b3e, 0x4c59, {0x9a, 0x41, 0x6e, 0x22, 0x71, 0x0c, 0x8d, 0x10}};
const CLSID CLSID_ZcTestMissing = {0x3d0f6a10, 0x5b3e, 0x4c59, {0x9a, 0x41, 0x6e, 0x22, 0x71, 0x0c, 0x8d, 0x11}};

// One registered class, whose factory creates CThing.
const CComClassEntry kClasses[] = {
    {&CLSID_ZcTestThing, L"Zc Test Thing", &CComObjectBase::CreateInstance<CThing>},
};

TEST_F(ComObjectTest, ModuleCanUnloadOnlyWithoutObjectsFactoriesOrLocks)
{
    g_ComModule.Init(kClasses, 1, nullptr);
    ASSERT_EQ(S_OK, g_ComModule.CanUnloadNow());

    void* out = nullptr;
    // An unknown CLSID and a known one asked for a foreign interface fail with different codes.
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, g_ComModule.GetClassObject(CLSID_ZcTestMissing, IID_IClassFactory, &out));
    EXPECT_EQ(E_NOINTERFACE, g_ComModule.GetClassObject(CLSID_ZcTestThing, IID_IDispatch, &out));
    EXPECT_EQ(nullptr, out);

    CComPtr<IClassFactory> factory;
    ASSERT_EQ(S_OK, g_ComModule.GetClassObject(CLSID_ZcTestThing, IID_IClassFactory,
                                               reinterpret_cast<void**>(&factory)));
    // A live class factory by itself keeps the module loaded.
    EXPECT_EQ(S_FALSE, g_ComModule.CanUnloadNow());  // the factory counts

    CComPtr<IZcTestName> thing;
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, __uuidof(IZcTestName), reinterpret_cast<void**>(&thing)));
    // The server lock is counted by the module separately and outlives the factory that took it.
    EXPECT_EQ(S_OK, factory->LockServer(TRUE));
    EXPECT_EQ(1, g_ComModule.GetLockCount());
    factory.Release();
    EXPECT_EQ(S_FALSE, g_ComModule.CanUnloadNow());  // the object counts
    thing.Release();
    EXPECT_EQ(S_FALSE, g_ComModule.CanUnloadNow());  // the lock counts
    // Gives back the lock taken through LockServer, the last thing keeping the module from
    // unloading.
    g_ComModule.Unlock();
    EXPECT_EQ(S_OK, g_ComModule.CanUnloadNow());
    // Clears the class table so later tests start without it.
    g_ComModule.Term();
}

} // namespace
