// The title and the logo: the sprite helpers, the title part's result table, the title
// screen's menu (its fade, the take-over question, quitting) and the logo part.
#include <gtest/gtest.h>

#include <cwchar>
#include <functional>
#include <map>
#include <string>

#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/DirectGraphics/TaskRenderDevice.h"
#include "Common/Initial.h"
#include "Common/Menu/Menu.h"
#include "Common/SaveControl/CreateTumb.h"
#include "Common/SaveControl/GlobalSaveData.h"
#include "Common/SaveControl/LocalSave.h"
#include "Common/SaveControl/LocalSaveDeque.h"
#include "Common/SaveControl/LocalSaveUtility.h"
#include "Common/SaveControl/SaveDataWindow/SaveDataWindowWork.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/Tasks/QuitQueryDialog.h"
#include "Common/Utilitys/Utility.h"
#include "Common/WindowControl/MessageDialog.h"
#include "Common/WindowControl/QueryDialog.h"
#include "Common/WindowControl/QueryDialogLocal.h"
#include "Common/main.h"
#include "Game/AppendixPart/Util/QuvParts.h"
#include "Game/AppendixPart/Util/QuvTexture.h"
#include "Game/AppendixPart/AppendixPart.h"
#include "Game/GameMain.h"
#include "Game/LogoPart/LogoPart.h"
#include "Game/TitlePart/TitlePart.h"
#include "Game/TitlePart/TitleWork.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/ThreadWorker.h"
#include "common/DeviceFixture.h"
#include "common/LocalSaveFixture.h"
#include "common/OnePackWriter.h"
#include "common/QuietRenderDevice.h"
#include "common/TestSupport.h"
#include "common/WagWriter.h"
#include "savescreen/SaveScreenAtlas.h"

namespace {

// What the load screen leaves in its record when the title opens it: the screen itself is
// driven by the save-screen tests.
struct SLoadScreenOutcome {
    int32_t Mode;
    int32_t File;
};
SLoadScreenOutcome g_loadScreenOutcome = {SAVE_WINDOW_MODE_LOAD, kSaveWindowNoFile};
SSaveDataWindowParam g_loadScreenRequest = {};  // the title's request as the screen got it

HRESULT AnswerForTheLoadScreen(SSaveDataWindowParam* param) {
    g_loadScreenRequest = *param;
    param->Mode = g_loadScreenOutcome.Mode;
    param->File = g_loadScreenOutcome.File;
    return S_OK;
}

constexpr uint32_t kSky = 0x203070;     // the test title picture's background
constexpr uint32_t kEntry = 0xC02020;   // its normal entries
constexpr uint32_t kLit = 0x20C020;     // its highlighted entries
constexpr uint32_t kLogoInk = 0x2040A0;  // the test logo

// A title picture: the background, then the entries' normal and highlighted rows.
std::vector<uint8_t> TitlePicture() {
    SWagRgbaPicture picture;
    picture.Width = 1280;
    picture.Height = 1024;
    picture.Pixels.assign(1280 * 1024 * 4, 0);
    auto fill = [&](int x0, int y0, int w, int h, uint32_t rgb) {
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x) {
                uint8_t* p = &picture.Pixels[(static_cast<size_t>(y) * 1280 + x) * 4];
                p[0] = rgb >> 16 & 0xFF, p[1] = rgb >> 8 & 0xFF, p[2] = rgb & 0xFF, p[3] = 0xFF;
            }
    };
    fill(0, 0, 1280, 720, kSky);
    for (int i = 0; i < 5; ++i) {
        fill(0, 736 + 48 * i, 303, 45, kEntry);
        fill(312, 736 + 48 * i, 303, 45, kLit);
    }
    return WagOfPicture(picture);
}

std::vector<uint8_t> LogoPicture() {
    SArgbPicture picture;
    picture.Width = 518;
    picture.Height = 108;
    picture.Pixels.assign(518 * 108, 0xFF000000u | kLogoInk);
    std::vector<uint8_t> bytes;
    EncodePng(picture, bytes);
    return bytes;
}

// A plain opaque picture of one colour, as a PNG.
std::vector<uint8_t> PlainPng(uint32_t width, uint32_t height, uint32_t rgb) {
    SArgbPicture picture;
    picture.Width = width;
    picture.Height = height;
    picture.Pixels.assign(static_cast<size_t>(width) * height, 0xFF000000u | rgb);
    std::vector<uint8_t> bytes;
    EncodePng(picture, bytes);
    return bytes;
}

// The dialog picture of the query dialog: a green body, grey buttons.
std::vector<uint8_t> DialogPicture() {
    SWagRgbaPicture picture;
    picture.Width = picture.Height = 512;
    picture.Pixels.assign(512 * 512 * 4, 0);
    auto fill = [&](int x0, int y0, int w, int h, uint8_t v) {
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x) {
                uint8_t* p = &picture.Pixels[(y * 512 + x) * 4];
                p[0] = p[2] = v, p[1] = 0xFF, p[3] = 0xFF;
            }
    };
    fill(0, 72, 288, 72, 0);
    fill(288, 0, 223, 136, 0x80);
    fill(0, 288, 270, 140, 0x60);
    return WagOfPicture(picture);
}

}  // namespace

// ---- Sprite helpers ----------------------------------------------------------------------------

TEST(QuvHelpers, LerpClampsTAndTruncatesTowardZero) {
    struct SCase {
        int32_t A, B;
        float T;
        int32_t Expected;
    };
    const SCase cases[] = {{0, 255, 1.5f, 255}, {0, 255, -1.0f, 0},  {10, 20, 0.55f, 15},
                           {0, 255, 0.5f, 127}, {100, 0, 0.25f, 75}, {-10, 10, 0.26f, -4}};
    for (const SCase& c : cases) EXPECT_EQ(LerpClamped(c.A, c.B, c.T), c.Expected) << c.A << " " << c.B << " " << c.T;
    EXPECT_EQ(ClampOpacity(300), 255);
    EXPECT_EQ(ClampOpacity(-5), 0);
    EXPECT_EQ(ClampOpacity(128), 128);
    EXPECT_NEAR(QuvMath::Atan2Deg(1.0f, 1.0f), 45.0f, 1e-4f);
    EXPECT_NEAR(QuvMath::SinDeg(30.0f), 0.5f, 1e-5f);
}

