// Commands 99 to 101 (backgrounds) and 154, 160 to 162 (character pictures): which objects
// exist afterwards, with which picture, where, and what the gallery unlocked.
#include "Common/AdvObject/AdvModule.h"
#include "Common/AdvObject/ObjectFunctions.h"
#include "Common/EffectControl/Transition/Transition.h"
#include "Common/SaveControl/GlobalSaveData.h"
#include "Common/SaveControl/LocalSceneParam.h"
#include "Common/Utilitys/PlayModes.h"
#include "Game/AdvPart/ScriptHandlers/APS_Bg.h"
#include "Game/AdvPart/ScriptHandlers/APS_BustUp.h"
#include "visualcommands/VisualFixture.h"

using namespace VisualTesting;

namespace {

using Backgrounds = VisualScript;
using Bustups = VisualScript;

// The key combines the object type with the buffer number, so bust-up 1 and background 1 can exist
// side by side, as the move and fade test needs.
uint32_t BuKey(uint32_t buffer) { return AdvObject::MakeObjectKey(AdvObject::kTypeBustup, buffer); }

TEST_F(Backgrounds, CommandNinetyNineShowsOnePictureAndUnlocksOnlyGalleryPictures) {
    // Pictures count from 1, image ids and gallery indexes from 0: picture 3 is image 10000002 and
    // index 2. Pictures 376 and 377 stand on either side of the unlock limit. Picture 0 shows
    // nothing and is not reported, while 400 is reported as not existing.
    const struct {
        int Picture;
        bool Shown;
        int Unlocked;  // gallery index unlocked, -1 none
    } cases[] = {{3, true, 2}, {376, true, 375}, {377, true, -1}, {0, false, -1}, {400, false, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Picture);
        // Unlocks must not carry over between cases: index 2, unlocked by picture 3, has to be
        // locked again when picture 376 expects index 375 alone.
        ClearCgFlags();
        CReportLines lines;
        ASSERT_EQ(Begin("100 4 1 0 5 0 0\n99 0 " + std::to_string(c.Picture) + " 0\n"), S_OK);
        ASSERT_EQ(Frame(), S_OK);
        ASSERT_TRUE(Idle());
        EXPECT_EQ(Object(4), nullptr);  // every background replaced
        AdvObject::CObject* bg = Object(1);
        ASSERT_EQ(bg != nullptr, c.Shown);
        if (bg) {
            EXPECT_EQ(bg->GetImage(), 10000000 + c.Picture - 1);
            EXPECT_FALSE(bg->IsLoadPending());  // waited for
        }
        // Locked indexes are checked as well as the unlocked one. For picture 377 this proves that
        // index 376, the one it would map to, stays locked.
        for (uint32_t index : {2u, 375u, 376u}) EXPECT_EQ(IsCgUnlocked(index), static_cast<int>(index) == c.Unlocked) << index;
        EXPECT_EQ(CReportLines::Has(L"は存在していません。"), c.Picture == 400);
    }
    // What the screen shows: the picture at the top left.
    ASSERT_EQ(Begin("99 0 7 0\n"), S_OK);
    ASSERT_EQ(Frame(), S_OK);
    ASSERT_EQ(Frame(), S_OK);
    EXPECT_TRUE(NearRgb(Screen().Rgb(1, 1), BgColour(7), 4)) << std::hex << Screen().Rgb(1, 1);
}

TEST_F(Backgrounds, CommandHundredShowsAndClearsOneSlotAndRefusesBadValues) {
    // The first four values are slot, layer, priority and picture. Slot 3 therefore gets picture
    // 2, image 10000001, in layer 2 at priority 5, and slot 5 gets picture 4, whose gallery index
    // is 3.
    ASSERT_EQ(Begin("100 3 2 5 2 0 0\n100 5 1 0 4 1 1\n"), S_OK);
    ASSERT_EQ(Frame(), S_OK);
    ASSERT_TRUE(Idle());
    ASSERT_NE(Object(5), nullptr);
    ASSERT_NE(Object(3), nullptr);
    EXPECT_EQ(Object(3)->GetImage(), 10000001);
    EXPECT_EQ(Object(3)->GetPriority(), 5u);
    EXPECT_EQ(AdvObject::GetLayerFromAttributes(Object(3)->GetAttributes()), 2u);
    EXPECT_FALSE(IsCgUnlocked(1));  // unlock 0
    EXPECT_TRUE(IsCgUnlocked(3));
    const struct {
        const char* Command;
        const wchar_t* Message;
    } refused[] = {{"100 11 1 0 2 0 0", L" bg 番号が不正です。 "},
                   {"100 3 255 0 2 0 0", L"レイヤー番号が不正です。 "},
                   {"100 3 1 0x1000000 2 0 0", L"描画優先度が不正です。 "},
                   {"100 3 1 0 999 0 0", L"指定された画像 999 が存在しません。"}};
    // Each command spoils one value: slot, layer, priority, then picture. A refusal is reported
    // but does not fail the script, so Frame still returns S_OK and the script becomes idle. Slot
    // 3 must keep its picture, which shows that the values are checked before the slot is touched.
    for (const auto& r : refused) {
        SCOPED_TRACE(r.Command);
        CReportLines lines;
        ASSERT_EQ(Begin(std::string(r.Command) + "\n"), S_OK);
        ASSERT_EQ(Frame(), S_OK);
        EXPECT_TRUE(Idle());
        EXPECT_TRUE(CReportLines::Has(r.Message));
        ASSERT_NE(Object(3), nullptr);
        EXPECT_EQ(Object(3)->GetImage(), 10000001);  // unchanged
        EXPECT_EQ(Object(11), nullptr);
    }
    ASSERT_EQ(Begin("100 3 1 0 0 0 0\n"), S_OK);  // picture 0 clears that slot only
    ASSERT_EQ(Frame(), S_OK);
    EXPECT_EQ(Object(3), nullptr);
    EXPECT_NE(Object(5), nullptr);
}

TEST_F(Backgrounds, CommandHundredOneFillsASlotWithAColourOrClearsThemAll) {
    // The order matters: 99 replaces all backgrounds, so running it after 101 would remove slot 6
    // again. The green read from the screen also shows that slot 6 is drawn over picture 2 in slot
    // 1.
    ASSERT_EQ(Begin("99 0 2 0\n101 6 1 0 0x00FF00\n"), S_OK);
    ASSERT_EQ(Frame(), S_OK);
    ASSERT_NE(Object(6), nullptr);
    ASSERT_NE(Object(1), nullptr);
    ASSERT_EQ(Frame(), S_OK);
    EXPECT_TRUE(NearRgb(Screen().Rgb(640, 360), 0x00FF00, 4)) << std::hex << Screen().Rgb(640, 360);
    ASSERT_EQ(Begin("101 0 300 0x7FFFFFFF 0\n"), S_OK);  // slot 0, whatever else
    ASSERT_EQ(Frame(), S_OK);
    EXPECT_TRUE(Idle());
    EXPECT_TRUE(m_manager.Objects().empty());
    ASSERT_EQ(Begin("101 11 1 0 0\n"), S_OK);  // the object layer refuses slot 11
    // Unlike command 100, which reports a bad slot and carries on, 101 lets the failure of the
    // object layer through. Begin still succeeds because the command runs in Frame.
    EXPECT_TRUE(FAILED(Frame()));
    EXPECT_TRUE(m_manager.Objects().empty());
}

TEST_F(Bustups, ShownAtOnceAtTheirCentrePointAndRemoved) {
    // After the fade time come groups of six: mode, buffer, picture, priority, x and y. The first
    // puts picture 1 in buffer 1 at (600, 400) with priority 7, the second puts picture 2 in
    // buffer 2 at (200, 300) with priority 8. Mode 0 in place of 1 removes the buffer's object.
    ASSERT_EQ(Begin("160:2 0 1 1 1 7 600 400 1 2 2 8 200 300\n"), S_OK);
    ASSERT_EQ(Frame(), S_OK);
    ASSERT_TRUE(Idle());
    AdvObject::CObject* first = Object(BuKey(1));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetImage(), 20000000);
    EXPECT_EQ(first->GetName(), L"bustup-1");
    EXPECT_EQ(first->GetPriority(), 7u);
    EXPECT_EQ(AdvObject::GetLayerFromAttributes(first->GetAttributes()), 2u);
    EXPECT_TRUE(first->IsVisible());
    POINT p{};
    first->GetAnchorPoint(&p);
    EXPECT_EQ(p.x, kBuCentre.x);
    EXPECT_EQ(p.y, kBuCentre.y);
    ASSERT_NE(Object(BuKey(2)), nullptr);
    EXPECT_EQ(Object(BuKey(2))->GetImage(), 20000001);
    ASSERT_EQ(Frame(), S_OK);
    // The centre point of picture 1 stands at (600, 400): the picture lies above and around it.
    const CScreenPixels screen = Screen();
    // Row 390 is inside the picture and row 405 outside it, because the anchor, not the top left
    // corner, is placed at y 400. A picture hung from its corner at (600, 400) would leave row 390
    // empty.
    EXPECT_TRUE(NearRgb(screen.Rgb(600, 390), kBuColour[0], 4)) << std::hex << screen.Rgb(600, 390);
    EXPECT_FALSE(NearRgb(screen.Rgb(600, 405), kBuColour[0], 4));
    EXPECT_TRUE(NearRgb(screen.Rgb(200, 290), kBuColour[1], 4)) << std::hex << screen.Rgb(200, 290);
    // Removing entry 1 leaves entry 2.
    ASSERT_EQ(Begin("160:1 0 0 1 0 0 0 0\n"), S_OK);
    ASSERT_EQ(Frame(), S_OK);
    EXPECT_EQ(Object(BuKey(1)), nullptr);
    EXPECT_NE(Object(BuKey(2)), nullptr);
}

