#pragma once
// For a test program that is the interactive recorder edition: its product description.
// Include it in one source file of the program.

#include "InstalledProduct.h"

CSoftInst::CSoftInst() {
    FillCorvaneProduct(*this);
    m_edition = "EDITION_LUNT";
    for (CSoftVer& v : m_versions)
        v.edition = m_edition;
}
