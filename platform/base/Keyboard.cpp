/*
 * Translates between virtual keys, scan codes and English key names by linear search through
 * constant tables. A virtual key goes through MapVirtualKey to a scan code, and GetKeyNameText
 * takes that scan code, packed into an lParam with the extended-key flag, to a name. The flag
 * matters because navigation keys and keypad keys share scan codes. The functions in dict join key
 * names with modifier names and supply names for the cursor keys directly.
 */
#include "Keyboard.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {
// One row of the key table. Several virtual keys may carry the same scan code, so a trip to the
// scan code and back can end at another key: VK_HOME gives 0x47, which gives VK_NUMPAD7.
struct VkScan {
    UINT vk;
    UINT scan;
};

// Virtual key to scan code, US layout. The navigation keys give the keypad's scan codes (their
// extended prefix is not part of the value), as the PC keyboard reports them.
const VkScan kVkToScan[] = {
    {VK_ESCAPE, 0x01},   {'1', 0x02},          {'2', 0x03},           {'3', 0x04},
    {'4', 0x05},         {'5', 0x06},          {'6', 0x07},           {'7', 0x08},
    {'8', 0x09},         {'9', 0x0A},          {'0', 0x0B},           {VK_OEM_MINUS, 0x0C},
    {VK_OEM_PLUS, 0x0D}, {VK_BACK, 0x0E},      {VK_TAB, 0x0F},        {'Q', 0x10},
    {'W', 0x11},         {'E', 0x12},          {'R', 0x13},           {'T', 0x14},
    {'Y', 0x15},         {'U', 0x16},          {'I', 0x17},           {'O', 0x18},
    {'P', 0x19},         {VK_OEM_4, 0x1A},     {VK_OEM_6, 0x1B},      {VK_RETURN, 0x1C},
    {VK_CONTROL, 0x1D},  {VK_LCONTROL, 0x1D},  {VK_RCONTROL, 0x1D},   {'A', 0x1E},
    {'S', 0x1F},         {'D', 0x20},          {'F', 0x21},           {'G', 0x22},
    {'H', 0x23},         {'J', 0x24},          {'K', 0x25},           {'L', 0x26},
    {VK_OEM_1, 0x27},    {VK_OEM_7, 0x28},     {VK_OEM_3, 0x29},      {VK_SHIFT, 0x2A},
    {VK_LSHIFT, 0x2A},   {VK_OEM_5, 0x2B},     {'Z', 0x2C},           {'X', 0x2D},
    {'C', 0x2E},         {'V', 0x2F},          {'B', 0x30},           {'N', 0x31},
    {'M', 0x32},         {VK_OEM_COMMA, 0x33}, {VK_OEM_PERIOD, 0x34}, {VK_OEM_2, 0x35},
    {VK_DIVIDE, 0x35},   {VK_RSHIFT, 0x36},    {VK_MULTIPLY, 0x37},   {VK_SNAPSHOT, 0x54},
    {VK_MENU, 0x38},     {VK_LMENU, 0x38},     {VK_RMENU, 0x38},      {VK_SPACE, 0x39},
    {VK_CAPITAL, 0x3A},  {VK_F1, 0x3B},        {VK_F2, 0x3C},         {VK_F3, 0x3D},
    {VK_F4, 0x3E},       {VK_F5, 0x3F},        {VK_F6, 0x40},         {VK_F7, 0x41},
    {VK_F8, 0x42},       {VK_F9, 0x43},        {VK_F10, 0x44},        {VK_NUMLOCK, 0x45},
    {VK_PAUSE, 0x45},    {VK_SCROLL, 0x46},    {VK_HOME, 0x47},       {VK_NUMPAD7, 0x47},
    {VK_UP, 0x48},       {VK_NUMPAD8, 0x48},   {VK_PRIOR, 0x49},      {VK_NUMPAD9, 0x49},
    {VK_SUBTRACT, 0x4A}, {VK_LEFT, 0x4B},      {VK_NUMPAD4, 0x4B},    {VK_CLEAR, 0x4C},
    {VK_NUMPAD5, 0x4C},  {VK_RIGHT, 0x4D},     {VK_NUMPAD6, 0x4D},    {VK_ADD, 0x4E},
    {VK_END, 0x4F},      {VK_NUMPAD1, 0x4F},   {VK_DOWN, 0x50},       {VK_NUMPAD2, 0x50},
    {VK_NEXT, 0x51},     {VK_NUMPAD3, 0x51},   {VK_INSERT, 0x52},     {VK_NUMPAD0, 0x52},
    {VK_DELETE, 0x53},   {VK_DECIMAL, 0x53},   {VK_OEM_102, 0x56},    {VK_F11, 0x57},
    {VK_F12, 0x58},      {VK_LWIN, 0x5B},      {VK_RWIN, 0x5C},       {VK_APPS, 0x5D},
    {VK_F13, 0x64},      {VK_F14, 0x65},       {VK_F15, 0x66},        {VK_F16, 0x67},
    {VK_F17, 0x68},      {VK_F18, 0x69},       {VK_F19, 0x6A},        {VK_F20, 0x6B},
    {VK_F21, 0x6C},      {VK_F22, 0x6D},       {VK_F23, 0x6E},        {VK_F24, 0x76},
};

