#include "TestRoot.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace dict::test {
TestRoot::TestRoot() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "dictsuite-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("cannot make a test root folder");
    m_path = tmpl;
    if (const char* old = std::getenv("DICTSUITE_ROOT")) {
        m_hadOldRoot = true;
        m_oldRoot = old;
    }
    setenv("DICTSUITE_ROOT", m_path.c_str(), 1);
}

TestRoot::~TestRoot() {
    if (m_hadOldRoot)
        setenv("DICTSUITE_ROOT", m_oldRoot.c_str(), 1);
    else
        unsetenv("DICTSUITE_ROOT");
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

CommaLocale::CommaLocale() {
    if (const char* old = std::setlocale(LC_NUMERIC, nullptr))
        m_old = old;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"}) {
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
