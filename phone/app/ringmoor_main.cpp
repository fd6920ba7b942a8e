// ringmoor: the telephone dictation server. It opens the voice-modem lines, answers calls and
// lets callers record and file dictation through one engine process per line.

#include "App.h"

int main(int argc, char** argv) {
    App app;
    return AfxWinMain(argc, argv);
}
