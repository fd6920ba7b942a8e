#pragma once
// The three foot-pedal libraries the engine loads by name, as our own built-in modules:
//   "dssusbf.dll"   the USB foot switch: GetFootSWInfo, OpenUSBFootSW, CloseUSBFootSW
//   "dssfsapi.dll"  the serial foot switch: CheckFootSwitch, OpenRSFootSW, CloseRSFootSW
//   "infinity.dll"  the USB foot pedal: StartWatch, StopWatch, GetData
// (LoadLibrary and GetProcAddress of VendorModule.h give their entry points.)
//
// The switch libraries post message 0x5F5 to the window given to the open function with a
// switch code in wParam, once when a pedal goes down (its press code: the pedal's bit, 8, 2
// or 4 for the left, middle and right pedal) and once when it comes up (0x8000 | the bit).
// The switch functions return 2 for success, 0 for failure.
//
// Devices: USB switches are the HID devices of vendor 0x07B4, the USB pedal the HID device
// 0x05F3:0x00FF (through hidapi); the serial switch is on the port "SelectComPorts" names
// ("COM1" ... "COM4" = /dev/ttyS0 ... ttyS3) in the current user's key
// "Software\Olympus\DSSPlayerPro\Transcription Module\FootSW", 9600 baud 8N1, each byte
// it sends being the set of pedals down. Virtual pedals (PedalVirtual.h) come first.

#include "WinTypes.h"

// The message the switch libraries post.
#define WM_FCVENDORMSG 0x5F5
// Result of the switch functions.
constexpr int FOOTSW_OK = 2;
constexpr int FOOTSW_FAIL = 0;
// The release flag of a switch code.
constexpr UINT FOOTSW_RELEASE = 0x8000;

// The key that selects the serial switch's port and the connection.
#define FOOTSW_REG_KEY "Software\\Olympus\\DSSPlayerPro\\Transcription Module\\FootSW"

extern "C" {
using PFN_GetFootSWInfo = int (*)(int* count);
using PFN_OpenUSBFootSW = int (*)(HWND wnd, int index);
using PFN_CloseUSBFootSW = int (*)(int index);
using PFN_CheckFootSwitch = int (*)(int* value);
using PFN_OpenRSFootSW = int (*)(HWND wnd);
using PFN_CloseRSFootSW = int (*)();
using PFN_StartWatch = BOOL (*)(int kind, int period, int reportSize, int* watch);
using PFN_StopWatch = BOOL (*)(int* watch);
using PFN_GetData = BOOL (*)(int* watch, BYTE* buffer, int size, int* got);
}

namespace dict::vendor {
// The switch code of a change of the pedal bit (1, 2, 4 or 8).
inline UINT SwitchCode(UINT bit, bool down) {
    return down ? bit : (FOOTSW_RELEASE | bit);
}
// The codes to post for a change of the set of pedals down, in bit order: releases first,
// then presses.
int SwitchCodes(UINT before, UINT after, UINT* codes, int max);

// The entry points themselves (the module table hands them out).
int GetFootSWInfo(int* count);
int OpenUSBFootSW(HWND wnd, int index);
int CloseUSBFootSW(int index);
int CheckFootSwitch(int* value);
int OpenRSFootSW(HWND wnd);
int CloseRSFootSW();
BOOL StartWatch(int kind, int period, int reportSize, int* watch);
BOOL StopWatch(int* watch);
BOOL GetData(int* watch, BYTE* buffer, int size, int* got);
} // namespace dict::vendor
