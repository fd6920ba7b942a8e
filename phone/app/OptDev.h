#pragma once
// The "Modem devices" page: the options of each telephone line (service closed, "Closed" played
// by a closed line, jump and clean intervals, rings before answering, keypad echo, wave devices,
// key functions, prompt files). It keeps one editable record per line for the whole sheet; Apply
// pushes each record into its line, opens or closes services, writes the line's Device store and
// makes the line hold its prompt files again.

#include "CString.h"
#include "OptionPage.h"

#include <array>
#include <memory>
#include <vector>

class TD;

struct CKeyPrm {
    CString Name; // the key function's text
    int Key = 0;  // its keypad character
};

struct CSysFilePrm {
    CString Name; // the prompt's name (also its option name)
    CString File;
};

struct CAdwPrm {
    int AdwCheckIn = 0;
    int AdwCheckOut = 0;
    CString WaveIn;
    CString WaveOut;
};

constexpr int kKeyFuncCount = 10;
constexpr int kPromptCount = 36;
using CKeyTable = std::array<CKeyPrm, kKeyFuncCount>;
using CSysFileTable = std::array<CSysFilePrm, kPromptCount>;

// The editable copy of one line's options.
struct CDevPrm {
    int Jump = 4;
    double CleanRec = 0.5;
    int Close = 0, CloseApplied = 0;
    int PlayClose = 0, PlayCloseApplied = 0;
    int Notify = 0;
    int AnswerAfterRing = 3;
    CKeyTable Keys;
    CSysFileTable Files;
    CAdwPrm Adw;
};

class COptDev : public OptionPage {
public:
    COptDev(COpt* sheet, int startLine);
    ~COptDev() override;

    void RestoreDefault() override;
    void SetStates() override;
    void FillControls() override;
    BOOL IsModified() override;
    BOOL OnOKExt() override;

    int GetSelectedLine() const { return m_sel; }
    // The record of a line (null outside the list or before the first show).
    CDevPrm* GetRecord(int line);
    // The CleanRec step of the spin: +1 up, -1 down.
    void StepCleanRec(int direction);

protected:
    void DoDataExchange(CDataExchange* dx) override;
    afx_msg void OnSelLine();
    afx_msg void OnEditChange(UINT id);
    afx_msg void OnButton(UINT id);
    afx_msg void OnCleanSpin(NMHDR* hdr, LRESULT* result);
    DECLARE_MESSAGE_MAP()

private:
    // Commits the shown values into the selected line's record (validated exchange).
    BOOL StoreCurLine();
    void ShowLine(int line);
    void EnableAll();
    // The record of a line's current options.
    static void ReadRecord(TD& line, CDevPrm& rec);
    // Pushes the record into the line and carries out the service changes; FALSE stops the apply.
    BOOL ApplyLine(TD& line, CDevPrm& rec);

    int m_jump = 4, m_close = 0, m_playClose = 0, m_notify = 0, m_answerAfterRing = 3;
    int m_sel = -1;
    double m_cleanRec = 0.5;
    int m_startLine;
    std::vector<std::unique_ptr<CDevPrm>> m_recs;
};
