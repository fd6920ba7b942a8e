// The resource compiler's output as the layer sees it: the scripts of testdata/ are
// compiled into this test, and their dialogs, menus, accelerators and images are used by id.

#include "Resource.h"
#include "UiCore.h"
#include "UiTest.h"
#include "WinUser.h"

#include "TestRoot.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "resource.h"

namespace {
// TRUE for WM_INITDIALOG lets the dialog choose its own first focus. FALSE for the rest leaves
// messages such as DM_GETDEFID to the default handling, on which the default-button check relies.
INT_PTR QuietProc(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG ? TRUE : FALSE; }

// The buffer starts zeroed, so a call that writes nothing gives an empty string, which no expected
// class name equals.
std::string ClassOf(HWND h) {
    char buf[64] = {};
    GetClassName(h, buf, sizeof buf);
    return buf;
}
} // namespace

// Checks two stages in turn: the record found by id, then the live controls a dialog makes from
// it. A failure in the first half points at the generated table, one in the second at the dialog
// code.
TEST(Resources, DialogFromScriptHasEachControlWithItsClassStyleAndText) {
    dict::test::TestRoot root;
    const dict::ui::DialogRes* r = dict::ui::FindDialogRes(IDD_SETTINGS);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->caption, "Settings \"A\"") << "doubled quotes in a text";
    EXPECT_STREQ(r->fontName, "MS Shell Dlg");
    EXPECT_EQ(r->fontSize, 8);
    EXPECT_EQ(r->style, static_cast<DWORD>(DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU))
        << "a style continued on the next line";
    // An id without a record gives null, not some default dialog.
    EXPECT_EQ(dict::ui::FindDialogRes(12345), nullptr);

    // A modeless dialog returns at once, so the test can look at its controls; it also has to
    // destroy the dialog itself at the end.
    HWND dlg = CreateDialogParam(nullptr, MAKEINTRESOURCE(IDD_SETTINGS), nullptr, &QuietProc, 0);
    ASSERT_NE(dlg, nullptr);
    // The dialog is shown before the loop because IsWindowVisible is true for a child only while
    // its parents are visible too.
    ShowWindow(dlg, SW_SHOW);
    dict::ui::test::Pump(20);
    char title[64];
    GetWindowText(dlg, title, sizeof title);
    EXPECT_STREQ(title, "Settings \"A\"");

    // Every row adds its own flags to these two, and so does the slider's record further down.
    const DWORD base = WS_CHILD | WS_VISIBLE;
    // Styles are compared whole, so a flag too many fails just like a missing one. IDC_NAME and
    // IDC_COUNT are a pair: the first keeps WS_BORDER, the second must have lost it.
    struct Case {
        int id;
        const char* cls;
        DWORD style;  // the whole style the statement gives
        DWORD exStyle;
        const char* text;
    } cases[] = {
        {IDC_LABEL, "STATIC", base | SS_LEFT | WS_GROUP, 0, "&Name:"},
        {IDC_NAME, "EDIT", base | ES_LEFT | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 0, ""},
        {IDC_COUNT, "EDIT", base | WS_TABSTOP | ES_NUMBER, WS_EX_CLIENTEDGE, ""},  // NOT WS_BORDER
        {IDC_LOUD, "BUTTON", base | BS_AUTOCHECKBOX | WS_TABSTOP, 0, "&Loud"},
        {IDC_GROUP, "BUTTON", base | BS_GROUPBOX, 0, "Mode"},
        {IDC_MODE_A, "BUTTON", base | BS_AUTORADIOBUTTON | WS_TABSTOP | WS_GROUP, 0, "Mode &A"},
        {IDC_MODE_B, "BUTTON", base | BS_AUTORADIOBUTTON | WS_TABSTOP, 0, "Mode &B"},
        {IDC_MODE_C, "BUTTON", base | BS_RADIOBUTTON | WS_TABSTOP, 0, "Mode &C"},
        {IDC_KIND, "COMBOBOX", base | CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0, ""},
        {IDC_LIST, "LISTBOX", base | LBS_NOTIFY | WS_BORDER | LBS_SORT | WS_VSCROLL | WS_TABSTOP, 0, ""},
        {IDC_CENTER, "STATIC", base | SS_CENTER | WS_GROUP, 0, "centred"},
        {IDC_RIGHT, "STATIC", base | SS_RIGHT | WS_GROUP, 0, "right"},
        {IDC_ICON, "STATIC", base | SS_ICON, 0, ""},
        {IDC_MANUAL, "BUTTON", base | BS_AUTOCHECKBOX | WS_TABSTOP, 0, "Manual"},
        {IDOK + 100, "BUTTON", base | BS_CHECKBOX | WS_TABSTOP, 0, "Plain"},
        {IDOK, "BUTTON", base | BS_DEFPUSHBUTTON | WS_TABSTOP, 0, "OK"},
        {IDCANCEL, "BUTTON", base | BS_PUSHBUTTON | WS_TABSTOP, 0, "Cancel"},
    };
    for (const Case& c : cases) {
        // All rows share the same checks, so the id in the trace tells which control failed.
        SCOPED_TRACE(c.id);
        HWND h = GetDlgItem(dlg, c.id);
        ASSERT_NE(h, nullptr);
        // A std::string on one side makes this compare characters; two plain pointers would
        // compare addresses.
        EXPECT_EQ(ClassOf(h), c.cls);
        EXPECT_EQ(static_cast<DWORD>(GetWindowLong(h, GWL_STYLE)), c.style);
        EXPECT_EQ(static_cast<DWORD>(GetWindowLong(h, GWL_EXSTYLE)), c.exStyle);
        char text[64];
        GetWindowText(h, text, sizeof text);
        EXPECT_STREQ(text, c.text);
        EXPECT_TRUE(IsWindowVisible(h));
    }
    // the icon statement names the icon resource; the picture shows it
    EXPECT_NE(SendDlgItemMessage(dlg, IDC_ICON, STM_GETICON, 0, 0), 0);
    // a control of a class nobody registered is left out, the others are made
    const dict::ui::DialogItemRes* slider = nullptr;
    // The record is looked up in the table because there is no window to ask: the unknown class
    // costs the dialog that control, while its record stays complete.
    for (int i = 0; i < r->count; ++i)
        if (r->items[i].id == IDC_SLIDER)
            slider = &r->items[i];
    ASSERT_NE(slider, nullptr);
    EXPECT_STREQ(slider->className, "msctls_trackbar32");
    EXPECT_EQ(slider->style, static_cast<DWORD>(base | 0x0008 | 0x0010 | WS_TABSTOP));
    // the default button of the template is the dialog's default
    EXPECT_EQ(LOWORD(SendMessage(dlg, DM_GETDEFID, 0, 0)), IDOK);
    dict::ui::test::Screenshot(dlg, "resource_settings");
    DestroyWindow(dlg);
}

