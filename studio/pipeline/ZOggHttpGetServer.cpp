#include "ZOggHttpGetServer.h"

ZOggHttpGetServer::ZOggHttpGetServer() : m_thread(nullptr), m_ticks(nullptr), m_listenAddress(INADDR_ANY),
      m_peerLimit(CPmsServer::DEFAULT_PEER_LIMIT)
{
}

ZOggHttpGetServer::~ZOggHttpGetServer()
{
    Stop();
}

bool ZOggHttpGetServer::Start(HINSTANCE instance, int port, PFN_CREATE_PMS_PEER factory, IUnknown* bufferObject)
{
    if (m_thread)
        return false;
    SPmsServerParams params;
    params.instance = instance;
    params.port = port;
    params.factory = factory;
    params.bufferObject = bufferObject;
    params.ticks = m_ticks;
    params.listenAddress = m_listenAddress;
    params.peerLimit = m_peerLimit;
    params.frameCounts = &m_frameCounts;
    return SUCCEEDED(CreatePmsServer(params, &m_thread)) && m_thread;
}

bool ZOggHttpGetServer::Stop()
{
    if (!m_thread)
        return false;
    m_thread->CallWorker(CPmsServerThread::REQUEST_STOP, 0, 0);
    // The thread lets go of its own handle before it replies; this waits only if it did not.
    m_thread->Close();
    m_thread->Release();
    m_thread = nullptr;
    return true;
}
