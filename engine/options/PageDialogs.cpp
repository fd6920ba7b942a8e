/*
 * Runs the windows behind the Options pages' buttons and reduces each modal result to TRUE or
 * FALSE. The two foot control calls fill a local struct from the caller's values, let the window
 * work on it and copy it back only after OK or Finish, so cancelling leaves those values as they
 * were. The other windows are given the caller's objects directly, except for the sound activation
 * wizard, which gets copies.
 */
#include "PageDialogs.h"

#include "APausePlayDlg.h"
#include "AudWizSheet.h"
#include "AdvPlayDlg.h"
#include "PedalFuncDlg.h"
#include "DlgHelpers.h"
#include "FCWizSheet.h"
#include "StandWizSheet.h"

#include "WinApp.h"
#include "optionsres.h"
#include "wizardsres.h"

BOOL RunPedalFuncDlg(CWnd* parent, const CString& edition, int pedalCount, double& backStep, double& forwStep,
                     double& backSpeed, double& forwSpeed, double& stopStep, int pedalFunc[5]) {
    // The dialog keeps a reference to this struct, so it must live until DoModal has returned.
    PedalFuncValues v;
    v.backStep = backStep;
    v.forwStep = forwStep;
    v.backSpeed = backSpeed;
    v.forwSpeed = forwSpeed;
    v.stopStep = stopStep;
    // All five entries make the round trip, so those the dialog does not touch come back
    // unchanged.
    for (int i = 0; i < 5; ++i)
        v.pedalFunc[i] = pedalFunc[i];
    CPedalFuncDlg dlg(parent, edition, pedalCount, v);
    if (dlg.DoModal() != IDOK)
        return FALSE;
    backStep = v.backStep;
    forwStep = v.forwStep;
    backSpeed = v.backSpeed;
    forwSpeed = v.forwSpeed;
    stopStep = v.stopStep;
    for (int i = 0; i < 5; ++i)
        pedalFunc[i] = v.pedalFunc[i];
    return TRUE;
}

BOOL RunAdvPlayDlg(CWnd* parent, CWDevSet& playSet) {
    CAdvPlayDlg dlg(parent, playSet);
    return dlg.DoModal() == IDOK;
}

BOOL RunAPausePlayDlg(CWnd* parent, double& playSec, double& pauseSec, double& stepSec) {
    CAPausePlayDlg dlg(parent, playSec, pauseSec, stepSec);
    return dlg.DoModal() == IDOK;
}

BOOL RunAudioWizard(CWnd* parent, CWSchem& scheme, CAppOptProf& options) {
    CAudWizSheet sheet(parent, scheme, options);
    // without a recording device the wizard has nothing to tune
    if (sheet.GetPageCount() == 0) {
        AfxMessageBox(IDS_AW_NO_DEVICE, MB_OK | MB_ICONINFORMATION);
        return FALSE;
    }
    return sheet.DoModal() == ID_WIZFINISH;
}

BOOL RunSndActWizard(CWnd* parent, double& level, CWDevSet& playSet, CWSchem& scheme, CWDevSet& recSet,
                     const CString& tempFolder, const SndActWizParams& params) {
    StandWizParams p;
    p.play = playSet;
    p.scheme = scheme;
    p.rec = recSet;
    p.folder = tempFolder;
    // The members are filled by position, so the order must match StandParams. The cast is needed
    // because braces do not allow a narrowing conversion from double to DWORD.
    p.analysis = StandParams{params.sizeWnd, params.sizeAtom,  params.noisePeak,
                             params.level,   params.sizePause, static_cast<DWORD>(params.threshold)};
    double found = 0.0;
    const int end = dict::options::RunStandWizard(dict::options::SafeOwner(parent), p, &found);
    level = found;
    // A level of 0.0 stands for "none found", so Finish alone is not enough for TRUE.
    return end == ID_WIZFINISH && found != 0.0;
}

BOOL RunFootCtrlWizard(CWnd* parent, CFootMap* map, const std::vector<FootFound>& devices, int& devId,
                       CString& devName, int& pedalCount, int pedalMap[5]) {
    // the connection stays open in the program's pedal map after the wizard
    static CFootMap own;
    FCWizValues v;
    v.devices = devices;
    v.devId = devId;
    v.devName = devName;
    v.pedals = pedalCount;
    for (int i = 0; i < 5; ++i)
        v.pedalMap[i] = pedalMap[i];
    // A null map selects the static one above, so its connection outlives this call.
    CFCWizSheet sheet(parent, v, map ? *map : own);
    if (sheet.DoModal() != ID_WIZFINISH)
        return FALSE;
    devId = v.devId;
    devName = v.devName;
    pedalCount = v.pedals;
    for (int i = 0; i < 5; ++i)
        pedalMap[i] = v.pedalMap[i];
    return TRUE;
}