TEST_F(Bustups, OneWrongEntryFailsTheWholeCommand) {
    std::string eleven = "160:11 0";
    // All eleven entries use accepted buffers and an existing picture, so their number is the one
    // thing that can make the command fail.
    for (int i = 1; i <= 11; ++i) eleven += " 1 " + std::to_string(i) + " 1 0 0 0";
    const struct {
        std::string Command;
        const wchar_t* Message;
    } cases[] = {
        {"160:2 0 1 1 1 0 0 0 1 101 2 0 0 0", L"第 2 バストアップのバッファ番号の指定が間違っています。"},
        {"160:2 0 1 1 1 0 0 0 1 0 2 0 0 0", L"第 2 バストアップのバッファ番号の指定が間違っています。"},
        {"160:2 0 1 2 0 0 0 0 1 1 1 0 0 0", L"第 1 バストアップの画像番号の指定が間違っています。"},
        {"160:2 0 1 1 1 0 0 0 1 2 9 0 0 0", L"第 2 バストアップの画像番号 9 の画像が存在していないか、破損しています。"},
        {eleven, nullptr},                    // more than ten entries
        {"160:2 0 1 1 1 0 0 0", nullptr},     // the count does not match the subtype
    };
    for (const auto& c : cases) {
        const std::string& command = c.Command;
        SCOPED_TRACE(command);
        CReportLines lines;
        ASSERT_EQ(Begin(command + "\n"), S_OK);
        EXPECT_TRUE(FAILED(Frame()));
        // In the first, second and fourth cases entry 1 is valid by itself. An empty object list
        // therefore shows that a later bad entry also keeps the earlier good one off the scene.
        EXPECT_TRUE(m_manager.Objects().empty());  // no entry shown
        if (c.Message) {
            EXPECT_TRUE(CReportLines::Has(c.Message));
        }
    }
}

