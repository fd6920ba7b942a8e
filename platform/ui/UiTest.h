#pragma once
// Driving windows as a person would, for tests: real Qt input events, a message pump and
// screenshots (saved under the build folder's "screenshots").

#include "WinUser.h"

#include <functional>
#include <string>

namespace dict::ui::test {
// Clicks a control (or a point of a window's client area) with the left mouse button.
void Click(HWND hwnd);
// Types text into the focused widget of the window, character by character.
void TypeText(HWND hwnd, const std::string& text);
// Presses and releases a key (a virtual-key code) on the window's widget that has the focus.
void PressKey(HWND hwnd, UINT vk, bool shift = false);
// Runs the message loop for ms milliseconds, or until done() (checked between messages).
void Pump(int ms, const std::function<bool()>& done = nullptr);
// Saves a PNG of the window into <build>/screenshots/<name>.png; gives its path.
std::string Screenshot(HWND hwnd, const std::string& name);
// Moves the mouse over a window's client point, as the pointer does.
void MoveMouse(HWND hwnd, int x, int y);
// Minimises a top-level window as the desktop's minimise button does: the program is not
// asked first.
void MinimizeByDesktop(HWND hwnd);
// Runs fn on the GUI thread from inside the next modal loop (for answering a modal window).
void WhenModal(std::function<void()> fn);
} // namespace dict::ui::test
