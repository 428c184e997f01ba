// The settings file: its bytes against the layout built by hand, every field read back, the
// range of every value read, refusals, the write through a temporary file, and a mutation
// run over its reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "Common/SaveControl/KeyAssignFormat.h"
#include "Common/SaveControl/KeyAssignInfo.h"
#include "Common/SaveControl/SaveFileFormat.h"
#include "Common/SaveControl/SystemFileFormat.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/main.h"
#include "Lib/app/ByteOrder.h"
#include "Lib/app/File.h"
#include "common/TestSupport.h"
#include "savedata/KillWhileWriting.h"
#include "savedata/SaveTestBytes.h"

namespace {

using SaveTestBytes::Bytes;

constexpr uint32_t kKeyBlockSize = KEY_ASSIGN_HEADER_SIZE + 51 * KEY_ASSIGN_ENTRY_SIZE;
constexpr uint32_t kAnalogSize = 17 * (ANALOG_SETTING_CHUNK_HEADER_SIZE + ANALOG_SETTING_DATA_SIZE);

// A value other than the default in every stored field, set through the record's setters.
void SetDistinctValues(CSystemInf& r) {
    ResetSystemSettingsRecord(&r);
    const SBootSettingBlock boot{2, 3, 7, 22, 2, 4, 0, 1, 0, 0, 1};
    r.SetBootSetting(&boot);
    r.SetWindowPosition(-40, 77);
    r.SetCursorShape(1);
    r.SetWindowMode(false);
    r.SetFrameRateIndex(1);
    r.SetWindowOpacity(200);
    r.SetTransitionEnabled(0);
    r.SetHeavyImageEffectEnabled(3);
    r.SetEffectKindEnabled(2, false);
    r.SetConfirmationEnabled(9, false);
    r.SetExtraOptionMask1(5);
    r.ChangeExtraOptionMask2(2, true);
    r.SetVoiceEnabled(false);
    for (uint32_t i = 0; i < 5; ++i) r.SetVolume(i, 10 + static_cast<int32_t>(i));
    r.DisableCharacterVoice(3);
    for (uint32_t i = 0; i < 6; ++i) r.SetCharacterVoiceVolume(i, 100 + static_cast<int32_t>(i));
    r.SetBgmDuckFadeTime(2500);
    r.SetVoiceWaitForBgmFade(true);
    r.SetSpareSwitch1(false);
    r.SetTextAntialiasLevel(4);
    r.SetTextDecorationEnabled(false);
    r.SetCharacterTextColorEnabled(false);
    r.SetSimpleTextWhileSkipping(true);
    r.SetTextSpeed(35);
    r.SetAutoPageWaitBase(3000);
    r.SetAutoPageWaitPerChar(90);
    r.SetChoiceCancelsSkip(false);
    r.SetChoiceCancelsAuto(false);
    r.SetClickCancelsSkip(false);
    r.SetClickCancelsAuto(false);
    r.SetSkipUnreadText(true);
    for (uint32_t i = 0; i < 6; ++i) r.SetCharacterTextColor(i, 0x102030 * (i + 1));
    r.SetCharacterOwnColorEnabled(0, true);
    r.SetLastSettingsPage(3);
    r.SetSaveScreenPage(4);
    r.SetLastUsedSaveIndex(17);
    r.SetLastWrittenSaveIndex(18);
    r.SetSaveCommentEnabled(false);
    r.SetSaveCommentPrefill(false);
    r.SetWindowSizeMode(2);
    r.SetSpareByte(0x5A);
    r.SetSpareValue(777);
    r.SetWheelStep(4);
    r.SetWheelOpensBackLog(false);
    r.SetWheelClosesBackLog(false);
    r.SetWheelAdvancesText(false);
    r.SetAutoMoveCursor(true);
    r.SetMouseMoveStopsAutoMove(true);
    r.SetAutoMoveCursorTime(1234);
    r.SetCursorAutoHide(true);
    r.SetCursorHideDelay(3000);
    r.SetRightButtonAction(1);
    r.SetMiddleButtonAction(0);
    r.SetPauseWhenInactive(false);
    r.SetAutoSelectDefaultEnabled(true);
    r.SetSpareSwitch2(true);
    r.SetKeepDisplayOn(true);
    r.SetDenySuspend(true);
    r.SetSpareSwitch3(true);
    r.SetControllerType(2);
    r.SetVibrateOnFocus(false);
    r.SetSliderInputAccepted(true);
    r.SetVibrationDevice(5);
    r.SetHighFrequencyVibrationEffect(2);
    r.SetHighFrequencyVibrationStrength(60);
    r.SetLowFrequencyVibrationEffect(0);
    r.SetLowFrequencyVibrationStrength(70);
    r.SetXInputVibrationEnabled(true);
    r.SetVibrationStrength(80);
    r.SetShowBootDialog(false);
    r.SetGallerySoundEnabled(false);
    r.SetSpareSwitch4(true);
    r.SetVoiceStopMode(2);
    r.SetSpareChoice1(3);
    r.SetSpareSwitch5(false);
    r.SetSpareSwitch6(true);
    r.SetTraySwitch(false);
    r.SetSpareChoice2(6);
    for (uint32_t i = 0; i < 6; ++i) r.SetOptionSwitchA(i, i == 1 || i == 2);
    for (uint32_t i = 0; i < 5; ++i) r.SetOptionSwitchB(i, i == 0 || i == 4);  // the fifth is not stored
    r.SetOptionChoiceB(2);                                                      // nor is the choice
    r.SetFullScreenStretch(1);
    r.SetSpareSwitch7(9);
}

// The same values as the file holds them, field by field from offset 19.
Bytes DistinctFieldArea() {
    Bytes b;
    b.U32(2).U32(3).U32(7).U32(22).U32(2).U32(4).U8(0).U8(1).U8(0).U8(0).U8(1);  // 0..10 start-up block
    b.U32(static_cast<uint32_t>(-40)).U32(77).U8(1).U8(0).U8(1).U16(200);        // 11..16
    b.U32(0).U32(3).U32(0xFFFFFFFB).U32(0xFFFFFDFF).U8(5).U8(3).U32(0x1B);        // 17..23
    for (uint32_t i = 0; i < 5; ++i) b.U32(10 + i);                                // 24 volumes
    b.U32(0xFFFFFFF7);                                                             // 25
    for (uint32_t i = 0; i < 6; ++i) b.U16(100 + i);                               // 26
    b.U32(2500).U8(1).U8(0).U8(4).U8(0).U8(0).U8(1).U32(35).U32(3000).U32(90);    // 27..36
    b.U8(0).U8(0).U8(0).U8(0).U8(1);                                               // 37..41
    b.U32(0x00102030).U32(0xFF204060).U32(0xFF306090).U32(0x004080C0).U32(0x0050A0F0).U32(0x0060C120);  // 42
    b.U32(3).U32(4).U32(17).U32(18).U8(0).U8(0).U8(2).U8(0x5A).U32(777);          // 43..51
    b.U8(4).U8(0).U8(0).U8(0).U8(1).U8(1).U16(1234).U32(0x01000BB8);              // 52..59
    for (uint32_t v : {1, 0, 0, 1, 1, 1, 1, 1, 2, 0, 1, 5, 2, 60, 0, 70, 1, 80, 0, 0, 1, 2, 3, 0, 1, 0, 6})
        b.U8(v);                                                                   // 60..86
    for (uint32_t v : {0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1, 9}) b.U8(v);              // 87..98
    return b;
}

Bytes HeadBytes(uint32_t version) {
    Bytes b;
    b.BeginCrc().Raw("MIST").Raw("tavel").Raw("SYSM").U32(version).EndCrc();
    return b;
}

class SystemFileTest : public testing::Test {
protected:
    void SetUp() override {
        m_saved = g_systemInf;
        SetFoldersForTest(nullptr, nullptr, (m_folder.Path() + L"\\").c_str());
        ResetSystemSettings();
    }
    void TearDown() override {
        LeaveConfigurationMode();
        SetFileAttributesW(Path().c_str(), FILE_ATTRIBUTE_NORMAL);
        g_systemInf = m_saved;
        ResetKeyAssignmentToDefault(&g_KeyAssignInfo);
        ResetAnalogKeySettings(&g_AnalogKeySettingPack);
    }
    std::wstring Path() const { return m_folder.File(L"tavelSys.bin"); }
    // Reads a file's bytes into a record and the two tables of its own.
    HRESULT Read(const std::vector<uint8_t>& bytes, CSystemInf& record) {
        EXPECT_TRUE(WriteWholeFile(Path(), bytes));
        return ReadSystemSettingsFile(Path().c_str(), &record, &m_keys, &m_analog);
    }
    std::vector<uint8_t> Written(const CSystemInf& record) {
        EXPECT_EQ(WriteSystemSettingsFile(Path().c_str(), &record, &g_KeyAssignInfo, &g_AnalogKeySettingPack), S_OK);
        return ReadWholeFile(Path());
    }

