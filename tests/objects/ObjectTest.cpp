/*
 * Exercises screen objects, the modules attached to them and the manager that creates both,
 * through their public calls. Object tests build a bare CObject and read back clamped values, draw
 * values or pixels from an overlay drawn into a memory bitmap. Module tests share a fixture with a
 * live manager and use probe modules that log their updates and count deletions. Ownership runs
 * through these tests: a module that was refused or detached is released by the test, while an
 * attached one is left to its object. Manager tests follow its states from Initialize to Release,
 * object keys and ranges, and preset modules that look up a numbered set.
 */
#include <gtest/gtest.h>

#include "Common/AdvObject/AdvManager.h"
#include "common/TestSupport.h"
#include "objects/ObjectFixture.h"

using namespace AdvObject;
using namespace ObjectTesting;

// The count runs on across the tests in this program, so a test saves it first and compares
// against that value plus its own deletions.
int ObjectTesting::CProbeModule::Deleted = 0;

TEST(ScreenObject, SettersClampAndRefuseAsDocumented) {
    CObject o;
    o.SetOpacity(-5);
    EXPECT_EQ(0, o.GetOpacity());
    o.SetOpacity(300);
    EXPECT_EQ(255, o.GetOpacity());

    // 20 is accepted and 21 refused, and the refusal leaves the earlier mode in place.
    EXPECT_TRUE(o.SetBlendMode(20));
    EXPECT_FALSE(o.SetBlendMode(21));
    EXPECT_EQ(20, o.GetBlendMode());

    EXPECT_TRUE(o.SetSize(10, 20));
    // One negative side refuses the whole call, so neither 10 nor 20 is overwritten.
    EXPECT_FALSE(o.SetSize(-1, 5));
    SIZE size;
    ASSERT_TRUE(o.GetSize(&size));
    EXPECT_EQ(10, size.cx);
    EXPECT_EQ(20, size.cy);

    o.SetClipRect(0, 0, 100, 100);
    EXPECT_TRUE(o.HasClipRect());
    o.SetClipRect(50, 0, 10, 100);  // right < left
    EXPECT_FALSE(o.HasClipRect());
    // A valid rectangle is set again first, so that the null call is what removes it.
    o.SetClipRect(0, 0, 5, 5);
    o.SetClipRect(nullptr);
    EXPECT_FALSE(o.HasClipRect());

    // The two setters differ on bad input: opacity is pulled into 0..255, while an out-of-range
    // delta is refused. -256 still passes and 257 does not.
    EXPECT_FALSE(o.SetModuleOpacityDelta(257));
    EXPECT_TRUE(o.SetModuleOpacityDelta(-256));
    EXPECT_FALSE(o.SetPosition(nullptr));
    EXPECT_FALSE(o.GetPosition(nullptr));

    // A fresh object already has variant 0, so the answer false here means no change, not a bad
    // value.
    EXPECT_FALSE(o.SetVariant(0));  // unchanged
    EXPECT_TRUE(o.SetVariant(3));
    EXPECT_TRUE(o.GetStateFlags() & kStateContentChanged);
    EXPECT_TRUE(o.IsWhollyDirty());
}

TEST(ScreenObject, ResetKeepsIdentityAndReservedFields) {
    CObject o;
    // This is a reference into the object, so the reads through p after the reset see the reset
    // values.
    SObjectProperties& p = o.Properties();
    p.Key = 7;
    p.Attributes = 0x135;
    p.Priority = 99;
    p.ReservedA = 5;
    p.ReservedB = 6;
    o.SetPosition(3, 4);
    o.SetImage(20000001);
    o.SetOpacity(10);
    o.SetScale(50, 60);
    // Key, attributes, priority and the two reserved fields survive the reset; position, image,
    // opacity, scale and colour go back to their defaults. Scale is a percentage, so its default
    // is 100, not 1.
    o.ResetProperties();
    EXPECT_EQ(7u, o.GetKey());
    EXPECT_EQ(0x135u, o.GetAttributes());
    EXPECT_EQ(99u, o.GetPriority());
    EXPECT_EQ(5, p.ReservedA);
    EXPECT_EQ(6u, p.ReservedB);
    EXPECT_EQ(0, p.PositionX);
    EXPECT_EQ(-1, o.GetImage());
    EXPECT_EQ(255, o.GetOpacity());
    EXPECT_EQ(100.0f, p.ScaleX);
    EXPECT_EQ(0xFFFFFFu, o.GetColour());
}

