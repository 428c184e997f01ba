// Screen objects on a real device, run by a real task controller and read back from the
// render target: the draw order of the four layers, pictures loaded on the worker, the
// colour filter, a key-frame motion seen on screen, and a scene that reloads from its
// "AdvM" chunk into the same screen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "Common/AdvObject/AdvManager.h"
#include "Common/AdvObject/FilterModule.h"
#include "Common/AdvObject/KeyFrameMotion.h"
#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/TaskRenderDevice.h"
#include "Common/TaskSystem/TaskControler.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/UserInterface/GsUIF.h"
#include "Common/Utilitys/Utility.h"
#include "Common/main.h"
#include "Lib/app/File.h"
#include "Lib/app/ThreadWorker.h"
#include "common/DeviceFixture.h"
#include "common/TestSupport.h"
#include "common/WagWriter.h"

using namespace AdvObject;

namespace {

constexpr int kWidth = 1280, kHeight = 720;
constexpr uint32_t kBackground = 0xFF102030;

// 0x00BBGGRR (the objects' colour order) as the 0xFFRRGGBB the screen reads back.
uint32_t Screen(uint32_t bgr) {
    return 0xFF000000u | (bgr & 0xFF) << 16 | (bgr & 0xFF00) | (bgr >> 16 & 0xFF);
}

// The background picture: four quadrants of 160 x 90.
uint32_t BgTexel(uint32_t x, uint32_t y) {
    static const uint32_t quadrant[4] = {0xFFC03020, 0xFF20C030, 0xFF3020C0, 0xFFC0C020};
    return quadrant[(y >= 90 ? 2 : 0) + (x >= 160 ? 1 : 0)];
}

SWagRgbaPicture Picture(uint32_t w, uint32_t h, uint32_t (*texel)(uint32_t, uint32_t)) {
    SWagRgbaPicture p;
    p.Width = w;
    p.Height = h;
    p.Pixels.resize(static_cast<size_t>(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t argb = texel(x, y);
            uint8_t* px = &p.Pixels[(static_cast<size_t>(y) * w + x) * 4];
            px[0] = static_cast<uint8_t>(argb >> 16);
            px[1] = static_cast<uint8_t>(argb >> 8);
            px[2] = static_cast<uint8_t>(argb);
            px[3] = static_cast<uint8_t>(argb >> 24);
        }
    return p;
}

// The character picture: 64 x 128, the left half opaque, the right half transparent.
uint32_t BuTexel(uint32_t x, uint32_t) { return x < 32 ? 0xFFE0E0E0 : 0x00E0E0E0; }

class ObjectDraw : public DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(g_ThreadWorker.Start(nullptr, 0), TWR_Success);

        // Pictures: background 0 and character picture 0 in the data folder.
        SWagSourceContent bg;
        bg.Image = Picture(320, 180, BgTexel);
        CWagWriter bgWriter;
        bgWriter.Add(bg);
        std::wstring error;
        ASSERT_TRUE(bgWriter.Write(m_data.File(L"bg0000.wag"), &error));
        SWagSourceContent bu;
        bu.Image = Picture(64, 128, BuTexel);
        bu.HasAlphaPicture = true;
        CWagWriter buWriter;
        buWriter.Add(bu);
        ASSERT_TRUE(buWriter.Write(m_data.File(L"bu0000.wag"), &error));
        UseDataFolder(m_data);

        ASSERT_TRUE(m_control.Initialize());
        m_tasks = new CTaskController;
        m_tasks->SetSleepFunction([](uint32_t) {});
        ASSERT_TRUE(m_tasks->Initialize(&m_control, &g_GraphicsRenderDevice));
        m_tasks->GetRootTask()->Step = NullMoveStep;
        m_tasks->GetRootTask()->Draw.Step = NullDrawStep;
        g_pTaskController = m_tasks;
        ASSERT_HRESULT_SUCCEEDED(m_manager.Initialize(kWidth, kHeight, m_tasks, &g_Graphics, 10));
    }

    void TearDown() override {
        m_manager.Release();
        if (m_tasks) {
            m_tasks->RunFrame();  // releases the stopped tasks
            g_pTaskController = nullptr;
            delete m_tasks;
        }
        g_ThreadWorker.Stop();
        SetDataFolder(L"");
        DeviceFixture::TearDown();
    }

