// Movie playback: the movie library's frame file, the library movie task with the demo
// movie, and the DirectShow movie task.
#include <gtest/gtest.h>

#include <objbase.h>

#include <random>
#include <string>
#include <vector>

#include "Common/SoundControl/Utility_Sound.h"
#include "Common/Tasks/MovieTask.h"
#include "Common/Tasks/WindowMoviePlayers.h"
#include "Common/Tasks/WindowMovieTask.h"
#include "Common/Utilitys/DsmvUtil.h"
#include "Common/main.h"
#include "Lib/app/InputPlus.h"
#include "Lib/user/DShowRender.h"
#include "Lib/user/DsMovieFormat.h"
#include "common/TestSupport.h"
#include "effects/EffectFixture.h"

namespace {

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Delivers the thread's pending window messages (the movie windows').
void PumpMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

// The colour of demo frame n (demo/movie/make_movie.py).
uint32_t DemoFrameColour(uint32_t n) {
    return (30 + 20 * n) << 16 | (200 - 15 * n) << 8 | (100 + (n & 1) * 100);
}

std::vector<uint8_t> SampleMovie(uint32_t frames) {
    SDsMovieHeader header;
    header.Width = 8;
    header.Height = 4;
    header.FrameCount = frames;
    header.RateNumerator = 30;
    header.RateDenominator = 1;
    std::vector<std::vector<uint8_t>> pictures;
    for (uint32_t n = 0; n < frames; ++n) {
        std::vector<uint8_t> p(8 * 4 * 4);
        for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i * 7 + n * 31);
        pictures.push_back(p);
    }
    std::vector<uint8_t> file;
    EXPECT_EQ(S_OK, EncodeDsMovie(header, pictures, file));
    return file;
}

TEST(MovieFormatTest, FramesRoundTripAndDamageIsRefused) {
    const std::vector<uint8_t> file = SampleMovie(3);
    SDsMovieIndex index;
    ASSERT_EQ(S_OK, ParseDsMovie(file.data(), file.size(), &index));
    EXPECT_EQ(3u, index.Header.FrameCount);
    std::vector<uint8_t> pixels;
    for (uint32_t n = 0; n < 3; ++n) {
        ASSERT_EQ(S_OK, DecodeDsMovieFrame(file.data(), file.size(), index, n, pixels));
        ASSERT_EQ(128u, pixels.size());
        EXPECT_EQ(static_cast<uint8_t>(5 * 7 + n * 31), pixels[5]);
    }
    EXPECT_EQ(E_INVALIDARG, DecodeDsMovieFrame(file.data(), file.size(), index, 3, pixels));
    struct SCase {
        const char* Name;
        size_t Offset;
        uint8_t Value;
    };
    for (const SCase& c : {SCase{"magic", 0, 'X'}, SCase{"version", 4, 2}, SCase{"width", 11, 0x10},
                           SCase{"frame size", 32, 0xFF}, SCase{"frame size high", 35, 0x7F}}) {
        std::vector<uint8_t> bad = file;
        bad[c.Offset] = c.Value;
        EXPECT_EQ(E_DSMOVIE_DAMAGED, ParseDsMovie(bad.data(), bad.size(), &index)) << c.Name;
    }
    EXPECT_EQ(E_DSMOVIE_DAMAGED, ParseDsMovie(file.data(), file.size() - 1, &index));
    // Bytes after the last frame are damage, even with every frame intact.
    std::vector<uint8_t> longer = file;
    longer.push_back(0);
    EXPECT_EQ(E_DSMOVIE_DAMAGED, ParseDsMovie(longer.data(), longer.size(), &index));
}

// 3,000 damaged variants: each ends in the damaged-data code, or parses and decodes every
// frame to its full size.
TEST(MovieFormatTest, MutatedFilesEndInACodeOrACorrectResult) {
    const std::vector<uint8_t> original = SampleMovie(2);
    std::mt19937 random(0xD5A1);
    int refused = 0;
    for (int variant = 0; variant < 3000; ++variant) {
        std::vector<uint8_t> bytes = original;
        const int changes = 1 + static_cast<int>(random() % 3);
        for (int c = 0; c < changes; ++c) bytes[random() % bytes.size()] ^= static_cast<uint8_t>(1 + random() % 255);
        if (variant % 5 == 0) bytes.resize(random() % bytes.size());
        SDsMovieIndex index;
        HRESULT hr = ParseDsMovie(bytes.data(), bytes.size(), &index);
        std::vector<uint8_t> pixels;
        for (uint32_t n = 0; hr == S_OK && n < index.Header.FrameCount; ++n) {
            hr = DecodeDsMovieFrame(bytes.data(), bytes.size(), index, n, pixels);
            if (hr == S_OK) {
                ASSERT_EQ(static_cast<size_t>(index.Header.Width) * index.Header.Height * 4, pixels.size());
            }
        }
        if (hr != S_OK) {
            ASSERT_EQ(E_DSMOVIE_DAMAGED, hr) << variant;
            ++refused;
        }
    }
    EXPECT_GT(refused, 2900);
}

