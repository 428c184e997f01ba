// The picture animation module: frame names, refused parameters, its saved record, and
// on a real device (under the test display) the frames it loads and shows in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Common/AdvObject/KeyFrameMotion.h"
#include "Common/AdvObject/ObjectFunctions.h"
#include "Common/AdvObject/PictAnim.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/DividedTexture.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/Utilitys/Utility.h"
#include "Common/main.h"
#include "Lib/app/CRC.h"
#include "Lib/app/ThreadWorker.h"
#include "common/OnePackWriter.h"
#include "common/TestSupport.h"
#include "objects/ObjectFixture.h"
#include "Lib/app/File.h"

using namespace AdvObject;
using namespace ObjectTesting;

namespace {


SPictAnimParams Params(const wchar_t* stem, int32_t first, int32_t last, int32_t frameTime, uint32_t options) {
    SPictAnimParams p;
    std::memset(&p, 0, sizeof p);
    p.Options = options;
    wcsncpy(p.Name, stem, kPictAnimNameUnits - 1);
    p.FirstFrame = first;
    p.LastFrame = last;
    p.FrameTime = frameTime;
    return p;
}

std::vector<uint8_t> Record(CModule& module) {
    std::vector<uint8_t> bytes(module.GetRecordSize());
    uint8_t* cursor = bytes.data();
    uint32_t remaining = static_cast<uint32_t>(bytes.size());
    EXPECT_HRESULT_SUCCEEDED(module.WriteRecord(&cursor, &remaining));
    EXPECT_EQ(0u, remaining);
    return bytes;
}

HRESULT ReadBack(CModule& module, const std::vector<uint8_t>& bytes) {
    const uint8_t* cursor = bytes.data();
    uint32_t remaining = static_cast<uint32_t>(bytes.size());
    return module.ReadRecord(&cursor, &remaining);
}

void RefitCrc(std::vector<uint8_t>& record) {
    uint16_t crc = 0;
    UpdateCrc16(record.data(), static_cast<uint32_t>(record.size() - 2), &crc);
    record[record.size() - 2] = static_cast<uint8_t>(crc >> 8);
    record[record.size() - 1] = static_cast<uint8_t>(crc);
}

}  // namespace

TEST(PictAnim, FrameNamesAndRefusedParameters) {
    CReportCollector reports;
    wchar_t name[kPictAnimContentUnits];
    ASSERT_HRESULT_SUCCEEDED(CModule_Animation_PictAnim::FormatFrameName(name, kPictAnimContentUnits, L"ef_a", 5));
    EXPECT_STREQ(L"ef_a005.jpg", name);
    ASSERT_HRESULT_SUCCEEDED(CModule_Animation_PictAnim::FormatFrameName(name, kPictAnimContentUnits, L"ef_a", 1000));
    EXPECT_STREQ(L"ef_a1000.jpg", name);

    struct SCase {
        const wchar_t* Stem;
        int32_t First, Last, FrameTime;
        bool Accepted;
    };
    const SCase cases[] = {
        {L"ef_a", 0, 2, 100, true},
        {L"ef_a", 3, 2, 100, true},       // an empty series is accepted, and refused by the start
        {L"ef_a", 3, 1, 100, false},      // last below first - 1
        {L"ef_a", 0, 2, 0, false},        // no frame time
        {L"ef_a", 0, 20000, 100, false},  // an overlong series
        {L"..\\..\\x", 0, 2, 100, false}, // a stem that climbs out of the data folder
        {L"C:\\x", 0, 2, 100, false},
        {L"sub\\ef_a", 0, 2, 100, true},
    };
    for (const SCase& c : cases) {
        CModule_Animation_PictAnim module;
        const SPictAnimParams p = Params(c.Stem, c.First, c.Last, c.FrameTime, 0);
        EXPECT_EQ(c.Accepted, module.SetParams(&p, sizeof p)) << c.Stem << " " << c.First << ".." << c.Last;
    }
    CModule_Animation_PictAnim module;
    SPictAnimParams p = Params(L"ef_a", 0, 2, 100, 0);
    EXPECT_FALSE(module.SetParams(&p, sizeof p - 1));
    std::fill(std::begin(p.Name), std::end(p.Name), L'a');  // no terminator
    EXPECT_FALSE(module.SetParams(&p, sizeof p));

    // First 3, last 2: the start reports and answers 1.
    p = Params(L"ef_a", 3, 2, 100, 0);
    ASSERT_TRUE(module.SetParams(&p, sizeof p));
    EXPECT_EQ(S_FALSE, module.Start());
    EXPECT_EQ(0u, module.GetFrameCount());
    EXPECT_TRUE(module.Update(100));  // nothing to show, nothing to do
}

