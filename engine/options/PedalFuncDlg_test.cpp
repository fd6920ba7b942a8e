// The pedal functions dialog: the rows of each template, two pedals, the spins' limits, the
// three-digit step sizes and what OK gives back.

#include "PedalFuncDlg.h"
#include "dialogsres.h"

#include "DialogTesting.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace dlgtest;

namespace {
// The 7 and 9 in the outer entries are markers: the dialog has no pedal for them, so they must
// come back unchanged.
PedalFuncValues Stored(int left, int middle, int right) {
    PedalFuncValues v;
    v.pedalFunc[0] = 7; // entries 0 and 4 belong to no pedal
    v.pedalFunc[1] = left;
    v.pedalFunc[2] = middle;
    v.pedalFunc[3] = right;
    v.pedalFunc[4] = 9;
    return v;
}

bool Checked(HWND dlg, int id) {
    return ::IsDlgButtonChecked(dlg, id) == BST_CHECKED;
}
} // namespace

// The first block changes a pedal in the six-row template, the second presses OK at once in the
// five-row one. Both compare the whole array, so a write to a wrong entry is noticed.
TEST(PedalFunctionsDialog, RowsOfBothTemplatesAndTheCodesOkGivesBack) {
    dict::test::TestRoot root;
    {
        // six rows: code 6 is the fourth; the right pedal's "Forward with" the sixth
        PedalFuncValues v = Stored(6, 3, 4);
        CPedalFuncDlg dlg(nullptr, "EDITION_LUNT", 3, v);
        const INT_PTR r = RunModal(dlg, [](HWND h) {
            CheckShown(h, "pedalfunc_161");
            EXPECT_TRUE(Checked(h, IDC_PF_LEFT0 + 3));
            EXPECT_TRUE(Checked(h, IDC_PF_MIDDLE0 + 2));
            EXPECT_TRUE(Checked(h, IDC_PF_RIGHT0 + 5));
            // The left pedal's code 6 opens the stop step and the right pedal's code 4 the forward
            // speed. Code 1 is on no pedal, so the back step stays closed.
            EXPECT_TRUE(Enabled(h, IDC_PF_STOPSTEP));
            EXPECT_TRUE(Enabled(h, IDC_PF_FORWSPEED));
            EXPECT_FALSE(Enabled(h, IDC_PF_BACKSTEP)) << "no pedal steps back";
            // the left pedal is given "Step back by": its value comes on, code 6's goes off
            ::CheckDlgButton(h, IDC_PF_LEFT0 + 3, BST_UNCHECKED);
            ::CheckDlgButton(h, IDC_PF_LEFT0, BST_CHECKED);
            // Setting the check marks does not notify the dialog; the click does, and OnRadio then
            // reads the rows and updates the enabled fields.
            Click(h, IDC_PF_LEFT0);
            EXPECT_TRUE(Enabled(h, IDC_PF_BACKSTEP));
            EXPECT_FALSE(Enabled(h, IDC_PF_STOPSTEP));
            Click(h, IDOK);
        });
        EXPECT_EQ(IDOK, r);
        // Only the left entry differs from the stored 6, 3, 4: row 0 was chosen, and its code is
        // 1.
        EXPECT_EQ((std::vector<int>{7, 1, 3, 4, 9}), std::vector<int>(v.pedalFunc, v.pedalFunc + 5));
    }
    {
        // five rows in ALKOR: a stored code 6 shows nothing and becomes 0
        PedalFuncValues v = Stored(6, 5, 2);
        CPedalFuncDlg dlg(nullptr, "EDITION_ALKOR", 3, v);
        EXPECT_EQ(IDD_PEDALFUNC5, CPedalFuncDlg::TemplateOf("EDITION_ALKOR"));
        // One extra letter is enough to miss the five-row editions, as the names are compared
        // whole.
        EXPECT_EQ(IDD_PEDALFUNC, CPedalFuncDlg::TemplateOf("EDITION_ALKORX"));
        const INT_PTR r = RunModal(dlg, [](HWND h) {
            CheckShown(h, "pedalfunc_162");
            EXPECT_EQ(nullptr, ::GetDlgItem(h, IDC_PF_STOPSTEP));
            for (int row = 0; row < 6; ++row)
                EXPECT_FALSE(Checked(h, IDC_PF_LEFT0 + row)) << row;
            // The button's ID offset is 4 although its row is 3: this template keeps the ID
            // numbering of the six-row one and leaves out a button, while the dialog counts only
            // buttons that exist.
            EXPECT_TRUE(Checked(h, IDC_PF_MIDDLE0 + 4)) << "code 5 is the fourth row of five";
            Click(h, IDOK);
        });
        EXPECT_EQ(IDOK, r);
        // Code 6 has no row here, so the left pedal goes from 6 to row -1 and back to code 0.
        // Codes 5 and 2 have rows and return as they were.
        EXPECT_EQ((std::vector<int>{7, 0, 5, 2, 9}), std::vector<int>(v.pedalFunc, v.pedalFunc + 5));
    }
}

