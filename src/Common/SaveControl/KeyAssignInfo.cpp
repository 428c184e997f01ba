/*
 * Keeps a sorted table that ties game-key masks to physical inputs, along with per-axis analog
 * thresholds, and stores both in CRC-checked binary form. Reading, copying and merging a table all
 * insert through Add, which upholds its order and uniqueness rules. The edits and loads have no
 * effect on the input devices until ApplyKeyAssignInfo and ApplyAnalogKeySettings copy the values
 * over. The Format functions turn an input into display text. Readers and writers work at the
 * current position of an open handle, so the caller fixes the order of the parts.
 */
#include "Common/SaveControl/KeyAssignInfo.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "Common/SaveControl/KeyAssignFormat.h"
#include "Common/SaveControl/SystemInf.h"
#include "Lib/app/ByteOrder.h"
#include "Lib/app/CRC.h"
#include "Lib/app/File.h"
#include "Lib/app/Report.h"
#include "Lib/dx/360controller.h"
#include "Lib/dx/joystick.h"

namespace {
// Code of an entry that keeps a game key in the table with no input assigned. ApplyKeyAssignInfo
// skips such entries.
constexpr int32_t kPlaceholder = -1;

// Gives each combination its own number as long as the flags are 0 or 1: Alt is 1, Shift+Alt 3,
// Ctrl+Alt 5. A larger flag value could collide with another combination, which is one reason Read
// refuses it.
uint32_t ModifierRank(const KeyInput& input) { return input.Ctrl * 4u + input.Shift * 2u + input.Alt; }

// Table order: mask, then code as unsigned (placeholders last), then modifier rank.
bool SortsBefore(GameKeyMask mask, const KeyInput& input, const KeyAssignEntry& entry) {
    if (mask != entry.Mask) return mask < entry.Mask;
    // As unsigned, -1 becomes 0xFFFFFFFF and lands behind every real code of the same mask. Merge
    // relies on this when it looks at a mask's first entry.
    uint32_t a = static_cast<uint32_t>(input.Code), b = static_cast<uint32_t>(entry.Input.Code);
    if (a != b) return a < b;
    return ModifierRank(input) < ModifierRank(entry.Input);
}

HRESULT WriteExact(HANDLE file, const void* buffer, uint32_t count) {
    DWORD done = 0;
    // The error is cleared first because a short write can succeed without setting one. A stale
    // code from an earlier call would otherwise be reported; with 0 left, ERROR_WRITE_FAULT is
    // used.
    SetLastError(0);
    if (WriteFile(file, buffer, count, &done, nullptr) && done == count) return S_OK;
    DWORD error = GetLastError();
    return HRESULT_FROM_WIN32(error ? error : ERROR_WRITE_FAULT);
}

// Bytes left in a disk file from its position; UINT64_MAX when that cannot be told.
uint64_t RemainingBytes(HANDLE file) {
    // Moving by zero from the current place returns the position without changing it. A position
    // behind the end is treated as unknown, since the subtraction would wrap.
    LARGE_INTEGER size{}, position{}, zero{};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size) ||
        !SetFilePointerEx(file, zero, &position, FILE_CURRENT) || position.QuadPart > size.QuadPart)
        return UINT64_MAX;
    return static_cast<uint64_t>(size.QuadPart - position.QuadPart);
}

// ---- Name tables --------------------------------------------------------------------------

