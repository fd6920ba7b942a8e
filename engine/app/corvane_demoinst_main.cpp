// corvane_demoinst: what the installer leaves behind for the recorder, so that corvane can be
// started by hand from the build: the installed version and folder under the product key in
// the machine branch (the interactive start checks them). Exit code 0 on success.
//
//   corvane_demoinst

#include "Edition.h"

#include "ErrorRecord.h"
#include "InstalledProduct.h"
#include "MyRegKey.h"
#include "SoftInst.h"

#include "FileApi.h"

#include <cstdio>
#include <string>

CSoftInst::CSoftInst() {
    FillCorvaneProduct(*this);
    m_edition = dict::app::kBuildEdition;
    for (CSoftVer& v : m_versions)
        v.edition = m_edition;
}

int main(int argc, char**) {
    if (argc != 1) {
        std::fprintf(stderr, "usage: corvane_demoinst\n");
        return 2;
    }
    CSoftInst soft;
    const CString key = soft.GetRegKey() + "\\ProductVersion";
    if (!SetProductVer(HKEY_LOCAL_MACHINE, key, soft.GetMajor(), soft.GetMinor())) {
        std::fprintf(stderr, "corvane_demoinst: %s\n", theLastError.GetText().GetString());
        return 1;
    }
    char self[MAX_PATH] = {};
    ::GetModuleFileName(nullptr, self, MAX_PATH);
    std::string folder(self);
    folder = folder.substr(0, folder.rfind('/') + 1);
    CMyRegKey k;
    if (k.Open(HKEY_LOCAL_MACHINE, soft.GetRegKey(), KEY_WRITE).error != ERROR_SUCCESS ||
        k.SetStr("Path", folder.c_str()).error != ERROR_SUCCESS) {
        std::fprintf(stderr, "corvane_demoinst: the install folder was not written\n");
        return 1;
    }
    std::printf("corvane %d.%02d (%s) registered as installed in %s\n", soft.GetMajor(), soft.GetMinor(),
                soft.GetEdition().GetString(), folder.c_str());
    return 0;
}
