/*
 * Checks the key assignment table from its rules in memory to its effect on the input devices.
 * Entries pair a mask of game keys with one input, and Listing walks them with the table's own
 * cursor so that whole tables can be compared at once. The block tests write a table to a scratch
 * file, damage the bytes, correct a CRC where the damage is meant to get past it, and read the
 * result into a fresh table. Further tests cover the display names of inputs, the passing of a
 * table to the keyboard, joystick and pad maps, and the analog thresholds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "Common/SaveControl/KeyAssignFormat.h"
#include "Common/SaveControl/KeyAssignInfo.h"
#include "Common/SaveControl/SystemInf.h"
#include "InputTestSupport.h"
#include "Lib/app/CRC.h"
#include "Lib/dx/360controller.h"
#include "Lib/dx/joystick.h"
#include "common/TestSupport.h"
#include "Lib/app/File.h"

namespace {


// Device 0 is the keyboard, and the device goes into the high byte of the code, so Code equals the
// virtual key itself: VK_RETURN stays 0x0D, while device 33 with code 10 becomes 0x210A.
KeyInput Key(uint32_t vk, bool ctrl = false, bool shift = false, bool alt = false) {
    return MakeKeyInput(0, vk, ctrl, shift, alt);
}
// Code -1 stands for no input: Add takes it for a game key without inputs and refuses it for one
// that has some.
const KeyInput kPlaceholderInput{-1, 0, 0, 0, 0};

// A file opened for reading and writing in a temporary folder.
class CScratchFile {
public:
    explicit CScratchFile(const wchar_t* name) : m_path(m_folder.File(name)) {
        m_handle = CreateFileW(m_path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    }
    // The body runs before the members are destroyed, so the handle is closed by the time the
    // folder goes.
    ~CScratchFile() { CloseHandle(m_handle); }
    HANDLE Handle() const { return m_handle; }
    void Rewind() const { SetFilePointer(m_handle, 0, nullptr, FILE_BEGIN); }
    // Rewinds on both sides of the read: before, because the last write left the file pointer at
    // the end, and after, so that a following Read on the same handle starts at the first byte.
    std::vector<uint8_t> Bytes() const {
        Rewind();
        std::vector<uint8_t> bytes(GetFileSize(m_handle, nullptr));
        DWORD done = 0;
        if (!bytes.empty()) ReadFile(m_handle, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
        Rewind();
        return bytes;
    }
    void Replace(const std::vector<uint8_t>& bytes) const {
        Rewind();
        DWORD done = 0;
        if (!bytes.empty()) WriteFile(m_handle, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
        // Cuts the file at the current pointer. Without it a shorter replacement would keep the
        // tail of the earlier content, and the cut variants would still look whole.
        SetEndOfFile(m_handle);
        Rewind();
    }

private:
    CTempFolder m_folder;
    std::wstring m_path;
    HANDLE m_handle;
};

// Uses the table's own cursor, which is why the table is not const and why a search under way in
// the caller is lost. Filter 0 lists everything. Modifiers are left out of the pairs, so Enter and
// Ctrl+Enter look the same here.
std::vector<std::pair<GameKeyMask, int32_t>> Listing(CKeyAssignInfo& table, GameKeyMask filter = 0) {
    std::vector<std::pair<GameKeyMask, int32_t>> list;
    for (const KeyAssignEntry* e = table.FindFirst(filter); e; e = table.FindNext())
        list.emplace_back(e->Mask, e->Input.Code);
    return list;
}

TEST(KeyAssignTable, AddRefusesTakenInputsAndOrdersEntries) {
    CReportLines reports;
    CKeyAssignInfo table;
    KeyInput enter = Key(VK_RETURN), ctrlEnter = Key(VK_RETURN, true);
    ASSERT_NE(table.Add(GAMEKEY_DECIDE, &enter), nullptr);
    EXPECT_EQ(table.Add(GAMEKEY_CANCEL, &enter), nullptr);  // the same key under another game key
    EXPECT_NE(table.Add(GAMEKEY_CANCEL, &ctrlEnter), nullptr);
    EXPECT_EQ(table.Add(GAMEKEY_DECIDE, &kPlaceholderInput), nullptr);  // the key has inputs
    EXPECT_EQ(table.Add(0, &ctrlEnter), nullptr);
    EXPECT_EQ(table.Add(GAMEKEY_SAVE, nullptr), nullptr);
    EXPECT_EQ(reports.Count(L"error"), 4u);

    ASSERT_NE(table.Add(GAMEKEY_LOAD, &kPlaceholderInput), nullptr);
    KeyInput f3 = Key(VK_F3);
    const KeyAssignEntry* stored = table.Add(GAMEKEY_LOAD, &f3);  // kept beside the placeholder
    ASSERT_NE(stored, nullptr);
    EXPECT_TRUE(table.Contains(stored));
    EXPECT_FALSE(table.Contains(&f3));
    KeyInput pad = MakeKeyInput(33, 10);
    table.Add(GAMEKEY_DECIDE | GAMEKEY_CANCEL, &pad);
    KeyInput space = Key(VK_SPACE);
    table.Add(GAMEKEY_DECIDE, &space);

    // Space was added last yet comes second: entries are grouped by mask and then ordered by code,
    // 0x0D before 0x20, with the placeholder behind the real input of its key.
    EXPECT_EQ(Listing(table), (std::vector<std::pair<GameKeyMask, int32_t>>{
                                  {GAMEKEY_DECIDE, VK_RETURN}, {GAMEKEY_DECIDE, VK_SPACE},
                                  {GAMEKEY_CANCEL, VK_RETURN}, {GAMEKEY_DECIDE | GAMEKEY_CANCEL, 0x210A},
                                  {GAMEKEY_LOAD, VK_F3}, {GAMEKEY_LOAD, -1}}));
    EXPECT_EQ(Listing(table, GAMEKEY_DECIDE | GAMEKEY_CANCEL),
              (std::vector<std::pair<GameKeyMask, int32_t>>{{GAMEKEY_DECIDE | GAMEKEY_CANCEL, 0x210A}}));
    EXPECT_EQ(table.FindMaskOfInput(&ctrlEnter), GAMEKEY_CANCEL);
    EXPECT_EQ(table.FindMaskOfInput(&kPlaceholderInput), GAMEKEY_LOAD);
    // The index counts from 0 in the listed order. The pointer came from an Add that two more
    // followed, so adding must not move existing entries in memory.
    EXPECT_EQ(table.IndexOf(stored), 4);
    KeyAssignEntry absent{GAMEKEY_SAVE, f3};
    EXPECT_EQ(table.IndexOf(&absent), -1);

    EXPECT_TRUE(table.RemoveInput(&enter));
    EXPECT_FALSE(table.RemoveInput(&enter));
    // Load still has its placeholder here, yet a placeholder cannot be taken out by input; it goes
    // with its key in the next call.
    EXPECT_FALSE(table.RemoveInput(&kPlaceholderInput));
    EXPECT_TRUE(table.RemoveKey(GAMEKEY_LOAD));
    EXPECT_FALSE(table.RemoveKey(GAMEKEY_LOAD));
    // Six entries less Enter, and less the two of load, F3 and the placeholder, which RemoveKey
    // takes together.
    EXPECT_EQ(table.GetCount(), 3u);
    table.FindFirst(0);
    table.Clear();
    EXPECT_EQ(table.FindNext(), nullptr);  // a change moves the cursor to the end
}

TEST(KeyAssignTable, MergeReplacesPlaceholdersAndRefusesTakenInputs) {
    CReportLines reports;
    CKeyAssignInfo mine, theirs;
    mine.Add(GAMEKEY_SAVE, &kPlaceholderInput);
    KeyInput f2 = Key(VK_F2), f5 = Key(VK_F5);
    theirs.Add(GAMEKEY_SAVE, &f2);
    theirs.Add(GAMEKEY_LOAD, &kPlaceholderInput);
    ASSERT_TRUE(mine.Merge(&theirs));
    EXPECT_EQ(Listing(mine), (std::vector<std::pair<GameKeyMask, int32_t>>{{GAMEKEY_SAVE, VK_F2},
                                                                           {GAMEKEY_LOAD, -1}}));
    ASSERT_TRUE(mine.Merge(&theirs) == false);  // F2 is taken now
    CKeyAssignInfo more;
    more.Add(GAMEKEY_LOAD, &f5);
    more.Add(GAMEKEY_SAVE, &kPlaceholderInput);  // SAVE has an input: no placeholder added
    ASSERT_TRUE(mine.Merge(&more));
    EXPECT_EQ(Listing(mine), (std::vector<std::pair<GameKeyMask, int32_t>>{{GAMEKEY_SAVE, VK_F2},
                                                                           {GAMEKEY_LOAD, VK_F5}}));
    CKeyAssignInfo copy;
    ASSERT_TRUE(copy.CopyFrom(&mine));
    EXPECT_EQ(Listing(copy), Listing(mine));
    EXPECT_FALSE(copy.CopyFrom(nullptr));
    EXPECT_FALSE(copy.Merge(nullptr));
}

TEST(KeyAssignTable, DefaultsAreTheFiftyOneAssignmentsInTheirOrder) {
    CKeyAssignInfo table;
    KeyInput stray = Key('Z');
    table.Add(GAMEKEY_MENU, &stray);
    ASSERT_TRUE(ResetKeyAssignmentToDefault(&table));
    EXPECT_EQ(table.GetCount(), 51u);
    EXPECT_EQ(table.FindMaskOfInput(&stray), 0u);
    // The order of entry, spot-checked where it is not the table's own order.
    struct {
        // Position in the default list, which differs from the table's sorting: 33 is Space, 0x20,
        // behind F4, 0x73, and 46 is joystick 1's 0x126 behind the pad's 0x210E.
        size_t Index;
        GameKeyMask Mask;
        int32_t Code;
    } const order[] = {
        {0, GAMEKEY_UP, 0x26},          {1, GAMEKEY_UP, 0x103},         {2, GAMEKEY_UP, 0x110},
        {3, GAMEKEY_UP, 0x2100},        {4, GAMEKEY_UP, 0x2112},        {20, GAMEKEY_DECIDE, 0x0D},
        {32, GAMEKEY_WINDOW_TOGGLE, 0x73}, {33, GAMEKEY_WINDOW_TOGGLE, 0x20}, {34, GAMEKEY_FAST_FORWARD, 0x11},
        {44, GAMEKEY_QUICK_SAVE, 0x77}, {45, GAMEKEY_QUICK_SAVE, 0x210E}, {46, GAMEKEY_QUICK_SAVE, 0x126},
        {49, GAMEKEY_QUICK_LOAD, 0x127}, {50, GAMEKEY_SETTINGS, 0x70},
    };
    for (const auto& o : order) {
        const KeyAssignEntry* e = GetDefaultKeyAssignment(o.Index);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->Mask, o.Mask) << o.Index;
        EXPECT_EQ(e->Input.Code, o.Code) << o.Index;
        EXPECT_EQ(table.FindMaskOfInput(&e->Input), o.Mask);
    }
    EXPECT_EQ(GetDefaultKeyAssignment(51), nullptr);
    // Counts entries per mask bit; an entry with several bits would count under each of them. Up
    // is bit 3 and reaches 5 through list positions 0 to 4 above.
    size_t perKey[64] = {};
    for (const KeyAssignEntry& e : table.Entries())
        for (int bit = 0; bit < 64; ++bit) perKey[bit] += e.Mask >> bit & 1;
    EXPECT_EQ(perKey[3], 5u);   // up
    EXPECT_EQ(perKey[9], 0u);   // menu: never assigned
    EXPECT_EQ(perKey[19], 1u);  // settings
    EXPECT_FALSE(ResetKeyAssignmentToDefault(nullptr));
}

TEST(KeyAssignBlock, WriteThenReadReproducesTheBlock) {
    CKeyAssignInfo table;
    ResetKeyAssignmentToDefault(&table);
    KeyInput ctrlShiftA = Key('A', true, true), alt = Key(VK_F10, false, false, true);
    table.Add(0x8000000000000000ull, &ctrlShiftA);  // the top mask bit survives the round trip
    table.Add(GAMEKEY_MENU, &alt);
    table.Add(GAMEKEY_SAVE | GAMEKEY_LOAD, &kPlaceholderInput);
    CScratchFile file(L"keys.bin");
    ASSERT_EQ(table.Write(file.Handle()), S_OK);
    std::vector<uint8_t> bytes = file.Bytes();
    // 51 defaults and the three entries added above, the placeholder among them: it is stored like
    // the others.
    ASSERT_EQ(bytes.size(), KEY_ASSIGN_HEADER_SIZE + 54 * KEY_ASSIGN_ENTRY_SIZE);
    EXPECT_EQ(memcmp(bytes.data(), "KyAI", 4), 0);
    EXPECT_EQ(memcmp(bytes.data() + KEY_ASSIGN_HEADER_SIZE, "As@:", 4), 0);
    EXPECT_EQ(bytes[4], 54);
    // Running the CRC over data and stored CRC together gives 0, which works because the CRC is
    // stored high byte first.
    EXPECT_EQ(UpdateCrc16(bytes.data(), KEY_ASSIGN_HEADER_SIZE, nullptr), 0);

    CKeyAssignInfo back;
    ASSERT_EQ(back.Read(file.Handle()), S_OK);
    EXPECT_EQ(Listing(back), Listing(table));
    EXPECT_EQ(back.FindMaskOfInput(&ctrlShiftA), 0x8000000000000000ull);
    CScratchFile again(L"again.bin");
    ASSERT_EQ(back.Write(again.Handle()), S_OK);
    EXPECT_EQ(again.Bytes(), bytes);
}

// Rewrites the CRC of a record so that a changed field is the only fault.
void FixCrc(std::vector<uint8_t>& bytes, size_t at, size_t length) {
    // The length counts the covered bytes without the CRC: 8 for the block header, 19 for an entry
    // and 12 for an analog chunk's header. The two CRC bytes follow directly, so the buffer must
    // reach at + length + 1.
    uint16_t crc = UpdateCrc16(bytes.data() + at, static_cast<uint32_t>(length), nullptr);
    bytes[at + length] = static_cast<uint8_t>(crc >> 8);
    bytes[at + length + 1] = static_cast<uint8_t>(crc);
}

TEST(KeyAssignBlock, DamagedBlocksGiveTheirCodes) {
    CReportLines reports;
    CKeyAssignInfo table;
    ResetKeyAssignmentToDefault(&table);
    CScratchFile file(L"keys.bin");
    ASSERT_EQ(table.Write(file.Handle()), S_OK);
    const std::vector<uint8_t> good = file.Bytes();
    const size_t third = KEY_ASSIGN_HEADER_SIZE + 2 * KEY_ASSIGN_ENTRY_SIZE;
    const HRESULT kCut = HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);  // what the short read gives

    struct {
        const char* Name;
        // Gets a copy of the intact block and the third entry's offset, and may shrink the copy.
        // An entry holds its tag at 0, mask at 4, code at 12, modifiers from 16 to 18 and CRC at
        // 19.
        void (*Damage)(std::vector<uint8_t>&, size_t third);
        HRESULT Expected;
        // A bad entry ends the read but keeps the ones before it, whereas a file too short for its
        // count leaves none, even if whole entries stand in it: the cut at r + 7 comes after two.
        // Byte 6 set to 1 raises the count by 65536, from 51 to 65587.
        size_t EntriesLeft;
    } const cases[] = {
        {"modifier byte 2", [](std::vector<uint8_t>& b, size_t r) { b[r + 17] = 2, FixCrc(b, r, 19); }, E_DATA_DAMAGED, 2},
        {"header tag", [](std::vector<uint8_t>& b, size_t) { b[0] = 'k', FixCrc(b, 0, 8); }, E_DATA_DAMAGED, 0},
        {"header crc", [](std::vector<uint8_t>& b, size_t) { b[9] ^= 1; }, E_DATA_DAMAGED, 0},
        {"record tag", [](std::vector<uint8_t>& b, size_t r) { b[r] = 'a', FixCrc(b, r, 19); }, E_DATA_DAMAGED, 2},
        {"record crc", [](std::vector<uint8_t>& b, size_t r) { b[r + 6] ^= 0x40; }, E_DATA_DAMAGED, 2},
        {"count past the end", [](std::vector<uint8_t>& b, size_t) { b[6] = 1, FixCrc(b, 0, 8); }, kCut, 0},
        {"cut short", [](std::vector<uint8_t>& b, size_t r) { b.resize(r + 7); }, kCut, 0},
        {"header cut", [](std::vector<uint8_t>& b, size_t) { b.resize(6); }, kCut, 0},
        {"input taken twice", [](std::vector<uint8_t>& b, size_t r) {
             // Copies the second entry's code over the third's under a correct CRC, so the fault
             // shows only when the table refuses an input it already holds; that gives E_FAIL, not
             // the damage code.
             memcpy(&b[r + 12], &b[r - KEY_ASSIGN_ENTRY_SIZE + 12], 4), FixCrc(b, r, 19); }, E_FAIL, 2},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes = good;
        c.Damage(bytes, third);
        file.Replace(bytes);
        CKeyAssignInfo back;
        EXPECT_EQ(back.Read(file.Handle()), c.Expected) << c.Name;
        EXPECT_EQ(back.GetCount(), c.EntriesLeft) << c.Name;
    }
    CKeyAssignInfo back;
    EXPECT_EQ(back.Read(INVALID_HANDLE_VALUE), E_INVALIDARG);
    EXPECT_EQ(back.Write(INVALID_HANDLE_VALUE), E_DATA_DAMAGED);
}

TEST(KeyAssignBlock, MutatedBlocksEndWithACodeOrAConsistentTable) {
    CReportLines reports;
    CKeyAssignInfo table;
    ResetKeyAssignmentToDefault(&table);
    KeyInput mod = Key('Q', true, false, true);
    table.Add(GAMEKEY_MENU, &mod);
    CScratchFile file(L"keys.bin");
    ASSERT_EQ(table.Write(file.Handle()), S_OK);
    const std::vector<uint8_t> good = file.Bytes();

    std::mt19937 random(20261214);
    const HRESULT allowed[] = {E_DATA_DAMAGED, E_FAIL, HRESULT_FROM_WIN32(ERROR_HANDLE_EOF)};
    int succeeded = 0, failed = 0;
    for (int variant = 0; variant < 10000; ++variant) {
        std::vector<uint8_t> bytes = good;
        switch (random() % 4) {
        case 0:  // one to four bytes set to random values
            // Positions may repeat and a drawn value may equal the old byte, so a variant can come
            // out unchanged; that case is compared with the source table further down.
            for (uint32_t n = 1 + random() % 4; n > 0; --n) bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
            break;
        case 1:  // a bit flipped
            bytes[random() % bytes.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
            break;
        case 2:  // cut
            bytes.resize(random() % bytes.size());
            break;
        default: {  // a field changed and its record's CRC made right again
            // 0 picks the header, 1 to 52 an entry, since one entry joined the 51 defaults. Record
            // 3 starts at the header size plus two entry sizes.
            size_t record = random() % (table.GetCount() + 1);
            size_t at = record == 0 ? 0 : KEY_ASSIGN_HEADER_SIZE + (record - 1) * KEY_ASSIGN_ENTRY_SIZE;
            size_t length = record == 0 ? 8 : 19;
            bytes[at + random() % length] = static_cast<uint8_t>(random());
            FixCrc(bytes, at, length);
        }
        }
        file.Replace(bytes);
        CKeyAssignInfo back;
        HRESULT hr = back.Read(file.Handle());
        if (hr == S_OK) {
            ++succeeded;
            // Whatever was read is a table the program can use: no input under two keys, no empty mask.
            for (const KeyAssignEntry& e : back.Entries()) {
                ASSERT_NE(e.Mask, 0u) << variant;
                if (e.Input.Code != -1) {
                    ASSERT_EQ(back.FindMaskOfInput(&e.Input), e.Mask) << variant;
                }
                // The OR of the three exceeds 1 as soon as one of them does, so one comparison
                // checks them all.
                ASSERT_LE(e.Input.Ctrl | e.Input.Shift | e.Input.Alt, 1) << variant;
            }
            if (bytes == good) {
                ASSERT_EQ(Listing(back), Listing(table));
            }
        } else {
            ++failed;
            ASSERT_NE(std::find(std::begin(allowed), std::end(allowed), hr), std::end(allowed))
                << variant << " 0x" << std::hex << hr;
        }
    }
    EXPECT_GT(failed, 5000);
    EXPECT_GT(succeeded, 0);  // a field changed under a good CRC can leave a valid block
}

TEST(KeyAssignNames, InputTexts) {
    struct {
        KeyInput Input;
        const wchar_t* Text;
        // The expected return value. A code without a name still yields text, its hexadecimal
        // value in brackets: 64 becomes [@40].
        bool Named;
    } const cases[] = {
        {MakeKeyInput(1, 40), L"ボタン 9", true},
        {MakeKeyInput(2, 3), L"Ｙ軸(-)", true},
        {MakeKeyInput(32, 29), L"Pov2 ←", true},
        {MakeKeyInput(1, 64), L"[@40]", false},
        {Key('A', true, true), L"Ctrl+Shift+A", true},
        {Key(VK_F12, true, true, true), L"Ctrl+Shift+Alt+F12", true},
        {Key(VK_CONTROL, true), L"Ctrl", true},
        {Key('7'), L"7", true},
        {Key(0xE2), L"BackSlash", true},
        {Key(0xFF), L"[@ff]", false},
        {MakeKeyInput(33, 18), L"左スティック ↑", true},
        {MakeKeyInput(36, 30), L"Button 30", true},
        {MakeKeyInput(37, 1), L"no device", true},
        {kPlaceholderInput, L"<未設定>", true},
    };
    wchar_t text[64];
    for (const auto& c : cases) {
        EXPECT_EQ(FormatKeyInputName(text, 64, &c.Input), c.Named) << c.Input.Code;
        EXPECT_STREQ(text, c.Text) << c.Input.Code;
    }
    // Devices 33 to 36 are the XInput pads, so 34 is pad 2; joystick devices keep their own
    // number, so 3 is joystick 3.
    KeyInput pad2 = MakeKeyInput(34, 10);
    ASSERT_TRUE(FormatKeyInputDeviceName(text, 64, &pad2));
    EXPECT_STREQ(text, L"ゲームコントローラＸＩ：2");
    KeyInput di3 = MakeKeyInput(3, 0);
    ASSERT_TRUE(FormatKeyInputFullName(text, 64, &di3));
    EXPECT_STREQ(text, L"ゲームコントローラＤＩ：3 - Ｘ軸(+)");
    ASSERT_TRUE(FormatKeyInputDeviceName(text, 64, &kPlaceholderInput));
    EXPECT_STREQ(text, L"");
    KeyInput enter = Key(VK_RETURN);
    ASSERT_TRUE(FormatKeyInputDeviceName(text, 64, &enter));
    EXPECT_STREQ(text, L"キーボード");
    CReportLines reports;
    EXPECT_FALSE(FormatKeyInputName(nullptr, 64, &enter));
    EXPECT_FALSE(FormatKeyInputName(text, 4, &enter));  // does not fit
    EXPECT_EQ(reports.Count(L"error"), 2u);
}

TEST(KeyAssignApply, TableReachesKeyboardJoysticksAndPad) {
    SFakeKeyboard::Reset();
    CInputPlus input;
    input.SetSources(SFakeKeyboard::Sources());
    input.SetClientSize(1280, 720);
    input.SetMousePosition(10 | 10 << 16);
    CFakeJoyStick stick;
    input.SetJoystick(0, &stick);
    C360KeyMap padKeys;
    CKeyAssignInfo table;
    ResetKeyAssignmentToDefault(&table);
    // Device 40 belongs to no keyboard, joystick or pad; its entry is to be skipped without
    // failing the call.
    KeyInput ctrlS = Key('S', true), pad2 = MakeKeyInput(34, 13), nowhere = MakeKeyInput(40, 1);
    table.Add(GAMEKEY_SAVE, &ctrlS);
    table.Add(GAMEKEY_SKIP_MODE, &pad2);
    table.Add(GAMEKEY_LOAD, &nowhere);
    table.Add(GAMEKEY_MENU, &kPlaceholderInput);
    g_systemInf.SetRightButtonAction(1);
    g_systemInf.SetMiddleButtonAction(0);
    ASSERT_TRUE(ApplyKeyAssignInfo(&input, &padKeys, &table));
    g_systemInf.SetRightButtonAction(0);
    g_systemInf.SetMiddleButtonAction(1);
    // 3 fixed buttons, 2 button actions, every keyboard and joystick entry of the table.
    size_t joystickAndKeys = 0, pad = 0;
    for (const KeyAssignEntry& e : table.Entries()) {
        uint32_t device = KeyInputDevice(e.Input);
        // Tests for the placeholder first, since -1 has no real device number. Of the rest, 0 to
        // 32 go to the input object and 33 to 36 to the pad map.
        if (e.Input.Code == -1 || device >= 37) continue;
        (device >= 33 ? pad : joystickAndKeys) += 1;
    }
    EXPECT_EQ(input.GetKeyMapSize(), 5 + joystickAndKeys);
    EXPECT_EQ(padKeys.Entries().size(), pad);
    auto found = padKeys.Entries().equal_range(GAMEKEY_SKIP_MODE);
    ASSERT_NE(found.first, found.second);
    EXPECT_EQ(found.first->second, 0x8000u);  // pad 2's Y acts as pad 1's

    SFakeKeyboard::Keys['S'] = 0x80;  // without Ctrl: modifiers are not passed on
    SFakeKeyboard::Keys[VK_RBUTTON] = 0x80;
    SFakeKeyboard::Keys[VK_MBUTTON] = 0x80;
    stick.Inputs[2] = 0x80;  // Y positive of controller 1
    input.Update(true, false, 16, true, false);
    // Each mouse button holds its click key and the key of its chosen action, so the two buttons
    // account for four of the six keys.
    EXPECT_EQ(input.KeysHeld, GAMEKEY_SAVE | GAMEKEY_DOWN | GAMEKEY_RIGHT_CLICK | GAMEKEY_MIDDLE_CLICK |
                                  GAMEKEY_MOUSE_WINDOW_TOGGLE | GAMEKEY_MOUSE_MENU);
    CReportLines reports;
    EXPECT_FALSE(ApplyKeyAssignInfo(&input, nullptr, &table));
    EXPECT_EQ(reports.Count(L"error"), 1u);
}

TEST(AnalogSettings, ChunksRoundTripAndReachTheDevices) {
    CAnalogKeySettingPack pack;
    EXPECT_EQ(pack.Joystick[5].GetRy(false), 819);
    EXPECT_EQ(pack.Pad.GetSlider2(true), 6553);
    pack.Joystick[0].SetX(true, 5000);
    pack.Joystick[15].SetSlider2(false, 0);
    pack.Pad.SetX(true, 100);     // left stick left
    pack.Pad.SetRy(false, 40000); // right stick down
    pack.Pad.SetSlider1(true, 7000);
    pack.Pad.SetZ(true, 1234);    // no pad input: not applied
    CScratchFile file(L"analog.bin");
    ASSERT_EQ(pack.Write(file.Handle()), S_OK);
    std::vector<uint8_t> bytes = file.Bytes();
    ASSERT_EQ(bytes.size(), 17u * 80);
    EXPECT_EQ(memcmp(bytes.data(), "AKSt", 4), 0);
    // Matches what is left of a chunk: 80 bytes less 12 of header and the 2 of the header's CRC.
    EXPECT_EQ(bytes[8], 66);
    CAnalogKeySettingPack back;
    ASSERT_EQ(back.Read(file.Handle()), S_OK);
    EXPECT_EQ(back.Joystick[0].GetX(true), 5000);
    EXPECT_EQ(back.Pad.GetRy(false), 40000);
    EXPECT_EQ(back.Pad.GetKind(), 1);

    CJoyStick sticks[16];
    C360Controller pad;
    ASSERT_EQ(ApplyAnalogKeySettings(sticks, &pad, &back), S_OK);
    // The pack kept 5000, 0 and 40000 as given; limits apply only here, where joystick thresholds
    // end up at 4095 and 1 and the pad's at 32766.
    EXPECT_EQ(sticks[0].GetThreshold(0, true), 4095);
    EXPECT_EQ(sticks[15].GetThreshold(7, false), 1);
    EXPECT_EQ(pad.GetThreshold(0), 100);
    EXPECT_EQ(pad.GetThreshold(7), 32766);
    EXPECT_EQ(pad.GetThreshold(8), 7000);
    // Axis 2 is Z, which no pad input uses; slider 1 maps in its true direction only, to index 8;
    // axis 8 is past the last one. Ry is axis 4 and maps to 6 and 7.
    EXPECT_EQ(GetXInputThresholdIndex(2, true), XINPUT_THRESHOLD_NONE);
    EXPECT_EQ(GetXInputThresholdIndex(6, false), XINPUT_THRESHOLD_NONE);
    EXPECT_EQ(GetXInputThresholdIndex(8, true), XINPUT_THRESHOLD_NONE);
    EXPECT_EQ(GetXInputThresholdIndex(4, true), 6u);

    CReportLines reports;
    struct {
        size_t At;
        uint8_t Value;
        HRESULT Expected;
    } const damage[] = {{0, 'a', E_VM_DAMAGED}, {4, 1, E_VM_VERSION}, {20, 0x55, E_VM_DAMAGED}};
    for (const auto& d : damage) {
        std::vector<uint8_t> bad = bytes;
        bad[d.At] = d.Value;
        // A correct header CRC lets the tag and version checks be reached. Offset 20 lies in the
        // data, whose CRC is left alone and so no longer fits.
        if (d.At < 12) FixCrc(bad, 0, 12);
        file.Replace(bad);
        CAnalogKeySetting one;
        EXPECT_EQ(one.Read(file.Handle()), d.Expected) << d.At;
        EXPECT_EQ(one.GetX(true), 819);  // unchanged
    }
    EXPECT_EQ(back.CopyFrom(nullptr), E_INVALIDARG);
    EXPECT_EQ(back.Pad.SetThreshold(8, true, 1), E_INVALIDARG);
    EXPECT_EQ(back.Pad.SetKind(2), E_INVALIDARG);
    EXPECT_EQ(ApplyAnalogKeySettings(nullptr, &pad, &back), E_INVALIDARG);
}

}  // namespace
