#include "InfTee.h"
#include "DsThreadName.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>

namespace {

// A queue long enough to ride out a renderer's pause, short enough to keep the others near it.
constexpr size_t kQueueLimit = 32;
// The copies a branch that is behind may have waiting before it holds up the others: a few frames,
// made once and reused.
constexpr long kCopyBuffers = 6;

// Bytes of one sample of the type, as far as its format tells: the image of a video type's bitmap
// header, or the fixed sample size; 0 when it tells nothing.
long FrameBytes(const CMediaType& mt)
{
    LONGLONG bytes = mt.GetSampleSize();
    const BITMAPINFOHEADER* bih = nullptr;
    if (mt.pbFormat && (mt.formattype == FORMAT_VideoInfo || mt.formattype == FORMAT_MPEGVideo) &&
        mt.cbFormat >= sizeof(VIDEOINFOHEADER))
        bih = HEADER(mt.pbFormat);
    else if (mt.pbFormat && (mt.formattype == FORMAT_VideoInfo2 || mt.formattype == FORMAT_MPEG2Video) &&
             mt.cbFormat >= sizeof(VIDEOINFOHEADER2))
        bih = &reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat)->bmiHeader;
    if (bih) {
        bytes = std::max<LONGLONG>(bytes, bih->biSizeImage);
        if ((bih->biCompression == BI_RGB || bih->biCompression == BI_BITFIELDS) && bih->biWidth > 0) {
            const LONGLONG row = (LONGLONG(bih->biWidth) * bih->biBitCount + 31) / 32 * 4;
            bytes = std::max<LONGLONG>(bytes, row * std::abs(LONGLONG(bih->biHeight)));
        }
    }
    return long(std::min<LONGLONG>(bytes, LONG_MAX / 2));
}

// A buffer size that holds `needed` and some growth beyond, so that a stream of growing samples
// does not resize at every one.
long Grown(long needed)
{
    return long(std::min<LONGLONG>(LONGLONG(needed) * 3 / 2, LONG_MAX / 2));
}

} // namespace

// ---- input

CInfTeeInput::CInfTeeInput(CInfTee* tee, HRESULT* phr)
    : CBaseInputPin(L"InfTeeInput", tee, &tee->m_lock, phr, L"Input"), m_tee(tee)
{
}

HRESULT CInfTeeInput::CheckMediaType(const CMediaType* pmt)
{
    // Any type, but a reconnection must fit the outputs already connected.
    for (CInfTeeOutput* out : m_tee->ConnectedOutputs()) {
        IPin* peer = out->GetConnected();
        if (peer && peer->QueryAccept(pmt) != S_OK)
            return VFW_E_TYPE_NOT_ACCEPTED;
    }
    return S_OK;
}

HRESULT CInfTeeInput::BreakConnect()
{
    // Outputs live only behind a connected input.
    for (CInfTeeOutput* out : m_tee->ConnectedOutputs()) {
        out->GetConnected()->Disconnect();
        out->Disconnect();
    }
    m_tee->KeepOneFree();
    return CBaseInputPin::BreakConnect();
}

STDMETHODIMP CInfTeeInput::Receive(IMediaSample* sample)
{
    HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK)
        return hr;
    bool anyLeft = false;
    for (CInfTeeOutput* out : m_tee->ConnectedOutputs())
        anyLeft = out->QueueSample(sample) || anyLeft;
    return anyLeft ? S_OK : S_FALSE;
}

STDMETHODIMP CInfTeeInput::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props)
{
    CheckPointer(props, E_POINTER);
    *props = {};
    props->cBuffers = 1 + std::max<long>(2, long(m_tee->ConnectedOutputs().size()));
    return S_OK;
}

STDMETHODIMP CInfTeeInput::EndOfStream()
{
    for (CInfTeeOutput* out : m_tee->ConnectedOutputs()) {
        CInfTeeItem item;
        item.kind = CInfTeeItem::EndOfStream;
        out->Queue(std::move(item));
    }
    return S_OK;
}

