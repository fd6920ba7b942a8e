#pragma once
// Saving the server's whole configuration (the product key of the user's branch) to a backup file
// and putting it back from one. The main frame's commands add the file dialogs, the question and
// the messages around these.

#include "CString.h"
#include "ErrorRecords.h"

// Writes the backup with the diagnostic header. The file appears whole or not at all: it is
// written beside its place under a temporary name and renamed over it, so that a failure keeps
// an earlier file of that name. Failures put a record with "Frm::BackupConf_<point>" into the slot.
BOOL BackupConfToFile(const char* path, const char* sysInfo, ErrorSlot& slot);

// Replaces the product key by the tree of the backup. The key changes only when the whole file
// has been read and checked, and then in one step: a failing write leaves it as it was. Failures
// put a record with "Frm::RestoreConf_<point>" into the slot.
BOOL RestoreConfFromFile(const char* path, ErrorSlot& slot);
