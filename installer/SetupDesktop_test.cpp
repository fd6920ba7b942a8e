// The setup wizard on a real X desktop (a private Xvfb with the openbox window manager, where the
// stacking of windows matters): the wizard and its message boxes stay above the full-screen
// background, after a click on the background and after a box.

#include "InPackApp.h"
#include "ErrorRecord.h"
#include "InstallerTest.h"
#include "TestRoot.h"
#include "UiCore.h"
#include "XTestServer.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QWindow>

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using dict::ui::test::Pump;
using dict::ui::test::XTestServer;

namespace {
// The window manager of the test's X server, for the whole test program.
class WindowManager {
public:
    static WindowManager& Shared(XTestServer& x) {
        static WindowManager wm(x);
        return wm;
    }
    bool Ok() const { return m_ok; }
    ~WindowManager() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

private:
    explicit WindowManager(XTestServer& x) {
        if (!x.Ok() || ::access("/usr/bin/openbox", X_OK) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::setenv("DISPLAY", x.Display().c_str(), 1);
            ::execl("/usr/bin/openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // it manages the screen once it has set its check window on the root
        xcb_connection_t* c = xcb_connect(x.Display().c_str(), nullptr);
        if (!c || xcb_connection_has_error(c))
            return;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 24, "_NET_SUPPORTING_WM_CHECK"), nullptr);
        for (int i = 0; atom && i < 200 && !m_ok; ++i) {
            auto* p = xcb_get_property_reply(
                c, xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
            m_ok = p && xcb_get_property_value_length(p) > 0;
            free(p);
            if (!m_ok)
                ::usleep(50000);
        }
        free(atom);
        xcb_disconnect(c);
    }
    pid_t m_pid = -1;
    bool m_ok = false;
};

class SetupDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = x.Unusable(); !why.empty())
            GTEST_SKIP() << why;
        if (!WindowManager::Shared(x).Ok())
            GTEST_SKIP() << "no window manager (openbox)";
        conn = xcb_connect(x.Display().c_str(), nullptr);
        CInPackApp::SetProgramPath((std::string(DICT_DIST_DIR) + "/setup").c_str());
    }
    void TearDown() override {
        CInPackApp::SetProgramPath(nullptr);
        if (conn)
            xcb_disconnect(conn);
    }

    // The place of a top-level widget's frame among the root's children, bottom first; -1 when
    // it is not on the screen.
    int StackIndex(QWidget* w) {
        if (!w || !conn)
            return -1;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
        xcb_window_t win = static_cast<xcb_window_t>(w->winId());
        for (int guard = 0; guard < 16; ++guard) {
            auto* t = xcb_query_tree_reply(conn, xcb_query_tree(conn, win), nullptr);
            if (!t)
                return -1;
            const xcb_window_t parent = t->parent;
            free(t);
            if (parent == root)
                break;
            win = parent;
        }
        auto* t = xcb_query_tree_reply(conn, xcb_query_tree(conn, root), nullptr);
        if (!t)
            return -1;
        int index = -1;
        const xcb_window_t* kids = xcb_query_tree_children(t);
        for (int i = 0; i < xcb_query_tree_children_length(t); ++i)
            if (kids[i] == win)
                index = i;
        free(t);
        return index;
    }
    static QWidget* WidgetOf(HWND h) {
        auto w = dict::ui::Find(h);
        return w ? w->widget.data() : nullptr;
    }
    // A left click at a screen point, through the X server.
    void ClickAt(int sx, int sy) {
        x.MovePointer(sx, sy);
        Pump(50);
        x.Button(1, true);
        x.Button(1, false);
    }
    void ClickOn(QWidget* w) {
        const QPoint c = w->mapToGlobal(QPoint(w->width() / 2, w->height() / 2));
        ClickAt(c.x(), c.y());
    }

    XTestServer& x = XTestServer::Shared();
    xcb_connection_t* conn = nullptr;
    dict::test::TestRoot root;
};
} // namespace

TEST_F(SetupDesktop, TheWizardAndItsBoxesStayAboveTheBackground) {
    CInPackApp app;
    bool ran = false;
    dict::ui::test::WhenModal([&] {
        ran = true;
        CPropertySheet* sheet = app.m_pWizard;
        ASSERT_TRUE(sheet);
        QWidget* wizard = WidgetOf(sheet->m_hWnd);
        QWidget* background = WidgetOf(app.m_pMainWnd->m_hWnd);
        ASSERT_TRUE(wizard && background);
        auto above = [&](QWidget* top) {
            const int t = StackIndex(top), b = StackIndex(background);
            return t >= 0 && b >= 0 && t > b;
        };
        Pump(10000, [&] {
            return dict::ui::test::IsExposed(sheet->m_hWnd) &&
                   dict::ui::test::IsExposed(app.m_pMainWnd->m_hWnd) && above(wizard);
        });
        EXPECT_TRUE(above(wizard)) << "at the first show";
        // the background's bottom left corner, away from the wizard
        ClickAt(8, background->height() - 8);
        Pump(1500, [&] { return !above(wizard); });
        EXPECT_TRUE(above(wizard)) << "after a click on the background";

        // Cancel asks first: the question is above the wizard and the background, also after a
        // click on the background; "No" goes back to the wizard, still in front
        bool asked = false;
        dict::ui::test::WhenModal([&] {
            QMessageBox* box = nullptr;
            Pump(10000, [&] {
                box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                return box && box->windowHandle() && box->windowHandle()->isExposed() && above(box);
            });
            ASSERT_TRUE(box);
            asked = true;
            EXPECT_TRUE(above(box)) << "the question at its first show";
            EXPECT_GT(StackIndex(box), StackIndex(wizard));
            ClickAt(8, background->height() - 8);
            Pump(1500, [&] { return !above(box); });
            EXPECT_TRUE(above(box)) << "the question after a click on the background";
            for (QAbstractButton* b : box->buttons())
                if (b->text() == "&No")
                    ClickOn(b);
            Pump(10000, [&] { return QApplication::activeModalWidget() != box; });
        });
        ClickOn(WidgetOf(::GetDlgItem(sheet->m_hWnd, IDCANCEL)));
        Pump(15000, [&] { return asked && !qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); });
        EXPECT_TRUE(asked);
        Pump(1500, [&] { return !above(wizard); });
        EXPECT_TRUE(above(wizard)) << "after the question";

        // an error report (as when the folder cannot be made): in front while it is shown, and
        // the wizard in front of the background once it is closed
        bool reported = false;
        dict::ui::test::WhenModal([&] {
            QWidget* report = nullptr;
            Pump(10000, [&] {
                report = QApplication::activeWindow();
                return report && report != wizard && report != background && report->windowHandle() &&
                       report->windowHandle()->isExposed() && StackIndex(report) > StackIndex(wizard);
            });
            ASSERT_TRUE(report);
            reported = true;
            EXPECT_GT(StackIndex(report), StackIndex(wizard)) << "the report in front";
            x.Key(XK_Escape, true);
            x.Key(XK_Escape, false);
            QPointer<QWidget> shown = report;
            Pump(10000, [&] { return !shown || !shown->isVisible(); });
        });
        theLastError.Set("CPageFolder::OnWizardNext_2", ERROR_ACCESS_DENIED, "Access is denied.", "", 0);
        app.ShowError();
        EXPECT_TRUE(reported);
        Pump(1500, [&] { return !above(wizard); });
        EXPECT_TRUE(above(wizard)) << "after the error report";
        sheet->EndDialog(IDCANCEL);
    });
    app.InitInstance();
    app.ExitInstance();
    dict::ui::test::DropQuit();
    EXPECT_TRUE(ran);
}
