// The extras: the gallery table's rules on the global save's picture flags, the common items,
// the extras part with its room switches, the picture gallery (cells, paging) and the picture
// viewer (fades, scroll, variations, viewed marks), in process on a device.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/DirectGraphics/TaskRenderDevice.h"
#include "Common/SaveControl/GlobalSaveData.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/Utilitys/Utility.h"
#include "Common/main.h"
#include "Game/AppendixPart/AppendixCommon.h"
#include "Game/AppendixPart/AppendixPart.h"
#include "Game/AppendixPart/Rm/AppendixRm.h"
#include "Game/AppendixPart/Cg/AppendixCg.h"
#include "Game/AppendixPart/Cg/AppendixCgViewer.h"
#include "Game/AppendixPart/Cg/CgTable.h"
#include "Game/TitlePart/TitlePart.h"
#include "Lib/app/InputPlus.h"
#include "common/DeviceFixture.h"
#include "common/OnePackWriter.h"
#include "common/TestSupport.h"
#include "common/WagWriter.h"

namespace {

// ---- Pictures of the tests: flat colours where the screens' parts lie.
constexpr uint32_t kBackground = 0x302050;
constexpr uint32_t kBackButton = 0xC04040;
constexpr uint32_t kFrame = 0x808080;
constexpr uint32_t kCategory = 0x2060A0;
// One flat colour for a whole sheet: a shot can tell which category's sheet a cell was drawn from,
// but not which cell of that sheet.
constexpr uint32_t kThumbColour[3] = {0x20C020, 0xC0C020, 0x20C0C0};  // one per category page
constexpr uint32_t kTallTop = 0xE0E0E0;   // picture 87: 64 x 900, white above y 100
constexpr uint32_t kTallBody = 0xE04080;  // and pink below
constexpr uint32_t kSmall = 0x40E0E0;     // every other picture: 64 x 64

// Pixels are four bytes each in the order red, green, blue, alpha. Alpha is 0xFF throughout, so
// with the default colour the picture is opaque black, not transparent.
SWagRgbaPicture Blank(uint32_t width, uint32_t height, uint32_t rgb = 0) {
    SWagRgbaPicture picture;
    picture.Width = width;
    picture.Height = height;
    picture.Pixels.assign(static_cast<size_t>(width) * height * 4, 0);
    for (size_t i = 0; i < picture.Pixels.size(); i += 4) {
        picture.Pixels[i] = rgb >> 16 & 0xFF, picture.Pixels[i + 1] = rgb >> 8 & 0xFF;
        picture.Pixels[i + 2] = rgb & 0xFF, picture.Pixels[i + 3] = 0xFF;
    }
    return picture;
}

// Nothing is clipped: the rectangle must lie wholly inside the picture, or the index runs into the
// next row or past the end of Pixels.
void Fill(SWagRgbaPicture& picture, int x0, int y0, int w, int h, uint32_t rgb) {
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) {
            // The cast comes first so that the whole index is computed in size_t. In a picture
            // 1024 wide, x 2 and y 1 give (1024 + 2) * 4 = byte 4104.
            uint8_t* p = &picture.Pixels[(static_cast<size_t>(y) * picture.Width + x) * 4];
            p[0] = rgb >> 16 & 0xFF, p[1] = rgb >> 8 & 0xFF, p[2] = rgb & 0xFF, p[3] = 0xFF;
        }
}

// Pictures go in by their place in the vector, so that place is the number they are drawn by:
// element 87 of the backgrounds becomes picture 87.
std::vector<uint8_t> WagOf(const std::vector<SWagRgbaPicture>& pictures) {
    CWagWriter writer;
    for (const SWagRgbaPicture& picture : pictures) {
        SWagSourceContent content;
        content.Image = picture;
        content.ImageAlpha = true;
        writer.Add(content);
    }
    std::vector<uint8_t> bytes;
    writer.Build(bytes, nullptr);
    return bytes;
}

// An ASSERT that fails in here only leaves this function, so the caller has to look at
// HasFatalFailure before it goes on, as SetUp does.
void PutExtrasPictures(const CTempFolder& data) {
    SWagRgbaPicture atlas = Blank(1024, 272);
    Fill(atlas, 784, 0, 153, 35, kBackButton);
    Fill(atlas, 784, 40, 153, 35, 0xFF8080);
    Fill(atlas, 464, 0, 313, 75, 0x4040C0);  // both room buttons
    Fill(atlas, 0, 0, 296, 64, 0xA0A0A0);    // the gallery's plate
    ASSERT_TRUE(PutDataFile(data, L"gd\\ApxCommon.wag", WagOf({atlas, Blank(1024, 1024, kBackground)})));
    SWagRgbaPicture parts = Blank(1024, 616);
    Fill(parts, 304, 80, 221, 129, kFrame);
    Fill(parts, 0, 344, 624, 256, kCategory);
    ASSERT_TRUE(PutDataFile(data, L"gd\\ApxCg.wag", WagOf({parts})));
    // Each sheet holds ten cells of 200 x 113, five across and two down, hence 1000 x 226.
    ASSERT_TRUE(PutDataFile(data, L"gd\\ApxCgThumb.wag",
                            WagOf({Blank(1000, 226, kThumbColour[0]), Blank(1000, 226, kThumbColour[1]),
                                   Blank(1000, 226, kThumbColour[2])})));
    // 103 pictures give the numbers 0 to 102, enough for entry 0 of the first category (87 to
    // 102). Higher ids, such as 326, are only unlocked in these tests and not opened in the
    // viewer.
    std::vector<SWagRgbaPicture> backgrounds(103, Blank(64, 64, kSmall));
    // At 900 rows this picture is 180 taller than the 720 of the screen, which is what makes the
    // viewer scroll. The two colours show which end of it is on screen.
    backgrounds[87] = Blank(64, 900, kTallBody);
    Fill(backgrounds[87], 0, 0, 64, 100, kTallTop);
    ASSERT_TRUE(PutDataFile(data, L"bg0000.wag", WagOf(backgrounds)));
    ASSERT_TRUE(PutDataFile(data, L"gd\\ApxRm.wag", WagOf({Blank(1024, 1024)})));
}

