/*
 * Keeps the player's settings in one CSystemInf record and moves them to and from the settings
 * file. Setters bring a value into range or refuse it, and the reset functions rebuild the
 * defaults for the record, the key assignments and the analog settings. Saving packs the record
 * through one shared field walk, adds the CRCs and lets the key and analog objects append their
 * own blocks. Loading checks the head, resets all three objects, then passes the stored values
 * through the setters, so a refused value leaves its default. The process-wide switches near the
 * end live in memory and are not stored in the file.
 */
#include "Common/SaveControl/SystemInf.h"

#include <cstring>
#include <cwchar>

#include "Common/GameRes/GameRes.h"
#include "Common/SaveControl/KeyAssignInfo.h"
#include "Common/SaveControl/SaveFileFormat.h"
#include "Common/SaveControl/SystemFileFormat.h"
#include "Common/Utilitys/PlayModes.h"
#include "Common/main.h"
#include "Lib/app/ByteOrder.h"
#include "Lib/app/CRC.h"
#include "Lib/app/File.h"
#include "Lib/app/Report.h"

// ---- Start-up block, window and screen ------------------------------------------------------

bool CSystemInf::SetBootSetting(const SBootSettingBlock* block) {
    // Passing the record's own block is refused like null, so a caller must fill a separate block
    // and hand that in.
    if (!block || block == &m_boot) {
        REPORT_ERR();
        return false;
    }
    m_boot = *block;
    return true;
}

// Index 4 is accepted although the tables below have entries for 0 to 3 only; both getters give it
// their fallback.
bool CSystemInf::SetFrameRateIndex(uint8_t index) {
    if (index > 4) {
        REPORT_ERR();
        return false;
    }
    m_frameRateIndex = index;
    return true;
}

uint32_t CSystemInf::GetFrameInterval() const {
    // Whole milliseconds per frame, rounded down: 1000 / 60 gives 16 for index 2. The interval is
    // never 0, even for the unlimited rate.
    static const uint32_t kIntervals[] = {66, 33, 16, 1};
    return m_frameRateIndex < 4 ? kIntervals[m_frameRateIndex] : 1;
}

const wchar_t* CSystemInf::GetFrameRateName() const {
    static const wchar_t* const kNames[] = {L"15", L"30", L"60", L"unlimited"};
    return m_frameRateIndex < 4 ? kNames[m_frameRateIndex] : L"unknown";
}

// Bit 0 of m_transition is the master switch over the four kinds, and force skips only that
// switch: a kind whose own mask bit is clear stays off even when forced.
bool CSystemInf::IsEffectKindEnabled(uint32_t kind, bool force) const {
    if (kind > 3) {
        REPORT_ERR();
        return false;
    }
    if (!force && (m_transition & 1) == 0) return false;
    return (m_animationMask >> kind & 1) != 0;
}

bool CSystemInf::SetEffectKindEnabled(uint32_t kind, bool on) {
    if (kind > 3) {
        REPORT_ERR();
        return false;
    }
    // Only the one bit changes. Turning kind 2 off in a mask of 0xF clears bit 4 and leaves 0xB.
    m_animationMask = on ? m_animationMask | 1u << kind : m_animationMask & ~(1u << kind);
    return true;
}

// ---- Sound ------------------------------------------------------------------------------------

void CSystemInf::SetVolume(uint32_t channel, int32_t value) {
    // A channel past the end wraps round instead of failing: the channel count itself lands on
    // channel 0. The value is clamped, so 300 becomes 255 and -5 becomes 0.
    m_volumes[channel % VOLUME_CHANNEL_COUNT] = value > 255 ? 255 : value < 0 ? 0 : value;
}

bool CSystemInf::IsSoundKindEnabled(uint32_t bit) const {
    // Shifting a 32-bit value by 32 or more is undefined in C++, so the bit number is checked
    // before the shift.
    if (bit > 31) {
        REPORT_ERR();
        return false;
    }
    return (m_soundMask >> bit & 1) != 0;
}

void CSystemInf::SetSoundKindEnabled(uint32_t bit, bool on) {
    if (bit > 31) {
        REPORT_ERR();
        return;
    }
    m_soundMask = on ? m_soundMask | 1u << bit : m_soundMask & ~(1u << bit);
}

bool CSystemInf::IsCharacterVoiceEnabled(uint32_t character) const {
    if (character > 31) {
        REPORT_ERR();
        return false;
    }
    // The mask has 32 bits, whatever kCharacterSettingCount is, so the on/off switch accepts more
    // characters than the per-character volume and colour arrays do.
    return (m_characterVoiceMask >> character & 1) != 0;
}

void CSystemInf::SetCharacterVoiceEnabled(uint32_t character, bool on) {
    if (character > 31) {
        REPORT_ERR();
        return;
    }
    m_characterVoiceMask = on ? m_characterVoiceMask | 1u << character : m_characterVoiceMask & ~(1u << character);
}

// A character without a volume of its own reads as 0, with no error reported.
int32_t CSystemInf::GetCharacterVoiceVolume(uint32_t character) const {
    return character < kCharacterSettingCount ? m_characterVoiceVolumes[character] : 0;
}

// An unknown character is refused silently, while a volume outside 0 to 255 is also reported.
// Unlike SetVolume, nothing is clamped: the old volume stays.
bool CSystemInf::SetCharacterVoiceVolume(uint32_t character, int32_t volume) {
    if (character >= kCharacterSettingCount) return false;
    if (volume < 0 || volume > 255) {
        REPORT_ERR();
        return false;
    }
    m_characterVoiceVolumes[character] = static_cast<int16_t>(volume);
    return true;
}

void CSystemInf::SetBgmDuckFadeTime(uint32_t milliseconds) {
    // Clamped to 500 to 5000 ms, so 0 becomes half a second and a fade is never instant.
    m_bgmDuckFadeTime = milliseconds < 500 ? 500 : milliseconds > 5000 ? 5000 : milliseconds;
}

// ---- Text and reading -------------------------------------------------------------------------

namespace {
// The top byte of a stored colour is the switch: zero means the character's own colour is in use,
// and any bit set there means it is off. The low 24 bits keep the colour in both states.
constexpr uint32_t kOwnColorOff = 0xFF000000u;
constexpr uint32_t kColorBits = 0x00FFFFFFu;
}  // namespace