TEST(ScreenObject, AlignmentPivotAndDrawValues) {
    CObject o;
    // The odd width shows the rounding: half of 101 is 50.
    o.SetSize(101, 40);
    // The low two bits choose the horizontal alignment and the next two the vertical one: 0 is
    // left or top, 1 the centre, 2 right or bottom, 3 the anchor point. So 0x2 | 0x8 on a 101 x 40
    // object gives (101, 40), and 0x3 | 0xC gives the anchor.
    struct {
        uint32_t align;
        LONG x, y;
    } cases[] = {{0x0, 0, 0}, {0x1 | 0x4, 50, 20}, {0x2 | 0x8, 101, 40}, {0x3 | 0xC, -7, 9}};
    // The anchor is set before the loop, so the first three cases also show that other alignments
    // ignore it.
    o.SetAnchorPoint(-7, 9);
    for (const auto& c : cases) {
        o.SetAlignment(c.align);
        POINT p;
        ASSERT_TRUE(o.GetAlignmentPoint(&p));
        EXPECT_EQ(c.x, p.x) << c.align;
        EXPECT_EQ(c.y, p.y) << c.align;
    }
    EXPECT_STREQ(L"center", GetHorizontalAlignmentName(0x1));
    EXPECT_STREQ(L"bottom", GetVerticalAlignmentName(0x8));

    // Pivot = alignment point + centre + module centre offset; top-left = position - pivot.
    o.SetAlignment(0x1);
    // With centred x and top y the alignment point is (50, 0). The pivot is then 50 + 3 + 1 = 54
    // and 0 + 4 + 1 = 5. The module offset moves the position to (210, 90), which puts the
    // top-left at (156, 85).
    o.SetCentre(3, 4);
    o.SetModuleCentreOffset(1, 1);
    o.SetPosition(200, 100);
    o.SetModuleOffset(10, -10);
    SDrawValues v = o.GetDrawValues();
    EXPECT_EQ(54, v.Pivot.x);
    EXPECT_EQ(5, v.Pivot.y);
    EXPECT_EQ(210 - 54, v.TopLeft.x);
    EXPECT_EQ(90 - 5, v.TopLeft.y);
    EXPECT_FALSE(v.Transformed);

    // The sum is clamped when drawing, not when set: 200 + 100 is drawn as 255, 50 - 256 as 0, and
    // 100 + 20 stays 120.
    struct {
        int16_t opacity;
        int32_t delta;
        int32_t drawn;
    } opacities[] = {{200, 100, 255}, {50, -256, 0}, {100, 20, 120}};
    for (const auto& c : opacities) {
        o.SetOpacity(c.opacity);
        o.SetModuleOpacityDelta(c.delta);
        EXPECT_EQ(c.drawn, o.GetDrawValues().Opacity);
    }

    // Even a hundredth of a percent away from 100 counts as transformed. Scale is put back before
    // the rotation is tried, so each cause is tested alone.
    o.SetScale(99.99f, 100.0f);
    EXPECT_TRUE(o.GetDrawValues().Transformed);
    o.SetScale(100.0f, 100.0f);
    o.SetRotation(1.0f);
    EXPECT_TRUE(o.GetDrawValues().Transformed);
    o.SetRotation(0.0f);
    o.SetModuleScale(200.0f, 100.0f);
    EXPECT_FLOAT_EQ(200.0f, o.GetDrawValues().ScaleX);
}