TEST(QuvHelpers, DrawingWithoutAPictureFailsAndAnEmptyRectangleDrawsNothing) {
    CReportRecorder reports;
    CQuvTexture texture;
    EXPECT_EQ(texture.DrawRect(0, 0, 255, RECT{0, 0, 0, 0}, 0), S_OK);
    EXPECT_TRUE(CReportRecorder::Lines().empty());
    EXPECT_EQ(texture.DrawRect(0, 0, 255, RECT{0, 0, 8, 8}, 0), E_INVALIDARG);
    EXPECT_EQ(texture.DrawPart(SApxRect{0, 0, 0, 0, 8, 8, 0}, 0, 0, 255, 0.0f, 1.0f, 0xFFFFFF, 0), E_INVALIDARG);
    EXPECT_FALSE(CReportRecorder::Lines().empty());  // reported
    EXPECT_EQ(texture.FillRect(0, 0, 8, 8, 255, -1.0f, 1.0f, 0.0f, 0, 0), S_OK);  // negative scale: nothing
    EXPECT_EQ(texture.Load(L"gd.arc", nullptr, 0, L"x", nullptr), E_INVALIDARG);
}

class QuvDrawTest : public DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(PutDataFile(m_data, L"gd\\TitleParts.wag", TitlePicture()));
        UseDataFolder(m_data);
    }
    void TearDown() override {
        SetDataFolder(L"");
        m_texture.Release();  // the device texture, then the picture, both on the device
        m_texture.Picture().Release();
        DeviceFixture::TearDown();
    }
    CScreenPixels Draw(const std::function<void(CQuvTexture&)>& draw) {
        IDirect3DDevice9* device = g_Graphics.GetDevice();
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        g_Graphics.ApplyStateBlock();
        g_Graphics.SetFullViewport();
        EXPECT_EQ(g_Graphics.BeginScene(), S_OK);
        draw(m_texture);
        g_Graphics.EndScene();
        return CScreenPixels(device);
    }
    CTempFolder m_data;
    CQuvTexture m_texture;
};

TEST_F(QuvDrawTest, RowsLandAtTheirPlaceAndOpacityIsClamped) {
    static const CDebugHierarchy owner;
    ASSERT_EQ(m_texture.Load(L"gd.arc", L"TitleParts.wag", 0, L"quv", &owner), S_OK);
    ASSERT_NE(m_texture.Device(), nullptr);
    EXPECT_EQ(m_texture.PictureSetName(), L"TitleParts.wag");
    const SApxRect lit = {10, 5, 312, 736, 303, 45, 0};  // offsets added to the position
    CScreenPixels shot = Draw([&](CQuvTexture& t) { t.DrawPart(lit, 100, 200, 300, 0.0f, 1.0f, 0xFFFFFF, 0); });
    EXPECT_TRUE(NearRgb(shot.Rgb(110, 205), kLit)) << std::hex << shot.Rgb(110, 205);
    EXPECT_TRUE(NearRgb(shot.Rgb(412, 249), kLit));
    EXPECT_TRUE(NearRgb(shot.Rgb(109, 205), 0));  // left of the row
    EXPECT_TRUE(NearRgb(shot.Rgb(110, 250), 0));  // below it
    shot = Draw([&](CQuvTexture& t) { t.DrawPart(lit, 100, 200, -5, 0.0f, 1.0f, 0xFFFFFF, 0); });
    EXPECT_TRUE(NearRgb(shot.Rgb(200, 220), 0));
    // Scaled about its centre: half size covers the middle half.
    shot = Draw([&](CQuvTexture& t) { t.DrawPart(lit, 100, 200, 255, 0.0f, 0.5f, 0xFFFFFF, 0); });
    EXPECT_TRUE(NearRgb(shot.Rgb(261, 227), kLit));
    EXPECT_TRUE(NearRgb(shot.Rgb(120, 208), 0));
    // A second load releases the first device texture and loads again: the Direct3D texture
    // of the first is held here alone afterwards.
    IDirect3DTexture9* first = m_texture.Device()->GetTexture();
    ASSERT_NE(first, nullptr);
    first->AddRef();
    ASSERT_EQ(m_texture.Load(L"gd.arc", L"TitleParts.wag", 0, L"quv", &owner), S_OK);
    ASSERT_NE(m_texture.Device(), nullptr);
    EXPECT_NE(m_texture.Device()->GetTexture(), first);
    EXPECT_EQ(first->Release(), 0u) << "the first device texture is still held";
    shot = Draw([&](CQuvTexture& t) { t.DrawRect(0, 0, 255, kTitleBackground, 0); });
    EXPECT_TRUE(NearRgb(shot.Rgb(640, 360), kSky));
}

// ---- Title part: the result table -----------------------------------------------------------

TEST(TitleResults, EachCodeSetsThePendingStartAndTheNextStep) {
    struct SCase {
        int32_t Code;
        bool Handled;
        TaskStepFn Next;
        uint32_t Restore;
        const wchar_t* Scenario;
        const wchar_t* Label;
        bool Fresh, Bonus;
    };
    const SCase cases[] = {
        {TITLE_RESULT_NEW_GAME, true, ResetGameStep, 0, L"", L"", true, false},
        {TITLE_RESULT_LOAD, true, ResetGameStep, 9, L"", L"", false, false},
        {2, false, nullptr, 77, L"", L"", false, false},
        {TITLE_RESULT_QUIT, true, TitleQuitStep, 77, L"", L"", false, false},
        {TITLE_RESULT_GALLERY, true, BeginAppendixPartCg, 77, L"", L"", false, false},
        {TITLE_RESULT_RECOLLECTION, true, BeginAppendixPartRm, 77, L"", L"", false, false},
        {6, false, nullptr, 77, L"", L"", false, false},
        {TITLE_RESULT_TAKE_OVER, true, ResetGameStep, 9, L"main2", L"_begin", true, false},
        {TITLE_RESULT_BONUS, true, ResetGameStep, 9, L"main", L"root.おまけダンジョン", false, true},
        {-1, false, nullptr, 77, L"", L"", false, false},
    };
    for (const SCase& c : cases) {
        g_pendingLocalSaveNumber = 77;
        g_pendingScenarioFile.clear();
        g_pendingLabel.clear();
        g_pendingFreshPlay = g_pendingBonusStart = false;
        TaskStepFn next = nullptr;
        EXPECT_EQ(ApplyTitleResult(c.Code, 9, &next), c.Handled) << c.Code;
        EXPECT_EQ(next, c.Next) << c.Code;
        EXPECT_EQ(g_pendingLocalSaveNumber, c.Restore) << c.Code;
        EXPECT_EQ(g_pendingScenarioFile, c.Scenario) << c.Code;
        EXPECT_EQ(g_pendingLabel, c.Label) << c.Code;
        EXPECT_EQ(g_pendingFreshPlay, c.Fresh) << c.Code;
        EXPECT_EQ(g_pendingBonusStart, c.Bonus) << c.Code;
    }
    g_pendingLocalSaveNumber = 0;
    g_pendingScenarioFile.clear();
    g_pendingLabel.clear();
    g_pendingFreshPlay = g_pendingBonusStart = false;
}

