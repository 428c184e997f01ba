// The interrupt backdrop and the message dialog: the backdrop over the captured scene, the
// interrupting form and its refusal of a second interrupting screen, the confirmation ids
// and the do-not-show-again box, and how the dialog closes.
#include <gtest/gtest.h>

#include "Common/DirectGraphics/Texture.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/SoundControl/Utility_Sound.h"
#include "Common/Tasks/interruptBg.h"
#include "Common/WindowControl/MessageDialog.h"
#include "Common/WindowControl/QueryDialog.h"
#include "dialogs/DialogFixture.h"

using namespace GsUIF;

namespace {

// Gives null while the form or its inner dialog cannot be reached, so waiting conditions test the
// result before they ask for the state. Fetch it again after frames in which the dialog may have
// closed.
CTWork_MessageDialog* InnerOf(CTaskInfo* form) {
    CTWork_MessageDialogUl* work = nullptr;
    if (!form || FAILED(GetTaskWorkAs(form, &work))) return nullptr;
    return GetMessageDialogWork(work->Inner);
}

}  // namespace

TEST_F(DialogTest, BackdropRefusesMissingTexturesAndDrawsTheScreenPartOfItsTexture) {
    CTaskInfo*& slot = m_slot[0];
    EXPECT_EQ(StartInterruptBg(&slot, nullptr, nullptr), E_INVALIDARG);
    // A texture object on which nothing was created is refused just like a null pointer, and the
    // slot stays empty.
    CVTexture unmade;
    EXPECT_EQ(StartInterruptBg(&slot, nullptr, &unmade), E_INVALIDARG);
    EXPECT_EQ(slot, nullptr);

    // A 2048 texture: green where the screen's 1280 x 720 lies, red beyond it.
    CSTexture source;
    ASSERT_EQ(source.Create(&g_Graphics, 2048, D3DFMT_A8R8G8B8), S_OK);
    void* bits = nullptr;
    int pitch = 0;
    ASSERT_EQ(source.Lock(0, nullptr, 0, &bits, &pitch), S_OK);
    for (int y = 0; y < 2048; ++y) {
        // Rows are stepped by the pitch in bytes, because a locked row may be longer than its 2048
        // * 4 = 8192 bytes of pixels.
        uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(bits) + y * pitch);
        for (int x = 0; x < 2048; ++x) row[x] = x < 1280 && y < 720 ? 0xFF00FF00u : 0xFFFF0000u;
    }
    source.Unlock(0);
    CVTexture* texture = nullptr;
    ASSERT_EQ(g_Graphics.CreateTexture(&texture, 2048, 1, D3DFMT_A8R8G8B8, false, L"test"), S_OK);
    ASSERT_EQ(texture->BindSource(&source), S_OK);
    ASSERT_EQ(texture->UpdateFromSource(false), S_OK);
    ASSERT_EQ(StartInterruptBg(&slot, m_scene, texture), S_OK);
    ASSERT_NE(slot, nullptr);
    // The priority comes from the start function itself; the caller passes none.
    EXPECT_EQ(slot->MvPrio(), 10u);
    ASSERT_TRUE(Run());
    ReadBack();
    // Squeezing the whole texture onto the screen would fail here: screen x 1279 would then read
    // texel 1279 * 2048 / 1280 = 2046, which is red.
    for (auto [x, y] : {std::pair{0, 0}, {1279, 719}, {640, 360}, {1279, 0}}) EXPECT_EQ(At(x, y), 0x00FF00u) << x << "," << y;
    StopAndDetachTask(slot);
    EXPECT_EQ(slot, nullptr);
    // A frame runs with the backdrop gone before its texture is unbound and released.
    ASSERT_TRUE(Run());
    texture->UnbindSource();
    g_Graphics.ReleaseTexture(texture);
}