// The flat item list has to come back as a tree: two top popups, the first with a popup nested
// inside it.
TEST(Resources, MenuFromScriptKeepsNestingFlagsAndTexts) {
    dict::test::TestRoot root;
    dict::ui::EnsureApp();
    HMENU m = LoadMenu(nullptr, MAKEINTRESOURCE(IDR_MAINFRAME));
    ASSERT_NE(m, nullptr);
    // Only direct items count. If the end mark of the first popup were lost, the second would land
    // inside it and this would be 1 instead of 2.
    ASSERT_EQ(GetMenuItemCount(m), 2);
    HMENU file = GetSubMenu(m, 0);
    ASSERT_NE(file, nullptr);
    // By position: 0 New, 1 Open, 2 the separator, 3 the nested popup, 4 Exit. The popup counts as
    // one item, whatever it holds.
    ASSERT_EQ(GetMenuItemCount(file), 5);
    char text[64];
    GetMenuString(file, ID_FILE_NEW, text, sizeof text, MF_BYCOMMAND);
    EXPECT_STREQ(text, "&New\tCtrl+N");
    EXPECT_EQ(GetMenuItemID(file, 0), static_cast<UINT>(ID_FILE_NEW));
    EXPECT_TRUE(GetMenuState(file, ID_FILE_OPEN, MF_BYCOMMAND) & MF_GRAYED);
    // The separator is asked for by position, as it has no command of its own to find it by.
    EXPECT_TRUE(GetMenuState(file, 2, MF_BYPOSITION) & MF_SEPARATOR);
    HMENU recent = GetSubMenu(file, 3);
    ASSERT_NE(recent, nullptr);
    EXPECT_EQ(GetMenuItemCount(recent), 1);
    EXPECT_EQ(GetMenuItemID(file, 4), static_cast<UINT>(ID_APP_EXIT)) << "items after a nested popup";
    HMENU view = GetSubMenu(m, 1);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(GetMenuState(view, ID_VIEW_TOP, MF_BYCOMMAND) & MF_CHECKED);
    // Destroying a menu destroys its submenus as well, so file, recent and view must not be used
    // after this.
    DestroyMenu(m);
    EXPECT_EQ(LoadMenu(nullptr, MAKEINTRESOURCE(999)), nullptr);
}