void UnlockPictures(std::initializer_list<uint32_t> ids) {
    for (uint32_t id : ids) UnlockCg(id);
}

}  // namespace

// ---- The gallery table -------------------------------------------------------------------------

TEST(CgTable, VariationsOpenWhenAllTheirPicturesWereSeenAndAreNewUntilViewed) {
    // The picture flags live in the global save, which the tests of this process share, so the
    // test clears them before it starts and again at its end.
    ResetGlobalSave();
    const SCgCategory* first = GetCgCategory(0);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->PageCount, 1u);
    EXPECT_EQ(first->Pages[0].EntryCount, 10u);
    EXPECT_EQ(GetCgCategory(2)->Pages[0].EntryCount, 2u);
    {
        CReportRecorder reports;
        EXPECT_EQ(GetCgCategory(3), nullptr);
        EXPECT_TRUE(CReportRecorder::Contains(L"error"));
    }
    const SCgEntry* entry = &first->Pages[0].Entries[5];  // 161-166, then 158-160
    // Six pictures (161 to 166) and three (158 to 160) make nine, which puts 158 at index 6: the
    // order is the table's, not that of the ids.
    EXPECT_EQ(GetCgVariationCount(entry), 9u);
    EXPECT_EQ(entry->Pictures[6], 158u);
    EXPECT_EQ(GetCgVariationCount(&GetCgCategory(1)->Pages[0].Entries[2]), 27u);  // 230-245, 255, 256, 246-254

    // Two pictures per variation: a variation opens only when both were seen.
    SCgEntry pair = {CG_TYPE_VERTICAL, -1, {10, 11, 12, 13}};
    // Ids 10 and 11 form variation 0, 12 and 13 form variation 1. The places left out of the
    // initializer are zero and do not count.
    EXPECT_EQ(GetCgVariationCount(&pair), 2u);
    // One picture from each variation: neither is complete, so nothing opens yet, although both
    // ids are seen.
    UnlockPictures({10, 13});
    EXPECT_FALSE(IsCgVariationUnlocked(&pair, 0));
    EXPECT_FALSE(IsCgEntryUnlocked(&pair));
    EXPECT_TRUE(IsCgVariationNew(&pair, 0));  // some picture seen and not viewed
    UnlockPictures({12});
    EXPECT_TRUE(IsCgVariationUnlocked(&pair, 1));
    // One open variation is enough to open the entry; variation 0 still lacks picture 11.
    EXPECT_TRUE(IsCgEntryUnlocked(&pair));
    EXPECT_EQ(CountCgUnlockedVariations(&pair), 1u);
    EXPECT_FALSE(IsCgVariationUnlocked(&pair, 2));  // past the end
    SetCgVariationViewed(&pair, 1);
    // Marking variation 1 marks both of its pictures and leaves those of variation 0 alone.
    EXPECT_TRUE(IsCgViewed(12) && IsCgViewed(13));
    EXPECT_FALSE(IsCgViewed(10));
    EXPECT_FALSE(IsCgVariationNew(&pair, 1));
    EXPECT_TRUE(IsCgEntryNew(&pair));  // picture 10 is still new
    SetCgVariationViewed(&pair, 0);
    // Picture 11 was never unlocked, so it does not count as new. With 10, 12 and 13 viewed,
    // nothing new is left in the entry.
    EXPECT_FALSE(IsCgEntryNew(&pair));
    SetCgVariationViewed(&pair, 7);  // nothing for an invalid variation
    ResetGlobalSave();
}

// ---- The common items --------------------------------------------------------------------------

class CommonItemsTest : public testing::Test {
protected:
    // The UI root has to exist before GetUIRoot and before an item can be created on it. The root
    // item's procedure only returns 0, so notices reach the common items through Notice and not by
    // way of the root.
    void SetUp() override {
        ASSERT_TRUE(InitUIRoot());
        control = GetUIRoot();
        ASSERT_EQ(CreateRoomRootItem(control, &root, [](GsUIF::CItem*, uint32_t, void*, void*) { return 0; }, this),
                  S_OK);
    }
    // The common items belong to the control of the UI root, so they are let go before the root
    // is.
    void TearDown() override {
        items.Release();
        ReleaseUIRoot();
    }
    // A button notice as its parent receives it.
    bool Notice(GsUIF::CItem* button, uint32_t code, int32_t* out) {
        // The result tells whether the common items took the notice; the answer to the sender goes
        // to out, which stays untouched when the notice is left to the room.
        GsUIF::SNotice notice = {code, button};
        return items.HandleItemNotice(root, GsUIF::UIM_NOTIFY, &notice, this, out);
    }
    GsUIF::CControl* control = nullptr;
    GsUIF::CItem* root = nullptr;
    // Declared before the items that are set up with its address: members are destroyed in reverse
    // order, so the resources outlast them.
    CAppendixCommonRes resources;
    CAppendixCommonItems items;
};

