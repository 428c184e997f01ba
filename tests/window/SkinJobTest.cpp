// The skin loading job: the definition read from the data folder, every image set's pictures
// loaded from "wnd.arc" into system-memory textures, failures and cancels, the module's lookups
// and the device textures bound to the pictures. Archive names compare without case.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/Utilitys/Utility.h"
#include "Common/WindowControl/SkinDatabase.h"
#include "Common/main.h"
#include "Lib/app/File.h"
#include "Lib/app/ThreadWorker.h"
#include "Lib/user/DefFileFormA.h"
#include "common/ArchiveWriter.h"
#include "common/TestSupport.h"
#include "common/WagWriter.h"
#include "window/WindowTestSupport.h"

namespace {

// Builds a container with one picture per {width, height} pair, in the order given, so the
// position in the list is the index later passed to GetImage. Pixels take four bytes: the first is
// 0xC0, the last 0xFF and the two between stay 0.
std::vector<uint8_t> Container(const std::vector<std::pair<uint32_t, uint32_t>>& sizes) {
    CWagWriter writer;
    for (const auto& s : sizes) {
        SWagSourceContent c;
        c.Image.Width = s.first;
        c.Image.Height = s.second;
        // The cast comes first so that the whole product is computed in size_t; 300 x 120 gives
        // 144000 bytes.
        c.Image.Pixels.assign(static_cast<size_t>(s.first) * s.second * 4, 0);
        for (size_t i = 0; i < c.Image.Pixels.size(); i += 4) {
            c.Image.Pixels[i] = 0xC0;
            c.Image.Pixels[i + 3] = 0xFF;
        }
        writer.Add(c);
    }
    std::vector<uint8_t> bytes;
    std::wstring error;
    EXPECT_TRUE(writer.Build(bytes, &error));
    return bytes;
}

// Four skins but three image sets, because "One.wag" and "one.WAG" differ only in case.
// "THREE.wag" is also spelled unlike the archive's entry, so loading it needs the same caseless
// match.
const char kSkins[] = R"(
Skin "A" { ImageSet "One.wag"; MessageWindow { DefaultSize 400 100; } }
Skin "B" { ImageSet "Two.wag"; }
Skin "C" { ImageSet "THREE.wag"; }
Skin "D" { ImageSet "one.WAG"; }
)";

// A job handler on the test thread whose cancel request turns on at a given question.
class CTestJobHandler : public IThreadJobHandlerInterface {
public:
    // The question numbers start at 1, so 0 means the handler itself never asks for a cancel.
    explicit CTestJobHandler(int cancelAt) : m_cancelAt(cancelAt) {}
    // True for exactly one question: with 5, the first four answers are false, the fifth is true
    // and later ones are false again. A job has to stop at that one answer, as it is not repeated.
    bool IsCancelRequested() override { return ++m_asked == m_cancelAt; }
    // The job runs on the test's own thread here, so there is nobody to lock out.
    void Lock() override {}
    void Unlock() override {}
    void SetResultValue(int32_t value) override { Result = value; }
    int32_t Result = 0;

private:
    int m_cancelAt;
    int m_asked = 0;
};

class SkinJob : public WindowDevice {
protected:
    void SetUp() override {
        WindowDevice::SetUp();
        // A skip raised in the base SetUp returns only from that function, so it has to be asked
        // for here before going on.
        if (IsSkipped()) return;
        // File names are appended directly to this path, hence the closing backslash.
        m_data = m_folder.Path() + L"\\";
        SetDataFolder(m_data.c_str());
        CArchiveWriter archive;
        archive.Add(L"One.wag", Container({{300, 120}, {256, 256}}));
        archive.Add(L"Two.wag", Container({{16, 16}}));
        archive.Add(L"Three.wag", Container({{8, 8}}));
        std::wstring error;
        ASSERT_TRUE(archive.WriteSingle(m_data + L"wnd.arc", &error));
        // Skins still loaded from an earlier test would make StartWindowSkinInit queue nothing, so
        // each test begins unloaded.
        ReleaseWindowSkins();
    }
    void TearDown() override {
        // The worker stops before the skins are released, so no job can be filling them meanwhile.
        // googletest calls TearDown after a failed assertion or a skip too, when the worker may or
        // may not be running.
        if (g_ThreadWorker.IsStarted()) g_ThreadWorker.Stop();
        ReleaseWindowSkins();
        SetDataSourceModeForTest(kDataSourceMode);
        SetDataFolder(L"");
        WindowDevice::TearDown();
    }
    // An ASSERT in here leaves only this helper; the calling test carries on.
    void PutText(const std::string& text) {
        ASSERT_TRUE(WriteWholeFile(m_data + L"skin.dtax", std::vector<uint8_t>(text.begin(), text.end())));
    }

