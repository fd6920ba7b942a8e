#pragma once
// The description of the product a program belongs to: this build's version and edition, and a table
// of version records naming the product, its registry and folder words, its files, shortcuts and
// window classes. Built once at start-up and read-only afterwards (any thread may query it).

#include "CString.h"
#include "WinTypes.h"

#include <vector>

// File flags of a version record.
constexpr DWORD SOFTFILE_MAIN = 0x01;      // the product's main program
constexpr DWORD SOFTFILE_COMSERVER = 0x02; // registered by setup after copying ("/RegServer")
constexpr DWORD SOFTFILE_LICENCE = 0x04;   // the licence agreement text
constexpr DWORD SOFTFILE_UNINSTALL = 0x08; // the uninstaller

// Clean-up pattern flags: the uninstaller removes every pattern's files; setup removes those of
// the patterns with this flag from the installed folder before it installs over it.
constexpr DWORD SOFTCLEAN_UPGRADE = 0x01;

// Window class roles.
constexpr int SOFTCLASS_MAIN = 1;       // the interactive program's main window
constexpr int SOFTCLASS_AUTOMATION = 2; // the automation server's hidden window
constexpr int SOFTCLASS_THIN = 3;       // the thin window

struct CSoftFile {
    CString name; // relative to the program folder
    DWORD flags = 0;
};

struct CSoftCleanup {
    CString pattern; // wildcards allowed
    DWORD flags = 0;
};

struct CSoftShortcut {
    CString target; // a file of the program folder
    CString link;   // the link file's name
};

struct CSoftClass {
    CString name;
    int id = 0;
};

// One record per released version and edition.
struct CSoftVer {
    int major = 0, minor = 0, build = 0;
    CString edition; // compared ignoring case
    CString name;
    CString suffix;
    CString description; // lines each ended by CR LF
    CString regCompany, regProduct;
    CString dirCompany, dirProduct;
    CString group;
    std::vector<CSoftFile> files;
    std::vector<CSoftCleanup> cleanup;
    std::vector<CSoftShortcut> shortcuts;
    std::vector<CSoftClass> classes;
    BOOL askUsage = FALSE;
    int defComReg = 0;
    int defComSet = 0;
    int defAccess = 0;
};

// A record of a version and edition under its names: the product's registry key and its program
// folder are both company and product, and its menu group bears the product's name.
CSoftVer MakeSoftVer(int major, int minor, int build, const char* edition, const char* name,
                     const char* company, const char* product);

class CSoftInfo {
public:
    CSoftInfo();
    virtual ~CSoftInfo();
    CSoftInfo(const CSoftInfo&) = delete;
    CSoftInfo& operator=(const CSoftInfo&) = delete;

    // TRUE when a top-level window of any class of this build's record exists.
    virtual BOOL IsRunning();
    // "%d.%.2d", or "%d.%d" of minor / 10 when minor is a multiple of 10; (0, 0) is this build.
    virtual CString GetVerText(int major, int minor);
    // Install hooks around the setup wizard's steps (hook 1 before copying the files), given the
    // installed version; FALSE stops the installation. The base class's hooks do nothing.
    virtual BOOL StepInstFile1(int installedMajor, int installedMinor);
    virtual BOOL StepInstHook2(int installedMajor, int installedMinor);
    virtual BOOL StepInstHook3(int installedMajor, int installedMinor);
    virtual BOOL StepInstHook4(int installedMajor, int installedMinor);
    virtual BOOL StepInstHook5(int installedMajor, int installedMinor);
    virtual BOOL StepInstHook6(int installedMajor, int installedMinor);
    // Uninstall hooks around the uninstall wizard's steps.
    virtual BOOL StepDelHook1();
    virtual BOOL StepDelHook2();
    virtual BOOL StepDelHook3();
    virtual BOOL StepDelHook4();
    virtual BOOL StepDelHook5();
    virtual BOOL StepDelHook6();

    // The record of that version and this object's edition (major 0: this build), or null.
    const CSoftVer* FindVer(int major, int minor) const;
    CString GetEdition() const { return m_edition; }
    // The name of this build's record.
    CString GetProdName() const;
    // Name, blank, version text, the suffix after a blank when there is one, " (build %d)" on request.
    CString GetTitle(BOOL withBuild);
    // "Software\<regCompany>\<regProduct>" of this build's record.
    CString GetRegKey() const;
    // The first file of this build's record whose flags share a bit with the mask; empty if none.
    CString GetFileByFlag(DWORD mask) const;
    // The class name of the first entry of this build's record with that id; empty if none.
    CString GetWndClass(int id) const;

    int GetMajor() const { return m_major; }
    int GetMinor() const { return m_minor; }
    int GetCount() const { return static_cast<int>(m_versions.size()); }
    const std::vector<CSoftVer>& GetVersions() const { return m_versions; }

protected:
    int m_major;
    int m_minor;
    CString m_edition;
    std::vector<CSoftVer> m_versions; // the count is its size

private:
    // This build's record; a table without one answers with an empty record.
    const CSoftVer& Current() const;
};
