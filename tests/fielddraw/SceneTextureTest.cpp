// Scene textures on a real device: loads by name and by number, at once and on the worker,
// the bulk load's time budget, missing pictures, and keeping the picture across a device reset.
#include <gtest/gtest.h>

#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/main.h"
#include "Game/PlxSceneUtil/PlxTexture.h"
#include "Lib/app/ThreadWorker.h"
#include "common/ArchiveWriter.h"
#include "common/DeviceFixture.h"
#include "fielddraw/FieldDrawSupport.h"

namespace {

constexpr uint32_t kRed = 0xFFE01010, kGreen = 0xFF10E010, kBlue = 0xFF1010E0;

uint64_t g_steppedNow = 0;
uint64_t SteppedClock() { return g_steppedNow++; }  // one millisecond per reading

class SceneTextures : public DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(g_ThreadWorker.Start(nullptr, 0), TWR_Success);
        m_chips = NamedPictures({{"a", SolidPicture(16, 16, kRed)},
                                 {"b", SolidPicture(32, 32, kGreen)},
                                 {"c", SolidPicture(8, 8, kBlue)}});
        ASSERT_TRUE(PutFile(m_data, L"fm\\chips.wag", m_chips));
        UseDataFolder(m_data);
    }
    void TearDown() override {
        SetPlxClock(nullptr);
        g_ThreadWorker.Stop();
        SetDataFolder(L"");
        DeviceFixture::TearDown();
    }

    // The colour the texture shows at its top-left, drawn on the screen and read back.
    uint32_t DrawnColour(CPlxYUTexture* texture) {
        g_Graphics.SetClearColorARGB(0xFF000000);
        EXPECT_EQ(g_Graphics.BeginScene(), S_OK);
        g_Graphics.Clear();
        const RECT source = {0, 0, 4, 4};
        EXPECT_EQ(DrawSprite(&g_Graphics, nullptr, 10, 10, texture->GetDeviceTexture(), &source, 0, 0, 1, 1, 0,
                             0xFFFFFF, 255, 0, 0),
                  S_OK);
        EXPECT_EQ(g_Graphics.EndScene(), S_OK);
        return CScreenPixels(g_Graphics.GetDevice()).Argb(11, 11);
    }

    CTempFolder m_data;
    std::vector<uint8_t> m_chips;
};

}  // namespace

TEST_F(SceneTextures, CacheLoadsByNameAndUploads) {
    CPlxTextureCache cache;
    ASSERT_EQ(cache.AddName(L"sub\\folder\\a", true), S_OK);
    ASSERT_EQ(cache.AddName(L"a", true), S_OK);  // the same key: one entry
    ASSERT_EQ(cache.AddName(L"b", true), S_OK);
    ASSERT_EQ(cache.AddName(L"missing", true), S_OK);
    EXPECT_EQ(cache.GetNames().GetCount(), 3u);
    EXPECT_EQ(cache.AddName(nullptr, true), E_INVALIDARG);

    ASSERT_EQ(cache.LoadAll(L"fm.arc", L"chips.wag"), S_OK);
    ASSERT_EQ(cache.UpdateAll(), S_OK);
    CPlxYUTexture* a = cache.GetTexture(L"a");
    CPlxYUTexture* b = cache.GetTexture(L"b");
    ASSERT_TRUE(a && b);
    EXPECT_STREQ(a->GetName(), L"a");
    ASSERT_NE(a->GetDeviceTexture(), nullptr);
    ASSERT_NE(b->GetDeviceTexture(), nullptr);
    EXPECT_EQ(a->GetDeviceTexture()->GetEdge(), 16u);
    EXPECT_EQ(b->GetDeviceTexture()->GetEdge(), 32u);
    EXPECT_TRUE(NearRgb(DrawnColour(a), kRed));
    EXPECT_TRUE(NearRgb(DrawnColour(b), kGreen));

    // A picture that is not in the container never becomes ready and gets no device texture.
    CPlxYUTexture* missing = cache.GetTexture(L"missing");
    ASSERT_NE(missing, nullptr);
    EXPECT_TRUE(missing->IsStarted());
    EXPECT_EQ(missing->UpdateTexture(), 1);
    EXPECT_EQ(missing->UpdateTexture(), 1);
    EXPECT_EQ(missing->GetDeviceTexture(), nullptr);
    EXPECT_EQ(missing->GetTexture(), nullptr);
}

TEST_F(SceneTextures, ByNumberOnceUntilReleased) {
    CPlxYUTexture texture;
    ASSERT_EQ(texture.LoadFromArchive(L"data\\fm.arc", L"chips.wag", 2), S_OK);
    EXPECT_STREQ(texture.GetName(), L"chips.wag");
    ASSERT_EQ(texture.UpdateTexture(), S_OK);
    EXPECT_TRUE(NearRgb(DrawnColour(&texture), kBlue));

    // A texture that holds a picture keeps it; after a release the next load works.
    ASSERT_EQ(texture.LoadFromFile(L"fm.arc", L"chips.wag", L"a"), S_OK);
    EXPECT_STREQ(texture.GetName(), L"chips.wag");
    texture.Release();
    EXPECT_EQ(texture.GetDeviceTexture(), nullptr);
    ASSERT_EQ(texture.LoadFromFile(L"fm.arc", L"chips.wag", L"a"), S_OK);
    EXPECT_STREQ(texture.GetName(), L"a");
    ASSERT_EQ(texture.UpdateTexture(), S_OK);
    EXPECT_EQ(texture.GetDeviceTexture()->GetEdge(), 16u);
    EXPECT_TRUE(NearRgb(DrawnColour(&texture), kRed));
    texture.Release();

    EXPECT_EQ(texture.LoadFromArchive(nullptr, L"chips.wag", 0), E_INVALIDARG);
    EXPECT_EQ(texture.LoadFromFile(L"fm.arc", nullptr, L"a"), E_INVALIDARG);
}

