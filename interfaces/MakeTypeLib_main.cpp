// Writes the engine's type library file: murcore_mktlb <path>.
#include "IMurCore.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: murcore_mktlb <file.tlb>\n");
        return 2;
    }
    if (!dict::com::WriteTypeLibFile(MurCoreTypeLib(), argv[1])) {
        std::fprintf(stderr, "murcore_mktlb: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
