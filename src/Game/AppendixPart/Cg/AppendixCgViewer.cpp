/*
 * Runs the full-screen picture viewer as a state machine: Update calls the step that State
 * selects, and a step moves on by setting State for the next call. Start builds the textures and
 * loads the first picture; the steps then fade in, load the rest, scroll a tall picture and wait
 * for input. Choosing another variation passes through a reload back to input, while cancelling
 * rebuilds the gallery page, fades out and stops the task. Draw changes none of this state; it
 * shows what the steps left in Fade, X, Y and the textures.
 */
#include "Game/AppendixPart/Cg/AppendixCgViewer.h"

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/ErrorReport.h"
#include "Common/Initial.h"
#include "Common/SaveControl/SystemInf.h"
#include "Common/SoundControl/SoundControl.h"
#include "Common/SoundControl/Utility_Sound.h"
#include "Common/TestSwitches.h"
#include "Common/Utilitys/WagUtility.h"
#include "Common/main.h"
#include "Game/AppendixPart/AppendixCommon.h"
#include "Game/AppendixPart/Cg/AppendixCg.h"
#include "Game/GamePartUtil.h"
#include "Lib/app/InputPlus.h"
#include "Lib/app/Report.h"

namespace {

// Any of these, newly triggered, cuts a fade or the scroll short through SkipInput.
constexpr GameKeyMask kSkipTriggered = GAMEKEY_LEFT_CLICK | GAMEKEY_RIGHT_CLICK | GAMEKEY_DECIDE | GAMEKEY_CANCEL |
                                       GAMEKEY_PREVIOUS | GAMEKEY_NEXT;
// Serves both as the limit above which a picture scrolls and as the vertical distance between the
// two pictures of a variation.
constexpr int32_t kScreenHeight = 720;
constexpr RECT kControlBarBox = {530, 556, 800, 600};  // the pointer here does not step on

bool Triggered(GameKeyMask mask) { return (g_InputPlus.KeysTriggered & mask) != 0; }

}  // namespace

// State is used directly as the index here and the steps assign it as plain numbers, so moving or
// inserting a row means changing those numbers too.
const CTWork_AppendixCgViewer::StateFn CTWork_AppendixCgViewer::s_states[kCgViewerStateCount] = {
    &CTWork_AppendixCgViewer::StepIdle,               // 0
    &CTWork_AppendixCgViewer::StepShow,               // 1
    &CTWork_AppendixCgViewer::StepFadeIn,             // 2
    &CTWork_AppendixCgViewer::StepShown,              // 3
    &CTWork_AppendixCgViewer::StepInput,              // 4
    &CTWork_AppendixCgViewer::StepStartScroll,        // 5
    &CTWork_AppendixCgViewer::StepScrollDown,         // 6
    &CTWork_AppendixCgViewer::StepScrollUp,           // 7
    &CTWork_AppendixCgViewer::StepScrollEnd,          // 8
    &CTWork_AppendixCgViewer::StepWaitRelease,        // 9
    &CTWork_AppendixCgViewer::StepDrag,               // 10
    &CTWork_AppendixCgViewer::StepNextVariation,      // 11
    &CTWork_AppendixCgViewer::StepPreviousVariation,  // 12
    &CTWork_AppendixCgViewer::StepPass,               // 13
    &CTWork_AppendixCgViewer::StepReload,             // 14
    &CTWork_AppendixCgViewer::StepClose,              // 15
    &CTWork_AppendixCgViewer::StepFadeOut,            // 16
    &CTWork_AppendixCgViewer::StepStop,               // 17
};

// A slot is still null if Start failed before reaching it, hence the check. The source is unbound
// before the texture is released, while the Pictures member it refers to still exists.
CTWork_AppendixCgViewer::~CTWork_AppendixCgViewer() {
    for (uint32_t i = 0; i < kCgViewerPictures; ++i) {
        if (!Devices[i]) continue;
        Devices[i]->UnbindSource();
        g_Graphics.ReleaseTexture(Devices[i]);
        Devices[i] = nullptr;
    }
}

