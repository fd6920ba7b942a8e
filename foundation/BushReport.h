#pragma once
// The Bush report: a readable dump of a pack, appended to a text file (the trace
// files). Bytes of bin_enc values are never written. Values of password nodes are
// masked as well: a node counts as a password node when its name, or the name of a pack
// node above it, contains "passw" or "pwd" in any case ("Password", "UserPwd",
// "PASSWD"...); its strings and integers are shown as ******** and its byte blocks by
// their lengths only.

#include "BushPack.h"

#include <cstdio>

// Writes the report of the pack to out at depth 0 (with the begin and end lines) or as the
// nested part of a deeper report. With a non-empty path at depth 0 the file is opened with
// mode "w+" (created or emptied), written and closed instead. Result 0, or -1 when the file
// cannot be opened or the pack is null.
int BushReportPack(const BushPack* pack, const char* path, FILE* out, int depth);

// true when a node of that name holds a password (see above)
bool BushIsPasswordName(const char* name);
