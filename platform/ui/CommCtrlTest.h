#pragma once
// For the common controls' tests: the controls' test dialog (IDD_CONTROLS), which records
// what its controls tell it, and a fixture that opens it in a private root folder, lets the
// test attach the control wrappers to its controls and lets them go and closes it after.

#include "CommCtrl.h"

#include "Dialog.h"
#include "UiCore.h"
#include "UiTest.h"
#include "sheetres.h"

#include "TestRoot.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

// A dialog over the common controls' test template that records what its controls tell it.
class ControlsDlg : public CDialog {
public:
    ControlsDlg() : CDialog(IDD_CONTROLS) {}
    std::vector<std::string> log;
    bool vetoAll = false;
    std::string dispText;
    // mouse buttons pre-translated for the dialog's windows; eatClicks takes them there
    std::vector<MSG> buttons;
    bool eatClicks = false;

    BOOL PreTranslateMessage(MSG* msg) override {
        if (msg->message >= WM_LBUTTONDOWN && msg->message <= WM_MBUTTONDBLCLK) {
            buttons.push_back(*msg);
            if (eatClicks)
                return TRUE;
        }
        return CDialog::PreTranslateMessage(msg);
    }

    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        if (message == WM_NOTIFY) {
            auto* nm = reinterpret_cast<NMHDR*>(lParam);
            if (nm->code == LVN_ITEMCHANGING) {
                auto* lv = reinterpret_cast<NMLISTVIEW*>(lParam);
                bool selecting = (lv->uNewState & LVIS_SELECTED) && !(lv->uOldState & LVIS_SELECTED);
                log.push_back("changing " + std::to_string(lv->iItem) + (selecting ? " +" : " -"));
                *result = vetoAll ? TRUE : FALSE;
                return TRUE;
            }
            if (nm->code == LVN_ITEMCHANGED) {
                auto* lv = reinterpret_cast<NMLISTVIEW*>(lParam);
                log.push_back("changed " + std::to_string(lv->iItem) +
                              ((lv->uNewState & LVIS_SELECTED) ? " +" : " -"));
                *result = 0;
                return TRUE;
            }
            if (nm->code == LVN_GETDISPINFO) {
                auto* di = reinterpret_cast<NMLVDISPINFO*>(lParam);
                dispText = "row " + std::to_string(di->item.iItem) + "." + std::to_string(di->item.iSubItem);
                if (di->item.mask & LVIF_TEXT)
                    std::snprintf(di->item.pszText, static_cast<size_t>(di->item.cchTextMax), "%s",
                                  dispText.c_str());
                *result = 0;
                return TRUE;
            }
            if (nm->code == UDN_DELTAPOS) {
                auto* ud = reinterpret_cast<NMUPDOWN*>(lParam);
                log.push_back("delta " + std::to_string(ud->iPos) + " " + std::to_string(ud->iDelta));
                *result = 0;
                return TRUE;
            }
            if (nm->code == NM_CLICK || nm->code == NM_DBLCLK || nm->code == LVN_COLUMNCLICK) {
                log.push_back(nm->code == NM_CLICK ? "click" : nm->code == NM_DBLCLK ? "dblclk" : "column");
                *result = 0;
                return TRUE;
            }
        }
        if (message == WM_HSCROLL || message == WM_VSCROLL) {
            HWND from = reinterpret_cast<HWND>(lParam);
            int pos = from == ::GetDlgItem(m_hWnd, IDC_CTL_SPIN)
                          ? HIWORD(wParam)
                          : static_cast<int>(::SendMessage(from, TBM_GETPOS, 0, 0));
            log.push_back(std::string(message == WM_HSCROLL ? "h " : "v ") + std::to_string(LOWORD(wParam)) +
                          " " + std::to_string(pos));
            *result = 0;
            return TRUE;
        }
        if (message == WM_COMMAND && HIWORD(wParam) == EN_CHANGE && LOWORD(wParam) == IDC_CTL_HOTKEY) {
            log.push_back("hotkey changed");
            *result = 0;
            return TRUE;
        }
        return CDialog::OnWndMsg(message, wParam, lParam, result);
    }
};

class CommCtrlTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dlg.Create(IDD_CONTROLS)); }
    void TearDown() override {
        for (CWnd* c : m_attached)
            c->UnsubclassWindow();
        dlg.DestroyWindow();
    }

    // Attaches a wrapper to the dialog's control; it is let go when the test ends.
    bool Attach(CWnd& wrapper, int id) {
        if (!wrapper.SubclassDlgItem(static_cast<UINT>(id), &dlg))
            return false;
        m_attached.push_back(&wrapper);
        return true;
    }
    HWND Item(int id) const { return ::GetDlgItem(dlg.m_hWnd, id); }

    // Two columns and three items: "alpha" 10, "beta" 20, "gamma" 30 with the data 1 to 3.
    static void FillList(CListCtrl& list) {
        list.InsertColumn(0, "Name", LVCFMT_LEFT, 80);
        list.InsertColumn(1, "Size", LVCFMT_RIGHT, 50);
        const char* names[] = {"alpha", "beta", "gamma"};
        for (int i = 0; i < 3; ++i) {
            int at = list.InsertItem(i, names[i]);
            list.SetItemText(at, 1, std::to_string((i + 1) * 10).c_str());
            list.SetItemData(at, static_cast<DWORD_PTR>(i + 1));
        }
    }

    dict::test::TestRoot root;
    ControlsDlg dlg;
    // the wrappers of the dialog's controls
    CListCtrl list;
    CSliderCtrl track;
    CSliderCtrl vtrack;
    CProgressCtrl bar;
    CSpinButtonCtrl spin;
    CHotKeyCtrl hk;
    CStatusBarCtrl sb;

private:
    std::vector<CWnd*> m_attached;
};