// Without raw, a character whose own colour is off gives 0xFFFFFFFF. That cannot be mistaken for
// white, which comes back as 0x00FFFFFF. With raw the kept colour is returned whatever the switch
// says, but an unknown character still gives 0xFFFFFFFF.
uint32_t CSystemInf::GetCharacterTextColor(uint32_t character, bool raw) const {
    if (character >= kCharacterSettingCount) return 0xFFFFFFFFu;
    const uint32_t stored = m_characterTextColors[character];
    if (raw) return stored & kColorBits;
    return (stored & kOwnColorOff) == 0 ? stored & kColorBits : 0xFFFFFFFFu;
}

bool CSystemInf::SetCharacterTextColor(uint32_t character, uint32_t rgb) {
    if (character >= kCharacterSettingCount) return false;
    uint32_t& stored = m_characterTextColors[character];
    // The switch byte is carried over, so choosing a colour does not turn it on: 0xFF112233 set to
    // 0x445566 becomes 0xFF445566.
    stored = (stored & ~kColorBits) | (rgb & kColorBits);
    return true;
}

bool CSystemInf::SetCharacterOwnColorEnabled(uint32_t character, bool on) {
    if (character >= kCharacterSettingCount) return false;
    uint32_t& stored = m_characterTextColors[character];
    // Off sets the whole top byte and leaves the colour bits, so turning it on again brings back
    // the same colour.
    stored = on ? stored & kColorBits : stored | kOwnColorOff;
    return true;
}

bool CSystemInf::IsCharacterOwnColorEnabled(uint32_t character) const {
    return character < kCharacterSettingCount && (m_characterTextColors[character] & kOwnColorOff) == 0;
}

// Only ever clears the global skip and auto modes, each under its own setting; it never starts
// either. The record itself is not changed, hence const.
void CSystemInf::ApplyChoiceCancels() const {
    if (m_choiceEndsSkip) g_SkipMode = false;
    if (m_choiceEndsAuto) g_AutoMode = false;
}

// ---- Mouse and controller ---------------------------------------------------------------------

bool CSystemInf::SetCursorShape(uint8_t shape) {
    if (shape >= 6) {
        REPORT_ERR();
        return false;
    }
    m_cursorShape = shape;
    return true;
}

void CSystemInf::SetAutoMoveCursorTime(uint32_t milliseconds) {
    // The clamp to 1 to 30000 comes before the narrowing cast; without it 65536 would wrap to 0 in
    // the 16-bit member.
    m_autoMoveTime = static_cast<uint16_t>(milliseconds == 0 ? 1 : milliseconds > 30000 ? 30000 : milliseconds);
}

// The delay shares its member with the auto-hide bit, so that bit is kept and only the delay is
// replaced. The value is clamped to 1000 to 10000 ms and the call always succeeds.
bool CSystemInf::SetCursorHideDelay(uint32_t milliseconds) {
    const uint32_t delay = milliseconds < 1000 ? 1000 : milliseconds > 10000 ? 10000 : milliseconds;
    m_cursorHide = (m_cursorHide & kCursorAutoHideBit) | delay;
    return true;
}

// Gives -1 while auto-hide is off. With raw it gives the stored delay regardless, so the delay can
// be shown or edited while the feature is off.
int32_t CSystemInf::GetCursorHideDelay(bool raw) const {
    if (!raw && !IsCursorAutoHide()) return -1;
    return static_cast<int32_t>(m_cursorHide & ~kCursorAutoHideBit);
}

bool CSystemInf::SetRightButtonAction(uint8_t action) {
    if (action >= 2) {
        REPORT_ERR();
        return false;
    }
    m_rightButtonAction = action;
    return true;
}

bool CSystemInf::SetMiddleButtonAction(uint8_t action) {
    if (action >= 2) {
        REPORT_ERR();
        return false;
    }
    m_middleButtonAction = action;
    return true;
}

// Each controller type has its own vibration switch, 1 for DirectInput and 2 for XInput. With any
// other type the answer is false, whatever the two switches hold.
bool CSystemInf::IsVibrationAvailable() const {
    if (m_controllerType == 1) return m_vibrationDevice != 0;
    if (m_controllerType == 2) return m_xinputVibration != 0;
    return false;
}

const wchar_t* GetControllerTypeName(uint32_t type) {
    static const wchar_t* const kNames[] = {L"None", L"DirectInput", L"XInput"};
    return type < 3 ? kNames[type] : L"Unknown";
}

const wchar_t* GetMouseButtonActionName(uint32_t action) {
    static const wchar_t* const kNames[] = {L"Menu", L"ShowWindow"};
    return action < 2 ? kNames[action] : L"Unknown";
}

// ---- Confirmations ----------------------------------------------------------------------------

bool CSystemInf::IsConfirmationEnabled(uint32_t kind) const {
    // The two fixed kinds are answered before the range check and never consult the mask, so the
    // player's settings cannot alter them.
    if (kind == kConfirmNever) return false;
    if (kind == kConfirmAlways) return true;
    if (kind > kConfirmLastMaskKind) {
        REPORT_ERR();
        return false;
    }
    return (m_confirmationMask >> kind & 1) != 0;
}

bool CSystemInf::SetConfirmationEnabled(uint32_t kind, bool on) {
    if (kind > kConfirmLastMaskKind) {
        REPORT_ERR();
        return false;
    }
    m_confirmationMask = on ? m_confirmationMask | 1u << kind : m_confirmationMask & ~(1u << kind);
    return true;
}

// Works one way only: a ticked box turns the confirmation off, and an unticked one leaves the
// setting alone rather than turning it on. The fixed kinds count as success with nothing to
// change.
bool ApplyConfirmationOptOut(uint32_t kind, bool optOut) {
    if (kind == kConfirmNever || kind == kConfirmAlways) return true;
    if (kind > kConfirmLastMaskKind) {
        REPORT_ERR();
        return false;
    }
    if (optOut && g_systemInf.IsConfirmationEnabled(kind)) g_systemInf.SetConfirmationEnabled(kind, false);
    return true;
}

// ---- Spare members ----------------------------------------------------------------------------

bool CSystemInf::SetSpareChoice1(uint8_t choice) {
    if (choice >= 4) {
        REPORT_ERR();
        return false;
    }
    m_spareChoice1 = choice;
    return true;
}