TEST(MovieTaskTest, RecordKeepsBothModeBits) {
    EXPECT_EQ(3u, kMovieModeSkippable | kMovieModeLoop);
    // 4000 x log10(v / 255), truncated toward zero
    const int32_t cases[][2] = {{-5, -10000}, {0, -10000}, {1, -9626}, {128, -1197}, {254, -6}, {255, 0}, {300, 0}};
    for (const auto& c : cases) EXPECT_EQ(c[1], VolumeToDsVolume(c[0])) << c[0];
}

class MovieDeviceTest : public EffectDeviceTest {
protected:
    void SetUp() override {
        EffectDeviceTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        m_previousData = GetDataFolder() ? GetDataFolder() : L"";
        m_dataSaved = true;
        ASSERT_EQ(S_OK, LoadMovieLibrary(ProgramFolder().c_str()));
        g_AdvCurrentMovie = {0, 0};
    }
    void TearDown() override {
        if (m_dataSaved) SetDataFolder(m_previousData.c_str());
        g_InputPlus.KeysTriggered = 0;
        EffectDeviceTest::TearDown();
    }
    // Steps and draws the task until it stops; returns the frames seen, by colour. The movie
    // plays on the real clock, so the frames run until it ends, bounded by wall time.
    std::vector<int> PlayToEnd(CTaskInfo* task, bool checkMask) {
        std::vector<int> seen;
        const auto step = [&] {
            Move(task, 16);
            if (!IsRunning(task)) return false;
            Paint(0x000000, 0x000000, false);
            DrawAndRead(task);
            int frame = -1;
            for (uint32_t n = 0; n < 10; ++n)
                if (NearRgb(DemoFrameColour(n), At(128, 20), 4)) frame = static_cast<int>(n);
            if (frame >= 0 && (seen.empty() || seen.back() != frame)) seen.push_back(frame);
            if (checkMask) {
                EXPECT_EQ(0u, At(4, 20));     // cut by the mask's transparent border
                EXPECT_EQ(0u, At(300, 20));   // outside the movie
            }
            return !HasFatalFailure();
        };
        EXPECT_TRUE(FramesUntil(step, [&] { return !IsRunning(task); })) << "the movie never ended";
        return seen;
    }
    std::wstring m_previousData;
    bool m_dataSaved = false;
};

TEST_F(MovieDeviceTest, DemoMoviePlaysToItsEndThroughTheLibrary) {
    const std::wstring data = DemoDataFolder();
    if (!Exists(data + L"mv\\mv0001.dat")) GTEST_SKIP() << "demo data not built";
    SetDataFolder(data.c_str());
    CModalAnswer answer(IDOK);
    ASSERT_EQ(S_OK, StartMovie(m_slot, nullptr, 1, false, false));
    CTaskInfo* task = m_slot[0];
    ASSERT_NE(nullptr, task);
    EXPECT_EQ(1u, g_AdvCurrentMovie.Number);
    EXPECT_EQ(0u, g_AdvCurrentMovie.Mode);
    EXPECT_TRUE(task->Flags & 0x2);  // shown once it plays
    const std::vector<int> seen = PlayToEnd(task, true);
    EXPECT_TRUE(CModalAnswer::Asked().empty());
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(0, seen.front());
    EXPECT_EQ(9, seen.back());  // the last frame is shown before the task ends
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_LT(seen[i - 1], seen[i]);
    EXPECT_FALSE(IsRunning(task));
    EXPECT_EQ(0u, g_AdvCurrentMovie.Number);  // cleared by the end step
}

