/*
 * Checks that a strip added to an image list is cut into images of the list's width, then puts the
 * list on a list view, sets values on the other controls of the dialog and takes one screenshot of
 * them together. The picture is only checked for having been made.
 */
#include "CommCtrlTest.h"

#include <string>
#include <vector>

using dict::ui::test::Pump;

class ImageList : public CommCtrlTest {};

TEST_F(ImageList, StripsSplitIntoImagesAndShowInTheList) {
    CImageList images;
    ASSERT_TRUE(images.Create(16, 16, ILC_COLOR24 | ILC_MASK, 4, 4));
    QPixmap strip(48, 16);
    strip.fill(Qt::red);
    HBITMAP b = reinterpret_cast<HBITMAP>(dict::ui::NewImageHandle(strip, false));
    // The strip is 48 pixels wide and the list 16, so one call adds images 0 to 2 and returns 0.
    // The mask colour does not occur in the red strip.
    EXPECT_EQ(images.Add(b, RGB(255, 0, 255)), 0);
    EXPECT_EQ(images.GetImageCount(), 3);
    EXPECT_EQ(ImageList_Add(nullptr, b, nullptr), -1);

    ASSERT_TRUE(Attach(list, IDC_CTL_LIST));
    list.SetImageList(&images, LVSIL_SMALL);
    list.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    EXPECT_EQ(list.GetExtendedStyle(), static_cast<DWORD>(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES));
    FillList(list);
    list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);

    // every control kind on one screenshot
    Attach(track, IDC_CTL_TRACK);
    track.SetRange(0, 100);
    track.SetPos(40);
    ::SendMessage(track, TBM_SETSELSTART, FALSE, 20);
    ::SendMessage(track, TBM_SETSELEND, TRUE, 60);
    ::SendDlgItemMessage(dlg, IDC_CTL_PROGRESS, PBM_SETPOS, 60, 0);
    ::SendDlgItemMessage(dlg, IDC_CTL_HOTKEY, HKM_SETHOTKEY, MAKEWORD('R', HOTKEYF_CONTROL), 0);
    ::SendDlgItemMessage(dlg, IDC_CTL_SPIN, UDM_SETRANGE32, 0, 20);
    ::SendDlgItemMessage(dlg, IDC_CTL_SPIN, UDM_SETPOS32, 0, 7);
    // The first part ends at 120 pixels; -1 stretches the second to the right edge.
    int edges[] = {120, -1};
    ::SendDlgItemMessage(dlg, IDC_CTL_STATUS, SB_SETPARTS, 2, reinterpret_cast<LPARAM>(edges));
    ::SendDlgItemMessage(dlg, IDC_CTL_STATUS, SB_SETTEXT, 0, reinterpret_cast<LPARAM>("Ready"));
    dlg.ShowWindow(SW_SHOW);
    Pump(50);
    std::string png = dict::ui::test::Screenshot(dlg, "common_controls");
    EXPECT_FALSE(png.empty());
}