bool CSystemInf::IsOptionSwitchA(uint32_t index) const {
    if (index >= kOptionSwitchACount) {
        REPORT_ERR();
        return false;
    }
    return m_optionSwitchA[index] != 0;
}

bool CSystemInf::SetOptionSwitchA(uint32_t index, bool on) {
    if (index >= kOptionSwitchACount) {
        REPORT_ERR();
        return false;
    }
    m_optionSwitchA[index] = on;
    return true;
}

// Set B keeps the byte it was given, where set A keeps only on or off. This query treats any
// nonzero byte as on.
bool CSystemInf::IsOptionSwitchB(uint32_t index) const {
    if (index >= kOptionSwitchBCount) {
        REPORT_ERR();
        return false;
    }
    return m_optionSwitchB[index] != 0;
}

bool CSystemInf::SetOptionSwitchB(uint32_t index, uint8_t value) {
    if (index >= kOptionSwitchBCount) {
        REPORT_ERR();
        return false;
    }
    m_optionSwitchB[index] = value;
    return true;
}

// ---- Defaults ---------------------------------------------------------------------------------

void ResetSystemSettingsRecord(CSystemInf* record) {
    if (!record) {
        REPORT_ERR();
        return;
    }
    CSystemInf& r = *record;
    // Clears every member, so whatever is not assigned below defaults to zero. The record must
    // stay plain data: a member with a constructor, or a virtual function, would be broken by
    // this.
    std::memset(&r, 0, sizeof(r));
    r.m_boot.DeviceType = 1;
    r.m_boot.TextureFormat = 21;  // D3DFMT_A8R8G8B8
    r.m_boot.TextureFilter = 1;
    r.m_boot.HardwareVertexProcessing = 1;
    r.m_boot.PixelShader = 1;
    r.m_boot.VertexShader = 1;
    r.m_windowMode = 1;
    r.m_frameRateIndex = 2;
    r.m_windowOpacity = 128;
    r.m_transition = 1;
    r.m_heavyEffect = 1;
    r.m_animationMask = 0xFFFFFFFFu;
    r.m_confirmationMask = 0xFFFFFFFFu;
    r.m_soundMask = 0x1F;
    // One starting volume per channel on the 0 to 255 scale of SetVolume; 153 is 60 percent of
    // 255.
    static const int32_t kVolumes[VOLUME_CHANNEL_COUNT] = {127, 153, 153, 76, 153};
    for (uint32_t i = 0; i < VOLUME_CHANNEL_COUNT; ++i) r.m_volumes[i] = kVolumes[i];
    r.m_characterVoiceMask = 0xFFFFFFFFu;
    for (int16_t& volume : r.m_characterVoiceVolumes) volume = 255;
    r.m_bgmDuckFadeTime = 1000;
    r.m_spareSwitch1 = 1;
    r.m_textSpeed = 20;
    r.m_autoWaitBase = 2000;
    r.m_autoWaitPerChar = 80;
    r.m_antialiasLevel = 6;
    r.m_textDecoration = 1;
    r.m_characterColors = 1;
    r.m_choiceEndsSkip = 1;
    r.m_choiceEndsAuto = 1;
    r.m_clickEndsSkip = 1;
    r.m_clickEndsAuto = 1;
    r.m_extraOptionMask1 = 7;
    r.m_extraOptionMask2 = 1;
    r.m_lastSettingsPage = -1;
    r.m_lastWrittenSave = -1;
    r.m_askSaveComment = 1;
    r.m_prefillSaveComment = 1;
    r.m_spareValue = 500;
    r.m_wheelStep = 1;
    r.m_wheelOpensBackLog = 1;
    r.m_wheelClosesBackLog = 1;
    r.m_wheelAdvancesText = 1;
    r.m_autoMoveTime = 300;
    // The delay is filled in even though the auto-hide bit is clear, so switching auto-hide on
    // later already has 5000 ms to work with.
    r.m_cursorHide = 5000;  // auto-hide off
    r.m_middleButtonAction = 1;
    r.m_pauseWhenInactive = 1;
    r.m_vibrateOnFocus = 1;
    r.m_highEffect = 1;
    r.m_highStrength = 100;
    r.m_lowEffect = 2;
    r.m_lowStrength = 100;
    r.m_xinputStrength = 100;
    r.m_showBootDialog = 1;
    r.m_gallerySound = 1;
    r.m_spareSwitch5 = 1;
    r.m_traySwitch = 1;
    static const uint8_t kOptionA[kOptionSwitchACount] = {1, 0, 0, 1, 1, 1};
    // The last of these is not kept in the settings file, so after a load it is back at the value
    // given here.
    static const uint8_t kOptionB[kOptionSwitchBCount] = {0, 1, 1, 1, 0};
    std::memcpy(r.m_optionSwitchA, kOptionA, sizeof(kOptionA));
    std::memcpy(r.m_optionSwitchB, kOptionB, sizeof(kOptionB));
    // Characters 0..2 start with their own colour off, 3..5 with it on.
    for (uint32_t n = 0; n < kCharacterSettingCount; ++n) {
        const uint32_t color = GetSpeakerNameColor(n);
        // For the characters that start with the switch off, the speaker's colour is still stored
        // below it, ready for when the player turns it on.
        r.m_characterTextColors[n] = n < 3 ? (color & kColorBits) | kOwnColorOff : color;
    }
}