// A null parent is accepted and gives draw priority 10; a null gallery is refused here, before any
// task is begun.
HRESULT CreateAppendixCgViewerTask(CTaskInfo** ownerSlot, CTaskInfo* parent, CTWork_AppendixCg* gallery,
                                   uint32_t entryIndex) {
    if (!gallery) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    // Over the gallery: 10 above its draw priority.
    return BeginGamePartWork<CTWork_AppendixCgViewer>(ownerSlot, parent, 10, (parent ? parent->DrPrio() : 0) + 10,
                                                      gallery, entryIndex);
}

// State becomes 1 only at the very end, so after any failure the viewer stays in the idle state 0.
// Textures made before the failure are left to the destructor.
HRESULT CTWork_AppendixCgViewer::Start(CTaskInfo* task, CTWork_AppendixCg* gallery, uint32_t entryIndex) {
    if (!task || !gallery) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    task->Step = AppendixCgViewerMoveStep;
    task->PendingStep = nullptr;
    task->Draw.Step = AppendixCgViewerDrawStep;
    task->Draw.PendingStep = nullptr;
    Task = task;
    // The pointer is kept and used again in StepClose, so the gallery has to outlive the viewer.
    Gallery = gallery;
    const uint32_t edge = static_cast<uint32_t>(NextPowerOfTwo(1280));
    for (uint32_t i = 0; i < kCgViewerPictures; ++i) {
        HRESULT hr = Pictures[i].Create(&g_Graphics, edge, kFormatDefault);
        if (SUCCEEDED(hr)) hr = g_Graphics.CreateTexture(&Devices[i], edge, 1, kFormatDefault, false, L"ApxCgView");
        if (SUCCEEDED(hr)) hr = Devices[i]->BindSource(&Pictures[i]);
        if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    }
    // The index counts within the page the gallery shows at this moment. Entry then points into
    // that page's table, so a later page change in the gallery does not affect it.
    const SCgPage* page = gallery->GetShownPage();
    if (!page || entryIndex >= page->EntryCount) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_FAIL;
    }
    EntryIndex = entryIndex;
    Entry = &page->Entries[entryIndex];
    const uint32_t variations = GetCgVariationCount(Entry);
    // Opens on the first variation whose pictures are all unlocked, for example 2 when 0 and 1 are
    // still locked. If none is open it falls back to 0.
    Variation = 0;
    while (Variation < variations && !IsCgVariationUnlocked(Entry, Variation)) ++Variation;
    if (Variation >= variations) Variation = 0;
    MoreThanOne = CountCgUnlockedVariations(Entry) > 1;
    HRESULT hr = LoadVariation();
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    State = 1;
    return S_OK;
}

// Pictures lists the variations one after another: with two pictures per variation, picture 1 of
// variation 3 is slot 3 * 2 + 1 = 7. Sizes is set only once both the load and the upload have
// succeeded.
HRESULT CTWork_AppendixCgViewer::LoadPicture(uint32_t i) {
    SWagPictureSize size = {};
    const uint32_t id = Entry->Pictures[Variation * GetCgPicturesPerVariation(Entry) + i];
    HRESULT hr = LoadBgPicture(&Pictures[i], id, false, &size, nullptr, nullptr);
    if (SUCCEEDED(hr)) hr = Devices[i]->UpdateFromSource(false);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    Sizes[i] = {static_cast<LONG>(size.Width), static_cast<LONG>(size.Height)};
    return S_OK;
}

// Loads just the first picture and works out the size of the whole; LoadVariationRest must follow
// for the second one. Needs a valid Entry and pulls a Variation past the end back to the last.
HRESULT CTWork_AppendixCgViewer::LoadVariation() {
    const uint32_t variations = GetCgVariationCount(Entry);
    if (!Entry || variations == 0) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_FAIL;
    }
    if (Variation >= variations) Variation = variations - 1;
    HRESULT hr = LoadPicture(0);
    if (FAILED(hr)) return hr;
    PictureCount = GetCgPicturesPerVariation(Entry);
    Total = Sizes[0];
    // The size of the pair is taken from its first picture: two of 1280 by 720 stacked vertically
    // make a Total of 1280 by 1440.
    if (PictureCount == 2 && Entry->Type == CG_TYPE_VERTICAL) Total.cy *= 2;
    if (PictureCount == 2 && Entry->Type == CG_TYPE_WIDE) Total.cx *= 2;
    // Comes after the load, so a variation whose first picture could not be loaded is not marked
    // as viewed.
    SetCgVariationViewed(Entry, Variation);
    LogReport(SRC_LOC, REPORT_INFO, L"viewer : variation %u of entry %u shown", Variation, EntryIndex);
    return S_OK;
}