TEST(PedalFunctionsDialog, TwoPedalsLeaveTheMiddleEntryAlone) {
    dict::test::TestRoot root;
    // The middle pedal is stored with 6, the code that would open the stop step, so a hidden pedal
    // that still counted would show up in the check below.
    PedalFuncValues v = Stored(1, 6, 5);
    CPedalFuncDlg dlg(nullptr, "EDITION_LUNT", 2, v);
    RunModal(dlg, [](HWND h) {
        CheckShown(h, "pedalfunc_two_pedals");
        EXPECT_FALSE(Visible(h, IDC_PF_MIDDLETITLE));
        EXPECT_FALSE(Visible(h, IDC_PF_MIDDLE0));
        EXPECT_FALSE(Enabled(h, IDC_PF_STOPSTEP)) << "the hidden pedal's function counts for nothing";
        Click(h, IDOK);
    });
    // OK skips the middle entry with two pedals; writing it from its empty row would have given 0.
    EXPECT_EQ(6, v.pedalFunc[2]);
    EXPECT_EQ(1, v.pedalFunc[1]);
    EXPECT_EQ(5, v.pedalFunc[3]);
}

TEST(PedalFunctionsDialog, SpinsStopAtTheRangeAndThreeDigitStepsAreTaken) {
    dict::test::TestRoot root;
    Boxes boxes;
    // Codes 1, 2 and 4 open the three fields whose arrows are used here; OnSpin ignores the arrows
    // of a disabled field.
    PedalFuncValues v = Stored(1, 2, 4);
    // The values start at a limit or one step away from it, so a single click is enough to reach
    // or test the end.
    v.backSpeed = 0.5;
    v.forwSpeed = 3.0;
    v.backStep = 998;
    CPedalFuncDlg dlg(nullptr, "EDITION_LUNT", 3, v);
    RunModal(dlg, [&](HWND h) {
        Spin(h, IDC_PF_BACKSPEED_SPIN, -1);
        EXPECT_EQ("0.5", Text(h, IDC_PF_BACKSPEED));
        Spin(h, IDC_PF_BACKSPEED_SPIN, 1);
        EXPECT_EQ("0.6", Text(h, IDC_PF_BACKSPEED));
        Spin(h, IDC_PF_FORWSPEED_SPIN, 1);
        EXPECT_EQ("3", Text(h, IDC_PF_FORWSPEED));
        Spin(h, IDC_PF_BACKSTEP_SPIN, 1);
        // The first click goes from 998 to 999, the second must stay there.
        Spin(h, IDC_PF_BACKSTEP_SPIN, 1);
        EXPECT_EQ("999", Text(h, IDC_PF_BACKSTEP));
        // a step size with three digits is as good as the range says
        SetText(h, IDC_PF_BACKSTEP, "150");
        Click(h, IDOK);
    });
    // No box means that 150 passed both the range check and the length check.
    EXPECT_TRUE(boxes.texts.empty()) << (boxes.texts.empty() ? "" : boxes.texts[0]);
    EXPECT_EQ(150.0, v.backStep);
    EXPECT_DOUBLE_EQ(0.6, v.backSpeed);
}

TEST(PedalFunctionsDialog, ValuesOutsideTheRangeKeepTheDialogOpen) {
    dict::test::TestRoot root;
    Boxes boxes;
    PedalFuncValues v = Stored(1, 2, 4);
    CPedalFuncDlg dlg(nullptr, "EDITION_LUNT", 3, v);
    bool open = false;
    RunModal(dlg, [&](HWND h) {
        SetText(h, IDC_PF_BACKSPEED, "3.5");
        Click(h, IDOK);
        // The state is read inside the callback, while the dialog is still running; after RunModal
        // the window can no longer tell whether OK was refused.
        open = ::IsWindowVisible(h) != FALSE;
    });
    EXPECT_TRUE(open);
    ASSERT_EQ(1u, boxes.texts.size());
    EXPECT_EQ("Please enter a number between 0.5 and 3.", boxes.texts[0]);
    // 2.0 is the default of PedalFuncValues, which OnOK left alone because it returned before
    // copying.
    EXPECT_EQ(2.0, v.backSpeed) << "nothing given back";
}