namespace {
// One default assignment: an action bit and an input whose high byte is the input code and
// whose low byte is the device (0 keyboard, 1 DirectInput controller 1, 33 XInput pad 1).
struct SDefaultKey {
    // Several rows may carry the same bit, which gives one action several inputs.
    uint32_t Action;
    uint16_t Input;
};
// These pack the code and device as described above: Kb(VK_UP) is 0x2600, Di(3) is 0x0301 and
// Xi(0) is 0x0021. The code must fit in 8 bits, because the cast drops anything above.
constexpr uint16_t Kb(uint32_t vk) { return static_cast<uint16_t>(vk << 8); }
constexpr uint16_t Di(uint32_t n) { return static_cast<uint16_t>(n << 8 | 1); }
constexpr uint16_t Xi(uint32_t n) { return static_cast<uint16_t>(n << 8 | 33); }

// Row order is the index order of GetDefaultKeyAssignment and the order in which a reset adds the
// entries. Adding or removing a row also means changing the count asserted below.
const SDefaultKey kDefaultKeys[] = {
    {0x8, Kb(VK_UP)},         {0x8, Di(3)},          {0x8, Di(16)},         {0x8, Xi(0)},       {0x8, Xi(18)},
    {0x10, Kb(VK_DOWN)},      {0x10, Di(2)},         {0x10, Di(24)},        {0x10, Xi(1)},      {0x10, Xi(19)},
    {0x20, Kb(VK_LEFT)},      {0x20, Di(1)},         {0x20, Di(28)},        {0x20, Xi(2)},      {0x20, Xi(16)},
    {0x40, Kb(VK_RIGHT)},     {0x40, Di(0)},         {0x40, Di(20)},        {0x40, Xi(3)},      {0x40, Xi(17)},
    {0x80, Kb(VK_RETURN)},    {0x80, Di(32)},        {0x80, Xi(10)},        {0x100, Kb(VK_ESCAPE)},
    {0x100, Di(33)},          {0x100, Xi(11)},       {0x400, Kb(VK_PRIOR)}, {0x400, Di(36)},    {0x400, Xi(8)},
    {0x800, Kb(VK_NEXT)},     {0x800, Di(37)},       {0x800, Xi(9)},        {0x10000, Kb(VK_F4)},
    {0x10000, Kb(VK_SPACE)},  {0x1000, Kb(VK_CONTROL)}, {0x1000, Di(34)},   {0x1000, Xi(12)},
    {0x4000, Kb(VK_F6)},      {0x4000, Xi(4)},       {0x2000, Kb(VK_F7)},   {0x8000, Kb(VK_BACK)},
    {0x8000, Xi(5)},          {0x100000, Kb(VK_F2)}, {0x200000, Kb(VK_F3)}, {0x400000, Kb(VK_F8)},
    {0x400000, Xi(14)},       {0x400000, Di(38)},    {0x800000, Kb(VK_F9)}, {0x800000, Xi(15)},
    {0x800000, Di(39)},       {0x80000, Kb(VK_F1)},
};
constexpr size_t kDefaultKeyCount = sizeof(kDefaultKeys) / sizeof(kDefaultKeys[0]);
static_assert(kDefaultKeyCount == 51, "default key assignments");

// Swaps the two halves into code + device * 256, the numbering used in KeyInput. Di(3) becomes 3 +
// 256 = 259, Xi(0) becomes 33 * 256 = 8448, and a keyboard key keeps its virtual-key code, 38 for
// VK_UP.
KeyAssignEntry ToEntry(const SDefaultKey& key) {
    const uint32_t device = key.Input & 0xFF;
    KeyInput input{-1, 0, 0, 0, 0};
    // Device 0xFF marks a row with no input, which keeps the code -1.
    if (device != 0xFF) input.Code = static_cast<int32_t>((key.Input >> 8) + device * 256);
    return KeyAssignEntry{key.Action, input};
}
}  // namespace

// The table is converted on the first call and kept, so returned pointers stay valid until the
// program ends. Null past the last row lets a caller count up from 0 until it gets null.
const KeyAssignEntry* GetDefaultKeyAssignment(size_t index) {
    static KeyAssignEntry table[kDefaultKeyCount];
    static bool filled = false;
    if (!filled) {
        for (size_t i = 0; i < kDefaultKeyCount; ++i) table[i] = ToEntry(kDefaultKeys[i]);
        filled = true;
    }
    return index < kDefaultKeyCount ? &table[index] : nullptr;
}

bool ResetKeyAssignmentToDefault(CKeyAssignInfo* table) {
    if (!table) {
        REPORT_ERR();
        return false;
    }
    // The old assignments go first, so the result is the defaults alone and not a mix with the
    // player's keys.
    table->Clear();
    for (const SDefaultKey& key : kDefaultKeys) {
        const KeyAssignEntry entry = ToEntry(key);
        // The first refused row ends the reset with false. The previous assignments are already
        // gone by then, so the caller cannot fall back on them.
        if (!table->Add(entry.Mask, &entry.Input)) {
            REPORT_ERR();
            return false;
        }
    }
    return true;
}

HRESULT ResetAnalogKeySettings(CAnalogKeySettingPack* settings) {
    if (!settings) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    settings->ResetToDefaults();
    return S_OK;
}

// Resets the three global objects that LoadSystemFile fills and SaveSystemFile writes. Nothing
// reaches the disk until a save.
void ResetSystemSettings() {
    ResetSystemSettingsRecord(&g_systemInf);
    ResetKeyAssignmentToDefault(&g_KeyAssignInfo);
    ResetAnalogKeySettings(&g_AnalogKeySettingPack);
}

// ---- Process-wide switches --------------------------------------------------------------------

namespace {
bool g_multiUserEnvironment = false;
bool g_configurationMode = false;
int32_t g_cursorHideHold = 0;
bool g_rollbackRequest = false;
bool g_activationSeen = true;
uint32_t g_dataSourceModeSwitch = 2;
bool g_furtherFlag1 = true;
bool g_furtherFlag2 = true;
}  // namespace

bool SetMultiUserEnvironment(bool flag) {
    g_multiUserEnvironment = flag;
    return true;
}
bool IsMultiUserEnvironment() { return g_multiUserEnvironment; }

// A plain flag, not a count: one leave ends the mode however many times it was entered. While it
// is set, SaveSystemFile refuses to write.
void EnterConfigurationMode() { g_configurationMode = true; }
void LeaveConfigurationMode() { g_configurationMode = false; }
bool IsConfigurationMode() { return g_configurationMode; }

// Counts holds, so callers may overlap: two raises and one release leave 1. A release with none
// outstanding stays at 0, and the top is capped so that the counter cannot overflow.
void ChangeCursorHideHold(bool raise) {
    if (raise) {
        if (g_cursorHideHold < 0x7FFFFFFF) ++g_cursorHideHold;
    } else if (g_cursorHideHold > 0) {
        --g_cursorHideHold;
    }
}
int32_t GetCursorHideHold() { return g_cursorHideHold; }

void SetRollbackRequest(bool flag) { g_rollbackRequest = flag; }
bool IsRollbackRequested() { return false; }  // the stored request is not used

void SetActivationSeen(bool flag) { g_activationSeen = flag; }
uint32_t GetMainLoopMode() { return 0; }
bool IsCaptionOptionOn() { return false; }

