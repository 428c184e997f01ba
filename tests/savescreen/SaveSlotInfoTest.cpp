// The save screen's slot records read on the worker: a real local save's header and
// thumbnail, missing, damaged, read-only and deleted files, cancelling reads (also while the
// screen is released), and paging through many saves without a slot showing another's picture.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "Common/DirectGraphics/Surface.h"
#include "Common/SaveControl/LocalSave.h"
#include "Common/SaveControl/SaveDataWindow/SaveDataInfoLoadJob.h"
#include "Common/SaveControl/SaveDataWindow/SaveDataWindowWork.h"
#include "Common/main.h"
#include "Lib/app/ThreadWorker.h"
#include "common/DeviceFixture.h"
#include "common/TestSupport.h"
#include "savescreen/SaveScreenAtlas.h"

namespace {

constexpr UINT WM_TEST_FILTER = WM_APP + 40;

// The filter's hold: when armed, the next call sends a message to the test's window, which
// only the main thread answers, and only while it pumps sent messages (as the worker's waits
// do). A read so held is still running until the main thread waits for it.
HWND g_window = nullptr;
std::atomic<bool> g_holdNext{false};
HANDLE g_held = nullptr;           // set when a call is held
std::atomic<int> g_answered{0};    // sent messages answered
std::atomic<bool> g_inRelease{false};
std::atomic<int> g_answeredInRelease{0};

bool HoldingFilter(const SLocalSaveHeader* header) {
    if (g_holdNext.exchange(false)) {
        SetEvent(g_held);
        SendMessageW(g_window, WM_TEST_FILTER, 0, 0);
    }
    return header == nullptr || header->Level == 2;
}

LRESULT CALLBACK TestWindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_TEST_FILTER) {
        ++g_answered;
        if (g_inRelease) ++g_answeredInRelease;
        return 0;
    }
    return DefWindowProcW(window, message, w, l);
}

uint32_t ThumbnailPixel(uint32_t index, uint32_t x, uint32_t y) {
    return (index * 2) << 16 | ((x + y) & 0x3F) << 8 | (255 - index);
}

class SaveSlotInfoTest : public DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        TraceReportsWhenAsked();
        SetFoldersForTest(nullptr, nullptr, Folder().c_str());
        ASSERT_EQ(g_ThreadWorker.Start(nullptr, 0), TWR_Success);
        WNDCLASSW wc = {};
        wc.lpfnWndProc = TestWindowProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"SaveSlotInfoTest";
        RegisterClassW(&wc);
        g_window = CreateWindowW(L"SaveSlotInfoTest", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
        ASSERT_NE(g_window, nullptr);
        g_held = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        g_holdNext = false;
        g_answered = g_answeredInRelease = 0;
        g_inRelease = false;
        for (uint32_t i = 0; i < 4; ++i) ASSERT_TRUE(WriteWholeFile(SavePath(122 + i), {'s', uint8_t(i)}));
    }
    void TearDown() override {
        if (g_ThreadWorker.IsStarted()) {
            g_ThreadWorker.WaitJob(0xFFFFFFFFu);
            g_ThreadWorker.Stop();
        }
        if (g_window) DestroyWindow(g_window);
        g_window = nullptr;
        if (g_held) CloseHandle(g_held);
        g_held = nullptr;
        SetFoldersForTest(nullptr, nullptr, L"");
        DeviceFixture::TearDown();
    }

    std::wstring Folder() const { return m_folder.Path() + L"\\"; }
    std::wstring SavePath(uint32_t index) const {
        wchar_t path[MAX_PATH];
        EXPECT_TRUE(BuildLocalSaveFileNameIn(path, Folder().c_str(), index));
        return path;
    }
    // A save whose title names its index and whose thumbnail is coloured by it.
    void WriteSave(uint32_t index, uint8_t level = 2) {
        SLocalSaveHeader header = {};
        header.Level = level;
        header.PlayTimeMs = 1000ull * index;
        header.SaveFlags = static_cast<uint8_t>(index & 1);
        swprintf(header.Title, LOCAL_SAVE_TITLE_UNITS, L"title %u", index);
        wcscpy(header.Comment, L"comment");
        SSaveThumbnailImage image;
        image.Width = 160;
        image.Height = 90;
        for (uint32_t y = 0; y < 90; ++y)
            for (uint32_t x = 0; x < 160; ++x) image.Pixels.push_back(ThumbnailPixel(index, x, y));
        ASSERT_EQ(WriteLocalSaveFile(Folder().c_str(), index, header, &image), S_OK);
    }
    // Polls until no read is outstanding (the shared deadline).
    static void PollUntilDone(CSaveDataInfoJobs& jobs, CSaveDataInfoJobs::CollectedFn collected = nullptr,
                              void* user = nullptr) {
        HRESULT polled = S_OK;
        const bool done =
            WaitUntil([&] { return !jobs.AnyPending() || (polled = jobs.Poll(collected, user)) != S_OK; }, kWaitMs, 1);
        ASSERT_EQ(polled, S_OK);
        ASSERT_TRUE(done) << "reads did not finish";
    }
    static uint32_t SurfacePixel(CSSurface& surface, int x, int y) {
        void* bits = nullptr;
        int pitch = 0;
        if (FAILED(surface.Lock(nullptr, D3DLOCK_READONLY, &bits, &pitch))) return 0xDEADBEEF;
        const uint32_t v = static_cast<const uint32_t*>(bits)[y * pitch / 4 + x] & 0xFFFFFF;
        surface.Unlock();
        return v;
    }
    void WaitHeld() { ASSERT_EQ(WaitForSingleObject(g_held, kWaitMs), WAIT_OBJECT_0); }

    CTempFolder m_folder;
};

