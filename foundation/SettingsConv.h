#pragma once
// Conversion of the engine's stored options from older registry layouts, run at every
// interactive start before the option store is loaded; and the move of the profiles
// between the user's and the machine's branch when the installation's choice of one
// option set for all users changed.
//
// The application object's ConvRegistry, GetVerOption, MoveProfiles, MovePackInReg and
// TestRegAccess delegate to the functions here (their location tags name the application).
//
// Every key is written through the Bush registry image, which builds the new tree beside
// the old one and swaps it in; a step's writes and deletions are one registry
// transaction, so a failed step leaves its keys as they were. The layout version is
// recorded only when every step succeeded (a failed conversion is tried again at the
// next start), and the sharing mode only when the profiles were moved.

#include "BushPack.h"
#include "CString.h"
#include "WinTypes.h"

#include <functional>

// What the start-up conversion needs to know of the running program.
struct SettingsConvParams {
    CString productKey; // "Software\<company>\<product>"
    CString edition;    // the product record's edition code ("EDITION_ALKOR" ...)
    int curMajor = 0;   // the installed (current) version
    int curMinor = 0;
    int installedComSet = 0; // the installation's option sharing (1 one set for all users)
    int installedComReg = 0; // the installation's usage mode
    CString programName;     // the program the administrator must start (message 58901)
    // Called after each failure with the error record filled (the application's error report).
    std::function<void()> report;
};

// The whole conversion at start-up; failures are reported one by one and never stop start-up.
void ConvRegistry(const SettingsConvParams& params);

// The stored layout version (0.0 when nothing is stored); FALSE when OptionVersion cannot be
// read for another reason than its absence.
BOOL GetVerOption(const char* productKey, int& major, int& minor);

// Layout steps (HKEY_CURRENT_USER unless said otherwise); TRUE, or FALSE with the error record set.
BOOL ConvRegistryALKOR_10_20(const char* productKey);
BOOL ConvRegistryALKOR_20_21(const char* productKey);
BOOL ConvRegistryALKOR_21_22(const char* productKey);
// In the machine branch when storedComSet is 1; programName goes into the administrator message.
BOOL ConvRegistryALKOR_22prof(const char* productKey, int storedComSet, const char* programName = "");
BOOL ConvRegistryALKOR_22_22a(const char* productKey, int storedComSet, const char* programName = "");

// Converts one profile's Options to the 2.20a layout in place (also used for imported profiles).
void ConvOptions22a(BushPack* profPack);

// Moves the Profiles tree from the branch of the stored sharing mode to that of the installed one
// (1 machine, 0 user). The trace and path options of the user go to or come from the user's own
// branch. An existing destination is never overwritten and the machine's tree is never deleted.
BOOL MoveProfiles(const char* productKey, int storedComSet, int installedComSet);

// Copies a key with everything below it to another place and deletes the source. A destination
// that exists already is left alone (nothing is moved, TRUE); a source in the machine branch is
// shared by all users and is kept. `adjust` may change the tree between loading and saving.
BOOL MovePackInReg(HKEY srcRoot, const char* srcPath, HKEY dstRoot, const char* dstPath,
                   const std::function<BOOL(BushPack&)>& adjust = {});

// FALSE only when the product key in that branch (1 machine) cannot be opened for writing
// because access is denied.
BOOL TestRegAccess(const char* productKey, int commonSet);