TEST(PictAnim, RecordRoundTripsAndRefusesDamage) {
    CReportCollector reports;
    CModule_Animation_PictAnim module;
    const std::wstring stem = std::wstring(70, L'x');  // longer than a save keeps
    SPictAnimParams p = Params(stem.c_str(), 10, 14, 80, kPictAnimLoop | kPictAnimPlaying);
    p.CurrentFrame = 2;
    p.FrameElapsed = 33;
    ASSERT_TRUE(module.SetParams(&p, sizeof p));
    module.SetKey(1);
    std::vector<uint8_t> record = Record(module);
    ASSERT_EQ(18u + 152u, record.size());

    CModule_Animation_PictAnim back;
    ASSERT_HRESULT_SUCCEEDED(ReadBack(back, record));
    EXPECT_EQ(stem.substr(0, 64), back.Params().Name);
    EXPECT_EQ(10, back.Params().FirstFrame);
    EXPECT_EQ(14, back.Params().LastFrame);
    EXPECT_EQ(80, back.Params().FrameTime);
    EXPECT_EQ(2, back.Params().CurrentFrame);
    EXPECT_EQ(33, back.Params().FrameElapsed);
    EXPECT_EQ(kPictAnimLoop | kPictAnimPlaying, back.Params().Options);
    EXPECT_EQ(record, Record(back));

    // Damage with the CRC made to fit: a series that runs backwards, a stem that climbs out.
    const size_t params = 16;
    std::vector<uint8_t> backwards = record;
    backwards[params + 4 + 128 + 4] = 5;  // last frame 5 below first 10
    backwards[params + 4 + 128 + 5] = 0;
    RefitCrc(backwards);
    EXPECT_EQ(E_DATA_DAMAGED, ReadBack(back, backwards));
    std::vector<uint8_t> climbing = record;
    const char up[] = "..\\..\\";
    for (int i = 0; i < 6; ++i) climbing[params + 4 + 2 * i] = static_cast<uint8_t>(up[i]);
    RefitCrc(climbing);
    EXPECT_EQ(E_DATA_DAMAGED, ReadBack(back, climbing));
    std::vector<uint8_t> flipped = record;
    flipped[params + 10] ^= 1;
    EXPECT_EQ(E_DATA_DAMAGED, ReadBack(back, flipped));

    // A record read back with no frame time is refused by the start.
    std::vector<uint8_t> still = record;
    std::memset(&still[params + 4 + 128 + 8], 0, 4);
    RefitCrc(still);
    ASSERT_HRESULT_SUCCEEDED(ReadBack(back, still));
    EXPECT_EQ(static_cast<HRESULT>(0x80040203), back.Start());
}

namespace {

const uint32_t kFrameColours[3] = {0xFF0000, 0x00FF00, 0x0000FF};

// Frames on a real device, read from a loose "ef" folder of a data folder of their own.
class PictAnimFrames : public testing::Test {
protected:
    void SetUp() override {
        m_device = std::make_unique<CObjectTestDevice>();
        if (!m_device->Ready()) GTEST_SKIP() << "no display";
        m_savedFolder = GetDataFolder();
        m_data = m_folder.Path() + L"\\";
        SetDataFolder(m_data.c_str());
        SetDataSourceModeForTest(2);
        CreateDirectoryW((m_data + L"ef").c_str(), nullptr);
        ASSERT_HRESULT_SUCCEEDED(MakeLive(m_manager, &g_Graphics));
        m_object = m_manager.CreateObject(130, 0, 0, L"animation");
        ASSERT_NE(nullptr, m_object);
    }