// Modes 0 to 2 are accepted; a higher one is refused and the previous mode stays.
bool SetDataSourceMode(uint32_t mode) {
    if (mode > 2) return REPORTED(false);
    g_dataSourceModeSwitch = mode;
    return true;
}

void SetFurtherFlag1(bool flag) { g_furtherFlag1 = flag; }
void SetFurtherFlag2(bool flag) { g_furtherFlag2 = flag; }
bool IsFurtherFlag1() { return false; }
bool IsFurtherFlag2() { return false; }

bool SystemInfConstantTrue1() { return true; }
bool SystemInfConstantTrue2() { return true; }
bool SystemInfConstantTrue3() { return true; }
const wchar_t* SystemInfEmptyText() { return L""; }

// ---- The settings file ------------------------------------------------------------------------

class CSystemFileFields {
public:
    // Calls field(member address, member size) for the stored fields in file order.
    template <class Record, class Field>
    static void Visit(Record& r, Field field) {
        // Store and Load both walk the record through here, so their order cannot drift apart.
        // Record may be const or not, which is why the members are taken with auto. The order must
        // match SYSTEM_FILE_FIELD_SIZES entry by entry, not the order of members in the class.
        auto& b = r.m_boot;
        // The members in one braced list must all have the same type, or the pointer type cannot
        // be deduced; a member of another type needs its own call.
        for (auto* m : {&b.AdapterIndex, &b.DeviceType, &b.ScreenFormat, &b.TextureFormat, &b.TextureFilter,
                        &b.AntiAliasing})
            field(m, sizeof(*m));
        for (auto* m : {&b.HardwareVertexProcessing, &b.VerticalSync, &b.PixelShader, &b.VertexShader, &b.MipMaps})
            field(m, sizeof(*m));
        // The six 4-byte and five 1-byte boot fields take 29 bytes and these two take 8 more. The
        // cursor shape after them thus starts at 19 + 37 = 56, the offset asserted for field 13.
        field(&r.m_windowLeft, 4), field(&r.m_windowTop, 4);
        field(&r.m_cursorShape, 1), field(&r.m_windowMode, 1), field(&r.m_frameRateIndex, 1);
        field(&r.m_windowOpacity, 2);
        field(&r.m_transition, 4), field(&r.m_heavyEffect, 4), field(&r.m_animationMask, 4);
        field(&r.m_confirmationMask, 4);
        field(&r.m_extraOptionMask1, 1), field(&r.m_extraOptionMask2, 1);
        // An array passed whole counts as one field: the volumes are a single 20-byte entry in the
        // size table. The option switches further down are passed one by one and take an entry
        // each.
        field(&r.m_soundMask, 4), field(r.m_volumes, sizeof(r.m_volumes));
        field(&r.m_characterVoiceMask, 4), field(r.m_characterVoiceVolumes, sizeof(r.m_characterVoiceVolumes));
        field(&r.m_bgmDuckFadeTime, 4), field(&r.m_voiceWaitsForBgmFade, 1), field(&r.m_spareSwitch1, 1);
        field(&r.m_antialiasLevel, 1), field(&r.m_textDecoration, 1), field(&r.m_characterColors, 1);
        field(&r.m_simpleTextWhileSkipping, 1);
        field(&r.m_textSpeed, 4), field(&r.m_autoWaitBase, 4), field(&r.m_autoWaitPerChar, 4);
        for (auto* m : {&r.m_choiceEndsSkip, &r.m_choiceEndsAuto, &r.m_clickEndsSkip, &r.m_clickEndsAuto,
                        &r.m_skipUnreadText})
            field(m, 1);
        field(r.m_characterTextColors, sizeof(r.m_characterTextColors));
        field(&r.m_lastSettingsPage, 4), field(&r.m_saveScreenPage, 4), field(&r.m_lastUsedSave, 4);
        field(&r.m_lastWrittenSave, 4);
        field(&r.m_askSaveComment, 1), field(&r.m_prefillSaveComment, 1), field(&r.m_windowSizeMode, 1);
        field(&r.m_spareByte, 1), field(&r.m_spareValue, 4);
        for (auto* m : {&r.m_wheelStep, &r.m_wheelOpensBackLog, &r.m_wheelClosesBackLog, &r.m_wheelAdvancesText,
                        &r.m_autoMoveCursor, &r.m_mouseMoveStopsAutoMove})
            field(m, 1);
        field(&r.m_autoMoveTime, 2), field(&r.m_cursorHide, 4);
        for (auto* m : {&r.m_rightButtonAction, &r.m_middleButtonAction, &r.m_pauseWhenInactive,
                        &r.m_autoSelectDefault, &r.m_spareSwitch2, &r.m_keepDisplayOn, &r.m_denySuspend,
                        &r.m_spareSwitch3, &r.m_controllerType, &r.m_vibrateOnFocus, &r.m_sliderInput,
                        &r.m_vibrationDevice, &r.m_highEffect, &r.m_highStrength, &r.m_lowEffect, &r.m_lowStrength,
                        &r.m_xinputVibration, &r.m_xinputStrength, &r.m_showBootDialog, &r.m_gallerySound,
                        &r.m_spareSwitch4, &r.m_voiceStopMode, &r.m_spareChoice1, &r.m_spareSwitch5,
                        &r.m_spareSwitch6, &r.m_traySwitch, &r.m_spareChoice2})
            field(m, 1);
        // One field per switch, so changing the length of either array changes the field count and
        // the file layout.
        for (auto& m : r.m_optionSwitchA) field(&m, 1);
        for (auto& m : r.m_optionSwitchB) {
            // The pointer difference is the element's index, so 0 to 3 are passed on.
            if (&m - r.m_optionSwitchB < 4) field(&m, 1);  // the fifth is not stored
        }
        field(&r.m_fullScreenStretch, 1), field(&r.m_spareSwitch7, 1);
    }

    // The stored fields of the record in file order (SYSTEM_FILE_FIELD_AREA bytes); false when
    // a member's width differs from the format's.
    static bool Store(const CSystemInf& r, uint8_t* area) {
        uint32_t index = 0, at = 0;
        bool ok = true;
        Visit(r, [&](const void* member, size_t size) {
            // Once a field fails, ok stays false and nothing more is copied, which keeps the
            // copies inside the area. The index is tested before it is used on the size table.
            // Since every width must match, a full walk ends at exactly 226 bytes.
            ok = ok && index < SYSTEM_FILE_FIELD_COUNT && size == SYSTEM_FILE_FIELD_SIZES[index];
            if (ok) memcpy(area + at, member, size);
            at += static_cast<uint32_t>(size);
            ++index;
        });
        // The count catches a walk that ended early, which the test for each field cannot see.
        return ok && index == SYSTEM_FILE_FIELD_COUNT;
    }