STDMETHODIMP CInfTeeInput::BeginFlush()
{
    CBaseInputPin::BeginFlush();
    for (CInfTeeOutput* out : m_tee->ConnectedOutputs()) {
        out->Clear();
        out->DeliverBeginFlush();
    }
    return S_OK;
}

STDMETHODIMP CInfTeeInput::EndFlush()
{
    for (CInfTeeOutput* out : m_tee->ConnectedOutputs()) {
        out->Clear();
        out->DeliverEndFlush();
    }
    return CBaseInputPin::EndFlush();
}

STDMETHODIMP CInfTeeInput::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    CBasePin::NewSegment(start, stop, rate);
    for (CInfTeeOutput* out : m_tee->ConnectedOutputs()) {
        CInfTeeItem item;
        item.kind = CInfTeeItem::Segment;
        item.start = start;
        item.stop = stop;
        item.rate = rate;
        out->Queue(std::move(item));
    }
    return S_OK;
}

// ---- outputs

CInfTeeOutput::CInfTeeOutput(CInfTee* tee, HRESULT* phr, const wchar_t* name)
    : CBaseOutputPin(L"InfTeeOutput", tee, &tee->m_lock, phr, name), m_tee(tee)
{
}

CInfTeeOutput::~CInfTeeOutput()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running = false;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    Clear();
    if (m_copies)
        m_copies->Release();
    if (m_position)
        m_position->Release();
}

STDMETHODIMP CInfTeeOutput::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IZcTeeOutput)
        return GetInterface(static_cast<IZcTeeOutput*>(this), ppv);
    if (riid == IID_IMediaSeeking) {
        if (!m_position) {
            const HRESULT hr = CreatePosPassThru(GetOwner(), FALSE, m_tee->Input(), &m_position);
            if (FAILED(hr))
                return hr;
        }
        return m_position->QueryInterface(riid, ppv);
    }
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CInfTeeOutput::CheckConnect(IPin* pin)
{
    if (!m_tee->Input()->IsConnected())
        return VFW_E_NOT_CONNECTED;
    return CBaseOutputPin::CheckConnect(pin);
}

HRESULT CInfTeeOutput::CheckMediaType(const CMediaType* pmt)
{
    if (!m_tee->Input()->IsConnected())
        return VFW_E_NOT_CONNECTED;
    return *pmt == m_tee->Input()->Type() ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CInfTeeOutput::GetMediaType(int position, CMediaType* pmt)
{
    if (!m_tee->Input()->IsConnected())
        return E_UNEXPECTED;
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    *pmt = m_tee->Input()->Type();
    return S_OK;
}

HRESULT CInfTeeOutput::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* request)
{
    ALLOCATOR_PROPERTIES in = {};
    if (IMemAllocator* inAlloc = m_tee->Input()->Allocator())
        inAlloc->GetProperties(&in);
    // Upstream's buffers may still be smaller than its frames now (a source that grows them on its
    // first frame): the type says what a frame takes.
    const CMediaType& mt = m_tee->Input()->Type();
    request->cBuffers = std::max<long>(request->cBuffers, std::max<long>(in.cBuffers, kCopyBuffers));
    request->cbBuffer = std::max<long>(request->cbBuffer, std::max<long>(in.cbBuffer, FrameBytes(mt)));
    if (request->cbBuffer <= 0)
        request->cbBuffer = 1024 * 1024;
    request->cbAlign = std::max<long>(request->cbAlign, 1);
    ALLOCATOR_PROPERTIES actual;
    const HRESULT hr = alloc->SetProperties(request, &actual);
    return FAILED(hr) ? hr : actual.cbBuffer < request->cbBuffer ? E_FAIL : S_OK;
}

HRESULT CInfTeeOutput::DecideAllocator(IMemInputPin* pin, IMemAllocator** alloc)
{
    CheckPointer(alloc, E_POINTER);
    m_shares = false;
    // Downstream reads the input's samples themselves; one that must write into what it gets (an
    // in-place transform) takes its own allocator then, and we copy.
    IMemAllocator* in = m_tee->Input()->Allocator();
    if (in && pin->NotifyAllocator(in, TRUE) == S_OK) {
        in->AddRef();
        *alloc = in;
        m_shares = true;
        return S_OK;
    }
    return CBaseOutputPin::DecideAllocator(pin, alloc);
}