TEST(PedalFunctionsDialog, StepEditsTakeDigitsOnly) {
    dict::test::TestRoot root;
    // The right pedal gets code 5 so that the forward step field is enabled for typing.
    PedalFuncValues v = Stored(1, 2, 5);
    CPedalFuncDlg dlg(nullptr, "EDITION_LUNT", 3, v);
    RunModal(dlg, [](HWND h) {
        HWND e = ::GetDlgItem(h, IDC_PF_FORWSTEP);
        SetText(h, IDC_PF_FORWSTEP, "");
        ::SetFocus(e);
        // Typing sends the characters one by one, so the field can drop the letter and the point
        // and keep "15"; setting the text at once would not test that.
        dict::ui::test::TypeText(e, "1a.5");
        EXPECT_EQ("15", Text(h, IDC_PF_FORWSTEP));
    });
}

// The wind speeds of both directions keep to 0.5 to 3 times normal speed: typed values beyond
// are refused with the range, the ends themselves are taken, and the arrows stop at the ends.
TEST(PedalFunctionsDialog, TheWindSpeedsKeepToHalfToThreeTimesNormalSpeed) {
    dict::test::TestRoot root;
    // 0 can mark a refusal because it lies outside the range of 0.5 to 3 and so is no possible
    // result.
    struct Typed {
        int edit;
        const char* text;
        double taken; // 0: refused
    };
    const Typed typed[] = {
        {IDC_PF_BACKSPEED, "0.4", 0},   {IDC_PF_BACKSPEED, "3.1", 0}, {IDC_PF_BACKSPEED, "0.5", 0.5},
        {IDC_PF_BACKSPEED, "3", 3},     {IDC_PF_FORWSPEED, "0.4", 0}, {IDC_PF_FORWSPEED, "3.1", 0},
        {IDC_PF_FORWSPEED, "0.5", 0.5}, {IDC_PF_FORWSPEED, "3", 3},
    };
    for (const Typed& t : typed) {
        SCOPED_TRACE(std::to_string(t.edit) + " " + t.text);
        // Boxes, values and dialog are new for each row, so a message or value from one row cannot
        // count in the next.
        Boxes boxes;
        PedalFuncValues v = Stored(1, 2, 4); // rewind on the middle pedal, forward on the right
        bool open = false;
        CPedalFuncDlg dlg(nullptr, "EDITION_LUNT", 3, v);
        RunModal(dlg, [&](HWND h) {
            TypeOver(::GetDlgItem(h, t.edit), t.text);
            dict::ui::test::Click(::GetDlgItem(h, IDOK));
            dict::ui::test::Pump(20);
            open = ::IsWindowVisible(h) != FALSE;
        });
        // The dialog must stay open exactly when the value is refused; an accepted one closes it.
        EXPECT_EQ(open, t.taken == 0);
        if (t.taken != 0) {
            EXPECT_TRUE(boxes.texts.empty());
            EXPECT_DOUBLE_EQ(t.edit == IDC_PF_BACKSPEED ? v.backSpeed : v.forwSpeed, t.taken);
        } else {
            // The whole list is compared, so a second message would fail as well as a wrong one.
            EXPECT_EQ(boxes.texts, std::vector<std::string>{"Please enter a number between 0.5 and 3."});
        }
    }
    struct Arrow {
        int edit, spin;
        const char* text;
        bool up;
        const char* shown;
    };
    // For each direction there is an arrow pressed at the limit itself; the back speed also starts
    // one tenth before it, where 2.9 goes up to 3 and 0.6 down to 0.5.
    const Arrow arrows[] = {
        {IDC_PF_BACKSPEED, IDC_PF_BACKSPEED_SPIN, "3", true, "3"},
        {IDC_PF_BACKSPEED, IDC_PF_BACKSPEED_SPIN, "2.9", true, "3"},
        {IDC_PF_BACKSPEED, IDC_PF_BACKSPEED_SPIN, "0.5", false, "0.5"},
        {IDC_PF_BACKSPEED, IDC_PF_BACKSPEED_SPIN, "0.6", false, "0.5"},
        {IDC_PF_FORWSPEED, IDC_PF_FORWSPEED_SPIN, "3", true, "3"},
        {IDC_PF_FORWSPEED, IDC_PF_FORWSPEED_SPIN, "0.5", false, "0.5"},
    };
    PedalFuncValues v = Stored(1, 2, 4);
    CPedalFuncDlg dlg(nullptr, "EDITION_LUNT", 3, v);
    RunModal(dlg, [&](HWND h) {
        for (const Arrow& a : arrows) {
            // All rows share one dialog, so the text is typed over first and no row depends on
            // where the last one ended.
            TypeOver(::GetDlgItem(h, a.edit), a.text);
            ClickArrow(::GetDlgItem(h, a.spin), a.up);
            std::string shown = Text(h, a.edit);
            // A decimal comma is turned into a point before comparing, so the check does not
            // depend on the decimal sign in use.
            std::replace(shown.begin(), shown.end(), ',', '.');
            EXPECT_EQ(shown, a.shown) << a.edit << " " << a.text << (a.up ? " up" : " down");
        }
    });
}