    // Takes the stored fields into a record at its defaults, each through its setter's range:
    // a refused value keeps the default.
    static bool Load(CSystemInf& r, const uint8_t* area) {
        // The bytes go into a scratch copy first, so a layout mismatch returns false with the
        // caller's record unchanged.
        CSystemInf s = r;
        uint32_t index = 0, at = 0;
        bool ok = true;
        Visit(s, [&](void* member, size_t size) {
            ok = ok && index < SYSTEM_FILE_FIELD_COUNT && size == SYSTEM_FILE_FIELD_SIZES[index];
            if (ok) memcpy(member, area + at, size);
            at += static_cast<uint32_t>(size);
            ++index;
        });
        if (!ok || index != SYSTEM_FILE_FIELD_COUNT) return false;

        r.SetBootSetting(&s.m_boot);
        r.SetWindowPosition(s.m_windowLeft, s.m_windowTop);
        // The range is tested here because the setter would report an error for a bad value. A
        // stored shape of 9 is skipped quietly and the default stays. The other guarded fields
        // below work the same way.
        if (s.m_cursorShape < 6) r.SetCursorShape(s.m_cursorShape);
        // Switches are compared with zero, so any nonzero byte in the file counts as on.
        r.SetWindowMode(s.m_windowMode != 0);
        if (s.m_frameRateIndex <= 4) r.SetFrameRateIndex(s.m_frameRateIndex);
        r.SetWindowOpacity(s.m_windowOpacity);
        r.SetTransitionEnabled(s.m_transition);
        r.SetHeavyImageEffectEnabled(s.m_heavyEffect);
        // Masks are taken over whole, since each bit is a separate switch and there is no range to
        // check.
        r.m_animationMask = s.m_animationMask;
        r.m_confirmationMask = s.m_confirmationMask;
        r.SetExtraOptionMask1(s.m_extraOptionMask1);
        r.m_extraOptionMask2 = s.m_extraOptionMask2;
        r.m_soundMask = s.m_soundMask;
        // SetVolume clamps where the character volumes below are refused: a stored 300 becomes 255
        // here, but there it leaves the default in place.
        for (uint32_t i = 0; i < VOLUME_CHANNEL_COUNT; ++i) r.SetVolume(i, s.m_volumes[i]);
        r.m_characterVoiceMask = s.m_characterVoiceMask;
        for (uint32_t i = 0; i < kCharacterSettingCount; ++i) {
            const int32_t volume = s.m_characterVoiceVolumes[i];
            if (volume >= 0 && volume <= 255) r.SetCharacterVoiceVolume(i, volume);
        }
        r.SetBgmDuckFadeTime(s.m_bgmDuckFadeTime);
        r.SetVoiceWaitForBgmFade(s.m_voiceWaitsForBgmFade != 0);
        r.SetSpareSwitch1(s.m_spareSwitch1 != 0);
        r.SetTextAntialiasLevel(s.m_antialiasLevel);
        r.SetTextDecorationEnabled(s.m_textDecoration != 0);
        r.SetCharacterTextColorEnabled(s.m_characterColors != 0);
        r.SetSimpleTextWhileSkipping(s.m_simpleTextWhileSkipping != 0);
        r.SetTextSpeed(s.m_textSpeed);
        r.SetAutoPageWaitBase(s.m_autoWaitBase);
        r.SetAutoPageWaitPerChar(s.m_autoWaitPerChar);
        r.SetChoiceCancelsSkip(s.m_choiceEndsSkip != 0);
        r.SetChoiceCancelsAuto(s.m_choiceEndsAuto != 0);
        r.SetClickCancelsSkip(s.m_clickEndsSkip != 0);
        r.SetClickCancelsAuto(s.m_clickEndsAuto != 0);
        r.SetSkipUnreadText(s.m_skipUnreadText != 0);
        for (uint32_t i = 0; i < kCharacterSettingCount; ++i) {
            r.SetCharacterTextColor(i, s.m_characterTextColors[i]);
            // Run together with the line above, this brings the switch byte to one of its two
            // normal forms: 0x80123456 in the file becomes 0xFF123456 in the record.
            r.SetCharacterOwnColorEnabled(i, (s.m_characterTextColors[i] & kOwnColorOff) == 0);
        }
        r.SetLastSettingsPage(s.m_lastSettingsPage);
        r.SetSaveScreenPage(s.m_saveScreenPage);
        r.SetLastUsedSaveIndex(s.m_lastUsedSave);
        r.SetLastWrittenSaveIndex(s.m_lastWrittenSave);
        r.SetSaveCommentEnabled(s.m_askSaveComment != 0);
        r.SetSaveCommentPrefill(s.m_prefillSaveComment != 0);
        r.SetWindowSizeMode(s.m_windowSizeMode);
        r.SetSpareByte(s.m_spareByte);
        r.SetSpareValue(s.m_spareValue);
        r.SetWheelStep(s.m_wheelStep);
        r.SetWheelOpensBackLog(s.m_wheelOpensBackLog != 0);
        r.SetWheelClosesBackLog(s.m_wheelClosesBackLog != 0);
        r.SetWheelAdvancesText(s.m_wheelAdvancesText != 0);
        r.SetAutoMoveCursor(s.m_autoMoveCursor != 0);
        r.SetMouseMoveStopsAutoMove(s.m_mouseMoveStopsAutoMove != 0);
        r.SetAutoMoveCursorTime(s.m_autoMoveTime);
        r.SetCursorAutoHide((s.m_cursorHide & CSystemInf::kCursorAutoHideBit) != 0);
        // The auto-hide bit is stripped so that the clamp sees the delay alone. The setter keeps
        // the bit that the line before has just set.
        r.SetCursorHideDelay(s.m_cursorHide & ~CSystemInf::kCursorAutoHideBit);
        if (s.m_rightButtonAction < 2) r.SetRightButtonAction(s.m_rightButtonAction);
        if (s.m_middleButtonAction < 2) r.SetMiddleButtonAction(s.m_middleButtonAction);
        r.SetPauseWhenInactive(s.m_pauseWhenInactive != 0);
        r.SetAutoSelectDefaultEnabled(s.m_autoSelectDefault != 0);
        r.SetSpareSwitch2(s.m_spareSwitch2 != 0);
        r.SetKeepDisplayOn(s.m_keepDisplayOn != 0);
        r.SetDenySuspend(s.m_denySuspend != 0);
        r.SetSpareSwitch3(s.m_spareSwitch3 != 0);
        if (s.m_controllerType < 3) r.SetControllerType(s.m_controllerType);
        r.SetVibrateOnFocus(s.m_vibrateOnFocus != 0);
        r.SetSliderInputAccepted(s.m_sliderInput != 0);
        r.SetVibrationDevice(s.m_vibrationDevice);
        r.SetHighFrequencyVibrationEffect(s.m_highEffect);
        r.SetHighFrequencyVibrationStrength(s.m_highStrength);
        r.SetLowFrequencyVibrationEffect(s.m_lowEffect);
        r.SetLowFrequencyVibrationStrength(s.m_lowStrength);
        r.SetXInputVibrationEnabled(s.m_xinputVibration != 0);
        r.SetVibrationStrength(s.m_xinputStrength);
        r.SetShowBootDialog(s.m_showBootDialog != 0);
        r.SetGallerySoundEnabled(s.m_gallerySound != 0);
        r.SetSpareSwitch4(s.m_spareSwitch4 != 0);
        r.SetVoiceStopMode(s.m_voiceStopMode);
        if (s.m_spareChoice1 < 4) r.SetSpareChoice1(s.m_spareChoice1);
        r.SetSpareSwitch5(s.m_spareSwitch5 != 0);
        r.SetSpareSwitch6(s.m_spareSwitch6 != 0);
        r.SetTraySwitch(s.m_traySwitch != 0);
        r.SetSpareChoice2(s.m_spareChoice2);
        for (uint32_t i = 0; i < kOptionSwitchACount; ++i) r.SetOptionSwitchA(i, s.m_optionSwitchA[i] != 0);
        // Stops one short of the end, because the last switch has no stored field and its scratch
        // value is only a copy of the default.
        for (uint32_t i = 0; i + 1 < kOptionSwitchBCount; ++i) r.SetOptionSwitchB(i, s.m_optionSwitchB[i]);
        r.SetFullScreenStretch(s.m_fullScreenStretch);
        r.SetSpareSwitch7(s.m_spareSwitch7);
        return true;
    }
};

