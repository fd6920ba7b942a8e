#include "CommDlg.h"

#include "UiCore.h"
#include "UiTest.h"

#include "TestRoot.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QPointer>
#include <QTimer>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

namespace {
QFileDialog* OpenFileDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible())
            return d;
    return nullptr;
}

// Runs fn on the file dialog once it shows (polled from the modal loop). The dialog's file list
// loads in the background, and an answer naming a file it does not know yet is not taken: fn runs
// again on the same dialog until that dialog has closed.
void WhenDialog(std::function<void(QFileDialog*)> fn) {
    struct State {
        bool answered = false;
        QPointer<QFileDialog> dialog;
    };
    auto state = std::make_shared<State>();
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [fn = std::move(fn), poll, state] {
        if (state->answered) {
            if (state->dialog && state->dialog->isVisible()) {
                fn(state->dialog.data());
                QTimer::singleShot(100, qApp, *poll);
            }
            return;
        }
        if (QFileDialog* d = OpenFileDialog()) {
            state->answered = true;
            state->dialog = d;
            fn(d);
            QTimer::singleShot(100, qApp, *poll);
        } else {
            QTimer::singleShot(20, qApp, *poll);
        }
    };
    QTimer::singleShot(20, qApp, *poll);
}

struct HookGuard {
    explicit HookGuard(dict::ui::FileDialogAnswer h) { dict::ui::SetFileDialogHook(std::move(h)); }
    ~HookGuard() { dict::ui::SetFileDialogHook(nullptr); }
};

// The file dialogs are Qt's own widgets, not windows of the layer: grabbed directly.
void Shot(QWidget* w, const char* name) {
    QString folder = QString::fromStdString(dict::test::BinaryDir()) + "/screenshots";
    QDir().mkpath(folder);
    w->grab().save(folder + "/" + name + ".png", "PNG");
}

std::string Touch(const std::string& path) {
    std::ofstream(path) << "x";
    return path;
}
} // namespace

// The real dialog: the "|" filter becomes its type list, the chosen type and path come back.
TEST(CommDlg, OpenDialogShowsFiltersAndReturnsChoice) {
    dict::test::TestRoot root;
    std::string file = Touch(root.Path() + "/take1.mp3");
    dict::ui::EnsureApp();
    CFileDialog dlg(TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY,
                    "Sound files (*.wav, *.mp3)|*.wav;*.mp3|All Files (*.*)|*.*|");
    dlg.m_ofn.lpstrInitialDir = nullptr;
    QStringList seen;
    WhenDialog([&](QFileDialog* d) {
        seen = d->nameFilters();
        d->selectNameFilter(seen.value(1));
        d->setDirectory(dict::ui::Q(root.Path()));
        // the dialog leaves the name field alone while the field has the focus, as a user may be
        // typing there: take the focus away first
        if (QWidget* typing = d->focusWidget())
            typing->clearFocus();
        d->selectFile(dict::ui::Q(file));
        // until the dialog has taken the name, the next poll tries again
        if (d->selectedFiles() != QStringList{dict::ui::Q(file)})
            return;
        Shot(d, "commdlg_open");
        static_cast<QDialog*>(d)->accept();
    });
    ASSERT_EQ(dlg.DoModal(), IDOK);
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0].toStdString(), "Sound files (*.wav, *.mp3) (*.wav *.mp3)");
    EXPECT_EQ(std::string(dlg.GetPathName()), file);
    EXPECT_EQ(std::string(dlg.GetFileName()), "take1.mp3");
    EXPECT_EQ(std::string(dlg.GetFileExt()), "mp3");
    EXPECT_EQ(std::string(dlg.GetFileTitle()), "take1");
    EXPECT_EQ(dlg.m_ofn.nFilterIndex, 2u);
    EXPECT_EQ(file.substr(dlg.m_ofn.nFileOffset), "take1.mp3");
    EXPECT_EQ(file.substr(dlg.m_ofn.nFileExtension), "mp3");
}

TEST(CommDlg, CancelOfTheRealDialogIsNotAnError) {
    dict::ui::EnsureApp();
    CFileDialog dlg(FALSE, "wav", "name.wav");
    WhenDialog([](QFileDialog* d) { d->reject(); });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(CommDlgExtendedError(), 0u);
}