HRESULT CInfTeeOutput::CompleteConnect(IPin* receivePin)
{
    const HRESULT hr = CBaseOutputPin::CompleteConnect(receivePin);
    if (SUCCEEDED(hr))
        m_tee->KeepOneFree();
    return hr;
}

HRESULT CInfTeeOutput::BreakConnect()
{
    const HRESULT hr = CBaseOutputPin::BreakConnect();
    m_cutOff = false;
    m_shares = false;
    if (m_copies) {
        m_copies->Release();
        m_copies = nullptr;
    }
    return hr;
}

HRESULT CInfTeeOutput::Active()
{
    // A shared allocator is the input's: upstream commits it.
    const HRESULT hr = m_shares ? (m_pAllocator ? S_OK : VFW_E_NO_ALLOCATOR) : CBaseOutputPin::Active();
    if (FAILED(hr))
        return hr;
    // A pool that cannot be had again now is made anew at its next need, which tells its failure.
    if (m_copies && FAILED(m_copies->Commit())) {
        m_copies->Release();
        m_copies = nullptr;
    }
    m_decommittedHere = false;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cutOff = false;
    m_dropped = 0;
    if (!m_running) {
        m_running = true;
        m_thread = std::thread(&CInfTeeOutput::Loop, this);
    }
    return hr;
}

HRESULT CInfTeeOutput::Inactive()
{
    IMemAllocator* copies = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running = false;
        // Upstream's thread may still be replacing the pool by a larger one.
        copies = m_copies;
        if (copies)
            copies->AddRef();
    }
    m_changed.notify_all();
    // Decommitting wakes a thread that waits for a buffer.
    if (copies) {
        copies->Decommit();
        copies->Release();
    }
    const HRESULT hr = IsConnected() && !m_shares ? CBaseOutputPin::Inactive() : S_OK;
    if (m_thread.joinable())
        m_thread.join();
    Clear();
    return hr;
}


bool CInfTeeOutput::WaitForRoom(std::unique_lock<std::mutex>& lock, bool* alive)
{
    m_changed.wait(lock, [&] { return !m_running || m_cutOff || m_queue.size() < kQueueLimit; });
    *alive = !m_cutOff;
    return m_running && !m_cutOff;
}

bool CInfTeeOutput::Queue(CInfTeeItem item)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    bool alive = true;
    if (!WaitForRoom(lock, &alive)) {
        lock.unlock();
        Free(item);
        return alive;
    }
    if (item.kind == CInfTeeItem::Sample)
        ++m_queuedSamples;
    m_queue.push_back(std::move(item));
    lock.unlock();
    m_changed.notify_all();
    return true;
}

STDMETHODIMP CInfTeeOutput::SetDropWhenBehind(BOOL drop)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_dropWhenBehind = drop != FALSE;
    return S_OK;
}

STDMETHODIMP CInfTeeOutput::GetDropped(LONG* count)
{
    CheckPointer(count, E_POINTER);
    std::lock_guard<std::mutex> lock(m_mutex);
    *count = m_dropped;
    return S_OK;
}

bool CInfTeeOutput::QueueSample(IMediaSample* sample)
{
    bool share = false;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_dropWhenBehind && m_running && !m_cutOff && m_queuedSamples > 0) {
            // A branch that may lose frames never makes the others wait, nor costs a copy.
            ++m_dropped;
            return true;
        }
        bool alive = true;
        if (!WaitForRoom(lock, &alive))
            return alive;
        // Only this thread queues: an output with nothing waiting still has nothing when we push.
        share = m_shares && m_queuedSamples == 0;
    }
    CInfTeeItem item;
    if (share) {
        sample->AddRef();
        item.sample = sample;
    } else {
        const HRESULT hr = Copy(sample, &item.sample);
        if (hr == S_FALSE) {
            // Stopping, or cut off meanwhile.
            std::lock_guard<std::mutex> lock(m_mutex);
            return !m_cutOff;
        }
        if (FAILED(hr))
            return Lose(hr);
    }
    return Queue(std::move(item));
}

