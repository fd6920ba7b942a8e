/*
 * Drives each common control through its wrapper class inside a real dialog and checks both the
 * control's state and what it tells its parent. The dialog turns the notifications and scroll
 * messages it handles into short text lines, so a test can clear the log, act on a control and
 * compare the lines and their order. Each test creates its own root folder and dialog, attaches
 * wrappers to the dialog's controls, and lets them go before it destroys the dialog. The last test
 * also puts the control kinds together on one screenshot.
 */
#include "CommCtrl.h"

#include "Dialog.h"
#include "UiCore.h"
#include "UiTest.h"
#include "sheetres.h"

#include "TestRoot.h"

#include <gtest/gtest.h>

#include <QToolButton>

#include <cstring>
#include <string>
#include <vector>

using dict::ui::test::Pump;

namespace {
// A dialog over the common controls' test template that records what its controls tell it.
class ControlsDlg : public CDialog {
public:
    ControlsDlg() : CDialog(IDD_CONTROLS) {}
    // One line for each recorded event in order of arrival, such as "changing 1 +", "delta 9 1" or
    // "v 4 10". Tests clear it just before the step they check, because filling a control can add
    // lines too.
    std::vector<std::string> log;
    // The answer to LVN_ITEMCHANGING: TRUE refuses the change, for deselecting as well as for
    // selecting.
    bool vetoAll = false;
    std::string dispText;

    // A branch that returns TRUE has handled the message, and *result is then the answer the
    // control receives. Messages that are not recorded go on to CDialog, so the dialog otherwise
    // behaves as usual.
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        if (message == WM_NOTIFY) {
            auto* nm = reinterpret_cast<NMHDR*>(lParam);
            if (nm->code == LVN_ITEMCHANGING) {
                auto* lv = reinterpret_cast<NMLISTVIEW*>(lParam);
                // Only a step from unselected to selected is logged as "+". Any other state change
                // is logged as "-", so the sign alone does not prove that a selection was removed.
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
                // The buffer belongs to the asker and is filled only when the mask requests text.
                // The limit cchTextMax makes snprintf cut a long text and still terminate it.
                if (di->item.mask & LVIF_TEXT)
                    std::snprintf(di->item.pszText, static_cast<size_t>(di->item.cchTextMax), "%s", dispText.c_str());
                *result = 0;
                return TRUE;
            }
            if (nm->code == UDN_DELTAPOS) {
                auto* ud = reinterpret_cast<NMUPDOWN*>(lParam);
                // iPos is the position before the step and iDelta the step asked for, so going
                // from 9 to 10 is logged as "delta 9 1". The result 0 lets the step happen.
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
            // The spin control's position is taken from the high word of wParam. A trackbar is
            // asked for its position during the message itself, so the log shows what a parent
            // would read at that moment.
            int pos = from == ::GetDlgItem(m_hWnd, IDC_CTL_SPIN)
                          ? HIWORD(wParam)
                          : static_cast<int>(::SendMessage(from, TBM_GETPOS, 0, 0));
            // The line holds the direction, the scroll code and the position: "h 1 51" is
            // WM_HSCROLL with code 1 at position 51.
            log.push_back(std::string(message == WM_HSCROLL ? "h " : "v ") + std::to_string(LOWORD(wParam)) + " " +
                          std::to_string(pos));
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

HWND Item(const CDialog& d, int id) { return ::GetDlgItem(d.m_hWnd, id); }

// Sorts by item data, not by text, with the larger value first: the data 1, 2, 3 of FillList end
// up as 3, 2, 1.
int CompareDesc(LPARAM a, LPARAM b, LPARAM) { return a < b ? 1 : a > b ? -1 : 0; }

// Gives the list rows whose data is the row number plus one (alpha 1, beta 2, gamma 3), so that an
// item can still be recognised after sorting has moved it.
void FillList(CListCtrl& list) {
    list.InsertColumn(0, "Name", LVCFMT_LEFT, 80);
    list.InsertColumn(1, "Size", LVCFMT_RIGHT, 50);
    const char* names[] = {"alpha", "beta", "gamma"};
    for (int i = 0; i < 3; ++i) {
        int at = list.InsertItem(i, names[i]);
        list.SetItemText(at, 1, std::to_string((i + 1) * 10).c_str());
        list.SetItemData(at, static_cast<DWORD_PTR>(i + 1));
    }
}
} // namespace

TEST(ListView, ItemsColumnsSortingAndFind) {
    // Declared before the dialog and the wrapper, so it is destroyed after both of them.
    dict::test::TestRoot root;
    ControlsDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_CONTROLS));
    CListCtrl list;
    ASSERT_TRUE(list.SubclassDlgItem(IDC_CTL_LIST, &dlg));
    FillList(list);
    EXPECT_EQ(list.GetItemCount(), 3);
    EXPECT_EQ(std::string(list.GetItemText(1, 0)), "beta");
    EXPECT_EQ(std::string(list.GetItemText(2, 1)), "30");
    EXPECT_EQ(std::string(list.GetItemText(7, 0)), "");  // no such item
    EXPECT_EQ(list.GetColumnWidth(0), 80);
    list.SetColumnWidth(1, 33);
    EXPECT_EQ(list.GetColumnWidth(1), 33);