TEST_F(Bustups, KeepBitKeepsTheObjectsSettings) {
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep);
        ASSERT_EQ(Begin("160:1 0 1 1 1 0 100 100\n"), S_OK);
        ASSERT_EQ(Frame(), S_OK);
        AdvObject::CObject* object = Object(BuKey(1));
        ASSERT_NE(object, nullptr);
        object->SetOpacity(100);
        object->SetColour(0x808080);
        // Mode 5 is the show bit 1 plus the keep bit 4. Picture, priority and position come from
        // the new entry in both passes. With mode 5 the opacity 100 and colour 0x808080 survive;
        // with mode 1 they return to 255 and white.
        ASSERT_EQ(Begin(std::string("160:1 0 ") + (keep ? "5" : "1") + " 1 2 3 300 200\n"), S_OK);
        ASSERT_EQ(Frame(), S_OK);
        // The same object must be reused, not replaced: the checks below go on using the old
        // pointer, and a new object could not show whether settings were kept.
        ASSERT_EQ(Object(BuKey(1)), object);
        EXPECT_EQ(object->GetImage(), 20000001);
        EXPECT_EQ(object->GetPriority(), 3u);
        POINT p{};
        object->GetPosition(&p);
        EXPECT_EQ(p.x, 300);
        EXPECT_EQ(object->GetOpacity(), keep ? 100 : 255);
        EXPECT_EQ(object->GetColour(), keep ? 0x808080u : 0xFFFFFFu);
        // Clears the bust-ups so that the second pass starts with a new object instead of the one
        // changed here.
        ASSERT_EQ(Begin("161 0\n"), S_OK);
        ASSERT_EQ(Frame(), S_OK);
        EXPECT_EQ(Object(BuKey(1)), nullptr);
    }
}

