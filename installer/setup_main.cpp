// setup: installs the telephone dictation product from the folder it lies in (its distribution):
// a wizard copies the files, registers the engine, makes the menu entries and writes the settings.

#include "InPackApp.h"

int main(int argc, char** argv) {
    CInPackApp app;
    return AfxWinMain(argc, argv);
}