    // a short buffer gets a terminated prefix
    char small[4];
    // Four bytes hold three characters and the terminator. The returned length does not count the
    // terminator.
    EXPECT_EQ(list.GetItemText(0, 0, small, sizeof small), 3);
    EXPECT_STREQ(small, "alp");

    LVFINDINFO fi{};
    fi.flags = LVFI_PARAM;
    // The data 3 belongs to "gamma" in row 2; the search returns the row, not the data.
    fi.lParam = 3;
    EXPECT_EQ(list.FindItem(&fi), 2);
    fi.flags = LVFI_STRING;
    // The stored text is "beta", so this match shows that the search ignores case.
    fi.psz = "BETA";
    EXPECT_EQ(list.FindItem(&fi), 1);
    fi.psz = "nothing";
    EXPECT_EQ(list.FindItem(&fi), -1);

    // Row 0 is "alpha" at this point. The descending sort moves it to row 2, where the selection
    // is looked for below.
    list.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    ASSERT_TRUE(list.SortItems(&CompareDesc, 0));
    EXPECT_EQ(std::string(list.GetItemText(0, 0)), "gamma");
    EXPECT_EQ(std::string(list.GetItemText(2, 0)), "alpha");
    EXPECT_EQ(list.GetItemData(2), 1u);
    // the selection follows its item
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 2);

    EXPECT_TRUE(list.DeleteItem(1));
    EXPECT_EQ(list.GetItemCount(), 2);
    EXPECT_FALSE(list.DeleteItem(5));
    EXPECT_TRUE(list.DeleteAllItems());
    EXPECT_EQ(list.GetItemCount(), 0);
    // The wrapper lets go of the control while its window still exists; only then is the dialog
    // destroyed.
    list.UnsubclassWindow();
    dlg.DestroyWindow();
}