bool CInfTeeOutput::Lose(HRESULT hr)
{
    // No memory for a copy may be a passing want: a branch that may lose frames loses this one and
    // tries again with the next. A frame too large for any buffer stays so.
    if (hr != VFW_E_BUFFER_OVERFLOW) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_dropWhenBehind && m_running && !m_cutOff) {
            ++m_dropped;
            return true;
        }
    }
    Fail(hr);
    return false;
}

bool CInfTeeOutput::Stopping()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_running;
}

bool CInfTeeOutput::CutOff()
{
    std::deque<CInfTeeItem> dropped;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_running || m_cutOff)
            return false;
        m_cutOff = true;
        dropped.swap(m_queue);
        m_queuedSamples = 0;
    }
    m_changed.notify_all();
    for (CInfTeeItem& each : dropped)
        Free(each);
    return true;
}

void CInfTeeOutput::Fail(HRESULT hr)
{
    // A branch cannot be handed a cut frame: it goes, and the graph hears why. A preview's loss
    // leaves the broadcast beside it running.
    if (CutOff())
        m_tee->NotifyEvent(m_dropWhenBehind ? EC_STREAM_ERROR_STILLPLAYING : EC_ERRORABORT, hr, 0);
}

HRESULT CInfTeeOutput::FitCopies(long needed)
{
    IMemAllocator* pool = m_shares ? m_copies : m_pAllocator;
    ALLOCATOR_PROPERTIES props = {};
    if (!pool)
        return S_OK;
    HRESULT hr = pool->GetProperties(&props);
    if (FAILED(hr))
        return hr;
    if (props.cbBuffer >= needed)
        return S_OK;
    if (m_shares) {
        // Our own pool: a larger one is made at this copy; copies still out keep the old one alive.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_copies) {
            m_copies->Decommit();
            m_copies->Release();
            m_copies = nullptr;
        }
        return S_OK;
    }
    // The allocator agreed with downstream is resized as a source resizes its own: every buffer
    // back, decommitted, resized, committed again. Ours come back once this branch has delivered
    // what waits for it, which holds up the others this once.
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return !m_running || m_cutOff || (m_queue.empty() && !m_delivering); });
        if (!m_running || m_cutOff)
            return S_FALSE;
    }
    props.cbBuffer = Grown(needed);
    ALLOCATOR_PROPERTIES actual = {};
    m_pAllocator->Decommit();
    hr = m_pAllocator->SetProperties(&props, &actual);
    if (hr == VFW_E_BUFFERS_OUTSTANDING) {
        // Downstream still holds some (a renderer keeps its picture): a flush makes it let go.
        DeliverBeginFlush();
        DeliverEndFlush();
        hr = m_pAllocator->SetProperties(&props, &actual);
    }
    const HRESULT committed = m_pAllocator->Commit();
    // Left decommitted by us, its GetBuffer says VFW_E_NOT_COMMITTED as it does after a stop.
    m_decommittedHere = FAILED(committed);
    if (FAILED(hr) || FAILED(committed))
        return Stopping() ? S_FALSE : FAILED(hr) ? hr : committed;
    return actual.cbBuffer >= needed ? S_OK : VFW_E_BUFFER_OVERFLOW;
}

