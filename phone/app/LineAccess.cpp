/*
 * Forwards requests about the lines to the object theTapiDevs points to, answering 0, null or
 * FALSE while that pointer is null.
 */
#include "LineAccess.h"

#include "TD.h"
#include "TapiDevs.h"

#include <memory>

namespace {
std::unique_ptr<CTapiDevs> g_lineApp;
}

void CreateLineApp() {
    // A second call keeps the existing object and its lines.
    if (!g_lineApp)
        g_lineApp = std::make_unique<CTapiDevs>();
}

void DestroyLineApp() {
    g_lineApp.reset();
}

int LineCount() {
    return theTapiDevs ? theTapiDevs->GetSize() : 0;
}

TD* LineAt(int index) {
    return theTapiDevs ? theTapiDevs->GetAt(index) : nullptr;
}

TD* LineByTimerKey(int key) {
    return theTapiDevs ? theTapiDevs->FindByTimerKey(key) : nullptr;
}

BOOL LinesInitialize() {
    return theTapiDevs ? theTapiDevs->DevInitialize() : FALSE;
}

void LinesReset() {
    if (theTapiDevs)
        theTapiDevs->ResetDevs();
}
