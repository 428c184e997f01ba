// The engine main's frame timing, the main window's wheel state, the start-up folders,
// the start-up task's helpers and the game object's save hooks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Common/AdvObject/ScreenObjectServices.h"
#include "Common/Initial.h"
#include "Common/MainWindow.h"
#include "Common/SaveControl/LocalSaveUtility.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Common/TextControl/TextServices.h"
#include "Common/main.h"
#include "Game/GameMain.h"
#include "Game/SaveData/PrivateSaveData.h"
#include "common/TestSupport.h"

namespace {
uint32_t g_fakeNow = 0;
uint32_t FakeNow() { return g_fakeNow; }

class CFrameTimerTest : public testing::Test {
protected:
    void SetUp() override {
        g_fakeNow = 5000;
        SetFrameTimeSource(FakeNow);
    }
    void TearDown() override { SetFrameTimeSource(nullptr); }
    // One frame that takes the given time from its start to its end.
    void Frame(CFrameTimer& timer, uint32_t length) {
        // The time is taken at a frame's start, so the length of a frame shows up in Raw at the
        // next call: after Frame(250) the clock stands at 5250, and the next UpdateFrameTime finds
        // 5250 - 5000 = 250.
        timer.UpdateFrameTime();
        g_fakeNow += length;
        timer.EndTime = g_fakeNow;
    }
};

std::string ReadText(const std::wstring& path) {
    std::vector<uint8_t> bytes = ReadWholeFile(path);
    return std::string(bytes.begin(), bytes.end());
}
}  // namespace

TEST_F(CFrameTimerTest, ClampsLongFramesAndSkipsOnce) {
    CFrameTimer timer;
    Frame(timer, 250);  // first call: nothing elapsed yet
    EXPECT_EQ(timer.Raw, 0u);
    Frame(timer, 30);
    EXPECT_EQ(timer.Raw, 250u);
    EXPECT_EQ(timer.Clamped, 100u);
    // SkipOnce takes one frame out of Clamped, not out of Raw, and resets itself, so the frame
    // after it counts again. The sums show it: 250 + 30 + 30 = 310 raw against 100 + 0 + 30 = 130
    // clamped.
    timer.SkipOnce = 1;
    Frame(timer, 30);
    EXPECT_EQ(timer.Raw, 30u);
    EXPECT_EQ(timer.Clamped, 0u);
    EXPECT_EQ(timer.SkipOnce, 0u);
    Frame(timer, 30);
    EXPECT_EQ(timer.Clamped, 30u);
    EXPECT_EQ(timer.TotalRaw, 250u + 30 + 30);
    EXPECT_EQ(timer.TotalClamped, 100u + 0 + 30);
}

TEST(FpsCounter, SamplesOncePerSecond) {
    CFpsCounter counter{};
    // Calls at 0, 33 and so on up to 990 make 31 frames. The one at 1000 is the 32nd and closes
    // the second, so 32 is reported; until then the rate stays at 0.
    for (uint32_t t = 0; t < 999; t += 33) counter.UpdateAt(t);
    EXPECT_EQ(counter.FramesPerSecond, 0u);
    counter.UpdateAt(1000);
    EXPECT_EQ(counter.FramesPerSecond, 32u);  // 32 frames in 1000 ms
    EXPECT_EQ(counter.SampleStart, 1000u);
}

TEST(FrameSleep, WaitsOutTheIntervalButAtLeastFourMilliseconds) {
    struct SCase {
        // Elapsed is what the frame has used of its interval. With no override the rows give
        // intervals of 66, 33 and 16 ms for the indexes 0, 1 and 2: 66 - 10 = 56, 33 - 10 = 23, 16
        // - 10 = 6. An override of 50 replaces the index's interval: 50 - 10 = 40.
        uint32_t Elapsed, Index, Override;
        bool Skip, FastForward, SkipOnce;
        // Not below 4: 16 - 14 = 2 is raised to 4, and so is 66 - 70, which must not wrap round to
        // a huge unsigned wait.
        uint32_t Sleep;
    } cases[] = {
        {10, 0, 0, false, false, false, 56}, {10, 1, 0, false, false, false, 23},
        {10, 2, 0, false, false, false, 6},  {0, 3, 0, false, false, false, 4},
        {14, 2, 0, false, false, false, 4},  {10, 7, 0, false, false, false, 4},
        {10, 1, 50, false, false, false, 40}, {10, 0, 0, true, false, false, 4},
        {10, 0, 0, false, true, false, 4},   {10, 0, 0, false, false, true, 4},
        {70, 0, 0, false, false, false, 4},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(GetFrameSleepTime(c.Elapsed, c.Index, c.Override, c.Skip, c.FastForward, c.SkipOnce),
                  c.Sleep)
            << c.Elapsed << " " << c.Index << " " << c.Override;
    }
}

