// corvane: the dictation recorder and, started with "-Embedding" or "/Automation", the
// automation engine of the telephone server. The edition is chosen when the build is
// configured (Edition.h).

#include "Edition.h"
#include "MainApp.h"

// This program's product record: corvane's table, for the edition of this build.
CSoftInst::CSoftInst() {
    FillCorvaneProduct(*this);
    m_edition = dict::app::kBuildEdition;
    for (CSoftVer& v : m_versions) {
        v.edition = m_edition;
        v.files.push_back({"license.txt", SOFTFILE_LICENCE}); // the agreement the About box shows
    }
}

int main(int argc, char** argv) {
    CMainApp::SetArgs(argc, argv);
    return AfxWinMain(argc, argv);
}
