#pragma once
// Where the platform layer keeps its state: registry hives, runtime sockets,
// named objects, virtual devices, the line simulator, the mail outbox.
//
// DICTSUITE_ROOT points the whole layer at one folder (a test, the demo, CI);
// without it the user's XDG folders are used.

#include <string>

namespace dict {
// The folder for persistent state ("<root>/data", or $XDG_DATA_HOME/dictsuite); created on first use.
std::string DataDir();
// The folder for runtime objects: sockets, named mutexes and events ("<root>/run", or
// $XDG_RUNTIME_DIR/dictsuite, or $TMPDIR/dictsuite-<uid> with /tmp as the default); created on
// first use with mode 0700. The last is refused (an exception) when it exists and is not a
// folder of this account with mode 0700.
std::string RuntimeDir();
// The folder for configuration of the layer itself ("<root>/config", or $XDG_CONFIG_HOME/dictsuite).
std::string ConfigDir();
// A subfolder of one of the above, created on first use (mode 0700).
std::string SubDir(const std::string& base, const std::string& name);
} // namespace dict