struct SKeyName {
    int32_t Code;
    const wchar_t* Name;
};
// Letters and digits are absent because FormatKeyInputName handles them itself. The rows for -1,
// Shift, Ctrl and Alt must stay: their names are used without a null check.
const SKeyName kKeyboardNames[] = {
    {-1, L"<未設定>"}, {0x08, L"BackSpace"}, {0x09, L"Tab"}, {0x0C, L"Clear"}, {0x0D, L"Enter"},
    {0x10, L"Shift"}, {0x11, L"Ctrl"}, {0x12, L"Alt"}, {0x13, L"Pause"}, {0x1B, L"Esc"}, {0x1C, L"Convert"},
    {0x1D, L"NonConvert"}, {0x20, L"Space"}, {0x21, L"PageUp"}, {0x22, L"PageDown"}, {0x23, L"End"},
    {0x24, L"Home"}, {0x25, L"←"}, {0x26, L"↑"}, {0x27, L"→"}, {0x28, L"↓"}, {0x2D, L"Insert"},
    {0x2E, L"Delete"}, {0x2F, L"Help"}, {0x5D, L"Apps"}, {0x60, L"NumPad 0"}, {0x61, L"NumPad 1"},
    {0x62, L"NumPad 2"}, {0x63, L"NumPad 3"}, {0x64, L"NumPad 4"}, {0x65, L"NumPad 5"}, {0x66, L"NumPad 6"},
    {0x67, L"NumPad 7"}, {0x68, L"NumPad 8"}, {0x69, L"NumPad 9"}, {0x6A, L"NumPad *"}, {0x6B, L"NumPad +"},
    {0x6D, L"NumPad -"}, {0x6E, L"NumPad ."}, {0x6F, L"NumPad /"}, {0x70, L"F1"}, {0x71, L"F2"}, {0x72, L"F3"},
    {0x73, L"F4"}, {0x74, L"F5"}, {0x75, L"F6"}, {0x76, L"F7"}, {0x77, L"F8"}, {0x78, L"F9"}, {0x79, L"F10"},
    {0x7A, L"F11"}, {0x7B, L"F12"}, {0x7C, L"F13"}, {0x7D, L"F14"}, {0x7E, L"F15"}, {0x7F, L"F16"},
    {0x80, L"F17"}, {0x81, L"F18"}, {0x82, L"F19"}, {0x83, L"F20"}, {0x84, L"F21"}, {0x85, L"F22"},
    {0x86, L"F23"}, {0x87, L"F24"}, {0x90, L"NumLock"}, {0x91, L"ScrollLock"}, {0xBA, L":"}, {0xBB, L";"},
    {0xBC, L","}, {0xBD, L"-"}, {0xBE, L"."}, {0xBF, L"/"}, {0xC0, L"@"}, {0xDB, L"["}, {0xDC, L"\\"},
    {0xDD, L"]"}, {0xDE, L"^"}, {0xE2, L"BackSlash"},
};
static_assert(sizeof(kKeyboardNames) / sizeof(kKeyboardNames[0]) == 78, "keyboard names");

// Indexed by the joystick input code, with the last text serving as the stem for numbered buttons.
// The sliders break the pairwise pattern: 12 and 13 are the plus directions, 14 and 15 the minus
// ones.
const wchar_t* const kDirectInputNames[33] = {
    L"Ｘ軸(+)", L"Ｘ軸(-)", L"Ｙ軸(+)", L"Ｙ軸(-)", L"Ｚ軸(+)", L"Ｚ軸(-)", L"Ｘ回転(+)", L"Ｘ回転(-)",
    L"Ｙ回転(+)", L"Ｙ回転(-)", L"Ｚ回転(+)", L"Ｚ回転(-)", L"スライダー 1(+)", L"スライダー 2(+)",
    L"スライダー 1(-)", L"スライダー 2(-)", L"Pov1 ↑", L"Pov2 ↑", L"Pov3 ↑", L"Pov4 ↑", L"Pov1 →",
    L"Pov2 →", L"Pov3 →", L"Pov4 →", L"Pov1 ↓", L"Pov2 ↓", L"Pov3 ↓", L"Pov4 ↓", L"Pov1 ←", L"Pov2 ←",
    L"Pov3 ←", L"Pov4 ←", L"ボタン",
};

// Indexed directly by pad code, so the order is part of the meaning of stored assignments and not
// merely of their display.
const wchar_t* const kXInputNames[24] = {
    L"方向キー ↑", L"方向キー ↓", L"方向キー ←", L"方向キー →", L"Start", L"Back",
    L"左スティックボタン", L"右スティックボタン", L"LB", L"RB", L"A", L"B", L"X", L"Y", L"LT", L"RT",
    L"左スティック ←", L"左スティック →", L"左スティック ↑", L"左スティック ↓", L"右スティック ←",
    L"右スティック →", L"右スティック ↑", L"右スティック ↓",
};

const wchar_t* KeyboardName(int32_t code) {
    for (const SKeyName& row : kKeyboardNames)
        if (row.Code == code) return row.Name;
    return nullptr;
}

// swprintf that reports a text that does not fit.
bool Print(wchar_t* buffer, size_t capacity, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    int n = vswprintf(buffer, capacity, format, args);
    va_end(args);
    // A text that does not fit leaves an empty buffer, not a cut one, so the caller can still show
    // or append it. The capacity includes the terminator.
    if (n < 0 || static_cast<size_t>(n) >= capacity) {
        if (capacity) buffer[0] = 0;
        REPORT_ERR();
        return false;
    }
    return true;
}

