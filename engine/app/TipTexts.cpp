/*
 * Builds tool-tip texts from string resources and accelerator keys and hands them out by command
 * id. Init walks the string ids, turns each into a command through GetCmd and stores it by way of
 * SetText, which goes back through GetTip to check the range before it appends the key.
 * SetFormatted takes the same path once its template is filled. Both directions of the mapping
 * read the one table kTips, so they can't drift apart.
 */
#include "TipTexts.h"

#include "TextHelpers.h"

#include <array>

namespace {
constexpr int kMaxTip = 79;
} // namespace

void CTipTexts::Init(UINT first, UINT last, const CAccelTable* accel) {
    m_texts.clear();
    m_first = first;
    m_last = last;
    // Kept, not copied: each later SetText reads it again, so the table must live as long as texts
    // are set.
    m_accel = accel;
    for (UINT id = first + 1; id < last; ++id) {
        UINT cmd = GetCmd(id);
        if (!cmd)
            continue;
        CString text;
        if (!text.LoadString(id))
            continue;
        SetText(cmd, text.Left(kMaxTip));
    }
}

CString CTipTexts::GetText(UINT cmd) const {
    for (const auto& t : m_texts)
        if (t.first == cmd)
            return t.second;
    return CString();
}

void CTipTexts::SetText(UINT cmd, const char* text) {
    // An unknown command gives string id 0, which is never above the unsigned m_first. This one
    // test therefore also refuses commands outside the table, and any command before Init, when
    // both bounds are 0.
    if (!InRange(GetTip(cmd)))
        return;
    // Cut before the key is added and again after it: 70 characters plus " (F5)" make 75 and stay
    // whole, while 79 leave no room for the key.
    CString tip = CString(text ? text : "").Left(kMaxTip);
    if (m_accel) {
        const CString key = m_accel->GetKeyText(cmd).Left(63);
        if (!key.IsEmpty())
            tip += " (" + key + ")";
    }
    tip = tip.Left(kMaxTip);
    for (auto& t : m_texts)
        if (t.first == cmd) {
            t.second = tip;
            return;
        }
    m_texts.emplace_back(cmd, tip);
}

void CTipTexts::SetFormatted(UINT cmd, const char* argument) {
    const UINT id = GetTip(cmd);
    if (!InRange(id))
        return;
    CString pattern;
    if (!pattern.LoadString(id))
        return;
    const CString arg = CString(argument ? argument : "").Left(kMaxTip);
    SetText(cmd, FormatStr(pattern.Left(kMaxTip).GetString(), arg.GetString()).Left(kMaxTip));
}

namespace {
constexpr std::array<std::pair<UINT, UINT>, 51> kTips = {{
    {58371, 32810}, {58372, 32811}, {58373, 32814}, {58374, 32813}, {58375, 32812}, {58376, 32776},
    {58377, 32807}, {58378, 32803}, {58379, 32804}, {58380, 32805}, {58381, 32792}, {58382, 32783},
    {58383, 32785}, {58384, 32784}, {58385, 32786}, {58386, 32788}, {58387, 32789}, {58388, 1023},
    {58389, 32790}, {58390, 32791}, {58391, 32794}, {58392, 32795}, {58393, 32796}, {58395, 32778},
    {58396, 1024},  {58397, 1025},  {58399, 32821}, {58400, 32822}, {58402, 32773}, {58403, 32774},
    {58404, 32779}, {58405, 32793}, {58406, 32801}, {58407, 32802}, {58408, 32823}, {58409, 32825},
    {58410, 32851}, {58411, 32852}, {58412, 32853}, {58413, 32854}, {58414, 32860}, {58415, 32861},
    {58416, 32862}, {58417, 32863}, {58418, 32864}, {58419, 32865}, {58420, 32782}, {58421, 32797},
    {58422, 32780}, {58423, 32798}, {58424, 32828},
}};
} // namespace

UINT CMainTipTexts::GetCmd(UINT tipId) const {
    for (const auto& t : kTips)
        if (t.first == tipId)
            return t.second;
    return 0;
}

UINT CMainTipTexts::GetTip(UINT cmd) const {
    for (const auto& t : kTips)
        if (t.second == cmd)
            return t.first;
    return 0;
}
