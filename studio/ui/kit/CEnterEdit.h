// An edit box that tells its parent when Enter is released in it.
#pragma once

#include "framework.h"

class CEnterEdit : public CEdit {
protected:
    afx_msg void OnKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags);
    DECLARE_MESSAGE_MAP()
};
