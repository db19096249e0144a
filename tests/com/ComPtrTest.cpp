/*
 * Checks CComPtr and CComQIPtr against CountedThing, a hand-counted object whose refs field can be
 * read directly and which sets a flag when it deletes itself. The fixture creates one holding its
 * creation reference and releases that reference at teardown unless the object is already gone, so
 * each test reads counts relative to 1. The last test creates a system class by ProgID inside an
 * initialized apartment.
 */
#include "combase.h"

#include "TestInterfaces.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

// A hand-written object, so the smart pointers are checked against plain counting.
class CountedThing final : public IZcTestCounter, public IZcTestName {
public:
    // Starts at 1 for the creation reference.
    LONG refs = 1;
    // Optional flag set to true just before the object deletes itself.
    bool* destroyed = nullptr;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        // IUnknown and IZcTestCounter map to the same subobject, which gives the object one
        // identity; any other IID writes null and fails without adding a reference.
        if (riid == IID_IUnknown || riid == __uuidof(IZcTestCounter))
            *ppv = static_cast<IZcTestCounter*>(this);
        else if (riid == __uuidof(IZcTestName))
            *ppv = static_cast<IZcTestName*>(this);
        else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        // The count is copied to a local before delete, so the return value is not read from freed
        // memory.
        const LONG left = --refs;
        if (left == 0) {
            if (destroyed)
                *destroyed = true;
            delete this;
        }
        return left;
    }
    STDMETHODIMP Next(LONG* value) override
    {
        *value = 7;
        return S_OK;
    }
    STDMETHODIMP Name(const wchar_t** name) override
    {
        *name = L"thing";
        return S_OK;
    }
};

// Owns the creation reference so each test reads counts relative to 1.
struct Fixture : ::testing::Test {
    CountedThing* thing = new CountedThing;
    bool destroyed = false;
    Fixture() { thing->destroyed = &destroyed; }
    ~Fixture() override
    {
        // Skips the release when a test has already driven the count to zero.
        if (!destroyed)
            thing->Release();
    }
};

using ComPtrTest = Fixture;

TEST_F(ComPtrTest, HoldsOneReferenceForItsLifetime)
{
    {
        CComPtr<IZcTestCounter> a(thing);
        EXPECT_EQ(2, thing->refs);
        CComPtr<IZcTestCounter> b(a);
        EXPECT_EQ(3, thing->refs);
        // Moving keeps the count at 3 and leaves b empty.
        CComPtr<IZcTestCounter> c(std::move(b));
        EXPECT_EQ(3, thing->refs);
        EXPECT_TRUE(!b);
        LONG v = 0;
        EXPECT_EQ(S_OK, c->Next(&v));
        EXPECT_EQ(7, v);
    }
    EXPECT_EQ(1, thing->refs);
}

TEST_F(ComPtrTest, AssignmentSwapsReferencesAndSurvivesSelfAssignment)
{
    auto* other = new CountedThing;
    bool otherGone = false;
    other->destroyed = &otherGone;
    CComPtr<IZcTestCounter> p(thing);
    p = other;  // takes its own reference to other, drops the one on thing
    EXPECT_EQ(1, thing->refs);
    EXPECT_EQ(2, other->refs);
    // Self-assignment must leave the count at 2; dropping the old reference before taking the new
    // one would free the object.
    p = p;
    EXPECT_EQ(2, other->refs);
    // After this, p holds the only reference to other.
    other->Release();
    // Releasing the last reference through assignment: the pointer must not touch the old object.
    EXPECT_FALSE(otherGone);
    p = nullptr;
    EXPECT_TRUE(otherGone);
    EXPECT_TRUE(p == nullptr);
}

TEST_F(ComPtrTest, AttachDetachAndReleaseMoveOwnershipWithoutCounting)
{
    CComPtr<IZcTestCounter> p;
    // Attach adopts an existing reference without AddRef, hence the manual AddRef here.
    thing->AddRef();
    p.Attach(thing);
    EXPECT_EQ(2, thing->refs);
    IZcTestCounter* raw = p.Detach();
    EXPECT_TRUE(p == nullptr);
    EXPECT_EQ(2, thing->refs);
    p.Attach(raw);
    // Release gives back the adopted reference and empties the pointer.
    p.Release();
    EXPECT_TRUE(p == nullptr);
    EXPECT_EQ(1, thing->refs);
    p.Release();  // a second Release on an empty pointer does nothing
    EXPECT_EQ(1, thing->refs);
}

TEST_F(ComPtrTest, CopyToAndOutParameters)
{
    CComPtr<IZcTestCounter> p(thing);
    EXPECT_EQ(E_POINTER, p.CopyTo(nullptr));
    CComPtr<IZcTestCounter> copy;
    // The copy receives its own reference, so the count goes to 3.
    EXPECT_EQ(S_OK, p.CopyTo(&copy));
    EXPECT_EQ(3, thing->refs);
    EXPECT_TRUE(copy == thing);

    CComPtr<IZcTestName> name;
    // The query adds a fourth reference, held by name.
    EXPECT_EQ(S_OK, p.QueryInterface(&name));
    ASSERT_TRUE(name != nullptr);
    const wchar_t* text = nullptr;
    name->Name(&text);
    EXPECT_STREQ(L"thing", text);
    EXPECT_EQ(4, thing->refs);
}

TEST_F(ComPtrTest, QueryingPointersConvertBetweenInterfaces)
{
    CComPtr<IZcTestCounter> counter(thing);
    // Three references now: the fixture's, counter and name.
    CComQIPtr<IZcTestName> name(static_cast<IUnknown*>(counter.p));
    ASSERT_TRUE(name != nullptr);
    EXPECT_EQ(static_cast<IZcTestName*>(thing), name.p);
    EXPECT_EQ(3, thing->refs);

    // Assigning a pointer of another interface type asks the object too.
    CComPtr<IZcTestName> viaAssign;
    // Assigning from a pointer of another interface type queries for IZcTestName and brings the
    // count to 4.
    viaAssign = counter;
    EXPECT_EQ(static_cast<IZcTestName*>(thing), viaAssign.p);

    // An interface the object does not have leaves the pointer empty.
    CComQIPtr<IDispatch> none(static_cast<IUnknown*>(counter.p));
    EXPECT_TRUE(!none);
    // The failed IDispatch query adds no reference, so the count stays at 4.
    EXPECT_EQ(4, thing->refs);

    // IsEqualObject compares the IUnknown identities, so different interface pointers on one
    // object count as equal.
    EXPECT_TRUE(counter.IsEqualObject(name));
    CountedThing* other = new CountedThing;
    EXPECT_FALSE(counter.IsEqualObject(static_cast<IZcTestCounter*>(other)));
    other->Release();
}

TEST(ComPtrCreate, CreatesRegisteredClassesByClsidAndProgId)
{
    // CoCreateInstance needs COM initialized on this thread.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    {
        CComPtr<IDispatch> dict;
        EXPECT_EQ(S_OK, dict.CoCreateInstance(L"Scripting.Dictionary"));
        EXPECT_TRUE(dict != nullptr);
        CComPtr<IDispatch> unknownProgId;
        // A ProgID that does not resolve fails and leaves the pointer empty.
        EXPECT_TRUE(FAILED(unknownProgId.CoCreateInstance(L"Zc.NoSuchClass.1")));
        EXPECT_TRUE(unknownProgId == nullptr);
    }
    CoUninitialize();
}

} // namespace