TEST_F(MovieDeviceTest, LoopingSkippableMovieIsRecordedAsBothAndSkipsOnAClick) {
    const std::wstring data = DemoDataFolder();
    if (!Exists(data + L"mv\\mv0001.dat")) GTEST_SKIP() << "demo data not built";
    SetDataFolder(data.c_str());
    ASSERT_EQ(S_OK, StartMovie(m_slot, nullptr, 1, true, true));
    EXPECT_EQ(3u, g_AdvCurrentMovie.Mode);
    // A loaded game restarts it looping and skippable.
    const SAdvCurrentMovie saved = g_AdvCurrentMovie;
    CTaskInfo** restored = &m_slots[0];
    ASSERT_EQ(S_OK, RestartRecordedMovie(restored, nullptr, saved));
    auto* work = dynamic_cast<CTWork_Movie2*>(restored[0]->Work);
    ASSERT_NE(nullptr, work);
    EXPECT_EQ(1, work->Skippable);
    EXPECT_EQ(1, work->Loop);
    // Looping: it runs past the movie's length (on the real clock) without ending.
    uint32_t position = 0;
    const auto step = [&] {
        Move(m_slot[0], 16);
        work->Movie->GetPosition(&position);
        return IsRunning(m_slot[0]);
    };
    FramesUntil(step, [&] { return position >= 1500; });
    ASSERT_TRUE(IsRunning(m_slot[0]));
    EXPECT_GE(position, 1500u);
    // Losing the focus stops the clock; a click skips it.
    m_slot[0]->SendEvent(TASK_EVENT_FOCUS, 0);
    auto* playing = dynamic_cast<CTWork_Movie2*>(m_slot[0]->Work);
    uint32_t before = 0, after = 0;
    playing->Movie->GetPosition(&before);
    Sleep(30);
    playing->Movie->GetPosition(&after);
    EXPECT_EQ(before, after);
    m_slot[0]->SendEvent(TASK_EVENT_FOCUS, 1);
    g_InputPlus.KeysTriggered = 0x1;  // left click
    Move(m_slot[0], 16);
    Move(m_slot[0], 16);
    g_InputPlus.KeysTriggered = 0;
    EXPECT_FALSE(IsRunning(m_slot[0]));
    // EndMovie stops the other one.
    EXPECT_EQ(S_OK, EndMovie(restored[0]));
    Move(restored[0], 16);
    EXPECT_FALSE(IsRunning(restored[0]));
}

TEST_F(MovieDeviceTest, FailuresAreReportedAndSkipped) {
    const std::wstring data = DemoDataFolder();
    if (!Exists(data + L"gd.arc")) GTEST_SKIP() << "demo data not built";
    // A data folder with the mask but no movie file: the box is shown and the task ends.
    CTempFolder folder;
    ASSERT_TRUE(CopyFileW((data + L"gd.arc").c_str(), folder.File(L"gd.arc").c_str(), FALSE));
    SetDataFolder((folder.Path() + L"\\").c_str());
    {
        CModalAnswer answer(IDOK);
        CModalAnswer::Asked().clear();
        ASSERT_EQ(S_OK, StartMovie(m_slot, nullptr, 1, false, false));
        ASSERT_EQ(1u, CModalAnswer::Asked().size());
        EXPECT_EQ(L"ムービーファイルを開くことができませんでした。スキップします。", CModalAnswer::Asked()[0].Text);
        EXPECT_EQ(L"tavel", CModalAnswer::Asked()[0].Caption);
        Move(m_slot[0], 16);
        EXPECT_FALSE(IsRunning(m_slot[0]));
        // The library itself reports the missing file as such.
        IDsMovie* movie = nullptr;
        ASSERT_EQ(S_OK, CreateMovie(&movie));
        EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
                  movie->Open(g_Graphics.GetDevice(), D3DFMT_A8R8G8B8, folder.File(L"mv\\mv0001.dat").c_str(), 1,
                              FALSE));
        movie->Release();
    }
    // A missing mask picture, number 0, and no library at all (also for a movie a save
    // recorded): each is logged, and the task ends at its first step with the record cleared,
    // so that a script waiting for it goes on.
    CTaskInfo* slots[4] = {};
    CTaskInfo** other = slots;
    const auto endsAtOnce = [&](const char* what, HRESULT started) {
        EXPECT_EQ(S_OK, started) << what;
        ASSERT_NE(nullptr, other[0]) << what;
        EXPECT_TRUE(IsRunning(other[0])) << what;
        Move(other[0], 16);
        EXPECT_FALSE(IsRunning(other[0])) << what;
        EXPECT_EQ(0u, g_AdvCurrentMovie.Number) << what;
        // Its movie object goes before the library may be unloaded.
        ReleaseTask(other[0], __FILE__, __LINE__);
        ++other;  // each case on a task of its own
    };
    CModalAnswer::Asked().clear();
    endsAtOnce("mask", StartMovie(other, nullptr, 5, false, false));
    endsAtOnce("number 0", StartMovie(other, nullptr, 0, false, false));
    UnloadMovieLibrary();
    endsAtOnce("library", StartMovie(other, nullptr, 1, false, false));
    endsAtOnce("recorded", RestartRecordedMovie(other, nullptr, SAdvCurrentMovie{1, kMovieModeLoop}));
    EXPECT_TRUE(CModalAnswer::Asked().empty());  // logged, not asked
    EXPECT_EQ(S_OK, LoadMovieLibrary(ProgramFolder().c_str()));
}

