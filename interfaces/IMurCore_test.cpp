// The slot and DISPID contract of the engine interface, as one table, and the type library
// that is built from it.
#include "IMurCore.h"

#include <gtest/gtest.h>

namespace {

// One expected member, used for methods and events alike. Events have no slot, so their rows carry
// -1 there, and no test reads it.
struct Row {
    int slot;
    const char* name;
    DISPID dispid;
};

// Written out by hand instead of being derived from MURCORE_METHODS, so that a row moved, renamed
// or renumbered there fails the test. A deliberate addition to the interface needs a row at the
// end here too, and the counts of 71 below raised.
const Row kContract[] = {
        {7, "GetWaveDevs", 1},
        {8, "GetTapiDevs", 2},
        {9, "GetMixerDevs", 3},
        {10, "GetMixerLines", 4},
        {11, "ChooseWaveFormat", 5},
        {12, "GetFormatTagName", 6},
        {13, "GetFormatName", 7},
        {14, "RunStandWiz", 8},
        {15, "SetTempFolder", 9},
        {16, "SetWaveRecDev", 10},
        {17, "SetMixerRecDev", 11},
        {18, "SetMixerRecLine", 12},
        {19, "SetUseMixerRecDev", 13},
        {20, "get_Record", 14},
        {21, "put_Record", 14},
        {22, "SetWaveFormat", 15},
        {23, "SetNoiseLevel", 16},
        {24, "SetAutoSaveFolder", 17},
        {25, "SetAutoSavePrefix", 18},
        {26, "SetAutoSaveNaming", 19},
        {27, "SetSoundAct", 20},
        {28, "SetToneDetect", 21},
        {29, "SetPauseSize", 22},
        {30, "SetToneSize", 23},
        {31, "SetPauseMode", 24},
        {32, "SetSkipParts", 25},
        {33, "SetAutoSave", 26},
        {34, "OpenFile", 27},
        {35, "CloseFile", 28},
        {36, "GetFilePath", 29},
        {37, "get_ExtComment", 30},
        {38, "put_ExtComment", 30},
        {39, "SetRecComment", 31},
        {40, "GetRecTimes", 32},
        {41, "SetToneFreq1", 33},
        {42, "SetToneFreq2", 34},
        {43, "SetToneTolerance", 35},
        {44, "GetErrInfo", 36},
        {45, "SetPlayDev", 37},
        {46, "SetMixerPlayDev", 38},
        {47, "SetUseMixerPlayDev", 39},
        {48, "GetErrInfoExt", 40},
        {49, "SaveFile", 41},
        {50, "SaveAs", 42},
        {51, "NewFile", 43},
        {52, "get_Play", 44},
        {53, "put_Play", 44},
        {54, "get_Pause", 45},
        {55, "put_Pause", 45},
        {56, "get_Position", 46},
        {57, "put_Position", 46},
        {58, "MoveBegin", 47},
        {59, "MoveEnd", 48},
        {60, "StepBack", 49},
        {61, "StepForward", 50},
        {62, "SetStepValue", 51},
        {63, "SetRecMode", 52},
        {64, "SetTailSize", 53},
        {65, "SetDelTail", 54},
        {66, "get_TrayIcon", 55},
        {67, "put_TrayIcon", 55},
        {68, "GetRecBytes", 56},
        {69, "GetRecParts", 57},
        {70, "GetRecSeconds", 58},
        {71, "get_RecVolume", 59},
        {72, "put_RecVolume", 59},
        {73, "AppendFile", 60},
        {74, "ResetDataFile", 61},
        {75, "SetMinSize", 62},
        {76, "SetAbandonTime", 63},
        {77, "SetSkipEnd", 64},
};

TEST(MurCoreContract, SlotsNamesAndDispidsAreTheContract) {
    // Methods sets n to the number of entries that the macro table produced.
    std::size_t n = 0;
    const dict::com::MethodEntry* m = IMurCore_Marshal::Methods(n);
    // Both sizes are asserted, not merely expected: the loop indexes the two arrays with the same
    // i and would run past the shorter one.
    ASSERT_EQ(n, 71u);
    ASSERT_EQ(std::size(kContract), n);
    for (std::size_t i = 0; i < n; ++i) {
        // Checks the table against itself: its slots must rise by one from 7, so that position i
        // stands for slot 7 + i. For i = 14 that is slot 21, put_Record.
        EXPECT_EQ(static_cast<int>(7 + i), kContract[i].slot);
        EXPECT_STREQ(m[i].name, kContract[i].name) << kContract[i].slot;
        EXPECT_EQ(m[i].dispid, kContract[i].dispid) << kContract[i].name;
    }
    // The generated constants at both ends and behind some of the property pairs. A method's slot
    // is its DISPID plus 6, plus one for each property before it: GetErrInfo is 36 + 6 + 2 = 44,
    // after Record and ExtComment, and AppendFile is 60 + 6 + 7 = 73.
    EXPECT_EQ(IMurCore_Slots::Slot_GetWaveDevs, 7u);
    EXPECT_EQ(IMurCore_Slots::Slot_put_Record, 21u);
    EXPECT_EQ(IMurCore_Slots::Slot_GetErrInfo, 44u);
    EXPECT_EQ(IMurCore_Slots::Slot_AppendFile, 73u);
    EXPECT_EQ(IMurCore_Slots::Slot_SetSkipEnd, 77u);
}

// The events, told apart by DISPID only.
const Row kEvents[] = {
        {-1, "OnErrorEvent", 1},      {-1, "OnStopPlayEvent", 2},    {-1, "OnStopRecEvent", 3},
        {-1, "OnStartPlayEvent", 4},  {-1, "OnStartRecEvent", 5},    {-1, "OnTrayCloseEvent", 6},
        {-1, "OnTrayRecEvent", 7},    {-1, "OnTrayStopEvent", 8},    {-1, "OnSoundPartEvent", 9},
        {-1, "OnAutoSaveEvent", 10},  {-1, "OnSoundPauseEvent", 11}, {-1, "OnSoundResumeEvent", 12},
        {-1, "OnAbandonEvent", 13},
};

TEST(MurCoreContract, TypeLibraryCarriesTheInterfacesAndEvents) {
    dict::com::TypeLibDesc back;
    // The description goes through its text form and back, so the checks below cover FormatTypeLib
    // and ParseTypeLib as well as MurCoreTypeLib. A failed parse ends the test, as back would then
    // hold nothing worth comparing.
    ASSERT_TRUE(dict::com::ParseTypeLib(dict::com::FormatTypeLib(MurCoreTypeLib()), back));
    EXPECT_EQ(back.libid, LIBID_MurCoreLib);
    // Asserted because both entries are indexed below.
    ASSERT_EQ(back.interfaces.size(), 2u);
    EXPECT_EQ(back.interfaces[0].iid, IID_IMurCore);
    EXPECT_EQ(back.interfaces[0].members.size(), 71u);
    EXPECT_EQ(back.interfaces[0].members[13].name, "Record");  // get_Record and put_Record share DISPID 14
    // Index 14 is put_Record, still a member of its own after the round trip; that is why the
    // count stays 71 and not 64.
    EXPECT_EQ(back.interfaces[0].members[14].dispid, 14);
    EXPECT_EQ(back.interfaces[1].iid, DIID__IMurCoreEvents);
    // Has to match the 13 rows of kEvents, whose size bounds the loop below.
    ASSERT_EQ(back.interfaces[1].members.size(), 13u);
    EXPECT_EQ(back.interfaces[1].members[0].name, "OnErrorEvent");
    EXPECT_EQ(back.interfaces[1].members[1].dispid, DISPID_OnStopPlayEvent);
    for (std::size_t i = 0; i < std::size(kEvents); ++i) {
        EXPECT_EQ(back.interfaces[1].members[i].name, kEvents[i].name);
        EXPECT_EQ(back.interfaces[1].members[i].dispid, kEvents[i].dispid);
    }
    // Ties the enum itself to fixed numbers; the loop above compares the library only with
    // kEvents.
    EXPECT_EQ(DISPID_OnStopPlayEvent, 2);
    EXPECT_EQ(DISPID_OnAbandonEvent, 13);
}

} // namespace