namespace {

// The folder and name are joined with nothing between them, so GetSaveFolder must supply the
// trailing separator. The buffer must hold MAX_PATH characters; a path that does not fit makes
// swprintf return a negative number, and the result is false.
bool SystemFilePath(wchar_t* path) {
    const int n = swprintf(path, MAX_PATH, L"%ls%hs", GetSaveFolder(), SYSTEM_FILE_NAME_TEXT);
    return n > 0 && n < MAX_PATH;
}

// The Win32 handle under a file object, for the key-assignment and analog blocks.
HANDLE BlockHandle(IRFile* file) {
    // Turns a null handle into the value that Win32 file calls use for an invalid one.
    HANDLE handle = file->GetHandle();
    return handle ? handle : INVALID_HANDLE_VALUE;
}

}  // namespace

// Writes at the file's current position, which need not be 0. An error part way leaves the bytes
// already written in the file, so replacing an existing file is left to WriteSystemSettingsFile.
HRESULT WriteSystemSettings(IRWFile* file, const CSystemInf* record, const CKeyAssignInfo* keys,
                            const CAnalogKeySettingPack* analog, uint32_t* bytesWritten) {
    if (!file || !record || !keys || !analog) FAIL_RETURN(E_INVALIDARG);
    uint64_t start = 0;
    HRESULT hr = file->GetPositionU64(&start);
    if (FAILED(hr)) return REPORT_HR(hr);
    uint8_t head[SYSTEM_FILE_HEAD_SIZE];
    memcpy(head, SAVE_FILE_MAGIC, 4);
    memcpy(head + 4, SAVE_FILE_SHORT_NAME, 5);
    memcpy(head + 9, SYSTEM_FILE_HEAD_TAG, 4);
    ByteOrder::PutU32(head + 13, SYSTEM_FILE_VERSION);
    // Covers bytes 0 to 16, all of the head before the CRC, so it has to come after the other
    // parts are filled in.
    ByteOrder::PutCrc(head + 17, UpdateCrc16(head, 17, nullptr));
    uint8_t fields[SYSTEM_FILE_FIELD_AREA + SAVE_CRC_SIZE];
    // Packed before the first write, so a layout mismatch fails with nothing written.
    if (!CSystemFileFields::Store(*record, fields)) FAIL_RETURN(E_FAIL);
    ByteOrder::PutCrc(fields + SYSTEM_FILE_FIELD_AREA, UpdateCrc16(fields, SYSTEM_FILE_FIELD_AREA, nullptr));
    hr = file->Write(head, sizeof(head));
    if (SUCCEEDED(hr)) hr = file->Write(fields, sizeof(fields));
    if (FAILED(hr)) return REPORT_HR(hr);
    const HANDLE handle = BlockHandle(file);
    // The two blocks are written through the raw handle and not through the file object. They land
    // after the fields only because the writes above have already moved that handle's file
    // position. The reader takes them in the same order.
    hr = keys->Write(handle);
    if (SUCCEEDED(hr)) hr = analog->Write(handle);
    if (FAILED(hr)) return REPORT_HR(hr);
    // The size is the distance from the starting position and includes both blocks. It is set only
    // when everything has succeeded.
    if (bytesWritten) {
        uint64_t end = 0;
        hr = file->GetPositionU64(&end);
        if (FAILED(hr)) return REPORT_HR(hr);
        *bytesWritten = static_cast<uint32_t>(end - start);
    }
    return S_OK;
}

