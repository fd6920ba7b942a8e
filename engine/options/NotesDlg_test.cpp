// The File Notes dialog: the text in its editor, Word Wrap switched off and on again keeping the
// text and the font, the rebuilt editor keeping the focus the dialog gave it and taking what is
// typed, OK giving the text and the option back, Cancel neither.

#include "NotesDlg.h"

#include "AppOptProf.h"
#include "AudioEnv.h"
#include "DialogTesting.h"
#include "TestRoot.h"
#include "UiTest.h"
#include "editres.h"

#include <gtest/gtest.h>

namespace {
std::string EditText(HWND dlg) {
    char buf[512] = {};
    ::GetDlgItemText(dlg, IDC_NOTES_EDIT, buf, sizeof buf);
    return buf;
}
} // namespace

TEST(NotesDlg, WordWrapRebuildsTheEditorAndOkGivesTextAndOptionBack) {
    dict::test::TestRoot root;
    CAppOptProf opts;
    opts.SetProduct("EDITION_LUNT", "mur");
    dict::audio::SetOptions(&opts);
    ASSERT_TRUE(opts.GetBool("ViewNoteWordWrap")) << "wrapping is the default";

    CString text = "first line\r\nsecond line";
    CNotesDlg dlg(&text);
    std::string shot, title, kept;
    std::vector<std::string> problems;
    bool scrollsWhenOff = false, wrapsWhenOn = false, focusAtShow = false, focusKept = false,
         fontKept = false;
    dict::ui::test::WhenModal([&] {
        HWND d = dlg.m_hWnd;
        dlgtest::UntilActive(d);
        char caption[64] = {};
        ::GetWindowText(d, caption, sizeof caption);
        title = caption;
        shot = dict::ui::test::Screenshot(d, "filenotes_dialog");
        problems = dict::ui::test::LayoutProblems(d);
        HWND edit = ::GetDlgItem(d, IDC_NOTES_EDIT);
        focusAtShow = ::GetFocus() == edit;
        const LRESULT font = ::SendMessage(edit, WM_GETFONT, 0, 0);
        dict::ui::test::Click(::GetDlgItem(d, IDC_NOTES_WRAP)); // off
        HWND off = ::GetDlgItem(d, IDC_NOTES_EDIT);
        scrollsWhenOff = (::GetWindowLong(off, GWL_STYLE) & ES_AUTOHSCROLL) != 0;
        kept = EditText(d);
        dict::ui::test::Click(::GetDlgItem(d, IDC_NOTES_WRAP)); // on again
        HWND on = ::GetDlgItem(d, IDC_NOTES_EDIT);
        wrapsWhenOn = (::GetWindowLong(on, GWL_STYLE) & (ES_AUTOHSCROLL | WS_HSCROLL)) == 0;
        fontKept = ::SendMessage(on, WM_GETFONT, 0, 0) == font;
        dict::ui::test::Click(::GetDlgItem(d, IDC_NOTES_WRAP)); // off, and keep it
        // the editor the dialog gave the focus to is rebuilt: the new one has the focus
        focusKept =
            ::GetDlgItem(d, IDC_NOTES_EDIT) != edit && ::GetFocus() == ::GetDlgItem(d, IDC_NOTES_EDIT);
        dict::ui::test::Click(::GetDlgItem(d, IDC_NOTES_EDIT));
        ::SendDlgItemMessage(d, IDC_NOTES_EDIT, EM_SETSEL, 0, -1);
        dict::ui::test::TypeText(d, "new note");
        dict::ui::test::WaitFor([&] { return EditText(d) == "new note"; });
        dict::ui::test::Click(::GetDlgItem(d, IDOK));
    });
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(title, "File Notes");
    EXPECT_FALSE(dict::ui::test::IsBlankImage(shot));
    EXPECT_TRUE(problems.empty()) << (problems.empty() ? "" : problems.front());
    EXPECT_TRUE(scrollsWhenOff);
    EXPECT_TRUE(wrapsWhenOn);
    EXPECT_TRUE(fontKept);
    EXPECT_TRUE(focusAtShow);
    EXPECT_TRUE(focusKept);
    EXPECT_EQ(kept, "first line\r\nsecond line");
    EXPECT_EQ(std::string(text), "new note");
    EXPECT_FALSE(opts.GetBool("ViewNoteWordWrap"));

    // Opened without wrapping, the editor is rebuilt before the first show and has the focus the
    // dialog gives it: what the user types goes into it. Cancel after switching: neither the text
    // nor the option changes.
    CNotesDlg again(&text);
    bool rebuiltHasFocus = false;
    std::string typed;
    dict::ui::test::WhenModal([&] {
        dlgtest::UntilActive(again.m_hWnd);
        HWND edit = ::GetDlgItem(again.m_hWnd, IDC_NOTES_EDIT);
        rebuiltHasFocus = (::GetWindowLong(edit, GWL_STYLE) & ES_AUTOHSCROLL) != 0 && ::GetFocus() == edit;
        ::SendMessage(edit, EM_SETSEL, 0, -1);
        dict::ui::test::TypeText(again.m_hWnd, "typed");
        dict::ui::test::WaitFor([&] { return EditText(again.m_hWnd) == "typed"; });
        typed = EditText(again.m_hWnd);
        dict::ui::test::Click(::GetDlgItem(again.m_hWnd, IDC_NOTES_WRAP));
        ::SetDlgItemText(again.m_hWnd, IDC_NOTES_EDIT, "thrown away");
        dict::ui::test::Click(::GetDlgItem(again.m_hWnd, IDCANCEL));
    });
    EXPECT_EQ(again.DoModal(), IDCANCEL);
    EXPECT_TRUE(rebuiltHasFocus);
    EXPECT_EQ(typed, "typed");
    EXPECT_EQ(std::string(text), "new note");
    EXPECT_FALSE(opts.GetBool("ViewNoteWordWrap"));
    dict::audio::SetOptions(nullptr);
}