// XInput threshold index of each axis direction A and B.
const uint32_t kXInputThresholdIndex[ANALOG_AXIS_COUNT][2] = {
    {0, 1}, {2, 3}, {10, 10}, {4, 5}, {6, 7}, {10, 10}, {8, 10}, {9, 10},
};
}  // namespace

bool IsSameKeyInput(const KeyInput& a, const KeyInput& b) {
    if (a.Code != b.Code) return false;
    // Two placeholders count as equal whatever their modifiers say. A search with a placeholder
    // therefore matches the first one in the table, no matter which game key it belongs to.
    return a.Code == kPlaceholder || (a.Shift == b.Shift && a.Ctrl == b.Ctrl && a.Alt == b.Alt);
}

// ---- CKeyAssignInfo -----------------------------------------------------------------------

CKeyAssignInfo::CKeyAssignInfo() : m_cursor(m_entries.end()), m_filter(0) {}

// Looks across all game keys, which is how Add ensures that one input drives a single mask.
bool CKeyAssignInfo::HasInput(const KeyInput& input) const {
    for (const KeyAssignEntry& e : m_entries)
        if (IsSameKeyInput(e.Input, input)) return true;
    return false;
}

bool CKeyAssignInfo::HasMask(GameKeyMask mask) const {
    for (const KeyAssignEntry& e : m_entries)
        if (e.Mask == mask) return true;
    return false;
}

const KeyAssignEntry* CKeyAssignInfo::Add(GameKeyMask mask, const KeyInput* input) {
    // A real input may appear once in the whole table, while a mask may own several. A placeholder
    // is accepted only for a mask without entries, and mask 0 is refused because searches use 0
    // for "none" or "all".
    if (mask == 0 || !input || (input->Code != kPlaceholder && HasInput(*input)) ||
        (input->Code == kPlaceholder && HasMask(mask))) {
        REPORT_ERR();
        return nullptr;
    }
    auto at = m_entries.begin();
    while (at != m_entries.end() && !SortsBefore(mask, *input, *at)) ++at;
    // For one mask, plain A (rank 0) comes before Ctrl+A (rank 4), and both before a higher code.
    // List nodes do not move, so the returned pointer stays good until this entry is removed or
    // the table cleared.
    auto stored = m_entries.insert(at, KeyAssignEntry{mask, *input});
    // Each change of the table ends a running search: FindNext then returns null until FindFirst
    // starts again.
    m_cursor = m_entries.end();
    return &*stored;
}

bool CKeyAssignInfo::RemoveInput(const KeyInput* input) {
    // A placeholder is refused since it would match some other game key's entry; RemoveKey is the
    // way to drop it.
    if (!input || input->Code == kPlaceholder) {
        REPORT_ERR();
        return false;
    }
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (IsSameKeyInput(it->Input, *input)) {
            m_entries.erase(it);
            // The erased iterator is not used again, as the function returns at once. The cursor
            // is moved off too, because it might have pointed at the removed node.
            m_cursor = m_entries.end();
            return true;
        }
    }
    // An input that is not in the table is an ordinary answer and is not reported.
    return false;
}

bool CKeyAssignInfo::RemoveKey(GameKeyMask mask) {
    size_t before = m_entries.size();
    // Drops real inputs and placeholder alike, so the mask disappears from the table entirely.
    // Comparing the sizes tells whether there was anything to remove.
    m_entries.remove_if([mask](const KeyAssignEntry& e) { return e.Mask == mask; });
    m_cursor = m_entries.end();
    return m_entries.size() != before;
}

void CKeyAssignInfo::Clear() {
    m_entries.clear();
    m_cursor = m_entries.end();
}

GameKeyMask CKeyAssignInfo::FindMaskOfInput(const KeyInput* input) const {
    if (!input) return 0;
    for (const KeyAssignEntry& e : m_entries)
        if (IsSameKeyInput(e.Input, *input)) return e.Mask;
    // Zero is unambiguous as "not assigned", because Add lets no entry with mask 0 in.
    return 0;
}

int32_t CKeyAssignInfo::IndexOf(const KeyAssignEntry* entry) const {
    if (!entry) return -1;
    int32_t index = 0;
    for (const KeyAssignEntry& e : m_entries) {
        // Compares by value, so a copy of an entry finds its row. Contains compares addresses
        // instead.
        if (e.Mask == entry->Mask && IsSameKeyInput(e.Input, entry->Input)) return index;
        ++index;
    }
    return -1;
}