namespace {

// A 32-bit GDI canvas, black, for the overlay.
class CCanvas {
public:
    CCanvas(int w, int h) : m_w(w), m_h(h) {
        BITMAPINFO info = {};
        // The negative height makes the rows run from the top down, so row 0 in memory is the top
        // of the canvas. At 32 bits a pixel the rows have no padding, which lets At index by width
        // alone.
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        m_dc = CreateCompatibleDC(nullptr);
        m_bitmap = CreateDIBSection(m_dc, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&m_bits), nullptr, 0);
        m_old = SelectObject(m_dc, m_bitmap);
    }
    ~CCanvas() {
        // A bitmap cannot be deleted while it is selected into a device context, so the old one
        // goes back in first.
        SelectObject(m_dc, m_old);
        DeleteObject(m_bitmap);
        DeleteDC(m_dc);
    }
    HDC Dc() const { return m_dc; }
    uint32_t At(int x, int y) const {
        // GDI may hold drawing calls in a batch; without the flush, reading the memory directly
        // could miss the last ones.
        GdiFlush();
        // The top byte is not part of the colour and is masked off before comparing.
        return m_bits[y * m_w + x] & 0xFFFFFF;
    }
    // How many pixels of the colour lie on the row (or column) between two ends.
    int CountRow(int y, int x0, int x1, uint32_t rgb) const {
        int n = 0;
        // Both ends are counted, and there is no bounds check: the caller must keep the range
        // inside the canvas.
        for (int x = x0; x <= x1; ++x) n += At(x, y) == rgb;
        return n;
    }
    int CountColumn(int x, int y0, int y1, uint32_t rgb) const {
        int n = 0;
        for (int y = y0; y <= y1; ++y) n += At(x, y) == rgb;
        return n;
    }

private:
    int m_w, m_h;
    HDC m_dc = nullptr;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_old = nullptr;
    uint32_t* m_bits = nullptr;
};

}  // namespace

// The overlay outlines the picture where the draw puts it: alignment, centre point,
// module offset, scale and rotation all move the outline.
TEST(ScreenObject, DebugOverlayOutlinesThePlacedPicture) {
    // These are 0xRRGGBB as the bitmap stores them, not the reversed byte order of a COLORREF.
    constexpr uint32_t kRed = 0xFF0000, kBlue = 0x0000FF, kGreen = 0x00FF00;
    struct SCase {
        const char* What;
        // Scale is a percentage and rotation is in tenths of a degree, so 900 is a quarter turn.
        float Scale, Rotation;
        // The centre lands on (110, 80). At full size the outline reaches 30 and 20 pixels from
        // it, at half size 15 and 10, giving 95..125 by 70..90. The quarter turn swaps the
        // reaches, giving 90..130 by 50..110.
        RECT Outline;  // expected screen rectangle of the outline
    };
    // A 60 x 40 picture, centred on its middle, at (100, 80) with a module offset of (10, 0).
    const SCase cases[] = {
        {"plain", 100, 0, {80, 60, 140, 100}},
        {"half size", 50, 0, {95, 70, 125, 90}},
        {"quarter turn", 100, 900, {90, 50, 130, 110}},
    };
    for (const SCase& c : cases) {
        CObject o;
        o.SetSize(60, 40);
        o.SetAlignment(1 | 4);
        o.SetPosition(100, 80);
        o.SetModuleOffset(10, 0);
        o.SetScale(c.Scale, c.Scale);
        o.SetRotation(c.Rotation);
        CCanvas canvas(256, 192);
        ASSERT_TRUE(o.DrawDebugOverlay(canvas.Dc())) << c.What;
        const RECT& r = c.Outline;
        // A third of the length is asked for because a dotted line leaves gaps: at least 20 red
        // pixels on a 60-pixel edge.
        const int width = r.right - r.left, height = r.bottom - r.top;
        // Dotted edges on the outline's rows and columns, nothing just outside them.
        EXPECT_GE(canvas.CountRow(r.top, r.left, r.right, kRed), width / 3) << c.What;
        EXPECT_GE(canvas.CountRow(r.bottom, r.left, r.right, kRed), width / 3) << c.What;
        EXPECT_GE(canvas.CountColumn(r.left, r.top, r.bottom, kRed), height / 3) << c.What;
        EXPECT_GE(canvas.CountColumn(r.right, r.top, r.bottom, kRed), height / 3) << c.What;
        // The check is made two pixels out, which leaves one pixel of slack for rounding, and
        // spans the full canvas.
        EXPECT_EQ(0, canvas.CountRow(r.top - 2, 0, 255, kRed)) << c.What;
        EXPECT_EQ(0, canvas.CountRow(r.bottom + 2, 0, 255, kRed)) << c.What;
        EXPECT_EQ(0, canvas.CountColumn(r.left - 2, 0, 191, kRed)) << c.What;
        EXPECT_EQ(0, canvas.CountColumn(r.right + 2, 0, 191, kRed)) << c.What;
        // The solid marks start at the position and follow the turned axes.
        const bool turned = c.Rotation != 0;
        // Blue runs along the picture's x axis and green along its y axis, sampled 6 pixels from
        // (110, 80). After the quarter turn x points down and y points left, so they are found at
        // (110, 86) and (104, 80).
        EXPECT_EQ(kBlue, canvas.At(110 + (turned ? 0 : 6), 80 + (turned ? 6 : 0))) << c.What;
        EXPECT_EQ(kGreen, canvas.At(110 - (turned ? 6 : 0), 80 + (turned ? 0 : 6))) << c.What;
    }
    EXPECT_FALSE(CObject().DrawDebugOverlay(static_cast<HDC>(nullptr)));
    CManager m;
    EXPECT_FALSE(DrawObjectDebugOverlay(nullptr, &m, 1));
}