TEST(ListView, SelectionChangesAskFirstAndCanBeVetoed) {
    dict::test::TestRoot root;
    ControlsDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_CONTROLS));
    CListCtrl list;
    ASSERT_TRUE(list.SubclassDlgItem(IDC_CTL_LIST, &dlg));
    FillList(list);
    // Drops whatever filling the list has logged, since the comparison below is exact.
    dlg.log.clear();
    list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_EQ(dlg.log, (std::vector<std::string>{"changing 1 +", "changed 1 +"}));
    EXPECT_EQ(list.GetSelectedCount(), 1u);

    // single selection: selecting another deselects the first, deselection reported first
    dlg.log.clear();
    list.SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 2);
    // Two items change, and each is asked about and then reported, which makes four lines. The
    // size is asserted first because the next lines index the log directly.
    ASSERT_EQ(dlg.log.size(), 4u);
    EXPECT_EQ(dlg.log[2], "changed 1 -");
    EXPECT_EQ(dlg.log[3], "changed 2 +");

    // a veto keeps each item as it was and sends no change
    dlg.vetoAll = true;
    dlg.log.clear();
    list.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_EQ(list.GetItemState(0, LVIS_SELECTED), 0u);
    // Item 2 was selected before the veto and has to stay so: refusing the new selection must not
    // cost the old one.
    EXPECT_EQ(list.GetItemState(2, LVIS_SELECTED), static_cast<UINT>(LVIS_SELECTED));
    for (const auto& l : dlg.log)
        EXPECT_EQ(l.rfind("changing", 0), 0u) << l;

    // The position works as a cursor: each call returns the item it stands on and moves it
    // forward, and it becomes null after the last selected item.
    POSITION pos = list.GetFirstSelectedItemPosition();
    ASSERT_NE(pos, nullptr);
    EXPECT_EQ(list.GetNextSelectedItem(pos), 2);
    EXPECT_EQ(pos, nullptr);
    list.UnsubclassWindow();
    dlg.DestroyWindow();
}

TEST(ListView, OnDemandTextComesFromTheParent) {
    dict::test::TestRoot root;
    ControlsDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_CONTROLS));
    CListCtrl list;
    ASSERT_TRUE(list.SubclassDlgItem(IDC_CTL_LIST, &dlg));
    list.InsertColumn(0, "Name", LVCFMT_LEFT, 80);
    list.InsertColumn(1, "Value", LVCFMT_LEFT, 80);
    // The item stores no text for column 0, so reading it sends LVN_GETDISPINFO and the dialog
    // answers "row 0.0". Column 1 gets a stored text next and is read without that answer.
    list.InsertItem(0, LPSTR_TEXTCALLBACK);
    list.SetItemText(0, 1, "fixed");
    EXPECT_EQ(std::string(list.GetItemText(0, 0)), "row 0.0");
    EXPECT_EQ(std::string(list.GetItemText(0, 1)), "fixed");

    // owner data: the list holds only a count
    list.ModifyStyle(0, LVS_OWNERDATA);
    // The ordinary row is removed before the count is set, so the 1000 rows come from the count
    // alone.
    list.DeleteAllItems();
    list.SetItemCount(1000);
    EXPECT_EQ(list.GetItemCount(), 1000);
    // Row 999 is the last of the 1000 rows. Its text is composed by the dialog when asked for, in
    // column 1 as well.
    EXPECT_EQ(std::string(list.GetItemText(999, 1)), "row 999.1");
    // A list that holds only a count has nowhere to store an item, so inserting fails with -1.
    EXPECT_EQ(list.InsertItem(0, "x"), -1);
    list.UnsubclassWindow();
    dlg.DestroyWindow();
}

