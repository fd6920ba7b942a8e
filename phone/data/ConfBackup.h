#pragma once
// The configuration backup file: the whole settings tree of the server behind a short header.
//
//   0      4  N, the length of the header text with its NUL (unsigned, big-endian), 1..500
//   4      N  "KLEV_CFG_V1 ", the writer's diagnostic header, one NUL
//   4 + N  .. the tree as one Bush stream (BushStream.h), to the end of the file
//
// Only the first 12 bytes of the header identify the file; the rest is for people. Both sides
// work on bytes in memory, so that the reader can be checked on any input.

#include "BushPack.h"
#include "WinTypes.h"

#include <cstddef>
#include <vector>

constexpr const char CONF_BACKUP_IDENT[] = "KLEV_CFG_V1 ";
constexpr size_t CONF_BACKUP_IDENT_LEN = sizeof CONF_BACKUP_IDENT - 1;
// The longest header (N) a reader accepts.
constexpr DWORD CONF_BACKUP_MAX_HEADER = 500;
// The largest backup file a restore reads into memory.
constexpr size_t CONF_BACKUP_MAX_FILE = 64u * 1024u * 1024u;

// What building a backup gives.
enum ConfBackupBuild : int {
    CONF_BUILD_OK = 0,
    CONF_BUILD_HEADER_TOO_LONG = 1, // no reader would take the file back
    CONF_BUILD_TREE = 2,            // the tree has no stream form
};

// What reading a backup gives: 0, or the point at which a restore refuses it.
enum ConfBackupRead : int {
    CONF_READ_OK = 0,
    CONF_READ_HEADER_LENGTH = 1, // N is 0 or above the limit
    CONF_READ_NOT_TERMINATED = 2,
    CONF_READ_WRONG_IDENT = 3,
    CONF_READ_BAD_TREE = 4,  // the tree is damaged, or bytes follow it
    CONF_READ_CUT_SHORT = 6, // the file ends inside the length or the header
};

// The file's bytes for the diagnostic header and the tree; out is left empty on failure.
int BuildConfBackup(const char* sysInfo, const BushPack& pack, std::vector<BYTE>& out);

// Reads a whole backup file's bytes into the empty pack. On failure the pack may hold part of
// the tree and must not be used.
int ParseConfBackup(const BYTE* data, size_t len, BushPack& pack);