// Expects the file just past the 19-byte head and the three objects already at their defaults,
// because a refused field keeps whatever the record holds. ReadSystemSettings sets up both.
HRESULT ReadSystemSettingsFields(IRFile* file, CSystemInf* record, CKeyAssignInfo* keys, CAnalogKeySettingPack* analog) {
    if (!file || !record || !keys || !analog) FAIL_RETURN(E_INVALIDARG);
    // The whole field area is read before its CRC is checked, and taken into the record.
    uint8_t fields[SYSTEM_FILE_FIELD_AREA + SAVE_CRC_SIZE];
    HRESULT hr = file->Read(fields, sizeof(fields));
    if (FAILED(hr)) return REPORT_HR(hr);
    if (!CSystemFileFields::Load(*record, fields)) FAIL_RETURN(E_FAIL);
    // The sum runs over the fields and their stored CRC together. With the CRC stored high byte
    // first, matching data gives 0, so the stored value need not be unpacked.
    if (UpdateCrc16(fields, sizeof(fields), nullptr) != 0) FAIL_RETURN(E_SAVE_DATA_DAMAGED);
    const HANDLE handle = BlockHandle(file);
    hr = keys->Read(handle);
    if (FAILED(hr)) return REPORT_HR(hr);
    hr = analog->Read(handle);
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

HRESULT ReadSystemSettings(IRFile* file, CSystemInf* record, CKeyAssignInfo* keys, CAnalogKeySettingPack* analog,
                           uint32_t* bytesRead) {
    if (!file || !record || !keys || !analog) FAIL_RETURN(E_INVALIDARG);
    uint64_t start = 0;
    HRESULT hr = file->GetPositionU64(&start);
    if (FAILED(hr)) return REPORT_HR(hr);
    uint8_t head[SYSTEM_FILE_HEAD_SIZE];
    // One running CRC passes through the four reads of 4, 5, 4 and 6 bytes, 19 in all. The last
    // read takes in the stored CRC, so the total must end at 0.
    uint16_t crc = 0;
    hr = file->ReadWithCrc16(head, 4, &crc);
    if (FAILED(hr)) return REPORT_HR(hr);
    // Each tag is compared as soon as it is read, so a file of another kind is turned away early,
    // with the caller's settings still as they were.
    if (memcmp(head, SAVE_FILE_MAGIC, 4) != 0) FAIL_RETURN(E_SAVE_DATA_DAMAGED);
    hr = file->ReadWithCrc16(head + 4, 5, &crc);
    if (FAILED(hr)) return REPORT_HR(hr);
    if (memcmp(head + 4, SAVE_FILE_SHORT_NAME, 5) != 0) FAIL_RETURN(E_SAVE_DATA_DAMAGED);
    hr = file->ReadWithCrc16(head + 9, 4, &crc);
    if (FAILED(hr)) return REPORT_HR(hr);
    if (memcmp(head + 9, SYSTEM_FILE_HEAD_TAG, 4) != 0) FAIL_RETURN(E_SAVE_DATA_DAMAGED);
    hr = file->ReadWithCrc16(head + 13, 6, &crc);
    if (FAILED(hr)) return REPORT_HR(hr);
    if (crc != 0) FAIL_RETURN(E_SAVE_DATA_DAMAGED);
    // The defaults go in only once the tags and the head's CRC have matched. From here on, a
    // failure no longer leaves the previous settings in place.
    ResetSystemSettingsRecord(record);
    ResetKeyAssignmentToDefault(keys);
    ResetAnalogKeySettings(analog);
    // Tested after the reset, so a file of another version returns an error but leaves complete
    // defaults behind.
    if (ByteOrder::GetU32(head + 13) != SYSTEM_FILE_VERSION) FAIL_RETURN(E_SAVE_DATA_DAMAGED);
    hr = ReadSystemSettingsFields(file, record, keys, analog);
    // Passed on without a report, because ReadSystemSettingsFields has already reported it.
    if (FAILED(hr)) return hr;
    if (bytesRead) {
        uint64_t end = 0;
        hr = file->GetPositionU64(&end);
        if (FAILED(hr)) return REPORT_HR(hr);
        *bytesRead = static_cast<uint32_t>(end - start);
    }
    return S_OK;
}

HRESULT ReadSystemSettingsFile(const wchar_t* path, CSystemInf* record, CKeyAssignInfo* keys,
                               CAnalogKeySettingPack* analog, uint32_t* bytesRead) {
    if (!path || !record || !keys || !analog) FAIL_RETURN(E_INVALIDARG);
    CRWFile file;
    HRESULT hr = file.Open(path, true, false, false);
    // Not reported here, so the caller decides whether a file that cannot be opened is an error;
    // LoadSystemFile does report it. The three objects are untouched in this case.
    if (FAILED(hr)) return hr;
    return ReadSystemSettings(&file, record, keys, analog, bytesRead);
}

HRESULT WriteSystemSettingsFile(const wchar_t* path, const CSystemInf* record, const CKeyAssignInfo* keys,
                                const CAnalogKeySettingPack* analog, uint32_t* bytesWritten) {
    if (!path || !record || !keys || !analog) FAIL_RETURN(E_INVALIDARG);
    // The lambda captures this function's parameters by reference, so it may run only during this
    // call and must not be kept for later. It passes the result of the write back to
    // WriteFileReplacing.
    return WriteFileReplacing(path, [&](IRWFile* file) { return WriteSystemSettings(file, record, keys, analog, bytesWritten); });
}

// Reads straight into the global objects. If the file cannot be opened or its head does not match,
// they keep their present values; after a later failure they have already been reset.
HRESULT LoadSystemFile() {
    wchar_t path[MAX_PATH];
    if (!SystemFilePath(path)) FAIL_RETURN(E_INVALIDARG);
    HRESULT hr = ReadSystemSettingsFile(path, &g_systemInf, &g_KeyAssignInfo, &g_AnalogKeySettingPack);
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

HRESULT SaveSystemFile() {
    // Tested before anything else, so in configuration mode the player gets the message and the
    // file on disk stays as it was.
    if (IsConfigurationMode()) {
        LogMessageBox(SRC_LOC, GetMessageBoxWindow(), MB_ICONINFORMATION, kProgramTitle, L"%ls",
                      L"現在、構成モードのためセーブできません。\n正しく構成モードを終了させてからゲームを終了してください。");
        return E_VM_WRONG_THREAD;
    }
    wchar_t path[MAX_PATH];
    if (!SystemFilePath(path)) FAIL_RETURN(E_INVALIDARG);
    HRESULT hr = WriteSystemSettingsFile(path, &g_systemInf, &g_KeyAssignInfo, &g_AnalogKeySettingPack);
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}