    CTempFolder m_folder;
    CSystemInf m_saved;
    CKeyAssignInfo m_keys;
    CAnalogKeySettingPack m_analog;
};

TEST_F(SystemFileTest, EveryFieldAtItsPlaceAndReadBack) {
    CSystemInf record;
    SetDistinctValues(record);
    const std::vector<uint8_t> bytes = Written(record);
    Bytes expected = HeadBytes(0);
    expected.BeginCrc().Append(DistinctFieldArea()).EndCrc();
    ASSERT_EQ(expected.Data.size(), 247u);
    ASSERT_EQ(bytes.size(), 247u + kKeyBlockSize + kAnalogSize);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 247), expected.Data);
    EXPECT_EQ(memcmp(bytes.data() + 247, "KyAI", 4), 0);
    EXPECT_EQ(memcmp(bytes.data() + 247 + kKeyBlockSize, "AKSt", 4), 0);

    // Read back into a zeroed record: written again, every byte is the same; the two members
    // the file does not hold come back at their defaults.
    CSystemInf back;
    std::memset(static_cast<void*>(&back), 0, sizeof(back));
    uint32_t bytesRead = 0;
    ASSERT_TRUE(WriteWholeFile(Path(), bytes));
    ASSERT_EQ(ReadSystemSettingsFile(Path().c_str(), &back, &m_keys, &m_analog, &bytesRead), S_OK);
    EXPECT_EQ(bytesRead, bytes.size());
    EXPECT_EQ(m_keys.GetCount(), 51u);
    EXPECT_EQ(Written(back), bytes);
    EXPECT_FALSE(back.IsOptionSwitchB(4));
    EXPECT_EQ(back.GetOptionChoiceB(), 0);
    EXPECT_EQ(back.GetWindowLeft(), -40);
    EXPECT_EQ(back.GetCursorHideDelay(), 3000);
    EXPECT_EQ(back.GetCharacterTextColor(1, true), 0x204060u);
    EXPECT_FALSE(back.IsCharacterOwnColorEnabled(1));
    EXPECT_TRUE(back.IsCharacterOwnColorEnabled(0));
}