    void TearDown() override {
        m_manager.Release();  // frames are released while the worker still runs
        m_device.reset();
        g_systemInf.SetEffectKindEnabled(kEffectKindObjectAnimation, true);
        SetDataFolder(m_savedFolder.c_str());
        SetDataSourceModeForTest(kDataSourceMode);
    }

    // Frames stem<first>.. of solid colours, cycling through red, green, blue.
    void PutFrames(const wchar_t* stem, uint32_t first, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            SArgbPicture picture;
            picture.Width = 32;
            picture.Height = 16;
            picture.Pixels.assign(32 * 16, 0xFF000000u | kFrameColours[i % 3]);
            std::vector<uint8_t> bytes;
            ASSERT_TRUE(EncodeJpeg(picture, bytes, 95));
            wchar_t name[kPictAnimContentUnits];
            ASSERT_HRESULT_SUCCEEDED(CModule_Animation_PictAnim::FormatFrameName(name, kPictAnimContentUnits, stem, first + i));
            ASSERT_TRUE(WriteWholeFile(m_data + L"ef\\" + name, bytes));
        }
    }

    CModule_Animation_PictAnim* Attach(const SPictAnimParams& p) {
        auto* module = static_cast<CModule_Animation_PictAnim*>(m_manager.CreateModule(105));
        EXPECT_NE(nullptr, module);
        if (!module) return nullptr;
        EXPECT_TRUE(module->SetParams(&p, sizeof p));
        EXPECT_HRESULT_SUCCEEDED(m_object->AddModule(1, module));
        return module;
    }

    // Lets the frames that load in the background arrive: updates (which collect finished
    // loads) until none is loading, bounded by wall time.
    void AwaitLoads(CModule_Animation_PictAnim* module) {
        const auto update = [&] {
            const bool updated = module->Update(0);
            EXPECT_TRUE(updated);
            return updated;
        };
        ASSERT_TRUE(FramesUntil(update, [&] { return !module->IsAnyFrameLoading(); }));
    }

    // The colour (0xRRGGBB, rounded to the nearest of the frame colours) of the shown frame;
    // 0xDEAD when no frame is shown.
    static uint32_t ShownColour(const CModule_Animation_PictAnim* module) {
        const CMaPictAnimImage* frame = module->GetCurrentFrame();
        if (!frame) return 0xDEAD;
        CSTexture& texture = const_cast<CSTexture&>(frame->Texture);
        void* bits = nullptr;
        int pitch = 0;
        if (FAILED(texture.Lock(0, nullptr, D3DLOCK_READONLY, &bits, &pitch))) return 0xDEAD;
        uint32_t pixel = 0;
        std::memcpy(&pixel, static_cast<uint8_t*>(bits) + 8 * pitch + 16 * 4, 4);
        texture.Unlock(0);
        for (uint32_t colour : kFrameColours) {
            int distance = 0;
            for (int shift = 0; shift < 24; shift += 8)
                distance += std::abs(static_cast<int>((pixel >> shift) & 0xFF) - static_cast<int>((colour >> shift) & 0xFF));
            if (distance < 48) return colour;
        }
        return pixel & 0xFFFFFF;
    }

    std::unique_ptr<CObjectTestDevice> m_device;
    CTempFolder m_folder;
    std::wstring m_data, m_savedFolder;
    CManager m_manager;
    CObject* m_object = nullptr;
};

}  // namespace