TEST_F(SaveSlotInfoTest, ReadsHeaderAndThumbnailOnTheWorkerAndFillsTheSurfaceOnCollection) {
    WriteSave(7);
    CSaveDataInfo2 record;
    ASSERT_EQ(record.Set(7, HoldingFilter), S_OK);
    record.NeedsReading = true;
    CSaveDataInfoJobs jobs(1);
    ASSERT_EQ(jobs.Post(0, &record), S_OK);
    EXPECT_TRUE(record.Queued);
    EXPECT_EQ(jobs.Post(0, &record), S_FALSE);  // one read per place
    // Finished but not collected: the picture is in plain memory, the surface untouched.
    ASSERT_EQ(g_ThreadWorker.WaitJob(0xFFFFFFFFu), TWR_Success);
    EXPECT_EQ(record.Block.Thumbnail.Width, 160u);
    EXPECT_EQ(SurfacePixel(record.Thumbnail, 30, 40), 0u);
    PollUntilDone(jobs);
    EXPECT_FALSE(record.Queued);
    EXPECT_FALSE(record.NeedsReading);
    EXPECT_TRUE(record.Block.Exists);
    EXPECT_TRUE(record.Block.HeaderRead);
    EXPECT_FALSE(record.Block.ReadOnly);
    EXPECT_TRUE(record.Block.Loadable);
    EXPECT_STREQ(record.Block.Header.Title, L"title 7");
    EXPECT_EQ(record.Block.Header.PlayTimeMs, 7000u);
    EXPECT_TRUE(record.Block.Thumbnail.Pixels.empty());
    for (int p : {0, 30, 89})
        EXPECT_EQ(SurfacePixel(record.Thumbnail, p + 70, p), ThumbnailPixel(7, p + 70, p)) << p;
}

