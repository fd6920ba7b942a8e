// Every test program takes the locale from the environment, as the programs do through the
// toolkit: the suite run under a comma-decimal locale then shows any number written or read
// for a machine in the user's notation.

#include <clocale>

namespace {
const bool g_localeFromEnvironment = std::setlocale(LC_ALL, "") != nullptr;
} // namespace
