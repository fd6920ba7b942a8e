// The telephone dictation product's table: this build is 1.20, edition "EDITION_HOSKAR"; the table
// keeps the records of 1.00 and 1.20, whose file lists name the programs, the help and reference
// files and the prompt sounds an installation holds.
#include "SoftInst.h"

#include "PromptNames.h"

namespace {
// Both records share everything but the version, build, features and file list.
CSoftVer CommonRecord(int major, int minor, int build) {
    CSoftVer v = MakeSoftVer(major, minor, build, "EDITION_HOSKAR", "Ringmoor", "Quorvan", "Ringmoor");
    // the help's index files and the logs and backups left in the program folder are stale after
    // an upgrade as well as after an uninstall
    v.cleanup = {{"ringmoor.gid", SOFTCLEAN_UPGRADE},
                 {"ringmoor.fts", SOFTCLEAN_UPGRADE},
                 {"*.log", SOFTCLEAN_UPGRADE},
                 {"*.bak", SOFTCLEAN_UPGRADE}};
    // program files carry no ".exe" here; the shortcuts are desktop entries
    v.shortcuts = {{"ringmoor", "Ringmoor.desktop"},
                   {"vantrel", "Uninstall.desktop"},
                   {"ringmoor.hlp", "On-Line Help.desktop"},
                   {"readme.txt", "ReadMe.desktop"},
                   {"ReferenceCard.doc", "One-page user reference file.desktop"},
                   {"WalletReference.pdf", "Wallet user reference cart.desktop"}};
    v.classes = {{"Quorvan_Hoskar_Class", SOFTCLASS_MAIN}};
    v.askUsage = FALSE;
    v.defComReg = 0;
    v.defComSet = 0;
    v.defAccess = 0;
    v.files = {{"ringmoor", SOFTFILE_MAIN},
               {"vantrel", SOFTFILE_UNINSTALL},
               {"license.txt", SOFTFILE_LICENCE},
               {"ringmoor.hlp", 0},
               {"ringmoor.cnt", 0},
               {"readme.txt", 0},
               {"corvane", SOFTFILE_COMSERVER},
               {"corvane.tlb", 0},
               {"ringmoor.doc", 0},
               {"ReferenceCard.doc", 0},
               {"WalletReference.pdf", 0}};
    return v;
}

void AddSounds(CSoftVer& v, const char* const* digits, int digitCount, const char* const* prompts,
               int promptCount) {
    for (int i = 0; i < digitCount; ++i)
        v.files.push_back({CString(DIGIT_SOUND_FOLDER) + "/" + digits[i] + ".wav", 0});
    for (int i = 0; i < promptCount; ++i)
        v.files.push_back({CString(PROMPT_SOUND_FOLDER) + "/" + prompts[i] + ".wav", 0});
}
} // namespace

CSoftInst::CSoftInst() {
    m_major = 1;
    m_minor = 20;
    m_edition = "EDITION_HOSKAR";

    CSoftVer v100 = CommonRecord(1, 0, 0);
    v100.description = "- allows for phone-in dictation over standard phone lines\r\n"
                       "- users can record new files, playback previous recordings, and update previous "
                       "recordings\r\n"
                       "- audio file names can be assigned automatically or specified by the person leaving "
                       "the dictation\r\n"
                       "- recording controls include FF, REW, Pause and Play\r\n"
                       "- recording are saved using standard Windows compression facilities\r\n";
    AddSounds(v100, kDigitSounds, 10, kPromptSounds100, kPromptSounds100Count);

    CSoftVer v120 = CommonRecord(1, 20, 4);
    v120.description =
        "- allows for phone-in dictation over standard phone lines\r\n"
        "- users can record new files, playback previous recordings, and update previous "
        "recordings\r\n"
        "- audio file names can be assigned automatically or specified by the person leaving "
        "the dictation\r\n"
        "- customizable file names and folders for storing recordings\r\n"
        "- logging information can be written to a log file\r\n"
        "- limits can be set to control the length of recordings and the amount of user data\r\n"
        "- allows for anonymous users and eliminates the need to set up user accounts\r\n"
        "- recording controls include FF, REW, Pause and Play\r\n"
        "- recording are saved using standard Windows compression facilities\r\n";
    AddSounds(v120, kDigitSounds, kDigitSoundsCount, kPromptSounds120, kPromptSounds120Count);

    m_versions.clear();
    m_versions.push_back(std::move(v100));
    m_versions.push_back(std::move(v120));

    m_abbreviation = "ringmoor";
    m_rights = "Copyright (C) Quorvan. All rights reserved.";
    m_company = "Quorvan";
    m_webSite = "https://www.quorvan.example";
    m_productsPage = "https://www.quorvan.example/products";
}