TEST_F(DialogTest, InterruptingMessageShowsOverTheCaptureAndASecondInterruptionIsRefused) {
    ASSERT_TRUE(Run());
    // 7 is neither of the two answers, so the 0 expected at the end proves that the dialog wrote
    // the flag.
    uint8_t byClick = 7;
    CTaskInfo*& dialog = m_slot[0];
    ASSERT_EQ(OpenMessageDialogInter(&dialog, &byClick, L"クイックセーブ完了", 23, 0), S_OK);
    CTaskInfo*& other = m_slot[1];
    int32_t answer = -1;
    // The refusal holds from the moment the first open call returns, before a frame has run, and
    // it covers both kinds of dialog.
    EXPECT_EQ(OpenMessageDialogInter(&other, nullptr, L"second", 23, 0), E_VM_BUSY);
    EXPECT_EQ(OpenQueryDialogInter(&other, &answer, nullptr, L"second", nullptr, nullptr, nullptr, nullptr, 0, 23),
              E_VM_BUSY);
    EXPECT_EQ(other, nullptr);
    // The kind is checked before the busy state: 5 gives the argument error although another
    // interruption is under way.
    EXPECT_EQ(OpenMessageDialogInter(&other, nullptr, L"bad kind", 23, 5), E_INVALIDARG);

    // State 4 is the opened state, in which these tests send their keys; the frames before it
    // belong to the opening.
    ASSERT_TRUE(RunUntil([&] { return InnerOf(dialog) && InnerOf(dialog)->GetState() == 4; }));
    EXPECT_EQ(m_tasks->GetRootTask(), dialog);  // the scene is interrupted
    CTWork_MessageDialog* inner = InnerOf(dialog);
    EXPECT_FALSE(inner->HasCheckBox());  // id 23: no box
    EXPECT_EQ(inner->GetWidth(), 1280);
    EXPECT_EQ(inner->GetHeight(), inner->GetTextHeight() + 80);
    // The band is centred on the middle row, 360. A text 30 high gives a height of 110 and a top
    // of 360 - 55 = 305.
    EXPECT_EQ(inner->GetTop(), 360 - inner->GetHeight() / 2);
    ReadBack();
    // Above and below the band: the captured scene; in the band: the body over it and the text.
    EXPECT_TRUE(IsRed(At(100, 50))) << std::hex << At(100, 50);
    EXPECT_TRUE(IsBlue(At(1200, 680))) << std::hex << At(1200, 680);
    const uint32_t band = At(100, 360);
    // Green is the channel to test, because the scene on this side is red; a high value must come
    // from the band's body.
    EXPECT_GT(band >> 8 & 0xFF, 0x80u) << std::hex << band;
    EXPECT_GT(WhitePixels(0, inner->GetTop(), 1280, inner->GetTop() + inner->GetHeight()), 30);
    EXPECT_EQ(OpenMessageDialogInter(&other, nullptr, L"second", 23, 0), E_VM_BUSY);

    ASSERT_TRUE(Run(KG_DECIDE, KG_DECIDE));
    ASSERT_TRUE(RunUntil([&] { return dialog == nullptr; }));
    EXPECT_EQ(byClick, 0);
    // The slot empties on its own schedule, so the return of the scene is awaited separately
    // through the root stack.
    ASSERT_TRUE(RunUntil([&] { return m_tasks->GetRootStackDepth() == 0; }));
    EXPECT_TRUE(IsTaskRunning(m_scene));
    ASSERT_TRUE(Run());
    ReadBack();
    EXPECT_TRUE(IsRed(At(100, 360)));  // the scene draws again
    EXPECT_EQ(OpenMessageDialogInter(&other, nullptr, L"again", 22, 0), 1);  // free again, id 22 never opens
}

TEST_F(DialogTest, ConfirmationIdsDecideWhetherAndHowTheDialogOpens) {
    // Ids up to 20 follow their settings bit and show the box, 22 is skipped and 23 opens without
    // a box. BitOn is applied only to ids up to 20, so it has no effect in the rows for 22 and 23.
    struct SCase {
        uint32_t Id;
        bool BitOn;
        HRESULT Expected;
        bool Box;
    };
    const SCase cases[] = {{22, true, 1, false}, {23, false, S_OK, false}, {5, false, 1, false}, {5, true, S_OK, true},
                           {20, true, S_OK, true}};
    for (const SCase& c : cases) {
        if (c.Id <= 20) g_systemInf.SetConfirmationEnabled(c.Id, c.BitOn);
        CTaskInfo*& form = m_slot[0];
        EXPECT_EQ(OpenMessageDialogUl(&form, m_scene, 5, 5, nullptr, L"notice", c.Id, 0, 0), c.Expected) << c.Id;
        // A skipped dialog returns 1, which is a success code. A caller testing only for failure
        // would wait on a slot that stays null.
        if (c.Expected == 1) {
            EXPECT_EQ(form, nullptr) << c.Id;
            continue;
        }
        ASSERT_TRUE(RunUntil([&] { return InnerOf(form) && InnerOf(form)->GetState() == 4; })) << c.Id;
        EXPECT_EQ(InnerOf(form)->HasCheckBox(), c.Box) << c.Id;
        ASSERT_TRUE(Run(KG_CANCEL, KG_CANCEL));
        ASSERT_TRUE(RunUntil([&] { return form == nullptr; })) << c.Id;
        if (c.Id <= 20) {
            EXPECT_TRUE(g_systemInf.IsConfirmationEnabled(c.Id)) << c.Id;  // box not ticked
        }
    }
    EXPECT_EQ(OpenMessageDialogUl(nullptr, m_scene, 5, 5, nullptr, L"x", 23, 5, 0), E_INVALIDARG);
}

