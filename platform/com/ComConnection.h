// Connection points: the source side (a container of points, one per event interface, each with any
// number of connections, and the proxy that calls every sink's IDispatch::Invoke) and the client
// side (advise, unadvise, and an event sink that hands each event to a function).
#pragma once

#include <windows.h>
#include <ocidl.h>
#include <olectl.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "ComObject.h"
#include "ComVariant.h"

// One point of a container. It has no identity of its own: its references are the container's, so
// it lives exactly as long as the object that owns it.
class CComConnectionPoint final : public IConnectionPoint {
public:
    CComConnectionPoint(IConnectionPointContainer* container, REFIID iid) : m_container(container), m_iid(iid) {}
    ~CComConnectionPoint();
    CComConnectionPoint(const CComConnectionPoint&) = delete;
    CComConnectionPoint& operator=(const CComConnectionPoint&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return m_container->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_container->Release(); }

    STDMETHODIMP GetConnectionInterface(IID* pIID) override;
    STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** ppCPC) override;
    // The sink must answer the point's interface; cookies start at 1 and are never 0.
    STDMETHODIMP Advise(IUnknown* pUnkSink, DWORD* pdwCookie) override;
    STDMETHODIMP Unadvise(DWORD dwCookie) override;
    STDMETHODIMP EnumConnections(IEnumConnections** ppEnum) override;

    REFIID GetIID() const { return m_iid; }
    size_t GetConnectionCount() const { return m_sinks.size(); }
    // Calls IDispatch::Invoke (DISPATCH_METHOD, no result) on every sink connected when the call
    // starts; a sink may unadvise or the object may lose its last outside reference meanwhile.
    // Failures of single sinks are ignored.
    void FireInvoke(DISPID dispid, DISPPARAMS* params);
    // Drops every connection (the object is going).
    void UnadviseAll();

private:
    struct Sink {
        DWORD cookie;
        IUnknown* sink;  // one reference, of the point's interface
    };
    IConnectionPointContainer* const m_container;
    const IID m_iid;
    std::vector<Sink> m_sinks;
    DWORD m_nextCookie = 1;
};

// IConnectionPointContainer over the points the object adds in its constructor.
class IConnectionPointContainerImpl : public IConnectionPointContainer {
public:
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** ppEnum) override;
    STDMETHODIMP FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) override;

    // The point of an event interface; null when the object has none for it.
    CComConnectionPoint* GetConnectionPoint(REFIID riid);
    // The event proxy: dispid with args in their declared order, to every sink of riid.
    void FireEvent(REFIID riid, DISPID dispid, std::initializer_list<CComVariant> args = {});

protected:
    void AddConnectionPoint(REFIID riid);
    // Call from the object's FinalRelease: sinks must not outlive the object's interfaces.
    void UnadviseAllConnections();

private:
    std::vector<std::unique_ptr<CComConnectionPoint>> m_points;
};

// Client side: connect pUnkSink to the point for iid of the object pUnkCP, and disconnect it.
HRESULT ComAdvise(IUnknown* pUnkCP, IUnknown* pUnkSink, REFIID iid, DWORD* pdwCookie);
HRESULT ComUnadvise(IUnknown* pUnkCP, REFIID iid, DWORD dwCookie);

// An event sink for a dispinterface: answers IUnknown, IDispatch and diid, and hands each Invoke to
// a function. The type-information members are not needed by a source and return E_NOTIMPL.
class CComDispatchSink final : public CComObjectRoot<IDispatch> {
public:
    using Handler = std::function<HRESULT(DISPID dispid, DISPPARAMS* params, VARIANT* result)>;

    CComDispatchSink(REFIID diid, Handler handler) : m_diid(diid), m_handler(std::move(handler)) {}

    // A new sink with one reference for the caller.
    static HRESULT Create(REFIID diid, Handler handler, IDispatch** ppSink);

    ZC_BEGIN_INTERFACE_TABLE(CComDispatchSink)
        ZC_INTERFACE(IDispatch)
    ZC_END_INTERFACE_TABLE()

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override;
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) override;
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
    STDMETHODIMP Invoke(DISPID dispIdMember, REFIID riid, LCID, WORD wFlags, DISPPARAMS* pDispParams,
                        VARIANT* pVarResult, EXCEPINFO*, UINT*) override;

private:
    const IID m_diid;
    Handler m_handler;
};