// The title part on a task tree without a device: who may report, and what a report does.
class TitlePartTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(InitUIRoot());
        m_tasks.SetSleepFunction([](uint32_t) {});
        ASSERT_TRUE(m_tasks.Initialize(GetUIRoot(), &m_device));
        g_pTaskController = &m_tasks;
        m_part = m_tasks.GetRootTask();
        m_part->Step = NullMoveStep;
    }
    void TearDown() override {
        if (m_part->Work) ReleaseTaskWork(m_part);
        m_tasks.RunFrame();
        g_pTaskController = nullptr;
        m_tasks.ReleaseAll();
        ReleaseUIRoot();
        g_pendingLocalSaveNumber = 0;
    }
    CTWork_TitlePart* Work() {
        CTWork_TitlePart* work = nullptr;
        return SUCCEEDED(GetTaskWorkAs(m_part, &work)) ? work : nullptr;
    }
    int32_t Send(CTaskInfo* sender, int32_t code, int32_t file) {
        STitleResult result = {sender, code, file};
        return TitlePartEventHandler(m_part, 16, reinterpret_cast<intptr_t>(&result));
    }
    CQuietRenderDevice m_device;
    CTaskController m_tasks;
    CTaskInfo* m_part = nullptr;
};

TEST_F(TitlePartTest, OnlyTheTitleScreensUsableResultsSwitchThePart) {
    class CStrayWork : public ITaskWork {};
    CStrayWork stray;
    m_part->Work = &stray;
    EXPECT_EQ(BeginTitlePart(m_part).Code, TASK_STEP_ERROR.Code);  // a work still set is refused
    EXPECT_EQ(m_part->FirstChild(), nullptr);
    m_part->Work = nullptr;

    ASSERT_EQ(BeginTitlePart(m_part).Code, TASK_STEP_CONTINUE.Code);
    ASSERT_NE(Work(), nullptr);
    CTaskInfo* title = Work()->TitleWork;
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->Parent, m_part);
    EXPECT_EQ(title->MvPrio(), 100u);
    EXPECT_EQ(title->DrPrio(), 1000u);
    EXPECT_EQ(m_part->Step, TitlePartWaitStep);
    EXPECT_EQ(GetCurrentPart(), kPartTitle);

    Send(m_part, TITLE_RESULT_LOAD, 4);  // not from the title screen
    Send(nullptr, TITLE_RESULT_LOAD, 4);
    Send(title, 2, 4);                   // a code that is ignored
    Send(title, 6, 4);
    EXPECT_EQ(m_part->Step, TitlePartWaitStep);
    EXPECT_EQ(Work()->NextStep, nullptr);
    EXPECT_EQ(g_pendingLocalSaveNumber, 0u);

    title->Show();
    Send(title, TITLE_RESULT_LOAD, 4);
    EXPECT_EQ(m_part->Step, TitlePartEndStep);
    EXPECT_EQ(Work()->NextStep, ResetGameStep);
    EXPECT_EQ(g_pendingLocalSaveNumber, 4u);
    EXPECT_FALSE(title->Flags & TASK_VISIBLE);  // a load hides the title at once
    EXPECT_EQ(TitlePartEndStep(m_part).Code, TASK_STEP_CONTINUE.Code);
    EXPECT_EQ(m_part->Step, ResetGameStep);
    EXPECT_EQ(m_part->Work, nullptr);
    EXPECT_EQ(GetCurrentPart(), 0);
    EXPECT_FALSE(IsTaskRunning(title));  // stopped with the part's work
    m_part->Step = NullMoveStep;
}

TEST_F(TitlePartTest, ATitleScreenStoppedWithoutAResultEndsInAnError) {
    CReportRecorder reports;
    ASSERT_EQ(BeginTitlePart(m_part).Code, TASK_STEP_CONTINUE.Code);
    StopAndDetachTask(Work()->TitleWork);
    EXPECT_EQ(TitlePartWaitStep(m_part).Code, TASK_STEP_CONTINUE.Code);
    EXPECT_EQ(m_part->Step, TitlePartEndStep);
    EXPECT_EQ(TitlePartEndStep(m_part).Code, TASK_STEP_ERROR.Code);
    EXPECT_TRUE(CReportRecorder::Contains(L"error"));
    m_part->Step = NullMoveStep;
}

// ---- Title menu: the extra entry -------------------------------------------------------------

// An unlocked extra title entry is not made: pressing down from "quit" wraps to the first
// entry instead of reaching an entry that is not drawn.
TEST(TitleMenu, DownFromQuitDoesNotReachAHiddenEntry) {
    ASSERT_TRUE(InitUIRoot());
    const uint32_t savedExtra = GetExtraFlags();
    SetExtraTitleItemUnlocked(0);
    {
        CTWork_Title work;
        ASSERT_EQ(work.BuildMenuButtons(), S_OK);
        ASSERT_NE(work.Root, nullptr);
        EXPECT_EQ(work.Root->GetChildCount(), 5u);
        work.Root->SetEnabled(true);
        GsUIF::CControl* control = GetUIRoot();
        auto press = [&](uint32_t key) {
            const int32_t notches = 0;
            GsUIF::SFrameInput frame = {key, key, key, 0, 5, 5, 500};
            control->ProcessInput(&frame, &notches, 16, false);
            GsUIF::SFrameInput idle = {0, 0, 0, key, 5, 5, 500};
            control->ProcessInput(&idle, &notches, 16, false);
        };
        ASSERT_TRUE(control->SetFocus(work.Entries[3].Item, false));
        press(GsUIF::KG_DOWN);
        ASSERT_EQ(control->GetFocusItem(), work.Entries[4].Item);  // the keys do move the focus
        press(GsUIF::KG_DOWN);
        ASSERT_NE(control->GetFocusItem(), nullptr);
        EXPECT_EQ(control->GetFocusItem(), work.Entries[0].Item) << control->GetFocusItem()->GetId();  // wraps

    }
    SetExtraFlags(savedExtra);
    ReleaseUIRoot();
}

