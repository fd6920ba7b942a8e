// Fuzz target: a recorded install folder and a file name as the settings may hold them (any
// bytes), through the trust test, the folder page's checks, the command line's quoting and the
// delete script's quoting.

#include "DeleteBat.h"
#include "InstallFiles.h"
#include "PageFolder.h"
#include "Process.h"
#include "RunProc.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t cut = input.find('\0');
    const std::string folder = input.substr(0, cut);
    const std::string file = cut == std::string::npos ? std::string() : input.substr(cut + 1);
    CString why;
    CheckInstallFolder(folder.c_str(), file.c_str(), nullptr, why);
    FolderLevels(folder.c_str());
    LevelsInside(file.c_str());
    CString normal;
    // a folder the page takes is one the uninstaller's text rules take too
    if (NormalInstallFolder(folder.c_str(), normal, why) && (normal.IsEmpty() || normal[0] != '/'))
        __builtin_trap();
    // a quoted argument comes back whole
    const std::vector<std::string> args = dict::SplitCommandLine(CRunProc::QuoteArg(folder.c_str()));
    if (args.size() != 1 || args[0] != folder)
        __builtin_trap();
    CPageFolder::IsValidFolderText(folder.c_str());
    CPageFolder::BrowsedFolder(folder.c_str(), "Quorvan", file.c_str());
    CDeleteBat bat;
    bat.AddFile(folder.c_str());
    bat.AddFolder(file.c_str());
    const CString text = bat.ComposeText(folder.c_str(), 0);
    // every byte of the names reaches the script only inside single quotes
    if (text.Find(CDeleteBat::Quote(folder.c_str())) < 0)
        __builtin_trap();
    return 0;
}
