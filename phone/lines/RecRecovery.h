#pragma once
// What a server killed in a call leaves in the users' folders, filed at the next start.

#include "WavRepair.h"

class CUsers;

// At the server's start, before any line answers: every recording a server killed in a call (or
// a call whose save failed) left under its "Active-" name in a user's folders gets the header of
// its audio and is filed as that user's recording (the name without the prefix), marked as
// recovered in the event log, with the jobs that follow a save (alert, e-mail, copies). A file
// without any audio is removed. The rename is the step that files it: a recording is filed once,
// whenever the server is stopped. First the copies that a killed run had pending are taken into
// the retry queues (TakeOverPendingCopies). Returns the number of recordings filed.
int RecoverActiveRecordings(CUsers& users);
