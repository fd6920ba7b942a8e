/*
 * Checks the folder lookup through the public shell calls and the user-dirs.dirs parser directly.
 * The lookup tests create a TestRoot first and then build the expected paths from DataDir(), so
 * the root must exist before UserHome or PathOf is called. PathOf runs the whole item list cycle:
 * get the allocator, make the list, read its path, free it.
 */
#include "ShellFolders.h"

#include "Root.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace {
// Builds the expected home folder independently of the code under test.
std::string UserHome() {
    struct passwd* pw = getpwuid(getuid());
    return dict::DataDir() + "/home/" + (pw && pw->pw_name ? pw->pw_name : "user");
}

std::string PathOf(int csidl) {
    IMalloc* allocator = nullptr;
    EXPECT_EQ(SHGetMalloc(&allocator), S_OK);
    LPITEMIDLIST list = nullptr;
    const HRESULT hr = SHGetSpecialFolderLocation(nullptr, csidl, &list);
    if (FAILED(hr)) {
        allocator->Release();
        // The markers returned on failure do not start with a slash, so they cannot equal an
        // expected path and the comparison in the calling test fails visibly.
        return "<failed>";
    }
    char path[MAX_PATH];
    const BOOL ok = SHGetPathFromIDList(list, path);
    // The path has been copied into the local array, so the list can be freed before the result is
    // returned.
    allocator->Free(list);
    allocator->Release();
    return ok ? path : "<no path>";
}
} // namespace

TEST(ShellFolders, SandboxedDefaults) {
    dict::test::TestRoot root;
    setenv("XDG_CONFIG_HOME", "/elsewhere", 1); // ignored in the sandbox
    const std::string home = UserHome();
    // The last case carries CSIDL_FLAG_CREATE to show that flags do not disturb the lookup.
    struct Case {
        int csidl;
        std::string path;
    } cases[] = {
        {CSIDL_PERSONAL, home + "/Documents"},
        {CSIDL_DESKTOPDIRECTORY, home + "/Desktop"},
        {CSIDL_APPDATA, home + "/.config"},
        {CSIDL_LOCAL_APPDATA, home + "/.local/share"},
        {CSIDL_PROGRAMS, home + "/.local/share/applications"},
        {CSIDL_COMMON_PROGRAMS, home + "/.local/share/applications"},
        {CSIDL_STARTUP, home + "/.config/autostart"},
        {CSIDL_COMMON_APPDATA, dict::DataDir() + "/system/var-lib"},
        {CSIDL_PROGRAM_FILES | CSIDL_FLAG_CREATE, dict::DataDir() + "/system/opt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PathOf(c.csidl), c.path) << c.csidl;
    LPITEMIDLIST list = nullptr;
    // 0x00FE has no bits in CSIDL_FLAG_MASK, so it reaches the switch unchanged and matches no
    // folder.
    EXPECT_EQ(SHGetSpecialFolderLocation(nullptr, 0x00FE, &list), E_INVALIDARG);
    EXPECT_EQ(list, nullptr);
}

TEST(ShellFolders, UserDirsFileIsRead) {
    dict::test::TestRoot root;
    const std::string home = UserHome();
    std::filesystem::create_directories(home + "/.config");
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the lookups read it.
    std::ofstream(home + "/.config/user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                       "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                                                       "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n";
    EXPECT_EQ(PathOf(CSIDL_PERSONAL), home + "/Dokumente");
    EXPECT_EQ(PathOf(CSIDL_DESKTOPDIRECTORY), home + "/Schreibtisch");

    char path[MAX_PATH];
    // PathOf only names a folder; with create set, this call must also leave it on disk.
    EXPECT_TRUE(SHGetSpecialFolderPath(nullptr, path, CSIDL_PERSONAL, TRUE));
    EXPECT_EQ(std::string(path), home + "/Dokumente");
    EXPECT_TRUE(std::filesystem::is_directory(path));
}

TEST(ShellFolders, ParseUserDirs) {
    // The first three lines are accepted and cover a carriage return with a trailing slash,
    // leading blanks, and $HOME alone. The others each fail one rule: no quotes, a quoted relative
    // path, a ".." item, a longer variable name that merely starts with $HOME, a missing closing
    // quote, and a key without the XDG_ prefix.
    const auto dirs = dict::ParseUserDirs("XDG_MUSIC_DIR=\"$HOME/Music/\"\r\n"
                                          "  XDG_DOCUMENTS_DIR=\"/data/docs\"\n"
                                          "XDG_DESKTOP_DIR=\"$HOME\"\n"
                                          "XDG_VIDEOS_DIR=relative\n"
                                          "XDG_PICTURES_DIR=\"Pictures\"\n"
                                          "XDG_TEMPLATES_DIR=\"$HOME/../../etc\"\n"
                                          "XDG_PUBLICSHARE_DIR=\"$HOMEPAGE\"\n"
                                          "XDG_DOWNLOAD_DIR=\"$HOME/unterminated\n"
                                          "OTHER=\"/x\"\n",
                                          "/home/u");
    const std::map<std::string, std::string> expected{
        {"MUSIC", "/home/u/Music"}, {"DOCUMENTS", "/data/docs"}, {"DESKTOP", "/home/u"}};
    EXPECT_EQ(dirs, expected);
}

TEST(ShellFolders, PathFromIdListChecksTheList) {
    // Filled beforehand so that the empty string seen afterwards must have been written by the
    // call.
    char path[MAX_PATH] = "x";
    EXPECT_FALSE(SHGetPathFromIDList(nullptr, path));
    EXPECT_STREQ(path, "");
    // an item whose text is not terminated where its size says
    BYTE bytes[8] = {6, 0, 'a', 'b', 'c', 'd', 0, 0};
    // With cb 6 the text length is 6 - 2 - 1 = 3, and the byte at index 3 is 'd' instead of the
    // terminator.
    EXPECT_FALSE(SHGetPathFromIDList(reinterpret_cast<LPCITEMIDLIST>(bytes), path));
}
