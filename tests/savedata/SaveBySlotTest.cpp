// Saves by file index, the auto and quick saves and their slot tables, over a temporary save
// folder and a game whose state-file hooks write a few bytes: saving and loading with the
// header and thumbnail, refusals, a target the disk refuses, the error texts, the rotation of
// the tables and what a failed save leaves behind.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Common/DirectGraphics/Surface.h"
#include "Common/DirectGraphics/TaskRenderDevice.h"
#include "Common/SaveControl/AutoSave.h"
#include "Common/SaveControl/CreateTumb.h"
#include "Common/SaveControl/SaveDataWindow/SaveDataInfoLoadJob.h"
#include "Common/SaveControl/LocalSaveDeque.h"
#include "Common/SaveControl/LocalSaveUtility.h"
#include "Common/SaveControl/SaveDataUtil.h"
#include "Common/SaveControl/SaveWriter.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Common/main.h"
#include "Common/UserInterface/GsUIF.h"
#include "Lib/app/File.h"
#include "Lib/app/FileSystemCalls.h"
#include "common/DeviceFixture.h"
#include "common/LocalSaveFixture.h"
#include "common/TestSupport.h"

using SaveTesting::CLocalSaveGame;

namespace {

std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A 160 x 90 surface of one colour (0x00RRGGBB).
void FillThumbnail(CSSurface* surface, uint32_t rgb) {
    ASSERT_EQ(CreateBlankThumbnail(surface), S_OK);
    SSaveThumbnailImage image;
    image.Width = 160;
    image.Height = 90;
    image.Pixels.assign(160 * 90, rgb);
    ASSERT_EQ(CopyThumbnailImageToSurface(surface, image), S_OK);
}

// The header and thumbnail stored in a save.
SLocalSaveHeader ReadHeader(uint32_t index, SSaveThumbnailImage* image = nullptr) {
    SLocalSaveHeader header{};
    CRWFile file;
    EXPECT_EQ(OpenLocalSaveFile(&file, index), S_OK);
    EXPECT_EQ(ReadLocalSaveHeader(&file, &header, image != nullptr, image), S_OK);
    return header;
}

bool NearColour(uint32_t a, uint32_t b) { return NearRgb(a, b, 8); }

// One system call of the file writers fails with an error while the object lives, as a full
// disk or a failing device would make it fail (as root under Wine the system refuses nothing).
// The write fails only for a local save's bytes ("MIST" first), so that the state file before
// it is written; flushes and moves are made only for the save's temporary file.
class CFailingFileCall {
public:
    enum EKind { WRITE, FLUSH, MOVE };
    CFailingFileCall(EKind kind, DWORD error) : m_kept(g_FileSystem) {
        s_error = error;
        if (kind == WRITE) g_FileSystem.WriteFile = FailWrite;
        if (kind == FLUSH) g_FileSystem.FlushFileBuffers = FailFlush;
        if (kind == MOVE) g_FileSystem.MoveFileExW = FailMove;
    }
    ~CFailingFileCall() { g_FileSystem = m_kept; }
    CFailingFileCall(const CFailingFileCall&) = delete;
    CFailingFileCall& operator=(const CFailingFileCall&) = delete;

private:
    static BOOL WINAPI FailWrite(HANDLE file, LPCVOID data, DWORD count, LPDWORD done, LPOVERLAPPED overlapped) {
        if (count < 4 || std::memcmp(data, "MIST", 4) != 0) return ::WriteFile(file, data, count, done, overlapped);
        if (done) *done = 0;
        SetLastError(s_error);
        return FALSE;
    }
    static BOOL WINAPI FailFlush(HANDLE) {
        SetLastError(s_error);
        return FALSE;
    }
    static BOOL WINAPI FailMove(LPCWSTR, LPCWSTR, DWORD) {
        SetLastError(s_error);
        return FALSE;
    }
    static DWORD s_error;
    SFileSystemCalls m_kept;
};
DWORD CFailingFileCall::s_error = 0;

class SaveBySlotTest : public DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        m_game.reset(new CLocalSaveGame);
        ASSERT_EQ(m_game->Attached, S_OK);
        CModalAnswer::Asked().clear();
    }
    void TearDown() override {
        g_AutoSaveDeque.Release();
        g_QuickSaveDeque.Release();
        m_game.reset();
        ReleaseSaveThumbnailSurfaces();
        DeviceFixture::TearDown();
    }
    // A save at the index with the save time given (and no other change), written directly.
    void PutSave(uint32_t index, uint64_t time) {
        SLocalSaveHeader header{};
        header.SaveTime = {static_cast<DWORD>(time), static_cast<DWORD>(time >> 32)};
        header.PlayTimeMs = index;
        const std::wstring folder = m_game->Folder.Path() + L"\\";
        ASSERT_EQ(WriteLocalSaveFile(folder.c_str(), index, header, nullptr), S_OK);
    }
    std::vector<int32_t> Order(const CLocalSaveDeque& table) const {
        std::vector<int32_t> order;
        for (uint32_t i = 0; i < table.GetSaveCount(); ++i) order.push_back(table.GetFileIndexAt(i));
        return order;
    }

    std::unique_ptr<CLocalSaveGame> m_game;
};