TEST_F(PictAnimFrames, PlayingAnimationShowsItsFramesInOrder) {
    PutFrames(L"ef_a", 5, 3);
    for (const bool loop : {false, true}) {
        auto* module = Attach(Params(L"ef_a", 5, 7, 100, kPictAnimPlaying | (loop ? kPictAnimLoop : 0)));
        ASSERT_NE(nullptr, module);
        ASSERT_HRESULT_SUCCEEDED(module->Start());  // playing: every frame loads at once
        ASSERT_EQ(3u, module->GetFrameCount());
        EXPECT_FALSE(module->IsAnyFrameLoading());
        std::vector<uint32_t> shown{ShownColour(module)};
        for (int step = 0; step < 6; ++step) {
            m_object->ClearStateFlags(kStateChanged);
            ASSERT_TRUE(module->Update(50));
            EXPECT_TRUE(m_object->GetStateFlags() & kStateChanged);
            shown.push_back(ShownColour(module));
        }
        // 50 ms a step, 100 ms a frame: red, red, green, green, blue, blue, then the end or red.
        const uint32_t r = 0xFF0000, g = 0x00FF00, b = 0x0000FF;
        EXPECT_EQ((std::vector<uint32_t>{r, r, g, g, b, b, loop ? r : b}), shown) << loop;
        if (loop) {
            EXPECT_TRUE(module->IsBusy());
            EXPECT_EQ(0u, module->Params().Options & kPictAnimEnded);
        } else {
            EXPECT_FALSE(module->IsBusy());
            EXPECT_EQ(kPictAnimEnded, module->Params().Options & kPictAnimEnded);
            EXPECT_EQ(2, module->Params().CurrentFrame);
        }
        m_object->RemoveModule(module);
    }
}

TEST_F(PictAnimFrames, BackgroundAndDeferredLoadsWaitForTheirFrames) {
    PutFrames(L"bg_", 0, 3);
    // Not playing: every frame loads on the worker; nothing moves until play.
    auto* module = Attach(Params(L"bg_", 0, 2, 40, 0));
    ASSERT_HRESULT_SUCCEEDED(module->Start());
    AwaitLoads(module);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_TRUE(module->GetFrame(i)->HoldsPicture()) << i;
    ASSERT_TRUE(module->Update(500));
    EXPECT_EQ(0, module->Params().CurrentFrame);
    module->SetPlaying(true);
    ASSERT_TRUE(module->Update(40));
    EXPECT_EQ(0x00FF00u, ShownColour(module));
    m_object->RemoveModule(module);

    // Deferred: the first frame at once, the second in the background, the third only
    // when the second is shown; a step waits on a frame that is not there yet.
    module = Attach(Params(L"bg_", 0, 2, 40, kPictAnimDeferred | kPictAnimPlaying | kPictAnimLoop));
    ASSERT_HRESULT_SUCCEEDED(module->Start());
    EXPECT_TRUE(module->GetFrame(0)->HoldsPicture());
    EXPECT_FALSE(module->GetFrame(2)->HoldsPicture() || module->GetFrame(2)->IsLoading());
    AwaitLoads(module);
    ASSERT_TRUE(module->Update(40));
    EXPECT_EQ(1, module->Params().CurrentFrame);
    EXPECT_TRUE(module->GetFrame(2)->IsLoading() || module->GetFrame(2)->HoldsPicture());
    AwaitLoads(module);
    ASSERT_TRUE(module->Update(40));
    EXPECT_EQ(2, module->Params().CurrentFrame);
    EXPECT_EQ(0x0000FFu, ShownColour(module));
    m_object->RemoveModule(module);
}

TEST_F(PictAnimFrames, MissingFrameHoldsTheAnimation) {
    PutFrames(L"gap", 0, 1);  // frame 1 never exists
    auto* module = Attach(Params(L"gap", 0, 1, 40, kPictAnimDeferred | kPictAnimPlaying | kPictAnimLoop));
    ASSERT_HRESULT_SUCCEEDED(module->Start());
    // The failed job is reported (the update answers false) and leaves no frame loading.
    const auto update = [&] {
        module->Update(0);
        return true;
    };
    ASSERT_TRUE(FramesUntil(update, [&] { return !module->IsAnyFrameLoading(); }));
    for (int i = 0; i < 5; ++i) module->Update(40);
    EXPECT_EQ(0, module->Params().CurrentFrame);
    EXPECT_EQ(40, module->Params().FrameElapsed);
    EXPECT_EQ(0xFF0000u, ShownColour(module));
}