bool CKeyAssignInfo::Contains(const void* pointer) const {
    for (const KeyAssignEntry& e : m_entries)
        if (&e == pointer) return true;
    return false;
}

const KeyAssignEntry* CKeyAssignInfo::NextMatch() {
    while (m_cursor != m_entries.end()) {
        // The cursor moves on before the test, so the next call resumes behind the entry returned
        // here.
        const KeyAssignEntry& e = *m_cursor++;
        if (m_filter == 0 || e.Mask == m_filter) return &e;
    }
    return nullptr;
}

const KeyAssignEntry* CKeyAssignInfo::FindFirst(GameKeyMask filter) {
    // Filter and cursor belong to the table, so one search runs at a time; a nested FindFirst
    // takes over the outer one.
    m_filter = filter;
    m_cursor = m_entries.begin();
    return NextMatch();
}

const KeyAssignEntry* CKeyAssignInfo::FindNext() { return NextMatch(); }

bool CKeyAssignInfo::CopyFrom(const CKeyAssignInfo* other) {
    if (!other) {
        REPORT_ERR();
        return false;
    }
    // Must come before Clear, which would otherwise empty the source as well.
    if (other == this) return true;
    Clear();
    for (const KeyAssignEntry& e : other->m_entries) {
        // A refusal stops the copy with the entries added so far in place; the former contents are
        // already gone.
        if (!Add(e.Mask, &e.Input)) {
            REPORT_ERR();
            return false;
        }
    }
    return true;
}

bool CKeyAssignInfo::Merge(const CKeyAssignInfo* other) {
    if (!other) {
        REPORT_ERR();
        return false;
    }
    if (other == this) return true;
    for (const KeyAssignEntry& e : other->m_entries) {
        if (e.Input.Code != kPlaceholder) {
            // An input already present stops the merge, even when it sits under the same mask.
            // Entries taken over before that stay.
            if (HasInput(e.Input)) {
                REPORT_ERR();
                return false;
            }
            for (const KeyAssignEntry& mine : m_entries) {
                if (mine.Mask != e.Mask) continue;
                // The first entry of a mask is a placeholder only if the mask has no real input,
                // so RemoveKey loses no assignment. It erases the very node this loop stands on,
                // so the break below must follow directly.
                if (mine.Input.Code == kPlaceholder) RemoveKey(e.Mask);
                break;
            }
            if (!Add(e.Mask, &e.Input)) {
                REPORT_ERR();
                return false;
            }
        } else if (!HasMask(e.Mask) && !Add(e.Mask, &e.Input)) {
            // A placeholder from the other table is skipped silently when this table has the mask
            // already; this branch is for one that was tried and refused.
            REPORT_ERR();
            return false;
        }
    }
    return true;
}

HRESULT CKeyAssignInfo::Read(HANDLE file) {
    if (file == INVALID_HANDLE_VALUE || !file) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    // The old table is dropped before anything is read, so a failure leaves it empty or holding
    // the entries read up to then.
    Clear();
    uint8_t header[KEY_ASSIGN_HEADER_SIZE];
    HRESULT hr = ReadFileExact(file, header, sizeof(header));
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr), hr;
    // The CRC runs over the stored CRC bytes too and must come out as 0.
    if (ByteOrder::GetU32(header) != KEY_ASSIGN_TAG || UpdateCrc16(header, sizeof(header), nullptr) != 0) {
        REPORT_ERR();
        return E_DATA_DAMAGED;
    }
    // The size test widens the count to 64 bits: 0x10000000 entries of 21 bytes are 0x150000000,
    // which would wrap to a smaller number in 32 bits and could pass. When the remaining size is
    // unknown the test passes, and the record reads below find the end.
    const uint32_t count = ByteOrder::GetU32(header + 4);
    // Entries the file cannot hold end the read as reading them would, before any is taken.
    if (static_cast<uint64_t>(count) * KEY_ASSIGN_ENTRY_SIZE > RemainingBytes(file)) {
        REPORT_ERR();
        return HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t record[KEY_ASSIGN_ENTRY_SIZE];
        hr = ReadFileExact(file, record, sizeof(record));
        if (FAILED(hr)) return ReportHResult(SRC_LOC, hr), hr;
        // The three flag bytes must be exactly 0 or 1, because comparison and sorting use them as
        // numbers.
        if (ByteOrder::GetU32(record) != KEY_ASSIGN_ENTRY_TAG || record[16] > 1 || record[17] > 1 || record[18] > 1 ||
            UpdateCrc16(record, sizeof(record), nullptr) != 0) {
            REPORT_ERR();
            return E_DATA_DAMAGED;
        }
        GameKeyMask mask = ByteOrder::GetU32(record + 4) | static_cast<GameKeyMask>(ByteOrder::GetU32(record + 8)) << 32;
        // The record holds Ctrl at 16 and Shift at 17, but the initialiser takes Shift first,
        // hence the crossed indexes.
        KeyInput input{static_cast<int32_t>(ByteOrder::GetU32(record + 12)), record[17], record[16], record[18], 0};
        // Catches what a CRC cannot: a zero mask, a repeated input or a surplus placeholder in an
        // otherwise intact file.
        if (!Add(mask, &input)) {
            REPORT_ERR();
            return E_FAIL;
        }
    }
    return S_OK;
}