    CTempFolder m_folder;
    std::wstring m_data;
};

}  // namespace

TEST_F(SkinJob, LoadsTheCompiledSkinsAndTheirPicturesOnTheWorker) {
    PutText(kSkins);
    ASSERT_EQ(CompileDefFile((m_data + L"skin.bin").c_str(), (m_data + L"skin.dtax").c_str(), nullptr, nullptr), S_OK);
    DeleteFileW((m_data + L"skin.dtax").c_str());  // only the compiled form is there

    ASSERT_EQ(g_ThreadWorker.Start(nullptr, 0), TWR_Success);
    // A missing id pointer is refused up front, and the valid call after it still starts normally.
    EXPECT_EQ(StartWindowSkinInit(nullptr), E_INVALIDARG);
    uint32_t id = 0;
    ASSERT_EQ(StartWindowSkinInit(&id), S_OK);
    ASSERT_NE(id, 0u);
    ASSERT_EQ(g_ThreadWorker.WaitJob(id), TWR_Success);
    int32_t state = -1, value = -1;
    ASSERT_EQ(g_ThreadWorker.GetJobResult(id, &state, &value), TWR_Success);
    ASSERT_EQ(state, TWR_Success) << std::hex << value;
    EXPECT_TRUE(IsWindowSkinLoaded());

    // A marker value: finding it unchanged shows that no job id is written when there is nothing
    // to do.
    uint32_t again = 12345;
    EXPECT_EQ(StartWindowSkinInit(&again), S_OK);  // loaded: nothing queued
    EXPECT_EQ(again, 12345u);

    EXPECT_EQ(GetSkinDatabase()->GetImageSetCount(), 3u);
    AdvWindow::CSkinImageList* one = GetSkinImageList(L"One.wag");
    ASSERT_NE(one, nullptr);
    // Comparing pointers proves that another spelling finds the same list and not a second copy.
    // Skin "D" therefore shares its pictures with skin "A".
    EXPECT_EQ(GetSkinImageList(L"ONE.WAG"), one);
    EXPECT_EQ(GetSkinImageList(GetSkinByName(L"D")->GetImageSetName()), one);
    EXPECT_EQ(GetSkinImageList(L"four.wag"), nullptr);
    ASSERT_EQ(one->GetCount(), 2u);
    CSTexture* picture = nullptr;
    ASSERT_EQ(one->GetImage(0, &picture), S_OK);
    // The edge is a power of two that holds the longer side: 300 needs 512, while 256 x 256 fits
    // 256 exactly.
    EXPECT_EQ(picture->GetEdge(), 512u);  // 300 x 120
    ASSERT_EQ(one->GetImage(1, &picture), S_OK);
    EXPECT_EQ(picture->GetEdge(), 256u);
    EXPECT_EQ(one->GetImage(2, &picture), E_INVALIDARG);

    EXPECT_EQ(GetSkinIndex(L"C"), 2);
    // Skin names, unlike image set names, are matched with case.
    EXPECT_EQ(GetSkinIndex(L"c"), -1);
    EXPECT_STREQ(GetSkinName(3), L"D");
    ASSERT_NE(GetSkinByIndex(0), nullptr);
    SIZE size;
    GetSkinByIndex(0)->MessageWindow().GetDefaultSize(&size);
    EXPECT_EQ(size.cx, 400);
    EXPECT_EQ(GetSkinByIndex(4), nullptr);

    // Device textures of one user, bound to the pictures and uploaded.
    AdvWindow::CSkinVTextureList list;
    // One edge per picture, equal to the edges checked above and in the same order.
    const uint32_t edges[2] = {512, 256};
    EXPECT_EQ(list.Create(&g_Graphics, 0, edges), E_INVALIDARG);
    ASSERT_EQ(list.Create(&g_Graphics, 2, edges), S_OK);
    ASSERT_EQ(list.BindImages(one), S_OK);
    EXPECT_EQ(list.Upload(false), S_OK);
    CVTexture* texture = nullptr;
    EXPECT_EQ(list.GetTexture(2, &texture), HRESULT_FROM_WIN32(ERROR_NO_MORE_ITEMS));
    ASSERT_EQ(list.GetTexture(1, &texture), S_OK);
    EXPECT_EQ(texture->GetEdge(), 256u);
    AdvWindow::CSkinVTextureList small;
    const uint32_t one16[1] = {16};
    ASSERT_EQ(small.Create(&g_Graphics, 1, one16), S_OK);
    EXPECT_EQ(small.BindImages(one), E_INVALIDARG);  // more pictures than textures
    // The textures let go of the pictures while the image list is still there; after
    // ReleaseWindowSkins the pointer in "one" must not be used.
    list.UnbindImages();
    list.Release();
    small.Release();

    ReleaseWindowSkins();
    EXPECT_FALSE(IsWindowSkinLoaded());
    EXPECT_EQ(GetSkinImageList(L"One.wag"), nullptr);
}