TEST_F(PictAnimFrames, FinishShowsTheLastFrame) {
    PutFrames(L"fin", 10, 3);
    auto* module = Attach(Params(L"fin", 10, 12, 1000, kPictAnimDeferred | kPictAnimPlaying));
    ASSERT_HRESULT_SUCCEEDED(module->Start());
    EXPECT_TRUE(module->IsBusy());
    EXPECT_TRUE(module->Finish());  // loads the last frame at once
    EXPECT_EQ(2, module->Params().CurrentFrame);
    EXPECT_EQ(0x0000FFu, ShownColour(module));
    EXPECT_FALSE(module->IsBusy());
    EXPECT_EQ(kPictAnimEnded, module->Params().Options & kPictAnimEnded);

    // With effect animations off a non-looping animation ends in its first update.
    g_systemInf.SetEffectKindEnabled(kEffectKindObjectAnimation, false);
    m_object->RemoveModule(module);
    module = Attach(Params(L"fin", 10, 12, 1000, kPictAnimPlaying));
    ASSERT_HRESULT_SUCCEEDED(module->Start());
    ASSERT_TRUE(module->Update(1));
    EXPECT_EQ(2, module->Params().CurrentFrame);
}

TEST_F(PictAnimFrames, AnimationObjectFromTheSharedFunctions) {
    PutFrames(L"obj", 1, 3);
    m_manager.DeleteAllObjects();
    ASSERT_HRESULT_SUCCEEDED(CreateAnimationObject(&m_manager, 125, 0, 7, L"obj", 1, 3, 100, false, false, false));
    CObject* object = m_manager.FindObject(125);
    ASSERT_NE(nullptr, object);
    EXPECT_EQ(L"animation-125", object->GetName());
    auto* module = dynamic_cast<CModule_Animation_PictAnim*>(object->FindModule(GetAnimationModuleKey()));
    ASSERT_NE(nullptr, module);
    EXPECT_TRUE(IsAnimationLoading(&m_manager, 125));  // not playing: loaded in the background
    AwaitLoads(module);
    EXPECT_FALSE(IsAnimationLoading(&m_manager, 125));
    ASSERT_TRUE(SetAnimationPlaying(&m_manager, 125, true));
    EXPECT_TRUE(module->IsBusy());
    object->Update(100);
    EXPECT_EQ(0x00FF00u, ShownColour(module));
    EXPECT_FALSE(SetAnimationPlaying(&m_manager, 126, true));
}

TEST_F(PictAnimFrames, FilterCopiesTheShownFrameIntoTheTiles) {
    PutFrames(L"flt", 0, 2);
    auto* module = Attach(Params(L"flt", 0, 1, 100, kPictAnimPlaying | kPictAnimLoop));
    ASSERT_HRESULT_SUCCEEDED(module->Start());
    CVTexture target;
    ASSERT_HRESULT_SUCCEEDED(target.Create(&g_Graphics, 64, 1, D3DFMT_A8R8G8B8, false, L"anim target"));
    CDividedTexture tiles;
    ASSERT_HRESULT_SUCCEEDED(tiles.Create(64, 32, &target, 256));
    ASSERT_HRESULT_SUCCEEDED(tiles.FillArgb(0xFF000000));
    CSTexture& tile = tiles.GetTiles().front()->System;
    auto pixel = [&](int x, int y) {
        void* bits = nullptr;
        int pitch = 0;
        uint32_t value = 0xDEAD;
        if (SUCCEEDED(tile.Lock(0, nullptr, D3DLOCK_READONLY, &bits, &pitch))) {
            std::memcpy(&value, static_cast<uint8_t*>(bits) + y * pitch + x * 4, 4);
            tile.Unlock(0);
        }
        return value & 0xFFFFFF;
    };
    // The whole frame goes to the picture's place inside the tiles.
    const RECT place = {16, 8, 48, 24};
    ASSERT_TRUE(module->Filter(&tiles, 0, &place, nullptr));
    EXPECT_GT(pixel(20, 10) >> 16, 0xE0u);  // red
    EXPECT_EQ(0u, pixel(10, 4));             // outside the place
    // With a dirty list only the listed part of the next frame is copied.
    ASSERT_TRUE(module->Update(100));
    const RECT part = {0, 0, 8, 8};
    const SDirtyList dirty = {1, part, &part};
    ASSERT_TRUE(module->Filter(&tiles, 0, &place, &dirty));
    EXPECT_GT((pixel(18, 10) >> 8) & 0xFF, 0xE0u);  // green inside the part
    EXPECT_GT(pixel(30, 20) >> 16, 0xE0u);          // still red outside it
    tiles.Release();
    target.Release();
}