    // One frame of the controller (update, then draw) after the given time, read back.
    void Frame(uint32_t elapsedMs) {
        g_FrameTimer.SetFrameTime(elapsedMs);
        g_Graphics.SetClearColorARGB(kBackground);
        ASSERT_EQ(g_Graphics.Clear(), S_OK);
        ASSERT_TRUE(m_tasks->RunFrame());
        ReadBack();
    }

    void ReadBack() { m_shot = CScreenPixels(g_Graphics.GetDevice(), false, kWidth, kHeight); }

    uint32_t At(int x, int y) const { return m_shot.Argb(x, y); }

    // Frames until every object shows its picture: loads run on the worker, so the wait is
    // bounded by wall time, not by a count of frames.
    void RunUntilShown() {
        const auto shown = [&] {
            for (CObject* o : m_manager.Objects())
                if (o->GetImage() >= 0 && (!o->HasSystemPicture() || o->IsLoadPending())) return false;
            return true;
        };
        const auto frame = [&] {
            Frame(16);
            return !HasFatalFailure();
        };
        ASSERT_TRUE(FramesUntil(frame, shown) && !HasFatalFailure()) << "pictures never arrived";
        Frame(0);
    }

    // A square of one colour: a blank picture painted by the colour filter.
    CObject* Fill(uint32_t key, uint32_t layer, uint32_t priority, int x, int y, int size, uint32_t colour) {
        CObject* o = m_manager.CreateObject(key, priority, layer, L"fill");
        EXPECT_NE(o, nullptr);
        if (!o) return nullptr;
        o->SetSize(size, size);
        o->SetImage(60000000);
        o->SetPosition(x, y);
        auto* filter = static_cast<CModule_Filter_Color*>(m_manager.CreateModule(102));
        SColorFilterParams p = {0xFF, 0, 0, colour};
        EXPECT_TRUE(filter->SetParams(&p, sizeof p));
        EXPECT_HRESULT_SUCCEEDED(o->AddModule(1, filter));
        return o;
    }

    CTempFolder m_data;
    GsUIF::CControl m_control;
    CTaskController* m_tasks = nullptr;
    CManager m_manager;
    CScreenPixels m_shot;
};

}  // namespace

// Five squares in a staircase, created in the opposite order of their draw order: each
// step shows the square that draws last among those covering it. The top-most layer's
// base (0xFE000000) only sorts last as an unsigned priority.
TEST_F(ObjectDraw, FourLayersDrawInPriorityOrder) {
    struct SCase {
        uint32_t Layer, Priority, Colour;
    } order[] = {
        {0x00, 3, 0x0000C0},         // bg layer
        {0x00, 0xFFFFFF, 0x00C000},  // bg layer, highest priority
        {0x10, 0, 0xC00000},         // mid
        {0x20, 2, 0x00C0C0},         // front
        {0x30, 0, 0xC0C0C0},         // top most
    };
    for (int i = 4; i >= 0; --i) Fill(static_cast<uint32_t>(10 - i), order[i].Layer, order[i].Priority, 100 + 50 * i, 100, 200, order[i].Colour);
    // The first square is clipped; the squares drawn after it in the same scene are not.
    m_manager.FindObject(10)->SetClipRect(0, 0, 140, 720);
    RunUntilShown();
    EXPECT_TRUE(NearRgb(At(145, 200), kBackground));
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(NearRgb(At(100 + 50 * i + 25, 200), Screen(order[i].Colour)))
            << "step " << i << " shows " << std::hex << At(100 + 50 * i + 25, 200);
    EXPECT_TRUE(NearRgb(At(100 + 50 * 4 + 190, 200), Screen(order[4].Colour)));
    EXPECT_TRUE(NearRgb(At(90, 200), kBackground));
    EXPECT_EQ(CManager::GetDrawPriority(0x30, 0), 0xFE000000u);

    // Moving the bg square to the top-most layer through reuse puts it on top.
    m_manager.FindObject(10)->SetClipRect(nullptr);
    ASSERT_EQ(m_manager.CreateObject(10, 5, 0x30 | kCreateReuse, nullptr), m_manager.FindObject(10));
    Frame(0);
    EXPECT_TRUE(NearRgb(At(100 + 50 * 3 + 25, 200), Screen(order[0].Colour)));
}

