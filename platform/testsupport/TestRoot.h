#pragma once
// A fresh root folder for the platform layer, made for one test and removed after it.
// While it lives, DICTSUITE_ROOT points at it, so hives, sockets, named objects and
// virtual devices of the test stay inside it; XDG_RUNTIME_DIR (Qt's runtime folder) too.

#include <string>

namespace dict::test {
class TestRoot {
public:
    TestRoot();
    ~TestRoot();
    TestRoot(const TestRoot&) = delete;
    TestRoot& operator=(const TestRoot&) = delete;

    const std::string& Path() const { return m_path; }
    // A path inside the root (no check that it exists).
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
    std::string m_oldRoot;
    bool m_hadOldRoot = false;
    std::string m_oldRuntime;
    bool m_hadOldRuntime = false;
};

// The folder of the build tree (for test programs started by tests).
std::string BinaryDir();

// Puts the process into a numeric locale with a decimal comma while it lives (as the toolkit
// does for a German user); Active() is false when the machine has none.
class CommaLocale {
public:
    CommaLocale();
    ~CommaLocale();
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;
    bool Active() const { return m_active; }

private:
    std::string m_old;
    bool m_active = false;
};
} // namespace dict::test