TEST_F(CommonItemsTest, ButtonsDecisionsAndPointerMark) {
    EXPECT_EQ(root->GetId(), APX_ITEM_ROOT);
    EXPECT_TRUE(root->IsDisabled());
    {
        CReportRecorder reports;
        // Each refusal comes back as E_INVALIDARG with no lasting effect: the same items object is
        // set up successfully right after this block.
        EXPECT_EQ(items.Setup(&resources, 2, control, root), E_INVALIDARG);
        EXPECT_EQ(items.Setup(nullptr, 0, control, root), E_INVALIDARG);
        EXPECT_EQ(CreateRoomRootItem(control, nullptr, nullptr, this), E_INVALIDARG);
    }
    ASSERT_EQ(items.Setup(&resources, APX_ROOM_GALLERY, control, root), S_OK);
    ASSERT_NE(items.Back().Item, nullptr);
    EXPECT_EQ(items.Back().Item->GetAbsoluteX(), 1062);
    EXPECT_EQ(items.Room().Item->GetAbsoluteX(), 909);
    EXPECT_EQ(items.GetShownRoom(), 1);  // the gallery's room button leads to the recollection room

    // One notice and what it must leave behind. In State, 1 goes with a button that has the focus
    // or was decided, 2 with a pressed one and 0 with one that lost the focus.
    struct SCase {
        GsUIF::CItem* Button;
        uint32_t Code;
        int32_t Action;
        uint8_t Pointer;
        int32_t State;
    };
    // The rows run in order on the same objects, and only PendingAction is cleared between them.
    // The pointer mark and the button states carry over: the third row sets the mark to 1, so the
    // fourth shows that deciding by key really clears it.
    const SCase cases[] = {
        {items.Back().Item, GsUIF::UIN_FOCUS_BY_MOUSE, APX_ACTION_NONE, 1, 1},
        {items.Back().Item, GsUIF::UIN_DECIDE, APX_ACTION_BACK, 0, 1},  // by key: the mark clears
        {items.Back().Item, GsUIF::UIN_CLICK, APX_ACTION_BACK, 1, 1},   // by the pointer: set
        {items.Room().Item, GsUIF::UIN_DECIDE, APX_ACTION_RECOLLECTION, 0, 1},
        {items.Room().Item, GsUIF::UIN_PRESSED, APX_ACTION_NONE, 0, 2},
        {items.Room().Item, GsUIF::UIN_FOCUS_LOST, APX_ACTION_NONE, 0, 0},
    };
    for (const SCase& c : cases) {
        items.PendingAction = APX_ACTION_NONE;
        // Starting from -1 shows that the handler wrote the 0 itself.
        int32_t out = -1;
        EXPECT_TRUE(Notice(c.Button, c.Code, &out)) << c.Code;
        EXPECT_EQ(out, 0);
        EXPECT_EQ(items.PendingAction, c.Action) << c.Code;
        EXPECT_EQ(resources.PointerInput, c.Pointer) << c.Code;
        const SAppendixButton& button = c.Button == items.Back().Item ? items.Back() : items.Room();
        EXPECT_EQ(button.State, c.State) << c.Code;
    }
    // Not a common item: left to the room.
    GsUIF::CItem* own = nullptr;
    GsUIF::SItemParam param = {};
    param.Id = 9;
    ASSERT_EQ(control->CreateItem(&own, root, L"Button", &param, nullptr), S_OK);
    int32_t out = -1;
    EXPECT_FALSE(Notice(own, GsUIF::UIN_DECIDE, &out));
    EXPECT_EQ(out, -1);
}

TEST_F(CommonItemsTest, PagesCountsActionsAndLinks) {
    ASSERT_EQ(items.Setup(&resources, APX_ROOM_RECOLLECTION, control, root), S_OK);
    EXPECT_EQ(items.GetShownRoom(), 0);
    {
        CReportRecorder reports;
        // Counts of 0 and 6 fall outside the accepted range. A refused count changes nothing, so
        // the page count is still 0 below.
        EXPECT_EQ(items.SetPageCount(0), E_INVALIDARG);
        EXPECT_EQ(items.SetPageCount(6), E_INVALIDARG);
        EXPECT_EQ(items.SetCurrentPage(0), E_INVALIDARG);  // no pages yet
    }
    EXPECT_EQ(items.GetPageCount(), 0);
    // With no pages there is nothing to wrap around, and the answer is page 0 whatever page was
    // passed in.
    EXPECT_EQ(items.GetPageForAction(2, APX_ACTION_NEXT_PAGE), 0);
    // The first id is where up leads from the bar, the second where down leads.
    items.SetNavigation(20, 12);
    EXPECT_EQ(items.Back().Item->GetParam().NavUp, 20u);
    EXPECT_EQ(items.Back().Item->GetParam().NavDown, 12u);

    ASSERT_EQ(items.SetPageCount(3), S_OK);
    for (int32_t i = 0; i < 3; ++i) {
        ASSERT_NE(items.PageButton(i).Item, nullptr);
        EXPECT_EQ(items.PageButton(i).Item->GetId(), APX_ITEM_FIRST_PAGE + i);
        // Page buttons stand 40 apart from x 106: 106, 146 and 186 for three pages.
        EXPECT_EQ(items.PageButton(i).Item->GetAbsoluteX(), -60 + 166 + 40 * i);
        EXPECT_EQ(items.PageButton(i).Item->GetAbsoluteY(), 8);
    }
    EXPECT_EQ(items.PageButton(3).Item, nullptr);
    struct SCase {
        int32_t Page, Action, Expected;
    };
    // With three pages, previous from 0 wraps to 2 and next from 2 wraps to 0. An action of
    // APX_ACTION_FIRST_PAGE + n names page n directly, and an action that is not about pages gives
    // back the page passed in.
    const SCase cases[] = {{0, APX_ACTION_PREVIOUS_PAGE, 2}, {2, APX_ACTION_NEXT_PAGE, 0}, {1, APX_ACTION_NEXT_PAGE, 2},
                           {0, APX_ACTION_FIRST_PAGE + 2, 2}, {1, APX_ACTION_BACK, 1}};
    for (const SCase& c : cases) EXPECT_EQ(items.GetPageForAction(c.Page, c.Action), c.Expected) << c.Action;
    int32_t out = 0;
    GsUIF::SNotice notice = {GsUIF::UIN_DECIDE, items.PageButton(2).Item};
    EXPECT_TRUE(items.HandleItemNotice(root, GsUIF::UIM_NOTIFY, &notice, this, &out));
    // The button reports its own index as an offset from APX_ACTION_FIRST_PAGE, the same form that
    // GetPageForAction turns back into a page number.
    EXPECT_EQ(items.PendingAction, APX_ACTION_FIRST_PAGE + 2);
    EXPECT_EQ(items.SetCurrentPage(2), S_OK);
    EXPECT_EQ(items.GetCurrentPage(), 2);

    // One page: no page buttons, the back and room buttons still link up to 3 and 2.
    ASSERT_EQ(items.SetPageCount(1), S_OK);
    // Going from three pages to one also takes away the buttons that were there.
    EXPECT_EQ(items.PageButton(0).Item, nullptr);
    // The same call as before the page count was set, when up led to 20. With a count set, up from
    // the back and room buttons goes to the next and previous ids instead, while down still leads
    // to 12.
    items.SetNavigation(20, 12);
    EXPECT_EQ(items.Back().Item->GetParam().NavUp, static_cast<uint32_t>(APX_ITEM_NEXT_PAGE));
    EXPECT_EQ(items.Room().Item->GetParam().NavUp, static_cast<uint32_t>(APX_ITEM_PREVIOUS_PAGE));
    EXPECT_EQ(items.Room().Item->GetParam().NavDown, 12u);
}