TEST(Trackbar, RangePositionSelectionAndScrollNotifications) {
    dict::test::TestRoot root;
    ControlsDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_CONTROLS));
    CSliderCtrl track;
    ASSERT_TRUE(track.SubclassDlgItem(IDC_CTL_TRACK, &dlg));
    track.SetRange(0, 200);
    track.SetLineSize(1);
    track.SetPageSize(20);
    track.SetTicFreq(10);
    EXPECT_EQ(track.GetRangeMin(), 0);
    EXPECT_EQ(track.GetRangeMax(), 200);
    EXPECT_EQ(track.GetPageSize(), 20);
    // The range is 0 to 200, so 250 becomes 200, and -5 below becomes 0.
    track.SetPos(250);  // clamped
    EXPECT_EQ(track.GetPos(), 200);
    track.SetPos(-5);
    EXPECT_EQ(track.GetPos(), 0);
    EXPECT_TRUE(dlg.log.empty());  // the program's changes are not notified

    ::SendMessage(track, TBM_SETSELSTART, FALSE, 30);
    ::SendMessage(track, TBM_SETSELEND, TRUE, 90);
    int a = 0, b = 0;
    track.GetSelection(a, b);
    EXPECT_EQ(a, 30);
    EXPECT_EQ(b, 90);
    track.ClearSel(TRUE);
    track.GetSelection(a, b);
    // An empty selection is one whose two ends are equal; which position they share is not
    // checked.
    EXPECT_EQ(b, a);

    // keys: the parent reads the new position while handling the code, then the end
    track.SetPos(50);
    dlg.log.clear();
    ::SetFocus(track);
    dict::ui::test::PressKey(track, VK_RIGHT);
    Pump(30);
    dict::ui::test::PressKey(track, VK_NEXT);
    Pump(30);
    // Stops the test if lines are missing, since the log is indexed next. Extra lines are allowed.
    ASSERT_GE(dlg.log.size(), 4u);
    EXPECT_EQ(dlg.log[0], "h 1 51");  // TB_LINEDOWN
    EXPECT_EQ(dlg.log[1], "h 8 51");  // TB_ENDTRACK
    EXPECT_EQ(dlg.log[2], "h 3 71");  // TB_PAGEDOWN
    EXPECT_EQ(dlg.log[3], "h 8 71");

    // vertical: the minimum at the top; Up moves toward it with WM_VSCROLL
    CSliderCtrl vtrack;
    ASSERT_TRUE(vtrack.SubclassDlgItem(IDC_CTL_VTRACK, &dlg));
    vtrack.SetRange(0, 70);
    // No line size is set on this trackbar, so moving from 10 to 9 also shows that the default
    // step is 1.
    vtrack.SetPos(10);
    dlg.log.clear();
    ::SetFocus(vtrack);
    dict::ui::test::PressKey(vtrack, VK_UP);
    Pump(30);
    ASSERT_GE(dlg.log.size(), 1u);
    EXPECT_EQ(dlg.log[0], "v 0 9");  // TB_LINEUP
    track.UnsubclassWindow();
    vtrack.UnsubclassWindow();
    dlg.DestroyWindow();
}

TEST(Progress, RangeClampingStepsAndWrap) {
    dict::test::TestRoot root;
    ControlsDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_CONTROLS));
    CProgressCtrl bar;
    ASSERT_TRUE(bar.SubclassDlgItem(IDC_CTL_PROGRESS, &dlg));
    // Values the control would not return, so a call that leaves them untouched is noticed.
    int lo = -1, hi = -1;
    bar.GetRange(lo, hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 100);
    bar.SetRange(0, 50);
    // 70 is limited to the upper end 50, while the return value is the position before the call,
    // here 0.
    EXPECT_EQ(bar.SetPos(70), 0);  // the old position comes back
    EXPECT_EQ(bar.GetPos(), 50);
    EXPECT_EQ(bar.SetPos(45), 50);
    bar.SetStep(10);
    // 45 plus the step 10 is 55, which is 5 past the end 50, so the position becomes 5. The return
    // value is again the old one.
    EXPECT_EQ(bar.StepIt(), 45);
    EXPECT_EQ(bar.GetPos(), 5);  // past the end it starts over
    // Unlike a step, an offset does not wrap: 5 minus 20 is limited to the lower end 0.
    EXPECT_EQ(bar.OffsetPos(-20), 5);
    EXPECT_EQ(bar.GetPos(), 0);
    bar.UnsubclassWindow();
    dlg.DestroyWindow();
}

