#include "Root.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Sets an environment variable for one scope (unset when value is null).
class EnvVar {
public:
    EnvVar(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            m_old = old;
            m_had = true;
        }
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvVar() {
        if (m_had)
            setenv(m_name.c_str(), m_old.c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }

private:
    std::string m_name, m_old;
    bool m_had = false;
};
} // namespace

// Without a layer root and an XDG runtime folder, the runtime folder is made in the temp
// folder; one found there is used only when it is this account's own, private folder.
TEST(RuntimeDir, TempFallbackIsPrivateAndRefusedWhenNotOurs) {
    dict::test::TestRoot root;
    const std::string tmp = root.File("tmp");
    std::filesystem::create_directories(tmp);
    EnvVar noRoot("DICTSUITE_ROOT", nullptr), noXdg("XDG_RUNTIME_DIR", nullptr),
        tmpdir("TMPDIR", tmp.c_str());
    const std::string dir = tmp + "/dictsuite-" + std::to_string(getuid());

    EXPECT_EQ(dict::RuntimeDir(), dir);
    struct stat st {};
    ASSERT_EQ(lstat(dir.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, getuid());
    EXPECT_EQ(dict::RuntimeDir(), dir); // found again: still good

    chmod(dir.c_str(), 0755); // someone may look in: refused, and left as it is
    EXPECT_THROW(dict::RuntimeDir(), std::runtime_error);
    ASSERT_EQ(lstat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    rmdir(dir.c_str());

    const std::string other = tmp + "/elsewhere";
    mkdir(other.c_str(), 0700);
    ASSERT_EQ(symlink(other.c_str(), dir.c_str()), 0); // a link to a private folder is not the folder
    EXPECT_THROW(dict::RuntimeDir(), std::runtime_error);
    unlink(dir.c_str());

    if (getuid() == 0) { // where the tests run as root, a folder of another account can be made
        mkdir(dir.c_str(), 0700);
        ASSERT_EQ(chown(dir.c_str(), 65534, 65534), 0);
        EXPECT_THROW(dict::RuntimeDir(), std::runtime_error);
    }
}

// A test without a TestRoot of its own still runs in a root folder of its program, with the
// toolkit's runtime folder inside it: nothing lands in the temporary or the user's folders.
TEST(RuntimeDir, ATestProgramRunsInARootOfItsOwn) {
    const char* root = std::getenv("DICTSUITE_ROOT");
    ASSERT_TRUE(root && *root);
    EXPECT_EQ(dict::RuntimeDir().rfind(std::string(root) + "/", 0), 0u) << dict::RuntimeDir();
    // (a root given from outside comes with the runtime folder the caller gave)
    if (std::filesystem::path(root).filename().string().rfind("dictsuite-test-", 0) == 0) {
        const char* xdg = std::getenv("XDG_RUNTIME_DIR");
        ASSERT_TRUE(xdg);
        EXPECT_EQ(std::string(xdg).rfind(std::string(root) + "/", 0), 0u) << xdg;
    }
}