TEST_F(SaveSlotInfoTest, FileStatesGiveTheirFlags) {
    WriteSave(1);
    WriteSave(2, 5);  // refused by the filter
    WriteSave(3);
    ASSERT_TRUE(SetFileAttributesW(SavePath(3).c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(CreateDirectoryW(SavePath(4).c_str(), nullptr));  // a folder of a save's name
    WriteSave(5);
    std::vector<uint8_t> damaged = ReadWholeFile(SavePath(5));
    damaged[30] ^= 0x40;  // inside the head: its CRC no longer fits
    ASSERT_TRUE(WriteWholeFile(SavePath(5), damaged));
    WriteSave(6);
    std::vector<uint8_t> cut = ReadWholeFile(SavePath(6));
    cut.resize(40);  // ends inside the header
    ASSERT_TRUE(WriteWholeFile(SavePath(6), cut));
    struct SCase {
        uint32_t Index;
        bool Exists, HeaderRead, ReadOnly, Loadable;
    } const cases[] = {
        {1, true, true, false, true},  {2, true, true, false, false}, {3, true, true, true, true},
        {4, false, false, false, true}, {5, true, false, false, true}, {6, true, false, false, true},
        {8, false, false, false, true},  // missing
    };
    constexpr uint32_t kCount = sizeof(cases) / sizeof(cases[0]);
    CSaveDataInfo2 records[kCount];
    CSaveDataInfoJobs jobs(kCount);
    for (uint32_t i = 0; i < kCount; ++i) {
        ASSERT_EQ(records[i].Set(static_cast<int32_t>(cases[i].Index), HoldingFilter), S_OK);
        records[i].NeedsReading = true;
        ASSERT_EQ(jobs.Post(i, &records[i]), S_OK);
    }
    PollUntilDone(jobs);
    for (uint32_t i = 0; i < kCount; ++i) {
        const SSaveDataInfoBlock& b = records[i].Block;
        EXPECT_EQ(b.Exists, cases[i].Exists) << cases[i].Index;
        EXPECT_EQ(b.HeaderRead, cases[i].HeaderRead) << cases[i].Index;
        EXPECT_EQ(b.ReadOnly, cases[i].ReadOnly) << cases[i].Index;
        EXPECT_EQ(b.Loadable, cases[i].Loadable) << cases[i].Index;
        if (!b.HeaderRead) {
            EXPECT_EQ(SurfacePixel(records[i].Thumbnail, 80, 45), 0u) << cases[i].Index;
        }
    }
    SetFileAttributesW(SavePath(3).c_str(), FILE_ATTRIBUTE_NORMAL);

    // A file deleted between two reads is gone after the next one.
    ASSERT_TRUE(DeleteFileW(SavePath(1).c_str()));
    records[0].NeedsReading = true;
    ASSERT_EQ(jobs.Post(0, &records[0]), S_OK);
    PollUntilDone(jobs);
    EXPECT_FALSE(records[0].Block.Exists);
    EXPECT_FALSE(records[0].Block.HeaderRead);
}

TEST_F(SaveSlotInfoTest, CancellingStopsTheRunningReadAndLeavesTheRecordToReadAgain) {
    WriteSave(1);
    WriteSave(2);
    CSaveDataInfo2 records[2];
    CSaveDataInfoJobs jobs(2);
    for (uint32_t i = 0; i < 2; ++i) {
        ASSERT_EQ(records[i].Set(static_cast<int32_t>(i + 1), HoldingFilter), S_OK);
        records[i].NeedsReading = true;
    }
    g_holdNext = true;
    ASSERT_EQ(jobs.Post(0, &records[0]), S_OK);
    ASSERT_EQ(jobs.Post(1, &records[1]), S_OK);
    WaitHeld();
    jobs.CancelAll();  // the held read is answered only while the cancel waits for it
    EXPECT_EQ(g_answered, 1);
    EXPECT_FALSE(g_ThreadWorker.IsBusy());
    EXPECT_FALSE(g_ThreadWorker.IsPaused());
    EXPECT_FALSE(jobs.AnyPending());
    for (CSaveDataInfo2& record : records) {
        EXPECT_FALSE(record.Queued);
        EXPECT_TRUE(record.NeedsReading);
        EXPECT_FALSE(record.Block.HeaderRead);  // stopped before the header
    }
    // Posted again, both are read.
    for (uint32_t i = 0; i < 2; ++i) ASSERT_EQ(jobs.Post(i, &records[i]), S_OK);
    PollUntilDone(jobs);
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_TRUE(records[i].Block.HeaderRead);
        EXPECT_EQ(SurfacePixel(records[i].Thumbnail, 5, 5), ThumbnailPixel(i + 1, 5, 5));
    }
    // A worker paused by someone else stays paused.
    g_ThreadWorker.Pause();
    records[0].NeedsReading = true;
    ASSERT_EQ(jobs.Post(0, &records[0]), S_OK);
    jobs.CancelAll();
    EXPECT_TRUE(g_ThreadWorker.IsPaused());
    g_ThreadWorker.Resume();
}

class SaveScreenReadsTest : public SaveSlotInfoTest {
protected:
    void SetUp() override {
        SaveSlotInfoTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        RegisterTestFonts();
        ASSERT_TRUE(PutDataFile(m_data, L"wnd\\SaveDataWindow.wag", MakeSaveScreenAtlas()));
        UseDataFolder(m_data);
        ASSERT_TRUE(InitUIRoot());
        m_work = new CTWork_SaveDataWindow();
        ASSERT_EQ(m_work->LoadResources(), S_OK);
        ASSERT_EQ(m_work->SetupSlotInfos(HoldingFilter), S_OK);
    }
    void TearDown() override {
        delete m_work;
        m_work = nullptr;
        ReleaseUIRoot();
        SetDataFolder(L"");
        SaveSlotInfoTest::TearDown();
    }
    // Every slot whose contents are drawn shows the thumbnail of its own file.
    void ExpectShownThumbnailsMatch() {
        for (uint32_t n = 0; n < kSaveSlotsPerPage; ++n) {
            CSaveDataInfo2* record = m_work->GetSlotInfo(m_work->m_page, n);
            if (m_work->IsQueuedForDraw(n) || record->NeedsReading) continue;
            CScreenPixels shown(&m_work->m_contents[n].Thumbnail, 256, 256);
            const uint32_t file = m_work->m_page * 10 + n + 1;
            ASSERT_EQ(shown.Rgb(12, 34), ThumbnailPixel(file, 12, 34)) << "page " << m_work->m_page << " slot " << n;
            ++m_checked;
        }
    }
    CTempFolder m_data;
    CTWork_SaveDataWindow* m_work = nullptr;
    int m_checked = 0;
};

TEST_F(SaveScreenReadsTest, ReleasingTheScreenWaitsForTheRunningRead) {
    WriteSave(1);
    g_holdNext = true;
    ASSERT_EQ(m_work->RefreshPage(), S_OK);
    WaitHeld();
    g_inRelease = true;
    m_work->Release();
    g_inRelease = false;
    // The held read ran to its end inside the release, before the records went.
    EXPECT_EQ(g_answeredInRelease, 1);
    EXPECT_FALSE(g_ThreadWorker.IsBusy());
    uint32_t queued = 99;
    ASSERT_EQ(g_ThreadWorker.GetQueueLength(&queued), TWR_Success);
    EXPECT_EQ(queued, 0u);
}

TEST_F(SaveScreenReadsTest, PagingFastThroughManySavesNeverShowsAnotherSlotsThumbnail) {
    for (uint32_t i = 1; i <= 100; ++i) WriteSave(i);
    for (int round = 0; round < 3; ++round) {
        for (uint32_t page = 0; page < 10; ++page) {
            const uint32_t target = (page * 7 + static_cast<uint32_t>(round)) % 10;
            m_work->CancelJobs();
            m_work->m_page = target;
            ASSERT_EQ(m_work->RefreshPage(), S_OK);
            ExpectShownThumbnailsMatch();
            ASSERT_EQ(m_work->PollJobs(), S_OK);
            ExpectShownThumbnailsMatch();
        }
    }
    // Then let the last page and the background finish.
    HRESULT polled = S_OK;
    ASSERT_TRUE(WaitUntil(
        [&] {
            return (!m_work->m_pageJobs.AnyPending() && !m_work->m_backgroundJobs.AnyPending()) ||
                   (polled = m_work->PollJobs()) != S_OK;
        },
        kWaitMs, 1));
    ASSERT_EQ(polled, S_OK);
    ExpectShownThumbnailsMatch();
    for (uint32_t i = 0; i < kSaveNumberedSlots; ++i) {
        EXPECT_FALSE(m_work->m_slotInfos[i].NeedsReading) << i;
        EXPECT_TRUE(m_work->m_slotInfos[i].Block.HeaderRead) << i;
    }
    // A page whose records are all read shows them all at once.
    m_work->CancelJobs();
    m_work->m_page = 4;
    const int before = m_checked;
    ASSERT_EQ(m_work->RefreshPage(), S_OK);
    ExpectShownThumbnailsMatch();
    EXPECT_EQ(m_checked - before, 10);
}

}  // namespace