TEST(UpDown, BuddyRangeDeltaAndScroll) {
    dict::test::TestRoot root;
    ControlsDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_CONTROLS));
    CSpinButtonCtrl spin;
    ASSERT_TRUE(spin.SubclassDlgItem(IDC_CTL_SPIN, &dlg));
    // the automatic buddy is the control before it
    ASSERT_NE(spin.GetBuddy(), nullptr);
    EXPECT_EQ(spin.GetBuddy()->m_hWnd, Item(dlg, IDC_CTL_BUDDY));
    int lo = 0, hi = 0;
    spin.GetRange(lo, hi);
    EXPECT_EQ(lo, 100);  // the default range runs from 100 down to 0
    EXPECT_EQ(hi, 0);
    spin.SetRange(0, 10);
    // Setting the position also writes it as text into the buddy, which is read back below.
    spin.SetPos(9);
    CString text;
    dlg.GetDlgItemText(IDC_CTL_BUDDY, text);
    EXPECT_EQ(std::string(text), "9");
    // what the user types in the buddy is the position
    dlg.SetDlgItemText(IDC_CTL_BUDDY, "4");
    // The low word of the answer is the position, and the high word is nonzero when the buddy's
    // text cannot be read as a number.
    EXPECT_EQ(LOWORD(spin.GetPos()), 4);
    dlg.SetDlgItemText(IDC_CTL_BUDDY, "abc");
    EXPECT_NE(HIWORD(spin.GetPos()), 0);  // not a number: the error flag
    // Puts a valid number back, so that the clicks below start from 9.
    dlg.SetDlgItemText(IDC_CTL_BUDDY, "9");

    dlg.log.clear();
    auto w = dict::ui::Find(spin.m_hWnd);
    ASSERT_TRUE(w && w->client);
    auto buttons = w->client->findChildren<QToolButton*>();
    ASSERT_EQ(buttons.size(), 2);
    // The two buttons are told apart by their arrow, so the test does not depend on the order of
    // the children.
    QToolButton* up = buttons[0]->arrowType() == Qt::UpArrow ? buttons[0] : buttons[1];
    // The first click asks with "delta 9 1" and then reports position 10. The second finds the
    // position at its upper end, so it stays 10.
    up->click();
    up->click();  // stops at the upper end
    ASSERT_GE(dlg.log.size(), 2u);
    EXPECT_EQ(dlg.log[0], "delta 9 1");
    EXPECT_EQ(dlg.log[1], "v 4 10");  // SB_THUMBPOSITION with the new position
    EXPECT_EQ(spin.GetPos32(), 10);
    spin.UnsubclassWindow();
    dlg.DestroyWindow();
}

TEST(HotKey, KeysBecomeTheCodeAndItsName) {
    dict::test::TestRoot root;
    ControlsDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_CONTROLS));
    CHotKeyCtrl hk;
    ASSERT_TRUE(hk.SubclassDlgItem(IDC_CTL_HOTKEY, &dlg));
    hk.SetHotKey(VK_F5, HOTKEYF_CONTROL | HOTKEYF_SHIFT);
    // The code holds the virtual key in its low byte and the modifier flags in its high byte.
    EXPECT_EQ(hk.GetHotKey(), static_cast<DWORD>(MAKEWORD(VK_F5, HOTKEYF_CONTROL | HOTKEYF_SHIFT)));
    EXPECT_EQ(std::string(hk.GetHotKeyName()), "Ctrl + Shift + F5");
    dlg.log.clear();
    ::SetFocus(hk);
    dict::ui::test::PressKey(hk, 'K', true);
    Pump(30);
    EXPECT_EQ(hk.GetHotKey(), static_cast<DWORD>(MAKEWORD('K', HOTKEYF_SHIFT)));
    // The exact comparison shows that one key press with its modifier gives one notification, not
    // one for each key.
    EXPECT_EQ(dlg.log, (std::vector<std::string>{"hotkey changed"}));
    // Backspace is not taken as a hot key itself but empties the control, and the code becomes 0.
    dict::ui::test::PressKey(hk, VK_BACK);
    Pump(30);
    EXPECT_EQ(hk.GetHotKey(), 0u);
    hk.UnsubclassWindow();
    dlg.DestroyWindow();
}

