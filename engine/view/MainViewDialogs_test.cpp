// The main view's commands that open the recorder's dialogs.
#include "ViewFixture.h"

#include "DialogTesting.h"

#include "dialogsres.h"

#include <gtest/gtest.h>

#include <string>

using namespace viewtest;

// The Properties command shows the open sound's properties over the view; OK closes them.
TEST(MainViewOptions, ThePropertiesCommandShowsTheOpenSoundsProperties) {
    Fixture f(Samples(8000));
    ASSERT_NE(f.Make(), nullptr);
    ASSERT_TRUE(f.Open(Samples(8000), "props.wav"));
    bool shown = false;
    // the Properties dialog once it is up
    dlgtest::WhenShown(IDC_PROP_LOCATION, [&](HWND dlg) {
        shown = true;
        char name[256] = {};
        ::GetDlgItemText(dlg, IDC_PROP_NAME, name, sizeof name);
        EXPECT_NE(std::string(name).find("props"), std::string::npos) << name;
        dict::ui::test::Click(::GetDlgItem(dlg, IDOK));
    });
    ASSERT_TRUE(f.view->CheckCmd(viewcmd::Properties)) << "enabled with an open sound";
    f.view->DoCommand(viewcmd::Properties);
    EXPECT_TRUE(shown);
}