TEST_F(DialogTest, TickedBoxClearsTheBitAndDecideOnTheBoxDoesNotClose) {
    CTaskInfo*& form = m_slot[0];
    uint8_t byClick = 9;
    ASSERT_EQ(OpenMessageDialogUl(&form, m_scene, 5, 5, &byClick, L"notice", 4, 0, 0), S_OK);
    ASSERT_TRUE(RunUntil([&] { return InnerOf(form) && InnerOf(form)->GetState() == 4; }));
    CItem* box = InnerOf(form)->GetCheckBoxItem();
    ASSERT_NE(box, nullptr);
    // With the focus on the box the decide key toggles the tick; without it the same key closes
    // the dialog, as in the interrupting test.
    ASSERT_TRUE(box->SetFocus(false));
    ASSERT_TRUE(Run());
    // Discards what the focus change may have requested, so the next take belongs to the decide
    // key.
    TakeRequestedSystemSound();
    ASSERT_TRUE(Run(KG_DECIDE, KG_DECIDE));
    EXPECT_EQ(TakeRequestedSystemSound(), 1);
    // Five frames give an unwanted close time to show before the dialog is checked as still open.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(Run());
    ASSERT_NE(form, nullptr);  // still open
    EXPECT_EQ(InnerOf(form)->GetState(), 4u);
    EXPECT_TRUE(g_systemInf.IsConfirmationEnabled(4));  // written only at the close
    // Leaving by cancel still stores the tick: the bit follows the box, not the key that closed
    // the dialog.
    ASSERT_TRUE(Run(KG_CANCEL, KG_CANCEL));
    ASSERT_TRUE(RunUntil([&] { return form == nullptr; }));
    EXPECT_FALSE(g_systemInf.IsConfirmationEnabled(4));
    EXPECT_EQ(byClick, 0);
    // The cleared bit now suppresses the same notice, so the call returns 1 and opens nothing.
    EXPECT_EQ(OpenMessageDialogUl(&form, m_scene, 5, 5, nullptr, L"notice", 4, 0, 0), 1);
}

TEST_F(DialogTest, ClickClosesByClickAndWithoutAnimationOpensInOneFrame) {
    g_systemInf.SetInterfaceAnimationEnabled(false);
    CTaskInfo*& form = m_slot[0];
    uint8_t byClick = 0;
    ASSERT_EQ(OpenMessageDialogUl(&form, m_scene, 5, 5, &byClick, L"notice", 23, 0, 0), S_OK);
    ASSERT_TRUE(RunUntil([&] { return InnerOf(form) && InnerOf(form)->GetState() == 2; }));
    ASSERT_TRUE(Run());  // no fade: opened at once
    EXPECT_GE(InnerOf(form)->GetState(), 3u);
    EXPECT_EQ(InnerOf(form)->GetOpacity(), 255);
    ASSERT_TRUE(Run());
    // The point lies well above the one-line band, so a click need not hit the dialog to close it.
    MoveMouse(300, 100);
    Click();
    ASSERT_TRUE(RunUntil([&] { return form == nullptr; }));
    EXPECT_EQ(byClick, 1);
}

TEST_F(DialogTest, WideTextWidensTheBand) {
    // 47 * 26 = 1222 pixels, just past the 1200 at which text plus 80 outgrows the usual 1280. A
    // text of exactly 1222 gives a band 1302 wide with its left edge at 640 - 651 = -11, so a
    // negative left is valid.
    std::wstring text(47, L'あ');  // 47 characters of 26 pixels in one line
    CTaskInfo*& form = m_slot[0];
    ASSERT_EQ(OpenMessageDialogUl(&form, m_scene, 5, 5, nullptr, text.c_str(), 23, 0, 0), S_OK);
    // The measurements are already final in state 2, so they can be checked before the dialog has
    // fully opened.
    ASSERT_TRUE(RunUntil([&] { return InnerOf(form) && InnerOf(form)->GetState() >= 2; }));
    CTWork_MessageDialog* inner = InnerOf(form);
    ASSERT_GT(inner->GetTextWidth(), 1200);
    EXPECT_EQ(inner->GetWidth(), inner->GetTextWidth() + 80);
    EXPECT_EQ(inner->GetLeft(), 640 - inner->GetWidth() / 2);
    ASSERT_TRUE(RunUntil([&] { return InnerOf(form)->GetState() == 4; }));
    ASSERT_TRUE(Run(KG_CANCEL, KG_CANCEL));
    ASSERT_TRUE(RunUntil([&] { return form == nullptr; }));
}