TEST_F(SceneTextures, WorkerLoadsWithABudgetStartOneAtATime) {
    CPlxTextureCache cache;
    for (const wchar_t* name : {L"a", L"b", L"c"}) ASSERT_EQ(cache.AddName(name, true), S_OK);
    SetPlxClock(SteppedClock);
    // Each call queues one picture within the 1 ms budget and says whether more are left.
    EXPECT_EQ(cache.LoadAllAsync(L"fm.arc", L"chips.wag", 1), 1);
    EXPECT_EQ(cache.LoadAllAsync(nullptr, nullptr, 1), 1);
    EXPECT_EQ(cache.LoadAllAsync(nullptr, nullptr, 1), S_OK);
    for (const wchar_t* name : {L"a", L"b", L"c"}) EXPECT_TRUE(cache.GetTexture(name)->IsStarted()) << name;
    EXPECT_FALSE(g_ThreadWorker.IsPaused());

    HRESULT polled = E_FAIL;
    ASSERT_TRUE(WaitUntil([&] { return cache.PollAll(&polled); }));
    EXPECT_EQ(polled, S_OK);
    ASSERT_EQ(cache.UpdateAll(), S_OK);
    EXPECT_EQ(cache.GetTexture(L"b")->GetDeviceTexture()->GetEdge(), 32u);
    EXPECT_TRUE(NearRgb(DrawnColour(cache.GetTexture(L"c")), kBlue));
}

TEST_F(SceneTextures, WorkerLoadsFromInsideAnArchive) {
    // The container inside an archive: the jobs read from the content's place in the archive.
    CArchiveWriter archive;
    archive.Add(L"other.bin", std::vector<uint8_t>(1000, 0x5A));
    archive.Add(L"chips.wag", m_chips);
    std::wstring error;
    ASSERT_TRUE(archive.WriteSingle(m_data.File(L"pack.arc"), &error)) << std::string(error.begin(), error.end());

    CPlxTextureCache cache;
    for (const wchar_t* name : {L"a", L"c"}) ASSERT_EQ(cache.AddName(name, true), S_OK);
    ASSERT_EQ(cache.LoadAllAsync(L"pack.arc", L"chips.wag", 0), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return cache.PollAll(nullptr); }));
    ASSERT_EQ(cache.UpdateAll(), S_OK);
    EXPECT_TRUE(NearRgb(DrawnColour(cache.GetTexture(L"a")), kRed));
    EXPECT_TRUE(NearRgb(DrawnColour(cache.GetTexture(L"c")), kBlue));
}

TEST_F(SceneTextures, KeptAcrossReleaseAndDeviceReset) {
    CPlxTextureCache cache;
    ASSERT_EQ(cache.AddName(L"b", true), S_OK);
    ASSERT_EQ(cache.LoadAll(L"fm.arc", L"chips.wag"), S_OK);
    ASSERT_EQ(cache.UpdateAll(), S_OK);
    CPlxYUTexture* b = cache.GetTexture(L"b");
    EXPECT_FALSE(b->NeedsUpdate());

    // The owner releases the device textures and asks for them again.
    cache.ReleaseDeviceTexturesNow();
    EXPECT_TRUE(b->NeedsUpdate());
    EXPECT_EQ(b->GetTexture(), nullptr);
    ASSERT_EQ(cache.UpdateAll(), S_OK);
    EXPECT_FALSE(b->NeedsUpdate());
    EXPECT_TRUE(NearRgb(DrawnColour(b), kGreen));

    // A reset of the device refills the bound texture from its picture.
    ASSERT_EQ(g_Graphics.ChangeScreenMode(0, true), S_OK);
    EXPECT_TRUE(NearRgb(DrawnColour(b), kGreen));
    ASSERT_EQ(cache.UpdateAll(), S_OK);
    EXPECT_TRUE(NearRgb(DrawnColour(b), kGreen));
}

TEST(SceneTextureNames, RegisterByFileNameAndSearch) {
    CPlxNameList list;
    ASSERT_EQ(list.Register(L"x\\y\\one.png", nullptr), S_OK);
    ASSERT_EQ(list.Register(L"one.png", nullptr), S_OK);
    ASSERT_EQ(list.Register(L"two.png", nullptr), S_OK);
    EXPECT_EQ(list.GetCount(), 2u);
    ASSERT_NE(list.Find(L"one.png"), nullptr);
    EXPECT_STREQ(list.Find(L"one.png")->Name, L"one.png");
    EXPECT_STREQ(list.FindContaining(L"wo")->Name, L"two.png");
    EXPECT_STREQ(list.FindA("two.png")->Name, L"two.png");
    EXPECT_EQ(list.PeekA(nullptr), nullptr);
    EXPECT_STREQ(list.GetAt(1)->Name, L"two.png");
    EXPECT_EQ(list.Next(), nullptr);
    EXPECT_EQ(list.GetAt(2), nullptr);
    list.Clear();
    EXPECT_EQ(list.GetCount(), 0u);
}
