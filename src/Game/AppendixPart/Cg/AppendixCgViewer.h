// The picture viewer: the pictures of one gallery entry full screen over the dimmed gallery.
// It opens on the entry's first open variation with a 500 ms fade, scrolls a picture taller
// than the screen once down and back up at 100 pixels a second, steps through the open
// variations, plays the entry's sound when the gallery sound setting is on, marks every
// variation it shows viewed in the global save, and fades out when cancelled.
#pragma once
#include <windows.h>

#include <cstdint>

#include "Common/DirectGraphics/Texture.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Game/AppendixPart/Cg/CgTable.h"

class CTWork_AppendixCg;

constexpr int32_t kCgViewerStateCount = 18;
constexpr uint32_t kCgViewerFadeMs = 500;
constexpr float kCgViewerScrollSpeed = 100.0f;  // pixels per second
constexpr uint32_t kCgViewerPictures = 2;

class CTWork_AppendixCgViewer : public ITaskWork {
public:
    using StateFn = HRESULT (CTWork_AppendixCgViewer::*)(uint32_t elapsed);

    ~CTWork_AppendixCgViewer() override;
    HRESULT Start(CTaskInfo* task, CTWork_AppendixCg* gallery, uint32_t entryIndex);
    HRESULT LoadVariation();
    HRESULT LoadVariationRest();
    uint32_t FindNextVariation() const;
    uint32_t FindPreviousVariation() const;
    void PlayEntrySound();
    HRESULT Update(uint32_t elapsed);
    HRESULT Draw();

    CTaskInfo* Task = nullptr;
    CTWork_AppendixCg* Gallery = nullptr;
    int32_t State = 0;
    uint32_t EntryIndex = 0;
    const SCgEntry* Entry = nullptr;
    uint32_t Variation = 0;
    uint32_t PictureCount = 0;
    CSTexture Pictures[kCgViewerPictures];
    CVTexture* Devices[kCgViewerPictures] = {};
    SIZE Sizes[kCgViewerPictures] = {};
    float X = 0.0f, Y = 0.0f;
    int32_t Fade = 0;
    uint32_t Elapsed = 0;
    SIZE Total = {};
    float LowerX = 0.0f, LowerY = 0.0f;  // the scroll limits
    uint8_t MoreThanOne = 0;             // the entry has more than one open variation

private:
    HRESULT LoadPicture(uint32_t i);
    bool SkipInput() const;

    HRESULT StepIdle(uint32_t);
    HRESULT StepShow(uint32_t);
    HRESULT StepFadeIn(uint32_t);
    HRESULT StepShown(uint32_t);
    HRESULT StepInput(uint32_t);
    HRESULT StepStartScroll(uint32_t);
    HRESULT StepScrollDown(uint32_t);
    HRESULT StepScrollUp(uint32_t);
    HRESULT StepScrollEnd(uint32_t);
    HRESULT StepWaitRelease(uint32_t);
    HRESULT StepDrag(uint32_t);
    HRESULT StepNextVariation(uint32_t);
    HRESULT StepPreviousVariation(uint32_t);
    HRESULT StepPass(uint32_t);
    HRESULT StepReload(uint32_t);
    HRESULT StepClose(uint32_t);
    HRESULT StepFadeOut(uint32_t);
    HRESULT StepStop(uint32_t);

    static const StateFn s_states[kCgViewerStateCount];
};

HRESULT CreateAppendixCgViewerTask(CTaskInfo** ownerSlot, CTaskInfo* parent, CTWork_AppendixCg* gallery,
                                   uint32_t entryIndex);
STaskStepResult AppendixCgViewerMoveStep(CTaskInfo* task);
STaskStepResult AppendixCgViewerDrawStep(CTaskInfo* task);