TEST(ScreenObject, LayerBasesSortAsUnsigned) {
    // The layer sets the high byte and the priority fills the low 24 bits, so even the largest
    // background priority stays below the next layer. The top layer starts at 0xFE000000, which
    // would be negative in a signed comparison and sort first.
    const uint32_t bg = CManager::GetDrawPriority(0x00, 0xFFFFFF);
    const uint32_t mid = CManager::GetDrawPriority(0x10, 5);
    const uint32_t front = CManager::GetDrawPriority(0x20, 0);
    const uint32_t top = CManager::GetDrawPriority(0x30, 1);
    EXPECT_EQ(0xFFFFFFu, bg);
    EXPECT_EQ(0x04000005u, mid);
    EXPECT_EQ(0x06000000u, front);
    EXPECT_EQ(0xFE000001u, top);
    EXPECT_LT(bg, mid);
    EXPECT_LT(mid, front);
    EXPECT_LT(front, top);
    EXPECT_EQ(0x00000001u, CManager::GetDrawPriority(0, 0xFF000001));  // only the low 24 bits count
}

class ModuleTest : public ::testing::Test {
protected:
    // A failed assertion here ends the test before its body runs, so the bodies can rely on a live
    // manager.
    void SetUp() override { ASSERT_HRESULT_SUCCEEDED(MakeLive(m)); }
    CManager m;
};

TEST_F(ModuleTest, AddModuleRefusesAndOrders) {
    CObject o;
    CProbeModule* a = NewProbe(m, 1, 0);
    CProbeModule* b = NewProbe(m, 2, 0);
    CProbeModule* c = NewProbe(m, 3, 0);
    c->SetUpdateOrder(5);
    // Module a keeps the filter order it was made with, and is expected between c at 0 and b at 9.
    c->SetFilterOrder(0);
    b->SetFilterOrder(9);
    EXPECT_HRESULT_FAILED(o.AddModule(1, nullptr));
    // Modules are attached as c, a, b with falling keys, so neither the key order b, a, c nor the
    // update order a, b, c can come out right by mere attach order.
    ASSERT_HRESULT_SUCCEEDED(o.AddModule(30, c));
    ASSERT_HRESULT_SUCCEEDED(o.AddModule(20, a));
    ASSERT_HRESULT_SUCCEEDED(o.AddModule(10, b));
    CProbeModule* spare = NewProbe(m, 9, 9);
    EXPECT_HRESULT_FAILED(o.AddModule(20, spare));  // key taken; the caller keeps the module
    spare->Release();
    EXPECT_HRESULT_FAILED(o.AddModule(40, a));                   // already attached
    EXPECT_EQ(a, o.FindModule(20));
    EXPECT_EQ(&o, a->GetOwner());

    std::vector<int> log;
    a->Log = b->Log = c->Log = &log;
    ASSERT_HRESULT_SUCCEEDED(o.Update(16));
    EXPECT_EQ((std::vector<int>{1, 2, 3}), log);  // update order 0, 0 (attach order), then 5
    EXPECT_EQ(std::vector<CModule*>({b, a, c}), o.ModulesByKey());
    EXPECT_EQ(std::vector<CModule*>({c, a, b}), o.ModulesInFilterOrder());
    o.RemoveAllModules();
    EXPECT_TRUE(o.ModulesByKey().empty());
}

