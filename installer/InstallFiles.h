#pragma once
// What the wizards do with files beyond copying them: the equality test of a distribution file
// and its installed copy, the trust test of a recorded install folder, the desktop entries that
// stand for shortcuts, the udev rule of the foot pedals and the default program folder.

#include "CString.h"
#include "WinTypes.h"

// TRUE when the source file does not exist, or when both exist with equal modification times and
// sizes.
BOOL IsSameFile(const char* source, const char* target);

// Whether a folder recorded in the settings may be used for removing files: an absolute path
// other than "/", without "." or ".." levels, an existing folder owned by this account (or by
// root) that no other account may write to, holding the file holdsFile (relative, may be empty).
// With sameAs given, holdsFile must also be that very file (the running uninstaller). FALSE with
// the reason in why.
// Every folder above it is checked too, as the folders' owners could turn the path elsewhere: each
// belongs to this account or to root, and no other account may write to it (unless it is sticky,
// as /tmp is, where only an entry's owner may move it).
BOOL CheckInstallFolder(const char* folder, const char* holdsFile, const char* sameAs, CString& why);

// A typed install folder in the form CheckInstallFolder trusts: an absolute path other than "/",
// without repeated "/", "." levels or a trailing "/". A ".." level or a '"' is refused (the
// engine's registration names its program in double quotes), as is a folder
// whose existing part (the folder, or the folders above it) fails the owner and mode rules of
// CheckInstallFolder, since the uninstaller could not remove the product from there. FALSE with
// the reason in why.
BOOL NormalInstallFolder(const char* typed, CString& folder, CString& why);

// Writes a desktop entry at link for target: a program (executable file) is started, any other
// file is opened with the desktop's handler. The entry's name is the link's file name without
// ".desktop". FALSE with the system's last error set.
BOOL WriteDesktopEntry(const char* target, const char* link);

// The udev rule that lets the logged-in user open the foot pedals' hidraw devices, and its file
// in the system's rules folder (the sandbox's under DICTSUITE_ROOT).
CString PedalRuleText();
CString PedalRulePath();
// Writes the rule and asks udev to reload it. A rules folder this account cannot write (an
// install by an ordinary user) is passed over: TRUE with written FALSE.
BOOL WritePedalRule(BOOL& written);
// Deletes the rule; TRUE when it is gone.
BOOL RemovePedalRule();

// Opens the folder and its parents, `levels` folders in all, to every account for reading and
// entering (mode 0755): the program folder serves all users of the computer.
void OpenFolderLevels(const char* folder, int levels);

// The number of levels of a relative folder name ("A\\B" and "A/B" are two; "" none).
int FolderLevels(const char* name);
// The number of folder levels a relative file name of the program folder lies in ("SndSys/a.wav"
// one, "ringmoor" none; a pattern's folders the same): how far up its emptied folders may go.
int LevelsInside(const char* file);

// The folder below which an install goes by default: /opt for root (the sandbox's under
// DICTSUITE_ROOT), else ~/.local/opt.
CString DefaultProgramsFolder();