// A background and a character picture load as worker jobs: the main thread sees nothing
// of a load until it has finished; then the pictures draw where their objects stand,
// the character's transparent half showing the background.
TEST_F(ObjectDraw, PicturesLoadOnTheWorkerAndDraw) {
    CObject* bg = m_manager.CreateObject(1, 0, 0x00, L"bg");
    ASSERT_NE(bg, nullptr);
    bg->SetImage(10000000);
    bg->SetPosition(40, 30);
    CObject* chara = m_manager.CreateObject(2, 0, 0x20, L"chara");
    ASSERT_NE(chara, nullptr);
    chara->SetImage(20000000);
    chara->SetAlignment(0x1 | 0x8);  // centre, bottom
    chara->SetPosition(200, 200);
    ASSERT_HRESULT_SUCCEEDED(bg->UpdateImage());
    EXPECT_TRUE(bg->IsLoadPending());
    EXPECT_FALSE(bg->HasSystemPicture());
    RunUntilShown();
    SIZE size = {};
    ASSERT_TRUE(bg->GetSize(&size));
    EXPECT_EQ(size.cx, 320);
    EXPECT_EQ(size.cy, 180);
    ASSERT_NE(bg->GetSystemPicture(&size), nullptr);
    EXPECT_EQ(bg->GetSystemPicture(nullptr)->GetEdge(), 512u);
    for (const POINT& p : {POINT{0, 0}, POINT{319, 0}, POINT{0, 179}, POINT{319, 179}, POINT{170, 100}})
        EXPECT_TRUE(NearRgb(At(40 + p.x, 30 + p.y), BgTexel(p.x, p.y))) << p.x << "," << p.y;
    EXPECT_TRUE(NearRgb(At(39, 30), kBackground));
    // Character: 64 x 128, its bottom centre at (200, 200): x 168..231, y 72..199.
    EXPECT_TRUE(NearRgb(At(170, 150), 0xFFE0E0E0));
    EXPECT_TRUE(NearRgb(At(220, 150), BgTexel(220 - 40, 150 - 30)));
    EXPECT_TRUE(NearRgb(At(170, 71), BgTexel(170 - 40, 71 - 30)));

    // A picture of a bank without a loader is refused.
    bg->SetImage(30000001);
    EXPECT_EQ(bg->UpdateImage(), E_NOTIMPL);
    bg->SetImage(70000000);
    EXPECT_EQ(bg->UpdateImage(), E_INVALIDARG);
}

// A spline motion moves a small square; each frame's drawn left edge is the table value.
TEST_F(ObjectDraw, MotionMovesTheObjectAlongTheSpline) {
    CObject* o = Fill(1, 0x10, 0, 300, 300, 16, 0xFFFFFF);
    ASSERT_NE(o, nullptr);
    RunUntilShown();
    auto* motion = static_cast<CModule_Animation_KeyFrameMotion*>(m_manager.CreateModule(103));
    ASSERT_NE(motion, nullptr);
    auto key = [](int32_t time, int32_t x) {
        SMotionKey k{};
        k.Time = time;
        k.PositionX = x;
        k.PositionY = 300;
        for (uint8_t& c : k.Kind) c = kKindSpline;
        k.ScaleX = k.ScaleY = 100.0f;
        return k;
    };
    std::vector<SMotionKey> keys = {key(0, 300), key(1000, 300), key(2000, 400), key(3000, 400)};
    SMotionParams p{};
    p.KeyCount = static_cast<uint16_t>(keys.size());
    p.Options = kMotionPosition;
    p.Keys = keys.data();
    ASSERT_TRUE(motion->SetParams(&p, sizeof p));
    ASSERT_HRESULT_SUCCEEDED(o->AddModule(2, motion));
    ASSERT_HRESULT_SUCCEEDED(motion->Start());
    // The cardinal spline through 300, 300, 400, 400 over equal stretches: the tangent at
    // the second key (half the rise to the third) dips the first stretch below 300.
    const struct {
        uint32_t Step;
        int32_t X;
    } table[] = {{500, 293}, {750, 320}, {250, 350}, {250, 379}, {250, 400}, {1000, 400}};
    for (const auto& row : table) {
        Frame(row.Step);
        int left = -1;
        for (int x = 250; x < 450 && left < 0; ++x)
            if (NearRgb(At(x, 308), 0xFFFFFFFF)) left = x;
        EXPECT_EQ(left, row.X) << "after " << row.Step;
        EXPECT_TRUE(NearRgb(At(row.X + 15, 308), 0xFFFFFFFF));
        EXPECT_TRUE(NearRgb(At(row.X + 16, 308), kBackground));
    }
}