TEST(TitleMenu, TheLoadScreenFiltersTakeClearedAndFourStarSaves) {
    SLocalSaveHeader header = {};
    EXPECT_FALSE(AcceptTakeOverSave(nullptr));  // an empty slot offers nothing to take over
    EXPECT_FALSE(AcceptFourStarClearSave(nullptr));
    EXPECT_FALSE(AcceptTakeOverSave(&header));
    header.SaveFlags = 0x2;
    EXPECT_TRUE(AcceptTakeOverSave(&header));
    EXPECT_FALSE(AcceptFourStarClearSave(&header));
    header.SaveFlags = 0x1;
    header.FlagWord = 0x7;
    EXPECT_FALSE(AcceptFourStarClearSave(&header));
    header.FlagWord = 0x1F;
    EXPECT_TRUE(AcceptFourStarClearSave(&header));
}

// ---- The title screen and the logo on a device ------------------------------------------------

class TitleScreenTest : public DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        TraceReportsWhenAsked();
        RegisterTestFonts();
        ASSERT_TRUE(PutDataFile(m_data, L"gd\\TitleParts.wag", TitlePicture()));
        ASSERT_TRUE(PutDataFile(m_data, L"gd\\logo.png", LogoPicture()));
        ASSERT_TRUE(PutDataFile(m_data, L"wnd\\dialog.wag", DialogPicture()));
        ASSERT_TRUE(PutDataFile(m_data, L"wnd\\MenuBase.png", PlainPng(256, 256, 0x808080)));
        ASSERT_TRUE(PutDataFile(m_data, L"wnd\\MenuItemAdv.png", PlainPng(512, 256, 0xE0E0E0)));
        ASSERT_TRUE(PutDataFile(m_data, L"wnd\\SaveDataWindow.wag", MakeSaveScreenAtlas()));
        UseDataFolder(m_data);
        ASSERT_EQ(GsMenu::LoadMenuResources(), S_OK);
        ASSERT_EQ(InitDialogResources(), S_OK);
        ASSERT_EQ(InitQueryDialogResources(), 1);
        ASSERT_EQ(UploadDialogPicture(), S_OK);
        ASSERT_TRUE(InitUIRoot());
        UseScriptedFrameInput(&m_frame);
        m_frame = {};
        m_frame.MouseX = m_frame.MouseY = 5;
        m_frame.MouseIdle = 500;
        g_FrameTimer.SetFrameTime(16);
        g_InputPlus.KeysTriggered = g_InputPlus.KeysHeld = 0;
        ResetSystemSettingsRecord(&g_systemInf);
        g_systemInf.SetInterfaceAnimationEnabled(true);
        SetTitleLoadScreenStarter(AnswerForTheLoadScreen);
        CModalAnswer::Asked().clear();
        ASSERT_TRUE(StartTestTasks(&m_tasks, GetUIRoot(), &g_GraphicsRenderDevice));
        m_part = m_tasks->GetRootTask();
    }
    void TearDown() override {
        SetTitleLoadScreenStarter(nullptr);
        g_loadScreenOutcome = {SAVE_WINDOW_MODE_LOAD, kSaveWindowNoFile};
        if (m_tasks) {
            if (m_part->Work) ReleaseTaskWork(m_part);
            delete m_tasks;
            g_pTaskController = nullptr;
        }
        UseScriptedFrameInput(nullptr);
        if (g_ThreadWorker.IsStarted()) g_ThreadWorker.Stop();
        ReleaseUIRoot();
        ReleaseDialogPicture();
        GsMenu::ReleaseMenuResources();
        SetDataFolder(L"");
        ResetSystemSettingsRecord(&g_systemInf);
        g_InputPlus.KeysTriggered = g_InputPlus.KeysHeld = 0;
        g_pendingLocalSaveNumber = 0;
        g_pendingScenarioFile.clear();
        g_pendingLabel.clear();
        g_pendingFreshPlay = g_pendingBonusStart = false;
        DeviceFixture::TearDown();
    }
    // One 16 ms frame; the steps that would leave the title (a new game, the extras) are
    // recorded and not run. False once the frames have ended.
    bool Frame() {
        const bool running = m_tasks->RunFrame();
        m_elapsed += 16;
        if (m_part->Step == ResetGameStep || m_part->Step == BeginAppendixPartCg ||
            m_part->Step == BeginAppendixPartRm) {
            m_left = m_part->Step;
            m_part->Step = NullMoveStep;
        }
        return running;
    }
    // Frames until the condition holds, for a condition that the frames' own 16 ms clock
    // decides (a fade, a menu state); false after 60 s of frames.
    template <class F>
    bool RunUntil(F condition) {
        for (int i = 0; i < 3750; ++i) {
            if (condition()) return true;
            if (!Frame()) return condition();
        }
        return condition();
    }
    // Frames until the condition holds, for a condition that the worker thread decides (the
    // real load screen's reads of its slots); false after the shared deadline in time.
    template <class F>
    bool RunUntilWithin(F condition) {
        return FramesUntil([&] { return Frame(); }, condition);
    }
    CTWork_Title* Title() {
        CTWork_TitlePart* part = nullptr;
        CTWork_Title* title = nullptr;
        if (FAILED(GetTaskWorkAs(m_part, &part)) || !part->TitleWork) return nullptr;
        return SUCCEEDED(GetTaskWorkAs(part->TitleWork, &title)) ? title : nullptr;
    }
    bool InMenu() {
        CTWork_Title* title = Title();
        return title && title->State == 11;
    }
    CScreenPixels Shot() { return CScreenPixels(g_Graphics.GetDevice()); }
    // The real load screen among the root task's children, or null.
    CTWork_SaveDataWindow* LoadScreen() {
        CTaskInfo* root = m_tasks->GetRootTask();
        for (CTaskInfo* child = root ? root->FirstChild() : nullptr; child; child = root->NextChild(child))
            if (auto* screen = dynamic_cast<CTWork_SaveDataWindow*>(child->Work)) return screen;
        return nullptr;
    }
    // The load screen's question about the decided slot, once it waits for an answer, answered
    // "yes".
    void AnswerLoadQuestion(CTWork_SaveDataWindow* screen) {
        ASSERT_TRUE(RunUntil([&] {
            auto* form = screen->m_dialog ? dynamic_cast<CTWork_QueryDialogUl*>(screen->m_dialog->Work) : nullptr;
            CTWork_QueryDialog* inner = form ? GetQueryDialogWork(form->Inner) : nullptr;
            return inner && inner->GetState() == 4;
        }));
        ASSERT_EQ(AnswerQueryDialogUl(screen->m_dialog, 1), S_OK);
    }
    // One frame with the UI control's key-guide keys pressed in it, then one with them let go.
    void Press(uint32_t keys) {
        m_frame.Held = m_frame.Triggered = m_frame.Repeated = keys;
        Frame();
        m_frame.Held = m_frame.Triggered = m_frame.Repeated = 0;
        m_frame.Released = keys;
        Frame();
        m_frame.Released = 0;
    }

    CTempFolder m_data;
    GsUIF::SFrameInput m_frame = {};
    CTaskController* m_tasks = nullptr;
    CTaskInfo* m_part = nullptr;
    uint32_t m_elapsed = 0;
    TaskStepFn m_left = nullptr;
};