// Calls Run directly with a test handler instead of using the worker, so each cancel falls on a
// known question.
TEST_F(SkinJob, FailuresAndCancelsLeaveTheSkinsUnloaded) {
    struct {
        const char* Text;
        int CancelAt;
        int32_t WantRun;
        // 0 means the exact code is not compared; a failed job must still report a negative one.
        HRESULT WantResult;
    } cases[] = {
        {"Skin \"A\" { }", 0, TWR_JobFailed, E_DATA_DAMAGED},                  // no image set named
        {"Skin \"A\" { ImageSet \"Four.wag\"; }", 0, TWR_JobFailed, 0},         // no such content
        {"Skin \"A\" { ImageSet \"a\"; ImageSet \"b\"; }", 0, TWR_JobFailed, E_DATA_DAMAGED},
        {kSkins, 1, TWR_Cancelled, 0},  // before the definition
        {kSkins, 5, TWR_Cancelled, 0},  // before the third image set
    };
    for (const auto& c : cases) {
        PutText(c.Text);
        AdvWindow::CThreadJob_WindowSkinInit job;
        // Job and handler are new for each row, since the handler's question count and result
        // would otherwise carry over.
        CTestJobHandler handler(c.CancelAt);
        EXPECT_EQ(job.Run(&handler), c.WantRun) << c.Text;
        if (c.WantResult) {
            EXPECT_EQ(handler.Result, c.WantResult) << c.Text;
        }
        if (c.WantRun == TWR_JobFailed) {
            EXPECT_LT(handler.Result, 0) << c.Text;
        }
        EXPECT_FALSE(IsWindowSkinLoaded()) << c.Text;
        ReleaseWindowSkins();
    }
    // No definition file at all.
    DeleteFileW((m_data + L"skin.dtax").c_str());
    AdvWindow::CThreadJob_WindowSkinInit job;
    CTestJobHandler handler(0);
    EXPECT_EQ(job.Run(&handler), TWR_JobFailed);
    EXPECT_EQ(handler.Result, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    // A job asked to cancel before it runs ends at once.
    PutText(kSkins);
    AdvWindow::CThreadJob_WindowSkinInit cancelled;
    cancelled.RequestCancel();
    // This handler never asks for a cancel, so the outcome comes from the job's own RequestCancel.
    EXPECT_EQ(cancelled.Run(&handler), TWR_Cancelled);
    // A skin copy that runs out of memory fails the job instead of leaving it by an exception.
    AdvWindow::SetSkinCopyFaultForTest(true);
    AdvWindow::CThreadJob_WindowSkinInit copyFails;
    CTestJobHandler copyHandler(0);
    EXPECT_EQ(copyFails.Run(&copyHandler), TWR_JobFailed);
    AdvWindow::SetSkinCopyFaultForTest(false);
    EXPECT_EQ(copyHandler.Result, E_OUTOFMEMORY);
}

TEST_F(SkinJob, ArchiveNamesCompareWithoutCase) {
    const wchar_t* names[] = {L"wnd.arc", L"Wnd.arc", L"WND.ARC"};
    // In both modes the content comes out of the archive; mode 1 below takes it from the folder.
    for (int32_t mode : {0, 2}) {
        SetDataSourceModeForTest(mode);
        for (const wchar_t* name : names) {
            CPartialFile file;
            // Starts at -1, so neither expected value, 1 or 0, can be there unless OpenContent
            // wrote it.
            int32_t fromArchive = -1;
            EXPECT_EQ(OpenContent(&file, name, L"Two.wag", &fromArchive), S_OK) << mode << " " << name;
            EXPECT_EQ(fromArchive, 1);
        }
    }
    // Loose files of the archive's folder, asked for under another spelling.
    CreateDirectoryW((m_data + L"wnd").c_str(), nullptr);
    // Loose files sit in a folder named like the archive without its extension. This name is not
    // in the archive, so only the folder can supply it.
    ASSERT_TRUE(WriteWholeFile(m_data + L"wnd\\Loose.bin", {1, 2, 3}));
    SetDataSourceModeForTest(1);
    for (const wchar_t* name : names) {
        CPartialFile file;
        int32_t fromArchive = -1;
        EXPECT_EQ(OpenContent(&file, name, L"Loose.bin", &fromArchive), S_OK) << name;
        EXPECT_EQ(fromArchive, 0);
    }
}