HRESULT CKeyAssignInfo::Write(HANDLE file) const {
    if (file == INVALID_HANDLE_VALUE || !file) {
        REPORT_ERR();
        return E_DATA_DAMAGED;
    }
    // Header and entries are built in memory and sent with one write: three entries take 10 + 63 =
    // 73 bytes.
    std::vector<uint8_t> bytes(KEY_ASSIGN_HEADER_SIZE + m_entries.size() * KEY_ASSIGN_ENTRY_SIZE);
    uint8_t* p = bytes.data();
    ByteOrder::PutU32(p, KEY_ASSIGN_TAG);
    ByteOrder::PutU32(p + 4, static_cast<uint32_t>(m_entries.size()));
    ByteOrder::PutCrc(p + 8, UpdateCrc16(p, 8, nullptr));
    p += KEY_ASSIGN_HEADER_SIZE;
    for (const KeyAssignEntry& e : m_entries) {
        ByteOrder::PutU32(p, KEY_ASSIGN_ENTRY_TAG);
        ByteOrder::PutU32(p + 4, static_cast<uint32_t>(e.Mask));
        ByteOrder::PutU32(p + 8, static_cast<uint32_t>(e.Mask >> 32));
        ByteOrder::PutU32(p + 12, static_cast<uint32_t>(e.Input.Code));
        // Reduced to 0 or 1, since Read rejects any other value.
        p[16] = e.Input.Ctrl ? 1 : 0;
        p[17] = e.Input.Shift ? 1 : 0;
        p[18] = e.Input.Alt ? 1 : 0;
        // The CRC covers bytes 0 to 18 and fills 19 and 20. Each entry has its own, so damage is
        // noticed at the entry it hit.
        ByteOrder::PutCrc(p + 19, UpdateCrc16(p, 19, nullptr));
        p += KEY_ASSIGN_ENTRY_SIZE;
    }
    HRESULT hr = WriteExact(file, bytes.data(), static_cast<uint32_t>(bytes.size()));
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr), hr;
    return S_OK;
}

// ---- Applying the table -------------------------------------------------------------------

bool ApplyKeyAssignInfo(CInputPlus* input, C360KeyMap* padKeys, const CKeyAssignInfo* table) {
    if (!input || !padKeys || !table) {
        REPORT_ERR();
        return false;
    }
    // Both maps are emptied first; otherwise assignments removed from the table would stay active.
    input->ClearKeyMap();
    padKeys->Clear();
    // The mouse clicks are fixed and do not come from the table, so they have to be put back after
    // every clearing.
    input->AddKey(GAMEKEY_LEFT_CLICK, 0, VK_LBUTTON);
    input->AddKey(GAMEKEY_RIGHT_CLICK, 0, VK_RBUTTON);
    input->AddKey(GAMEKEY_MIDDLE_CLICK, 0, VK_MBUTTON);
    // Action 0 selects the menu and any other number the window toggle. The right and middle
    // buttons thus carry two masks each: their click and the chosen action.
    auto actionMask = [](uint32_t action) { return action == 0 ? GAMEKEY_MOUSE_MENU : GAMEKEY_MOUSE_WINDOW_TOGGLE; };
    input->AddKey(actionMask(g_systemInf.GetRightButtonAction()), 0, VK_RBUTTON);
    input->AddKey(actionMask(g_systemInf.GetMiddleButtonAction()), 0, VK_MBUTTON);
    for (const KeyAssignEntry& e : table->Entries()) {
        // The placeholder must be skipped before decoding, as -1 holds no real device and code.
        if (e.Input.Code == kPlaceholder) continue;
        uint32_t device = KeyInputDevice(e.Input), code = KeyInputCode(e.Input);
        if (device < KEY_DEVICE_XINPUT_FIRST) {
            input->AddKey(e.Mask, static_cast<uint8_t>(device), static_cast<uint8_t>(code));
        } else if (device < KEY_DEVICE_NONE) {
            uint32_t bit = XInputCodeToPadBit(code);  // every pad number maps to the one pad read
            // A code without a pad bit yields 0 and is left out of the map.
            if (bit) padKeys->Add(e.Mask, bit);
        }
    }
    return true;
}

