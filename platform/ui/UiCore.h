#pragma once
// The window layer's machinery behind the Win32 names: the window table, window
// classes, the message queues of the threads and the Qt widgets behind the windows.

#include "WinUser.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CWnd;
class QKeyEvent;

namespace dict::ui {

// Creates the Qt application on first use; the thread that first calls it is the GUI thread.
void EnsureApp();
// Puts the layer's MessageBox and PostMessage into the hooks of the layers below.
void InstallBaseHooks();
bool IsGuiThread();
DWORD ThreadKey();

// The kind of Qt widget a class's windows get.
enum class WidgetKind { Generic, Dialog, Button, Edit, Static, ComboBox, ListBox };

struct WindowClass {
    std::string name;
    WNDCLASS wc{};
    WidgetKind kind = WidgetKind::Generic;
};

struct Window {
    HWND hwnd = nullptr;
    std::string className;
    WidgetKind kind = WidgetKind::Generic;
    WNDPROC proc = nullptr;
    DLGPROC dlgProc = nullptr;  // dialogs: the dialog procedure (DefDlgProc calls it)
    DWORD style = 0;
    DWORD exStyle = 0;
    HWND parent = nullptr;  // child windows
    HWND owner = nullptr;   // top-level windows
    UINT id = 0;
    std::string text;
    HFONT font = nullptr;      // as WM_SETFONT gave it (null: the dialog's or the system's)
    QPointer<QWidget> widget;  // the outer widget (frame with menu bar, or the window itself)
    QPointer<QWidget> client;  // where children live and client coordinates are measured
    DWORD threadKey = 0;
    LONG_PTR userData = 0;
    LONG_PTR msgResult = 0;  // DWLP_MSGRESULT
    LONG_PTR dlgUser = 0;    // DWLP_USER
    HMENU menu = nullptr;
    bool destroying = false;
    bool topLevel = false;
    // dialogs
    bool isDialog = false;
    bool dialogEnded = false;
    INT_PTR dialogResult = 0;
    UINT defId = IDOK;
    int baseX = 6, baseY = 13;  // dialog base units of the dialog's font, in pixels
    // per-control state
    int limitText = 0;
    std::vector<LONG_PTR> itemData;  // list and combo boxes: the data of each item
    HANDLE image = nullptr;
    std::vector<HWND> children;  // in creation (z) order
    // top-level windows: the geometry the program last gave (the desktop's changes differ),
    // the move or size loop running (WM_ENTERSIZEMOVE sent), and whether a state change
    // comes from the program itself
    QRect placed;
    bool inSizeMove = false;
    bool ownSizeMove = false;
    bool stateFromProgram = false;
    bool showAnswered = false; // ShowWindow was called (the program answered a minimise)
};

// The window of a handle of this process, or null.
std::shared_ptr<Window> Find(HWND hwnd);
// The window whose widget (or one of its ancestors) is this widget.
HWND HwndOfWidget(const QWidget* w);
std::vector<HWND> TopLevelWindows();
// The widget that has the keyboard focus as the program sees it: the program's own activation
// of a window counts at once, though the desktop tells it later (GetFocus answers with it).
QWidget* FocusWidget();
// The active top-level window as the program sees it (the same way).
QWidget* ActiveTopLevel();

// The shared message procedure of the layer's own controls (set in Controls.cpp).
LRESULT ControlProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Creates the Qt widget of a control window (Controls.cpp).
QWidget* CreateControlWidget(Window& w, QWidget* parent);
// Tells the control's parent of an event: WM_COMMAND with the code.
void NotifyParent(HWND hwnd, int code);
// The text of a control as the widget holds it.
std::string ControlText(const Window& w);
void SetControlText(Window& w, const std::string& text);

// Dialog layer (DialogCore.cpp): the default dialog procedure, keyboard navigation.
LRESULT DefDlgProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void DialogCommand(HWND dlg, int id, int code, HWND ctl);

// Runs a nested message loop until done() says stop; returns false when WM_QUIT arrived
// (the quit message is posted again for the outer loop).
bool RunModalLoop(const std::function<bool()>& done, HWND modalWindow = nullptr);
// How many modal loops run now on the GUI thread, one inside the other.
int ModalLoopDepth();

// Message-box answers for tests and for the automation server (returns 0 to let the box show).
using MessageBoxHook = std::function<int(HWND owner, const char* text, const char* caption, UINT type)>;
void SetMessageBoxHook(MessageBoxHook hook);

// The key event behind a key message (MSG::lPrivate), or null.
QKeyEvent* KeyEventOf(DWORD key);

// The CWnd attached to a window (MFC side); null when none.
CWnd* AttachedWnd(HWND hwnd);
void AttachWnd(HWND hwnd, CWnd* wnd);

// Converts between UTF-8 std::string and QString.
QString Q(const std::string& s);
QString Q(const char* s);
std::string U(const QString& s);

// Screen geometry helpers.
RECT ToRect(const QRect& r);
} // namespace dict::ui

