// The in-memory hand-over point between the encoder and the outputs of a broadcast. The writer
// pushes raw Ogg bytes in (IZOggStream); the buffer cuts them into pages, keeps the header pages
// apart, numbers and time-stamps the data pages and keeps those of a sliding time window. The
// outputs walk or pop the pages (IZOggStreamBuffer) and a restarting writer reads the stream list
// back (IZOggStreamInfo) to continue the same streams.
#pragma once

#include <windows.h>
#include <ogg/ogg.h>

#include "dsbase.h"
#include "ZOggStream.h"
#include "ZOggStreamDesc.h"
#include "ZTickSource.h"

#include <vector>

class ZOggStreamBuffer : public CUnknown,
                         public CAMThread,
                         public IZOggStream,
                         public IZOggStreamBuffer,
                         public IZOggStreamInfo,
                         public IZOggStreamEnding {
public:
    // window: 100-ns units; data pages are kept only when it is greater than 0. A negative window
    // also clears live. With a dump file name every written byte run is appended to that file
    // (created anew; the buffer runs without it when it cannot be created).
    ZOggStreamBuffer(LPCWSTR dumpFileName, LONGLONG window, BOOL live);
    ZOggStreamBuffer(LONGLONG window, BOOL live);
    ~ZOggStreamBuffer() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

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
    STDMETHODIMP Lock() override;
    STDMETHODIMP Unlock() override;

    // IZOggStreamInfo
    STDMETHODIMP GetStreamCount(LONG* count) override;
    STDMETHODIMP GetStreamSerial(LONG index, LONG* serial) override;
    STDMETHODIMP GetStreamMediaType(LONG index, AM_MEDIA_TYPE** type) override;

    // IZOggStreamEnding
    STDMETHODIMP IsEnding() override { return m_ending ? S_OK : S_FALSE; }
    // For the owner that stops the broadcast, before it stops the graph: the writer then ends its
    // streams with end-of-stream pages, which reach every output before it closes.
    void SetEnding() { m_ending = true; }

    // The next packet of any stream, reading on into the data pages (each page used is removed).
    // S_OK with a copy whose data the caller frees with FreePacket, S_FALSE while the header is not
    // complete, E_FAIL when the pages are used up.
    HRESULT ReadPacket(ogg_packet* packet, LONG* serial);
    static void FreePacket(ogg_packet* packet);

    // For the owner that stops the broadcast: a Write waiting for room gives up at once with S_FALSE,
    // and so does every later Write that would have to wait. A consumer that went away must not
    // hold the writer's thread (and the UI thread that stops the graph) forever.
    void Shutdown();

    // The description of a stream, null for a serial number never seen. Only for the thread that
    // writes into the buffer (descriptions are created there).
    const ZOggStreamDesc* GetStreamDesc(LONG serial) const { return FindDesc(serial); }

    // Replaces the millisecond clock of the back-pressure and the trimming thread; call before the
    // first Write. Null restores the system clock.
    void SetTickSource(ZTickSource* ticks);

    // The time window of the data pages kept (100-ns units), as given at construction.
    LONGLONG GetWindow() const { return m_window; }

    // A reader's event, set whenever a data page is listed and when the header completes, so that
    // the reader can sleep until there is something new instead of polling. The caller keeps the
    // event and removes it before closing it.
    void AddPageListener(HANDLE event);
    void RemovePageListener(HANDLE event);

private:
    struct PageNode;

    DWORD ThreadProc() override;
    void Init(LPCWSTR dumpFileName, LONGLONG window, BOOL live);
    HRESULT WaitForRoom();
    HRESULT StorePage(ogg_page* page);
    PageNode* MakeNode(const ogg_page* page, LONGLONG time);
    void ListNode(PageNode* node);
    HRESULT AppendHeader(const ogg_page* page);
    ZOggStreamDesc* FindDesc(LONG serial) const;
    HRESULT AddDesc(LONG serial, ZOggStreamDesc** desc);
    bool AllDescsComplete() const;
    void StartTrimming();
    void StopTrimming();
    // Both under the lock.
    void LinkTail(PageNode* node);
    PageNode* UnlinkHead();
    void NoteRoom();
    static void FreeNode(PageNode* node);
    static HRESULT CopyPage(const ZOggPage& page, ZOggPage** copy);
    static HRESULT CopyPacket(const ogg_packet& source, ogg_packet* copy);

    CCritSec m_lock;  // recursive; guards the pages, the header bytes, the times and the counts
    ogg_sync_state m_sync;
    BYTE* m_header;
    LONG m_headerLength;
    LONG m_headerCapacity;
    PageNode* m_first;
    PageNode* m_last;
    LONG m_pageCount;
    LONGLONG m_window;
    LONG m_nextSequence;  // 32-bit by design; stored sign-extended into each page
    BOOL m_live;
    LONGLONG m_trimClock;  // the trimming thread's
    LONGLONG m_lastTime;
    ZOggStreamDesc** m_descs;
    LONG m_descCount;
    LONG m_descCapacity;
    bool m_headerComplete;  // written by the writer thread under the lock; never cleared
    bool m_restart;
    HANDLE m_dumpFile;
    // A writer waiting for room sleeps on this condition, woken when a page leaves the list or at
    // Shutdown: nothing to make, so nothing that can fail and leave the writer polling.
    SRWLOCK m_roomLock = SRWLOCK_INIT;
    CONDITION_VARIABLE m_roomChanged = CONDITION_VARIABLE_INIT;
    ULONG m_roomGeneration = 0;  // under m_roomLock: counts the pages that left
    bool m_shutdown = false;     // under m_roomLock; set once by Shutdown
    volatile bool m_ending = false;
    ZTickSource* m_ticks;
    std::vector<HANDLE> m_listeners;  // under the lock

    // Per stream (same index as m_descs), for pages on which no packet ends: they take the time of
    // the stream's previous data page, or wait here for the page that ends their packet.
    struct Track {
        LONGLONG lastTime = -1;
        std::vector<PageNode*> held;
    };
    std::vector<Track> m_tracks;  // the writer thread's
    void FreeHeld();
};