// ---- Names ---------------------------------------------------------------------------------

bool FormatKeyInputName(wchar_t* buffer, size_t capacity, const KeyInput* input) {
    if (!buffer || capacity == 0 || !input) {
        REPORT_ERR();
        return false;
    }
    // Handled before the split into device and code, which has no meaning for -1.
    if (input->Code == kPlaceholder) return Print(buffer, capacity, L"%ls", KeyboardName(kPlaceholder));
    const uint32_t device = KeyInputDevice(*input), code = KeyInputCode(*input);
    if (device >= 1 && device < KEY_DEVICE_XINPUT_FIRST) {
        // Buttons are shown counting from 1: code 32 gives 1 and code 63 gives 32.
        if (code >= JOY_INPUT_BUTTON_FIRST && code < 64)
            return Print(buffer, capacity, L"%ls %u", kDirectInputNames[32], code - 31);
        if (code < JOY_INPUT_BUTTON_FIRST) return Print(buffer, capacity, L"%ls", kDirectInputNames[code]);
        // The buffer still receives a readable code, but the result is false so that the caller
        // knows no name was found.
        Print(buffer, capacity, L"[@%02x]", code);
        return false;
    }
    if (device >= KEY_DEVICE_XINPUT_FIRST && device < KEY_DEVICE_NONE) {
        if (code < PAD_CODE_COUNT) return Print(buffer, capacity, L"%ls", kXInputNames[code]);
        // Unlike the unnamed keyboard and joystick codes, this fallback text counts as a name and
        // returns true.
        return Print(buffer, capacity, L"Button %u", code);
    }
    if (device >= KEY_DEVICE_NONE) return Print(buffer, capacity, L"no device");
    std::wstring text;
    // A modifier key used as the input itself gets no prefix, which avoids texts such as
    // "Ctrl+Ctrl". For other keys the order is Ctrl, Shift, Alt, for example "Ctrl+Shift+A".
    if (code != VK_SHIFT && code != VK_CONTROL && code != VK_MENU) {
        if (input->Ctrl) text += std::wstring(KeyboardName(VK_CONTROL)) + L"+";
        if (input->Shift) text += std::wstring(KeyboardName(VK_SHIFT)) + L"+";
        if (input->Alt) text += std::wstring(KeyboardName(VK_MENU)) + L"+";
    }
    bool named = true;
    // The virtual-key codes of digits and capital letters equal their character codes, so the code
    // can be appended as text.
    if ((code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z')) {
        text += static_cast<wchar_t>(code);
    } else if (const wchar_t* name = KeyboardName(static_cast<int32_t>(code))) {
        text += name;
    } else {
        // Eight units hold the brackets, the @, up to four hexadecimal digits and the terminator.
        wchar_t unknown[8];
        swprintf(unknown, 8, L"[@%02x]", code);
        text += unknown;
        named = false;
    }
    // False means either that the text did not fit or that the key has no name; in the second case
    // the buffer is filled all the same.
    return Print(buffer, capacity, L"%ls", text.c_str()) && named;
}

bool FormatKeyInputDeviceName(wchar_t* buffer, size_t capacity, const KeyInput* input) {
    if (!buffer || capacity == 0 || !input) {
        REPORT_ERR();
        return false;
    }
    // An unassigned input has no device: the text is empty and the result is still true.
    if (input->Code == kPlaceholder) return Print(buffer, capacity, L"");
    const uint32_t device = KeyInputDevice(*input);
    if (device == KEY_DEVICE_KEYBOARD) return Print(buffer, capacity, L"キーボード");
    if (device < KEY_DEVICE_XINPUT_FIRST) return Print(buffer, capacity, L"ゲームコントローラＤＩ：%u", device);
    // The shown number is relative: device 33 appears as 1. Joystick numbers above are shown
    // unchanged.
    if (device < KEY_DEVICE_NONE) return Print(buffer, capacity, L"ゲームコントローラＸＩ：%u", device - 32);
    return Print(buffer, capacity, L"no device");
}

bool FormatKeyInputFullName(wchar_t* buffer, size_t capacity, const KeyInput* input) {
    wchar_t device[64], name[64];
    // A null input ends here, so it is reported once and not a second time by FormatKeyInputName.
    if (!FormatKeyInputDeviceName(device, 64, input)) return false;
    bool named = FormatKeyInputName(name, 64, input);
    // Print stands on the left so that the text is built even for an unnamed key. An unassigned
    // input gives an empty device part before the dash.
    return Print(buffer, capacity, L"%ls - %ls", device, name) && named;
}

// ---- Analog thresholds ---------------------------------------------------------------------

uint32_t GetXInputThresholdIndex(uint32_t axis, bool directionA) {
    // Axis 1 in direction B gives index 3. Axes 2 and 5 have no XInput counterpart, and axes 6 and
    // 7 have one in direction A only; the table marks these gaps with 10.
    return axis < ANALOG_AXIS_COUNT ? kXInputThresholdIndex[axis][directionA ? 0 : 1] : XINPUT_THRESHOLD_NONE;
}

// The kind has to be set before the defaults are filled in, because it selects them. It is not
// checked here as it is in SetKind.
CAnalogKeySetting::CAnalogKeySetting(int32_t kind) : m_kind(kind) { ResetToDefaults(); }

HRESULT CAnalogKeySetting::SetThreshold(uint32_t axis, bool directionA, int32_t value) {
    if (axis >= ANALOG_AXIS_COUNT) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    // Both directions of an axis sit side by side, A first: axis 3 in direction B is element 7.
    // The value itself is stored unchecked.
    m_threshold[axis * 2 + (directionA ? 0 : 1)] = value;
    return S_OK;
}

int32_t CAnalogKeySetting::GetThreshold(uint32_t axis, bool directionA) const {
    if (axis >= ANALOG_AXIS_COUNT) {
        REPORT_ERR();
        // The answer for a bad axis is also a possible threshold, so the report is the only sign
        // of the mistake.
        return 0;
    }
    return m_threshold[axis * 2 + (directionA ? 0 : 1)];
}

HRESULT CAnalogKeySetting::SetKind(int32_t kind) {
    if (kind != 0 && kind != 1) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    // The thresholds keep their values; ResetToDefaults must follow if those of the new kind are
    // wanted.
    m_kind = kind;
    return S_OK;
}

void CAnalogKeySetting::ResetToDefaults() {
    // A kind other than 0 or 1, possible through the constructor, gets thresholds of 0.
    int32_t value = m_kind == 0 ? JOY_DEFAULT_THRESHOLD : m_kind == 1 ? PAD_DEFAULT_THRESHOLD : 0;
    for (int32_t& t : m_threshold) t = value;
}

HRESULT CAnalogKeySetting::CopyFrom(const CAnalogKeySetting* other) {
    if (!other) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    // The kind is not copied, so a later ResetToDefaults still uses the defaults of the receiving
    // object.
    memcpy(m_threshold, other->m_threshold, sizeof(m_threshold));
    return S_OK;
}

HRESULT CAnalogKeySetting::Read(HANDLE file) {
    uint8_t chunk[ANALOG_SETTING_CHUNK_HEADER_SIZE + ANALOG_SETTING_DATA_SIZE];
    HRESULT hr = ReadFileExact(file, chunk, ANALOG_SETTING_CHUNK_HEADER_SIZE);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr), hr;
    // The header's CRC is checked before its version, so that a damaged header is not taken for a
    // different version.
    if (UpdateCrc16(chunk, ANALOG_SETTING_CHUNK_HEADER_SIZE, nullptr) != 0 || ByteOrder::GetU32(chunk) != ANALOG_SETTING_TAG) {
        REPORT_ERR();
        return E_VM_DAMAGED;
    }
    if (ByteOrder::GetU32(chunk + 4) != ANALOG_SETTING_VERSION) {
        REPORT_ERR();
        return E_VM_VERSION;
    }
    // The length must match exactly, because the data goes into a fixed array with room for just
    // these 66 bytes.
    if (ByteOrder::GetU32(chunk + 8) != ANALOG_SETTING_DATA_SIZE) {
        REPORT_ERR();
        return E_VM_DAMAGED;
    }
    uint8_t* data = chunk + ANALOG_SETTING_CHUNK_HEADER_SIZE;
    hr = ReadFileExact(file, data, ANALOG_SETTING_DATA_SIZE);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr), hr;
    if (UpdateCrc16(data, ANALOG_SETTING_DATA_SIZE, nullptr) != 0) {
        REPORT_ERR();
        return E_VM_DAMAGED;
    }
    // The thresholds are replaced after both CRCs have passed; a failed read leaves the previous
    // ones. The kind is not stored and stays as the object has it.
    for (uint32_t i = 0; i < ANALOG_SETTING_THRESHOLDS; ++i) m_threshold[i] = static_cast<int32_t>(ByteOrder::GetU32(data + 4 * i));
    return S_OK;
}

