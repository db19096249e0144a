// A stand-in for the studio's Ogg stream buffer, faithful where the muxer depends on it: it cuts
// the written bytes into pages, learns each stream from its header packets (Vorbis or OGM), keeps
// the header pages apart until every stream's headers are complete, then time-stamps data pages,
// drops pages of serial numbers it first meets after that, and answers the three interfaces.
// No trimming thread and no back-pressure; Write results can be scripted to inject failures.
#pragma once

#include <windows.h>
#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <deque>
#include <string>
#include <vector>

#include "ZOggStream.h"

class FakeOggStreamBuffer : public IZOggStream, public IZOggStreamBuffer, public IZOggStreamInfo {
public:
    // window > 0 keeps data pages (as the real buffer does); 0 keeps only their times.
    explicit FakeOggStreamBuffer(LONGLONG window = 10000000LL * 3600);
    virtual ~FakeOggStreamBuffer();

    // IUnknown (three bases: the one implementation below answers for all of them).
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IZOggStream
    STDMETHODIMP Write(const BYTE* data, LONG length) override;
    STDMETHODIMP GetPageCount(LONG* count) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP PopPage(ZOggPage** page) override;

    // IZOggStreamBuffer
    STDMETHODIMP GetHeader(BYTE** data, LONG* length) override;
    STDMETHODIMP GetFirstPage(POSITION* position) override;
    STDMETHODIMP GetMiddlePage(POSITION* position) override;
    STDMETHODIMP GetLastPage(POSITION* position) override;
    STDMETHODIMP GetPage(ZOggPage** page, POSITION* position, LONGLONG expectedSequence) override;
    STDMETHODIMP GetFirstSequence(LONGLONG* sequence) override;
    STDMETHODIMP GetLastSequence(LONGLONG* sequence) override;
    STDMETHODIMP GetLastTime(LONGLONG* time) override;
    STDMETHODIMP Lock() override { return S_OK; }
    STDMETHODIMP Unlock() override { return S_OK; }

    // IZOggStreamInfo
    STDMETHODIMP GetStreamCount(LONG* count) override;
    STDMETHODIMP GetStreamSerial(LONG index, LONG* serial) override;
    STDMETHODIMP GetStreamMediaType(LONG index, AM_MEDIA_TYPE** type) override;

    // Test controls and observations.
    // The next Write calls return these results in turn (E_FAIL: the bytes are dropped; S_FALSE:
    // kept, as a live buffer that gave up waiting does); then S_OK again.
    void ScriptWrites(std::vector<HRESULT> results) { m_script.assign(results.begin(), results.end()); }
    bool HeaderComplete() const { return m_headerComplete; }
    LONG DiscardedPages() const { return m_discarded; }
    size_t WriteCalls() const { return m_writeCalls; }
    // The header bytes and every data page in order: a stream a player can open.
    std::vector<BYTE> Contents() const;
    bool SaveContents(const std::wstring& path) const;

    struct Page {
        std::vector<BYTE> header, body;
        LONG serial;
        LONGLONG granule, time, sequence;
        ZOggPage record;  // points into header and body, handed out by GetPage
    };
    const std::deque<Page*>& DataPages() const { return m_pages; }

private:
    struct Desc;
    Desc* FindDesc(LONG serial) const;

    LONG m_ref;
    LONGLONG m_window;
    ogg_sync_state m_sync;
    std::vector<Desc*> m_descs;
    std::vector<BYTE> m_header;
    std::deque<Page*> m_pages;
    LONG m_nextSequence;
    LONGLONG m_lastTime;
    bool m_headerComplete;
    LONG m_discarded;
    size_t m_writeCalls;
    std::deque<HRESULT> m_script;
};
