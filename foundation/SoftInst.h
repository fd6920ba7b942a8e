#pragma once
// A program's product record: the product description plus the short product abbreviation and the
// maker's texts for the About box. Every program defines the constructor itself, filling the object
// with its own table (corvane's is FillCorvaneProduct).

#include "SoftInfo.h"

class CSoftInst : public CSoftInfo {
public:
    CSoftInst();

    // Install hook before the files are copied: keeps the recorded prompts ("SndSys/" files of the
    // installed version's record) in "SndSys_bak" of the install folder. A failure is shown here.
    BOOL StepInstFile1(int installedMajor, int installedMinor) override;
    // MajorVer and MinorVer of HKLM <product key>\ProductVersion; a failure is shown here.
    BOOL GetInstallVer(int& major, int& minor);
    // The system's message text of a code on one line; empty for 0 or a code without text.
    static CString GetErrorText(DWORD code);

    int m_reserved1 = 0;
    int m_reserved2 = 0;
    CString m_abbreviation; // lower case: "mur" in the engine
    CString m_rights;       // the maker's rights notice
    CString m_company;      // the maker's company name
    CString m_webSite;      // the maker's web site address
    CString m_productsPage; // the address of the maker's products page

protected:
    friend void FillCorvaneProduct(CSoftInst& inst);
};

// corvane's table: version 2.41, edition "EDITION_DOMSE", one record.
void FillCorvaneProduct(CSoftInst& inst);
