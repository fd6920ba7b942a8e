#pragma once
// The edition this build of corvane is: chosen when the build is configured
// (cmake -DCORVANE_EDITION=<code>, default DOMSE). The product record carries it as
// "EDITION_<code>", and every edition rule reads it from there at run time:
//
//   DOMSE                the engine delivered with the telephone server: automation only,
//                        a start by hand is refused ("The program cannot be started manually.")
//   LUNT, KELM, MOSK     interactive recorders without voice-modem lines, with DSS files
//   ALKOR, EVLAN, GUNT   interactive recorders whose wave schemes are checked at start-up
//   FOTRA                the player: no recording when started by hand
//
// Code above the application (the main view) reads the edition from the option store
// (CAppOptProf::GetEdition, set by the application at start-up), not from this header.

#ifndef CORVANE_EDITION_CODE
#define CORVANE_EDITION_CODE "EDITION_DOMSE"
#endif

namespace dict::app {
// "EDITION_<code>" of this build.
constexpr const char* kBuildEdition = CORVANE_EDITION_CODE;
// The edition that may run only under automation.
constexpr const char* kAutomationOnlyEdition = "EDITION_DOMSE";
} // namespace dict::app