HRESULT CAnalogKeySetting::Write(HANDLE file) const {
    uint8_t chunk[ANALOG_SETTING_CHUNK_HEADER_SIZE + ANALOG_SETTING_DATA_SIZE];
    ByteOrder::PutU32(chunk, ANALOG_SETTING_TAG);
    ByteOrder::PutU32(chunk + 4, ANALOG_SETTING_VERSION);
    ByteOrder::PutU32(chunk + 8, ANALOG_SETTING_DATA_SIZE);
    // The header gets a CRC of its own over 12 bytes, which lets Read judge the length field
    // before it reads the data. The complete chunk is 80 bytes.
    ByteOrder::PutCrc(chunk + 12, UpdateCrc16(chunk, 12, nullptr));
    uint8_t* data = chunk + ANALOG_SETTING_CHUNK_HEADER_SIZE;
    for (uint32_t i = 0; i < ANALOG_SETTING_THRESHOLDS; ++i) ByteOrder::PutU32(data + 4 * i, static_cast<uint32_t>(m_threshold[i]));
    ByteOrder::PutCrc(data + 64, UpdateCrc16(data, 64, nullptr));
    HRESULT hr = WriteExact(file, chunk, sizeof(chunk));
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr), hr;
    return S_OK;
}

// Kind 1 gives the pad its own default thresholds; the joystick entries are built by their default
// constructor.
CAnalogKeySettingPack::CAnalogKeySettingPack() : Pad(1) {}

