#include "CommCtrlTest.h"

#include <string>
#include <vector>

class ListView : public CommCtrlTest {};

namespace {
int CompareDesc(LPARAM a, LPARAM b, LPARAM) {
    return a < b ? 1 : a > b ? -1 : 0;
}
} // namespace

TEST_F(ListView, ItemsColumnsSortingAndFind) {
    ASSERT_TRUE(Attach(list, IDC_CTL_LIST));
    FillList(list);
    EXPECT_EQ(list.GetItemCount(), 3);
    EXPECT_EQ(std::string(list.GetItemText(1, 0)), "beta");
    EXPECT_EQ(std::string(list.GetItemText(2, 1)), "30");
    EXPECT_EQ(std::string(list.GetItemText(7, 0)), ""); // no such item
    EXPECT_EQ(list.GetColumnWidth(0), 80);
    list.SetColumnWidth(1, 33);
    EXPECT_EQ(list.GetColumnWidth(1), 33);

    // a short buffer gets a terminated prefix
    char small[4];
    EXPECT_EQ(list.GetItemText(0, 0, small, sizeof small), 3);
    EXPECT_STREQ(small, "alp");

    LVFINDINFO fi{};
    fi.flags = LVFI_PARAM;
    fi.lParam = 3;
    EXPECT_EQ(list.FindItem(&fi), 2);
    fi.flags = LVFI_STRING;
    fi.psz = "BETA";
    EXPECT_EQ(list.FindItem(&fi), 1);
    fi.psz = "nothing";
    EXPECT_EQ(list.FindItem(&fi), -1);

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
}

TEST_F(ListView, SelectionChangesAskFirstAndCanBeVetoed) {
    ASSERT_TRUE(Attach(list, IDC_CTL_LIST));
    FillList(list);
    dlg.log.clear();
    list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_EQ(dlg.log, (std::vector<std::string>{"changing 1 +", "changed 1 +"}));
    EXPECT_EQ(list.GetSelectedCount(), 1u);

    // single selection: selecting another deselects the first, deselection reported first
    dlg.log.clear();
    list.SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 2);
    ASSERT_EQ(dlg.log.size(), 4u);
    EXPECT_EQ(dlg.log[2], "changed 1 -");
    EXPECT_EQ(dlg.log[3], "changed 2 +");

    // a veto keeps each item as it was and sends no change
    dlg.vetoAll = true;
    dlg.log.clear();
    list.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_EQ(list.GetItemState(0, LVIS_SELECTED), 0u);
    EXPECT_EQ(list.GetItemState(2, LVIS_SELECTED), static_cast<UINT>(LVIS_SELECTED));
    for (const auto& l : dlg.log)
        EXPECT_EQ(l.rfind("changing", 0), 0u) << l;

    POSITION pos = list.GetFirstSelectedItemPosition();
    ASSERT_NE(pos, nullptr);
    EXPECT_EQ(list.GetNextSelectedItem(pos), 2);
    EXPECT_EQ(pos, nullptr);
}

// A person's click at the middle of an item's rectangle (as GetItemRect gives it, the header
// above the items) selects that item, in whatever order the items are clicked. The button
// goes through the dialog's pre-translation first, with the list as its window, and a
// pre-translation that takes it keeps the selection.
TEST_F(ListView, AClickAtAnItemsRectangleSelectsThatItem) {
    ASSERT_TRUE(Attach(list, IDC_CTL_LIST));
    FillList(list);
    dlg.ShowWindow(SW_SHOW);
    const auto click = [&](int item) {
        CRect r;
        ASSERT_TRUE(list.GetItemRect(item, &r, LVIR_BOUNDS));
        ASSERT_TRUE(dict::ui::test::ClickItemsAt(list.m_hWnd, r.CenterPoint()));
    };
    for (int item : {2, 0, 1}) {
        dlg.buttons.clear();
        click(item);
        EXPECT_TRUE(
            dict::ui::test::WaitFor([&] { return list.GetNextItem(-1, LVNI_SELECTED) == item; }, 3000))
            << "clicked " << item << ", selected " << list.GetNextItem(-1, LVNI_SELECTED);
        ASSERT_EQ(dlg.buttons.size(), 1u) << "once per click";
        EXPECT_EQ(dlg.buttons[0].message, static_cast<UINT>(WM_LBUTTONDOWN));
        EXPECT_TRUE(dlg.buttons[0].hwnd == list.m_hWnd || ::IsChild(list.m_hWnd, dlg.buttons[0].hwnd));
    }
    dlg.eatClicks = true;
    click(2);
    dict::ui::test::Pump(50);
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 1);
}

TEST_F(ListView, OnDemandTextComesFromTheParent) {
    ASSERT_TRUE(Attach(list, IDC_CTL_LIST));
    list.InsertColumn(0, "Name", LVCFMT_LEFT, 80);
    list.InsertColumn(1, "Value", LVCFMT_LEFT, 80);
    list.InsertItem(0, LPSTR_TEXTCALLBACK);
    list.SetItemText(0, 1, "fixed");
    EXPECT_EQ(std::string(list.GetItemText(0, 0)), "row 0.0");
    EXPECT_EQ(std::string(list.GetItemText(0, 1)), "fixed");

    // owner data: the list holds only a count
    list.ModifyStyle(0, LVS_OWNERDATA);
    list.DeleteAllItems();
    list.SetItemCount(1000);
    EXPECT_EQ(list.GetItemCount(), 1000);
    EXPECT_EQ(std::string(list.GetItemText(999, 1)), "row 999.1");
    EXPECT_EQ(list.InsertItem(0, "x"), -1);
}