TEST_F(SaveBySlotTest, SaveToSlotOneVerifiesAndLoadsBack) {
    g_LocalSaveHeader.PlayTimeMs = 3723004;
    SetSaveLevel(2);
    ASSERT_EQ(m_game->Data.Set().Data.GetSceneParamList()->SetSaveTitle(L"第一章　はじまりの朝", 10), S_OK);
    CopySaveTitleToHeader();
    FillThumbnail(m_game->Data.Set().GetThumbnail(), 0x3060C0);

    ASSERT_EQ(SaveLocalSaveByIndex(1, nullptr), S_OK);
    EXPECT_EQ(m_game->Game.Writes, 1u);
    EXPECT_EQ(m_game->Data.Headers, 1u);
    EXPECT_EQ(m_game->Data.Taken.PlayTimeMs, 3723004u);
    EXPECT_EQ(m_game->Data.Taken.Level, 2);
    EXPECT_EQ(VerifyLocalSaveByIndex(1), S_OK);
    EXPECT_TRUE(LocalSaveFileExists(1));
    EXPECT_FALSE(LocalSaveFileExists(2));
    EXPECT_EQ(GetLocalSaveFileAttributes(2), INVALID_FILE_ATTRIBUTES);

    // The save time is the local clock's, not UTC.
    SSaveThumbnailImage image;
    const SLocalSaveHeader stored = ReadHeader(1, &image);
    SYSTEMTIME now{}, saved{};
    GetLocalTime(&now);
    ASSERT_TRUE(FileTimeToSystemTime(&stored.SaveTime, &saved));
    EXPECT_EQ(saved.wHour * 60 + saved.wMinute, now.wHour * 60 + now.wMinute) << "allowing no time-zone shift";
    EXPECT_EQ(stored.PlayTimeMs, 3723004u);
    EXPECT_EQ(stored.Level, 2);
    EXPECT_STREQ(stored.Title, L"第一章　はじまりの朝");
    ASSERT_EQ(image.Width, 160u);
    ASSERT_EQ(image.Height, 90u);
    EXPECT_PRED2(NearColour, image.Pixels[45 * 160 + 80], 0x3060C0u);

    // Loading puts the saved state file back, lets the game read it and restores the header.
    ASSERT_TRUE(WriteWholeFile(m_game->Path(122), {'n', 'e', 'w'}));
    g_LocalSaveHeader = SLocalSaveHeader{};
    ASSERT_EQ(LoadLocalSaveByIndex(1), S_OK);
    ASSERT_EQ(m_game->Game.Reads.size(), 1u);
    EXPECT_EQ(m_game->Game.Reads[0], "state@122");
    EXPECT_EQ(Text(ReadWholeFile(m_game->Path(123))), "snapshot@123");
    EXPECT_EQ(g_LocalSaveHeader.PlayTimeMs, 3723004u);
    EXPECT_EQ(GetSaveLevel(), 2u);

    // A flipped byte of the state area fails the check while the header still reads.
    std::vector<uint8_t> bytes = ReadWholeFile(m_game->Path(1));
    bytes[bytes.size() - 20] ^= 0x40;
    ASSERT_TRUE(WriteWholeFile(m_game->Path(1), bytes));
    EXPECT_EQ(VerifyLocalSaveByIndex(1), static_cast<HRESULT>(0x8007049C));
    EXPECT_EQ(ReadHeader(1).PlayTimeMs, 3723004u);
}

TEST_F(SaveBySlotTest, RefusedSavesAndLoadsWriteNothing) {
    CReportRecorder reports;
    EXPECT_EQ(SaveLocalSaveByIndex(0, nullptr), E_INVALIDARG);
    EXPECT_EQ(SaveWithBlankThumbnail(0), E_INVALIDARG);
    EXPECT_EQ(SaveLocalFile(0, nullptr), E_INVALIDARG);
    EXPECT_EQ(CReportRecorder::Count(L"ローカルセーブはインデックスゼロに出力できません。"), 3u);
    EXPECT_EQ(m_game->Game.Writes, 0u);  // not even state file 122
    EXPECT_TRUE(CModalAnswer::Asked().empty());
    EXPECT_EQ(LoadLocalSaveByIndex(0), E_INVALIDARG);
    EXPECT_EQ(LoadLocalSaveByIndex(9), static_cast<HRESULT>(0x80070002));  // no such save
    EXPECT_FALSE(DeleteLocalSaveFile(0));
    CRWFile file;
    EXPECT_EQ(OpenLocalSaveFile(nullptr, 1), E_INVALIDARG);
    EXPECT_FALSE(BuildLocalSaveFileName(nullptr, 1));

    // The game's hook fails: the save ends with its result and no file.
    m_game->Game.WriteResult = static_cast<HRESULT>(0x80070070);
    EXPECT_EQ(SaveLocalSaveByIndex(3, nullptr), static_cast<HRESULT>(0x80070070));
    EXPECT_FALSE(m_game->Exists(3));
    m_game->Game.WriteResult = S_OK;

    // Without registered data.
    DetachLocalSaveData();
    EXPECT_EQ(SaveLocalSaveByIndex(3, nullptr), E_VM_MISSING);
    EXPECT_EQ(LoadLocalSaveByIndex(3), E_VM_MISSING);
    EXPECT_EQ(SaveLocalFile(3, nullptr), E_INVALIDARG);
    EXPECT_EQ(AttachLocalSaveData(nullptr), E_INVALIDARG);
    EXPECT_FALSE(m_game->Exists(3));
}

// Attaching ends by starting the object; its failure comes back with the object registered.
TEST_F(SaveBySlotTest, AttachingStartsTheObjectAndReturnsItsFailure) {
    EXPECT_EQ(m_game->Data.Starts, 1u);
    DetachLocalSaveData();
    m_game->Data.StartResult = E_ACCESSDENIED;
    EXPECT_EQ(AttachLocalSaveData(&m_game->Data), E_ACCESSDENIED);
    EXPECT_EQ(m_game->Data.Starts, 2u);
    EXPECT_EQ(GetAttachedLocalSaveData(), &m_game->Data);
}