HRESULT CInfTeeOutput::MakeCopies(IMediaSample* sample, long length)
{
    ALLOCATOR_PROPERTIES want = {}, got = {};
    if (IMemAllocator* in = m_tee->Input()->Allocator())
        in->GetProperties(&want);
    want.cBuffers = std::max<long>(want.cBuffers, kCopyBuffers);
    want.cbBuffer = std::max<long>(std::max<long>(want.cbBuffer, sample->GetSize()), FrameBytes(m_tee->Input()->Type()));
    if (want.cbBuffer < length)
        want.cbBuffer = Grown(length);
    want.cbAlign = std::max<long>(want.cbAlign, 1);
    want.cbPrefix = 0;
    IMemAllocator* made = nullptr;
    HRESULT hr = m_tee->m_makeCopyPool(&made);
    if (SUCCEEDED(hr) && !made)
        hr = E_OUTOFMEMORY;
    if (SUCCEEDED(hr))
        hr = made->SetProperties(&want, &got);
    if (SUCCEEDED(hr) && got.cbBuffer < want.cbBuffer)
        hr = VFW_E_BUFFER_OVERFLOW;
    if (SUCCEEDED(hr)) {
        // Committed under the lock that Inactive takes before it decommits.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_running) {
            hr = S_FALSE;
        } else {
            hr = made->Commit();
            if (SUCCEEDED(hr)) {
                m_copies = made;
                made = nullptr;
                hr = S_OK;
            }
        }
    }
    if (made)
        made->Release();
    return FAILED(hr) && Stopping() ? S_FALSE : hr;
}

HRESULT CInfTeeOutput::Copy(IMediaSample* sample, IMediaSample** out)
{
    *out = nullptr;
    const long length = sample->GetActualDataLength();
    HRESULT hr = FitCopies(length);
    if (hr != S_OK)
        return hr;
    if (m_shares && !m_copies) {
        // Made on the first need only: an output that keeps up never pays for it.
        hr = MakeCopies(sample, length);
        if (hr != S_OK)
            return hr;
    }
    IMemAllocator* pool = m_shares ? m_copies : m_pAllocator;
    if (!pool)
        return S_FALSE;
    IMediaSample* copy = nullptr;
    hr = pool->GetBuffer(&copy, nullptr, nullptr, 0);
    if (FAILED(hr) || !copy) {
        if (copy)
            copy->Release();
        // A decommit wakes a wait for a buffer when the branch stops. A graph stops downstream
        // first: downstream's own allocator decommitted while we still run is that stop on its way
        // to us, unless we decommitted it ourselves. Anything else is the pool failing.
        const bool stopReachedDownstream = hr == VFW_E_NOT_COMMITTED && !m_shares && !m_decommittedHere;
        return Stopping() || stopReachedDownstream ? S_FALSE : FAILED(hr) ? hr : E_POINTER;
    }
    if (copy->GetSize() < length) {
        copy->Release();
        return VFW_E_BUFFER_OVERFLOW;
    }
    BYTE* from = nullptr;
    BYTE* to = nullptr;
    sample->GetPointer(&from);
    copy->GetPointer(&to);
    if (from && to && length > 0)
        memcpy(to, from, size_t(length));
    copy->SetActualDataLength(std::max<long>(length, 0));
    REFERENCE_TIME start = 0, stop = 0;
    const HRESULT timeHr = sample->GetTime(&start, &stop);
    if (SUCCEEDED(timeHr))
        copy->SetTime(&start, timeHr == VFW_S_NO_STOP_TIME ? nullptr : &stop);
    else
        copy->SetTime(nullptr, nullptr);
    if (SUCCEEDED(sample->GetMediaTime(&start, &stop)))
        copy->SetMediaTime(&start, &stop);
    else
        copy->SetMediaTime(nullptr, nullptr);
    copy->SetSyncPoint(sample->IsSyncPoint() == S_OK);
    copy->SetPreroll(sample->IsPreroll() == S_OK);
    copy->SetDiscontinuity(sample->IsDiscontinuity() == S_OK);
    AM_MEDIA_TYPE* type = nullptr;
    if (sample->GetMediaType(&type) == S_OK && type) {
        copy->SetMediaType(type);
        DeleteMediaType(type);
    } else {
        copy->SetMediaType(nullptr);
    }
    *out = copy;
    return S_OK;
}

void CInfTeeOutput::Clear()
{
    std::deque<CInfTeeItem> dropped;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        dropped.swap(m_queue);
        m_queuedSamples = 0;
    }
    m_changed.notify_all();
    for (CInfTeeItem& item : dropped)
        Free(item);
}

