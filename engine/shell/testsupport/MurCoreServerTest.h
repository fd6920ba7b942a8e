#pragma once
// The tests of the engine class a program serves: the fixture registers the program, opens the
// component layer with the engine's marshalers, and creates engine objects through it.

#include "engine/shell/MurCore.h"

#include "platform/testsupport/ChildProcess.h"
#include "platform/registry/Registry.h"
#include "platform/testsupport/TestRoot.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace dict::test {
// Whether the key exists under HKEY_CLASSES_ROOT.
inline bool ClassesKeyExists(const char* key) {
    HKEY h = nullptr;
    if (::RegOpenKeyEx(HKEY_CLASSES_ROOT, key, 0, KEY_READ, &h) != ERROR_SUCCESS)
        return false;
    ::RegCloseKey(h);
    return true;
}

class MurCoreServerTest : public ::testing::Test {
protected:
    explicit MurCoreServerTest(std::string server) : m_server(std::move(server)) {}

    void SetUp() override {
        ASSERT_EQ(RunProgram(m_server, {"/RegServer"}), 0u);
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        RegisterMurCoreMarshalers();
    }
    void TearDown() override { CoUninitialize(); }

    IMurCore* Create() {
        IMurCore* c = nullptr;
        EXPECT_EQ(CoCreateInstance(CLSID_MurCore, nullptr, CLSCTX_LOCAL_SERVER, IID_IMurCore,
                                   reinterpret_cast<void**>(&c)),
                  S_OK);
        return c;
    }

    TestRoot root;
    std::string m_server;
};
} // namespace dict::test
