// Service-host lists of a test's own in place of the registry's, for as long as the object lives.
#pragma once

#include "ServiceHosts.h"

namespace zctest {

class CFixedServiceHosts : public IServiceSettingsProvider {
public:
    CFixedServiceHosts(LPCWSTR pszWebHosts, LPCWSTR pszSessionHosts, LPCWSTR pszSigners = L"")
        : m_web(pszWebHosts), m_session(pszSessionHosts), m_signers(pszSigners)
    {
        m_previous = SetServiceSettingsProvider(this);
    }
    ~CFixedServiceHosts() override { SetServiceSettingsProvider(m_previous); }
    CFixedServiceHosts(const CFixedServiceHosts&) = delete;
    CFixedServiceHosts& operator=(const CFixedServiceHosts&) = delete;

    CString GetHostList(EServiceHostKind kind) override { return kind == SERVICE_WEB_HOST ? m_web : m_session; }
    CString GetCodeSignerList() override { return m_signers; }

    // The provider that was in place before this one.
    IServiceSettingsProvider* Previous() const { return m_previous; }

private:
    CString m_web, m_session, m_signers;
    IServiceSettingsProvider* m_previous = nullptr;
};

} // namespace zctest
