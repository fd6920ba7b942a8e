#pragma once
// The program's resources other than strings: dialog templates, menus, accelerator
// tables, bitmaps and icons. tools/genrc.py turns resources/<program>/*.rc into tables of
// these records that register themselves when the program starts.

#include "WinUser.h"

#include <cstddef>

namespace dict::ui {
struct DialogItemRes {
    const char* className;  // "BUTTON", "EDIT", "STATIC", "COMBOBOX", "LISTBOX" or a registered class
    const char* text;
    int id;
    DWORD style;
    DWORD exStyle;
    short x, y, cx, cy;  // dialog units
};

struct DialogRes {
    int id;
    DWORD style;
    DWORD exStyle;
    short x, y, cx, cy;  // dialog units
    const char* caption;
    const char* fontName;  // null: the system's dialog font
    int fontSize;          // points
    int menuId;            // 0: none
    const DialogItemRes* items;
    int count;
};

// The dialog of an in-memory template's header: a dialog without controls, menu or class; false
// for none or one with controls.
bool ResFromTemplate(LPCDLGTEMPLATE t, DialogRes& r);

// A menu as a flat list: the items of a popup follow it, and an item with kMenuLevelEnd ends them.
constexpr UINT kMenuLevelEnd = 0x8000;
struct MenuItemRes {
    UINT flags;  // MF_POPUP, MF_SEPARATOR, MF_GRAYED, MF_CHECKED, MF_END ...
    UINT id;
    const char* text;
};

struct MenuRes {
    int id;
    const MenuItemRes* items;
    int count;
};

struct AccelRes {
    int id;
    const ACCEL* entries;
    int count;
};

struct ImageRes {
    int id;
    bool icon;
    const unsigned char* png; // the image file: PNG, XPM or SVG
    std::size_t size;
    // The desktop icon theme's name of a picture that stands in for this one when the theme
    // has it (null: always this one).
    const char* theme = nullptr;
};

// A toolbar: the command ids of its buttons in order (0 is a separator); the images are the
// bitmap of the same id, one of width cx for each button.
struct ToolBarRes {
    int id;
    int cx, cy;
    const UINT* items;
    int count;
};

void RegisterDialogs(const DialogRes* dialogs, int count);
void RegisterMenus(const MenuRes* menus, int count);
void RegisterAccels(const AccelRes* accels, int count);
void RegisterImages(const ImageRes* images, int count);

const DialogRes* FindDialogRes(int id);
const MenuRes* FindMenuRes(int id);
const AccelRes* FindAccelRes(int id);
const ImageRes* FindImageRes(int id, bool icon);
void RegisterToolBars(const ToolBarRes* toolbars, int count);
const ToolBarRes* FindToolBarRes(int id);

struct ResourceRegistrar {
    ResourceRegistrar(const DialogRes* d, int nd, const MenuRes* m, int nm, const AccelRes* a, int na,
                      const ImageRes* i, int ni) {
        RegisterDialogs(d, nd);
        RegisterMenus(m, nm);
        RegisterAccels(a, na);
        RegisterImages(i, ni);
    }
};
struct ToolBarRegistrar {
    ToolBarRegistrar(const ToolBarRes* t, int n) { RegisterToolBars(t, n); }
};
} // namespace dict::ui
