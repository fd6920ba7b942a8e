#pragma once
// The clipboard beyond text: CF_WAVE, registered formats and delayed rendering, over the
// desktop's clipboard. Each format travels under a MIME type: CF_TEXT as text/plain (UTF-8),
// CF_WAVE as audio/wav, a registered format as application/x-dictsuite-clip-<name>, any other
// standard one as application/x-dictsuite-cf-<number>.
//
// Delayed rendering: SetClipboardData(format, NULL) promises the format; when someone asks for
// it, the owner (the window that opened the clipboard for EmptyClipboard) gets WM_RENDERFORMAT
// and answers with SetClipboardData(format, data) without opening the clipboard.

#include "WinUser.h"

#include <string>

#define WM_DESTROYCLIPBOARD 0x0307
#define WM_RENDERALLFORMATS 0x0306

// The id of a named format (0xC000 and up; the same name gives the same id, case ignored).
UINT RegisterClipboardFormat(LPCSTR name);
// The name of a registered format into buffer; the length, 0 for an unknown or standard format.
int GetClipboardFormatName(UINT format, LPSTR buffer, int size);
HWND GetClipboardOwner();

namespace dict::ui {
// The MIME type a clipboard format travels under ("" for an unknown format).
std::string ClipboardMimeType(UINT format);
// Asks the clipboard's owner for every promised format it has not rendered yet (as the owner's
// window closes, or before the program ends).
void RenderAllClipboardFormats();
// Called as a window goes (before its WM_DESTROY): when it owns the clipboard with formats
// still promised it gets WM_RENDERALLFORMATS to render them (it opens the clipboard and sets
// them); what it leaves unrendered is dropped, as nobody can render it any more.
void ClipboardOwnerDestroying(HWND hwnd);
} // namespace dict::ui
