// A combo box that never drops down: a click asks the parent to show its own picker.
#pragma once

#include "framework.h"

class CCateCombo : public CComboBox {
protected:
    afx_msg LRESULT OnClick(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()
};