// What the calls make of an answer: checks of the flags, the default extension, the buffer.
TEST(CommDlg, AnswersAreCheckedAndStored) {
    dict::test::TestRoot root;
    std::string existing = Touch(root.Path() + "/a.wav");
    struct Case {
        bool open;
        DWORD flags;
        const char* defExt;
        std::string answer;
        DWORD bufferSize;
        BOOL ok;
        DWORD error;
        std::string stored;
    } cases[] = {
        {true, OFN_FILEMUSTEXIST, nullptr, existing, MAX_PATH, TRUE, 0, existing},
        {true, OFN_FILEMUSTEXIST, nullptr, root.Path() + "/missing.wav", MAX_PATH, FALSE, FNERR_INVALIDFILENAME, ""},
        {false, OFN_PATHMUSTEXIST, nullptr, root.Path() + "/nofolder/x.wav", MAX_PATH, FALSE, FNERR_INVALIDFILENAME, ""},
        {false, OFN_PATHMUSTEXIST, "wav", root.Path() + "/new", MAX_PATH, TRUE, 0, root.Path() + "/new.wav"},
        {false, 0, "wav", root.Path() + "/new.mp3", MAX_PATH, TRUE, 0, root.Path() + "/new.mp3"},
        {false, 0, nullptr, existing, 8, FALSE, FNERR_BUFFERTOOSMALL, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        std::string kind, proposed;
        HookGuard hook([&](const char* k, const std::string& p, const std::string&) -> std::optional<std::string> {
            kind = k;
            proposed = p;
            return c.answer;
        });
        char buffer[MAX_PATH] = "proposed.wav";
        OPENFILENAME ofn{};
        ofn.lStructSize = OPENFILENAME_SIZE_VERSION_400;
        ofn.lpstrFile = buffer;
        ofn.nMaxFile = c.bufferSize;
        ofn.Flags = c.flags;
        ofn.lpstrDefExt = c.defExt;
        ofn.lpstrInitialDir = root.Path().c_str();
        BOOL ok = c.open ? GetOpenFileName(&ofn) : GetSaveFileName(&ofn);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(CommDlgExtendedError(), c.error);
        EXPECT_EQ(kind, c.open ? "open" : "save");
        // the proposed name is read no further than the buffer's size
        EXPECT_EQ(proposed, root.Path() + (c.bufferSize == MAX_PATH ? "/proposed.wav" : "/proposed"));
        if (c.ok) {
            EXPECT_EQ(std::string(buffer), c.stored);
        }
        if (c.error == FNERR_BUFFERTOOSMALL) {
            WORD need = 0;
            std::memcpy(&need, buffer, sizeof need);
            EXPECT_EQ(need, existing.size() + 1);
        }
    }
}

TEST(CommDlg, BadStructureFails) {
    char buffer[MAX_PATH] = "";
    OPENFILENAME ofn{};
    ofn.lStructSize = 10;
    ofn.lpstrFile = buffer;
    ofn.nMaxFile = MAX_PATH;
    EXPECT_FALSE(GetOpenFileName(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_STRUCTSIZE));
    EXPECT_FALSE(GetSaveFileName(nullptr));
}

// The browser's callback selects the start folder; the choice comes back as a path.
TEST(CommDlg, BrowseForFolderStartsAtTheFolderAndReturnsTheChoice) {
    dict::test::TestRoot root;
    std::string start = root.Path();
    std::string picked = root.Path() + "/sub";
    QDir().mkpath(dict::ui::Q(picked));
    std::string proposed, title;
    std::optional<std::string> answer = picked;
    HookGuard hook([&](const char* kind, const std::string& p, const std::string& t) -> std::optional<std::string> {
        EXPECT_STREQ(kind, "folder");
        proposed = p;
        title = t;
        return answer;
    });
    CString folder = start.c_str();
    ASSERT_TRUE(dict::ui::BrowseForFolder(nullptr, "Choose the folder", folder));
    EXPECT_EQ(proposed, start);
    EXPECT_EQ(title, "Choose the folder");
    EXPECT_EQ(std::string(folder), picked);

    // a file is no folder, and cancel leaves the folder alone
    answer = Touch(root.Path() + "/file.txt");
    EXPECT_FALSE(dict::ui::BrowseForFolder(nullptr, "t", folder));
    answer = std::nullopt;
    EXPECT_FALSE(dict::ui::BrowseForFolder(nullptr, "t", folder));
    EXPECT_EQ(std::string(folder), picked);
}

TEST(CommDlg, RealFolderBrowserOpensAtTheStartFolder) {
    dict::test::TestRoot root;
    dict::ui::EnsureApp();
    std::string seenDir;
    WhenDialog([&](QFileDialog* d) {
        seenDir = dict::ui::U(d->directory().absolutePath());
        Shot(d, "commdlg_folder");
        d->reject();
    });
    CString folder = root.Path().c_str();
    EXPECT_FALSE(dict::ui::BrowseForFolder(nullptr, "Folder", folder));
    EXPECT_EQ(seenDir, root.Path());
}