TEST(StatusBar, PartsAndTexts) {
    dict::test::TestRoot root;
    ControlsDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_CONTROLS));
    CStatusBarCtrl sb;
    ASSERT_TRUE(sb.SubclassDlgItem(IDC_CTL_STATUS, &dlg));
    // These are the right edges of the parts, not their widths; -1 stretches the last part to the
    // end of the bar.
    int edges[] = {100, 200, -1};
    EXPECT_TRUE(sb.SetParts(3, edges));
    EXPECT_TRUE(sb.SetText("Ready", 0));
    EXPECT_TRUE(sb.SetText("00:12", 2));
    // Three parts have the indices 0 to 2, so index 3 is refused.
    EXPECT_FALSE(sb.SetText("x", 3));
    EXPECT_EQ(std::string(sb.GetText(0)), "Ready");
    EXPECT_EQ(std::string(sb.GetText(2)), "00:12");
    int got[3] = {0, 0, 0};
    EXPECT_EQ(sb.GetParts(3, got), 3);
    EXPECT_EQ(got[1], 200);
    sb.UnsubclassWindow();
    dlg.DestroyWindow();
}

TEST(ImageList, StripsSplitIntoImagesAndShowInTheList) {
    dict::test::TestRoot root;
    // A QPixmap needs the Qt application object, and here one is made before there is a dialog.
    dict::ui::EnsureApp();
    CImageList images;
    ASSERT_TRUE(images.Create(16, 16, ILC_COLOR24 | ILC_MASK, 4, 4));
    // 48 pixels of width divided by the image width 16 give the three images counted below.
    QPixmap strip(48, 16);
    strip.fill(Qt::red);
    HBITMAP b = reinterpret_cast<HBITMAP>(dict::ui::NewImageHandle(strip, false));
    // Adding a strip returns the index of its first image, 0 in an empty list, and not the number
    // of images added.
    EXPECT_EQ(images.Add(b, RGB(255, 0, 255)), 0);
    EXPECT_EQ(images.GetImageCount(), 3);
    EXPECT_EQ(ImageList_Add(nullptr, b, nullptr), -1);

    // Declared after the image list and so destroyed before it: the images outlast the list view
    // that draws them.
    ControlsDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_CONTROLS));
    CListCtrl list;
    ASSERT_TRUE(list.SubclassDlgItem(IDC_CTL_LIST, &dlg));
    list.SetImageList(&images, LVSIL_SMALL);
    list.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    EXPECT_EQ(list.GetExtendedStyle(), static_cast<DWORD>(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES));
    FillList(list);
    list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);

    // every control kind on one screenshot
    CSliderCtrl track;
    track.SubclassDlgItem(IDC_CTL_TRACK, &dlg);
    track.SetRange(0, 100);
    track.SetPos(40);
    ::SendMessage(track, TBM_SETSELSTART, FALSE, 20);
    ::SendMessage(track, TBM_SETSELEND, TRUE, 60);
    ::SendDlgItemMessage(dlg, IDC_CTL_PROGRESS, PBM_SETPOS, 60, 0);
    ::SendDlgItemMessage(dlg, IDC_CTL_HOTKEY, HKM_SETHOTKEY, MAKEWORD('R', HOTKEYF_CONTROL), 0);
    ::SendDlgItemMessage(dlg, IDC_CTL_SPIN, UDM_SETRANGE32, 0, 20);
    ::SendDlgItemMessage(dlg, IDC_CTL_SPIN, UDM_SETPOS32, 0, 7);
    int edges[] = {120, -1};
    ::SendDlgItemMessage(dlg, IDC_CTL_STATUS, SB_SETPARTS, 2, reinterpret_cast<LPARAM>(edges));
    ::SendDlgItemMessage(dlg, IDC_CTL_STATUS, SB_SETTEXT, 0, reinterpret_cast<LPARAM>("Ready"));
    dlg.ShowWindow(SW_SHOW);
    Pump(50);
    std::string png = dict::ui::test::Screenshot(dlg, "common_controls");
    // Only checks that a screenshot came back; its pixels are not compared.
    EXPECT_FALSE(png.empty());
    track.UnsubclassWindow();
    list.UnsubclassWindow();
    dlg.DestroyWindow();
}
