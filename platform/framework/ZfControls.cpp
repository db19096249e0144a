/*
 * Sends owner-draw messages reflected to buttons, combo boxes and list boxes on to their DrawItem
 * or MeasureItem, and implements the control methods that take more than one message or a filled
 * structure: reading item text into a CString, and list-view columns, items, text, data and state.
 * Text is read either by asking the length first or by doubling a buffer until it is not full.
 * Selected list-view items are walked through a POSITION that encodes the item index plus one.
 */
#include "ZfControls.h"

namespace {

// Owner-drawn controls take their own drawing and measuring back from the parent.
template <class Ctl>
BOOL DrawOwn(Ctl* pCtl, UINT message, LPARAM lParam, LRESULT* pResult)
{
    // Any other message returns FALSE, so the callers' || goes on to CWnd::OnChildNotify; pResult
    // may be null.
    if (message == WM_DRAWITEM)
        pCtl->DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
    else if (message == WM_MEASUREITEM)
        pCtl->MeasureItem(reinterpret_cast<LPMEASUREITEMSTRUCT>(lParam));
    else
        return FALSE;
    if (pResult)
        *pResult = TRUE;
    return TRUE;
}

template <UINT LenMsg, UINT TextMsg>
void ItemText(const CWnd* pWnd, int nIndex, CString& rString)
{
    // The length excludes the NUL; a negative answer is the control's error (for example an index
    // past the end) and empties the string.
    LRESULT length = pWnd->SendMessage(LenMsg, static_cast<WPARAM>(nIndex));
    if (length < 0) {
        rString.Empty();
        return;
    }
    // One more unit for the terminating NUL the control writes.
    wchar_t* buffer = rString.GetBuffer(static_cast<int>(length) + 1);
    LRESULT copied = pWnd->SendMessage(TextMsg, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(buffer));
    // The count actually copied becomes the string's length; an error copy leaves it empty.
    rString.ReleaseBuffer(copied < 0 ? 0 : static_cast<int>(copied));
}

}  // namespace

BOOL CButton::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    // Buttons are only drawn here; WM_MEASUREITEM is not taken and goes on to CWnd.
    if (message == WM_DRAWITEM) {
        DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
        if (pResult)
            *pResult = TRUE;
        return TRUE;
    }
    return CWnd::OnChildNotify(message, wParam, lParam, pResult);
}

BOOL CComboBox::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    // Short-circuit: the base sees the message only when DrawOwn did not handle it.
    return DrawOwn(this, message, lParam, pResult) || CWnd::OnChildNotify(message, wParam, lParam, pResult);
}

BOOL CListBox::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    return DrawOwn(this, message, lParam, pResult) || CWnd::OnChildNotify(message, wParam, lParam, pResult);
}

void CComboBox::GetLBText(int nIndex, CString& rString) const
{
    ItemText<CB_GETLBTEXTLEN, CB_GETLBTEXT>(this, nIndex, rString);
}

void CListBox::GetText(int nIndex, CString& rString) const
{
    ItemText<LB_GETTEXTLEN, LB_GETTEXT>(this, nIndex, rString);
}

int CListCtrl::InsertColumn(int nCol, LPCTSTR lpszColumnHeading, int nFormat, int nWidth, int nSubItem)
{
    LVCOLUMNW column{};
    // LVCF_WIDTH and LVCF_SUBITEM are added only for arguments other than -1, so -1 leaves the
    // control's own width and sub-item.
    column.mask = LVCF_FMT | LVCF_TEXT;
    column.fmt = nFormat;
    column.pszText = const_cast<LPWSTR>(lpszColumnHeading);
    if (nWidth != -1) {
        column.mask |= LVCF_WIDTH;
        column.cx = nWidth;
    }
    if (nSubItem != -1) {
        column.mask |= LVCF_SUBITEM;
        column.iSubItem = nSubItem;
    }
    return static_cast<int>(SendMessage(LVM_INSERTCOLUMNW, static_cast<WPARAM>(nCol), reinterpret_cast<LPARAM>(&column)));
}

int CListCtrl::InsertItem(int nItem, LPCTSTR lpszItem)
{
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = nItem;
    item.pszText = const_cast<LPWSTR>(lpszItem);
    // The control answers with the new item's index, or -1 on failure.
    return static_cast<int>(SendMessage(LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
}

BOOL CListCtrl::SetItemText(int nItem, int nSubItem, LPCTSTR lpszText)
{
    LVITEMW item{};
    // LVM_SETITEMTEXT takes the item from wParam and reads only iSubItem and pszText, so no mask
    // or iItem is set.
    item.iSubItem = nSubItem;
    item.pszText = const_cast<LPWSTR>(lpszText);
    return static_cast<BOOL>(SendMessage(LVM_SETITEMTEXTW, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(&item)));
}

CString CListCtrl::GetItemText(int nItem, int nSubItem) const
{
    // The control answers with the length copied; a full buffer may mean a longer text.
    CString text;
    // Traced for a 300-character text: size 256 copies 255, which equals size - 1, so the loop
    // runs again; size 512 copies 300, below 511, and the text is returned.
    for (int size = 256;; size *= 2) {
        LVITEMW item{};
        item.iSubItem = nSubItem;
        item.cchTextMax = size;
        item.pszText = text.GetBuffer(size);
        int copied = static_cast<int>(SendMessage(LVM_GETITEMTEXTW, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(&item)));
        text.ReleaseBuffer(copied);
        // Exactly size - 1 units copied means the buffer filled, so the text may be longer and the
        // buffer doubles.
        if (copied < size - 1)
            return text;
    }
}

BOOL CListCtrl::SetItemData(int nItem, DWORD_PTR dwData)
{
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = nItem;
    item.lParam = static_cast<LPARAM>(dwData);
    return static_cast<BOOL>(SendMessage(LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item)));
}

DWORD_PTR CListCtrl::GetItemData(int nItem) const
{
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = nItem;
    // The answer is not checked; if the query fails, lParam keeps the zero of the
    // value-initialised structure, so 0 comes back.
    SendMessage(LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    return static_cast<DWORD_PTR>(item.lParam);
}

BOOL CListCtrl::SetItemState(int nItem, UINT nState, UINT nMask)
{
    LVITEMW item{};
    item.state = nState;
    // Only the state bits in nMask change; nItem -1 applies the change to every item.
    item.stateMask = nMask;
    return static_cast<BOOL>(SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(&item)));
}

POSITION CListCtrl::GetFirstSelectedItemPosition() const
{
    int nItem = GetNextItem(-1, LVNI_SELECTED);
    // No selection gives -1 from GetNextItem, so the position is NULL; selected item 3 gives
    // position 4.
    return reinterpret_cast<POSITION>(static_cast<INT_PTR>(nItem + 1));
}

int CListCtrl::GetNextSelectedItem(POSITION& pos) const
{
    // Traced: position 4 decodes to item 3, the next selected after 3 (say 7) is stored as 8, and
    // 3 is returned; when none follows, -1 + 1 makes pos NULL and ends the walk.
    int nItem = static_cast<int>(reinterpret_cast<INT_PTR>(pos)) - 1;
    int nNext = GetNextItem(nItem, LVNI_SELECTED);
    pos = reinterpret_cast<POSITION>(static_cast<INT_PTR>(nNext + 1));
    return nItem;
}