TEST_F(ModuleTest, FinishedModuleLeavesAfterItsOwnUpdate) {
    CObject o;
    const int deleted = CProbeModule::Deleted;
    CProbeModule* a = NewProbe(m, 1, 0);
    CProbeModule* b = NewProbe(m, 2, 0);
    std::vector<int> log;
    a->Log = b->Log = &log;
    a->FinishAfterUpdate = true;
    o.AddModule(1, a);
    o.AddModule(2, b);
    // The object deletes the finished module inside this call, so a must not be used afterwards.
    ASSERT_HRESULT_SUCCEEDED(o.Update(16));
    // Module b is still updated in the same pass: removing a while walking the modules must not
    // skip the one after it.
    EXPECT_EQ((std::vector<int>{1, 2}), log);
    EXPECT_EQ(nullptr, o.FindModule(1));
    EXPECT_EQ(deleted + 1, CProbeModule::Deleted);
}

TEST_F(ModuleTest, FilterModulesAreAskedForDirtyRectsOnlyWhenDetached) {
    CObject o;
    o.SetSize(64, 64);
    CProbeModule* filter = NewProbe(m, 1, 0);
    filter->Category = kCategoryFilter;
    filter->DirtyAnswer = kDirtyRect;
    filter->Dirty = RECT{1, 2, 3, 4};
    CProbeModule* mover = NewProbe(m, 2, 0);
    mover->DirtyAnswer = kDirtyNone;
    o.AddModule(1, filter);
    o.AddModule(2, mover);
    o.AddDirtyRect(nullptr);
    o.Update(16);
    EXPECT_EQ(0, filter->DirtyAsked);
    EXPECT_GE(mover->DirtyAsked, 1);

    // Detaching asks the filter for its dirty rectangle once and clears its owner. The module then
    // belongs to the caller, hence the Release at the end; a second detach finds nothing and
    // answers false.
    ASSERT_TRUE(o.DetachModule(filter));
    EXPECT_EQ(1, filter->DirtyAsked);
    EXPECT_EQ(nullptr, filter->GetOwner());
    EXPECT_FALSE(o.DetachModule(filter));
    filter->Release();
}

TEST_F(ModuleTest, ReleaseTwiceDeletesOnce) {
    const int deleted = CProbeModule::Deleted;
    CProbeModule* a = NewProbe(m, 1, 0);
    a->Release();
    EXPECT_EQ(deleted + 1, CProbeModule::Deleted);
    // The creator is taken out before the module is deleted, so the same object cannot
    // call it again; a second release of a module that is still alive does nothing.
    CProbeModule keep;
    // This probe was made directly on the stack and has no creator to delete it, so the count must
    // not move.
    keep.Release();
    keep.Release();
    EXPECT_EQ(deleted + 1, CProbeModule::Deleted);
    CModule* owned = m.CreateModule(CProbeModule::kType);
    owned->Release();
    owned = nullptr;
    EXPECT_EQ(deleted + 2, CProbeModule::Deleted);
}

TEST_F(ModuleTest, RecordRoundTripAndDamage) {
    CProbeModule* a = NewProbe(m, 0x11223344, 0x55667788);
    a->SetKey(3);
    a->SetFilterOrder(4);
    a->SetUpdateOrder(5);
    // The record is 18 bytes of framing around the probe's two 32-bit parameters, 26 in all.
    std::vector<uint8_t> record(a->GetRecordSize());
    ASSERT_EQ(26u, record.size());
    uint8_t* w = record.data();
    uint32_t room = static_cast<uint32_t>(record.size());
    ASSERT_HRESULT_SUCCEEDED(a->WriteRecord(&w, &room));
    EXPECT_EQ(0u, room);
    uint32_t small = 20;
    // The successful write moved the cursor to the end of the buffer, so it is set back before the
    // next try.
    w = record.data();
    EXPECT_EQ(E_FAIL, a->WriteRecord(&w, &small));

    // Each call gets its own copy of the bytes, a fresh module and a separate length, so the
    // length can claim less than the buffer holds.
    auto read = [&](std::vector<uint8_t> bytes, uint32_t length) {
        CProbeModule b;
        const uint8_t* r = bytes.data();
        HRESULT hr = b.ReadRecord(&r, &length);
        if (SUCCEEDED(hr)) {
            EXPECT_EQ(3u, b.GetKey());
            EXPECT_EQ(5u, b.GetUpdateOrder());
            EXPECT_EQ(0x55667788u, b.B);
        }
        return hr;
    };
    EXPECT_EQ(S_OK, read(record, 26));
    std::vector<uint8_t> param = record;
    // Byte 17 lies among the parameters. The checksum at the end is left as it was, so one flipped
    // bit is enough for a refusal.
    param[17] ^= 0x01;
    EXPECT_EQ(static_cast<HRESULT>(0x8007049C), read(param, 26));
    std::vector<uint8_t> tag = record;
    tag[0] = 'X';
    EXPECT_EQ(static_cast<HRESULT>(0x8007049C), read(tag, 26));
    // Short input answers E_FAIL, unlike damage. 10 bytes do not even cover the framing, and 25
    // are one short of the whole record although the buffer holds all 26.
    EXPECT_EQ(E_FAIL, read(record, 10));
    EXPECT_EQ(E_FAIL, read(record, 25));
    a->Release();
}