// ---- The extras part, the gallery and the viewer on a device ----------------------------------

class ExtrasScreenTest : public DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        // An ASSERT or a skip in the base SetUp returns only from that function, so without this
        // check the rest would run with no device.
        if (IsSkipped() || HasFatalFailure()) return;
        TraceReportsWhenAsked();
        PutExtrasPictures(m_data);
        if (HasFatalFailure()) return;
        UseDataFolder(m_data);
        ASSERT_TRUE(InitUIRoot());
        UseScriptedFrameInput(&m_frame);
        m_frame = {};
        // The pointer rests in the top left corner, away from the cells and buttons, so that it
        // does not take the focus. It is set in both input records, here and in g_InputPlus below.
        m_frame.MouseX = m_frame.MouseY = 5;
        m_frame.MouseIdle = 500;
        // Must agree with the 16 that Frame adds to m_elapsed, or the measured fade times are
        // wrong.
        g_FrameTimer.SetFrameTime(16);
        g_InputPlus.KeysTriggered = g_InputPlus.KeysHeld = 0;
        g_InputPlus.MouseX = g_InputPlus.MouseY = 5;
        ResetSystemSettingsRecord(&g_systemInf);
        // Animations are on by default here; a test that wants none turns them off before it opens
        // the gallery.
        g_systemInf.SetInterfaceAnimationEnabled(true);
        ResetGlobalSave();
        ASSERT_TRUE(StartTestTasks(&m_tasks, GetUIRoot(), &g_GraphicsRenderDevice));
        m_part = m_tasks->GetRootTask();
    }
    void TearDown() override {
        // m_tasks is still null when SetUp left early, and then there is no task to release.
        if (m_tasks) {
            if (m_part->Work) ReleaseTaskWork(m_part);
            m_tasks->RunFrame();
            delete m_tasks;
            g_pTaskController = nullptr;
        }
        // The input source points at m_frame, a member of this fixture, so it has to be unhooked
        // before the fixture goes away.
        UseScriptedFrameInput(nullptr);
        ReleaseUIRoot();
        SetDataFolder(L"");
        ResetSystemSettingsRecord(&g_systemInf);
        ResetGlobalSave();
        g_InputPlus.KeysTriggered = g_InputPlus.KeysHeld = 0;
        DeviceFixture::TearDown();
    }
    // One 16 ms frame; the part task's move to the title is recorded and not run.
    bool Frame() {
        const bool running = m_tasks->RunFrame();
        m_elapsed += 16;
        // The step is swapped after the frame that set it and before the next one could run it, so
        // the title part never starts and the tests need only its request.
        if (m_part->Step == BeginTitlePart) {
            m_backToTitle = true;
            m_part->Step = NullMoveStep;
        }
        return running;
    }
    // Frames with these actions triggered in the first one.
    void Press(GameKeyMask keys) {
        // The trigger lasts for exactly one frame. KeysHeld is left alone; a test that needs a key
        // held sets it itself.
        g_InputPlus.KeysTriggered = keys;
        Frame();
        g_InputPlus.KeysTriggered = 0;
    }
    // The condition is checked before each frame, so one that already holds runs none. The limit
    // of 3750 frames is 60 seconds of simulated time at 16 ms each, which turns a state that never
    // comes into a failed test instead of a hang.
    template <class F>
    bool RunUntil(F condition) {
        for (int i = 0; i < 3750; ++i) {
            if (condition()) return true;
            if (!Frame()) return condition();
        }
        return condition();
    }
    // Follows the chain from the part's work to the extras task and its work, and gives null
    // wherever a link is not there, so it can be polled while the part is being built or taken
    // down.
    CTWork_Appendix* Extras() {
        CTWork_AppendixPart* part = nullptr;
        CTWork_Appendix* extras = nullptr;
        if (!m_part->Work || FAILED(GetTaskWorkAs(m_part, &part)) || !part->AppendixTask) return nullptr;
        return SUCCEEDED(GetTaskWorkAs(part->AppendixTask, &extras)) ? extras : nullptr;
    }
    CTWork_AppendixCg* Gallery() {
        CTWork_Appendix* extras = Extras();
        if (!extras || !extras->RoomTask || !extras->RoomTask->Work) return nullptr;
        // The room task may hold the recollection room instead; the cast then gives null, which is
        // how a test sees that the gallery has made way for it.
        return dynamic_cast<CTWork_AppendixCg*>(extras->RoomTask->Work);
    }
    CTWork_AppendixCgViewer* Viewer() {
        CTWork_AppendixCg* gallery = Gallery();
        if (!gallery || !gallery->ViewerTask || !gallery->ViewerTask->Work) return nullptr;
        return dynamic_cast<CTWork_AppendixCgViewer*>(gallery->ViewerTask->Work);
    }
    // Opens the gallery and runs until it takes input, its fade over.
    void OpenGallery() {
        // Sets the step on the part task directly, in place of the title's menu. State 6 is the
        // one in which the gallery takes input, and the extra frame draws it in that state before
        // a shot is taken.
        m_part->Step = BeginAppendixPartCg;
        ASSERT_TRUE(RunUntil([&] { return Gallery() && Gallery()->State == 6; }));
        Frame();
    }
    CScreenPixels Shot() { return CScreenPixels(g_Graphics.GetDevice()); }

    CTempFolder m_data;
    GsUIF::SFrameInput m_frame = {};
    // Deleted by TearDown. m_part is the controller's root task and is not freed separately.
    CTaskController* m_tasks = nullptr;
    CTaskInfo* m_part = nullptr;
    uint32_t m_elapsed = 0;
    bool m_backToTitle = false;
};