// The virtual key of a scan code (for MAPVK_VSC_TO_VK): the first key of the table above that has
// it, except for the keypad, whose keys are named by their NUMPAD codes.
UINT ScanToVk(UINT scan) {
    // Indexed by scan code minus 0x47, so the order must follow the scan codes from 0x47 to 0x53
    // without a gap, 13 entries in all.
    static const UINT keypad[] = {VK_NUMPAD7, VK_NUMPAD8, VK_NUMPAD9, VK_SUBTRACT, VK_NUMPAD4,
                                  VK_NUMPAD5, VK_NUMPAD6, VK_ADD,     VK_NUMPAD1,  VK_NUMPAD2,
                                  VK_NUMPAD3, VK_NUMPAD0, VK_DECIMAL};
    // Must come before the table search, where the navigation keys stand ahead of the keypad keys.
    // Scan code 0x4F gives index 8, VK_NUMPAD1; the search would have found VK_END.
    if (scan >= 0x47 && scan <= 0x53)
        return keypad[scan - 0x47];
    // Row order decides between keys that share a scan code: 0x1D gives VK_CONTROL and not
    // VK_LCONTROL, 0x35 gives VK_OEM_2 and not VK_DIVIDE, 0x45 gives VK_NUMLOCK and not VK_PAUSE.
    // Keep that order when adding rows.
    for (const auto& e : kVkToScan)
        if (e.scan == scan)
            return e.vk;
    return 0;
}

// The same scan code may stand in both name tables under different names: 0x47 is "Num 7" in the
// plain one and "Home" in the extended one.
struct ScanName {
    UINT scan;
    const char* name;
};

// Key names without the extended-key flag.
const ScanName kNames[] = {
    {0x01, "Esc"},   {0x02, "1"},     {0x03, "2"},         {0x04, "3"},           {0x05, "4"},
    {0x06, "5"},     {0x07, "6"},     {0x08, "7"},         {0x09, "8"},           {0x0A, "9"},
    {0x0B, "0"},     {0x0C, "-"},     {0x0D, "="},         {0x0E, "Backspace"},   {0x0F, "Tab"},
    {0x10, "Q"},     {0x11, "W"},     {0x12, "E"},         {0x13, "R"},           {0x14, "T"},
    {0x15, "Y"},     {0x16, "U"},     {0x17, "I"},         {0x18, "O"},           {0x19, "P"},
    {0x1A, "["},     {0x1B, "]"},     {0x1C, "Enter"},     {0x1D, "Ctrl"},        {0x1E, "A"},
    {0x1F, "S"},     {0x20, "D"},     {0x21, "F"},         {0x22, "G"},           {0x23, "H"},
    {0x24, "J"},     {0x25, "K"},     {0x26, "L"},         {0x27, ";"},           {0x28, "'"},
    {0x29, "`"},     {0x2A, "Shift"}, {0x2B, "\\"},        {0x2C, "Z"},           {0x2D, "X"},
    {0x2E, "C"},     {0x2F, "V"},     {0x30, "B"},         {0x31, "N"},           {0x32, "M"},
    {0x33, ","},     {0x34, "."},     {0x35, "/"},         {0x36, "Right Shift"}, {0x37, "Num *"},
    {0x38, "Alt"},   {0x39, "Space"}, {0x3A, "Caps Lock"}, {0x3B, "F1"},          {0x3C, "F2"},
    {0x3D, "F3"},    {0x3E, "F4"},    {0x3F, "F5"},        {0x40, "F6"},          {0x41, "F7"},
    {0x42, "F8"},    {0x43, "F9"},    {0x44, "F10"},       {0x45, "Pause"},       {0x46, "Scroll Lock"},
    {0x47, "Num 7"}, {0x48, "Num 8"}, {0x49, "Num 9"},     {0x4A, "Num -"},       {0x4B, "Num 4"},
    {0x4C, "Num 5"}, {0x4D, "Num 6"}, {0x4E, "Num +"},     {0x4F, "Num 1"},       {0x50, "Num 2"},
    {0x51, "Num 3"}, {0x52, "Num 0"}, {0x53, "Num Del"},   {0x54, "Sys Req"},     {0x56, "\\"},
    {0x57, "F11"},   {0x58, "F12"},   {0x64, "F13"},       {0x65, "F14"},         {0x66, "F15"},
    {0x67, "F16"},   {0x68, "F17"},   {0x69, "F18"},       {0x6A, "F19"},         {0x6B, "F20"},
    {0x6C, "F21"},   {0x6D, "F22"},   {0x6E, "F23"},       {0x76, "F24"},
};