TEST(Resources, AcceleratorsFromScriptTranslateTheirKeys) {
    dict::test::TestRoot root;
    const dict::ui::AccelRes* a = dict::ui::FindAccelRes(IDR_MAINFRAME);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->count, 5);
    EXPECT_EQ(a->entries[0].fVirt, FVIRTKEY | FCONTROL | FNOINVERT);
    EXPECT_EQ(a->entries[0].key, 'N');
    // Without FVIRTKEY the key is a character code, not a virtual key.
    EXPECT_EQ(a->entries[3].fVirt, 0);
    // A control character is the letter's code less 64: 'O' is 79, and 79 - 64 = 15.
    EXPECT_EQ(a->entries[3].key, 15) << "^O is the control character";
    EXPECT_EQ(a->entries[4].cmd, ID_SPEED_UP) << "an id defined by an expression";

    // Static, because the window procedure must be a lambda without captures to convert to a
    // function pointer, and such a lambda can reach only static storage.
    static std::vector<WORD> commands;
    // The vector outlives the test, so a repeated run in the same process would otherwise start
    // with old commands.
    commands.clear();
    WNDCLASS wc{};
    wc.lpszClassName = "AccelTarget";
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_COMMAND)
            commands.push_back(LOWORD(w));
        return DefWindowProc(h, m, w, l);
    };
    RegisterClass(&wc);
    HWND h = CreateWindowEx(0, "AccelTarget", "", WS_OVERLAPPED, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(h, nullptr);
    HACCEL acc = LoadAccelerators(nullptr, MAKEINTRESOURCE(IDR_MAINFRAME));
    ASSERT_NE(acc, nullptr);
    // A key press made by hand, with no Shift or Ctrl held, so an entry that asks for a modifier
    // must not match.
    MSG m{};
    m.hwnd = h;
    m.message = WM_KEYDOWN;
    m.wParam = VK_F5;
    EXPECT_EQ(TranslateAccelerator(h, acc, &m), 1);
    m.wParam = 'Q';
    // A key without an entry gives 0 and sends no command, so the list below still holds just the
    // one from F5.
    EXPECT_EQ(TranslateAccelerator(h, acc, &m), 0);
    EXPECT_EQ(commands, std::vector<WORD>{ID_PLAY}) << "F5 without Shift is Play, not Stop";
    DestroyAcceleratorTable(acc);
    DestroyWindow(h);
}

