#include "ZOggStreamBuffer.h"
#include "DsThreadName.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <new>

namespace {

// Pages kept listed for late readers: the trimmer stops there, and a waiting writer goes on there.
constexpr LONG kMinListedPages = 20;
// How long a live writer waits for room before it lets the caller go on.
constexpr DWORD kLiveWaitLimitMs = 5000;
// A writer waiting for room wakes when a page leaves, but at least this often, to see its time
// limit on the buffer's clock (a test's may jump).
constexpr DWORD kRoomLongestWaitMs = 50;
constexpr LONGLONG kUnitsPerMs = 10000;
// The trimming thread sleeps until the oldest page is due or a page comes, but never longer than
// this, so that a clock that jumps (a test's) is seen soon enough.
constexpr DWORD kTrimLongestWaitMs = 500;

enum TrimRequest : DWORD { TrimStop = 0 };

// A position is the address of the page's node.
POSITION ToPosition(void* node)
{
    return reinterpret_cast<POSITION>(node);
}

}  // namespace

// One listed page: the record the outputs see, with its header and body bytes right behind the
// node in the same block.
struct ZOggStreamBuffer::PageNode {
    ZOggPage page;
    PageNode* prev;
    PageNode* next;
};

ZOggStreamBuffer::ZOggStreamBuffer(LPCWSTR dumpFileName, LONGLONG window, BOOL live)
    : CUnknown(NAME("ZOggStreamBuffer"), nullptr)
{
    Init(dumpFileName, window, live);
}

ZOggStreamBuffer::ZOggStreamBuffer(LONGLONG window, BOOL live)
    : CUnknown(NAME("ZOggStreamBuffer"), nullptr)
{
    Init(nullptr, window, live);
}

