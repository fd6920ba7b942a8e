// Menus: the default item of a popup, drawn bold when the menu opens.

#include "Menu.h"
#include "UiCore.h"
#include "UiTest.h"

#include <QApplication>
#include <QMenu>

#include <gtest/gtest.h>

namespace {

// The owner window needs no behaviour of its own: it exists so that TrackPopupMenu has a valid
// window to belong to.
LRESULT OwnerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return DefWindowProc(h, m, w, l);
}

TEST(Menus, TheDefaultItemIsOneItemAndOpensBold) {
    CMenu menu;
    ASSERT_TRUE(menu.CreatePopupMenu());
    menu.AppendMenu(MF_STRING, 10, "&Open Main Window");
    menu.AppendMenu(MF_SEPARATOR);
    menu.AppendMenu(MF_STRING, 11, "&Quit");
    EXPECT_EQ(menu.GetDefaultItem(0), static_cast<UINT>(-1));
    EXPECT_FALSE(menu.SetDefaultItem(99));
    ASSERT_TRUE(menu.SetDefaultItem(11));
    ASSERT_TRUE(menu.SetDefaultItem(10)); // one default at a time
    EXPECT_EQ(menu.GetDefaultItem(0), 10u);
    // With TRUE the answer is a position instead of a command id; "&Open Main Window" was appended
    // first, so its position is 0.
    EXPECT_EQ(menu.GetDefaultItem(0, TRUE), 0u);
    EXPECT_TRUE(menu.GetMenuState(10, MF_BYCOMMAND) & MF_DEFAULT);
    EXPECT_FALSE(menu.GetMenuState(11, MF_BYCOMMAND) & MF_DEFAULT);

    WNDCLASS wc{};
    wc.lpfnWndProc = OwnerProc;
    wc.lpszClassName = "DictMenuTestOwner";
    RegisterClass(&wc);
    HWND owner = CreateWindowEx(0, "DictMenuTestOwner", "owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40,
                                200, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(owner);
    // Both flags start false, so the test also fails if the callback does not run or finds no item
    // with id 10 or 11.
    bool boldOpen = false, plainQuit = false;
    // The callback is handed over before TrackPopupMenu, because that call does not return while
    // the popup is open.
    dict::ui::test::WhenModal([&] {
        auto* qm = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_TRUE(qm);
        for (QAction* a : qm->actions()) {
            // Each action carries its command id as data, which is how the Qt items are matched to
            // 10 and 11.
            if (a->data().toUInt() == 10)
                boldOpen = a->font().bold() && qm->defaultAction() == a;
            if (a->data().toUInt() == 11)
                plainQuit = !a->font().bold();
        }
        qm->grab().save(QString::fromStdString(dict::ui::test::Screenshot(owner, "menu_owner"))
                            .replace("menu_owner", "menu_default_item_bold"));
        // Closing the popup ends the tracking loop, so the expectations below can run.
        qm->close();
    });
    ::TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY, 60, 60, 0, owner, nullptr);
    EXPECT_TRUE(boldOpen);
    EXPECT_TRUE(plainQuit);
    // taking the default away
    ASSERT_TRUE(menu.SetDefaultItem(static_cast<UINT>(-1)));
    EXPECT_EQ(menu.GetDefaultItem(0), static_cast<UINT>(-1));
    DestroyWindow(owner);
}

} // namespace
