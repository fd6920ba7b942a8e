/*
 * Keeps tray icons in a map keyed by window and icon id, and opens files and addresses or runs
 * programs. Shell_NotifyIcon updates an entry's state and passes it to Apply, which makes or
 * refreshes the Qt icon; a click comes back through Post, which looks the entry up again and posts
 * the window's callback message. ShellExecute turns its target into a program and an argument
 * list, then gives them to the launcher if one is set, else to QProcess. Only the launcher is
 * guarded by a lock.
 */
#include "ShellApi.h"

#include "UiCore.h"

#include <QFileInfo>
#include <QIcon>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QUrl>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace dict::ui {
namespace {
// tray stays null while the desktop has no tray; state is kept either way.
struct TrayEntry {
    TrayIconState state;
    std::unique_ptr<QSystemTrayIcon> tray;
};
std::map<std::pair<HWND, UINT>, TrayEntry> g_icons; // GUI thread only

std::mutex g_launchLock;
ShellLauncher g_launcher;

// The bounded length keeps a tip that fills all 128 bytes without a terminator from being read
// past its end.
std::string Tip(const NOTIFYICONDATA& d) {
    return std::string(d.szTip, strnlen(d.szTip, sizeof d.szTip));
}

// Looks the icon up by key on each event, so one for a deleted icon is dropped, as is one for an
// icon that never set a callback message.
void Post(HWND hwnd, UINT id, UINT mouse) {
    auto it = g_icons.find({hwnd, id});
    if (it == g_icons.end() || !it->second.state.callbackMessage)
        return;
    PostMessage(hwnd, it->second.state.callbackMessage, id, mouse);
}

// Tries again on each call while there is no Qt icon, so one added before the tray was available
// can appear at the next change. The handler captures the key, not the entry.
void Apply(TrayEntry& e, HWND hwnd, UINT id) {
    if (!e.tray && QSystemTrayIcon::isSystemTrayAvailable()) {
        e.tray = std::make_unique<QSystemTrayIcon>();
        QObject::connect(e.tray.get(), &QSystemTrayIcon::activated,
                         [hwnd, id](QSystemTrayIcon::ActivationReason r) {
                             switch (r) {
                             // Qt reports one activation for the whole click, so both the press
                             // and the release are posted, in that order.
                             case QSystemTrayIcon::Trigger:
                                 Post(hwnd, id, WM_LBUTTONDOWN);
                                 Post(hwnd, id, WM_LBUTTONUP);
                                 break;
                             case QSystemTrayIcon::DoubleClick:
                                 Post(hwnd, id, WM_LBUTTONDBLCLK);
                                 break;
                             case QSystemTrayIcon::Context:
                                 Post(hwnd, id, WM_RBUTTONDOWN);
                                 Post(hwnd, id, WM_RBUTTONUP);
                                 break;
                             case QSystemTrayIcon::MiddleClick:
                                 Post(hwnd, id, WM_MBUTTONUP);
                                 break;
                             default:
                                 break;
                             }
                         });
    }
    if (!e.tray)
        return;
    if (e.state.icon)
        e.tray->setIcon(QIcon(PixmapOf(e.state.icon)));
    e.tray->setToolTip(Q(e.state.tip));
    // Without a picture the icon is hidden, though its entry and tip remain.
    e.tray->setVisible(e.state.icon != nullptr);
    e.state.shown = e.tray->isVisible();
}
} // namespace

std::optional<TrayIconState> TrayIcon(HWND hwnd, UINT id) {
    auto it = g_icons.find({hwnd, id});
    if (it == g_icons.end())
        return std::nullopt;
    return it->second.state;
}

void ClickTrayIcon(HWND hwnd, UINT id, UINT mouseMessage) {
    Post(hwnd, id, mouseMessage);
}

void SetShellLauncher(ShellLauncher launcher) {
    std::lock_guard<std::mutex> g(g_launchLock);
    g_launcher = std::move(launcher);
}
} // namespace dict::ui

using namespace dict::ui;

BOOL Shell_NotifyIcon(DWORD message, PNOTIFYICONDATA data) {
    if (!data)
        return FALSE;
    EnsureApp();
    auto key = std::make_pair(data->hWnd, data->uID);
    auto it = g_icons.find(key);
    switch (message) {
    case NIM_ADD:
    case NIM_MODIFY: {
        // Both sides equal means refusal: an add that finds an entry is true == true, a change
        // that finds none is false == false.
        if ((message == NIM_ADD) == (it != g_icons.end()))
            return FALSE; // adding twice, or changing an icon that is not there
        TrayEntry& e = g_icons[key];
        // Only flagged fields are taken over, so a change with NIF_TIP alone keeps the icon and
        // callback message.
        if (data->uFlags & NIF_MESSAGE)
            e.state.callbackMessage = data->uCallbackMessage;
        if (data->uFlags & NIF_ICON)
            e.state.icon = data->hIcon;
        if (data->uFlags & NIF_TIP)
            e.state.tip = Tip(*data);
        Apply(e, data->hWnd, data->uID);
        return TRUE;
    }
    case NIM_DELETE:
        if (it == g_icons.end())
            return FALSE;
        // Erasing the entry also destroys its Qt icon, which takes it off the tray; the HICON is
        // left alone.
        g_icons.erase(it);
        return TRUE;
    default:
        return FALSE;
    }
}

HINSTANCE ShellExecute(HWND, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR directory, INT) {
    auto fail = [](INT_PTR code) { return reinterpret_cast<HINSTANCE>(code); };
    if (!file || !*file)
        return fail(SE_ERR_FNF);
    std::string verb = operation ? operation : "open";
    if (!verb.empty() && verb != "open" && verb != "explore")
        return fail(SE_ERR_NOASSOC);
    std::string target = file;
    QUrl url(Q(target));
    // A one-letter scheme is taken for a drive: "C:\x" parses with scheme "c" and is handled as a
    // path.
    bool isAddress = url.isValid() && url.scheme().size() > 1 && !url.isLocalFile();
    std::string program = "xdg-open";
    std::vector<std::string> args;
    if (!isAddress) {
        QFileInfo fi(Q(target));
        if (!fi.exists())
            return fail(SE_ERR_FNF);
        target = U(fi.absoluteFilePath()); // never taken for an option of the opener
        // Folders usually carry the executable bit too, hence the isFile test.
        if (parameters && *parameters && fi.isFile() && fi.isExecutable()) {
            program = target;
            for (const QString& a : QProcess::splitCommand(Q(parameters)))
                args.push_back(U(a));
        } else {
            args.push_back(target);
        }
    } else {
        args.push_back(target);
    }
    std::string dir = directory ? directory : "";
    ShellLauncher launcher;
    {
        // The launcher is copied under the lock and called outside it, so it may call
        // SetShellLauncher itself without a deadlock.
        std::lock_guard<std::mutex> g(g_launchLock);
        launcher = g_launcher;
    }
    bool started;
    if (launcher) {
        started = launcher(program, args, dir);
    } else {
        QStringList qargs;
        for (const auto& a : args)
            qargs << Q(a);
        started = QProcess::startDetached(Q(program), qargs, Q(dir));
    }
    // 42 has no meaning beyond being above 32, the limit for success.
    return started ? fail(42) : fail(SE_ERR_NOASSOC);
}
