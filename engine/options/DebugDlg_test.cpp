// The debug dialog with real trace files: a renamed trace ends and starts again with its header
// and the options report (without secrets), a change of case only keeps it, and a file that
// cannot be made keeps the dialog open and ends the running trace.

#include "DebugDlg.h"
#include "dialogsres.h"

#include "AppOptProf.h"
#include "AudioEnv.h"

#include "DebugProt.h"
#include "ErrorRecord.h"

#include "DialogTesting.h"

#include <fstream>
#include <sstream>

using namespace dlgtest;

namespace {
// Reads the bytes unchanged, line ends included. A file that cannot be opened gives an empty
// string, so a search for a text in it fails.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The trace objects are declared after the root and so are destroyed before it, while their folder
// still exists.
struct Traces {
    dict::test::TestRoot root;
    CAppOptProf opts;
    std::unique_ptr<CDebugProt> general, sound;
    DebugTraces traces;
    Traces() {
        opts.SetProduct("EDITION_LUNT", "cor");
        dict::audio::SetOptions(&opts);
        traces.general = &general;
        traces.sound = &sound;
        // A header with a known text, by which a trace started by the dialog can be told from one
        // made by Start.
        traces.writeHeader = [](CDebugProt* t) { t->WriteProt("manual start protocol\r\n", TRUE); };
    }
    ~Traces() { dict::audio::SetOptions(nullptr); }
    // Sets up a trace that is already running. Option and file name must agree, and this must come
    // before the dialog is built, because its constructor takes the name to compare with from the
    // options.
    void Start(const std::string& name) {
        opts.SetBool("DebugUse1", TRUE, TRUE);
        opts.SetStr("DebugFile1", root.File(name).c_str(), TRUE);
        general = std::make_unique<CDebugProt>(root.File(name).c_str());
    }
};
} // namespace

TEST(DebugDialog, RenamingTheRunningTraceEndsItAndStartsTheNewOne) {
    Traces t;
    t.Start("one.txt");
    // Puts a value into the options that the report must not show, while its name must still
    // appear.
    t.opts.SetStr("MailPassword", "s3cret-value", TRUE);
    CDebugDlg dlg(nullptr, t.traces);
    const INT_PTR r = RunModal(dlg, [&](HWND h) {
        CheckShown(h, "debug");
        EXPECT_TRUE(Enabled(h, IDC_DBG_FILE1));
        EXPECT_FALSE(Enabled(h, IDC_DBG_FILE2)) << "the sound-activation trace is off";
        EXPECT_FALSE(Enabled(h, IDC_DBG_BROWSE2));
        SetText(h, IDC_DBG_FILE1, t.root.File("two.txt"));
        Click(h, IDOK);
    });
    EXPECT_EQ(IDOK, r);
    const std::string one = ReadAll(t.root.File("one.txt"));
    EXPECT_NE(std::string::npos, one.find("manual stop protocol"));
    ASSERT_TRUE(t.general);
    // Ends the new trace before its file is read; one.txt needed no such step, because the dialog
    // had already ended that trace.
    t.general.reset();
    const std::string two = ReadAll(t.root.File("two.txt"));
    EXPECT_NE(std::string::npos, two.find("manual start protocol"));
    EXPECT_NE(std::string::npos, two.find("MailPassword")) << "the options report follows the header";
    EXPECT_EQ(std::string::npos, two.find("s3cret-value")) << "secrets are masked";
    EXPECT_EQ(CString(t.root.File("two.txt").c_str()), t.opts.GetStr("DebugFile1"));
}

TEST(DebugDialog, ACaseChangeOnlyKeepsTheRunningFile) {
    Traces t;
    t.Start("Trace.txt");
    // Kept for comparing addresses only and never followed, since the object would be gone if the
    // dialog had restarted the trace.
    CDebugProt* running = t.general.get();
    CDebugDlg dlg(nullptr, t.traces);
    RunModal(dlg, [&](HWND h) {
        SetText(h, IDC_DBG_FILE1, t.root.File("TRACE.txt"));
        Click(h, IDOK);
    });
    EXPECT_EQ(running, t.general.get());
}

TEST(DebugDialog, ATraceThatCannotBeMadeKeepsTheDialogOpen) {
    Traces t;
    t.Start("one.txt");
    CDebugDlg dlg(nullptr, t.traces);
    bool open = false;
    RunModal(dlg, [&](HWND h) {
        ::CheckDlgButton(h, IDC_DBG_USE2, BST_CHECKED);
        // CheckDlgButton sets the mark without a notification, and Click sends the notification
        // without changing the mark; both are needed to act like a user's click.
        Click(h, IDC_DBG_USE2);
        EXPECT_TRUE(Enabled(h, IDC_DBG_FILE2));
        // The parent folders do not exist, so the file cannot be created.
        SetText(h, IDC_DBG_FILE2, t.root.File("no/such/folder/sound.txt"));
        // Cleared so that the error point checked below comes from this OK alone.
        theLastError.Clear();
        Click(h, IDOK);
        // Asked inside the modal loop, because RunModal cancels a dialog left open as soon as this
        // function returns.
        open = ::IsWindowVisible(h) != FALSE;
    });
    EXPECT_TRUE(open);
    EXPECT_EQ(CString("CDebugDlg::OnOK_1:CDebugProt::CDebugProt_1"), theLastError.GetPoint());
    // The general trace was neither switched off nor renamed; it ended because the other one
    // failed to start.
    EXPECT_FALSE(t.general) << "the running trace was ended";
    EXPECT_NE(std::string::npos, ReadAll(t.root.File("one.txt")).find("abort stop protocol"));
    EXPECT_FALSE(t.opts.GetBool("DebugUse2")) << "nothing was stored";
}