TEST_F(ExtrasScreenTest, TheGalleryOpensFromTheTitleEntryAndCancelGoesBackToTheTitle) {
    class CStrayWork : public ITaskWork {};
    CStrayWork stray;
    m_part->Work = &stray;
    EXPECT_EQ(BeginAppendixPartCg(m_part).Code, TASK_STEP_ERROR.Code);  // a work still set is refused
    // TearDown releases whatever work the part still has, and this one lives on the stack, so it
    // must be taken off again.
    m_part->Work = nullptr;

    OpenGallery();
    ASSERT_NE(Extras(), nullptr);
    EXPECT_EQ(GetCurrentPart(), kPartAppendix);
    EXPECT_EQ(m_part->Step, AppendixPartWaitStep);
    EXPECT_EQ(Gallery()->FadeAlpha, 0);
    CScreenPixels shot = Shot();
    EXPECT_TRUE(NearRgb(shot.Rgb(640, 700), kBackground)) << std::hex << shot.Rgb(640, 700);
    EXPECT_TRUE(NearRgb(shot.Rgb(1100, 50), kBackButton)) << std::hex << shot.Rgb(1100, 50);
    EXPECT_TRUE(NearRgb(shot.Rgb(150, 150), kCategory)) << std::hex << shot.Rgb(150, 150);

    // Requests from anything but the shown room are not taken.
    SAppendixRequest stranger = {m_part, APX_REQUEST_SWITCH, APX_ROOM_LEAVE};
    // The request names the part task as its sender and not the room task. The handler answers 0,
    // and the extras stay in their idle step with no leave under way.
    EXPECT_EQ(AppendixEventHandler(Extras()->Task, kAppendixRequestEvent, reinterpret_cast<intptr_t>(&stranger)), 0);
    EXPECT_EQ(Extras()->Task->Step, AppendixIdleStep);

    // Leaving asks for the cross-fade, unless fast-forward is held.
    for (bool fastForward : {false, true}) {
        if (fastForward) {
            // The first round left this true; without the reset the wait for the title below would
            // end at once.
            m_backToTitle = false;
            OpenGallery();
            g_InputPlus.KeysHeld = GAMEKEY_FAST_FORWARD;
        }
        Press(GAMEKEY_CANCEL);
        EXPECT_EQ(Gallery()->ResultKind, APX_ROOM_LEAVE);
        ASSERT_TRUE(RunUntil([&] { return Gallery()->State == 0; }));
        // Looked at in the moment the gallery reaches state 0: the cross-fade runs after a plain
        // cancel and is left out while fast-forward is held.
        EXPECT_EQ(IsTaskRunning(Extras()->CrossFadeTask), !fastForward);
        ASSERT_TRUE(RunUntil([&] { return m_backToTitle; }));
        g_InputPlus.KeysHeld = 0;
        EXPECT_EQ(m_part->Work, nullptr);
        EXPECT_EQ(GetCurrentPart(), 0);
    }
}

// The room button asks for the recollection room, which opens in place of the gallery.
TEST_F(ExtrasScreenTest, TheRoomButtonSwitchesRoomsWithoutAnimationsAtOnce) {
    // Set before opening, because the extras task already goes without its cross-fade task when
    // the gallery is opened.
    g_systemInf.SetInterfaceAnimationEnabled(false);
    OpenGallery();
    EXPECT_EQ(Extras()->CrossFadeTask, nullptr);  // no cross-fade without animations
    EXPECT_EQ(SendAppendixRequest(Extras()->RoomTask, APX_REQUEST_IS_FADING), 0);
    GsUIF::SNotice notice = {GsUIF::UIN_DECIDE, Gallery()->Common.Room().Item};
    AppendixCgItemProc(Gallery()->Root, GsUIF::UIM_NOTIFY, &notice, Gallery());
    EXPECT_EQ(Gallery()->ResultKind, APX_ROOM_RECOLLECTION);
    // Gallery() is asked anew in each pass, since the work it returned before is gone once the
    // room has ended.
    ASSERT_TRUE(RunUntil([&] { return Gallery() == nullptr; }));  // ended for the next room
    EXPECT_EQ(Extras()->Kind, APX_ROOM_RECOLLECTION);
    ASSERT_TRUE(RunUntil([&] {
        const CTWork_AppendixRm* room = dynamic_cast<CTWork_AppendixRm*>(Extras()->RoomTask->Work);
        return room && room->GetState() == 6;
    }));
    EXPECT_FALSE(m_backToTitle);
}

