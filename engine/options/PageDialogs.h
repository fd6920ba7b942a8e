#pragma once
// The dialogs and wizards that buttons of the Options pages open. Each call runs its window
// modally over the page and works on the values the page hands it: they change only when
// the call returns TRUE (OK, or Finish for a wizard).

#include "CString.h"
#include "FootMap.h"
#include "MapWDevSet.h"
#include "MapWSchem.h"
#include "WinTypes.h"

#include <vector>

class CWnd;
class CAppOptProf;

// "Pedal Functions": the step sizes and wind speeds and the function of each pedal
// (entries 1, 2 and 3 of the five belong to the left, middle and right pedal; with two
// pedals the middle entry is left alone). The edition picks the template.
BOOL RunPedalFuncDlg(CWnd* parent, const CString& edition, int pedalCount, double& backStep, double& forwStep,
                     double& backSpeed, double& forwSpeed, double& stopStep, int pedalFunc[5]);

// "Advanced Playback Settings": whether and which mixer device belongs to the playback
// device set.
BOOL RunAdvPlayDlg(CWnd* parent, CWDevSet& playSet);

// "Playback with automatic pauses": seconds of continuous playback, of each pause and of the
// step back after a pause.
BOOL RunAPausePlayDlg(CWnd* parent, double& playSec, double& pauseSec, double& stepSec);

// The Audio Wizard: tunes a copy of the scheme (device, line, volume, format) with the
// option store's scheme map and hands it back on Finish.
BOOL RunAudioWizard(CWnd* parent, CWSchem& scheme, CAppOptProf& options);

// Analysis parameters of the Sound Activation Wizard, in order: big interval, small interval
// and threshold (the page's SBSizeWnd, SBSizeAtom, SBNoisePeak), then level 0.0, pause
// size 1.0 and threshold 0.
struct SndActWizParams {
    double sizeWnd;
    double sizeAtom;
    double noisePeak;
    double level;
    double sizePause;
    double threshold;
};

// The Sound Activation Wizard with the devices recording would use; on Finish `level`
// receives the trigger level it found (0.0 when it found none).
BOOL RunSndActWizard(CWnd* parent, double& level, CWDevSet& playSet, CWSchem& scheme, CWDevSet& recSet,
                     const CString& tempFolder, const SndActWizParams& params);

// The Foot Control Wizard: chooses one of the present foot controls, connects it through the
// program's pedal map (null: a map of the wizard's own) and learns the code each pedal sends;
// on Finish the device, its pedal count and the pedal map.
BOOL RunFootCtrlWizard(CWnd* parent, CFootMap* map, const std::vector<FootFound>& devices, int& devId,
                       CString& devName, int& pedalCount, int pedalMap[5]);