HRESULT CTWork_AppendixCgViewer::LoadVariationRest() {
    if (!Entry) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_FAIL;
    }
    for (uint32_t i = 1; i < PictureCount && i < kCgViewerPictures; ++i) {
        HRESULT hr = LoadPicture(i);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// Searches forward with wrap-around and skips locked variations: from 2 of 4 it tries 3, 0 and 1.
// Returning the current Variation means that no other one is open; with a count of 0 or 1 the loop
// never runs.
uint32_t CTWork_AppendixCgViewer::FindNextVariation() const {
    const uint32_t count = GetCgVariationCount(Entry);
    for (uint32_t k = 1; k < count; ++k)
        if (IsCgVariationUnlocked(Entry, (Variation + k) % count)) return (Variation + k) % count;
    return Variation;
}

// Mirror of FindNextVariation. Adding count before subtracting k keeps the unsigned value from
// going below zero: from 0 of 4 the first try is (4 + 0 - 1) % 4 = 3.
uint32_t CTWork_AppendixCgViewer::FindPreviousVariation() const {
    const uint32_t count = GetCgVariationCount(Entry);
    for (uint32_t k = 1; k < count; ++k)
        if (IsCgVariationUnlocked(Entry, (count + Variation - k) % count)) return (count + Variation - k) % count;
    return Variation;
}

// A negative Sound means the entry has none. Numbers are passed on one higher, so Sound 0 plays as
// 1. A failure is reported but does not stop the viewer.
void CTWork_AppendixCgViewer::PlayEntrySound() {
    if (!Entry || Entry->Sound < 0) return;
    HRESULT hr = SoundControl(SOUND_OP_PLAY, Entry->Sound + 1, 0, false, 0, 256, SOUND_KIND_ID_CGVOICE);
    if (FAILED(hr)) ReportHResult(SRC_LOC, hr);
}

// Fast forward counts for as long as it is held, the other keys only when newly triggered.
bool CTWork_AppendixCgViewer::SkipInput() const {
    return Triggered(kSkipTriggered) || (g_InputPlus.KeysHeld & GAMEKEY_FAST_FORWARD) != 0;
}

// The range check has to precede the table access, since State is the raw index.
HRESULT CTWork_AppendixCgViewer::Update(uint32_t elapsed) {
    if (State < 0 || State >= kCgViewerStateCount) return REPORTED(E_UNEXPECTED);
    HRESULT hr = (this->*s_states[State])(elapsed);
    return FAILED(hr) ? ReportHResult(SRC_LOC, hr) : hr;
}

// ---- States ------------------------------------------------------------------------------------

HRESULT CTWork_AppendixCgViewer::StepIdle(uint32_t) { return S_OK; }

// With a skip key or with interface animation switched off, the picture appears at full strength
// and state 2 is left out.
HRESULT CTWork_AppendixCgViewer::StepShow(uint32_t) {
    ShowTask(Task);
    Elapsed = 0;
    if (SkipInput() || !g_systemInf.IsInterfaceAnimationEnabled()) {
        Fade = 255;
        State = 3;
    } else {
        Fade = 0;
        State = 2;
    }
    return S_OK;
}

// Fade follows the elapsed time: 250 ms gives 250 * 255 / 500 = 127. Capping Elapsed keeps a long
// frame from pushing Fade above 255.
HRESULT CTWork_AppendixCgViewer::StepFadeIn(uint32_t elapsed) {
    Elapsed += elapsed;
    if (SkipInput()) Elapsed = kCgViewerFadeMs;
    if (Elapsed >= kCgViewerFadeMs) {
        Elapsed = kCgViewerFadeMs;
        State = 3;
    }
    Fade = static_cast<int32_t>(Elapsed * 255 / kCgViewerFadeMs);
    return S_OK;
}

// Runs once per opening, because a reload returns to state 4 instead. The entry's sound and the
// automatic scroll therefore do not repeat when the variation changes.
HRESULT CTWork_AppendixCgViewer::StepShown(uint32_t) {
    Fade = 255;
    HRESULT hr = LoadVariationRest();
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    if (g_systemInf.IsGallerySoundEnabled() && Entry->Sound >= 0) PlayEntrySound();
    LowerX = LowerY = 0.0f;
    ApxFrameNoWait();
    State = Entry->Type == CG_TYPE_VERTICAL || Total.cy > kScreenHeight ? 5 : 4;
    return S_OK;
}

// The order of the tests sets the priority: cancel wins over previous, previous over next, and a
// click comes last. When the search returns the current Variation, the key is ignored without a
// sound.
HRESULT CTWork_AppendixCgViewer::StepInput(uint32_t) {
    TestSwitchState(L"viewer input");
    if (Triggered(GAMEKEY_RIGHT_CLICK | GAMEKEY_CANCEL)) {
        RequestSystemSound(4);
        State = 15;
    } else if (Triggered(GAMEKEY_PREVIOUS)) {
        if (FindPreviousVariation() != Variation) {
            RequestSystemSound(1);
            State = 12;
        }
    } else if (Triggered(GAMEKEY_NEXT)) {
        if (FindNextVariation() != Variation) {
            RequestSystemSound(1);
            State = 11;
        }
    } else {
        const int32_t px = g_InputPlus.MouseX, py = g_InputPlus.MouseY;
        const bool inBar = px > kControlBarBox.left && px < kControlBarBox.right && py > kControlBarBox.top &&
                           py < kControlBarBox.bottom;
        // A click only starts the wait in state 9; the variation changes once the button is
        // released.
        if (!inBar && Triggered(GAMEKEY_LEFT_CLICK)) State = 9;
    }
    return S_OK;
}

HRESULT CTWork_AppendixCgViewer::StepStartScroll(uint32_t) {
    X = Y = 0.0f;
    LowerX = 0.0f;
    // The lowest Y at which the picture's bottom edge meets the screen's: a Total of 1440 gives
    // 720 - 1440 = -720, a scroll of 7.2 seconds each way.
    LowerY = static_cast<float>(kScreenHeight - Total.cy);
    State = 6;
    return S_OK;
}

// Y goes negative as the view moves down, by 1.6 pixels for a 16 ms update. It is held at LowerY
// before the direction turns.
HRESULT CTWork_AppendixCgViewer::StepScrollDown(uint32_t elapsed) {
    if (SkipInput()) {
        RequestSystemSound(2);
        State = 8;
        return S_OK;
    }
    Y -= static_cast<float>(elapsed) * 0.001f * kCgViewerScrollSpeed;
    if (Y <= LowerY) {
        Y = LowerY;
        State = 7;
    }
    return S_OK;
}

HRESULT CTWork_AppendixCgViewer::StepScrollUp(uint32_t elapsed) {
    if (SkipInput()) {
        RequestSystemSound(2);
        State = 8;
        return S_OK;
    }
    Y += static_cast<float>(elapsed) * 0.001f * kCgViewerScrollSpeed;
    if (Y >= 0.0f) {
        Y = 0.0f;
        State = 8;
    }
    return S_OK;
}

// Both the finished and the skipped scroll end here, so input always begins with the picture's top
// in view.
HRESULT CTWork_AppendixCgViewer::StepScrollEnd(uint32_t) {
    Y = 0.0f;
    State = 4;
    return S_OK;
}

// Stays in this state while the left button is held, so one click advances by one variation at
// most. With a single open variation the click has no effect.
HRESULT CTWork_AppendixCgViewer::StepWaitRelease(uint32_t) {
    if (g_InputPlus.KeysHeld & GAMEKEY_LEFT_CLICK) return S_OK;
    if (MoreThanOne) {
        RequestSystemSound(1);
        State = 11;
    } else {
        State = 4;
    }
    return S_OK;
}

// Nothing leads here; the picture stays where it is.
HRESULT CTWork_AppendixCgViewer::StepDrag(uint32_t) {
    State = 4;
    return S_OK;
}

HRESULT CTWork_AppendixCgViewer::StepNextVariation(uint32_t) {
    Variation = FindNextVariation();
    State = 13;
    return S_OK;
}

HRESULT CTWork_AppendixCgViewer::StepPreviousVariation(uint32_t) {
    Variation = FindPreviousVariation();
    State = 13;
    return S_OK;
}

// Spends one update between choosing the variation and loading it.
HRESULT CTWork_AppendixCgViewer::StepPass(uint32_t) {
    State = 14;
    return S_OK;
}

// A failed load is only reported: the viewer goes on with what the textures hold.
HRESULT CTWork_AppendixCgViewer::StepReload(uint32_t) {
    if (SUCCEEDED(LoadVariation())) LoadVariationRest();
    State = 4;
    return S_OK;
}

// The page is rebuilt before the fade starts, so the gallery showing through already has its
// current marks.
HRESULT CTWork_AppendixCgViewer::StepClose(uint32_t) {
    SoundControl(SOUND_OP_STOP, 0, 0, false, 200, 0, SOUND_KIND_ID_CGVOICE);
    HRESULT hr = Gallery->LoadPage();
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    Elapsed = 0;
    if (SkipInput() || !g_systemInf.IsInterfaceAnimationEnabled()) {
        Fade = 0;
        State = 17;
    } else {
        Fade = 255;
        State = 16;
    }
    return S_OK;
}

// Runs the fade backwards: after 100 ms Fade is 400 * 255 / 500 = 204. Without the cap the
// unsigned subtraction would wrap once Elapsed passed 500.
HRESULT CTWork_AppendixCgViewer::StepFadeOut(uint32_t elapsed) {
    Elapsed += elapsed;
    if (SkipInput()) Elapsed = kCgViewerFadeMs;
    if (Elapsed >= kCgViewerFadeMs) {
        Elapsed = kCgViewerFadeMs;
        State = 17;
    }
    Fade = static_cast<int32_t>((kCgViewerFadeMs - Elapsed) * 255 / kCgViewerFadeMs);
    return S_OK;
}

// State is set to idle first, so a further Update does nothing.
HRESULT CTWork_AppendixCgViewer::StepStop(uint32_t) {
    State = 0;
    Task->Stop();
    return S_OK;
}

// ---- Drawing and the task ----------------------------------------------------------------------

HRESULT CTWork_AppendixCgViewer::Draw() {
    // The dimming follows Fade up to 160 of 255 and is drawn first, so that it lies beneath the
    // pictures.
    HRESULT hr = FillRect(&g_Graphics, nullptr, 0, 0, 1.0f, 1.0f, 0.0f, 0, static_cast<uint16_t>(Fade * 160 / 255), 0);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    for (uint32_t i = 0; i < PictureCount && i < kCgViewerPictures; ++i) {
        const RECT source = {0, 0, Sizes[i].cx, Sizes[i].cy};
        // The second picture sits 720 pixels below the first and reaches the top of the screen
        // when Y is -720.
        hr = DrawSprite(&g_Graphics, nullptr, static_cast<int>(X), static_cast<int>(Y) + kScreenHeight * static_cast<int>(i),
                        Devices[i], &source, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0xFFFFFF, static_cast<uint16_t>(Fade), 0, 0.0f);
        if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    }
    g_Graphics.ApplyStateBlock();
    return S_OK;
}

STaskStepResult AppendixCgViewerMoveStep(CTaskInfo* task) { return ScreenWorkMoveStep<CTWork_AppendixCgViewer>(task); }
STaskStepResult AppendixCgViewerDrawStep(CTaskInfo* task) { return ScreenWorkDrawStep<CTWork_AppendixCgViewer>(task); }