TEST_F(TitleScreenTest, TheMenuFadesInAfterTheOpeningAndIsOpaqueAfterAbout1300Ms) {
    m_part->Step = BeginTitlePart;
    ASSERT_TRUE(RunUntil([&] { return m_elapsed >= 900; }));
    ASSERT_NE(Title(), nullptr);
    EXPECT_EQ(Title()->MenuOpacity, 0);
    CScreenPixels shot = Shot();
    EXPECT_TRUE(NearRgb(shot.Rgb(250, 320), shot.Rgb(100, 320), 2)) << "no entry drawn yet";
    ASSERT_TRUE(RunUntil([&] { return Title()->MenuOpacity > 0; }));
    EXPECT_GE(m_elapsed, 1000u);
    EXPECT_LT(Title()->MenuOpacity, 255);
    ASSERT_TRUE(RunUntil([&] { return Title()->MenuOpacity == 255; }));
    EXPECT_GE(m_elapsed, 1200u);
    EXPECT_LE(m_elapsed, 1400u);
    ASSERT_TRUE(RunUntil([&] { return InMenu(); }));
    Frame();
    shot = Shot();
    EXPECT_TRUE(NearRgb(shot.Rgb(250, 320), kEntry)) << std::hex << shot.Rgb(250, 320);  // entry 0
    EXPECT_TRUE(NearRgb(shot.Rgb(250, 580), kEntry));                                    // entry 4
    EXPECT_TRUE(NearRgb(shot.Rgb(640, 100), kSky)) << std::hex << shot.Rgb(640, 100);
    EXPECT_TRUE(NearRgb(shot.Rgb(250, 400), kSky));  // between entries 1 and 2
}

TEST_F(TitleScreenTest, AClickDuringTheOpeningShowsTheWholeMenuAtOnce) {
    m_part->Step = BeginTitlePart;
    ASSERT_TRUE(RunUntil([&] { return Title() && Title()->State == 7; }));
    g_InputPlus.KeysTriggered = GAMEKEY_LEFT_CLICK;
    Frame();
    g_InputPlus.KeysTriggered = 0;
    ASSERT_TRUE(RunUntil([&] { return InMenu(); }));
    EXPECT_LT(m_elapsed, 400u);
    EXPECT_EQ(Title()->MenuOpacity, 255);
    EXPECT_EQ(Title()->PointerFlag, 1);
}

// A new game asks about taking over only when a save with the cleared-play mark exists.
TEST_F(TitleScreenTest, TheTakeOverQuestionComesOnlyWithAClearedSave) {
    SaveTesting::CLocalSaveGame game;
    const std::wstring folder = game.Folder.Path() + L"\\";
    SLocalSaveHeader header = {};
    ASSERT_EQ(WriteLocalSaveFile(folder.c_str(), 2, header, nullptr), S_OK);
    struct SCase {
        bool ClearedSave;
        INT_PTR Reply;
        int32_t Slot;
        bool Asked;
        uint32_t Restore;
        const wchar_t* Scenario;
    };
    const SCase cases[] = {{false, IDYES, 0, false, 0, L""},
                           {true, IDNO, 0, true, 0, L""},
                           {true, IDYES, 3, true, 3, L"main2"},
                           {true, IDYES, kSaveWindowNoFile, true, 0, L""}};  // the selection cancelled
    for (const SCase& c : cases) {
        if (c.ClearedSave) {
            header.SaveFlags = 0x2;
            ASSERT_EQ(WriteLocalSaveFile(folder.c_str(), 3, header, nullptr), S_OK);
        }
        CModalAnswer answer(c.Reply);
        CModalAnswer::Asked().clear();
        g_loadScreenOutcome = {SAVE_WINDOW_MODE_LOAD, c.Slot};
        m_left = nullptr;
        m_part->Step = BeginTitlePart;
        ASSERT_TRUE(RunUntil([&] { return InMenu(); }));
        Title()->Select(Title()->Entries[0].Item);
        ASSERT_TRUE(RunUntil([&] { return m_left != nullptr || (Title() && Title()->State == 11); }));
        bool asked = false;
        for (const auto& box : CModalAnswer::Asked()) asked = asked || box.Text == kTakeOverQuestion;
        EXPECT_EQ(asked, c.Asked) << c.ClearedSave << " " << c.Slot;
        if (c.Reply == IDYES && c.Asked) {
            // The selection is limited to cleared saves by the screen itself, with its prompt.
            EXPECT_EQ(g_loadScreenRequest.HeaderFilter, AcceptTakeOverSave);
            EXPECT_EQ(g_loadScreenRequest.Message, kTakeOverPrompt);
            EXPECT_EQ(g_loadScreenRequest.Flags, 0x81u);
        }
        if (c.Slot == kSaveWindowNoFile) {
            EXPECT_TRUE(InMenu());  // back to the menu
            EXPECT_EQ(m_left, nullptr);
            ReleaseTaskWork(m_part);
            Frame();
            continue;
        }
        EXPECT_EQ(m_left, ResetGameStep);
        EXPECT_EQ(g_pendingLocalSaveNumber, c.Restore);
        EXPECT_EQ(g_pendingScenarioFile, c.Scenario);
        EXPECT_TRUE(g_pendingFreshPlay);
        g_pendingFreshPlay = false;
        g_pendingScenarioFile.clear();
        Frame();
    }
}

