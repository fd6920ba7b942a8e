#pragma once
// The joystick API: device count, capabilities and the button and axis state of a joystick,
// on the Linux joystick interface (/dev/input/js0 ... js15). A virtual joystick under the
// layer's runtime folder (see JoyVirtual.h) takes the place of the device of its index.

#include "MmSystem.h"

#define JOYERR_NOERROR 0
#define JOYERR_PARMS 165
#define JOYERR_NOCANDO 166
#define JOYERR_UNPLUGGED 167

#define JOYSTICKID1 0
#define JOYSTICKID2 1

#define JOY_BUTTON1 0x0001
#define JOY_BUTTON2 0x0002
#define JOY_BUTTON3 0x0004
#define JOY_BUTTON4 0x0008

#define MAX_JOYSTICKOEMVXDNAME 260

struct JOYCAPS {
    WORD wMid;
    WORD wPid;
    CHAR szPname[MAXPNAMELEN];
    UINT wXmin, wXmax, wYmin, wYmax, wZmin, wZmax;
    UINT wNumButtons;
    UINT wPeriodMin, wPeriodMax;
    UINT wRmin, wRmax, wUmin, wUmax, wVmin, wVmax;
    UINT wCaps;
    UINT wMaxAxes, wNumAxes, wMaxButtons;
    CHAR szRegKey[MAXPNAMELEN];
    CHAR szOEMVxD[MAX_JOYSTICKOEMVXDNAME];
};
using LPJOYCAPS = JOYCAPS*;
using JOYCAPSA = JOYCAPS;

struct JOYINFO {
    UINT wXpos, wYpos, wZpos;
    UINT wButtons;
};
using LPJOYINFO = JOYINFO*;

// The number of joystick slots (16); a slot may be empty.
UINT joyGetNumDevs();
// JOYERR_PARMS for an index out of range, a null record or a size other than the record's;
// MMSYSERR_NODRIVER for an empty slot.
MMRESULT joyGetDevCaps(UINT_PTR id, LPJOYCAPS caps, UINT size);
// JOYERR_PARMS for an index out of range or a null record; JOYERR_UNPLUGGED when no joystick
// is there (or it went away).
MMRESULT joyGetPos(UINT id, LPJOYINFO info);