void ZOggStreamBuffer::Init(LPCWSTR dumpFileName, LONGLONG window, BOOL live)
{
    ogg_sync_init(&m_sync);
    m_header = nullptr;
    m_headerLength = 0;
    m_headerCapacity = 0;
    m_first = nullptr;
    m_last = nullptr;
    m_pageCount = 0;
    m_window = window;
    m_nextSequence = 0;
    m_live = window < 0 ? FALSE : live;
    m_trimClock = 0;
    m_lastTime = LLONG_MIN;
    m_descs = nullptr;
    m_descCount = 0;
    m_descCapacity = 0;
    m_headerComplete = false;
    m_restart = false;
    m_dumpFile = INVALID_HANDLE_VALUE;
    if (dumpFileName)
        m_dumpFile = ::CreateFileW(dumpFileName, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    m_ticks = ZSystemTickSource();
}

ZOggStreamBuffer::~ZOggStreamBuffer()
{
    StopTrimming();
    while (PageNode* node = UnlinkHead())
        FreeNode(node);
    FreeHeld();
    for (LONG i = 0; i < m_descCount; ++i)
        delete m_descs[i];
    free(m_descs);
    free(m_header);
    ogg_sync_clear(&m_sync);
    if (m_dumpFile != INVALID_HANDLE_VALUE)
        ::CloseHandle(m_dumpFile);
}

STDMETHODIMP ZOggStreamBuffer::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IZOggStream))
        return GetInterface(static_cast<IZOggStream*>(this), ppv);
    if (IsEqualIID(riid, IID_IZOggStreamBuffer))
        return GetInterface(static_cast<IZOggStreamBuffer*>(this), ppv);
    if (IsEqualIID(riid, IID_IZOggStreamInfo))
        return GetInterface(static_cast<IZOggStreamInfo*>(this), ppv);
    if (IsEqualIID(riid, IID_IZOggStreamEnding))
        return GetInterface(static_cast<IZOggStreamEnding*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

void ZOggStreamBuffer::SetTickSource(ZTickSource* ticks)
{
    m_ticks = ticks ? ticks : ZSystemTickSource();
}

void ZOggStreamBuffer::AddPageListener(HANDLE event)
{
    CAutoLock lock(&m_lock);
    m_listeners.push_back(event);
}

void ZOggStreamBuffer::RemovePageListener(HANDLE event)
{
    CAutoLock lock(&m_lock);
    for (size_t i = 0; i < m_listeners.size(); ++i)
        if (m_listeners[i] == event) {
            m_listeners.erase(m_listeners.begin() + i);
            break;
        }
}

void ZOggStreamBuffer::FreeHeld()
{
    for (Track& track : m_tracks) {
        for (PageNode* node : track.held)
            FreeNode(node);
        track.held.clear();
    }
}

void ZOggStreamBuffer::Shutdown()
{
    ::AcquireSRWLockExclusive(&m_roomLock);
    m_shutdown = true;
    ::ReleaseSRWLockExclusive(&m_roomLock);
    ::WakeAllConditionVariable(&m_roomChanged);
}

void ZOggStreamBuffer::NoteRoom()
{
    ::AcquireSRWLockExclusive(&m_roomLock);
    ++m_roomGeneration;
    ::ReleaseSRWLockExclusive(&m_roomLock);
    ::WakeAllConditionVariable(&m_roomChanged);
}

// ---------------------------------------------------------------------------------------------
// The page list

void ZOggStreamBuffer::LinkTail(PageNode* node)
{
    node->prev = m_last;
    node->next = nullptr;
    if (m_last)
        m_last->next = node;
    else
        m_first = node;
    m_last = node;
    ++m_pageCount;
}

ZOggStreamBuffer::PageNode* ZOggStreamBuffer::UnlinkHead()
{
    PageNode* node = m_first;
    if (!node)
        return nullptr;
    m_first = node->next;
    if (m_first)
        m_first->prev = nullptr;
    else
        m_last = nullptr;
    --m_pageCount;
    NoteRoom();
    return node;
}

void ZOggStreamBuffer::FreeNode(PageNode* node)
{
    free(node);
}

HRESULT ZOggStreamBuffer::CopyPage(const ZOggPage& page, ZOggPage** copy)
{
    // CoTaskMem, so that a consumer in another module can free it (ZOggPageFree).
    auto* record = static_cast<ZOggPage*>(::CoTaskMemAlloc(sizeof(ZOggPage)));
    BYTE* header = static_cast<BYTE*>(::CoTaskMemAlloc(page.headerLength > 0 ? page.headerLength : 1));
    BYTE* body = static_cast<BYTE*>(::CoTaskMemAlloc(page.bodyLength > 0 ? page.bodyLength : 1));
    if (!record || !header || !body) {
        ::CoTaskMemFree(record);
        ::CoTaskMemFree(header);
        ::CoTaskMemFree(body);
        *copy = nullptr;
        return E_OUTOFMEMORY;
    }
    *record = page;
    record->header = header;
    record->body = body;
    memcpy(header, page.header, page.headerLength);
    memcpy(body, page.body, page.bodyLength);
    *copy = record;
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Stream descriptions (created and fed by the writer thread only)

ZOggStreamDesc* ZOggStreamBuffer::FindDesc(LONG serial) const
{
    for (LONG i = 0; i < m_descCount; ++i)
        if (m_descs[i]->GetSerial() == serial)
            return m_descs[i];
    return nullptr;
}

HRESULT ZOggStreamBuffer::AddDesc(LONG serial, ZOggStreamDesc** desc)
{
    auto* created = new (std::nothrow) ZOggStreamDesc(serial);
    if (!created)
        return E_OUTOFMEMORY;
    CAutoLock lock(&m_lock);
    if (m_descCount == m_descCapacity) {
        const LONG capacity = m_descCapacity ? m_descCapacity * 2 : 4;
        auto* grown = static_cast<ZOggStreamDesc**>(realloc(m_descs, capacity * sizeof(ZOggStreamDesc*)));
        if (!grown) {
            delete created;
            return E_OUTOFMEMORY;
        }
        m_descs = grown;
        m_descCapacity = capacity;
    }
    m_descs[m_descCount++] = created;
    m_tracks.emplace_back();
    *desc = created;
    return S_OK;
}

bool ZOggStreamBuffer::AllDescsComplete() const
{
    for (LONG i = 0; i < m_descCount; ++i)
        if (!m_descs[i]->IsHeaderComplete())
            return false;
    return true;
}

// ---------------------------------------------------------------------------------------------
// IZOggStream

STDMETHODIMP ZOggStreamBuffer::Write(const BYTE* data, LONG length)
{
    if (length < 0)
        return E_INVALIDARG;
    if (!data && length > 0)
        return E_POINTER;
    if (m_dumpFile != INVALID_HANDLE_VALUE && data) {
        DWORD written = 0;
        ::WriteFile(m_dumpFile, data, static_cast<DWORD>(length), &written, nullptr);
    }
    if (length > 0) {
        char* target = ogg_sync_buffer(&m_sync, length);
        if (!target)
            return E_OUTOFMEMORY;
        memcpy(target, data, length);
        ogg_sync_wrote(&m_sync, length);
    }
    if (m_window > 0 && WaitForRoom() != S_OK)
        return S_FALSE;  // the bytes stay in the sync state for the next call

    HRESULT result = S_OK;
    ogg_page page;
    for (;;) {
        const int got = ogg_sync_pageout(&m_sync, &page);
        if (got == 0)
            break;
        if (got < 0)
            continue;  // bytes skipped while finding the next page
        const HRESULT hr = StorePage(&page);
        if (FAILED(hr))
            result = hr;
    }

    if (m_headerComplete) {
        if (m_restart) {
            if (m_live)
                StartTrimming();
            m_restart = false;
        }
    } else if (m_descCount > 0 && AllDescsComplete()) {
        {
            CAutoLock lock(&m_lock);
            m_headerComplete = true;
            // A reader waiting for the header hears of it as of a page.
            for (HANDLE event : m_listeners)
                ::SetEvent(event);
        }
        if (m_live)
            StartTrimming();
    }
    return result;
}

HRESULT ZOggStreamBuffer::WaitForRoom()
{
    const DWORD start = m_ticks->GetTick();
    for (;;) {
        // Read before the room is looked at: a page that leaves in between is not slept through.
        ::AcquireSRWLockShared(&m_roomLock);
        const ULONG seen = m_roomGeneration;
        ::ReleaseSRWLockShared(&m_roomLock);
        LONGLONG span;
        LONG count;
        {
            CAutoLock lock(&m_lock);
            span = m_first ? m_lastTime - m_first->page.time : 0;
            count = m_pageCount;
        }
        if (span <= m_window || count <= kMinListedPages)
            return S_OK;
        // Until a page leaves or Shutdown; the time-out only lets the live limit be seen.
        bool shutdown;
        ::AcquireSRWLockExclusive(&m_roomLock);
        while (!m_shutdown && m_roomGeneration == seen &&
               ::SleepConditionVariableSRW(&m_roomChanged, &m_roomLock, kRoomLongestWaitMs, 0)) {
        }
        shutdown = m_shutdown;
        ::ReleaseSRWLockExclusive(&m_roomLock);
        if (shutdown)
            return S_FALSE;
        const DWORD elapsed = m_ticks->GetTick() - start;
        if (m_live && elapsed > kLiveWaitLimitMs)
            return S_FALSE;
    }
}

HRESULT ZOggStreamBuffer::StorePage(ogg_page* page)
{
    const LONG serial = ogg_page_serialno(page);
    ZOggStreamDesc* desc = FindDesc(serial);
    if (!desc) {
        // Streams that start after the header is out cannot be announced to anyone any more.
        if (m_headerComplete)
            return S_OK;
        const HRESULT hr = AddDesc(serial, &desc);
        if (FAILED(hr))
            return hr;
    }
    bool isHeader = false;
    if (!m_headerComplete) {
        // Under the lock: a media type may be built from the same description meanwhile.
        CAutoLock lock(&m_lock);
        const HRESULT offered = desc->AddHeaderPage(page);
        // A page on which no packet ends, of a stream still collecting headers, carries part of
        // a header packet (a large comment or setup): it belongs to the header, or the header
        // would lose bytes.
        isHeader = offered == 0 || (offered == E_FAIL && !desc->IsHeaderComplete());
    }
    if (isHeader) {
        m_nextSequence = static_cast<LONG>(static_cast<ULONG>(m_nextSequence) + 1);
        return AppendHeader(page);
    }
    LONG index = 0;
    while (m_descs[index] != desc)
        ++index;
    Track& track = m_tracks[index];
    const LONGLONG granule = ogg_page_granulepos(page);
    LONGLONG time = desc->GranuleToTime(granule);
    // A page on which no packet ends carries the middle of a large packet (a key frame of a busy
    // screen spans dozens of pages): without it every output would lose the whole packet.
    const bool middle = granule == -1 && desc->GetKind() != ZOggStreamDesc::KindUnknown;
    if (middle)
        time = track.lastTime;
    if (time < 0 && !middle) {
        m_nextSequence = static_cast<LONG>(static_cast<ULONG>(m_nextSequence) + 1);
        return S_OK;  // its stream has no time line
    }
    if (m_window <= 0) {
        // Nothing is listed; the time line still moves.
        m_nextSequence = static_cast<LONG>(static_cast<ULONG>(m_nextSequence) + 1);
        if (time >= 0) {
            track.lastTime = time;
            CAutoLock lock(&m_lock);
            if (time > m_lastTime)
                m_lastTime = time;
        }
        return S_OK;
    }
    PageNode* node = MakeNode(page, time);
    if (!node)
        return E_OUTOFMEMORY;
    if (time < 0) {
        // The first packet of the stream, still going on: it is listed with the time of the page
        // that ends it, and numbered then, so that the list stays in sequence order.
        track.held.push_back(node);
        return S_OK;
    }
    track.lastTime = time;
    CAutoLock lock(&m_lock);
    for (PageNode* held : track.held) {
        held->page.time = time;
        ListNode(held);
    }
    track.held.clear();
    ListNode(node);
    return S_OK;
}

ZOggStreamBuffer::PageNode* ZOggStreamBuffer::MakeNode(const ogg_page* page, LONGLONG time)
{
    auto* node = static_cast<PageNode*>(malloc(sizeof(PageNode) + page->header_len + page->body_len));
    if (!node)
        return nullptr;
    BYTE* bytes = reinterpret_cast<BYTE*>(node + 1);
    memcpy(bytes, page->header, page->header_len);
    memcpy(bytes + page->header_len, page->body, page->body_len);
    node->page.header = bytes;
    node->page.headerLength = static_cast<LONG>(page->header_len);
    node->page.body = bytes + page->header_len;
    node->page.bodyLength = static_cast<LONG>(page->body_len);
    node->page.time = time;
    node->page.sequence = 0;
    return node;
}

// Under the lock: numbers the page and appends it.
void ZOggStreamBuffer::ListNode(PageNode* node)
{
    node->page.sequence = m_nextSequence;
    m_nextSequence = static_cast<LONG>(static_cast<ULONG>(m_nextSequence) + 1);
    if (node->page.time > m_lastTime)
        m_lastTime = node->page.time;
    LinkTail(node);
    for (HANDLE event : m_listeners)
        ::SetEvent(event);
}

HRESULT ZOggStreamBuffer::AppendHeader(const ogg_page* page)
{
    const LONG added = static_cast<LONG>(page->header_len + page->body_len);
    CAutoLock lock(&m_lock);
    if (m_headerLength + added > m_headerCapacity) {
        LONG capacity = m_headerCapacity ? m_headerCapacity : 4096;
        while (capacity < m_headerLength + added)
            capacity *= 2;
        auto* grown = static_cast<BYTE*>(realloc(m_header, capacity));
        if (!grown)
            return E_OUTOFMEMORY;
        m_header = grown;
        m_headerCapacity = capacity;
    }
    memcpy(m_header + m_headerLength, page->header, page->header_len);
    memcpy(m_header + m_headerLength + page->header_len, page->body, page->body_len);
    m_headerLength += added;
    return S_OK;
}

STDMETHODIMP ZOggStreamBuffer::GetPageCount(LONG* count)
{
    if (!count)
        return E_POINTER;
    CAutoLock lock(&m_lock);
    *count = m_pageCount;
    return S_OK;
}

STDMETHODIMP ZOggStreamBuffer::Reset()
{
    // Without the lock: the trimming thread takes it between its checks for requests.
    StopTrimming();
    CAutoLock lock(&m_lock);
    while (PageNode* node = UnlinkHead())
        FreeNode(node);
    m_restart = true;
    ogg_sync_reset(&m_sync);
    // The rest of a packet that was still going on is gone with the parser state.
    FreeHeld();
    for (LONG i = 0; i < m_descCount; ++i)
        m_descs[i]->ResetPackets();
    return S_OK;
}

STDMETHODIMP ZOggStreamBuffer::PopPage(ZOggPage** page)
{
    CAutoLock lock(&m_lock);
    if (!m_first) {
        if (!page)
            return S_OK;
        *page = nullptr;
        return E_FAIL;
    }
    if (page) {
        // Copied before it leaves the list, so that a failed copy loses nothing.
        const HRESULT hr = CopyPage(m_first->page, page);
        if (FAILED(hr))
            return hr;
    }
    FreeNode(UnlinkHead());
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// IZOggStreamBuffer

STDMETHODIMP ZOggStreamBuffer::GetHeader(BYTE** data, LONG* length)
{
    if (!data || !length)
        return E_POINTER;
    CAutoLock lock(&m_lock);
    if (!m_headerComplete) {
        *data = nullptr;
        *length = 0;
        return S_FALSE;
    }
    *data = m_header;
    *length = m_headerLength;
    return S_OK;
}

STDMETHODIMP ZOggStreamBuffer::GetFirstPage(POSITION* position)
{
    if (!position)
        return E_POINTER;
    CAutoLock lock(&m_lock);
    *position = ToPosition(m_first);
    return S_OK;
}

STDMETHODIMP ZOggStreamBuffer::GetMiddlePage(POSITION* position)
{
    if (!position)
        return E_POINTER;
    CAutoLock lock(&m_lock);
    const LONG index = m_pageCount / 2 - 1;
    PageNode* node = index >= 0 ? m_first : nullptr;
    for (LONG i = 0; node && i < index; ++i)
        node = node->next;
    *position = ToPosition(node);
    return S_OK;
}

STDMETHODIMP ZOggStreamBuffer::GetLastPage(POSITION* position)
{
    if (!position)
        return E_POINTER;
    CAutoLock lock(&m_lock);
    *position = ToPosition(m_last);
    return S_OK;
}

STDMETHODIMP ZOggStreamBuffer::GetPage(ZOggPage** page, POSITION* position, LONGLONG expectedSequence)
{
    if (!page || !position)
        return E_POINTER;
    CAutoLock lock(&m_lock);
    if (expectedSequence > 0 &&
        (!m_first || expectedSequence < m_first->page.sequence || expectedSequence > m_last->page.sequence)) {
        // The caller's place was trimmed away (or lies ahead): it goes on near the newest page.
        if (!m_last) {
            *position = nullptr;
            return S_FALSE;
        }
        PageNode* before = m_last->prev;
        if (!before) {
            *page = nullptr;
            *position = nullptr;
            return S_FALSE;
        }
        *page = &before->page;
        *position = ToPosition(m_last);
        return S_OK;
    }
    // No position can be valid in an empty list.
    PageNode* node = m_first ? reinterpret_cast<PageNode*>(*position) : nullptr;
    if (!node) {
        *page = nullptr;
        *position = nullptr;
        return S_FALSE;
    }
    *page = &node->page;
    *position = ToPosition(node->next);
    return S_OK;
}

STDMETHODIMP ZOggStreamBuffer::GetFirstSequence(LONGLONG* sequence)
{
    if (!sequence)
        return E_POINTER;
    CAutoLock lock(&m_lock);
    *sequence = m_first ? m_first->page.sequence : -1;
    return S_OK;
}

STDMETHODIMP ZOggStreamBuffer::GetLastSequence(LONGLONG* sequence)
{
    if (!sequence)
        return E_POINTER;
    CAutoLock lock(&m_lock);
    *sequence = m_last ? m_last->page.sequence : -1;
    return S_OK;
}

STDMETHODIMP ZOggStreamBuffer::GetLastTime(LONGLONG* time)
{
    if (!time)
        return E_POINTER;
    CAutoLock lock(&m_lock);
    *time = m_lastTime;
    return S_OK;
}

STDMETHODIMP ZOggStreamBuffer::Lock()
{
    m_lock.Lock();
    return S_OK;
}

STDMETHODIMP ZOggStreamBuffer::Unlock()
{
    m_lock.Unlock();
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// IZOggStreamInfo

STDMETHODIMP ZOggStreamBuffer::GetStreamCount(LONG* count)
{
    if (!count)
        return E_POINTER;
    CAutoLock lock(&m_lock);
    *count = m_descCount;
    return S_OK;
}

STDMETHODIMP ZOggStreamBuffer::GetStreamSerial(LONG index, LONG* serial)
{
    if (!serial)
        return E_POINTER;
    CAutoLock lock(&m_lock);
    if (index < 0 || index >= m_descCount)
        return E_FAIL;
    *serial = m_descs[index]->GetSerial();
    return S_OK;
}

STDMETHODIMP ZOggStreamBuffer::GetStreamMediaType(LONG index, AM_MEDIA_TYPE** type)
{
    if (!type)
        return E_POINTER;
    // Built under the lock: the writer thread and an output thread may ask at the same time.
    CAutoLock lock(&m_lock);
    if (index < 0 || index >= m_descCount)
        return E_FAIL;
    const AM_MEDIA_TYPE* built = m_descs[index]->GetMediaType();
    if (!built)
        return E_FAIL;
    *type = const_cast<AM_MEDIA_TYPE*>(built);
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Packets for the file output

HRESULT ZOggStreamBuffer::ReadPacket(ogg_packet* packet, LONG* serial)
{
    if (!packet || !serial)
        return E_POINTER;
    CAutoLock lock(&m_lock);
    if (!m_headerComplete)
        return S_FALSE;
    // A packet a reader cannot use (no granule yet, a header packet, a hole) is skipped and the
    // same reader asked again: a stream must not be passed over while it still holds packets.
    auto nextPacket = [](ZOggStreamDesc* desc, ogg_packet* packet) {
        int got;
        while ((got = desc->ReadPacket(packet)) < 0) {
        }
        return got;
    };
    ogg_packet read;
    for (LONG i = 0; i < m_descCount; ++i) {
        if (nextPacket(m_descs[i], &read) == 1) {
            *serial = m_descs[i]->GetSerial();
            return CopyPacket(read, packet);
        }
    }
    while (PageNode* node = UnlinkHead()) {
        ogg_page page;
        page.header = node->page.header;
        page.header_len = node->page.headerLength;
        page.body = node->page.body;
        page.body_len = node->page.bodyLength;
        ZOggStreamDesc* desc = FindDesc(ogg_page_serialno(&page));
        int got = 0;
        if (desc) {
            desc->PageIn(&page);  // copies the bytes: the node can go
            got = nextPacket(desc, &read);
        }
        FreeNode(node);
        if (got == 1) {
            *serial = desc->GetSerial();
            return CopyPacket(read, packet);
        }
    }
    return E_FAIL;
}

HRESULT ZOggStreamBuffer::CopyPacket(const ogg_packet& source, ogg_packet* copy)
{
    *copy = source;
    copy->packet = static_cast<unsigned char*>(::CoTaskMemAlloc(source.bytes > 0 ? source.bytes : 1));
    if (!copy->packet)
        return E_OUTOFMEMORY;
    if (source.bytes > 0)
        memcpy(copy->packet, source.packet, source.bytes);
    return S_OK;
}

void ZOggStreamBuffer::FreePacket(ogg_packet* packet)
{
    if (packet) {
        ::CoTaskMemFree(packet->packet);
        packet->packet = nullptr;
    }
}

// ---------------------------------------------------------------------------------------------
// Trimming thread (live buffers only)

void ZOggStreamBuffer::StartTrimming()
{
    Create();  // FALSE while it runs: nothing to do then
}

void ZOggStreamBuffer::StopTrimming()
{
    // E_FAIL at once when no thread runs.
    CallWorker(TrimStop);
}

DWORD ZOggStreamBuffer::ThreadProc()
{
    NameThisThread(L"stream buffer trim");
    // Woken by a request or a new page; otherwise asleep until the oldest page is due.
    HANDLE pageEvent = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (pageEvent)
        AddPageListener(pageEvent);
    HANDLE wake[2] = {GetRequestHandle(), pageEvent};
    const DWORD wakeCount = pageEvent ? 2 : 1;
    for (;;) {
        // Waits for the first page, then trims what is due, sleeping between passes until the
        // next page is due.
        while (!CheckRequest(nullptr)) {
            bool started = false;
            {
                CAutoLock lock(&m_lock);
                if (m_first) {
                    m_trimClock = m_first->page.time - m_window;
                    started = true;
                }
            }
            if (!started) {
                ::WaitForMultipleObjects(wakeCount, wake, FALSE, kTrimLongestWaitMs);
                continue;
            }
            DWORD previous = m_ticks->GetTick();
            while (!CheckRequest(nullptr)) {
                const DWORD now = m_ticks->GetTick();
                m_trimClock += static_cast<LONGLONG>(static_cast<DWORD>(now - previous)) * kUnitsPerMs;
                previous = now;
                DWORD wait = kTrimLongestWaitMs;
                // A new page matters only while too few are listed to trim: otherwise the oldest
                // page says when to wake, and a wake for every page would cost more than the trim.
                DWORD count = wakeCount;
                {
                    CAutoLock lock(&m_lock);
                    while (m_first && m_first->page.time < m_trimClock && m_pageCount > kMinListedPages)
                        FreeNode(UnlinkHead());
                    if (m_first && m_pageCount > kMinListedPages) {
                        const LONGLONG due = (m_first->page.time - m_trimClock) / kUnitsPerMs + 1;
                        if (due < static_cast<LONGLONG>(wait))
                            wait = static_cast<DWORD>(due);
                        count = 1;
                    }
                }
                ::WaitForMultipleObjects(count, wake, FALSE, wait);
            }
        }
        const DWORD code = GetRequest();
        if (code == TrimStop) {
            if (pageEvent) {
                RemovePageListener(pageEvent);
                ::CloseHandle(pageEvent);
            }
            // Let go of our own handle first, so that the next start makes a new thread.
            Close();
            Reply(0);
            return 0;
        }
        Reply(0);
    }
}
