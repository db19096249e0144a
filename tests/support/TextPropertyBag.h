// An object element's parameters as a page gives them: names to texts, read as whatever type the
// control asks for. For tests that load a control the way a browser does.
#pragma once

#include "combase.h"

#include <map>
#include <string>

class CTextBag final : public CComObjectRoot<IPropertyBag> {
public:
    explicit CTextBag(std::map<std::wstring, std::wstring> values) : m_values(std::move(values)) {}
    ZC_BEGIN_INTERFACE_TABLE(CTextBag)
        ZC_INTERFACE(IPropertyBag)
    ZC_END_INTERFACE_TABLE()

    // A new bag with one reference for the caller.
    static CComPtr<IPropertyBag> Make(std::map<std::wstring, std::wstring> values)
    {
        CComPtr<IPropertyBag> bag;
        auto* made = new CTextBag(std::move(values));
        made->AddRef();
        bag.Attach(made);
        return bag;
    }

    STDMETHODIMP Read(LPCOLESTR name, VARIANT* var, IErrorLog*) override
    {
        auto it = m_values.find(name);
        if (it == m_values.end())
            return E_INVALIDARG;
        const VARTYPE wanted = var->vt;
        CComVariant text(it->second.c_str());
        return wanted == VT_EMPTY ? VariantCopy(var, &text) : VariantChangeType(var, &text, 0, wanted);
    }
    STDMETHODIMP Write(LPCOLESTR, VARIANT*) override { return E_NOTIMPL; }

private:
    std::map<std::wstring, std::wstring> m_values;
};