TEST(ObjectManager, InitializeStates) {
    CManager m;
    // Missing graphics is not an error: the call succeeds, but the manager stays unready and
    // creates no objects. A zero size, a missing controller or a zero last argument is refused
    // outright.
    EXPECT_EQ(S_OK, m.Initialize(1280, 720, FakeController(), nullptr, 10));
    EXPECT_FALSE(m.IsReady());
    EXPECT_EQ(nullptr, m.CreateObject(1, 0, 0, L"x"));
    EXPECT_EQ(E_INVALIDARG, m.Initialize(0, 720, FakeController(), FakeGraphics(), 10));
    EXPECT_EQ(E_INVALIDARG, m.Initialize(1280, 720, nullptr, FakeGraphics(), 10));
    EXPECT_EQ(E_INVALIDARG, m.Initialize(1280, 720, FakeController(), FakeGraphics(), 0));
    EXPECT_FALSE(m.IsReady());
    // The same manager can still be initialized after the earlier attempts, and factories 0 and 1
    // are then already registered.
    ASSERT_EQ(S_OK, m.Initialize(1280, 720, FakeController(), FakeGraphics(), 10));
    EXPECT_TRUE(m.IsReady());
    EXPECT_NE(nullptr, m.GetModuleFactory(0));
    EXPECT_NE(nullptr, m.GetModuleFactory(1));
    // A taken type answers E_FAIL, a null factory E_INVALIDARG.
    EXPECT_EQ(E_FAIL, m.RegisterModuleFactory(0, ProbeFactory));
    EXPECT_EQ(E_INVALIDARG, m.RegisterModuleFactory(50, nullptr));
    m.Release();
    EXPECT_FALSE(m.IsReady());
    EXPECT_EQ(nullptr, m.GetModuleFactory(0));
}

TEST(ObjectManager, UnregisteredModuleTypeIsReported) {
    CManager m;
    ASSERT_HRESULT_SUCCEEDED(MakeLive(m));
    // The collector is made before the call whose report it has to catch.
    CReportCollector reports;
    EXPECT_EQ(nullptr, m.CreateModule(101));  // a filter class that is not in the table
    EXPECT_TRUE(reports.Saw(L"Type=101"));
}

TEST(ObjectManager, CreateReuseFindAndDelete) {
    CManager m;
    ASSERT_HRESULT_SUCCEEDED(MakeLive(m));
    // The callback below captures nothing, so its log has to be static; it is cleared because a
    // static outlives one run of the test.
    static std::vector<std::pair<uint32_t, uint32_t>> calls;
    calls.clear();
    // The priority keeps its low 24 bits, 0x12345678 becoming 0x345678. Of the flags 0x411 the 0x1
    // is dropped, and a null name becomes "unknown".
    CObject* a = m.CreateObject(100, 0x12345678, 0x10 | 0x400 | 0x1, nullptr);
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(L"unknown", a->GetName());
    EXPECT_EQ(0x410u, a->GetAttributes() & ~kAttrVisible);  // layer and never-saved bits only
    EXPECT_TRUE(a->IsVisible());
    EXPECT_EQ(0x345678u, a->GetPriority());
    a->SetUserCallback([](CObject* o, uint32_t code, uint32_t) { calls.push_back({o->GetKey(), code}); }, 0);

    EXPECT_EQ(nullptr, m.CreateObject(100, 1, 0, L"again"));
    // With the reuse flag the taken key gives back the same object, and the new layer and priority
    // replace the old ones.
    CObject* reused = m.CreateObject(100, 7, kCreateReuse | 0x30, L"again");
    EXPECT_EQ(a, reused);
    EXPECT_EQ(0x30u, a->GetAttributes() & kLayerMask);
    EXPECT_EQ(7u, a->GetPriority());

    for (uint32_t key : {101u, 102u, 200u}) ASSERT_NE(nullptr, m.CreateObject(key, 0, 0, L"o"));
    // The end of the range is exclusive: 102 to 102 is empty and answers false, while 100 to 102
    // deletes 100 and 101.
    EXPECT_FALSE(m.DeleteObjectsInRange(102, 102));
    EXPECT_TRUE(m.DeleteObjectsInRange(100, 102));
    EXPECT_EQ(nullptr, m.FindObject(100));
    EXPECT_EQ(nullptr, m.FindObject(101));
    EXPECT_NE(nullptr, m.FindObject(102));
    // The log holds keys, not pointers, because the object behind a is gone by now.
    EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{100, 1}, {100, 2}}), calls);
    EXPECT_TRUE(m.DeleteObjectByKey(200));
    EXPECT_FALSE(m.DeleteObjectByKey(200));
    m.DeleteAllObjects();
    EXPECT_TRUE(m.Objects().empty());
}