TEST(MouseWheel, KeepsTheRemainderUntilItTimesOut) {
    SetWheelUnit(120, 1000);
    AdvanceWheelTimer(1000);  // starts clean
    HandleMouseWheel(60);
    EXPECT_EQ(GetWheelNotches(), 0);
    HandleMouseWheel(60);
    EXPECT_EQ(GetWheelNotches(), 1);
    EXPECT_EQ(GetWheelRemainder(), 0);
    AdvanceWheelTimer(16);
    EXPECT_EQ(GetWheelNotches(), 0);

    HandleMouseWheel(60);
    // The 60 is half a notch, and after the full 1000 ms without movement it is dropped. Were it
    // kept, the next 60 would complete a notch and the count would be 1.
    AdvanceWheelTimer(1000);
    HandleMouseWheel(60);
    EXPECT_EQ(GetWheelNotches(), 0);
    HandleMouseWheel(-300);  // -240 in all: two notches toward the user, -0 left... -60 kept
    EXPECT_EQ(GetWheelNotches(), -2);
    EXPECT_EQ(GetWheelRemainder(), 0);
    AdvanceWheelTimer(1000);
}

TEST(StartupTask, NextPowerOfTwo) {
    const std::pair<uint32_t, int32_t> cases[] = {{0, 1},    {1, 1},          {2, 2},           {3, 4},
                                                  {1282, 2048}, {2048, 2048}, {0x40000000u, 0x40000000},
                                                  {0x40000001u, -1}, {0x80000000u, -1}, {0xFFFFFFFFu, -1}};
    // 0 gives 1, and a power of two gives itself. The largest answer is 0x40000000, as the next
    // power does not fit a signed 32-bit result; from 0x40000001 on the answer is -1.
    for (const auto& [n, expected] : cases) EXPECT_EQ(NextPowerOfTwo(n), expected) << n;
}

TEST(StaticTables, GlyphAlphaCurveAndRandomBytes) {
    const std::pair<int, int> points[] = {{0, 0}, {1, 17}, {64, 140}, {128, 198}, {210, 254}, {211, 255}, {255, 255}};
    for (const auto& [i, value] : points) EXPECT_EQ(g_GlyphAlphaCurve[i], value) << i;
    for (int i = 211; i < 256; ++i) EXPECT_EQ(g_GlyphAlphaCurve[i], 255) << i;
    // The table is the unseeded generator's sequence, the same on every run.
    srand(1);
    // rand() without a seed runs as after srand(1), so the table can be checked against it. The
    // low 8 bits are stored signed: 200 becomes -56.
    for (size_t i = 0; i < 4096; ++i) ASSERT_EQ(g_RandomByteTable[i], static_cast<int8_t>(rand() & 0xFF)) << i;
}

