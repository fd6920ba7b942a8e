#include "SoftInfo.h"
#include "SoftInst.h"

#include <gtest/gtest.h>

// Each program fills its own record; this test program is corvane.
CSoftInst::CSoftInst() {
    FillCorvaneProduct(*this);
}

namespace {

// A table with a suffix, two editions of one version, and a record of another version.
class TestInfo : public CSoftInfo {
public:
    TestInfo(int major, int minor, const char* edition) {
        m_major = major;
        m_minor = minor;
        m_edition = edition;
        CSoftVer a;
        a.major = 1;
        a.minor = 20;
        a.build = 3;
        a.edition = "EDITION_PRO";
        a.name = "Prod";
        a.suffix = "Beta";
        a.files = {{"a", 0}, {"b", SOFTFILE_LICENCE}, {"c", SOFTFILE_LICENCE}};
        CSoftVer b = a;
        b.edition = "EDITION_LITE";
        b.name = "Lite";
        b.suffix = "";
        m_versions = {a, b};
    }
    int hookCalls = 0;
    CString GetVerText(int major, int minor) override {
        ++hookCalls; // the title goes through the virtual slot
        return CSoftInfo::GetVerText(major, minor);
    }
};

TEST(SoftInfo, VersionTexts) {
    CSoftInfo info;
    struct Case {
        int major, minor;
        const char* text;
    };
    for (const Case& c : {Case{2, 41, "2.41"}, Case{1, 20, "1.2"}, Case{3, 0, "3.0"}, Case{2, 5, "2.05"},
                          Case{2, 100, "2.10"}})
        EXPECT_EQ(info.GetVerText(c.major, c.minor), c.text) << c.major << "." << c.minor;
}

TEST(SoftInfo, CorvaneRecord) {
    CSoftInst inst;
    EXPECT_EQ(inst.GetTitle(TRUE), "MUR server 2.41 (build 10)");
    EXPECT_EQ(inst.GetTitle(FALSE), "MUR server 2.41"); // no trailing blank for the empty suffix
    EXPECT_EQ(inst.GetRegKey(), "Software\\Quorvan\\BENTUserver");
    EXPECT_EQ(inst.GetEdition(), "EDITION_DOMSE");
    EXPECT_EQ(inst.GetProdName(), "MUR server");
    EXPECT_EQ(inst.GetFileByFlag(SOFTFILE_LICENCE), "");
    EXPECT_EQ(inst.GetFileByFlag(SOFTFILE_COMSERVER), "corvane");
    EXPECT_EQ(inst.GetFileByFlag(SOFTFILE_UNINSTALL), "vantrel");
    EXPECT_EQ(inst.GetWndClass(SOFTCLASS_MAIN), "Quorvan_Bentu_Class");
    EXPECT_EQ(inst.GetWndClass(SOFTCLASS_AUTOMATION), "Quorvan_BentuServ_Class");
    EXPECT_EQ(inst.GetWndClass(SOFTCLASS_THIN), "");
    EXPECT_EQ(inst.m_abbreviation, "mur");
    EXPECT_EQ(inst.GetCount(), 1);
    EXPECT_FALSE(inst.IsRunning()); // no window of its classes here
    EXPECT_TRUE(inst.StepInstFile1(2, 0));
    EXPECT_TRUE(inst.StepDelHook6());
}

TEST(SoftInfo, RecordsAreFoundByVersionAndEdition) {
    TestInfo lite(1, 20, "edition_lite"); // the edition ignores case
    ASSERT_NE(lite.FindVer(0, 0), nullptr);
    EXPECT_EQ(lite.FindVer(0, 0)->name, "Lite");
    EXPECT_EQ(lite.FindVer(1, 20), lite.FindVer(0, 0));
    EXPECT_EQ(lite.FindVer(2, 0), nullptr);
    TestInfo other(1, 20, "EDITION_DOMSE"); // a version with records, but not for this edition
    EXPECT_EQ(other.FindVer(0, 0), nullptr);
    EXPECT_EQ(other.GetRegKey(), "Software\\\\"); // a table without this build's record answers empty
    EXPECT_EQ(other.GetFileByFlag(0xff), "");

    TestInfo pro(1, 20, "EDITION_PRO");
    EXPECT_EQ(pro.GetTitle(TRUE), "Prod 1.2 Beta (build 3)");
    EXPECT_EQ(pro.hookCalls, 1);
    EXPECT_EQ(pro.GetFileByFlag(SOFTFILE_LICENCE | SOFTFILE_MAIN), "b"); // the first that shares a bit
}

} // namespace