TEST_F(ExtrasScreenTest, LockedAndOpenCellsAndPreviousNextCycleTheCategories) {
    UnlockPictures({87, 88, 89, 90, 91, 92, 93, 94, 95, 96, 97, 98, 99, 100, 101, 102});  // entry 0 only
    OpenGallery();
    // The pointer stays good through the page changes below: they rebuild the contents of this
    // work, not the work itself.
    CTWork_AppendixCg* gallery = Gallery();
    ASSERT_NE(gallery, nullptr);
    ASSERT_NE(gallery->GetShownPage(), nullptr);
    EXPECT_TRUE(gallery->Thumbnails[0].Unlocked);
    EXPECT_TRUE(gallery->Thumbnails[0].New);
    EXPECT_FALSE(gallery->Thumbnails[1].Unlocked);
    CScreenPixels shot = Shot();
    // Adding 100 and 56 to a cell's position gives the middle of its 200 x 113 thumbnail.
    const POINT open = GetCgThumbnailPosition(0), locked = GetCgThumbnailPosition(1);
    EXPECT_TRUE(NearRgb(shot.Rgb(open.x + 100, open.y + 56), kThumbColour[0])) << std::hex << shot.Rgb(open.x + 100, open.y + 56);
    EXPECT_TRUE(NearRgb(shot.Rgb(locked.x + 100, locked.y + 56), kFrame)) << std::hex << shot.Rgb(locked.x + 100, locked.y + 56);
    const POINT last = GetCgThumbnailPosition(9), none = GetCgThumbnailPosition(10);
    EXPECT_TRUE(NearRgb(shot.Rgb(last.x + 100, last.y + 56), kFrame));
    EXPECT_TRUE(NearRgb(shot.Rgb(none.x + 100, none.y + 56), kBackground));  // ten entries on the page

    // Deciding a locked cell opens nothing.
    GsUIF::SNotice notice = {GsUIF::UIN_DECIDE, gallery->Thumbnails[1].Item};
    AppendixCgItemProc(gallery->Root, GsUIF::UIM_NOTIFY, &notice, gallery);
    EXPECT_EQ(gallery->State, 6);

    // A category chosen by key keeps the focus on its button after the rebuild; deciding the
    // category shown rebuilds nothing.
    for (uint32_t code : {GsUIF::UIN_FOCUS_BY_KEY, GsUIF::UIN_DECIDE}) {
        // Focus by key comes first and the decision second, on the same button, as a player moving
        // with the keys would cause them.
        GsUIF::SNotice byKey = {code, gallery->Categories[1].Item};
        AppendixCgItemProc(gallery->Root, GsUIF::UIM_NOTIFY, &byKey, gallery);
    }
    // State 7 is the page being rebuilt; the gallery comes back to 6 when it takes input again.
    EXPECT_EQ(gallery->State, 7);
    ASSERT_TRUE(RunUntil([&] { return gallery->State == 6; }));
    EXPECT_EQ(gallery->CurrentCategory, 1u);
    EXPECT_EQ(GetUIRoot()->GetFocusItem(), gallery->Categories[1].Item);
    GsUIF::SNotice again = {GsUIF::UIN_DECIDE, gallery->Categories[1].Item};
    AppendixCgItemProc(gallery->Root, GsUIF::UIM_NOTIFY, &again, gallery);
    EXPECT_EQ(gallery->State, 6);
    // Goes back from category 1 to 0, the start that the order below counts on.
    Press(GAMEKEY_PREVIOUS);
    ASSERT_TRUE(RunUntil([&] { return gallery->State == 6; }));

    // Every category has one page: next goes 0 -> 1 -> 2 -> 0, previous 0 -> 2.
    const uint32_t nextOrder[] = {1, 2, 0};
    for (uint32_t expected : nextOrder) {
        Press(GAMEKEY_NEXT);
        ASSERT_TRUE(RunUntil([&] { return gallery->State == 6; }));
        EXPECT_EQ(gallery->CurrentCategory, expected);
        EXPECT_EQ(gallery->CurrentPage, 0u);
    }
    Press(GAMEKEY_PREVIOUS);
    ASSERT_TRUE(RunUntil([&] { return gallery->State == 6; }));
    EXPECT_EQ(gallery->CurrentCategory, 2u);
    // The new page has to be drawn once before the shot, which reads what is on the screen.
    Frame();
    shot = Shot();
    EXPECT_EQ(gallery->GetShownPage()->EntryCount, 2u);
    EXPECT_TRUE(NearRgb(shot.Rgb(open.x + 100, open.y + 56), kFrame));  // nothing of category 2 is open
    EXPECT_TRUE(NearRgb(shot.Rgb(GetCgThumbnailPosition(2).x + 100, open.y + 56), kBackground));
    // The flag is set while category 2 is shown, so the test goes on to category 0 and back again:
    // the cells take up the flags when their page is built.
    UnlockPictures({326});
    Press(GAMEKEY_NEXT);
    ASSERT_TRUE(RunUntil([&] { return gallery->State == 6; }));
    Press(GAMEKEY_PREVIOUS);
    ASSERT_TRUE(RunUntil([&] { return gallery->State == 6; }));
    Frame();
    shot = Shot();
    EXPECT_TRUE(NearRgb(shot.Rgb(open.x + 100, open.y + 56), kThumbColour[2])) << std::hex << shot.Rgb(open.x + 100, open.y + 56);
}

