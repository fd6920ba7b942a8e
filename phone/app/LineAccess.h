#pragma once
// The application's way to its lines: the line application's array walked by index, and its two
// whole-set operations. The line list, the main frame and start-up use only these.

#include "WinTypes.h"

class TD;

// The number of lines, and the line at a device index (null outside the array).
int LineCount();
TD* LineAt(int index);
// The line whose timer key is key (null when none has it).
TD* LineByTimerKey(int key);
// Ends every line and opens the lines anew (TRUE on success; a failure leaves its record in the
// application's error slot).
BOOL LinesInitialize();
// Ends every line (calls in progress are stopped and saved) and shuts the line application down.
void LinesReset();
// Creates and destroys the line application object.
void CreateLineApp();
void DestroyLineApp();