TEST(StartupFolders, CreateFolderTreeMakesEveryMissingLevel) {
    CTempFolder temp;
    std::wstring deep = temp.Path() + L"\\a\\b\\c";
    EXPECT_TRUE(CreateFolderTree(deep.c_str()));
    EXPECT_NE(GetFileAttributesW(deep.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_TRUE(CreateFolderTree((deep + L"\\").c_str()));  // existing, with a trailing separator

    ASSERT_TRUE(WriteWholeFile(temp.File(L"blocked"), {1}));
    CModalAnswer answer(IDOK);
    CModalAnswer::Asked().clear();
    EXPECT_FALSE(CreateFolderTree((temp.File(L"blocked") + L"\\x").c_str()));
    ASSERT_EQ(CModalAnswer::Asked().size(), 1u);
    EXPECT_NE(CModalAnswer::Asked()[0].Text.find(L"フォルダと同名のファイルが既に存在しています。"), std::wstring::npos);
    EXPECT_FALSE(CreateFolderTree(L""));
}

class GameObjectTest : public testing::Test {
protected:
    void SetUp() override {
        // The save folder is kept with its last separator, as BuildSaveFolderPath makes it; Path()
        // comes without one.
        m_save = m_temp.Path() + L"\\";
        SetFoldersForTest(nullptr, nullptr, m_save.c_str());
    }
    void TearDown() override {
        // TearDown runs even when an assertion has ended the test early, so the shared save data
        // and the name sv do not reach the next test.
        g_LocalSaveData.ReleaseDataSet();
        GetLocalVariableNameList()->Remove(L"sv");
        SetFoldersForTest(nullptr, nullptr, L"");
    }
    CTempFolder m_temp;
    std::wstring m_save;
    CThisGame m_game;
};

// A failing write leaves the previous state file as it was; a good one replaces it.
TEST_F(GameObjectTest, WriteLocalSaveReplacesTheSaveOnlyWhenComplete) {
    std::wstring path = m_temp.File(L"tavel122.bin");
    ASSERT_TRUE(WriteWholeFile(path, {'O', 'L', 'D'}));
    ASSERT_EQ(GetLocalVariableNameList()->Add(L"sv", 1), S_OK);
    ASSERT_EQ(g_LocalSaveData.InitializeDataSet(), S_OK);
    int32_t* value = g_LocalSaveData.Private().GetScenarioVariables()->GetValuePtr(1);
    ASSERT_NE(value, nullptr);
    *value = 41;

    // A state file that cannot be written (read-only): the write fails before it is touched.
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_LT(m_game.WriteLocalSave(122), 0);
    EXPECT_EQ(ReadText(path), "OLD");
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL));

    EXPECT_EQ(m_game.WriteLocalSave(122), S_OK);
    EXPECT_EQ(ReadText(path).substr(0, 4), "LSPD");
    EXPECT_EQ(GetFileAttributesW((path + L".tmp").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(m_game.WriteLocalSave(123), S_OK);  // a first save of its number
    EXPECT_EQ(ReadText(m_temp.File(L"tavel123.bin")), ReadText(path));

    *value = 0;
    // The value was set to 0 in between, so 41 has to come from the file. The pointer is asked for
    // again, so the check does not rest on the old one staying valid across a load.
    EXPECT_EQ(m_game.ReadLocalSave(122), S_OK);
    EXPECT_EQ(*g_LocalSaveData.Private().GetScenarioVariables()->GetValuePtr(1), 41);
}

TEST_F(GameObjectTest, WriteLocalSaveRefusesNumberZero) {
    CModalAnswer answer(IDOK);
    CModalAnswer::Asked().clear();
    EXPECT_EQ(m_game.WriteLocalSave(0), E_INVALIDARG);
    EXPECT_EQ(GetFileAttributesW(m_temp.File(L"tavel000.bin").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(CModalAnswer::Asked().empty());  // the message-box logger only logs
}

TEST_F(GameObjectTest, ApplyPendingStart) {
    // Bit 0 goes away in both runs. Bit 1 stays when nothing is pending (3 becomes 2) and goes too
    // with a fresh play (3 becomes 0).
    g_LocalSaveHeader.SaveFlags = 0x3;
    g_pendingScenarioFile.clear();
    CLocalSceneParamList* scenes = g_LocalSaveData.Private().GetSceneParamList();
    ASSERT_EQ(scenes->SetScenarioFile(L"main"), S_OK);
    ASSERT_EQ(scenes->SetName(L""), S_OK);
    EXPECT_EQ(m_game.ApplyPendingStart(0), S_OK);
    EXPECT_EQ(g_LocalSaveHeader.SaveFlags, 0x2);
    EXPECT_STREQ(scenes->GetScenarioFile(), L"main");

    g_LocalSaveHeader.SaveFlags = 0x3;
    g_pendingFreshPlay = true;
    g_pendingScenarioFile = L"s001.vek";
    g_pendingLabel = L"start";
    EXPECT_EQ(m_game.ApplyPendingStart(0), S_OK);
    EXPECT_EQ(g_LocalSaveHeader.SaveFlags, 0x0);
    EXPECT_FALSE(g_pendingFreshPlay);
    // The take-over start reaches the root thread's scene record.
    EXPECT_STREQ(scenes->GetScenarioFile(), L"s001.vek");
    EXPECT_STREQ(scenes->GetName(), L"start");
    EXPECT_EQ(m_game.ClearPendingStart(), S_OK);
    EXPECT_TRUE(g_pendingScenarioFile.empty());
    EXPECT_TRUE(g_pendingLabel.empty());
}

namespace {
class CCancelHandler : public IThreadJobHandlerInterface {
public:
    explicit CCancelHandler(int cancelAt) : m_cancelAt(cancelAt) {}
    // Counts the calls and says yes from the given one on. A job that went on asking after that
    // would push Asked past cancelAt, which is what the test compares.
    bool IsCancelRequested() override { return ++Asked >= m_cancelAt; }
    void Lock() override {}
    void Unlock() override {}
    void SetResultValue(int32_t) override {}
    int Asked = 0;

private:
    int m_cancelAt;
};

// Records the local saves written by the new-game step.
class CRecordingGame : public CThisGame {
public:
    HRESULT WriteLocalSave(uint32_t number) override {
        Written.push_back(number);
        return S_OK;
    }
    std::vector<uint32_t> Written;
};
}  // namespace

TEST_F(GameObjectTest, LoadResourcesStopsAtTheFirstCancellation) {
    // LoadResources asks four times in a full run, as the last check shows, so these are the
    // first, a middle and the last place to stop.
    for (int cancelAt : {1, 3, 4}) {
        CCancelHandler handler(cancelAt);
        EXPECT_EQ(m_game.LoadResources(&handler), E_VM_CANCELLED) << cancelAt;
        EXPECT_EQ(handler.Asked, cancelAt);
    }
    CCancelHandler never(100);
    EXPECT_EQ(m_game.LoadResources(&never), S_OK);
    EXPECT_EQ(never.Asked, 4);
}

TEST_F(GameObjectTest, NewGameWritesLocalSaves122To125InOrder) {
    CRecordingGame game;
    CGame* previous = g_pGame;
    // The steps reach the game through this global. It points to a local object here, so it is put
    // back before the test ends.
    g_pGame = &game;
    g_pendingLocalSaveNumber = 0;
    CTaskInfo task;
    task.Step = ResetGameStep;
    // The step is replaced through the task: the first call leaves the next step in task.Step, so
    // the same expression runs another function the second time.
    EXPECT_EQ(task.Step(&task), TASK_STEP_CONTINUE);  // reset: installs the new-game step
    EXPECT_EQ(task.Step(&task), TASK_STEP_CONTINUE);  // new game
    EXPECT_EQ(game.Written, (std::vector<uint32_t>{122, 123, 124, 125}));
    g_pGame = previous;
    DetachLocalSaveData();
}

// The start-up time in the log: milliseconds from the process's creation, moving with the
// clock, and written once, at the first frame presented.
TEST(StartupTimeTest, CountsMillisecondsFromTheProcessStartAndIsLoggedOnce) {
    // Each reading is bracketed by the performance counter, so that the thread losing the
    // processor between a reading and its counter (a busy machine) widens the bounds instead of
    // failing the comparison.
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    const auto counterMs = [&] {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
    };
    const double beforeFirst = counterMs();
    const uint32_t first = MsSinceProcessStart();
    const double afterFirst = counterMs();
    EXPECT_GT(first, 0u);
    uint32_t later = first;
    double beforeLater = afterFirst, afterLater = afterFirst;
    ASSERT_TRUE(WaitUntil(
        [&] {
            beforeLater = counterMs();
            later = MsSinceProcessStart();
            afterLater = counterMs();
            // At least 200 ms must pass, so that the 30 ms of play below stays small beside the
            // time measured.
            return later - first >= 200;
        },
        kWaitMs, 1));
    const double moved = later - first;
    // The shortest and the longest time the two readings can lie apart. With the first between 10
    // and 12 and the later one between 215 and 216, moved must be from 203 - 30 = 173 to 206 + 30
    // = 236.
    EXPECT_GE(moved, beforeLater - afterFirst - 30.0);
    EXPECT_LE(moved, afterLater - beforeFirst + 30.0);

    CReportRecorder reports;
    NoteFramePresented();
    NoteFramePresented();
    EXPECT_EQ(reports.Count(L"start-up: first frame presented"), 1u);
}
