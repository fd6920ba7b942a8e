/*
 * Changes process-wide state, environment variables and the numeric locale, for the lifetime of an
 * object and puts the earlier values back in its destructor. Objects that overlap must therefore
 * go in the reverse order of their making.
 */
#include "TestRoot.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>

namespace dict::test {
TestRoot::TestRoot() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "dictsuite-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so tmpl holds the real folder name afterwards.
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("cannot make a test root folder");
    m_path = tmpl;
    if (const char* old = std::getenv("DICTSUITE_ROOT")) {
        // The flag tells a variable that was unset from one that was empty, so that the destructor
        // can unset it again.
        m_hadOldRoot = true;
        m_oldRoot = old;
    }
    setenv("DICTSUITE_ROOT", m_path.c_str(), 1);
    // Qt's runtime folder inside the root too: without one it makes "runtime-<user>" in the
    // temporary folder and leaves it there
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) {
        m_hadOldRuntime = true;
        m_oldRuntime = old;
    }
    const std::string runtime = m_path + "/xdg-runtime";
    if (::mkdir(runtime.c_str(), 0700) == 0)
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
}

TestRoot::~TestRoot() {
    if (m_hadOldRoot)
        setenv("DICTSUITE_ROOT", m_oldRoot.c_str(), 1);
    else
        unsetenv("DICTSUITE_ROOT");
    if (m_hadOldRuntime)
        setenv("XDG_RUNTIME_DIR", m_oldRuntime.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
    // With an error code remove_all reports a failure instead of throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

CommaLocale::CommaLocale() {
    if (const char* old = std::setlocale(LC_NUMERIC, nullptr))
        m_old = old;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"}) {
        // A locale's name proves nothing about its notation, so the decimal point is checked too.
        if (std::setlocale(LC_NUMERIC, name) && std::strcmp(std::localeconv()->decimal_point, ",") == 0) {
            m_active = true;
            return;
        }
    }
    std::setlocale(LC_NUMERIC, m_old.c_str());
}

CommaLocale::~CommaLocale() {
    std::setlocale(LC_NUMERIC, m_old.empty() ? "C" : m_old.c_str());
}

std::string BinaryDir() {
    if (const char* d = std::getenv("DICT_TEST_BINARY_DIR"))
        return d;
    return DICT_BUILD_DIR;
}
} // namespace dict::test