TEST_F(SaveBySlotTest, ReadOnlySaveGivesTheErrorBoxAndStaysAsItWas) {
    ASSERT_EQ(SaveLocalSaveByIndex(5, nullptr), S_OK);
    const std::vector<uint8_t> before = ReadWholeFile(m_game->Path(5));
    ASSERT_TRUE(SetFileAttributesW(m_game->Path(5).c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(InitUIRoot());
    CTaskController* tasks = nullptr;
    ASSERT_TRUE(StartTestTasks(&tasks, GetUIRoot(), &g_GraphicsRenderDevice));
    m_game->Game.State = "later";
    HRESULT result = S_OK;
    {
        CModalAnswer ok(IDOK);
        result = SaveFromSaveScreen(L"タイトル", L"コメント", 5);
    }
    g_pTaskController = nullptr;
    delete tasks;
    ReleaseUIRoot();
    EXPECT_EQ(result, 1);
    ASSERT_EQ(CModalAnswer::Asked().size(), 1u);
    EXPECT_EQ(CModalAnswer::Asked()[0].Text, L"セーブファイルの書き込みに失敗しました。\n保存先ファイルのアクセス権がありません。\n");
    EXPECT_EQ(CModalAnswer::Asked()[0].Flags & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR));
    EXPECT_EQ(ReadWholeFile(m_game->Path(5)), before);
    EXPECT_EQ(VerifyLocalSaveByIndex(5), S_OK);
    SetFileAttributesW(m_game->Path(5).c_str(), FILE_ATTRIBUTE_NORMAL);

    // The retry question: "no" gives up with the result, "yes" tries again.
    ASSERT_TRUE(SetFileAttributesW(m_game->Path(5).c_str(), FILE_ATTRIBUTE_READONLY));
    CModalAnswer::Asked().clear();
    {
        CModalAnswer no(IDNO);
        EXPECT_EQ(SaveWithRetry(5), static_cast<HRESULT>(0x80070005));
    }
    ASSERT_EQ(CModalAnswer::Asked().size(), 1u);
    EXPECT_EQ(CModalAnswer::Asked()[0].Text,
              L"データの保存に失敗しました。\nhr=0x80070005, ix=5\n\n保存先ファイルのアクセス権がありませんでした。\n\n"
              L"［はい］で再度、書き込み。［いいえ］で保存しません。");
    EXPECT_EQ(ReadWholeFile(m_game->Path(5)), before);
    SetFileAttributesW(m_game->Path(5).c_str(), FILE_ATTRIBUTE_NORMAL);
}

// The system refuses the save's write, its flush or its move over the old save: the save fails
// with the system's code, the old save stays byte for byte and loads, and no temporary file is
// left. Through the save screen's sequence the player is told why.
TEST_F(SaveBySlotTest, ASaveTheDiskRefusesLeavesTheOldSave) {
    m_game->Game.State = "old";
    ASSERT_EQ(SaveLocalSaveByIndex(5, nullptr), S_OK);
    const std::vector<uint8_t> before = ReadWholeFile(m_game->Path(5));
    const std::wstring temporary = m_game->Path(5) + L".tmp";
    const struct {
        const char* Name;
        CFailingFileCall::EKind Kind;
        DWORD Error;
    } cases[] = {
        {"write, disk full", CFailingFileCall::WRITE, ERROR_DISK_FULL},
        {"write, device", CFailingFileCall::WRITE, ERROR_WRITE_FAULT},
        {"flush", CFailingFileCall::FLUSH, ERROR_DISK_FULL},
        {"move", CFailingFileCall::MOVE, ERROR_ACCESS_DENIED},
    };
    m_game->Game.State = "new";
    for (const auto& c : cases) {
        {
            CFailingFileCall failing(c.Kind, c.Error);
            EXPECT_EQ(SaveLocalSaveByIndex(5, nullptr), HRESULT_FROM_WIN32(c.Error)) << c.Name;
        }
        EXPECT_EQ(ReadWholeFile(m_game->Path(5)), before) << c.Name;
        EXPECT_EQ(GetFileAttributesW(temporary.c_str()), INVALID_FILE_ATTRIBUTES) << c.Name;
        EXPECT_EQ(VerifyLocalSaveByIndex(5), S_OK) << c.Name;
    }

    ASSERT_TRUE(InitUIRoot());
    CTaskController* tasks = nullptr;
    ASSERT_TRUE(StartTestTasks(&tasks, GetUIRoot(), &g_GraphicsRenderDevice));
    HRESULT result = S_OK;
    {
        CFailingFileCall failing(CFailingFileCall::WRITE, ERROR_DISK_FULL);
        CModalAnswer ok(IDOK);
        result = SaveFromSaveScreen(L"タイトル", nullptr, 5);
    }
    g_pTaskController = nullptr;
    delete tasks;
    ReleaseUIRoot();
    EXPECT_EQ(result, 1);
    ASSERT_EQ(CModalAnswer::Asked().size(), 1u);
    EXPECT_EQ(CModalAnswer::Asked()[0].Text, L"セーブファイルの書き込みに失敗しました。\n保存先ディスクの容量が足りません。\n");
    EXPECT_EQ(ReadWholeFile(m_game->Path(5)), before);
    EXPECT_EQ(LoadLocalSaveByIndex(5), S_OK);
    EXPECT_EQ(m_game->Game.Reads.back(), "old@122");
}

TEST_F(SaveBySlotTest, SaveScreenSequenceWritesTitleCommentAndTheFiles) {
    ASSERT_TRUE(InitUIRoot());
    CTaskController* tasks = nullptr;
    ASSERT_TRUE(StartTestTasks(&tasks, GetUIRoot(), &g_GraphicsRenderDevice));
    const std::wstring longTitle(72, L'x');
    EXPECT_EQ(SaveFromSaveScreen(longTitle.c_str(), nullptr, 4), E_INVALIDARG);
    EXPECT_EQ(SaveFromSaveScreen(nullptr, nullptr, 0), E_INVALIDARG);
    const std::wstring comment(70, L'c');
    EXPECT_EQ(SaveFromSaveScreen(L"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", comment.c_str(), 4), S_OK);
    g_pTaskController = nullptr;
    delete tasks;
    ReleaseUIRoot();
    // The title as the scene keeps it, and the file's first 18 characters; the comment's 64 and 32.
    wchar_t title[kSceneTitleChars + 1] = {};
    ASSERT_EQ(m_game->Data.Set().Data.GetSceneParamList()->GetSaveTitle(title), S_OK);
    EXPECT_STREQ(title, L"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123");
    EXPECT_EQ(std::wstring(g_LocalSaveHeader.Comment), std::wstring(64, L'c'));
    EXPECT_STREQ(g_LocalSaveHeader.Title, L"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123");
    const SLocalSaveHeader stored = ReadHeader(4);
    EXPECT_STREQ(stored.Title, L"ABCDEFGHIJKLMNOPQR");
    EXPECT_EQ(std::wstring(stored.Comment), std::wstring(32, L'c'));
    EXPECT_NE(GetFileAttributesW(m_game->Folder.File(L"tavelSys.bin").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(SaveWriteError, ShowsTheFileIndexAndTheReason) {
    struct SCase {
        HRESULT Result;
        int32_t FileIndex;
        const wchar_t* Text;
    };
    const SCase cases[] = {
        {static_cast<HRESULT>(0x80070005), 37, L"セーブファイルの書き込みに失敗しました。\n保存先ファイルのアクセス権がありません。\nfile=37\n"},
        {static_cast<HRESULT>(0x80070020), 101,
         L"セーブファイルの書き込みに失敗しました。\nファイルが他のアプリケーションによって使用されている為に書き込めません。\nfile=101\n"},
        {static_cast<HRESULT>(0x80070070), 1, L"セーブファイルの書き込みに失敗しました。\n保存先ディスクの容量が足りません。\nfile=1\n"},
        {static_cast<HRESULT>(0x80071779), -1, L"セーブファイルの書き込みに失敗しました。\n保存先ファイルは読み取り専用です。\n"},
        {E_FAIL, 120, L"セーブファイルの書き込みに失敗しました。\nfile=120\n"},
    };
    for (const SCase& c : cases) {
        CModalAnswer ok(IDOK);
        CModalAnswer::Asked().clear();
        ShowSaveWriteError(c.Result, c.FileIndex);
        ASSERT_EQ(CModalAnswer::Asked().size(), 1u);
        EXPECT_EQ(CModalAnswer::Asked()[0].Text, c.Text);
    }
}

TEST(LiveHeader, PlayTimeStopsAtItsTopAndLevelsAtThree) {
    const SLocalSaveHeader kept = g_LocalSaveHeader;
    struct SCase {
        uint64_t Start;
        uint32_t Added;
        uint64_t Expected;
    };
    const SCase cases[] = {
        {0, 16, 16},
        {35999999000ull, 999, 35999999999ull},
        {35999999000ull, 1000, 35999999999ull},
        {35999999999ull, 0xFFFFFFFFu, 35999999999ull},
        {35999999999ull - 5, 4, 35999999998ull},
        {0xFFFFFFFFFFFFFFF0ull, 100, 35999999999ull},  // a value read from a file beyond the top
    };
    for (const SCase& c : cases) {
        g_LocalSaveHeader.PlayTimeMs = c.Start;
        AddPlayTime(c.Added);
        EXPECT_EQ(g_LocalSaveHeader.PlayTimeMs, c.Expected) << c.Start << " + " << c.Added;
    }
    for (const auto& level : {std::pair<uint32_t, uint32_t>{7, 3}, {0xFFFFFFFFu, 3}, {3, 3}, {2, 2}, {0, 0}}) {
        SetSaveLevel(level.first);
        EXPECT_EQ(GetSaveLevel(), level.second) << level.first;
    }
    g_LocalSaveHeader = kept;
}

TEST(LocalSaveFiles, DeletingTheLastWrittenSaveForgetsIt) {
    CTempFolder folder;
    const std::wstring save = folder.Path() + L"\\";
    SetFoldersForTest(nullptr, nullptr, save.c_str());
    const int32_t kept = g_systemInf.GetLastWrittenSaveIndex();
    for (const auto& c : {std::pair<int32_t, int32_t>{5, -1}, {4, 4}}) {
        ASSERT_TRUE(WriteWholeFile(folder.File(L"tavel005.bin"), {1}));
        g_systemInf.SetLastWrittenSaveIndex(c.first);
        EXPECT_TRUE(DeleteLocalSaveFile(5));
        EXPECT_EQ(g_systemInf.GetLastWrittenSaveIndex(), c.second);
        EXPECT_FALSE(LocalSaveFileExists(5));
    }
    EXPECT_FALSE(DeleteLocalSaveFile(5));  // nothing left to delete
    ASSERT_TRUE(CreateDirectoryW(folder.File(L"tavel006.bin").c_str(), nullptr));
    EXPECT_FALSE(LocalSaveFileExists(6));
    EXPECT_NE(GetLocalSaveFileAttributes(6) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    g_systemInf.SetLastWrittenSaveIndex(kept);
    SetFoldersForTest(nullptr, nullptr, L"");
}

// ---- Slot tables ----

TEST_F(SaveBySlotTest, AutoSavesRotateThroughTheirSlotsOldestFirst) {
    ASSERT_EQ(g_AutoSaveDeque.Init(kSaveTableSlots, kAutoSaveFirstIndex), S_OK);
    EXPECT_EQ(g_AutoSaveDeque.GetSaveCount(), 0u);
    std::vector<uint32_t> used;
    for (int i = 0; i < 11; ++i) {
        uint32_t index = 0;
        ASSERT_EQ(g_AutoSaveDeque.SaveToNextSlot(&index), S_OK);
        used.push_back(index);
    }
    EXPECT_EQ(used, (std::vector<uint32_t>{101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 101}));
    EXPECT_EQ(Order(g_AutoSaveDeque), (std::vector<int32_t>{101, 110, 109, 108, 107, 106, 105, 104, 103, 102}));
    EXPECT_EQ(GetLatestQuickSaveIndex(), 0u);  // the quick saves are another table

    // The table read again from the files keeps the order of their save times.
    ASSERT_EQ(g_AutoSaveDeque.Init(kSaveTableSlots, kAutoSaveFirstIndex), S_OK);
    EXPECT_EQ(g_AutoSaveDeque.GetSaveCount(), 10u);
    EXPECT_EQ(g_AutoSaveDeque.GetFileIndexAt(0), 101);
    EXPECT_EQ(g_AutoSaveDeque.GetFileIndexAt(9), 102);
}

// A table's slot takes the header and thumbnail of the save it has just written without reading
// the file back: they must be what reading that file gives.
TEST_F(SaveBySlotTest, ASlotHoldsWhatItsNewFileHolds) {
    ASSERT_EQ(g_AutoSaveDeque.Init(kSaveTableSlots, kAutoSaveFirstIndex), S_OK);
    CSSurface picture;
    ASSERT_EQ(CreateBlankThumbnail(&picture), S_OK);
    SSaveThumbnailImage gradient;
    gradient.Width = 160;
    gradient.Height = 90;
    for (uint32_t y = 0; y < 90; ++y)
        for (uint32_t x = 0; x < 160; ++x) gradient.Pixels.push_back((x * 3 / 2) << 16 | (y * 2) << 8 | 0x40);
    ASSERT_EQ(CopyThumbnailImageToSurface(&picture, gradient), S_OK);
    g_LocalSaveHeader.PlayTimeMs = 0x123456789ull;
    g_LocalSaveHeader.Level = 2;
    g_LocalSaveHeader.FlagWord = 0xA5;
    g_LocalSaveHeader.SaveFlags = 0x3;
    ASSERT_EQ(AutoSave(&picture), S_OK);
    const CLocalSaveInfo* slot = g_AutoSaveDeque.GetSaveInfoAt(0);
    ASSERT_NE(slot, nullptr);
    CLocalSaveInfo read;
    ASSERT_EQ(read.Reset(), S_OK);
    ASSERT_EQ(read.ReadHeaderOf(101), S_OK);
    const SLocalSaveHeader& a = slot->Header;
    const SLocalSaveHeader& b = read.Header;
    EXPECT_EQ(CompareFileTime(&a.SaveTime, &b.SaveTime), 0);
    EXPECT_EQ(a.PlayTimeMs, b.PlayTimeMs);
    EXPECT_EQ(a.PlayTimeMs, 0x123456789ull);
    EXPECT_EQ(a.Level, b.Level);
    EXPECT_EQ(a.FlagWord, b.FlagWord);
    EXPECT_EQ(a.SaveFlags, b.SaveFlags);
    EXPECT_EQ(a.Value, b.Value);
    EXPECT_EQ(a.Reserved2, b.Reserved2);
    EXPECT_EQ(std::memcmp(a.Reserved, b.Reserved, sizeof(a.Reserved)), 0);
    EXPECT_EQ(std::memcmp(a.Title, b.Title, sizeof(a.Title)), 0);
    EXPECT_EQ(std::memcmp(a.Comment, b.Comment, sizeof(a.Comment)), 0);
    EXPECT_EQ(a.Version, b.Version);
    EXPECT_EQ(a.Compatibility, b.Compatibility);
    SSaveThumbnailImage held, stored;
    ASSERT_EQ(ReadSurfaceImage(const_cast<CSSurface*>(&slot->Thumbnail), &held), S_OK);
    ASSERT_EQ(ReadSurfaceImage(&read.Thumbnail, &stored), S_OK);
    EXPECT_EQ(held.Pixels, stored.Pixels);
    EXPECT_PRED2(NearColour, held.Pixels[90 * 160 - 1], gradient.Pixels.back());
    EXPECT_PRED2(NearColour, held.Pixels[10 * 160 + 100], gradient.Pixels[10 * 160 + 100]);
}

TEST_F(SaveBySlotTest, TheOldestOrAnUnusableSaveIsTakenNext) {
    for (uint32_t index = 101; index <= 110; ++index) PutSave(index, 0x01DA000000000000ull + (index == 105 ? 0 : index));
    ASSERT_EQ(g_AutoSaveDeque.Init(kSaveTableSlots, kAutoSaveFirstIndex), S_OK);
    ASSERT_EQ(g_AutoSaveDeque.GetSaveCount(), 10u);
    EXPECT_EQ(g_AutoSaveDeque.GetFileIndexAt(0), 110);
    EXPECT_EQ(g_AutoSaveDeque.GetFileIndexAt(9), 105);
    EXPECT_EQ(g_AutoSaveDeque.GetSaveInfoAt(9)->Header.PlayTimeMs, 105u);
    uint32_t index = 0;
    ASSERT_EQ(g_AutoSaveDeque.SaveToNextSlot(&index), S_OK);
    EXPECT_EQ(index, 105u);
    EXPECT_EQ(g_AutoSaveDeque.GetFileIndexAt(0), 105);
    EXPECT_EQ(g_AutoSaveDeque.GetSaveCount(), 10u);

    // A save whose digest fails is an empty slot, overwritten before any valid save.
    std::vector<uint8_t> bytes = ReadWholeFile(m_game->Path(107));
    bytes[bytes.size() - 1] ^= 1;
    ASSERT_TRUE(WriteWholeFile(m_game->Path(107), bytes));
    ASSERT_EQ(g_AutoSaveDeque.Init(kSaveTableSlots, kAutoSaveFirstIndex), S_OK);
    EXPECT_EQ(g_AutoSaveDeque.GetSaveCount(), 9u);
    ASSERT_EQ(g_AutoSaveDeque.SaveToNextSlot(&index), S_OK);
    EXPECT_EQ(index, 107u);
    EXPECT_EQ(VerifyLocalSaveByIndex(107), S_OK);
    EXPECT_EQ(g_AutoSaveDeque.GetFileIndexAt(0), 107);
    EXPECT_EQ(g_AutoSaveDeque.GetSaveCount(), 10u);
}

TEST_F(SaveBySlotTest, TableArgumentsAndPositions) {
    CLocalSaveDeque table;
    EXPECT_EQ(table.SaveToNextSlot(), E_VM_MISSING);
    ASSERT_EQ(table.Init(3, 20), S_OK);
    struct SCase {
        uint32_t Count, First;
        HRESULT Expected;
    };
    const SCase cases[] = {
        {10, 9990, E_INVALIDARG}, {0, 5, E_INVALIDARG}, {10001, 1, E_INVALIDARG}, {10, 0, E_INVALIDARG},
        {10000, 1, E_INVALIDARG}, {10, 9989, S_OK},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(table.Init(c.Count, c.First), c.Expected) << c.Count << ", " << c.First;
        // A refused call leaves the table as it was.
        EXPECT_EQ(table.GetSlotCount(), c.Expected == S_OK ? c.Count : 3u);
        EXPECT_EQ(table.GetFirstFileIndex(), c.Expected == S_OK ? c.First : 20u);
    }
    ASSERT_EQ(table.SaveToNextSlot(), S_OK);
    EXPECT_TRUE(m_game->Exists(9989));
    EXPECT_EQ(table.GetSaveCount(), 1u);
    EXPECT_NE(table.GetSaveInfoAt(0), nullptr);
    EXPECT_EQ(table.GetSaveInfoAt(1), nullptr);
    EXPECT_EQ(table.GetFileIndexAt(1), -1);
    table.Release();
    EXPECT_EQ(table.GetSlotCount(), 0u);
    EXPECT_EQ(table.GetSaveCount(), 0u);
}

TEST_F(SaveBySlotTest, FailedAutoSaveIsShownReturnedAndChangesNothing) {
    PutSave(101, 0x01DA000000000001ull);
    ASSERT_EQ(g_AutoSaveDeque.Init(kSaveTableSlots, kAutoSaveFirstIndex), S_OK);
    const SLocalSaveHeader before = g_AutoSaveDeque.GetSaveInfoAt(0)->Header;
    const std::vector<uint8_t> beforeBytes = ReadWholeFile(m_game->Path(101));
    CSSurface picture;
    FillThumbnail(&picture, 0xC04020);

    m_game->Game.WriteResult = static_cast<HRESULT>(0x80070070);
    CReportRecorder reports;
    {
        CModalAnswer ok(IDOK);
        EXPECT_EQ(AutoSave(&picture), static_cast<HRESULT>(0x80070070));
    }
    ASSERT_EQ(CModalAnswer::Asked().size(), 1u);
    EXPECT_EQ(CModalAnswer::Asked()[0].Text, L"オートセーブできませんでした。[0x80070070]");
    EXPECT_TRUE(CReportRecorder::Contains(L"AutoSave : Save failed! : FileIndex=102"));
    EXPECT_EQ(Order(g_AutoSaveDeque), std::vector<int32_t>{101});
    EXPECT_EQ(std::memcmp(&g_AutoSaveDeque.GetSaveInfoAt(0)->Header, &before, sizeof(before)), 0);
    EXPECT_FALSE(m_game->Exists(102));

    // The game goes on: the next one succeeds, with the picture it was given.
    m_game->Game.WriteResult = S_OK;
    CModalAnswer::Asked().clear();
    EXPECT_EQ(AutoSave(&picture), S_OK);
    EXPECT_TRUE(CModalAnswer::Asked().empty());
    EXPECT_EQ(Order(g_AutoSaveDeque), (std::vector<int32_t>{102, 101}));
    SSaveThumbnailImage image;
    ReadHeader(102, &image);
    ASSERT_EQ(image.Pixels.size(), 160u * 90u);
    EXPECT_PRED2(NearColour, image.Pixels[0], 0xC04020u);
    EXPECT_EQ(beforeBytes, ReadWholeFile(m_game->Path(101)));

    // Quick saves: their own table and texts.
    ASSERT_EQ(g_QuickSaveDeque.Init(kSaveTableSlots, kQuickSaveFirstIndex), S_OK);
    EXPECT_EQ(GetLatestQuickSaveIndex(), 0u);
    ASSERT_EQ(MakeSaveThumbnails(nullptr, false), S_OK);  // the shared thumbnail, black
    EXPECT_EQ(QuickSave(nullptr), S_OK);
    EXPECT_EQ(QuickSave(nullptr), S_OK);
    EXPECT_EQ(GetLatestQuickSaveIndex(), 112u);
    g_QuickSaveDeque.Release();
    {
        CModalAnswer ok(IDOK);
        EXPECT_EQ(QuickSave(nullptr), E_VM_MISSING);
    }
    EXPECT_EQ(CModalAnswer::Asked().back().Text, L"クイックセーブできませんでした。[0x80040203]");
}

// The quick save's file is written by the save writer. The writes are held back here so that
// the readers' wait shows: they are let go only once a flush waits for them (or at the
// tests' deadline for a wait on another thread, which the count of waiting flushes then shows).
class QuickSaveWriterTest : public SaveBySlotTest {
protected:
    void SetUp() override {
        SaveBySlotTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(g_QuickSaveDeque.Init(kSaveTableSlots, kQuickSaveFirstIndex), S_OK);
        ASSERT_EQ(MakeSaveThumbnails(nullptr, false), S_OK);
        HoldSaveWritesForTest(true);
    }
    void TearDown() override {
        HoldSaveWritesForTest(false);
        if (m_release.joinable()) m_release.join();
        SaveBySlotTest::TearDown();
    }
    // The held writes go once a flush after this call waits for them.
    void ReleaseWhenAFlushWaits() {
        m_waits = GetSaveFlushWaitsForTest();
        const uint32_t before = m_waits;
        m_release = std::thread([before] {
            WaitUntil([before] { return GetSaveFlushWaitsForTest() != before; }, kWaitMs, 1);
            HoldSaveWritesForTest(false);
        });
    }
    bool AFlushWaited() {
        if (m_release.joinable()) m_release.join();
        return GetSaveFlushWaitsForTest() > m_waits;
    }
    // Loads the save and gives what the game read of its state file.
    std::string Loaded(uint32_t index) {
        EXPECT_EQ(LoadLocalSaveByIndex(index), S_OK);
        return m_game->Game.Reads.empty() ? "" : m_game->Game.Reads.back();
    }

    std::thread m_release;
    uint32_t m_waits = 0;
};

TEST_F(QuickSaveWriterTest, AQuickLoadRightAfterAQuickSaveWaitsForItsFile) {
    m_game->Game.State = "saved";
    uint64_t ticket = 0;
    ASSERT_EQ(QuickSave(nullptr, &ticket), S_OK);
    // The caller goes on before the file is there.
    EXPECT_FALSE(m_game->Exists(111));
    EXPECT_EQ(GetSaveWriteResult(ticket), E_PENDING);
    EXPECT_TRUE(IsSaveWritePending());
    m_game->Game.State = "later";

    ReleaseWhenAFlushWaits();
    EXPECT_EQ(GetLatestQuickSaveIndex(), 111u);
    EXPECT_TRUE(AFlushWaited());
    EXPECT_EQ(GetSaveWriteResult(ticket), S_OK);
    EXPECT_FALSE(IsSaveWritePending());
    EXPECT_EQ(VerifyLocalSaveByIndex(111), S_OK);
    EXPECT_EQ(Loaded(111), "saved@122");
}

TEST_F(QuickSaveWriterTest, QuickSavesInARowAreWrittenInOrder) {
    m_game->Game.State = "first";
    ASSERT_EQ(QuickSave(nullptr), S_OK);
    m_game->Game.State = "second";
    ReleaseWhenAFlushWaits();
    ASSERT_EQ(QuickSave(nullptr), S_OK);  // the rotation waits for the first
    EXPECT_TRUE(AFlushWaited());
    EXPECT_EQ(GetLatestQuickSaveIndex(), 112u);
    EXPECT_EQ(Order(g_QuickSaveDeque), (std::vector<int32_t>{112, 111}));
    EXPECT_EQ(Text(ReadWholeFile(m_game->Path(122))), "second@122");  // written last
    EXPECT_EQ(Loaded(111), "first@122");
    EXPECT_EQ(Loaded(112), "second@122");
}

TEST_F(QuickSaveWriterTest, AFailedWriteIsShownWhenItEndsAndLeavesTheTableAndFileAsTheyWere) {
    // Every slot used, 111 the oldest and refusing writes.
    HoldSaveWritesForTest(false);
    for (uint32_t index = 111; index <= 120; ++index) PutSave(index, 0x01DA000000000000ull + index);
    ASSERT_EQ(g_QuickSaveDeque.Init(kSaveTableSlots, kQuickSaveFirstIndex), S_OK);
    const std::vector<int32_t> order = Order(g_QuickSaveDeque);
    ASSERT_EQ(order.back(), 111);
    const std::vector<uint8_t> before = ReadWholeFile(m_game->Path(111));
    ASSERT_TRUE(SetFileAttributesW(m_game->Path(111).c_str(), FILE_ATTRIBUTE_READONLY));
    HoldSaveWritesForTest(true);

    CReportRecorder reports;
    uint64_t ticket = 0;
    ASSERT_EQ(QuickSave(nullptr, &ticket), S_OK);  // gathered; the write has not ended
    EXPECT_TRUE(CModalAnswer::Asked().empty());
    ReleaseWhenAFlushWaits();
    {
        CModalAnswer ok(IDOK);
        EXPECT_EQ(FlushPendingSaves(), S_OK);
    }
    EXPECT_TRUE(AFlushWaited());
    EXPECT_EQ(GetSaveWriteResult(ticket), static_cast<HRESULT>(0x80070005));
    ASSERT_EQ(CModalAnswer::Asked().size(), 1u);
    EXPECT_EQ(CModalAnswer::Asked()[0].Text, L"クイックセーブできませんでした。[0x80070005]");
    EXPECT_TRUE(CReportRecorder::Contains(L"QuickSave : Save failed! : FileIndex=111"));
    EXPECT_EQ(Order(g_QuickSaveDeque), order);
    EXPECT_EQ(ReadWholeFile(m_game->Path(111)), before);
    SetFileAttributesW(m_game->Path(111).c_str(), FILE_ATTRIBUTE_NORMAL);
}

// The file is written but its slot cannot take the save's picture (the slot's surface is one
// the picture cannot be copied into): the save succeeded, so the auto save shows no failure
// box and the quick save's ticket is a success (its "saved" notice follows); the log tells
// the slot's failure. The slot, whose file holds the newest save, is the newest of its table
// all the same, so the next save does not write over it.
TEST_F(QuickSaveWriterTest, ASlotThatCannotTakeAWrittenSavesPictureIsLoggedAndTheSaveSucceeds) {
    HoldSaveWritesForTest(false);
    const struct {
        CLocalSaveDeque* Table;
        uint32_t First;
        bool Quick;
    } cases[] = {{&g_AutoSaveDeque, kAutoSaveFirstIndex, false}, {&g_QuickSaveDeque, kQuickSaveFirstIndex, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Quick ? "quick save" : "auto save");
        for (uint32_t index = c.First; index < c.First + kSaveTableSlots; ++index)
            PutSave(index, 0x01DA000000000000ull + index);
        ASSERT_EQ(c.Table->Init(kSaveTableSlots, c.First), S_OK);
        CLocalSaveInfo* oldest = c.Table->GetSaveInfoAt(kSaveTableSlots - 1);
        ASSERT_NE(oldest, nullptr);
        ASSERT_EQ(oldest->FileIndex, c.First);
        oldest->Thumbnail.Release();
        ASSERT_EQ(oldest->Thumbnail.Create(&g_Graphics, 160, 90, D3DFMT_A8), S_OK);
        // Saves the game as State and gives the save's result (the quick save's once written).
        const auto save = [&](const char* state) {
            m_game->Game.State = state;
            if (!c.Quick) return AutoSave(nullptr);
            uint64_t ticket = 0;
            const HRESULT posted = QuickSave(nullptr, &ticket);
            if (FAILED(posted)) return posted;
            const HRESULT flushed = FlushPendingSaves();
            return FAILED(flushed) ? flushed : GetSaveWriteResult(ticket);
        };

        CModalAnswer::Asked().clear();
        CReportRecorder reports;
        {
            CModalAnswer ok(IDOK);
            EXPECT_EQ(save("newest"), S_OK);
        }
        EXPECT_TRUE(CModalAnswer::Asked().empty()) << testing::PrintToString(CModalAnswer::Asked().front().Text);
        EXPECT_TRUE(CReportRecorder::Contains(L"save table : file " + std::to_wstring(c.First) +
                                              L" was saved; its slot could not take the save's picture"));
        EXPECT_FALSE(CReportRecorder::Contains(L"Save failed!"));
        EXPECT_EQ(VerifyLocalSaveByIndex(c.First), S_OK);
        EXPECT_EQ(Order(*c.Table).front(), static_cast<int32_t>(c.First));

        EXPECT_EQ(save("next"), S_OK);
        EXPECT_EQ(Order(*c.Table).front(), static_cast<int32_t>(c.First + 1));
        EXPECT_EQ(Loaded(c.First), "newest@122");
    }
    EXPECT_EQ(GetLatestQuickSaveIndex(), kQuickSaveFirstIndex + 1);
}

// Only the results of the last 64 writes are kept: an older ticket is not told as a success.
TEST_F(QuickSaveWriterTest, ATicketOlderThanTheKeptResultsIsNotASuccess) {
    HoldSaveWritesForTest(false);
    uint64_t first = 0, ticket = 0;
    ASSERT_EQ(PostSaveWrite([] { return E_FAIL; }, [](HRESULT hr) { return hr; }, &first), S_OK);
    ASSERT_EQ(FlushPendingSaves(), S_OK);
    EXPECT_EQ(GetSaveWriteResult(first), E_FAIL);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(PostSaveWrite([] { return S_OK; }, nullptr, &ticket), S_OK);
    ASSERT_EQ(FlushPendingSaves(), S_OK);
    EXPECT_EQ(GetSaveWriteResult(ticket), S_OK);
    EXPECT_EQ(GetSaveWriteResult(first), E_SAVE_RESULT_FORGOTTEN);
    EXPECT_EQ(GetSaveWriteResult(ticket + 1), E_INVALIDARG);
}

TEST_F(QuickSaveWriterTest, TheShutdownWaitsForAPendingWrite) {
    m_game->Game.State = "at exit";
    ASSERT_EQ(QuickSave(nullptr), S_OK);
    ReleaseWhenAFlushWaits();
    ReleaseLocalSaveTables();
    EXPECT_TRUE(AFlushWaited());
    EXPECT_EQ(VerifyLocalSaveFile(m_game->Path(111).c_str()), S_OK);
    EXPECT_FALSE(IsSaveWritePending());
}

}  // namespace

TEST_F(SaveBySlotTest, ResettingThePlayStateClearsHeaderVariablesAndTheGamesData) {
    CScenarioVariable* variables = m_game->Data.GetScenarioVariables();
    ASSERT_NE(variables, nullptr);
    ASSERT_GT(variables->GetCount(), 0u);
    *variables->GetValuePtr(0) = 7;
    g_LocalSaveHeader.PlayTimeMs = 5000;
    SetSaveLevel(2);

    ResetLocalPlayState();
    EXPECT_EQ(*variables->GetValuePtr(0), 0);
    EXPECT_EQ(g_LocalSaveHeader.PlayTimeMs, 0u);
    EXPECT_EQ(GetSaveLevel(), 0u);
    EXPECT_EQ(m_game->Data.Resets, 1u);
}
