// Message boxes over QMessageBox, run in the layer's own modal loop.

#include "UiCore.h"
#include "WindowHooks.h"

#include "MsgBoxHook.h"
#include "PostHook.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QWindow>

#include <cstdio>
#include <cstdlib>

namespace dict::ui {
namespace {
std::mutex g_hookLock;
MessageBoxAnswer g_hook;

int BaseBox(HWND owner, const char* text, const char* caption, UINT type) {
    return ::MessageBox(owner, text, caption, type);
}
BOOL BasePost(HWND h, UINT m, WPARAM w, LPARAM l) { return ::PostMessage(h, m, w, l); }

// Code below the window layer reaches message boxes and windows through these.
struct Installer {
    Installer() {
        dict::SetMessageBoxHook(&BaseBox);
        dict::SetPostMessageHook(&BasePost);
    }
} g_installer;
} // namespace

// On the offscreen platform a box is seen only by a test that asks for it (and grabs or answers it).
bool SomeoneCanAnswer() {
    if (QGuiApplication::platformName() != "offscreen")
        return true;
    const char* show = std::getenv("DICT_OFFSCREEN_MESSAGE_BOXES");
    return show && *show == '1';
}

void InstallBaseHooks() {
    dict::SetMessageBoxHook(&BaseBox);
    dict::SetPostMessageHook(&BasePost);
}

void SetMessageBoxHook(MessageBoxAnswer hook) {
    std::lock_guard<std::mutex> g(g_hookLock);
    g_hook = std::move(hook);
}
} // namespace dict::ui

using namespace dict::ui;

int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    MessageBoxAnswer hook;
    {
        std::lock_guard<std::mutex> g(g_hookLock);
        hook = g_hook;
    }
    if (hook) {
        int r = hook(owner, text, caption, type);
        if (r)
            return r;
    }
    EnsureApp();
    if (!IsGuiThread()) {
        // only the GUI thread shows windows: hand the box to it and wait
        ::SetLastError(ERROR_NOT_SUPPORTED);
        return 0;
    }
    QMessageBox box;
    box.setWindowTitle(Q(caption ? caption : "Error"));
    box.setText(Q(text ? text : ""));
    switch (type & MB_ICONMASK) {
    case MB_ICONHAND: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONEXCLAMATION: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONASTERISK: box.setIcon(QMessageBox::Information); break;
    default: break;
    }
    struct B {
        const char* text;
        int id;
        QMessageBox::ButtonRole role;
    };
    std::vector<B> buttons;
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: buttons = {{"OK", IDOK, QMessageBox::AcceptRole}, {"Cancel", IDCANCEL, QMessageBox::RejectRole}}; break;
    case MB_ABORTRETRYIGNORE:
        buttons = {{"&Abort", IDABORT, QMessageBox::RejectRole},
                   {"&Retry", IDRETRY, QMessageBox::AcceptRole},
                   {"&Ignore", IDIGNORE, QMessageBox::AcceptRole}};
        break;
    case MB_YESNOCANCEL:
        buttons = {{"&Yes", IDYES, QMessageBox::YesRole},
                   {"&No", IDNO, QMessageBox::NoRole},
                   {"Cancel", IDCANCEL, QMessageBox::RejectRole}};
        break;
    case MB_YESNO: buttons = {{"&Yes", IDYES, QMessageBox::YesRole}, {"&No", IDNO, QMessageBox::NoRole}}; break;
    case MB_RETRYCANCEL:
        buttons = {{"&Retry", IDRETRY, QMessageBox::AcceptRole}, {"Cancel", IDCANCEL, QMessageBox::RejectRole}};
        break;
    case MB_CANCELTRYCONTINUE:
        buttons = {{"Cancel", IDCANCEL, QMessageBox::RejectRole},
                   {"&Try Again", IDTRYAGAIN, QMessageBox::AcceptRole},
                   {"&Continue", IDCONTINUE, QMessageBox::AcceptRole}};
        break;
    default: buttons = {{"OK", IDOK, QMessageBox::AcceptRole}}; break;
    }
    size_t def = ((type & MB_DEFMASK) >> 8);
    if (!SomeoneCanAnswer()) {
        // Nobody can see a box here: it goes to the standard error stream and takes the answer
        // of its default button, as Enter would.
        std::fprintf(stderr, "%s: %s [%s]\n", caption ? caption : "Error", text ? text : "",
                     buttons[def < buttons.size() ? def : 0].text);
        std::fflush(stderr);
        return buttons[def < buttons.size() ? def : 0].id;
    }
    std::vector<QPushButton*> qb;
    for (auto& b : buttons)
        qb.push_back(box.addButton(Q(b.text), b.role));
    if (def < qb.size())
        box.setDefaultButton(qb[def]);
    // Escape answers Cancel when there is one (else the only button of an OK box)
    int escapeId = 0;
    for (size_t i = 0; i < buttons.size(); ++i)
        if (buttons[i].id == IDCANCEL || (buttons.size() == 1))
            box.setEscapeButton(qb[i]), escapeId = buttons[i].id;
    (void)escapeId;
    if (type & (MB_SYSTEMMODAL | MB_TOPMOST))
        box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    HWND root = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
    bool disable = root && IsWindowEnabled(root);
    if (disable)
        EnableWindow(root, FALSE);
    bool done = false;
    int result = 0;
    QObject::connect(&box, &QMessageBox::buttonClicked, &box, [&](QAbstractButton* clicked) {
        for (size_t i = 0; i < qb.size(); ++i)
            if (qb[i] == clicked)
                result = buttons[i].id;
        done = true;
    });
    QObject::connect(&box, &QDialog::finished, &box, [&](int) { done = true; });
    box.setWindowModality(Qt::ApplicationModal);
    // the box stays in front of the window the user works in (else of its owner), also when the
    // user clicks a window behind it: the desktop is told whose box it is
    // (on a desktop whose window manager stacks windows; elsewhere there is no stacking to keep,
    // and the activation that comes back to the named window would move the focus the program
    // sets after the box)
    QWidget* front = QApplication::activeWindow();
    if (!front && root)
        if (auto r = Find(root); r && r->widget)
            front = r->widget->window();
    if (front && front != &box && QGuiApplication::platformName() == QLatin1String("xcb")) {
        front->winId();
        box.winId();
        if (box.windowHandle() && front->windowHandle())
            box.windowHandle()->setTransientParent(front->windowHandle());
    }
    box.show();
    RunModalLoop([&] { return done; });
    box.hide();
    if (disable && IsWindow(root))
        EnableWindow(root, TRUE);
    if (!result)
        result = (type & MB_TYPEMASK) == MB_OK ? IDOK : IDCANCEL;
    return result;
}
