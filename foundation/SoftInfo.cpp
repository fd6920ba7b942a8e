/*
 * Answers questions about the product from a table of version records: names, version text,
 * registry key, files and window classes. FindVer picks a record by version and edition, Current
 * turns a miss into an empty record, and the getters read through Current, so they need no null
 * test. A derived object has to fill in the version, the edition and the table before the first
 * query, since the base constructor leaves version 0.0 and no records.
 */
#include "SoftInfo.h"

#include "SoftInst.h"

#include "WinUser.h"

CSoftInfo::CSoftInfo() : m_major(0), m_minor(0) {}

CSoftInfo::~CSoftInfo() = default;

// Major 0 stands for this build and replaces the minor passed in as well. The first match wins,
// and the pointer leads into m_versions, so it holds only until that vector is changed.
const CSoftVer* CSoftInfo::FindVer(int major, int minor) const {
    if (major == 0) {
        major = m_major;
        minor = m_minor;
    }
    for (const auto& v : m_versions)
        if (v.major == major && v.minor == minor && v.edition.CompareNoCase(m_edition) == 0)
            return &v;
    return nullptr;
}

const CSoftVer& CSoftInfo::Current() const {
    // The shared empty record outlives the call, so a reference to it can be returned on a miss.
    static const CSoftVer empty;
    const CSoftVer* v = FindVer(0, 0);
    return v ? *v : empty;
}

CString CSoftInfo::GetProdName() const {
    return Current().name;
}

CString CSoftInfo::GetVerText(int major, int minor) {
    if (major == 0) {
        major = m_major;
        minor = m_minor;
    }
    CString text;
    if (minor % 10 != 0)
        text.Format("%d.%.2d", major, minor);
    else
        text.Format("%d.%d", major, minor / 10);
    return text;
}

CString CSoftInfo::GetTitle(BOOL withBuild) {
    const CSoftVer& v = Current();
    // GetVerText is virtual, so a derived class that overrides it changes the title too.
    CString title = v.name + " " + GetVerText(0, 0);
    if (!v.suffix.IsEmpty())
        title += " " + v.suffix;
    if (withBuild) {
        CString build;
        build.Format(" (build %d)", v.build);
        title += build;
    }
    return title;
}

CString CSoftInfo::GetRegKey() const {
    const CSoftVer& v = Current();
    return "Software\\" + v.regCompany + "\\" + v.regProduct;
}

CString CSoftInfo::GetFileByFlag(DWORD mask) const {
    // One shared bit is enough: mask 0x02 finds an entry flagged 0x03. An entry with flags 0 is
    // never found, nor is anything by a mask of 0.
    for (const auto& f : Current().files)
        if (f.flags & mask)
            return f.name;
    return CString();
}

CString CSoftInfo::GetWndClass(int id) const {
    for (const auto& c : Current().classes)
        if (c.id == id)
            return c.name;
    return CString();
}

BOOL CSoftInfo::IsRunning() {
    for (const auto& c : Current().classes)
        if (!c.name.IsEmpty() && FindWindow(c.name, nullptr))
            return TRUE;
    return FALSE;
}

// The defaults answer TRUE so that a product overrides just the steps it needs, as CSoftInst does
// with this one.
BOOL CSoftInfo::StepInstFile1(int, int) {
    return TRUE;
}
BOOL CSoftInfo::StepInstHook2(int, int) {
    return TRUE;
}
BOOL CSoftInfo::StepInstHook3(int, int) {
    return TRUE;
}
BOOL CSoftInfo::StepInstHook4(int, int) {
    return TRUE;
}
BOOL CSoftInfo::StepInstHook5(int, int) {
    return TRUE;
}
BOOL CSoftInfo::StepInstHook6(int, int) {
    return TRUE;
}
BOOL CSoftInfo::StepDelHook1() {
    return TRUE;
}
BOOL CSoftInfo::StepDelHook2() {
    return TRUE;
}
BOOL CSoftInfo::StepDelHook3() {
    return TRUE;
}
BOOL CSoftInfo::StepDelHook4() {
    return TRUE;
}
BOOL CSoftInfo::StepDelHook5() {
    return TRUE;
}
BOOL CSoftInfo::StepDelHook6() {
    return TRUE;
}

CSoftVer MakeSoftVer(int major, int minor, int build, const char* edition, const char* name,
                     const char* company, const char* product) {
    CSoftVer v;
    v.major = major;
    v.minor = minor;
    v.build = build;
    v.edition = edition;
    v.name = name;
    v.regCompany = company;
    v.regProduct = product;
    v.dirCompany = company;
    v.dirProduct = product;
    v.group = name;
    return v;
}

void FillCorvaneProduct(CSoftInst& inst) {
    // These three values must equal those of the record below, or FindVer misses it and the
    // getters answer from the empty record.
    inst.m_major = 2;
    inst.m_minor = 41;
    inst.m_edition = "EDITION_DOMSE";
    CSoftVer v = MakeSoftVer(2, 41, 10, "EDITION_DOMSE", "MUR server", "Quorvan", "BENTUserver");
    // program files carry no ".exe" here; the shortcuts are desktop entries
    v.files = {{"corvane", SOFTFILE_MAIN | SOFTFILE_COMSERVER},
               {"vantrel", SOFTFILE_UNINSTALL},
               {"corvane.tlb", 0},
               {"corvane_i.c", 0},
               {"corvane_i.h", 0}};
    v.shortcuts = {{"corvane", "MUR server.desktop"}, {"vantrel", "Uninstall.desktop"}};
    v.classes = {{"Quorvan_Bentu_Class", SOFTCLASS_MAIN}, {"Quorvan_BentuServ_Class", SOFTCLASS_AUTOMATION}};
    v.askUsage = FALSE;
    inst.m_versions.clear();
    inst.m_versions.push_back(std::move(v));
    inst.m_abbreviation = "mur";
    inst.m_rights = "Copyright (C) Quorvan. All rights reserved.";
    inst.m_company = "Quorvan";
    inst.m_webSite = "https://www.quorvan.example";
    inst.m_productsPage = "https://www.quorvan.example/products";
}