// The counter lives outside the probe because the factory creates the instance. It is reset before
// the failing calls, so the final count of 1 also proves that those started nothing.
int g_emoteStarts = 0;
class CEmoteProbe : public AdvObject::CModule_Null {
public:
    HRESULT Start() override {
        ++g_emoteStarts;
        return S_OK;
    }
    uint32_t GetTypeId() const override { return kBustupEmoteModuleType; }
};

// No factory of the emote's module type is registered: the bust-up stays as it was. Given one,
// the module is attached under its key and started.
TEST_F(Bustups, EmoteAttachesAndStartsItsModuleOnlyWhenItsTypeIsRegistered) {
    ASSERT_EQ(Begin("160:1 0 1 1 1 0 600 400\n"), S_OK);
    ASSERT_EQ(Frame(), S_OK);
    AdvObject::CObject* object = Object(BuKey(1));
    ASSERT_NE(object, nullptr);
    g_emoteStarts = 0;
    // The failing calls must come before the registration, after which this path can no longer be
    // reached. The null object gives E_INVALIDARG even while the type is unregistered, so it is
    // told apart from a missing factory.
    EXPECT_EQ(BustupEmote(&m_manager, object), E_FAIL);
    EXPECT_EQ(object->FindModule(kBustupEmoteModuleKey), nullptr);
    EXPECT_EQ(BustupEmote(&m_manager, nullptr), E_INVALIDARG);
    ASSERT_EQ(m_manager.RegisterModuleFactory(kBustupEmoteModuleType, AdvObject::ModuleFactoryOf<CEmoteProbe>), S_OK);
    EXPECT_EQ(BustupEmote(&m_manager, object), S_OK);
    AdvObject::CModule* module = object->FindModule(kBustupEmoteModuleKey);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->GetTypeId(), kBustupEmoteModuleType);
    EXPECT_EQ(g_emoteStarts, 1);
}