// A scene of several objects with modules is written as an "AdvM" chunk, the objects are
// deleted, and the chunk read back and rebuilt gives the same screen and the same bytes.
TEST_F(ObjectDraw, ReloadedSceneDrawsTheSameScreen) {
    CObject* bg = m_manager.CreateObject(1, 0, 0x00, L"bg");
    bg->SetImage(10000000);
    bg->SetPosition(10, 20);
    CObject* chara = m_manager.CreateObject(2, 1, 0x20, L"chara");
    chara->SetImage(20000000);
    chara->SetPosition(300, 60);
    chara->SetScale(150.0f, 150.0f);
    chara->SetRotation(150.0f);
    chara->SetOpacity(200);
    CObject* fill = Fill(3, 0x10, 5, 120, 40, 64, 0x4080C0);
    fill->SetOpacity(128);
    auto* shake = m_manager.CreateModule(107);
    ASSERT_NE(shake, nullptr);
    ASSERT_HRESULT_SUCCEEDED(chara->AddModule(9, shake));
    RunUntilShown();
    const std::vector<uint32_t> before = m_shot.Pixels;
    std::vector<uint8_t> chunk;
    ASSERT_HRESULT_SUCCEEDED(m_manager.WriteChunk(&chunk));

    m_manager.DeleteAllObjects();
    Frame(0);
    EXPECT_TRUE(NearRgb(At(20, 30), kBackground));

    ASSERT_HRESULT_SUCCEEDED(m_manager.ReadChunk(chunk.data(), static_cast<uint32_t>(chunk.size()), nullptr));
    ASSERT_HRESULT_SUCCEEDED(m_manager.RebuildAllObjects());
    Frame(0);  // the restored tasks were inserted this frame: they draw without a step
    Frame(0);
    int differing = 0;
    for (size_t i = 0; i < before.size(); ++i) differing += before[i] != m_shot.Pixels[i] ? 1 : 0;
    EXPECT_EQ(differing, 0);
    std::vector<uint8_t> again;
    ASSERT_HRESULT_SUCCEEDED(m_manager.WriteChunk(&again));
    EXPECT_EQ(chunk, again);
}