void CAnalogKeySettingPack::ResetToDefaults() {
    for (CAnalogKeySetting& s : Joystick) s.ResetToDefaults();
    Pad.ResetToDefaults();
}

HRESULT CAnalogKeySettingPack::CopyFrom(const CAnalogKeySettingPack* other) {
    if (!other) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    // The single results are not looked at, as CopyFrom fails only for null and these are
    // addresses of existing members.
    for (uint32_t i = 0; i < kJoystickSettings; ++i) Joystick[i].CopyFrom(&other->Joystick[i]);
    Pad.CopyFrom(&other->Pad);
    return S_OK;
}

HRESULT CAnalogKeySettingPack::Read(HANDLE file) {
    for (CAnalogKeySetting& s : Joystick) {
        HRESULT hr = s.Read(file);
        // The failing setting has already reported the error. Settings read before it keep their
        // new values, so the pack may be a mixture afterwards.
        if (FAILED(hr)) return hr;
    }
    return Pad.Read(file);
}

HRESULT CAnalogKeySettingPack::Write(HANDLE file) const {
    // The chunks carry no slot number, so this order, joysticks first and pad last, is what Read
    // depends on.
    for (const CAnalogKeySetting& s : Joystick) {
        HRESULT hr = s.Write(file);
        if (FAILED(hr)) return hr;
    }
    return Pad.Write(file);
}

HRESULT ApplyAnalogKeySettings(CJoyStick* joysticks, C360Controller* pad, const CAnalogKeySettingPack* pack) {
    if (!joysticks || !pad || !pack) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    // The joysticks pointer must lead to an array with an element for each stored slot, since all
    // of them are written whether or not a device is attached.
    for (uint32_t i = 0; i < CAnalogKeySettingPack::kJoystickSettings; ++i) {
        for (uint32_t a = 0; a < ANALOG_AXIS_COUNT; ++a) {
            joysticks[i].SetThreshold(a, true, pack->Joystick[i].GetThreshold(a, true));
            joysticks[i].SetThreshold(a, false, pack->Joystick[i].GetThreshold(a, false));
        }
    }
    for (uint32_t a = 0; a < ANALOG_AXIS_COUNT; ++a) {
        for (bool directionA : {true, false}) {
            uint32_t index = GetXInputThresholdIndex(a, directionA);
            // Pad thresholds in directions without an XInput index are kept in the pack and the
            // file but are not applied.
            if (index < PAD_ANALOG_COUNT) pad->SetThreshold(index, pack->Pad.GetThreshold(a, directionA));
        }
    }
    return S_OK;
}
