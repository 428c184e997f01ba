// The start-up's checks: the installation in the registry with its defaults, the folder
// length limits, the desktop check, the adapter of the boot setting and the file digest.
#include <gtest/gtest.h>

#include <d3d9.h>

#include <string>
#include <vector>

#include "Common/DirectGraphics/DeviceCaps.h"
#include "Common/ErrorReport.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/main.h"
#include "Lib/app/CRC.h"
#include "Lib/app/Report.h"
#include "common/TestSupport.h"

namespace {

std::vector<std::wstring> g_reports;
int CatchReport(uint32_t, const wchar_t* text, uintptr_t) {
    g_reports.push_back(text);
    return 0;
}
bool Reported(const wchar_t* part) {
    for (const std::wstring& line : g_reports)
        if (line.find(part) != std::wstring::npos) return true;
    return false;
}

// An installation key of this test run only (the real one belongs to the program's tests).
class RegistryTest : public testing::Test {
protected:
    void SetUp() override {
        m_path = L"Software\\VelmoraTest\\" + std::to_wstring(GetCurrentProcessId()) + L"\\tavel";
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, m_path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_key,
                                  nullptr),
                  ERROR_SUCCESS);
        // A full installation without the optional SoundOff and MultiUser. A test then removes or
        // changes a value and reads again, so a failure points to that value.
        SetString(L"Install", L"C:\\Velmora\\");
        SetString(L"Data", L"C:\\Velmora\\data\\");
        SetString(L"Voice", L"C:\\Velmora\\voice\\");
        SetDword(L"Patch", 3);
        ClearExitErrorRecord();
        g_reports.clear();
        SetReportHook(CatchReport);
        // Read() overwrites this process-wide setting, so the value from before the test is kept
        // here and put back in TearDown.
        m_multiUser = IsMultiUserEnvironment();
    }
    void TearDown() override {
        SetReportHook(nullptr);
        RegCloseKey(m_key);
        RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\VelmoraTest");
        ClearExitErrorRecord();
        SetMultiUserEnvironment(m_multiUser);
    }
    void SetString(const wchar_t* name, const std::wstring& value) {
        RegSetValueExW(m_key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    }
    void SetDword(const wchar_t* name, DWORD value) {
        RegSetValueExW(m_key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    }
    bool Read() { return ReadRegistry(m_path.c_str()); }

    std::wstring m_path;
    HKEY m_key = nullptr;
    bool m_multiUser = false;
};

}  // namespace

// SetUp leaves out SoundOff and MultiUser. Both absent means sound on and multi-user on, and the
// reading still succeeds, though each missing value is logged with its error.
TEST_F(RegistryTest, MissingOptionalValuesTakeTheirDefaults) {
    ASSERT_TRUE(Read());
    EXPECT_STREQ(GetInstallFolder(), L"C:\\Velmora\\");
    EXPECT_STREQ(GetDataFolder(), L"C:\\Velmora\\data\\");
    EXPECT_STREQ(GetVoiceFolder(), L"C:\\Velmora\\voice\\");
    EXPECT_TRUE(IsSoundEnabled());
    EXPECT_TRUE(IsMultiUserEnvironment());
    EXPECT_TRUE(Reported(L"キー SoundOff 取得失敗 : hr=0x80070002"));
    EXPECT_TRUE(Reported(L"キー MultiUser 取得失敗 : hr=0x80070002"));
    EXPECT_FALSE(IsExitErrorRecorded());

    // Multi-user mode keeps the save folder below the documents folder.
    ASSERT_TRUE(BuildSaveFolderPath());
    std::wstring save = GetSaveFolder();
    const std::wstring tail = L"\\Quillmark\\Velmora\\";
    // Just the tail is compared, as the documents folder differs from user to user. The length
    // check comes first: with a shorter path the subtraction below would wrap round and substr
    // would throw.
    ASSERT_GT(save.size(), tail.size());
    EXPECT_EQ(save.substr(save.size() - tail.size()), tail);

    // SoundOff is stored the other way round: 1 switches the sound off. MultiUser 0 moves the save
    // folder from the documents folder to the install folder.
    SetDword(L"SoundOff", 1);
    SetDword(L"MultiUser", 0);
    ASSERT_TRUE(Read());
    EXPECT_FALSE(IsSoundEnabled());
    EXPECT_FALSE(IsMultiUserEnvironment());
    ASSERT_TRUE(BuildSaveFolderPath());
    EXPECT_STREQ(GetSaveFolder(), L"C:\\Velmora\\SaveData\\");
}