void CInfTeeOutput::Free(CInfTeeItem& item)
{
    if (item.sample)
        item.sample->Release();
    item.sample = nullptr;
}

void CInfTeeOutput::Loop()
{
    // Named after the filter it feeds: a profile tells the branches apart.
    std::wstring name = L"tee to ";
    PIN_INFO info = {};
    if (IPin* peer = GetConnected(); peer && SUCCEEDED(peer->QueryPinInfo(&info)) && info.pFilter) {
        FILTER_INFO filter = {};
        if (SUCCEEDED(info.pFilter->QueryFilterInfo(&filter))) {
            name += filter.achName;
            if (filter.pGraph)
                filter.pGraph->Release();
        }
        info.pFilter->Release();
    }
    NameThisThread(name.c_str());
    for (;;) {
        CInfTeeItem item;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [&] { return !m_running || !m_queue.empty(); });
            if (!m_running)
                return;
            item = std::move(m_queue.front());
            m_queue.pop_front();
            if (item.kind == CInfTeeItem::Sample)
                --m_queuedSamples;
            m_delivering = true;
        }
        m_changed.notify_all();
        const HRESULT hr = DeliverItem(item);
        Free(item);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_delivering = false;
        }
        m_changed.notify_all();
        if (hr != S_OK && !m_tee->Input()->IsFlushing()) {
            // Downstream refused: this branch is cut off until the next stop; the others go on,
            // and what waited for it goes back upstream.
            CutOff();
        }
    }
}

HRESULT CInfTeeOutput::DeliverItem(CInfTeeItem& item)
{
    // Neither an end of stream nor a segment cuts a branch off.
    if (item.kind == CInfTeeItem::EndOfStream) {
        DeliverEndOfStream();
        return S_OK;
    }
    if (item.kind == CInfTeeItem::Segment) {
        DeliverNewSegment(item.start, item.stop, item.rate);
        return S_OK;
    }
    return item.sample ? Deliver(item.sample) : S_OK;
}

// ---- the filter

CUnknown* WINAPI CInfTee::CreateInstance(LPUNKNOWN unk, HRESULT* phr)
{
    return new CInfTee(unk, phr);
}

CInfTee::CInfTee(LPUNKNOWN unk, HRESULT* phr) : CBaseFilter(L"Infinite Pin Tee", unk, &m_lock, CLSID_ZcInfTee)
{
    m_input = new CInfTeeInput(this, phr);
    KeepOneFree();
}

CInfTee::~CInfTee()
{
    for (CInfTeeOutput* out : m_outputs)
        delete out;
    delete m_input;
}

int CInfTee::GetPinCount()
{
    CAutoLock lock(&m_lock);
    return 1 + int(m_outputs.size());
}

CBasePin* CInfTee::GetPin(int n)
{
    CAutoLock lock(&m_lock);
    if (n == 0)
        return m_input;
    return n > 0 && n <= int(m_outputs.size()) ? m_outputs[size_t(n - 1)] : nullptr;
}

std::vector<CInfTeeOutput*> CInfTee::ConnectedOutputs()
{
    CAutoLock lock(&m_lock);
    std::vector<CInfTeeOutput*> out;
    for (CInfTeeOutput* pin : m_outputs)
        if (pin->IsConnected())
            out.push_back(pin);
    return out;
}

void CInfTee::KeepOneFree()
{
    CAutoLock lock(&m_lock);
    // Free outputs beyond the last one go; the pins stay valid while the graph holds them only
    // through the filter, whose references they share.
    int free = 0;
    for (size_t i = m_outputs.size(); i-- > 0;) {
        if (m_outputs[i]->IsConnected())
            continue;
        if (++free > 1) {
            delete m_outputs[i];
            m_outputs.erase(m_outputs.begin() + long(i));
        }
    }
    if (free == 0) {
        HRESULT hr = S_OK;
        const std::wstring name = L"Output" + std::to_wstring(m_nextNumber++);
        m_outputs.push_back(new CInfTeeOutput(this, &hr, name.c_str()));
    }
    IncrementPinVersion();
}
