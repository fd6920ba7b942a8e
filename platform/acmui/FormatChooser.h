#pragma once
// The codec format chooser behind acmFormatChoose: a dialog with the format tags and the
// formats of the chosen tag that the codec manager offers under the caller's restrictions.

#include "MsAcm.h"

#include <functional>
#include <string>
#include <vector>

namespace dict::acmui {
// One format the chooser offers.
struct FormatChoice {
    std::vector<BYTE> format; // the WAVEFORMATEX with its extra bytes
    std::string tagName;
    std::string details;
};

// The formats acmFormatEnum offers for the structure's restrictions (fdwEnum, pwfxEnum).
std::vector<FormatChoice> OfferedFormats(const ACMFORMATCHOOSE& fc);

// Shows the chooser; MMSYSERR_NOERROR with the choice in pwfx, szFormatTag and szFormat,
// ACMERR_CANCELED when the user cancelled, ACMERR_NOTPOSSIBLE when the choice does not fit.
MMRESULT ChooseFormat(LPACMFORMATCHOOSE fc);

// Puts ChooseFormat into the codec manager's acmFormatChoose.
void InstallFormatChooser();

// Tests answer the chooser here instead of showing it: the index of the chosen offer (given
// the offers and the index the dialog would start on, -1 for none), or -1 for Cancel.
using ChooserAnswer = std::function<int(const std::vector<FormatChoice>& offers, int initial)>;
void SetChooserHook(ChooserAnswer hook);
} // namespace dict::acmui
