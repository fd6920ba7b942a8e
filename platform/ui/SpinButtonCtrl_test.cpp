#include "CommCtrlTest.h"

#include <QToolButton>

#include <string>
#include <vector>

class UpDown : public CommCtrlTest {};

TEST_F(UpDown, BuddyRangeDeltaAndScroll) {
    ASSERT_TRUE(Attach(spin, IDC_CTL_SPIN));
    // the automatic buddy is the control before it
    ASSERT_NE(spin.GetBuddy(), nullptr);
    EXPECT_EQ(spin.GetBuddy()->m_hWnd, Item(IDC_CTL_BUDDY));
    int lo = 0, hi = 0;
    spin.GetRange(lo, hi);
    EXPECT_EQ(lo, 100); // the default range runs from 100 down to 0
    EXPECT_EQ(hi, 0);
    spin.SetRange(0, 10);
    spin.SetPos(9);
    CString text;
    dlg.GetDlgItemText(IDC_CTL_BUDDY, text);
    EXPECT_EQ(std::string(text), "9");
    // what the user types in the buddy is the position
    dlg.SetDlgItemText(IDC_CTL_BUDDY, "4");
    EXPECT_EQ(LOWORD(spin.GetPos()), 4);
    dlg.SetDlgItemText(IDC_CTL_BUDDY, "abc");
    EXPECT_NE(HIWORD(spin.GetPos()), 0); // not a number: the error flag
    dlg.SetDlgItemText(IDC_CTL_BUDDY, "9");

    dlg.log.clear();
    auto w = dict::ui::Find(spin.m_hWnd);
    ASSERT_TRUE(w && w->client);
    auto buttons = w->client->findChildren<QToolButton*>();
    ASSERT_EQ(buttons.size(), 2);
    QToolButton* up = buttons[0]->arrowType() == Qt::UpArrow ? buttons[0] : buttons[1];
    up->click();
    up->click(); // stops at the upper end
    ASSERT_GE(dlg.log.size(), 2u);
    EXPECT_EQ(dlg.log[0], "delta 9 1");
    EXPECT_EQ(dlg.log[1], "v 4 10"); // SB_THUMBPOSITION with the new position
    EXPECT_EQ(spin.GetPos32(), 10);
}
