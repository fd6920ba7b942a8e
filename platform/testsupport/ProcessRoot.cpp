// Every test program runs in a root folder of its own from its start to its end, so that a test
// without a TestRoot of its own (or what outlives one: the toolkit's runtime folder, the window
// layer's sockets) still writes nothing into the user's folders or the temporary folder. A root
// given from outside (DICTSUITE_ROOT) is used as it is.

#include "TestRoot.h"

#include <cstdlib>
#include <exception>
#include <memory>
#include <unistd.h>

namespace {
class ProcessRoot {
public:
    ProcessRoot() {
        const char* given = std::getenv("DICTSUITE_ROOT");
        if (given && *given)
            return;
        try {
            m_root = std::make_unique<dict::test::TestRoot>();
            m_pid = ::getpid();
        } catch (const std::exception&) {
            // no temporary folder to be had: the tests that need one say so
        }
    }
    ~ProcessRoot() {
        // a child that was forked and ends without exec leaves its parent's root alone
        if (m_root && ::getpid() != m_pid)
            static_cast<void>(m_root.release());
    }
    ProcessRoot(const ProcessRoot&) = delete;
    ProcessRoot& operator=(const ProcessRoot&) = delete;

private:
    std::unique_ptr<dict::test::TestRoot> m_root;
    pid_t m_pid = 0;
};

const ProcessRoot g_processRoot;
} // namespace
