// The delete script: it removes the queued files and the emptied folders, whatever their names
// hold, keeps a folder that still has a user's file, and deletes itself.

#include "DeleteBat.h"

#include "Handle.h"
#include "Process.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

TEST(DeleteBat, RemovesQueuedFilesAndEmptyFoldersWhateverTheirNames) {
    dict::test::TestRoot root;
    // names that a shell would take apart if they were not quoted
    const fs::path base = fs::path(root.Path()) / "it's a $(touch pwned) `touch pwned2` dir";
    const fs::path inner = base / "in;ner";
    const fs::path kept = fs::path(root.Path()) / "kept \"folder\"";
    fs::create_directories(inner);
    fs::create_directories(kept);
    std::ofstream(inner / "vantrel") << "program";
    std::ofstream(kept / "user's file.txt") << "mine";
    CDeleteBat bat;
    EXPECT_TRUE(bat.IsEmpty());
    bat.CreateBatFile();
    EXPECT_TRUE(bat.GetBatPath().IsEmpty()) << "nothing queued, no script";
    bat.AddFile((inner / "vantrel").c_str());
    bat.AddFolder(inner.c_str());
    bat.AddFolder(base.c_str());
    bat.AddFolder(kept.c_str());
    bat.CreateBatFile();
    const std::string script = bat.GetBatPath().GetString();
    ASSERT_FALSE(script.empty());
    EXPECT_EQ(fs::path(script).extension(), ".sh");
    EXPECT_EQ(fs::status(script).permissions() & (fs::perms::group_all | fs::perms::others_all),
              fs::perms::none);
    // the script waits for this process first: run its text without the wait
    { std::ofstream(script, std::ios::trunc) << bat.ComposeText(script.c_str(), 0).GetString(); }
    HANDLE h = dict::StartProcess("/bin/sh", {script}, root.Path().c_str());
    ASSERT_TRUE(h);
    EXPECT_EQ(::WaitForSingleObject(h, 20000), static_cast<DWORD>(WAIT_OBJECT_0));
    ::CloseHandle(h);
    EXPECT_FALSE(fs::exists(base));
    EXPECT_TRUE(fs::exists(kept / "user's file.txt"));
    EXPECT_FALSE(fs::exists(script));
    EXPECT_FALSE(fs::exists(fs::path(root.Path()) / "pwned"));
    EXPECT_FALSE(fs::exists(fs::path(root.Path()) / "pwned2"));
}

TEST(DeleteBat, QuoteKeepsEveryCharacter) {
    EXPECT_EQ(CDeleteBat::Quote("/a b/it's"), "'/a b/it'\\''s'");
    EXPECT_EQ(CDeleteBat::Quote(""), "''");
}