class WindowMovieTest : public EffectTaskTest {
protected:
    void SetUp() override {
        EffectTaskTest::SetUp();
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        m_previousData = GetDataFolder() ? GetDataFolder() : L"";
    }
    void TearDown() override {
        CloseWindowMovie();
        SetWindowMovieOwner(nullptr);
        SetDataFolder(m_previousData.c_str());
        if (m_tasks) m_tasks->ReleaseAll();
        CoUninitialize();
        EffectTaskTest::TearDown();
    }
    std::wstring m_previousData;
};

TEST_F(WindowMovieTest, MissingFileIsReportedAndSkipped) {
    CDShowRender player;
    CTempFolder folder;
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), player.Open(folder.File(L"mv0001.bin").c_str(), true));
    EXPECT_FALSE(player.IsOpen());
    EXPECT_TRUE(player.IsComplete());
    EXPECT_EQ(S_FALSE, player.Run());
    SetDataFolder((folder.Path() + L"\\").c_str());
    HWND owner = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 16, 16, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, owner);
    SetWindowMovieOwner(owner);
    CModalAnswer answer(IDOK);
    CModalAnswer::Asked().clear();
    ASSERT_EQ(S_OK, StartWindowMovie(m_slot, nullptr, 1, true));
    Move(m_slot[0], 16);  // open step: the box, then the end step
    ASSERT_EQ(1u, CModalAnswer::Asked().size());
    EXPECT_EQ(L"ムービーファイルを開くことができませんでした。スキップします。", CModalAnswer::Asked()[0].Text);
    Move(m_slot[0], 16);
    EXPECT_FALSE(IsRunning(m_slot[0]));
    EXPECT_FALSE(IsMoviePlaying());
    DestroyWindow(owner);
}

