// vantrel: removes the telephone dictation product that setup installed, from the folder it lies
// in, and leaves a script that removes vantrel itself once it has ended.

#include "UnPackApp.h"

int main(int argc, char** argv) {
    CUnPackApp app;
    return AfxWinMain(argc, argv);
}
