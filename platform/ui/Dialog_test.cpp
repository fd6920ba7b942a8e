// A modal dialog from the resources with data exchange, its keyboard order and what its
// controls tell the dialog.

#include "DataExchange.h"
#include "Dialog.h"
#include "UiCore.h"
#include "UiTest.h"
#include "WindowHooks.h"

#include "TestRoot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resource.h"

using dict::ui::test::Pump;

namespace {
class CSettingsDlg : public CDialog {
public:
    CSettingsDlg() : CDialog(IDD_SETTINGS) {}
    CString m_name = "first";
    int m_count = 3;
    int m_loud = 1;
    int m_mode = 1;
    std::vector<std::pair<int, int>> m_notes;  // (id, code) of WM_COMMAND from controls
    void DoDataExchange(CDataExchange* dx) override {
        DDX_Text(dx, IDC_NAME, m_name);
        DDV_MaxChars(dx, m_name, 8);
        DDX_Text(dx, IDC_COUNT, m_count);
        DDV_MinMaxInt(dx, m_count, 1, 10);
        DDX_Check(dx, IDC_LOUD, m_loud);
        DDX_Radio(dx, IDC_MODE_A, m_mode);
    }
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        if (lParam && LOWORD(wParam) != IDOK && LOWORD(wParam) != IDCANCEL)
            m_notes.emplace_back(LOWORD(wParam), HIWORD(wParam));
        return CDialog::OnCommand(wParam, lParam);
    }
};
} // namespace

TEST(Dialog, ModalRunExchangesDataBothWaysAndRefusesBadValues) {
    dict::test::TestRoot root;
    dict::ui::EnsureApp();
    int boxes = 0;
    std::string said;
    dict::ui::SetMessageBoxHook([&](HWND, const char* text, const char*, UINT) {
        ++boxes;
        said = text;
        return IDOK;
    });
    CSettingsDlg dlg;
    dict::ui::test::WhenModal([&] {
        HWND h = dlg.m_hWnd;
        // the members went into the controls
        CString text;
        dlg.GetDlgItemText(IDC_NAME, text);
        EXPECT_EQ(text, "first");
        EXPECT_EQ(dlg.GetDlgItemInt(IDC_COUNT), 3u);
        EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_LOUD), 1u);
        EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_MODE_B), 1u);
        dict::ui::test::Screenshot(h, "dialog_settings");
        // an out-of-range count is refused: the user is told, the count gets the focus
        dlg.SetDlgItemInt(IDC_COUNT, 11);
        dict::ui::test::Click(GetDlgItem(h, IDOK));
        EXPECT_TRUE(IsWindow(h) && IsWindowVisible(h)) << "still open";
        dlg.SetDlgItemInt(IDC_COUNT, 9);
        dlg.SetDlgItemText(IDC_NAME, "second");
        SendMessage(GetDlgItem(h, IDC_LOUD), BM_CLICK, 0, 0);  // as a click on the box
        dict::ui::test::Click(GetDlgItem(h, IDC_MODE_A));
        dict::ui::test::Click(GetDlgItem(h, IDOK));
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(said, "Please enter an integer between 1 and 10.");
    EXPECT_EQ(dlg.m_name, "second");
    EXPECT_EQ(dlg.m_count, 9);
    EXPECT_EQ(dlg.m_loud, 0);
    EXPECT_EQ(dlg.m_mode, 0);
    // clicks are told to the dialog; setting the text from code tells EN_CHANGE as well
    auto has = [&](int id, int code) {
        for (auto& n : dlg.m_notes)
            if (n.first == id && n.second == code)
                return true;
        return false;
    };
    EXPECT_TRUE(has(IDC_LOUD, BN_CLICKED));
    EXPECT_TRUE(has(IDC_MODE_A, BN_CLICKED));
    EXPECT_TRUE(has(IDC_NAME, EN_CHANGE));
    dict::ui::SetMessageBoxHook(nullptr);
}

TEST(Dialog, TabFollowsTheTemplateOrderOfTabStopsAndSkipsDisabledOnes) {
    dict::test::TestRoot root;
    HWND dlg = CreateDialogParam(nullptr, MAKEINTRESOURCE(IDD_SETTINGS), nullptr,
                                 [](HWND, UINT m, WPARAM, LPARAM) -> INT_PTR { return m == WM_INITDIALOG; }, 0);
    ASSERT_NE(dlg, nullptr);
    ShowWindow(dlg, SW_SHOW);
    EnableWindow(GetDlgItem(dlg, IDC_LEVEL), FALSE);
    const int forward[] = {IDC_NAME, IDC_COUNT, IDC_LOUD, IDC_MODE_A, IDC_MODE_B, IDC_MODE_C, IDC_KIND, IDC_LIST};
    HWND at = GetDlgItem(dlg, forward[0]);
    for (size_t i = 1; i < std::size(forward); ++i) {
        HWND next = GetNextDlgTabItem(dlg, at, FALSE);
        EXPECT_EQ(GetDlgCtrlID(next), forward[i]) << "after " << GetDlgCtrlID(at);
        EXPECT_EQ(GetNextDlgTabItem(dlg, next, TRUE), at) << "Shift+Tab goes back";
        at = next;
    }
    // the last tab stop wraps round to the first
    HWND ok = GetDlgItem(dlg, IDCANCEL);
    EXPECT_EQ(GetDlgCtrlID(GetNextDlgTabItem(dlg, ok, FALSE)), IDC_NAME);
    // and the Tab key itself moves the focus
    SetFocus(GetDlgItem(dlg, IDC_NAME));
    Pump(20);
    dict::ui::test::PressKey(dlg, VK_TAB);
    dict::ui::test::WaitFor([&] { return GetFocus() == GetDlgItem(dlg, IDC_COUNT); });
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), IDC_COUNT);
    DestroyWindow(dlg);
}
