#pragma once
// Driving windows as a person would, for tests: real Qt input events, a message pump and
// screenshots (saved under the build folder's "screenshots").

#include "WinUser.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace dict::ui::test {
// Clicks a control (or a point of a window's client area) with the left mouse button.
void Click(HWND hwnd);
// Types text into the focused widget of the window, character by character.
void TypeText(HWND hwnd, const std::string& text);
// Presses and releases a key (a virtual-key code) on the window's widget that has the focus.
void PressKey(HWND hwnd, UINT vk, bool shift = false);
// The same with the Ctrl key held around it (Ctrl goes down first and up last).
void PressCtrlKey(HWND hwnd, UINT vk, bool shift = false);
// Runs the message loop for ms milliseconds, or until done() (checked between messages); what is
// queued already is handled even when the time is up before the first round.
void Pump(int ms, const std::function<bool()>& done = nullptr);
// Runs the message loop until done() holds, for at most ms milliseconds: the way to read a state
// the desktop or a timer settles later (a focus, an activation, a window shown or gone), bounded
// for a busy machine. Gives done()'s last answer.
bool WaitFor(const std::function<bool()>& done, int ms = 10000);
// Saves a PNG of the window into <build>/screenshots/<name>.png; gives its path.
std::string Screenshot(HWND hwnd, const std::string& name);
// What a person would see wrong in a shown window's layout, one sentence each: two visible
// controls of one parent that overlap (group boxes and etched frames, which hold others, are
// left out), or a visible control that reaches outside its parent's client area. Empty when
// the layout is sound. Child windows are checked down the whole tree.
std::vector<std::string> LayoutProblems(HWND hwnd);
// The texts a person cannot read whole in a shown window: a button, check box or radio button
// whose text needs more room than it has, a one-line label whose text is wider than it, or a list
// column whose title is wider than the column; one
// sentence each, down the whole tree. Empty when every text fits.
std::vector<std::string> CutTexts(HWND hwnd);
// The wrapped texts (multi-line labels) whose lines need more height than their label has, so
// that the last lines are cut off; one sentence each, down the whole tree.
std::vector<std::string> CutWrappedTexts(HWND hwnd);
// The list columns a person cannot see whole without scrolling sideways: a column of a shown
// report list that ends past the width the list shows its rows in (under its edge or its
// vertical scroll bar); one sentence each, down the whole tree.
std::vector<std::string> ColumnsOutOfView(HWND hwnd);
// True when the image at path (a screenshot) holds one colour only, or cannot be read.
bool IsBlankImage(const std::string& path);
// The pixels of an image (a screenshot), each as 0x00BBGGRR, the layout of COLORREF; no pixels
// when it cannot be read.
struct Pixels {
    int width = 0, height = 0;
    std::vector<DWORD> colours; // row by row
    // 0xFFFFFFFF (CLR_INVALID) outside the image
    DWORD At(int x, int y) const {
        return x < 0 || y < 0 || x >= width || y >= height ? 0xFFFFFFFF
                                                           : colours[static_cast<size_t>(y * width + x)];
    }
};
Pixels PixelsOf(const std::string& path);
// Presses the left button at a client point of the window, moves to another client point
// (which may lie outside the window: the window has the mouse meanwhile) and lets go there;
// whileHeld runs just before the button comes up.
void DragMouse(HWND hwnd, POINT from, POINT to, const std::function<void()>& whileHeld = nullptr);
// Double-clicks a client point of the window with the left button.
void DoubleClickAt(HWND hwnd, POINT at);
// A left click at a point of a list or tree control's items (where GetItemRect places them),
// delivered where a person's click lands: the items' area inside the control's frame.
bool ClickItemsAt(HWND hwnd, POINT at); // false: no such control
// A left click on the up arrow (up: true; the right one of a horizontal control) or the down
// arrow of an up-down control.
bool ClickSpinArrow(HWND spin, bool up); // false: no such arrow
// Moves the mouse over a window's client point, as the pointer does.
void MoveMouse(HWND hwnd, int x, int y);
// Minimises a top-level window as the desktop's minimise button does: the program is not
// asked first.
void MinimizeByDesktop(HWND hwnd);
// Runs fn on the GUI thread from inside the next modal loop that starts (for answering a modal
// window), however late it starts; after ten seconds without one, fn runs all the same.
void WhenModal(std::function<void()> fn);
// Takes away the quit that an ended main window posts: the program would end there, and in a
// test it would end the next test's first modal loop at once.
void DropQuit();
// Runs fn once on the GUI thread ms milliseconds from now, in whatever loop runs then.
void After(int ms, std::function<void()> fn);
// The colour (0x00BBGGRR) the control's text is drawn in; 0 for no such window.
DWORD TextColourOf(HWND hwnd);
// The top-level window is shown on the desktop: it has a native window the desktop exposed.
bool IsExposed(HWND hwnd);
// The name of the desktop platform the program's windows are on ("xcb", "offscreen"); empty
// while the program has made no window yet (the first one starts the platform).
std::string PlatformName();
// Runs fn on the GUI thread every ms milliseconds, in whatever loop runs then (modal ones too),
// until the returned object goes.
class Repeater {
public:
    virtual ~Repeater() = default;
};
std::unique_ptr<Repeater> Every(int ms, std::function<void()> fn);
} // namespace dict::ui::test