TEST(ObjectManager, PresetModuleFollowsItsSet) {
    CManager m;
    ASSERT_HRESULT_SUCCEEDED(MakeLive(m));
    CObject* o = m.CreateObject(1, 0, 0, L"o");
    ASSERT_NE(nullptr, o);
    CModule* preset = m.CreateModule(1);
    ASSERT_NE(nullptr, preset);
    const uint32_t number = 7;
    // The preset's parameter is a single 4-byte set number, and any other size, such as 3, is
    // refused.
    ASSERT_TRUE(preset->SetParams(&number, 4));
    EXPECT_FALSE(preset->SetParams(&number, 3));
    ASSERT_HRESULT_SUCCEEDED(o->AddModule(1, preset));
    // Starting succeeds although set 7 does not exist yet; until it does, the module reports
    // nothing dirty and counts as a filter.
    ASSERT_HRESULT_SUCCEEDED(preset->Start());
    wchar_t text[CModule::kDescribeUnits];
    ASSERT_TRUE(preset->Describe(text));
    EXPECT_STREQ(L"Preset=7(not found)", text);
    RECT r;
    EXPECT_EQ(kDirtyNone, preset->GetDirtyRect(&r));
    EXPECT_EQ(kCategoryFilter, preset->GetCategory());

    // The preset finds the new set by its number without being started again. A second set with
    // the same number is refused.
    CPresetModuleSet* set = m.CreatePresetModuleSet(7);
    ASSERT_NE(nullptr, set);
    EXPECT_EQ(nullptr, m.CreatePresetModuleSet(7));
    CModule* null = m.CreateModule(0);
    EXPECT_HRESULT_FAILED(set->AddModule(1, null)) << "types below 100 are refused";
    // The refused module still belongs to the test and has to be released here.
    null->Release();
    CProbeModule* filter = NewProbe(m, 0, 0);
    filter->Category = kCategoryFilter;
    ASSERT_HRESULT_SUCCEEDED(set->AddModule(1, filter));
    EXPECT_EQ(kCategoryFilter, preset->GetCategory());
    // One animating module beside the filter is enough to turn the preset into an animating one
    // that reports its whole area dirty.
    ASSERT_HRESULT_SUCCEEDED(set->AddModule(2, NewProbe(m, 0, 0)));  // an animating module
    EXPECT_EQ(kCategoryAnimates, preset->GetCategory());
    EXPECT_EQ(kDirtyWhole, preset->GetDirtyRect(&r));

    // The set going away marks the owner wholly dirty once.
    o->Update(16);
    // The flag is cleared after an update with the set in place, so what the next update raises
    // comes from the deletion. It is cleared once more below to show that the mark is not
    // repeated.
    o->ClearStateFlags(kStateContentChanged);
    EXPECT_TRUE(m.DeletePresetModuleSet(7));
    o->Update(16);
    EXPECT_TRUE(o->GetStateFlags() & kStateContentChanged);
    o->ClearStateFlags(kStateContentChanged);
    o->Update(16);
    EXPECT_FALSE(o->GetStateFlags() & kStateContentChanged);
}