// The second entry's load screen (answered here for the screen): every choice it reports is
// loaded, an empty slot (0, play from the beginning) too; only a screen closed without a choice
// or left in another mode goes back to the menu. The auto and quick pages of the real screen
// are the next test's.
TEST_F(TitleScreenTest, TheLoadScreensChoiceIsLoadedWhateverPageItCameFrom) {
    struct SCase {
        int32_t Mode, File;
        bool Loads;
    } const cases[] = {{SAVE_WINDOW_MODE_LOAD, 7, true},
                       {SAVE_WINDOW_MODE_LOAD, 0, true},
                       {SAVE_WINDOW_MODE_LOAD, kSaveWindowNoFile, false},
                       {SAVE_WINDOW_MODE_TITLE, 7, false},
                       {SAVE_WINDOW_MODE_SAVE, 7, false}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.File);
        g_loadScreenOutcome = {c.Mode, c.File};
        g_pendingLocalSaveNumber = 77;
        m_left = nullptr;
        m_part->Step = BeginTitlePart;
        ASSERT_TRUE(RunUntil([&] { return InMenu(); }));
        Title()->Select(Title()->Entries[1].Item);
        Frame();
        ASSERT_TRUE(RunUntil([&] { return m_left != nullptr || InMenu(); }));
        EXPECT_EQ(g_loadScreenRequest.HeaderFilter, nullptr);  // any save
        EXPECT_EQ(g_loadScreenRequest.Message, nullptr);
        if (!c.Loads) {
            EXPECT_EQ(m_left, nullptr);
            ReleaseTaskWork(m_part);
            Frame();
            continue;
        }
        EXPECT_EQ(m_left, ResetGameStep);
        EXPECT_EQ(g_pendingLocalSaveNumber, static_cast<uint32_t>(c.File));
        EXPECT_FALSE(g_pendingFreshPlay);
        Frame();
    }
}

// The real load screen opened from the title shows an auto save on its auto page and a quick
// save on its quick page, each with its header and picture from the slot tables, and loads the
// one decided there.
TEST_F(TitleScreenTest, AnAutoOrAQuickSaveIsLoadedFromItsPageOfTheRealLoadScreen) {
    SaveTesting::CLocalSaveGame game;
    const std::wstring folder = game.Folder.Path() + L"\\";
    SSaveThumbnailImage picture;
    picture.Width = 160;
    picture.Height = 90;
    SLocalSaveHeader header = {};
    wcscpy(header.Title, L"丘の上");
    picture.Pixels.assign(160 * 90, 0x3060C0);
    ASSERT_EQ(WriteLocalSaveFile(folder.c_str(), 105, header, &picture), S_OK);
    wcscpy(header.Title, L"町へ");
    picture.Pixels.assign(160 * 90, 0xC06030);
    ASSERT_EQ(WriteLocalSaveFile(folder.c_str(), 120, header, &picture), S_OK);
    ASSERT_EQ(InitLocalSaveTables(), S_OK);
    ASSERT_EQ(g_ThreadWorker.Start(nullptr, 0), TWR_Success);
    SetTitleLoadScreenStarter(nullptr);  // the real screen
    g_systemInf.SetInterfaceAnimationEnabled(false);

    const struct {
        uint16_t Tab;
        uint32_t Page;
        int32_t File;
        const wchar_t* Title;
        uint32_t Colour;
    } cases[] = {{SAVE_ID_TAB_AUTO, kSavePageAuto, 105, L"丘の上", 0x3060C0},
                 {SAVE_ID_TAB_QUICK, kSavePageQuick, 120, L"町へ", 0xC06030}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        m_left = nullptr;
        m_part->Step = BeginTitlePart;
        ASSERT_TRUE(RunUntil([&] { return InMenu(); }));
        Title()->Select(Title()->Entries[1].Item);
        CTWork_SaveDataWindow* screen = nullptr;
        ASSERT_TRUE(RunUntil([&] { return (screen = LoadScreen()) != nullptr && screen->m_state == 11; }));
        const CSaveDataInfo2* record = screen->GetSlotInfo(c.Page, 0);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->Block.FileIndex, c.File);
        EXPECT_TRUE(record->Block.Exists && record->Block.HeaderRead && record->Block.Loadable);
        EXPECT_STREQ(record->Block.Header.Title, c.Title);
        SSaveThumbnailImage shown;
        ASSERT_EQ(ReadSurfaceImage(const_cast<CSSurface*>(&record->Thumbnail), &shown), S_OK);
        ASSERT_EQ(shown.Pixels.size(), 160u * 90u);
        EXPECT_TRUE(NearRgb(shown.Pixels[45 * 160 + 80], c.Colour, 8)) << std::hex << shown.Pixels[45 * 160 + 80];
        EXPECT_FALSE(screen->GetSlotInfo(c.Page, 1)->Block.Exists);  // one save in each table

        // Its tab, then its first slot decided and the question answered: that save is loaded.
        ASSERT_TRUE(GetUIRoot()->SetFocus(screen->m_buttons[c.Tab].Item, false));
        Press(GsUIF::KG_DECIDE);
        ASSERT_TRUE(RunUntil([&] { return screen->m_page == c.Page && screen->m_state == 11; }));
        ASSERT_TRUE(GetUIRoot()->SetFocus(screen->m_buttons[SAVE_ID_SLOT_FIRST].Item, false));
        Press(GsUIF::KG_DECIDE);
        ASSERT_NO_FATAL_FAILURE(AnswerLoadQuestion(screen));
        ASSERT_TRUE(RunUntil([&] { return m_left != nullptr; }));
        EXPECT_EQ(m_left, ResetGameStep);
        EXPECT_EQ(g_pendingLocalSaveNumber, static_cast<uint32_t>(c.File));
        Frame();
    }
    ReleaseLocalSaveTables();
}