// The colour filter's fill colour, sizes and records, and its texture on screen after the
// device textures were released and restored.
TEST_F(ObjectDraw, ColourFilterAndTextureRefresh) {
    CModule_Filter_Color color;
    SColorFilterParams p = {0x0180, 0, 0, 0x00FF8000};
    ASSERT_TRUE(color.SetParams(&p, sizeof p));
    float rgba[4];
    color.GetFillColour(rgba);
    EXPECT_FLOAT_EQ(rgba[0], 0.0f);
    EXPECT_FLOAT_EQ(rgba[1], 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(rgba[2], 1.0f);
    EXPECT_FLOAT_EQ(rgba[3], 128.0f / 255.0f);
    EXPECT_FALSE(color.SetParams(&p, sizeof p - 1));
    EXPECT_FALSE(color.SetParams(nullptr, sizeof p));
    CModule_Filter_Brightness brightness;
    const uint8_t five[5] = {};
    EXPECT_FALSE(brightness.SetParams(five, 5));
    SBrightnessFilterParams b = {0x10, 3, 0, -7};
    ASSERT_TRUE(brightness.SetParams(&b, sizeof b));
    uint8_t saved[5];
    uint8_t* w = saved;
    uint32_t room = 5;
    ASSERT_HRESULT_SUCCEEDED(brightness.WriteParams(&w, &room, nullptr));
    EXPECT_EQ(room, 0u);
    EXPECT_EQ(std::vector<uint8_t>(saved, saved + 5), (std::vector<uint8_t>{0x10, 0, 3, 0xF9, 0xFF}));
    EXPECT_EQ(WriteColorFilterRecord(nullptr, nullptr, 0, 0, 0), 3u);
    EXPECT_EQ(WriteBrightnessFilterRecord(nullptr, nullptr, 0, 0, 0), 2u);
    EXPECT_EQ(WriteNegativeFilterRecord(nullptr, nullptr, 0, 0), 0u);
    EXPECT_EQ(m_manager.CreateModule(100), nullptr);  // not in the factory table
    wchar_t text[CModule::kDescribeUnits];
    ASSERT_TRUE(color.Describe(text));
    EXPECT_EQ(std::wstring(text).substr(0, 13), L"Opacity=384, ");

    CObject* o = Fill(1, 0x00, 0, 500, 400, 40, 0x2080F0);
    ASSERT_NE(o, nullptr);
    RunUntilShown();
    EXPECT_TRUE(NearRgb(At(520, 420), Screen(0x2080F0)));
    ASSERT_HRESULT_SUCCEEDED(m_manager.ReleaseAllDeviceTextures());
    ASSERT_HRESULT_SUCCEEDED(m_manager.ResumeObjectTextures());
    Frame(0);
    EXPECT_TRUE(NearRgb(At(520, 420), Screen(0x2080F0)));
}

// A variant change refreshes the whole picture into its tiles within the frame it is made
// in: a colour-filtered character shows the filter's new colour in that frame (a filter
// change alone marks nothing), and an unfiltered one shows what its system picture holds
// now, its transparent half still transparent.
TEST_F(ObjectDraw, VariantChangeShowsTheRefreshedPictureInTheSameFrame) {
    CObject* filtered = m_manager.CreateObject(1, 0, 0x20, L"filtered");
    CObject* plain = m_manager.CreateObject(2, 1, 0x20, L"plain");
    ASSERT_NE(filtered, nullptr);
    ASSERT_NE(plain, nullptr);
    filtered->SetImage(20000000);
    filtered->SetPosition(100, 100);  // x 100..163, y 100..227
    plain->SetImage(20000000);
    plain->SetPosition(300, 100);  // x 300..363
    auto* filter = static_cast<CModule_Filter_Color*>(m_manager.CreateModule(102));
    SColorFilterParams p = {0xFF, 0, 0, 0x2080F0};
    ASSERT_TRUE(filter->SetParams(&p, sizeof p));
    ASSERT_HRESULT_SUCCEEDED(filtered->AddModule(1, filter));
    RunUntilShown();
    // The fill paints the whole picture, its transparent half included.
    EXPECT_TRUE(NearRgb(At(110, 150), Screen(0x2080F0)));
    EXPECT_TRUE(NearRgb(At(150, 150), Screen(0x2080F0)));
    EXPECT_TRUE(NearRgb(At(310, 150), 0xFFE0E0E0));
    EXPECT_TRUE(NearRgb(At(350, 150), kBackground));

    p.Colour = 0x40C010;
    ASSERT_TRUE(filter->SetParams(&p, sizeof p));
    // The plain object's system picture: its opaque left half turns dark red, its right half
    // stays transparent.
    CSTexture* system = plain->GetSystemPicture(nullptr);
    ASSERT_NE(system, nullptr);
    void* bits = nullptr;
    int pitch = 0;
    ASSERT_EQ(system->Lock(0, nullptr, 0, &bits, &pitch), S_OK);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 32; ++x) reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(bits) + y * pitch)[x] = 0xFF800000;
    ASSERT_EQ(system->Unlock(0), S_OK);
    Frame(0);
    EXPECT_TRUE(NearRgb(At(110, 150), Screen(0x2080F0)));
    EXPECT_TRUE(NearRgb(At(310, 150), 0xFFE0E0E0));

    EXPECT_TRUE(filtered->SetVariant(1));
    EXPECT_TRUE(plain->SetVariant(1));
    Frame(0);
    for (const POINT& at : {POINT{100, 100}, POINT{150, 150}, POINT{163, 227}})
        EXPECT_TRUE(NearRgb(At(at.x, at.y), Screen(0x40C010))) << at.x << "," << at.y;
    for (const POINT& at : {POINT{300, 100}, POINT{331, 227}})
        EXPECT_TRUE(NearRgb(At(at.x, at.y), 0xFF800000)) << at.x << "," << at.y;
    EXPECT_TRUE(NearRgb(At(332, 150), kBackground));
    EXPECT_TRUE(NearRgb(At(164, 150), kBackground));
}