namespace dict::ui {
// Marks a call from a Qt event handler into window procedures: no widget is freed meanwhile.
struct CallbackScope {
    CallbackScope();
    ~CallbackScope();
    CallbackScope(const CallbackScope&) = delete;
    CallbackScope& operator=(const CallbackScope&) = delete;
};
// While a window handles WM_PAINT: the widget being painted (for the drawing layer).
class PaintScope {
public:
    explicit PaintScope(QWidget* w);
    ~PaintScope();
    PaintScope(const PaintScope&) = delete;
    PaintScope& operator=(const PaintScope&) = delete;

private:
    QWidget* m_old;
};
QWidget* CurrentPaintWidget();

UINT VirtualKeyOf(const QKeyEvent* e);
Qt::Key QtKeyOf(UINT vk);
// Delivers a key message's original event to its widget.
void RedeliverKey(const MSG& m);
// The pre-translation of a modal loop: the CWnd chain's PreTranslateMessage, else the
// modal dialog's keyboard navigation (Wnd.cpp).
bool PreTranslateInLoop(MSG& m, HWND modalWindow);
// The pre-translation of a mouse button message (down or double click), as the message loop
// gives every input message: the application's PreTranslateMessage, which walks the CWnd chain
// (Wnd.cpp). True: the message is taken and the click goes no further.
bool PreTranslateMouse(MSG& m);
// Builds the Qt menu bar of a top-level window from its menu (Menu.cpp).
void RebuildMenuBar(HWND hwnd);
// Changes a window's style and what the widget shows of it (Controls.cpp).
void ApplyStyle(HWND hwnd, DWORD style);
// Called with the handle of the next window this thread creates, before WM_CREATE.
void SetCreationHook(std::function<void(HWND)> hook);
// The creation parameters as PreCreateWindow and WM_CREATE see them (Window.cpp).
CREATESTRUCT MakeCreateStruct(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                              int width, int height, HWND parent, HMENU menuOrId, HINSTANCE instance,
                              LPVOID param);
// Registered message ids (shared by the user's processes).
UINT RegisteredMessageId(const char* name);
// Registers the common control classes (CommCtrl.cpp); the built-in classes do so first.
void RegisterCommonControlClasses();
} // namespace dict::ui

#include <QPixmap>
namespace dict::ui {
// Images behind HBITMAP and HICON handles.
HANDLE NewImageHandle(const QPixmap& pixmap, bool icon);
QPixmap PixmapOf(HANDLE image);
// The picture of a bitmap the drawing layer made (CreateDIBSection, CreateCompatibleBitmap);
// null for any other handle.
QPixmap GdiBitmapPixmap(HANDLE bitmap);
// Sets a window's font by family and point size (the drawing layer's fonts map onto this).
void SetWindowFont(HWND hwnd, const char* family, int pointSize, bool fixedPitch);
// A dialog's base units (average character width and height of its font, in pixels).
void DialogBaseUnits(const QFont& font, int& baseX, int& baseY);
// The Qt font of a font handle (Gdi.cpp); false for a handle that is no font.
bool QFontOfHandle(HFONT font, QFont& out);
} // namespace dict::ui

namespace dict::ui {
struct DialogRes;
// Creates a dialog from its template; a modal run creates it hidden and shows it itself.
HWND CreateDialogFromRes(const DialogRes& r, HWND parent, DLGPROC proc, LPARAM init, bool forceHidden);
// The X desktop's pointer (screen place, xcb state mask of buttons and modifiers) and keys;
// false when the program does not run on X (HotKey.cpp).
bool XPointerState(int& x, int& y, uint16_t& mask);
bool XKeyDown(UINT vk, bool& down);
bool XWarpPointer(int x, int y);
// How many wait cursors are being shown (the application's and CWaitCursor's; WinApp.cpp).
int WaitCursorCount();
// Keys down as this process's key events told it (where no X desktop answers; Window.cpp).
bool KeyDownFromEvents(UINT vk);
// The Qt modifiers of the last key message taken from the queue (Window.cpp).
int KeyMessageModifiers();
// Test hook: the command a popup menu answers instead of opening (0 cancels; -1 opens the menu).
void SetPopupMenuAnswer(int id);
} // namespace dict::ui