TEST_F(ExtrasScreenTest, TheViewerFadesInScrollsATallPictureDownAndBackAndFadesOut) {
    UnlockPictures({87});
    OpenGallery();
    CTWork_AppendixCg* gallery = Gallery();
    GsUIF::SNotice notice = {GsUIF::UIN_DECIDE, gallery->Thumbnails[0].Item};
    AppendixCgItemProc(gallery->Root, GsUIF::UIM_NOTIFY, &notice, gallery);
    EXPECT_EQ(gallery->State, 9);
    ASSERT_TRUE(RunUntil([&] { return Viewer() != nullptr; }));
    CTWork_AppendixCgViewer* viewer = Viewer();
    // The mark is made as soon as the viewer exists, before its fade has even begun.
    EXPECT_TRUE(IsCgViewed(87));
    EXPECT_EQ(viewer->Variation, 0u);
    EXPECT_EQ(viewer->Total.cy, 900);
    ASSERT_TRUE(RunUntil([&] { return viewer->State == 2; }));
    const uint32_t fadeStart = m_elapsed;
    ASSERT_TRUE(RunUntil([&] { return viewer->State != 2; }));
    // 480 to 530 ms is 30 to 33 frames of 16 ms, which leaves the fade a little room for where its
    // first and last frames fall.
    EXPECT_GE(m_elapsed - fadeStart, 480u);
    EXPECT_LE(m_elapsed - fadeStart, 530u);
    EXPECT_EQ(viewer->Fade, 255);

    ASSERT_TRUE(RunUntil([&] { return viewer->State == 6; }));
    // The lowest position is the screen height less the picture's: 720 - 900 = -180.
    EXPECT_FLOAT_EQ(viewer->LowerY, -180.0f);
    for (int i = 0; i < 10; ++i) Frame();
    // Ten frames are 160 ms, and at 100 pixels a second that is 16 pixels up.
    EXPECT_NEAR(viewer->Y, -16.0f, 0.01f);  // 100 pixels a second
    ASSERT_TRUE(RunUntil([&] { return viewer->State == 7; }));
    // At 1.6 pixels a frame, 113 frames would make 180.8, so the exact -180 shows that the scroll
    // stops at its limit.
    EXPECT_FLOAT_EQ(viewer->Y, -180.0f);
    CScreenPixels shot = Shot();
    EXPECT_TRUE(NearRgb(shot.Rgb(10, 10), kTallBody)) << std::hex << shot.Rgb(10, 10);  // row 180 at the top
    ASSERT_TRUE(RunUntil([&] { return viewer->State == 4; }));
    EXPECT_FLOAT_EQ(viewer->Y, 0.0f);
    Frame();
    shot = Shot();
    EXPECT_TRUE(NearRgb(shot.Rgb(10, 10), kTallTop)) << std::hex << shot.Rgb(10, 10);
    // With the picture back at the top, row 719 of the screen is row 719 of the picture, well
    // below the white band of 100 rows.
    EXPECT_TRUE(NearRgb(shot.Rgb(10, 719), kTallBody));
    // The gallery stays visible behind, dimmed to 95/255.
    EXPECT_TRUE(NearRgb(shot.Rgb(640, 700), 0x110B1D, 4)) << std::hex << shot.Rgb(640, 700);
    // After a device reset the pictures come back from their system copies.
    ASSERT_EQ(g_Graphics.RestoreLostDevice(true), S_OK);
    // Restoring the device draws nothing by itself; this frame puts the picture back before the
    // shot.
    Frame();
    shot = Shot();
    EXPECT_TRUE(NearRgb(shot.Rgb(10, 10), kTallTop)) << std::hex << shot.Rgb(10, 10);
    // The background 0x302050 at 95/255 gives 48 -> 17, 32 -> 11 and 80 -> 29, which is 0x110B1D;
    // the last argument allows for rounding.
    EXPECT_TRUE(NearRgb(shot.Rgb(640, 700), 0x110B1D, 4)) << std::hex << shot.Rgb(640, 700);
    const POINT open = GetCgThumbnailPosition(0);
    EXPECT_FALSE(NearRgb(shot.Rgb(open.x + 100, open.y + 56), 0));  // the dimmed thumbnail

    // A single open variation: previous and next do nothing, a click comes back without a step.
    Press(GAMEKEY_NEXT);
    EXPECT_EQ(viewer->State, 4);
    Press(GAMEKEY_CANCEL);
    EXPECT_EQ(viewer->State, 15);
    Frame();
    // The gallery's page is rebuilt by this frame already, while the viewer is still closing, so
    // the new mark is gone before the gallery can be used again.
    EXPECT_EQ(viewer->State, 16);
    EXPECT_FALSE(gallery->Thumbnails[0].New);  // the page was rebuilt with the viewed marks
    ASSERT_TRUE(RunUntil([&] { return gallery->State == 6; }));
    // The viewer's work has ended here, so the pointer taken above must not be used any more.
    EXPECT_EQ(Viewer(), nullptr);
}

