// The plug-in filter dialogs: which installed DirectShow transform filters count as plug-ins
// (registered), and which of them the broadcast's video and audio paths run, in order (used).
// Nothing reaches the settings object before OK of the plug-in dialog.
#pragma once

#include "CButtonEx.h"
#include "SettingRecords.h"
#include "framework.h"

class CDlgSettingEftPlugin : public CDialog {
public:
    enum EKind { KIND_VIDEO = 0, KIND_AUDIO = 1 };

    // One candidate filter.
    struct SPlugInSet {
        CLSID clsid;
        CString strName;  // the filter's "FriendlyName"
        int bRegistered;
    };
    // Candidates in enumeration order; the list owns its entries.
    class CPluginList : public CTypedPtrArray<CPtrArray, SPlugInSet*> {
    public:
        CPluginList() = default;
        CPluginList(const CPluginList&) = delete;
        CPluginList& operator=(const CPluginList&) = delete;
        ~CPluginList() { DeleteAll(); }
        void DeleteAll();
        SPlugInSet* Find(REFCLSID clsid) const;
    };

    explicit CDlgSettingEftPlugin(CWnd* pParent = nullptr);
    ~CDlgSettingEftPlugin() override;

    // Empties the list and fills it with the installed filters that take and give the kind's
    // media types, each class once. Failures leave the list empty.
    static void EnumerateCandidates(int nKind, CPluginList& list);

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

    CPluginList& Candidates(int nKind) { return nKind == KIND_AUDIO ? m_audio : m_video; }
    const CZCSPlugInOption& WorkingCopy() const { return m_active; }
    int GetShownKind() const { return m_nKind; }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    void Reconcile();
    void ShowKind(int nKind);
    void FillLists();
    void StoreShownUsed();
    void UpdateButtons();
    void MoveUsed(int nStep);
    CZCSPlugInOption::CGuidList& ActiveOf(int nKind) { return nKind == KIND_AUDIO ? m_active.arAudio : m_active.arVideo; }

    afx_msg void OnVideoKind();
    afx_msg void OnAudioKind();
    afx_msg void OnAdd();
    afx_msg void OnRemove();
    afx_msg void OnDown();
    afx_msg void OnUp();
    afx_msg void OnConfig();
    afx_msg void OnRegistration();
    afx_msg void OnSelChange();
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    DECLARE_MESSAGE_MAP()

private:
    CPluginList m_audio;
    CPluginList m_video;
    CZCSPlugInOption m_active;
    int m_nKind = KIND_VIDEO;
    CListBox m_lstTotal;
    CListBox m_lstUsed;
    CButtonEx m_btnReg, m_btnAdd, m_btnRemove, m_btnDown, m_btnUp, m_btnConfig, m_btnOK, m_btnCancel;
    CBrush m_brush;
};

// Chooses which candidates of one kind are registered plug-ins.
class CDlgSettingEftPluginReg : public CDialog {
public:
    explicit CDlgSettingEftPluginReg(CWnd* pParent = nullptr);
    ~CDlgSettingEftPluginReg() override;

    // The list stays the caller's; OK writes the registered flags of its entries.
    void SetCandidates(CDlgSettingEftPlugin::CPluginList* pList, int nKind)
    {
        m_pList = pList;
        m_nKind = nKind;
    }

    BOOL OnInitDialog() override;
    void OnOK() override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    afx_msg void OnClearAll();
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    DECLARE_MESSAGE_MAP()

private:
    CDlgSettingEftPlugin::CPluginList* m_pList = nullptr;
    int m_nKind = CDlgSettingEftPlugin::KIND_VIDEO;
    CListCtrl m_list;
    CButtonEx m_btnClear, m_btnOK, m_btnCancel;
    CBrush m_brush;
};
