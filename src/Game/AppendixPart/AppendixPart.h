// The extras part: the game part (number 3) that takes the part task when the title's
// gallery or recollection entry is chosen. It runs one extras work task, which shows one room
// at a time as its child (the picture gallery or the recollection room), switches rooms and
// cross-fades at a room's request, and ends when a room asks to leave; the part task then goes
// back to the title.
#pragma once
#include <windows.h>

#include <cstdint>

#include "Common/TaskSystem/TaskUtility.h"
#include "Game/AppendixPart/AppendixCommon.h"

constexpr int32_t kPartAppendix = 3;
constexpr uint32_t kAppendixCrossFadeMs = 150;
constexpr uint32_t kAppendixCrossFadeDrawPriority = 0xFE002710;
// The scene of room kind 4: one character's narration (Tsumugi's), a label of the recollection
// scenario file "rm".
extern const wchar_t kAppendixNarrationLabel[];

// The part task's work: the owner slot of the extras work task.
class CTWork_AppendixPart : public ITaskWork {
public:
    ~CTWork_AppendixPart() override;
    CTaskInfo* AppendixTask = nullptr;
};

// The extras work.
class CTWork_Appendix : public ITaskWork {
public:
    ~CTWork_Appendix() override;
    HRESULT Start(CTaskInfo* task, int32_t kind);

    CTaskInfo* Task = nullptr;
    CTaskInfo* RoomTask = nullptr;       // owner slot of the current room
    CTaskInfo* CrossFadeTask = nullptr;  // owner slot of the cross-fade
    int32_t Kind = APX_ROOM_LEAVE;
    CAppendixCommonRes Resources;
};

// Part task entries: installed by the title for the gallery and the recollection room; the
// narration entry is installed by nothing.
STaskStepResult BeginAppendixPartCg(CTaskInfo* task);
STaskStepResult BeginAppendixPartRm(CTaskInfo* task);
STaskStepResult BeginAppendixPartNarration(CTaskInfo* task);
HRESULT StartAppendixPart(CTaskInfo* partTask, int32_t kind);
STaskStepResult AppendixPartWaitStep(CTaskInfo* task);
STaskStepResult AppendixPartEndStep(CTaskInfo* task);
int32_t AppendixPartEventHandler(CTaskInfo* task, int32_t code, intptr_t argument);

// The extras work task and its steps.
HRESULT CreateAppendixTask(CTaskInfo** ownerSlot, CTaskInfo* parent, int32_t kind);
STaskStepResult AppendixSwitchStep(CTaskInfo* task);
STaskStepResult AppendixOpenRoomStep(CTaskInfo* task);
STaskStepResult AppendixIdleStep(CTaskInfo* task);
STaskStepResult AppendixLeaveStep(CTaskInfo* task);
STaskStepResult AppendixDrawStep(CTaskInfo* task);
int32_t AppendixEventHandler(CTaskInfo* task, int32_t code, intptr_t argument);

// The rooms, created by the extras work into its room slot under its task. The recollection
// room takes a scene label (null: its scene grid).
HRESULT CreateAppendixCgTask(CTaskInfo** ownerSlot, CTaskInfo* parent, CAppendixCommonRes* resources);
HRESULT CreateAppendixRmTask(CTaskInfo** ownerSlot, CTaskInfo* parent, CAppendixCommonRes* resources,
                             const wchar_t* label);
