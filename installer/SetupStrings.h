/*
 * Gives the wizard's code compile-time numbers for its texts and one shared spelling of the two
 * prompt folder names, so neither is repeated as a literal where it is used.
 */
#pragma once
// String ids of the setup wizard (resources/setup/setup.txt).

constexpr unsigned IDS_SETUP_OLD_WINDOWS = 62100;
// Each id is a constant of its own, so the compiler accepts two with the same value, and both
// would then name one text.
constexpr unsigned IDS_SETUP_TITLE = 62101;
constexpr unsigned IDS_SETUP_IN_USE = 62102;
constexpr unsigned IDS_SETUP_NO_ADMIN = 62103;
constexpr unsigned IDS_SETUP_RUNNING = 62104;
constexpr unsigned IDS_SETUP_NEWER = 62105;
constexpr unsigned IDS_SETUP_BAD_DISTRIBUTION = 62106;
constexpr unsigned IDS_SETUP_REINSTALL = 62107;
constexpr unsigned IDS_SETUP_CONFIRM_EXIT = 62108;
constexpr unsigned IDS_SETUP_LICENSE_READ_ERROR = 62109;
constexpr unsigned IDS_SETUP_NO = 62110;
constexpr unsigned IDS_SETUP_YES = 62111;
constexpr unsigned IDS_SETUP_FINISH = 62112;
constexpr unsigned IDS_SETUP_BROWSE_TITLE = 62113;
constexpr unsigned IDS_SETUP_BAD_FOLDER = 62114;
constexpr unsigned IDS_SETUP_INFO_REINSTALL = 62115;
constexpr unsigned IDS_SETUP_INFO_UPGRADE = 62116;
constexpr unsigned IDS_SETUP_INFO_BACKUP = 62117;
constexpr unsigned IDS_SETUP_SUM_USAGE = 62118;
constexpr unsigned IDS_SETUP_SUM_COMMON = 62119;
constexpr unsigned IDS_SETUP_SUM_ALL_USERS = 62120;
constexpr unsigned IDS_SETUP_SUM_FULL = 62121;
constexpr unsigned IDS_SETUP_SUM_READONLY = 62122;
constexpr unsigned IDS_SETUP_SUM_EACH_USER = 62123;
constexpr unsigned IDS_SETUP_SUM_SINGLE = 62124;
constexpr unsigned IDS_SETUP_SUM_ONE_USER = 62125;
constexpr unsigned IDS_SETUP_SUM_DEST = 62126;
constexpr unsigned IDS_SETUP_REG_FAILED = 62127;
constexpr unsigned IDS_SETUP_REG_TIMEOUT = 62128;
constexpr unsigned IDS_SETUP_UNTRUSTED = 62129;
constexpr unsigned IDS_SETUP_RIGHTS = 62130;
constexpr unsigned IDS_SETUP_USAGE_HELP = 62131;
// The ids run without a gap from 62100 to this one, which leaves 62133 as the next number unused
// here.
constexpr unsigned IDS_SETUP_FOLDER_REFUSED = 62132;

// The prompt folder an install keeps a copy of, and the copy.
constexpr const char* kPromptFolderName = "SndSys";
constexpr const char* kPromptBackupName = "SndSys_bak";
