// The subtitle provider of DVD sub-pictures: an index file (.idx) with the MPEG program-stream data
// (.sub), or that data inside a RAR archive read through the platform's unrar.dll. Entries are
// pictures that Render decodes, places and scales into the caller's 32-bit bitmap.
#pragma once

#include <windows.h>

#include "SubPicProviderImpl.h"
#include "VobSubImage.h"

#include <map>
#include <string>
#include <vector>

// What the index file sets; alpha, smoothing, fades and the time offset are read and kept only.
class CVobSubSettings {
public:
    CVobSubSettings() { InitSettings(); }
    void InitSettings();

    SIZE m_size;           // frame the pictures are placed in
    POINT m_org;           // origin as read
    int m_x, m_y;          // origin applied when rendering
    int m_scaleX, m_scaleY; // percent
    int m_alpha;
    int m_smooth;
    int m_fadeIn, m_fadeOut;
    bool m_align;
    int m_alignHor, m_alignVer; // 0 left/top, 1 center, 2 right/bottom
    int m_timeOffset;           // ms
    bool m_onlyShowForcedSubs;
    bool m_customPal;
    int m_trIdx;                // bit k: custom colour k transparent
    DWORD m_orgPal[16];         // 0x00RRGGBB
    DWORD m_cusPal[4];          // 0xAARRGGBB
};

// The display name of a two-letter language code (first letter in the high byte).
LPCWSTR FindLangName(WORD code);

class CVobSubFile : public CVobSubSettings, public ISubPicProviderImpl, public ISubStream {
public:
    enum { kStreams = 32 };

    struct SubPos {
        LONGLONG filepos = 0;
        LONGLONG start = 0; // ms
        LONGLONG stop = 0;
        bool forced = false;
    };
    struct SubLang {
        WORD id = 0;
        std::wstring name;
        std::wstring alt;
        std::vector<SubPos> subpos;
    };

    CVobSubFile();
    ~CVobSubFile() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // Any of the pair's names (.idx, .sub, .rar, ...) or the name without extension.
    bool Open(LPCWSTR path);
    void Close();

    // ISubPicProvider over the selected stream; positions are entry index + 1.
    STDMETHODIMP_(POSITION) GetHeadPosition() override;
    STDMETHODIMP_(POSITION) GetTailPosition() override;
    STDMETHODIMP_(POSITION) GetNext(POSITION pos) override;
    STDMETHODIMP_(POSITION) GetPrev(POSITION pos) override;
    STDMETHODIMP_(POSITION) FindAt(POSITION hint, REFERENCE_TIME time) override;
    STDMETHODIMP_(int) GetKind() override { return SUBPIC_KIND_BITMAP; }
    STDMETHODIMP GetText(POSITION pos, LPCWSTR* text) override;
    STDMETHODIMP Render(POSITION pos, BITMAP* target, RECT* drawn) override;
    STDMETHODIMP GetStart(POSITION pos, REFERENCE_TIME* start) override;
    STDMETHODIMP GetDuration(POSITION pos, REFERENCE_TIME* duration) override;
    STDMETHODIMP SetDelay(REFERENCE_TIME delay) override;
    STDMETHODIMP_(REFERENCE_TIME) GetDelay() override;

    // ISubStream: streams with at least one entry, in index order.
    STDMETHODIMP_(int) GetStreamCount() override;
    STDMETHODIMP GetStreamInfo(int ordinal, WCHAR** name, LCID* lcid) override;
    STDMETHODIMP_(int) GetStream() override;
    STDMETHODIMP SetStream(int ordinal) override;

    const SubLang& GetLang(int index) const { return m_langs[index]; }
    int GetSelectedStream() const { return m_iLang; }

    // The entry's packet, assembled from its sectors; empty when the data do not make one.
    bool GetPacket(int idx, int iLang, std::vector<BYTE>& packet, int& controlOffset);
    // Sectors looked at since the data were read: packets are assembled from an index of each
    // stream's sectors, so this grows with the data and the packets, not with their product.
    size_t SectorsRead() const { return m_sectorsRead; }

private:
    bool ReadIdx(const std::wstring& path, int& version);
    bool ReadIfo(const std::wstring& path);
    bool ReadSub(const std::wstring& path);
    bool ReadRar(const std::wstring& path);
    bool SetData(const BYTE* data, size_t size);
    // Nonzero when the entry is to be shown; the picture is then in m_img.
    int GetFrame(int idx, int iLang = -1);
    int ValidLang(int iLang) const;
    // The selected stream's entry at a position; hr says why there is none.
    const SubPos* EntryAt(POSITION pos, HRESULT& hr);

    // The sectors of one stream that carry payload, in data order, at offsets that are a whole
    // number of sectors away from a first sector (an entry may start anywhere).
    struct SSectorRun {
        size_t at;
        int length;
    };
    const std::vector<SSectorRun>& StreamSectors(size_t phase, BYTE substream);

    CVobSubImage m_img;
    std::map<std::pair<size_t, BYTE>, std::vector<SSectorRun>> m_sectorIndex;
    size_t m_sectorsRead = 0;
    // The .sub data; grows in steps of a MiB.
    BYTE* m_data = nullptr;
    size_t m_dataSize = 0;
    size_t m_dataCapacity = 0;
    CCritSec m_lock;
    std::wstring m_basePath;
    int m_iLang = -1;
    SubLang m_langs[kStreams];
    REFERENCE_TIME m_delay = 0;
};