// Values out of their setters' ranges, in a file whose CRC is right, end in the range or at
// the default: a cursor shape indexes a table of cursors, a frame rate a table of intervals.
TEST_F(SystemFileTest, StoredValuesPassThroughTheSettersRanges) {
    CSystemInf defaults;
    ResetSystemSettingsRecord(&defaults);
    const std::vector<uint8_t> good = Written(defaults);
    struct SCase {
        uint32_t Field;
        uint32_t Stored;
        std::function<int64_t(const CSystemInf&)> Get;
        int64_t Expected;
    } cases[] = {
        {13, 9, [](const CSystemInf& r) { return r.GetCursorShape(); }, 0},
        {15, 200, [](const CSystemInf& r) { return r.GetFrameRateIndex(); }, 2},
        {16, 0xFFFF, [](const CSystemInf& r) { return r.GetWindowOpacity(); }, 255},
        {24, 1000, [](const CSystemInf& r) { return r.GetVolume(0); }, 255},
        {26, 0x8000, [](const CSystemInf& r) { return r.GetCharacterVoiceVolume(0); }, 255},
        {27, 1, [](const CSystemInf& r) { return r.GetBgmDuckFadeTime(); }, 500},
        {51, 99999, [](const CSystemInf& r) { return r.GetSpareValue(); }, 10000},
        {58, 0, [](const CSystemInf& r) { return r.GetAutoMoveCursorTime(); }, 1},
        {59, 0x0100FFFF, [](const CSystemInf& r) { return r.GetCursorHideDelay(); }, 10000},
        {60, 7, [](const CSystemInf& r) { return r.GetRightButtonAction(); }, 0},
        {68, 9, [](const CSystemInf& r) { return r.GetControllerType(); }, 0},
        {71, 200, [](const CSystemInf& r) { return r.GetVibrationDevice(); }, 16},
        {72, 3, [](const CSystemInf& r) { return r.GetHighFrequencyVibrationEffect(); }, 1},
        {73, 255, [](const CSystemInf& r) { return r.GetHighFrequencyVibrationStrength(); }, 100},
        {82, 4, [](const CSystemInf& r) { return r.GetSpareChoice1(); }, 0},
        {14, 7, [](const CSystemInf& r) { return static_cast<int64_t>(r.IsWindowMode()); }, 1},
    };
    for (const SCase& c : cases) {
        std::vector<uint8_t> bytes = good;
        const uint32_t at = SystemFileFieldOffset(c.Field);
        for (uint32_t i = 0; i < SYSTEM_FILE_FIELD_SIZES[c.Field] && i < 4; ++i)
            bytes[at + i] = static_cast<uint8_t>(c.Stored >> (8 * i));
        SaveTestBytes::RefitCrc(bytes, 19, 226);
        CSystemInf record;
        ASSERT_EQ(Read(bytes, record), S_OK) << c.Field;
        EXPECT_EQ(c.Get(record), c.Expected) << "field " << c.Field;
    }
}

