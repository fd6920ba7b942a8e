#pragma once
// Stop requests from outside the program: Ctrl+C in its terminal (SIGINT), the terminal going away
// (SIGHUP) and a request to end (SIGTERM), given to the program's handlers as the console control
// events CTRL_C_EVENT, CTRL_CLOSE_EVENT and CTRL_SHUTDOWN_EVENT.
//
// As on the platform this stands in for, a handler runs on a thread of its own (never inside the
// signal), the handler added last first; one that answers TRUE has taken the event. When no handler
// takes it, the process ends by the signal as it would without handlers.

#include "WinTypes.h"

#define CTRL_C_EVENT 0
#define CTRL_BREAK_EVENT 1
#define CTRL_CLOSE_EVENT 2
#define CTRL_LOGOFF_EVENT 5
#define CTRL_SHUTDOWN_EVENT 6

using PHANDLER_ROUTINE = BOOL (*)(DWORD ctrlType);

// Adds (add TRUE) or removes a handler. A null handler with add TRUE makes the process ignore
// Ctrl+C; with add FALSE it takes Ctrl+C again.
BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add);
