#pragma once
// The names of the prompt sound files, exactly as the lines ask for them (file systems here tell
// case apart): the system prompts of "SndSys" and the digit sounds of "SndDigit", each
// name + ".wav". The build speaks every one of them (tools/make_prompts.py); the product table
// lists them per version.

constexpr const char* PROMPT_SOUND_FOLDER = "SndSys";
constexpr const char* DIGIT_SOUND_FOLDER = "SndDigit";

inline constexpr const char* kDigitSounds[] = {"snd0", "snd1", "snd2", "snd3", "snd4", "snd5", "snd6",
                                               "snd7", "snd8", "snd9", "snda", "sndb", "sndc", "sndd"};
inline constexpr int kDigitSoundsCount = 14;

// 1.00 shipped 24 prompts.
inline constexpr const char* kPromptSounds100[] = {
    "Abandon",     "BeepEOF",      "BeepRec",   "BeepRecPause", "BeginRecording", "Closed",
    "Digits",      "Error",        "FileName",  "InvalidFile",  "InvalidId",      "InvalidOpt",
    "InvalidPass", "LimitSize",    "LimitTime", "NewFile",      "NoPrevRecorded", "Options",
    "Password",    "PlayFileName", "Saved",     "SignOff",      "UserId",         "Welcome"};
inline constexpr int kPromptSounds100Count = 24;

// 1.20: the 36 system prompts and the eight template prompts.
inline constexpr const char* kPromptSounds120[] = {
    "Abandon",         "AccessDenied",  "BeepEOF",        "BeepRec",      "BeepRecPause",   "BeginRecording",
    "Closed",          "Digits",        "Error",          "FileName",     "FileNameExist",  "Help",
    "InvalidDigits",   "InvalidFile",   "InvalidId",      "InvalidOpt",   "InvalidPass",    "LimitSize",
    "LimitSizeBefRec", "LimitTime",     "MaxNumExceeded", "NewFile",      "NoPrevRecorded", "Options",
    "OptionsAll",      "OptionsListen", "OptionsRec",     "OptionsReRec", "Password",       "Paused",
    "PlayFileName",    "Priority",      "Prompt0",        "Prompt1",      "Prompt2",        "Prompt3",
    "Prompt4",         "Prompt5",       "Prompt6",        "Prompt7",      "Saved",          "SignOff",
    "UserId",          "Welcome"};
inline constexpr int kPromptSounds120Count = 44;