// The take-over selection through the real load screen: the screen gets the title's filter and
// prompt, shows the prompt as it opens, and a save without the cleared-play mark cannot be
// loaded from it; a cleared save can.
TEST_F(TitleScreenTest, ATakeOverSaveWithoutTheClearedMarkCannotBeLoaded) {
    SaveTesting::CLocalSaveGame game;
    const std::wstring folder = game.Folder.Path() + L"\\";
    SLocalSaveHeader header = {};
    ASSERT_EQ(WriteLocalSaveFile(folder.c_str(), 2, header, nullptr), S_OK);
    header.SaveFlags = 0x2;
    ASSERT_EQ(WriteLocalSaveFile(folder.c_str(), 3, header, nullptr), S_OK);
    ASSERT_EQ(g_ThreadWorker.Start(nullptr, 0), TWR_Success);
    SetTitleLoadScreenStarter(nullptr);  // the real screen
    g_systemInf.SetInterfaceAnimationEnabled(false);
    CModalAnswer yes(IDYES);
    m_part->Step = BeginTitlePart;
    ASSERT_TRUE(RunUntil([&] { return InMenu(); }));
    Title()->Select(Title()->Entries[0].Item);

    // The screen under the interrupting root, its prompt open, once its first page is read.
    CTWork_SaveDataWindow* screen = nullptr;
    ASSERT_TRUE(RunUntilWithin([&] {
        screen = LoadScreen();
        if (!screen || !screen->m_dialog) return false;
        for (uint32_t n = 0; n < kSaveSlotsPerPage; ++n)
            if (screen->GetSlotInfo(0, n)->NeedsReading) return false;
        return true;
    }));
    auto* prompt = dynamic_cast<CTWork_MessageDialogUl*>(screen->m_dialog->Work);
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->Text, kTakeOverPrompt);
    EXPECT_FALSE(screen->GetSlotInfo(0, 0)->Block.Loadable);  // empty
    EXPECT_FALSE(screen->GetSlotInfo(0, 1)->Block.Loadable);  // no cleared mark
    EXPECT_TRUE(screen->GetSlotInfo(0, 2)->Block.Loadable);
    // The prompt goes with the decide key once it has opened.
    ASSERT_TRUE(RunUntil([&] {
        if (screen->m_dialog) Press(GsUIF::KG_DECIDE);
        return !screen->m_dialog && screen->m_state == 11;
    }));

    // Slot 2 decided: no question, nothing chosen, the screen stays.
    ASSERT_TRUE(screen->m_buttons[2].Item);
    ASSERT_TRUE(GetUIRoot()->SetFocus(screen->m_buttons[2].Item, false));
    Press(GsUIF::KG_DECIDE);
    ASSERT_TRUE(RunUntil([&] { return screen->m_state == 11; }));
    for (int i = 0; i < 10; ++i) Frame();
    EXPECT_EQ(screen->m_dialog, nullptr);
    EXPECT_EQ(Title()->LoadScreen.File, kSaveWindowNoFile);

    // Slot 3 decided and confirmed: the take-over start with save 3.
    ASSERT_TRUE(GetUIRoot()->SetFocus(screen->m_buttons[3].Item, false));
    Press(GsUIF::KG_DECIDE);
    ASSERT_NO_FATAL_FAILURE(AnswerLoadQuestion(screen));
    ASSERT_TRUE(RunUntil([&] { return m_left != nullptr; }));
    EXPECT_EQ(m_left, ResetGameStep);
    EXPECT_EQ(g_pendingLocalSaveNumber, 3u);
    EXPECT_EQ(g_pendingScenarioFile, L"main2");
}

// The pop-up menu over the title (states 25 to 27): its rows show the sound switches as they
// stand; each switch row decided flips its own switch only and the menu comes back; a cancel
// changes nothing.
TEST_F(TitleScreenTest, ThePopUpMenuFlipsTheChosenSoundSwitchAndACancelChangesNothing) {
    m_part->Step = BeginTitlePart;
    ASSERT_TRUE(RunUntil([&] { return InMenu(); }));
    const uint32_t kinds[] = {SOUND_KIND_BGM, SOUND_KIND_SE, SOUND_KIND_VOICE, SOUND_KIND_SYSTEM_SOUND};
    g_systemInf.SetSoundEffectEnabled(false);
    g_systemInf.SetSystemSoundEnabled(false);
    auto switches = [&] {
        std::vector<bool> on;
        for (uint32_t kind : kinds) on.push_back(g_systemInf.IsSoundKindEnabled(kind));
        return on;
    };
    // Opens the menu and gives back its rows' keys and flags, in order.
    auto open = [&] {
        std::vector<std::pair<uint32_t, uint32_t>> rows;
        Title()->State = 25;
        Frame();
        EXPECT_EQ(Title()->State, 26);
        GsMenu::CTWork_PopupMenu* menu = nullptr;
        if (!Title()->Popup || FAILED(GetTaskWorkAs(Title()->Popup, &menu)) || !menu->GetMenuRoot()) return rows;
        EXPECT_EQ(Title()->Popup->Parent, Title()->Task);
        // Row i has the id 0xFFFE - i; the strips above and below the rows are left out.
        std::map<uint16_t, std::pair<uint32_t, uint32_t>, std::greater<uint16_t>> byId;
        const GsUIF::CItem* root = menu->GetMenuRoot();
        for (const GsUIF::CItem* item = root->GetFirstChild(); item; item = item->NextSibling()) {
            const auto* record = static_cast<const GsMenu::SMenuItemRecord*>(item->GetOwner1());
            const uint16_t id = item->GetId();
            if (record && id < 0xFFFF && id > 0xFFFF - 8) byId[id] = {record->Item.Key, record->Item.Flags};
        }
        for (const auto& row : byId) rows.push_back(row.second);
        return rows;
    };
    for (uint32_t row = 0; row < 4; ++row) {
        SCOPED_TRACE(row);
        const std::vector<bool> before = switches();
        const auto rows = open();
        ASSERT_EQ(rows.size(), 7u);
        for (uint32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(rows[i].first, i + 1);
            EXPECT_EQ((rows[i].second & GsMenu::MIF_CHECKED) != 0, before[i]) << i;
        }
        EXPECT_EQ(rows[4].second, static_cast<uint32_t>(GsMenu::MIF_SEPARATOR));
        EXPECT_EQ(rows[5].first, 5u);
        EXPECT_EQ(rows[6].first, 6u);
        for (uint32_t i = 0; i < row; ++i) Press(GsUIF::KG_DOWN);  // the first row has the focus
        Press(GsUIF::KG_DECIDE);
        ASSERT_TRUE(RunUntil([&] { return InMenu(); }));
        EXPECT_FALSE(IsTaskRunning(Title()->Popup));
        std::vector<bool> expected = before;
        expected[row] = !expected[row];
        EXPECT_EQ(switches(), expected);
        EXPECT_FALSE(Title()->Root->IsDisabled());
    }
    const std::vector<bool> before = switches();
    ASSERT_EQ(open().size(), 7u);
    Press(GsUIF::KG_CANCEL);
    ASSERT_TRUE(RunUntil([&] { return InMenu(); }));
    EXPECT_EQ(switches(), before);
}