// Key names with the extended-key flag.
const ScanName kExtendedNames[] = {
    {0x1C, "Num Enter"},   {0x1D, "Right Ctrl"}, {0x35, "Num /"},        {0x37, "Prnt Scrn"},
    {0x38, "Right Alt"},   {0x45, "Num Lock"},   {0x46, "Break"},        {0x47, "Home"},
    {0x48, "Up"},          {0x49, "Page Up"},    {0x4B, "Left"},         {0x4D, "Right"},
    {0x4F, "End"},         {0x50, "Down"},       {0x51, "Page Down"},    {0x52, "Insert"},
    {0x53, "Delete"},      {0x56, "Help"},       {0x5B, "Left Windows"}, {0x5C, "Right Windows"},
    {0x5D, "Application"},
};

// Taking the array by reference lets N be deduced, so one function serves both tables whatever
// their lengths. The result points to a string literal and needs no freeing.
template <size_t N> const char* Lookup(const ScanName (&table)[N], UINT scan) {
    for (const auto& e : table)
        if (e.scan == scan)
            return e.name;
    return nullptr;
}
} // namespace

UINT MapVirtualKey(UINT code, UINT mapType) {
    switch (mapType) {
    case MAPVK_VK_TO_VSC:
        // The search can stop at the first hit, as a virtual key has a single row. Left and right
        // modifier keys have rows of their own: VK_LSHIFT gives 0x2A, VK_RSHIFT 0x36.
        for (const auto& e : kVkToScan)
            if (e.vk == code)
                return e.scan;
        return 0;
    case MAPVK_VSC_TO_VK:
        return ScanToVk(code);
    default:
        return 0;
    }
}

int GetKeyNameText(LONG lParam, LPSTR buffer, int size) {
    if (!buffer || size <= 0)
        return 0;
    // An lParam of 0x01490000 holds scan code 0x49 with the extended flag set and names "Page Up";
    // 0x00490000 names "Num 9".
    const UINT scan = (static_cast<DWORD>(lParam) >> 16) & 0xFF;
    const bool extended = (static_cast<DWORD>(lParam) >> 24) & 1;
    // The flag picks one table and there is no fallback to the other, so an extended 0x1E has no
    // name although the plain one is "A".
    const char* name = extended ? Lookup(kExtendedNames, scan) : Lookup(kNames, scan);
    if (!name) {
        // Leaves an empty string, so a caller that ignores the return value does not read old
        // buffer contents.
        buffer[0] = '\0';
        return 0;
    }
    // The check on size above keeps size - 1 from going negative before the cast to size_t. With
    // size 4, "Backspace" is cut to "Bac" and 3 is returned; with size 1 only the terminator is
    // written.
    const size_t n = std::min(std::strlen(name), static_cast<size_t>(size - 1));
    std::memcpy(buffer, name, n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

namespace dict {
std::string KeyCombinationName(std::initializer_list<KeyModifierName> modifiers, std::string_view joiner,
                               std::string_view key) {
    // The joiner is added after a held modifier and not before the key, so with no modifier held
    // the result is the key's name alone.
    std::string s;
    for (const KeyModifierName& m : modifiers)
        if (m.held)
            s.append(m.name).append(joiner);
    return s.append(key);
}

// The list below fixes the order of the names, whatever the bit values: modifiers 0x05
// (HOTKEYF_SHIFT and HOTKEYF_ALT) with joiner "+" and key "F5" give "Shift+Alt+F5". Other bits,
// such as HOTKEYF_EXT, add nothing.
std::string HotKeyCombinationName(UINT hotKeyModifiers, std::string_view joiner, std::string_view key) {
    return KeyCombinationName({{(hotKeyModifiers & HOTKEYF_CONTROL) != 0, "Ctrl"},
                               {(hotKeyModifiers & HOTKEYF_SHIFT) != 0, "Shift"},
                               {(hotKeyModifiers & HOTKEYF_ALT) != 0, "Alt"}},
                              joiner, key);
}

// Works from the virtual key because the scan code has lost the difference: VK_HOME maps to 0x47,
// which GetKeyNameText calls "Num 7" unless the extended flag is set. Page Up, Page Down, Insert
// and Delete are not covered and give null.
const char* CursorKeyName(UINT vk) {
    switch (vk) {
    case VK_END:
        return "End";
    case VK_HOME:
        return "Home";
    case VK_LEFT:
        return "Left";
    case VK_UP:
        return "Up";
    case VK_RIGHT:
        return "Right";
    case VK_DOWN:
        return "Down";
    default:
        return nullptr;
    }
}
} // namespace dict
