// The picture gallery: the extras room of kind 0. It shows the gallery's pictures by category
// and page as thumbnails in a grid of four columns under the common background, with three
// category buttons and the common items; an open entry, decided, starts the picture viewer
// over the gallery. Leaving or switching rooms goes through the extras work's requests.
#pragma once
#include <windows.h>

#include <cstdint>

#include "Common/AnimationControl/SimpleMotion.h"
#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/UserInterface/GsUIF.h"
#include "Game/AppendixPart/AppendixCommon.h"
#include "Game/AppendixPart/Cg/CgTable.h"
#include "Game/AppendixPart/Util/QuvTexture.h"

enum : uint16_t {
    CG_ITEM_FIRST_CATEGORY = 9,  // 9..11
    CG_ITEM_FIRST_THUMBNAIL = 12,  // 12..27
};
constexpr int32_t kCgStateCount = 14;
constexpr int32_t kCgGalleryTop = 616;  // the shown page's thumbnails in the gallery texture
constexpr int32_t kCgFadeFrames = 15;

struct SCgCategoryButton {
    GsUIF::CItem* Item;
    int32_t State;  // 0 normal, 1 focused, 2 pressed
    uint32_t Index;
    const SCgCategory* Category;
    const SApxRect* Rows;
};

struct SCgThumbnail {
    GsUIF::CItem* Item;
    int32_t State;
    uint8_t Unlocked;
    uint8_t New;
    RECT Source;  // in the gallery texture
};

// The places of the gallery's pictures.
POINT GetCgThumbnailPosition(uint32_t index);  // 0..15
RECT GetCgThumbnailSource(uint32_t index);
POINT GetCgCategoryPosition(uint32_t index);   // 0..2
const SApxRect* GetCgCategoryRows(uint32_t index);

class CApxCursorMotion : public CCircularBlinkMotion {};

class CTWork_AppendixCg : public ITaskWork {
public:
    using StateFn = HRESULT (CTWork_AppendixCg::*)(uint32_t elapsed);

    CTWork_AppendixCg();
    ~CTWork_AppendixCg() override;
    HRESULT Start(CTaskInfo* task, CAppendixCommonRes* resources);
    HRESULT Update(uint32_t elapsed);
    HRESULT Draw();
    HRESULT LoadCategory();
    // Rebuilds the shown page's thumbnails and marks (the viewer calls it as it closes).
    HRESULT LoadPage();
    void RestoreFocus(uint16_t defaultId);
    int32_t OnItemMessage(GsUIF::CItem* item, uint32_t message, void* param);
    const SCgPage* GetShownPage() const { return ShownPage; }

    CQuvTexture CategoryTexture;  // content 0 of "ApxCg.wag": the category buttons
    CQuvTexture Cover;            // only for its rectangle fill
    int32_t FadeAlpha = 255;
    float FadeCounter = 0.0f;
    CTaskInfo* Task = nullptr;
    CTaskInfo* ViewerTask = nullptr;  // owner slot of the viewer
    CAppendixCommonRes* Resources = nullptr;
    CAppendixCommonItems Common;
    GsUIF::CControl* Control = nullptr;
    GsUIF::CItem* Root = nullptr;
    int32_t ResultKind = APX_ROOM_LEAVE;
    int32_t State = 0;
    CQuvTexture GalleryTexture;  // content 0 of "ApxCg.wag" with the page's thumbnails from y 616
    CGsSprite Batch;
    SCgCategoryButton Categories[kCgCategoryCount] = {};
    SCgThumbnail Thumbnails[kCgMaxEntriesPerPage] = {};
    uint32_t CategoryCount = 0;
    uint32_t CurrentCategory = 0;
    const SCgCategory* CategoryRecord = nullptr;
    uint32_t PageCount = 0;
    uint32_t CurrentPage = 0;
    const SCgPage* ShownPage = nullptr;
    uint32_t ChosenEntry = 0;
    GsUIF::CItemFocus Focus;
    CApxCursorMotion BlinkA;      // thumbnail focus highlight
    CCircularBlinkMotion BlinkB;  // category button focus highlight
    CCircularBlinkMotion BlinkC;  // new marks

private:
    HRESULT LoadTexture();
    HRESULT CreateCategoryButtons();
    void DeleteThumbnails();
    void SetRootEnabled(bool enabled);
    HRESULT BackToInput();
    void OnButtonDecided(GsUIF::CItem* item);
    int32_t* ButtonState(GsUIF::CItem* item);
    HRESULT DrawBase();
    HRESULT DrawThumbnails();
    HRESULT DrawCategoryButtons();

    HRESULT StepIdle(uint32_t);
    HRESULT StepNext(uint32_t);
    HRESULT StepFadeIn(uint32_t);
    HRESULT StepEnable(uint32_t);
    HRESULT StepInput(uint32_t);
    HRESULT StepLoadCategory(uint32_t);
    HRESULT StepLoadPage(uint32_t);
    HRESULT StepOpenViewer(uint32_t);
    HRESULT StepWaitViewer(uint32_t);
    HRESULT StepAskCrossFade(uint32_t);
    HRESULT StepAskSwitch(uint32_t);

    static const StateFn s_states[kCgStateCount];
};

STaskStepResult AppendixCgMoveStep(CTaskInfo* task);
STaskStepResult AppendixCgDrawStep(CTaskInfo* task);
int32_t AppendixCgEventHandler(CTaskInfo* task, int32_t code, intptr_t argument);
int32_t AppendixCgItemProc(GsUIF::CItem* item, uint32_t message, void* param, void* userData);