// The fifth entry asks through the quit confirmation; "yes" ends the program after the fade.
TEST_F(TitleScreenTest, QuitAnsweredYesStopsTheRootAfterTheFade) {
    g_systemInf.SetConfirmationEnabled(kQuitConfirmation, true);
    CModalAnswer answer(IDOK);
    m_part->Step = BeginTitlePart;
    ASSERT_TRUE(RunUntil([&] { return InMenu(); }));
    Title()->Select(Title()->Entries[4].Item);
    ASSERT_TRUE(RunUntil([&] { return Title() && Title()->State == 32; }));
    const uint32_t fadeStart = m_elapsed;
    EXPECT_TRUE(RunUntil([&] { return !IsTaskRunning(m_part); }));
    EXPECT_GE(m_elapsed - fadeStart, 500u);
    bool asked = false;
    for (const auto& box : CModalAnswer::Asked()) asked = asked || box.Text == kQuitQuestion;
    EXPECT_TRUE(asked);
}

TEST_F(TitleScreenTest, TheLogoFadesInHoldsOnWhiteFadesOutAndHandsOverToTheTitle) {
    m_part->Step = BeginLogoPart;
    Frame();
    CTWork_LogoPart* part = nullptr;
    ASSERT_EQ(GetTaskWorkAs(m_part, &part), S_OK);
    CTWrok_Logo* logo = nullptr;
    ASSERT_EQ(GetTaskWorkAs(part->LogoWork, &logo), S_OK);
    // A skip in the first frame is ignored: the logo is not skippable yet.
    g_InputPlus.KeysTriggered = GAMEKEY_DECIDE;
    Frame();
    g_InputPlus.KeysTriggered = 0;
    EXPECT_EQ(logo->State, 2);
    int fadeFrames = 0;
    ASSERT_TRUE(RunUntil([&] { return logo->State == 4 || (++fadeFrames, false); }));
    EXPECT_EQ(logo->Level, 255);
    EXPECT_EQ(fadeFrames, 64);  // the show frame and 63 steps of 16 ms
    Frame();
    CScreenPixels shot = Shot();
    EXPECT_TRUE(NearRgb(shot.Rgb(381, 306), kLogoInk)) << std::hex << shot.Rgb(381, 306);
    EXPECT_TRUE(NearRgb(shot.Rgb(898, 413), kLogoInk));
    EXPECT_TRUE(NearRgb(shot.Rgb(380, 306), 0xFFFFFF)) << std::hex << shot.Rgb(380, 306);
    EXPECT_TRUE(NearRgb(shot.Rgb(899, 414), 0xFFFFFF));
    EXPECT_TRUE(NearRgb(shot.Rgb(10, 10), 0xFFFFFF));
    const uint32_t holdStart = m_elapsed;
    ASSERT_TRUE(RunUntil([&] { return m_part->Step == BeginTitlePart; }));
    EXPECT_GE(m_elapsed - holdStart, 4000u);
    EXPECT_EQ(m_part->Work, nullptr);

    // A click while it shows ends the logo at once.
    m_part->Step = BeginLogoPart;
    ASSERT_TRUE(RunUntil([&] { return m_part->Step == LogoPartWaitStep; }));
    Frame();
    Frame();
    g_InputPlus.KeysTriggered = GAMEKEY_LEFT_CLICK;
    Frame();
    g_InputPlus.KeysTriggered = 0;
    const uint32_t clicked = m_elapsed;
    ASSERT_TRUE(RunUntil([&] { return m_part->Step == BeginTitlePart; }));
    EXPECT_LE(m_elapsed - clicked, 48u);
    m_part->Step = NullMoveStep;
}

// The text line and the numbers of the extras' helpers, read back.
TEST_F(QuvDrawTest, ATextLineAndANumberDrawWhereAskedAndTheTextIsLaidOutOnlyOnChange) {
    static const CDebugHierarchy owner;
    RegisterTestFonts();
    ASSERT_EQ(m_texture.Load(L"gd.arc", L"TitleParts.wag", 0, L"quv", &owner), S_OK);
    CQuvText text;
    ASSERT_EQ(text.Create(nullptr), S_OK);
    EXPECT_STREQ(text.GetText(), L"NULL");
    CScreenPixels shot = Draw([&](CQuvTexture&) { text.Draw(100, 100, 255, 0xFFFFFF, L"テスト"); });
    EXPECT_GT(shot.CountBrighter({100, 100, 160, 124}, 0xC0), 20);
    EXPECT_EQ(shot.CountBrighter({0, 0, 1280, 90}, 0x40), 0);
    EXPECT_EQ(shot.CountBrighter({200, 100, 1280, 130}, 0x40), 0);
    Draw([&](CQuvTexture&) { text.Draw(100, 300, 255, 0xFFFFFF, L"テスト"); });
    EXPECT_EQ(text.GetLayoutCount(), 1u);  // moved only
    Draw([&](CQuvTexture&) { text.Draw(100, 300, 255, 0xFF0000, L"テスト"); });
    EXPECT_EQ(text.GetLayoutCount(), 2u);
    const std::wstring longText(600, L'あ');
    Draw([&](CQuvTexture&) { text.Draw(0, 0, 255, 0xFF0000, longText.c_str()); });
    EXPECT_EQ(std::wcslen(text.GetText()), CQuvText::kMaxChars);

    // Digits 0..9 are 10 x 20 cells of the lit entry's colour, each advancing 12 pixels.
    SSpriteDigitSet digits = {};
    for (uint32_t i = 0; i < DIGIT_GLYPH_COUNT; ++i)
        digits.Glyphs[i] = {0, 0, 312 + 10 * static_cast<int32_t>(i), 736, 10, 20, 12};
    CQuvDigit number;
    ASSERT_EQ(number.Create(m_texture.Device(), &digits, 16), S_OK);
    shot = Draw([&](CQuvTexture&) { number.Draw(400, 500, 255, 123, 0, 0); });
    EXPECT_TRUE(NearRgb(shot.Rgb(402, 505), kLit));
    EXPECT_TRUE(NearRgb(shot.Rgb(426, 505), kLit));  // the third digit
    EXPECT_TRUE(NearRgb(shot.Rgb(437, 505), 0));     // no fourth
    shot = Draw([&](CQuvTexture&) { number.DrawEx(400, 500, 0.0f, 0.0f, 2.0f, 0.0f, 0xFFFFFF, 255, 7, 0, 0); });
    EXPECT_TRUE(NearRgb(shot.Rgb(418, 538), kLit));  // twice the size
    EXPECT_TRUE(NearRgb(shot.Rgb(402, 542), 0));

    CReportRecorder reports;
    CQuvSound sound;
    EXPECT_TRUE(FAILED(sound.Load(L"gd.arc", L"nothing.bin", 0, SOUND_KIND_SE)));
    EXPECT_TRUE(FAILED(sound.RefreshVolume()));  // nothing loaded
}