TEST(Resources, IconsAndBitmapsFromOurImageFiles) {
    dict::test::TestRoot root;
    HICON icon = LoadIcon(nullptr, MAKEINTRESOURCE(IDI_SPEAKER));
    ASSERT_NE(icon, nullptr);
    QPixmap p = dict::ui::PixmapOf(icon);
    EXPECT_EQ(p.width(), 16);
    EXPECT_EQ(p.height(), 16);
    // an icon of the resources is shared: loading it again (a blinking window icon does so many
    // times) gives the same handle, and destroying it leaves it to the others
    EXPECT_EQ(LoadIcon(nullptr, MAKEINTRESOURCE(IDI_SPEAKER)), icon);
    EXPECT_TRUE(DestroyIcon(icon));
    EXPECT_EQ(dict::ui::PixmapOf(icon).width(), 16);
    HBITMAP strip = LoadBitmap(nullptr, MAKEINTRESOURCE(IDB_STRIP));
    ASSERT_NE(strip, nullptr);
    QImage img = dict::ui::PixmapOf(strip).toImage();
    // The width is asserted first because the next checks read pixels 0 and 1 of the row.
    ASSERT_EQ(img.width(), 8);
    // The mask drops the alpha byte of Qt's pixel value: opaque white, 0xFFFFFFFF, becomes
    // 0xFFFFFF.
    EXPECT_EQ(img.pixel(0, 0) & 0xFFFFFF, 0x000000u);
    EXPECT_EQ(img.pixel(1, 0) & 0xFFFFFF, 0xFFFFFFu);
    // The lookup goes by kind as well as id, so an id that exists only as an icon is not found
    // here.
    EXPECT_EQ(LoadBitmap(nullptr, MAKEINTRESOURCE(IDI_SPEAKER)), nullptr) << "an icon is no bitmap";
    // Read straight after the failed load, since a later call may overwrite the last error.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// The compiler refuses scripts it cannot read fully, naming the place.
TEST(Resources, CompilerRejectsBrokenScripts) {
    // Runs the real generator as a separate process, once for each script, and checks both its
    // exit status and what it prints.
    dict::test::TestRoot root;
    const std::string src = DICT_SOURCE_DIR;
    const std::string tool = src + "/tools/genrc.py";
    const std::string defs = " --defs " + src + "/platform/base/WinTypes.h --defs " + src + "/platform/ui/WinUser.h ";
    // Each script breaks one rule, and the message is the fragment that identifies it. For
    // example, 70000 is above 65535, the largest value a 16-bit resource id can hold.
    struct Case {
        const char* name;
        const char* script;
        const char* message;  // part of what the compiler says
    } cases[] = {
        {"unknown symbol", "100 DIALOG 0,0,10,10\nBEGIN\n LTEXT \"a\", IDC_NOPE, 0,0,1,1\nEND\n", "IDC_NOPE"},
        {"unknown control", "100 DIALOG 0,0,10,10\nBEGIN\n SLIDER 1, 0,0,1,1\nEND\n", "SLIDER"},
        {"missing end", "100 MENU\nBEGIN\n MENUITEM \"a\", 1\n", "ends too soon"},
        {"twice", "100 MENU\nBEGIN\nEND\n100 MENU\nBEGIN\nEND\n", "twice"},
        {"strings", "STRINGTABLE\nBEGIN\n 1 \"x\"\nEND\n", "string table"},
        {"image", "100 ICON \"missing.png\"\n", "missing.png"},
        {"id range", "70000 MENU\nBEGIN\nEND\n", "out of range"},
        {"long key", "100 ACCELERATORS\nBEGIN\n \"AB\", 1\nEND\n", "one character"},
        {"toolbar item", "100 TOOLBAR 16, 15\nBEGIN\n CONTROL 5\nEND\n", "BUTTON or SEPARATOR"},
        {"toolbar size", "100 TOOLBAR 0, 15\nBEGIN\nEND\n", "size out of range"},
        {"toolbar button", "100 TOOLBAR 16, 15\nBEGIN\n BUTTON 0\nEND\n", "button id out of range"},
        {"two values", "#define IDC_TWICE 1200\n#define IDC_TWICE 1280\n", "IDC_TWICE is 1280 here but 1200"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string rc = root.Path() + "/bad.rc";
        // The temporary stream is closed at the end of this statement, so the whole script is on
        // disk before the generator reads it. Opening it again empties the file left by the
        // previous case.
        std::ofstream(rc) << c.script;
        // popen reads only standard output, so standard error is joined to it to catch messages
        // written to either.
        std::string cmd = "python3 " + tool + defs + " -o " + root.Path() + "/out.cpp " + rc + " 2>&1";
        FILE* p = popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string said;
        char buf[256];
        // Reads to the end of the output before pclose, so the child is not left waiting on a full
        // pipe. A line longer than 255 characters arrives in pieces and is joined here.
        while (fgets(buf, sizeof buf, p))
            said += buf;
        int status = pclose(p);
        // A missing interpreter would give a nonzero status too; the text checks below show that
        // the script itself was refused.
        EXPECT_NE(status, 0);
        EXPECT_NE(said.find(c.message), std::string::npos) << said;
        EXPECT_NE(said.find("bad.rc:"), std::string::npos) << "names the place: " << said;
    }
}
