#include "Common/SaveControl/SystemInf.h"

#include <cstring>

#include "Common/GameRes/GameRes.h"
#include "Common/SaveControl/KeyAssignInfo.h"
#include "Common/Utilitys/PlayModes.h"
#include "Lib/app/Report.h"

// ---- Start-up block, window and screen ------------------------------------------------------

bool CSystemInf::SetBootSetting(const SBootSettingBlock* block) {
    if (!block || block == &m_boot) {
        REPORT_ERR();
        return false;
    }
    m_boot = *block;
    return true;
}

bool CSystemInf::SetFrameRateIndex(uint8_t index) {
    if (index > 4) {
        REPORT_ERR();
        return false;
    }
    m_frameRateIndex = index;
    return true;
}

uint32_t CSystemInf::GetFrameInterval() const {
    static const uint32_t kIntervals[] = {66, 33, 16, 1};
    return m_frameRateIndex < 4 ? kIntervals[m_frameRateIndex] : 1;
}

const wchar_t* CSystemInf::GetFrameRateName() const {
    static const wchar_t* const kNames[] = {L"15", L"30", L"60", L"unlimited"};
    return m_frameRateIndex < 4 ? kNames[m_frameRateIndex] : L"unknown";
}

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
    m_animationMask = on ? m_animationMask | 1u << kind : m_animationMask & ~(1u << kind);
    return true;
}

// ---- Sound ------------------------------------------------------------------------------------

void CSystemInf::SetVolume(uint32_t channel, int32_t value) {
    m_volumes[channel % VOLUME_CHANNEL_COUNT] = value > 255 ? 255 : value < 0 ? 0 : value;
}

bool CSystemInf::IsSoundKindEnabled(uint32_t bit) const {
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
    return (m_characterVoiceMask >> character & 1) != 0;
}

void CSystemInf::SetCharacterVoiceEnabled(uint32_t character, bool on) {
    if (character > 31) {
        REPORT_ERR();
        return;
    }
    m_characterVoiceMask = on ? m_characterVoiceMask | 1u << character : m_characterVoiceMask & ~(1u << character);
}

int32_t CSystemInf::GetCharacterVoiceVolume(uint32_t character) const {
    return character < kCharacterSettingCount ? m_characterVoiceVolumes[character] : 0;
}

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
    m_bgmDuckFadeTime = milliseconds < 500 ? 500 : milliseconds > 5000 ? 5000 : milliseconds;
}

// ---- Text and reading -------------------------------------------------------------------------

namespace {
constexpr uint32_t kOwnColorOff = 0xFF000000u;
constexpr uint32_t kColorBits = 0x00FFFFFFu;
}  // namespace

uint32_t CSystemInf::GetCharacterTextColor(uint32_t character, bool raw) const {
    if (character >= kCharacterSettingCount) return 0xFFFFFFFFu;
    const uint32_t stored = m_characterTextColors[character];
    if (raw) return stored & kColorBits;
    return (stored & kOwnColorOff) == 0 ? stored & kColorBits : 0xFFFFFFFFu;
}

bool CSystemInf::SetCharacterTextColor(uint32_t character, uint32_t rgb) {
    if (character >= kCharacterSettingCount) return false;
    uint32_t& stored = m_characterTextColors[character];
    stored = (stored & ~kColorBits) | (rgb & kColorBits);
    return true;
}

bool CSystemInf::SetCharacterOwnColorEnabled(uint32_t character, bool on) {
    if (character >= kCharacterSettingCount) return false;
    uint32_t& stored = m_characterTextColors[character];
    stored = on ? stored & kColorBits : stored | kOwnColorOff;
    return true;
}

bool CSystemInf::IsCharacterOwnColorEnabled(uint32_t character) const {
    return character < kCharacterSettingCount && (m_characterTextColors[character] & kOwnColorOff) == 0;
}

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
    m_autoMoveTime = static_cast<uint16_t>(milliseconds == 0 ? 1 : milliseconds > 30000 ? 30000 : milliseconds);
}

bool CSystemInf::SetCursorHideDelay(uint32_t milliseconds) {
    const uint32_t delay = milliseconds < 1000 ? 1000 : milliseconds > 10000 ? 10000 : milliseconds;
    m_cursorHide = (m_cursorHide & kCursorAutoHideBit) | delay;
    return true;
}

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
    static const uint8_t kOptionB[kOptionSwitchBCount] = {0, 1, 1, 1, 0};
    std::memcpy(r.m_optionSwitchA, kOptionA, sizeof(kOptionA));
    std::memcpy(r.m_optionSwitchB, kOptionB, sizeof(kOptionB));
    // Characters 0..2 start with their own colour off, 3..5 with it on.
    for (uint32_t n = 0; n < kCharacterSettingCount; ++n) {
        const uint32_t color = GetSpeakerNameColor(n);
        r.m_characterTextColors[n] = n < 3 ? (color & kColorBits) | kOwnColorOff : color;
    }
}

namespace {
// One default assignment: an action bit and an input whose high byte is the input code and
// whose low byte is the device (0 keyboard, 1 DirectInput controller 1, 33 XInput pad 1).
struct SDefaultKey {
    uint32_t Action;
    uint16_t Input;
};
constexpr uint16_t Kb(uint32_t vk) { return static_cast<uint16_t>(vk << 8); }
constexpr uint16_t Di(uint32_t n) { return static_cast<uint16_t>(n << 8 | 1); }
constexpr uint16_t Xi(uint32_t n) { return static_cast<uint16_t>(n << 8 | 33); }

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

KeyAssignEntry ToEntry(const SDefaultKey& key) {
    const uint32_t device = key.Input & 0xFF;
    KeyInput input{-1, 0, 0, 0, 0};
    if (device != 0xFF) input.Code = static_cast<int32_t>((key.Input >> 8) + device * 256);
    return KeyAssignEntry{key.Action, input};
}
}  // namespace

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
    table->Clear();
    for (const SDefaultKey& key : kDefaultKeys) {
        const KeyAssignEntry entry = ToEntry(key);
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
}  // namespace

bool SetMultiUserEnvironment(bool flag) {
    g_multiUserEnvironment = flag;
    return true;
}
bool IsMultiUserEnvironment() { return g_multiUserEnvironment; }

void EnterConfigurationMode() { g_configurationMode = true; }
void LeaveConfigurationMode() { g_configurationMode = false; }
bool IsConfigurationMode() { return g_configurationMode; }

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