TEST_F(ExtrasScreenTest, TheViewerStepsThroughTheOpenVariationsAndMarksEachViewed) {
    g_systemInf.SetInterfaceAnimationEnabled(false);
    UnlockPictures({88, 90, 91});  // entry 0: variations 1, 3 and 4 open
    OpenGallery();
    CTWork_AppendixCg* gallery = Gallery();
    GsUIF::SNotice notice = {GsUIF::UIN_CLICK, gallery->Thumbnails[0].Item};
    AppendixCgItemProc(gallery->Root, GsUIF::UIM_NOTIFY, &notice, gallery);
    ASSERT_TRUE(RunUntil([&] { return Viewer() && Viewer()->State == 4; }));
    CTWork_AppendixCgViewer* viewer = Viewer();
    // Variation 0 (picture 87) is locked, so the viewer starts at the first open one.
    EXPECT_EQ(viewer->Variation, 1u);
    EXPECT_EQ(viewer->Fade, 255);  // no fade without animations
    EXPECT_TRUE(viewer->MoreThanOne);
    EXPECT_TRUE(IsCgViewed(88));
    // Opening marks only the variation on show; the others are marked when they are stepped to.
    EXPECT_FALSE(IsCgViewed(90));
    struct SStep {
        GameKeyMask Key;
        uint32_t Variation;
    };
    // Next skips the locked variation 2 (1 to 3), then goes to 4 and wraps past the locked 0 to 1;
    // previous wraps the other way, from 1 to 4.
    const SStep steps[] = {{GAMEKEY_NEXT, 3}, {GAMEKEY_NEXT, 4}, {GAMEKEY_NEXT, 1}, {GAMEKEY_PREVIOUS, 4}};
    for (const SStep& step : steps) {
        Press(step.Key);
        ASSERT_TRUE(RunUntil([&] { return viewer->State == 4; }));
        EXPECT_EQ(viewer->Variation, step.Variation);
    }
    EXPECT_TRUE(IsCgViewed(90) && IsCgViewed(91));
    // Picture 89 belongs to the variation that was skipped, so it must not have been marked on the
    // way.
    EXPECT_FALSE(IsCgViewed(89));
    // A click steps on when the button is released, outside the control bar's box.
    g_InputPlus.KeysHeld = GAMEKEY_LEFT_CLICK;
    g_InputPlus.MouseX = 100;
    Press(GAMEKEY_LEFT_CLICK);
    EXPECT_EQ(viewer->State, 9);
    Frame();
    EXPECT_EQ(viewer->State, 9);
    g_InputPlus.KeysHeld = 0;
    ASSERT_TRUE(RunUntil([&] { return viewer->State == 4; }));
    // The last key step ended on variation 4, so the click wraps to 1.
    EXPECT_EQ(viewer->Variation, 1u);
    Press(GAMEKEY_RIGHT_CLICK);
    ASSERT_TRUE(RunUntil([&] { return gallery->State == 6; }));
}

// The gallery with ids 87 to 102 open, the viewer, and previous and next through the
// categories, kept as pictures for review in the test folder's "screens" folder (or the
// folder VELMORA_SHOTS names); VELMORA_SHOTS_ART may name a folder of the demo's extras
// pictures to draw them with.
TEST_F(ExtrasScreenTest, TheGalleryIsKeptAsPictures) {
    wchar_t shots[MAX_PATH] = {}, art[MAX_PATH] = {};
    std::wstring folder = ProgramFolder() + L"screens";
    // The call gives 0 when the variable is not set, and the default folder stays.
    if (GetEnvironmentVariableW(L"VELMORA_SHOTS", shots, MAX_PATH)) folder = shots;
    // The result is not checked, because the folder is usually there from an earlier run. Only the
    // last part of the path is created.
    CreateDirectoryW(folder.c_str(), nullptr);
    if (GetEnvironmentVariableW(L"VELMORA_SHOTS_ART", art, MAX_PATH)) {
        for (const wchar_t* name : {L"ApxCommon.wag", L"ApxCg.wag", L"ApxCgThumb.wag"}) {
            // FALSE lets the copy replace the flat pictures that SetUp wrote. It has to happen
            // before OpenGallery, which loads them.
            ASSERT_TRUE(CopyFileW((std::wstring(art) + L"\\" + name).c_str(),
                                  (m_data.Path() + L"\\gd\\" + name).c_str(), FALSE));
        }
    }
    // An ASSERT that fails in the lambda ends only that one picture; the test goes on to the next.
    auto save = [&](const wchar_t* name) {
        Frame();
        CScreenPixels shot = Shot();
        SArgbPicture picture;
        picture.Width = 1280;
        picture.Height = 720;
        picture.Pixels.resize(shot.Pixels.size());
        // The alpha byte is forced to 0xFF so that the PNG is opaque whatever the screen's fourth
        // byte holds.
        for (size_t i = 0; i < shot.Pixels.size(); ++i) picture.Pixels[i] = shot.Pixels[i] | 0xFF000000u;
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(EncodePng(picture, bytes));
        HANDLE file = CreateFileW((folder + L"\\extras-" + name).c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        CloseHandle(file);
    };
    for (uint32_t id = 87; id <= 102; ++id) UnlockCg(id);
    OpenGallery();
    save(L"1-gallery-87-102-unlocked.png");
    CTWork_AppendixCg* gallery = Gallery();
    GsUIF::SNotice notice = {GsUIF::UIN_DECIDE, gallery->Thumbnails[0].Item};
    AppendixCgItemProc(gallery->Root, GsUIF::UIM_NOTIFY, &notice, gallery);
    ASSERT_TRUE(RunUntil([&] { return Viewer() && Viewer()->State == 4; }));
    // One step from variation 0 to 1, so that both 87 and 88 carry the viewed mark when the
    // gallery is shown again.
    Press(GAMEKEY_NEXT);
    ASSERT_TRUE(RunUntil([&] { return Viewer()->State == 4; }));
    save(L"2-viewer-second-variation.png");
    Press(GAMEKEY_CANCEL);
    ASSERT_TRUE(RunUntil([&] { return gallery->State == 6; }));
    EXPECT_TRUE(IsCgViewed(87) && IsCgViewed(88));
    save(L"3-gallery-after-viewer.png");
    // The number at the end of each name is the category that next arrives at, starting from
    // category 0.
    for (const wchar_t* name : {L"4-next-category-1.png", L"5-next-category-2.png", L"6-next-category-0.png"}) {
        Press(GAMEKEY_NEXT);
        ASSERT_TRUE(RunUntil([&] { return gallery->State == 6; }));
        save(name);
    }
    Press(GAMEKEY_PREVIOUS);
    ASSERT_TRUE(RunUntil([&] { return gallery->State == 6; }));
    save(L"7-previous-category-2.png");
}