// A graph whose state and events the test decides: its state never leaves the one set, its
// events are those queued.
class CFakeGraph final : public IMediaControl, public IMediaEvent {
public:
    OAFilterState State = State_Running;
    std::vector<long> Events;
    int StopRequests = 0;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --m_refs; }  // lives on the test's stack
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Run() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Pause() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Stop() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetState(LONG, OAFilterState* state) override {
        *state = State;
        return State == State_Stopped ? S_OK : VFW_S_STATE_INTERMEDIATE;
    }
    HRESULT STDMETHODCALLTYPE RenderFile(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AddSourceFilter(BSTR, IDispatch**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_FilterCollection(IDispatch**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_RegFilterCollection(IDispatch**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE StopWhenReady() override {
        ++StopRequests;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetEventHandle(OAEVENT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetEvent(long* code, LONG_PTR* p1, LONG_PTR* p2, long) override {
        if (Events.empty()) return E_ABORT;  // nothing within the time-out
        *code = Events.front();
        *p1 = *p2 = 0;
        Events.erase(Events.begin());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE WaitForCompletion(long, long*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CancelDefaultHandling(long) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE RestoreDefaultHandling(long) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE FreeEventParams(long, LONG_PTR, LONG_PTR) override { return S_OK; }
    ULONG Refs() const { return m_refs; }

private:
    ULONG m_refs = 1;
};

// A graph that aborts never completes: an abort ends the movie as its completion does;
// other events do not.
TEST(WindowMoviePlayerTest, AbortEventsEndTheMovie) {
    struct SCase {
        long Code;
        bool Ends;
    };
    for (const SCase& c : {SCase{EC_COMPLETE, true}, SCase{EC_USERABORT, true}, SCase{EC_ERRORABORT, true},
                           SCase{EC_ERRORABORTEX, true}, SCase{EC_PAUSED, false}, SCase{EC_CLOCK_CHANGED, false}}) {
        CFakeGraph graph;
        CDShowRender player;
        player.AttachGraph(&graph, &graph);
        graph.Events = {EC_PAUSED, c.Code};
        EXPECT_EQ(c.Ends, player.IsComplete()) << c.Code;
        EXPECT_FALSE(player.IsComplete()) << c.Code;  // the queue is empty now
        player.Close();
        EXPECT_EQ(1u, graph.Refs());
    }
}

// A graph that never reports stopped does not hold the caller past the time-out.
TEST(WindowMoviePlayerTest, StopIsBoundedByWallTime) {
    CFakeGraph graph;
    CDShowRender player;
    player.AttachGraph(&graph, &graph);
    const DWORD start = GetTickCount();
    EXPECT_FALSE(player.StopAndWait(200));
    EXPECT_LT(GetTickCount() - start, 10000u);
    EXPECT_EQ(1, graph.StopRequests);
    graph.State = State_Stopped;
    EXPECT_TRUE(player.StopAndWait(200));
    player.Close();
}

// The real movie made at set-up (demo/movie/build.sh): motion JPEG in AVI through Wine's
// DirectShow and GStreamer, played to its completion event.
TEST_F(WindowMovieTest, RealMovieReachesItsEndEvent) {
    if (!HasDisplay()) GTEST_SKIP() << "no display";
    const std::wstring data = DemoDataFolder();
    if (!Exists(data + L"mv\\mv0002.bin")) GTEST_SKIP() << "no movie file was made at set-up";
    SetDataFolder(data.c_str());
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VelmoraWindowMovieTest";
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, wc.lpszClassName, L"movie", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 360,
                                  nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(nullptr, window);
    SetWindowMovieOwner(window);
    CModalAnswer answer(IDOK);
    CModalAnswer::Asked().clear();
    ASSERT_EQ(S_OK, StartWindowMovie(m_slot, nullptr, 2, false));
    bool sawPlaying = false;
    const auto step = [&] {
        Move(m_slot[0], 16);
        sawPlaying = sawPlaying || IsMoviePlaying();
        PumpMessages();
        return true;
    };
    FramesUntil(step, [&] { return !IsRunning(m_slot[0]); });
    for (const auto& asked : CModalAnswer::Asked()) ADD_FAILURE() << "box: " << testing::PrintToString(asked.Text);
    EXPECT_TRUE(sawPlaying);
    EXPECT_FALSE(IsRunning(m_slot[0]));  // ended by the completion event, well before the deadline
    EXPECT_FALSE(IsMoviePlaying());
    DestroyWindow(window);
}

// Two window movies have their own players: skipping the second leaves the first playing on
// to its own end.
TEST_F(WindowMovieTest, TwoMoviesPlayOnTheirOwnPlayers) {
    if (!HasDisplay()) GTEST_SKIP() << "no display";
    const std::wstring data = DemoDataFolder();
    if (!Exists(data + L"mv\\mv0002.bin")) GTEST_SKIP() << "no movie file was made at set-up";
    SetDataFolder(data.c_str());
    HWND window = CreateWindowExW(0, L"STATIC", L"movie", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 320, 240, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(nullptr, window);
    SetWindowMovieOwner(window);
    CModalAnswer answer(IDOK);
    CModalAnswer::Asked().clear();
    CTaskInfo** second = &m_slots[1];
    ASSERT_EQ(S_OK, StartWindowMovie(m_slot, nullptr, 2, false));
    ASSERT_EQ(S_OK, StartWindowMovie(second, nullptr, 2, true));
    Move(m_slot[0], 16);
    Move(second[0], 16);
    auto* first = dynamic_cast<CTWork_Movie*>(m_slot[0]->Work);
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, first->Player);
    EXPECT_TRUE(first->Player->IsOpen());  // the second's open left it alone
    g_InputPlus.KeysTriggered = 0x1;       // skips the second only
    Move(second[0], 16);
    g_InputPlus.KeysTriggered = 0;
    Move(second[0], 16);
    Move(second[0], 16);
    EXPECT_FALSE(IsRunning(second[0]));
    EXPECT_TRUE(IsRunning(m_slot[0]));
    ASSERT_NE(nullptr, first->Player);
    EXPECT_TRUE(first->Player->IsOpen());
    const auto step = [&] {
        Move(m_slot[0], 16);
        PumpMessages();
        return true;
    };
    FramesUntil(step, [&] { return !IsRunning(m_slot[0]); });
    for (const auto& asked : CModalAnswer::Asked()) ADD_FAILURE() << "box: " << testing::PrintToString(asked.Text);
    EXPECT_FALSE(IsRunning(m_slot[0]));  // ended by its completion event
    EXPECT_FALSE(IsMoviePlaying());
    DestroyWindow(window);
}

}  // namespace
