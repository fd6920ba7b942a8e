#pragma once
// Hooks into the window layer for the automation server and for tests.

#include "WinUser.h"

#include <functional>

namespace dict::ui {
// Answers message boxes instead of showing them: the automation server turns a box into the
// client's error text, tests answer boxes. A hook that returns 0 lets the box show.
using MessageBoxAnswer = std::function<int(HWND owner, const char* text, const char* caption, UINT type)>;
void SetMessageBoxHook(MessageBoxAnswer hook);
// Whether a person can see and answer a window: not on the offscreen platform, unless a test asks
// to see its message boxes there (DICT_OFFSCREEN_MESSAGE_BOXES=1).
bool SomeoneCanAnswer();
// The command a popup menu answers instead of opening (0: cancelled; -1: open it for real).
void SetPopupMenuAnswer(int id);
} // namespace dict::ui