TEST_F(RegistryTest, MissingRequiredValuesAreFatal) {
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"Install", L"レジストリキー Install が見つかりません。"},
        {L"Data", L"レジストリキー Data が見つかりません。"},
        {L"Voice", L"レジストリキー Voice が見つかりません。"},
        {L"Patch", L"レジストリキー Patch が壊見つかりません。"},
    };
    CModalAnswer reply(IDOK);
    for (const auto& [name, text] : cases) {
        ClearExitErrorRecord();
        g_reports.clear();
        RegDeleteValueW(m_key, name);
        EXPECT_FALSE(Read()) << name;
        EXPECT_TRUE(Reported(text)) << name;
        SFatalError error = GetRecordedExitError();
        EXPECT_EQ(error.Kind, 2u) << name;
        EXPECT_EQ(error.Type, 3u) << name;
        EXPECT_EQ(error.Code, 0x80070002u) << name;
        // The value goes back in its own type, Patch as a number and the folders as strings, so
        // that in the next round just one value is missing.
        if (std::wstring(name) == L"Patch")
            SetDword(name, 1);
        else
            SetString(name, L"C:\\Velmora\\");
    }
    EXPECT_TRUE(CModalAnswer::Asked().empty());  // only logged, no box at the time

    ClearExitErrorRecord();
    EXPECT_FALSE(ReadRegistry(L"Software\\VelmoraTest\\none"));
    EXPECT_EQ(GetRecordedExitError().Kind, 2u);
}

TEST_F(RegistryTest, FoldersLongerThan210CharactersAreRefused) {
    CModalAnswer reply(IDOK);
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"Install", L"インストール先のパスが長すぎます。(Install)"},
        {L"Voice", L"インストール先のパスが長すぎます。(Voice)"},
        {L"Data", L"インストール先のパスが長すぎます。(Data)"},
    };
    for (const auto& [name, text] : cases) {
        CModalAnswer::Asked().clear();
        // The limit counts the whole path with its drive and last separator: 3 + 206 + 1 = 210
        // passes and 3 + 207 + 1 = 211 is refused.
        SetString(name, L"C:\\" + std::wstring(206, L'v') + L"\\");  // 210 characters
        EXPECT_TRUE(Read()) << name;
        SetString(name, L"C:\\" + std::wstring(207, L'v') + L"\\");  // 211
        EXPECT_FALSE(Read()) << name;
        // A path that is too long is told in a message box at once, unlike a missing value, which
        // is recorded as the exit error and asks nothing.
        ASSERT_EQ(CModalAnswer::Asked().size(), 1u) << name;
        EXPECT_EQ(CModalAnswer::Asked()[0].Text, text);
        SetString(name, L"C:\\Velmora\\");
    }
    EXPECT_FALSE(IsExitErrorRecorded());

    // The save folder below the install folder: "SaveData\" makes 210 of a 201-character folder.
    SetDword(L"MultiUser", 0);
    SetString(L"Install", L"C:\\" + std::wstring(197, L'i') + L"\\");
    ASSERT_TRUE(Read());
    EXPECT_TRUE(BuildSaveFolderPath());
    EXPECT_EQ(wcslen(GetSaveFolder()), 210u);
    CModalAnswer::Asked().clear();
    SetString(L"Install", L"C:\\" + std::wstring(198, L'i') + L"\\");
    ASSERT_TRUE(Read());
    EXPECT_FALSE(BuildSaveFolderPath());
    ASSERT_EQ(CModalAnswer::Asked().size(), 1u);
    EXPECT_EQ(CModalAnswer::Asked()[0].Text, L"セーブフォルダのパスが長すぎます。");
}

TEST(DesktopCheck, WindowModeNeedsSixteenBitsAnd1280x720) {
    struct SCase {
        uint32_t Bits, Width, Height;
        bool WindowMode;
        // The answer given to the box. The third and fourth rows show what it decides: with IDNO
        // the check fails, with IDYES it passes but leaves full screen as the one mode.
        INT_PTR Reply;
        bool Result, FullScreenOnly;
        size_t Asked;
    } cases[] = {
        {32, 1280, 720, true, IDNO, true, false, 0},
        {16, 3840, 2160, true, IDNO, true, false, 0},
        {32, 1279, 720, true, IDNO, false, false, 1},
        {32, 1280, 719, true, IDYES, true, true, 1},
        {32, 1279, 720, false, IDNO, true, true, 0},  // full-screen settings: not asked
        {8, 1920, 1080, true, IDYES, true, true, 1},
        {8, 1920, 1080, false, IDNO, false, true, 1},
    };
    const bool windowMode = g_systemInf.IsWindowMode();
    for (const SCase& c : cases) {
        CModalAnswer reply(c.Reply);
        CModalAnswer::Asked().clear();
        g_systemInf.SetWindowMode(c.WindowMode);
        SCOPED_TRACE(testing::Message() << c.Bits << " bits " << c.Width << "x" << c.Height);
        EXPECT_EQ(CheckDesktopSize(c.Bits, c.Width, c.Height), c.Result);
        EXPECT_EQ(IsFullScreenOnly(), c.FullScreenOnly);
        if (c.FullScreenOnly) {
            EXPECT_FALSE(g_systemInf.IsWindowMode());
        }
        ASSERT_EQ(CModalAnswer::Asked().size(), c.Asked);
        if (c.Asked) {
            EXPECT_EQ(CModalAnswer::Asked()[0].Flags & MB_YESNO, static_cast<UINT>(MB_YESNO));
        }
        // The depth kept does not go below 16: the 8-bit rows read back 16, the others their own
        // 16 or 32.
        EXPECT_EQ(GetDesktopColorDepth(), c.Bits < 16 ? 16u : c.Bits);
    }
    // The check can switch window mode off itself, so the last call to it comes before the saved
    // mode is put back, not after.
    CheckDesktopSize(32, 1920, 1080);
    g_systemInf.SetWindowMode(windowMode);
}