TEST_F(Bustups, UnderAFadeTheOldGoAndTheNewComeInOneFrameAfterTheCapture) {
    ASSERT_EQ(Begin("160:1 0 1 1 1 0 600 400\n"), S_OK);
    ASSERT_EQ(Frame(), S_OK);
    ASSERT_NE(Object(BuKey(1)), nullptr);
    // The first group removes buffer 1 and the second shows picture 2 in buffer 2. Both changes
    // have to wait until the new picture is loaded and the old scene captured, or the fade would
    // start from the wrong image.
    ASSERT_EQ(Begin("160:2 40000 0 1 0 0 0 0 1 2 2 0 200 300\n"), S_OK);
    ASSERT_EQ(Frame(), S_OK);
    // Waiting for the new picture: the old one still shows, the new one not yet.
    ASSERT_NE(Object(BuKey(1)), nullptr);
    ASSERT_NE(Object(BuKey(2)), nullptr);
    EXPECT_FALSE(Object(BuKey(2))->IsVisible());
    // Loading takes no fixed number of frames, so the test waits for the fade task to appear. From
    // there the timing is exact: the old object is still present now, and the swap happens in the
    // very next frame.
    ASSERT_TRUE(RunUntilLoaded([&] { return m_adventure->TransitionTask != nullptr; }));
    const auto* fade = dynamic_cast<CTWork_Trans_CrossFade*>(m_adventure->TransitionTask->Work);
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(fade->Duration, 30000u);  // 40000 capped
    EXPECT_EQ(m_adventure->TransitionTask->DrPrio(), kBustupFadeDrawPriority);
    EXPECT_NE(Object(BuKey(1)), nullptr);  // the capture sees the old scene
    ASSERT_EQ(Frame(), S_OK);
    EXPECT_EQ(Object(BuKey(1)), nullptr);
    ASSERT_NE(Object(BuKey(2)), nullptr);
    EXPECT_TRUE(Object(BuKey(2))->IsVisible());
    POINT p{};
    Object(BuKey(2))->GetPosition(&p);
    EXPECT_EQ(p.x, 200);
    EXPECT_EQ(p.y, 300);
    EXPECT_FALSE(Idle());
    ASSERT_EQ(Frame(16, 0x1), S_OK);  // a click ends the fade
    // The fade would last 30000, so becoming idle within the small bound of 3 is possible only
    // because the click cuts it short.
    EXPECT_TRUE(RunUntil([&] { return Idle(); }, 3));
    EXPECT_EQ(m_adventure->TransitionTask, nullptr);
}

TEST_F(Bustups, AFadeWhileATransitionRunsChangesAtOnce) {
    // The transition of 20000 is still running when the bust-up command asks for a fade of 500.
    // Being idle after two frames shows that the script waits for neither, and the object is
    // visible at once.
    ASSERT_EQ(Begin("132 0 0 0 0 20000\n160:1 500 1 1 1 0 600 400\n"), S_OK);
    CReportLines lines;
    ASSERT_EQ(Frame(), S_OK);
    ASSERT_EQ(Frame(), S_OK);
    EXPECT_TRUE(Idle());
    ASSERT_NE(Object(BuKey(1)), nullptr);
    EXPECT_TRUE(Object(BuKey(1))->IsVisible());
    EXPECT_TRUE(CReportLines::Has(L"既にトランジションが動作中の為、フェードを行いません。"));
}

TEST_F(Bustups, ClearingUnderAFadeWaitsForIt) {
    // With fade time 0 the first command finishes at once, so 161 starts its fade of 100 in the
    // same frame. Buffer 100 is the highest accepted number, since 101 is refused, and must be
    // cleared along with buffer 1.
    ASSERT_EQ(Begin("160:2 0 1 1 1 0 600 400 1 100 2 0 10 10\n161 100\n"), S_OK);
    ASSERT_EQ(Frame(), S_OK);  // shown, then the fade starts
    ASSERT_NE(m_adventure->TransitionTask, nullptr);
    EXPECT_NE(Object(BuKey(100)), nullptr);
    ASSERT_EQ(Frame(), S_OK);  // cleared under the fade
    EXPECT_EQ(Object(BuKey(1)), nullptr);
    EXPECT_EQ(Object(BuKey(100)), nullptr);
    EXPECT_FALSE(Idle());
    EXPECT_TRUE(RunUntil([&] { return Idle(); }));
}

