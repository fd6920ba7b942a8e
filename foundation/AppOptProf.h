#pragma once
// The engine's option store: the option store with the program's vocabulary. It knows
// every option's kind, built-in default and validity check, corrects some strings, parses
// the command line into the command-line layer and the start flags, and owns the device
// set and wave scheme stores that live in the active profile.
//
// Folder defaults come from the platform: the documents folder (ASWhereFold, FoldDefThis),
// the temporary folder (FoldTemp), the current directory (FoldLastUse) and the program's
// folder (DebugFile1, DebugFile2). The notification sound default (ASNotifyFile) is the
// ding shipped with the program, "<program folder>/Media/ding.wav", when that file exists.

#include "MapWDevSet.h"
#include "MapWSchem.h"
#include "OptProf.h"

#include <memory>
#include <vector>

// Playback speed bounds shared with the view's speed controls.
constexpr double PLAY_SPEED_MIN = 0.5;
constexpr double PLAY_SPEED_NORMAL = 1.0;
constexpr double PLAY_SPEED_MAX = 3.0;
constexpr double PLAY_SPEED_STEP_UP_MAX = PLAY_SPEED_MAX - PLAY_SPEED_NORMAL;   // 2.0
constexpr double PLAY_SPEED_STEP_DOWN_MAX = PLAY_SPEED_NORMAL - PLAY_SPEED_MIN; // 0.5

// String ids of the option store's texts.
constexpr UINT IDS_SYSTEM_DEFAULT_DEVICE = 58791; // "(system default)"

// Kinds of options: how they are stored and read.
enum class OptKind {
    Flag,   // int node read as 0 or 1
    Int,    // int node
    Number, // str node holding a decimal number, written with "%.2f"
    Str,    // str node
    Array,  // int node with several values
    Bin,    // bin node
};

struct OptInfo {
    const char* name;
    OptKind kind;
};

class CAppOptProf : public COptProf {
public:
    CAppOptProf();
    ~CAppOptProf() override;

    // Every option of the program, in table order.
    static const std::vector<OptInfo>& OptionTable();
    // The option's kind, or null for a name that is no option.
    static const OptInfo* FindOption(const char* name);

    // The product record's edition code ("EDITION_..."; some defaults and checks depend on it)
    // and short name (the file prefix of automatic saves). Set by the application at start.
    void SetProduct(const char* edition, const char* filePrefix);
    const CString& GetEdition() const { return m_edition; }

    // Tells whether a playback device name is one of the application's playback devices; the
    // audio engine installs it once its device list exists. Without it every name is taken.
    using PlayDevCheck = BOOL (*)(const char* deviceName);
    static void SetPlayDevCheck(PlayDevCheck check);

    // The default folder of the file dialogs (FoldLastUse or FoldDefThis by FoldDefType),
    // with a trailing slash; "" when there is none.
    CString GetDefFolder();

    void ParseCmdLine(char** argv, int argc) override;
    int GetDefInt(const char* name) override;
    BOOL GetDefBool(const char* name) override;
    double GetDefDouble(const char* name) override;
    CString GetDefStr(const char* name) override;
    int GetDefArr(const char* name, int* buffer, int capacity) override;
    BOOL CheckInt(const char* name, int value) override;
    BOOL CheckBool(const char* name, BOOL value) override;
    BOOL CheckDouble(const char* name, double value) override;
    BOOL CheckStr(const char* name, const char* text) override;
    BOOL CheckArr(const char* name, const int* values, int count) override;
    CString CorrectStr(const char* name, const CString& text) override;
    BOOL IsUserOption(const char* name) const override;

    // Stores of the device sets (recording and playback) and wave schemes.
    CMapWDevSet& GetDevSetsIn() { return *m_devSetsIn; }
    CMapWDevSet& GetDevSetsOut() { return *m_devSetsOut; }
    CMapWSchem& GetSchemes() { return *m_schemes; }

    // Start flags of the command line.
    BOOL IsAutomation() const { return m_automation; }
    BOOL IsRegister() const { return m_register; }
    BOOL IsUnregister() const { return m_unregister; }

    // The auto-pause values last entered in this run (-1.0 = none).
    double m_apausePlay = -1.0;
    double m_apauseSize = -1.0;
    double m_apauseStep = -1.0;

private:
    bool IsEdition(const char* code) const;

    std::unique_ptr<CMapWDevSet> m_devSetsIn;
    std::unique_ptr<CMapWDevSet> m_devSetsOut;
    std::unique_ptr<CMapWSchem> m_schemes;
    BOOL m_automation = FALSE;
    BOOL m_register = FALSE;
    BOOL m_unregister = FALSE;
    CString m_edition;
    CString m_filePrefix;
};