TEST_F(SystemFileTest, RefusedFiles) {
    CSystemInf defaults, changed;
    ResetSystemSettingsRecord(&defaults);
    SetDistinctValues(changed);
    const std::vector<uint8_t> good = Written(changed);
    CSystemInf record;

    // Another short name: refused before anything is reset.
    std::vector<uint8_t> name = good;
    name[8] = 'X';
    record = changed;
    EXPECT_EQ(Read(name, record), E_SAVE_DATA_DAMAGED);
    EXPECT_EQ(record.GetWindowLeft(), -40);

    // Version 1 with a right head CRC: refused after the reset.
    std::vector<uint8_t> version = good;
    version[13] = 1;
    SaveTestBytes::RefitCrc(version, 0, 17);
    record = changed;
    EXPECT_EQ(Read(version, record), E_SAVE_DATA_DAMAGED);
    EXPECT_EQ(record.GetWindowLeft(), 0);
    EXPECT_TRUE(record.IsWindowMode());

    // A changed field byte: the second CRC fails after all fields were read.
    std::vector<uint8_t> field = good;
    field[48] ^= 0x01;  // window left
    record = defaults;
    EXPECT_EQ(Read(field, record), E_SAVE_DATA_DAMAGED);
    EXPECT_EQ(record.GetWindowLeft(), -39);
    EXPECT_TRUE(record.IsSpareSwitch7());

    // Missing file: the open's error.
    DeleteFileW(Path().c_str());
    EXPECT_EQ(ReadSystemSettingsFile(Path().c_str(), &record, &m_keys, &m_analog), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(ReadSystemSettingsFile(nullptr, &record, &m_keys, &m_analog), E_INVALIDARG);
    EXPECT_EQ(WriteSystemSettingsFile(Path().c_str(), nullptr, &m_keys, &m_analog), E_INVALIDARG);
}

TEST_F(SystemFileTest, ConfigurationModeWritesNothing) {
    CReportRecorder reports;
    EnterConfigurationMode();
    EXPECT_EQ(SaveSystemFile(), static_cast<HRESULT>(0x80040202));
    EXPECT_EQ(GetFileAttributesW(Path().c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(CReportRecorder::Contains(L"構成モード"));
    LeaveConfigurationMode();
    g_systemInf.SetWindowPosition(12, 34);
    ASSERT_EQ(SaveSystemFile(), S_OK);
    ResetSystemSettings();
    ASSERT_EQ(LoadSystemFile(), S_OK);
    EXPECT_EQ(g_systemInf.GetWindowTop(), 34);
}

// A write refused by the disk leaves the old file whole and is reported; so does a writer
// that fails half-way.
TEST_F(SystemFileTest, FailedWritesLeaveTheOldFile) {
    g_systemInf.SetWindowPosition(5, 6);
    ASSERT_EQ(SaveSystemFile(), S_OK);
    const std::vector<uint8_t> old = ReadWholeFile(Path());
    // Tests run as root, and Wine then opens a read-only file for writing all the same: the
    // attribute is what the writer must respect.
    ASSERT_TRUE(SetFileAttributesW(Path().c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_NE(GetFileAttributesW(Path().c_str()) & FILE_ATTRIBUTE_READONLY, 0u);

    g_systemInf.SetWindowPosition(7, 8);
    {
        CReportRecorder reports;
        EXPECT_EQ(SaveSystemFile(), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
        EXPECT_FALSE(CReportRecorder::Lines().empty());
    }
    EXPECT_EQ(ReadWholeFile(Path()), old);
    EXPECT_EQ(GetFileAttributesW(m_folder.File(L"tavelSys.bin.tmp").c_str()), INVALID_FILE_ATTRIBUTES);
    ASSERT_TRUE(SetFileAttributesW(Path().c_str(), FILE_ATTRIBUTE_NORMAL));

    // Half of a file written, then a failure: the file is not touched.
    const HRESULT failed = WriteFileReplacing(Path().c_str(), [](IRWFile* file) {
        const uint8_t half[100] = {};
        EXPECT_EQ(file->Write(half, sizeof(half)), S_OK);
        return E_FAIL;
    });
    EXPECT_EQ(failed, E_FAIL);
    EXPECT_EQ(ReadWholeFile(Path()), old);
    EXPECT_EQ(GetFileAttributesW(m_folder.File(L"tavelSys.bin.tmp").c_str()), INVALID_FILE_ATTRIBUTES);
    ASSERT_EQ(LoadSystemFile(), S_OK);
    EXPECT_EQ(g_systemInf.GetWindowLeft(), 5);
}

TEST_F(SystemFileTest, EveryVariantEndsWithACodeOrValuesInRange) {
    CSystemInf record;
    SetDistinctValues(record);
    const std::vector<uint8_t> good = Written(record);
    SaveTestBytes::CrcRuns runs = {{0, 17}, {19, 226}, {247, 8}};
    for (uint32_t i = 0; i < 51; ++i) runs.push_back({257 + 21 * i, 19});
    for (uint32_t j = 0; j < 17; ++j) {
        const size_t at = 247 + kKeyBlockSize + 80 * j;
        runs.push_back({at, 12});
        runs.push_back({at + 14, 64});
    }
    // One file, rewritten for every variant.
    CRWFile file;
    ASSERT_EQ(file.OpenEx(Path().c_str(), GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS), S_OK);
    const std::vector<HRESULT> codes = {E_SAVE_DATA_DAMAGED, E_SAVE_BLOCK_DAMAGED, E_SAVE_VERSION, E_FILE_END,
                                        E_FAIL};
    const size_t variants = SaveTestBytes::RunMutations(good, runs, 10000, [&](const std::vector<uint8_t>& v) {
        if (FAILED(file.Seek(0, FILE_BEGIN)) || (!v.empty() && FAILED(file.Write(v.data(), static_cast<uint32_t>(v.size())))) ||
            !SetEndOfFile(file.GetHandle()) || FAILED(file.Seek(0, FILE_BEGIN)))
            return false;
        CSystemInf r;
        const HRESULT hr = ReadSystemSettings(&file, &r, &m_keys, &m_analog);
        if (FAILED(hr)) return std::find(codes.begin(), codes.end(), hr) != codes.end();
        return r.GetCursorShape() < 6 && r.GetFrameRateIndex() <= 4 && r.GetVolume(2) <= 255 &&
               r.GetWindowOpacity() <= 255 && r.GetBgmDuckFadeTime() >= 500 && r.GetBgmDuckFadeTime() <= 5000 &&
               r.GetCursorHideDelay(true) >= 1000 && r.GetCursorHideDelay(true) <= 10000 &&
               r.GetRightButtonAction() < 2 && r.GetMiddleButtonAction() < 2 && r.GetControllerType() < 3 &&
               r.GetVibrationDevice() <= 16 && r.GetHighFrequencyVibrationStrength() <= 100 &&
               r.GetCharacterVoiceVolume(5) >= 0 && r.GetCharacterVoiceVolume(5) <= 255 &&
               m_keys.GetCount() <= ByteOrder::GetU32(v.data() + 251);
    });
    EXPECT_GE(variants, 10000u);
}

}  // namespace

// The child: started by the test below, it writes the settings file over and over, each time
// with the window position counting the writes, until it is killed.
TEST(SystemFileChild, WritesUntilKilled) {
    std::wstring folder;
    if (!GetKillChildFolder(&folder)) GTEST_SKIP() << "started only by KilledWhileWritingLeavesAWholeFile";
    SetFoldersForTest(nullptr, nullptr, folder.c_str());
    volatile LONG* counter = GetKillChildCounter();
    ASSERT_NE(counter, nullptr);
    ResetSystemSettings();
    for (int32_t i = 1;; ++i) {
        g_systemInf.SetWindowPosition(i, -i);
        ASSERT_EQ(SaveSystemFile(), S_OK);
        InterlockedExchange(counter, static_cast<LONG>(i));
    }
}

// The process writing the settings file is killed at many points; the file left behind always
// loads whole, with the values of a write the child completed (or the one it was replacing
// the file with when the kill came).
TEST_F(SystemFileTest, KilledWhileWritingLeavesAWholeFile) {
    ASSERT_EQ(SaveSystemFile(), S_OK);
    KillWhileWriting(L"SystemFileChild.WritesUntilKilled", m_folder.Path() + L"\\", 12, [&](int kill, LONG completed) {
        CSystemInf record;
        ResetSystemSettingsRecord(&record);
        ASSERT_EQ(ReadSystemSettingsFile(Path().c_str(), &record, &m_keys, &m_analog), S_OK) << "kill " << kill;
        const int32_t left = record.GetWindowLeft();
        EXPECT_TRUE(left == completed || left == completed + 1) << "kill " << kill << ": " << left << " after " << completed;
        EXPECT_EQ(record.GetWindowTop(), -left);
    });
}
