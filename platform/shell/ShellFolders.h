#pragma once
// The shell's special folders (CSIDL_ ids) on the freedesktop layout: the user's XDG folders
// (from user-dirs.dirs when present, else $HOME/Documents and the like), the start menu as the
// folder of .desktop entries, autostart for the start-up group.
//
// Under DICTSUITE_ROOT the home folder is <DataDir()>/home/<user name> and the XDG environment
// variables are not consulted, so that a test stays inside its sandbox; the machine-wide folders
// then lie under <DataDir()>/system.
//
//   CSIDL_PERSONAL            XDG_DOCUMENTS_DIR, else ~/Documents
//   CSIDL_DESKTOP(DIRECTORY)  XDG_DESKTOP_DIR, else ~/Desktop
//   CSIDL_APPDATA             $XDG_CONFIG_HOME, else ~/.config
//   CSIDL_LOCAL_APPDATA       $XDG_DATA_HOME, else ~/.local/share
//   CSIDL_PROGRAMS            <local app data>/applications
//   CSIDL_COMMON_PROGRAMS     the same folder: the suite installs its start-menu entries per user
//   CSIDL_STARTUP             <app data>/autostart
//   CSIDL_COMMON_APPDATA      /var/lib
//   CSIDL_WINDOWS             /etc
//   CSIDL_SYSTEM              /usr/lib
//   CSIDL_PROGRAM_FILES       /opt

#include "WinTypes.h"

#include <map>
#include <string>

#define CSIDL_DESKTOP 0x0000
#define CSIDL_PROGRAMS 0x0002
#define CSIDL_PERSONAL 0x0005
#define CSIDL_MYDOCUMENTS CSIDL_PERSONAL
#define CSIDL_STARTUP 0x0007
#define CSIDL_DESKTOPDIRECTORY 0x0010
#define CSIDL_COMMON_PROGRAMS 0x0017
#define CSIDL_APPDATA 0x001A
#define CSIDL_LOCAL_APPDATA 0x001C
#define CSIDL_COMMON_APPDATA 0x0023
#define CSIDL_WINDOWS 0x0024
#define CSIDL_SYSTEM 0x0025
#define CSIDL_PROGRAM_FILES 0x0026
#define CSIDL_FLAG_CREATE 0x8000
#define CSIDL_FLAG_MASK 0xFF00

// An item list: items of a 16-bit size (the size field included) and their bytes, ended by an
// item of size 0. Ours hold one item, the folder's path with its terminator.
struct SHITEMID {
    USHORT cb;
    BYTE abID[1];
};
struct ITEMIDLIST {
    SHITEMID mkid;
};
using LPITEMIDLIST = ITEMIDLIST*;
using LPCITEMIDLIST = const ITEMIDLIST*;

// The shell's memory allocator.
class IMalloc {
public:
    virtual void* Alloc(SIZE_T bytes) = 0;
    virtual void Free(void* memory) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    virtual ~IMalloc() = default;
};
using LPMALLOC = IMalloc*;

// S_OK and the shell's allocator (release it when done); E_INVALIDARG for a null pointer.
HRESULT SHGetMalloc(IMalloc** allocator);
// S_OK and a new item list of the folder, allocated by the shell's allocator; E_INVALIDARG for an
// unknown id, E_FAIL when the folder's path cannot be found.
HRESULT SHGetSpecialFolderLocation(HWND owner, int csidl, LPITEMIDLIST* list);
// Writes the list's path into path (room for MAX_PATH characters); FALSE for a list that is no
// path or a path too long.
BOOL SHGetPathFromIDList(LPCITEMIDLIST list, LPSTR path);
// The folder's path into path (MAX_PATH); with create (or CSIDL_FLAG_CREATE) the folder is made
// when missing. FALSE for an unknown id, a path too long, or a folder that cannot be made.
BOOL SHGetSpecialFolderPath(HWND owner, LPSTR path, int csidl, BOOL create);

namespace dict {
// The folder of a CSIDL id (flags ignored), or "" for an id we do not know.
std::string SpecialFolderPath(int csidl);
// Parses the text of a user-dirs.dirs file: XDG_<NAME>_DIR="$HOME/..." or "/absolute" lines.
// Returns name -> path ("DOCUMENTS" -> "/home/u/Documents"); malformed lines are skipped.
std::map<std::string, std::string> ParseUserDirs(const std::string& text, const std::string& home);
} // namespace dict