TEST(DeviceStart, TheAdapterMustBeInTheDeviceList) {
    const bool windowMode = g_systemInf.IsWindowMode();
    SBootSetting setting{};
    D3DFORMAT format = D3DFMT_UNKNOWN;
    CDeviceInfoList empty;
    // Adapter 0 exists on the machine, but a list without it refuses it.
    EXPECT_EQ(ChooseScreenFormat(&setting, &empty, &format), E_FAIL);

    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    // The refusal above needs no Direct3D and has been tested by now. The rest needs a real
    // adapter, so it is skipped on a machine without Direct3D.
    if (!d3d) GTEST_SKIP() << "no Direct3D";
    CDeviceInfoList list;
    ASSERT_EQ(list.Build(d3d, 1280, 720, 0, 0, nullptr, 0), S_OK);
    ASSERT_NE(list.FindByAdapter(0), nullptr);
    EXPECT_EQ(ChooseScreenFormat(&setting, &list, &format), S_OK);  // screen format 0: window mode
    EXPECT_EQ(format, list.FindByAdapter(0)->GetDesktopFormat());
    EXPECT_NE(format, D3DFMT_UNKNOWN);
    EXPECT_TRUE(g_systemInf.IsWindowMode());
    // A format other than 0 is taken over as it stands and means full screen, so window mode goes
    // off.
    setting.ScreenFormat = D3DFMT_R5G6B5;
    EXPECT_EQ(ChooseScreenFormat(&setting, &list, &format), S_OK);
    EXPECT_EQ(format, D3DFMT_R5G6B5);
    EXPECT_FALSE(g_systemInf.IsWindowMode());
    // Indexes run from 0, so the adapter count is the first one out of range: with one adapter, 1
    // is refused.
    setting.AdapterIndex = d3d->GetAdapterCount();
    EXPECT_EQ(ChooseScreenFormat(&setting, &list, &format), E_FAIL);
    d3d->Release();
    g_systemInf.SetWindowMode(windowMode);
}

TEST(FileDigest, ComputeFileMD5ReadsTheWholeFile) {
    CTempFolder temp;
    uint8_t digest[16] = {};
    ASSERT_TRUE(WriteWholeFile(temp.File(L"abc"), {'a', 'b', 'c'}));
    ASSERT_EQ(ComputeFileMD5(temp.File(L"abc").c_str(), digest), S_OK);
    wchar_t text[33];
    FormatMD5Text(text, digest);
    EXPECT_STREQ(text, L"900150983cd24fb0d6963f7d28e17f72");

    // Longer than one piece of 1024 bytes, and not a multiple of it.
    std::vector<uint8_t> bytes(2500);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    ASSERT_TRUE(WriteWholeFile(temp.File(L"long"), bytes));
    ASSERT_EQ(ComputeFileMD5(temp.File(L"long").c_str(), digest), S_OK);
    // The digest over the whole buffer in one Update is the measure: 2500 bytes are 1024 + 1024 +
    // 452, and a piece lost, doubled or padded to full length would give another digest.
    CMD5 whole;
    whole.Init();
    whole.Update(bytes.data(), static_cast<uint32_t>(bytes.size()));
    uint8_t expected[16];
    ASSERT_TRUE(whole.Final(expected));
    EXPECT_EQ(0, memcmp(digest, expected, 16));

    ASSERT_TRUE(WriteWholeFile(temp.File(L"empty"), {}));
    ASSERT_EQ(ComputeFileMD5(temp.File(L"empty").c_str(), digest), S_OK);
    FormatMD5Text(text, digest);
    EXPECT_STREQ(text, L"d41d8cd98f00b204e9800998ecf8427e");

    // A file that cannot be found hands on the Windows error as an HRESULT, while a null path or
    // digest is refused as an argument.
    EXPECT_EQ(ComputeFileMD5(temp.File(L"missing").c_str(), digest), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(ComputeFileMD5(nullptr, digest), E_INVALIDARG);
    EXPECT_EQ(ComputeFileMD5(temp.File(L"abc").c_str(), nullptr), E_INVALIDARG);
}
