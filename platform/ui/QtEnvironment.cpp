#include "QtEnvironment.h"

#include "Root.h"

#include <QString>
#include <QtGlobal>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace dict::ui {
namespace {
QtMessageHandler g_previous = nullptr;

void Filter(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // the offscreen platform says so for every raise and similar request: nothing for the user
    if (type == QtWarningMsg && message.startsWith("This plugin does not support"))
        return;
    if (g_previous)
        g_previous(type, context, message);
}
} // namespace

void PrepareQtEnvironment() {
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    const char* root = std::getenv("DICTSUITE_ROOT");
    // (without a root folder the layer's runtime folder itself follows XDG_RUNTIME_DIR)
    if ((!xdg || !*xdg) && root && *root) {
        // beside the layer's sockets, private to this account as the toolkit wants it
        const std::string qt = dict::RuntimeDir() + "/qt";
        if (::mkdir(qt.c_str(), 0700) == 0 || errno == EEXIST)
            setenv("XDG_RUNTIME_DIR", qt.c_str(), 0);
    }
    static bool installed = false;
    if (!installed) {
        installed = true;
        g_previous = qInstallMessageHandler(Filter);
    }
}
} // namespace dict::ui