TEST_F(Bustups, MovedAndFadedByTheObjectCommands) {
    // On a black fill: bust-up 1 at (600, 400), moved to (700, 380) and faded to 128 in 200 ms.
    ASSERT_EQ(Begin("101 1 1 0 0\n160:1 0 1 1 1 0 600 400\n155 2 1 1 200 0 700 380 0 0\n156 2 1 2 200 0 128\n"
                    "159 2 1 1 0\n159 2 1 2 0\n"),
              S_OK);
    ASSERT_TRUE(RunUntil([&] { return Idle(); }));
    ASSERT_EQ(Frame(), S_OK);
    AdvObject::CObject* object = Object(BuKey(1));
    ASSERT_NE(object, nullptr);
    const AdvObject::SDrawValues drawn = object->GetDrawValues();
    EXPECT_EQ(drawn.Position.x, 700);
    EXPECT_EQ(drawn.Position.y, 380);
    EXPECT_EQ(drawn.Opacity, 128);
    const CScreenPixels screen = Screen();
    // Expected colour at opacity 128 over black, which adds nothing: each channel is multiplied by
    // 128 and divided by 255, so 200 becomes 100. Red is shifted down without a mask, so the
    // source colour must have no bits above the lower 24.
    const uint32_t half = (((kBuColour[0] >> 16) * 128 / 255) << 16) | ((((kBuColour[0] >> 8) & 0xFF) * 128 / 255) << 8) |
                          ((kBuColour[0] & 0xFF) * 128 / 255);
    EXPECT_TRUE(NearRgb(screen.Rgb(700, 370), half, 6)) << std::hex << screen.Rgb(700, 370);
    EXPECT_TRUE(NearRgb(screen.Rgb(600, 390), 0, 4)) << std::hex << screen.Rgb(600, 390);  // gone from there
}

TEST_F(Bustups, AlignmentIsStoredInTheSceneRecord) {
    // The horizontal value fills the low two bits and the vertical one the next two: 2 and 1 give
    // 2 + 4 = 6, 1 and 2 give 1 + 8 = 9. The values 5 and 7 do not fit and store 0. As the record
    // holds 9 by then, this proves a write and not a skipped command.
    const struct {
        int H, V;
        uint32_t Stored;
    } cases[] = {{2, 1, 6}, {1, 2, 9}, {5, 7, 0}};
    for (const auto& c : cases) {
        ASSERT_EQ(Begin("162 " + std::to_string(c.H) + " " + std::to_string(c.V) + "\n"), S_OK);
        ASSERT_EQ(Frame(), S_OK);
        ASSERT_NE(Root()->SceneRecord, nullptr);
        EXPECT_EQ(Root()->SceneRecord->GetBustupAlignment(), c.Stored) << c.H << "," << c.V;
    }
}

TEST_F(Bustups, ObjectBustupModeAnchorsAnObjectAtItsPicturesCentre) {
    // Object 4 of type native shows bust-up picture 2, object 5 a background.
    ASSERT_EQ(Begin("140 0 4 2 0 0 0 16 32 0 255 0xFFFFFF 1\n151 0 4 2 2 0\n140 0 5 2 0 0 0 4 4 0 255 0xFFFFFF 1\n"
                    "151 0 5 1 2 0\n154 0 4\n154 0 5\n154 0 0\n"),
              S_OK);
    CReportLines lines;
    ASSERT_EQ(Frame(), S_OK);
    ASSERT_TRUE(Idle());
    AdvObject::CObject* object = Object(AdvObject::MakeObjectKey(0, 4));
    ASSERT_NE(object, nullptr);
    POINT p{};
    object->GetAnchorPoint(&p);
    EXPECT_EQ(p.x, kBuCentre.x);
    EXPECT_EQ(p.y, kBuCentre.y);
    EXPECT_EQ(object->GetAlignment(), 15u);
    // Comparing with the whole mask requires both trim bits; a test for nonzero would pass with
    // one.
    EXPECT_EQ(object->GetAttributes() & (AdvObject::kAttrTrimH | AdvObject::kAttrTrimV),
              AdvObject::kAttrTrimH | AdvObject::kAttrTrimV);
    EXPECT_TRUE(CReportLines::Has(L"の画像はバストアップ用ではありません。"));
    EXPECT_TRUE(CReportLines::Has(L"ID に 0 を指定することはできません。"));
    AdvObject::CObject* bg = Object(AdvObject::MakeObjectKey(0, 5));
    ASSERT_NE(bg, nullptr);
    // The refused object must keep its trim bit clear, so the picture is checked before the
    // attributes are changed.
    EXPECT_EQ(bg->GetAttributes() & AdvObject::kAttrTrimH, 0u);
}

}  // namespace
