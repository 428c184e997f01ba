// The staff roll: credit lines scroll up over full-screen pictures that cross-fade by key
// frames, with music, and the roll ends with a fade to black. It runs as a task under a
// parent (StartStaffRole) or as the controller's interrupt task over the running scene
// (StartStaffRoleInterrupt). The scroll keeps pace with the wall clock. A render mode selects
// flat sprites (the game's, mode 0) or the 3D form of StaffRole3d.h.
#pragma once
#include <windows.h>

#include <cstdint>
#include <vector>

#include "Common/AdvObject/KeyFrame.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/Utilitys/WagUtility.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Game/StaffRole/StaffRole3d.h"
#include "Lib/app/InputPlus.h"

constexpr uint32_t kStaffRolePictureCount = 30;
constexpr int32_t kStaffRoleNoPicture = 31;

struct SStaffRoleItem {
    int32_t Advance;  // from this item's top to the next item's top
    int32_t Picture;  // 0..29
    int32_t X;
    int32_t Alignment;  // 0 left, 1 centred, 2 right
    int32_t SourceX, SourceY, Width, Height;
};

struct SStaffRoleLayer {
    int32_t Picture;  // 30 or more: no picture
    float X, Y;
    int32_t Alpha;  // 0..255
};

struct SStaffRoleKey {
    int32_t Length;  // ms from the previous key
    SStaffRoleLayer Layers[3];  // layer 0 on top
};
static_assert(sizeof(SStaffRoleKey) == 52, "a key is 52 bytes");

struct SStaffRoleRecord {
    const SStaffRoleItem* Items;
    uint32_t ItemCount;
    int32_t LaneX;
    const SStaffRoleKey* Keys;
    uint32_t KeyCount;
    int32_t ScrollDuration;
    int32_t LeadIn;
    int32_t LeadInBase;  // greater than the lead-in
    uint32_t ScrollEnd;
    uint32_t FadeOut;
    int32_t StartMusic;
    bool Skippable;
    int32_t SlowDownStart;  // 0 or less: never
    uint32_t SlowDownLength;
    uint32_t RewindLength;
    int32_t ClosingMusic;
    const SStaffRoleKey* ClosingKeys;
    uint32_t ClosingKeyCount;
};

// A layer's picture number as drawn: 31 (no picture) for 30 and more, and for negative numbers.
int32_t NormalizeStaffRolePicture(int32_t number);

const SStaffRoleRecord* GetStaffRoleRecord(uint32_t roll);
const SStaffRoleRecord* GetStaffRoleSecondLane(uint32_t roll);

// Whether this frame's input skips the roll.
struct SStaffRoleSkipInput {
    bool QuitQueryUp;
    bool InterruptInput;
    GameKeyMask Held;
    GameKeyMask Pressed;
};
bool IsStaffRoleSkip(const SStaffRoleSkipInput& input, bool skippable, bool firstViewing);

// One picture of "StaffRole.wag", loaded on the worker and uploaded when first drawn.
class CSRImage : public CDebugHierarchy {
public:
    ~CSRImage() override { Release(); }
    HRESULT Load(const wchar_t* archive, const wchar_t* content, uint32_t number, bool async);
    HRESULT WaitLoad();
    HRESULT PrepareTexture();
    void ReleaseDevice();
    void Release();

    uint32_t JobId = 0xFFFFFFFF;
    CSTexture System;
    CVTexture* Device = nullptr;
    int32_t Width = 0;  // known once the load has finished
    int32_t Height = 0;
    bool Used = false;

private:
    SWagPictureSize m_size{};  // written by the load job
};

struct SStaffRolePosition {
    float X, Y;
    RECT Source;
};

class CTWork_StaffRole : public ITaskWork {
public:
    using StateFn = HRESULT (CTWork_StaffRole::*)(uint32_t frameTime);
    ~CTWork_StaffRole() override;

    HRESULT Start(CTaskInfo* task, uint32_t roll);
    // Start with given records; the roll's own entry point looks them up.
    HRESULT StartWithRecords(CTaskInfo* task, uint32_t roll, const SStaffRoleRecord* lane0,
                             const SStaffRoleRecord* lane1);
    HRESULT Update(uint32_t frameTime);
    HRESULT Draw();
    void LayoutLanes();

    // The state number (below 8); others are reported and refused.
    HRESULT SetState(uint32_t state);
    // Back to the beginning of the roll: the next update begins it again.
    void Restart();
    // Queues the load of one picture of "StaffRole.wag" on the worker.
    HRESULT LoadPicture(uint32_t number);
    // The key sequence's value at its current time.
    HRESULT EvaluateKeys(SStaffRoleKey* out) const;
    // STAFFROLE_RENDER_FLAT (the game's) or STAFFROLE_RENDER_3D; others are reported and refused.
    HRESULT SetRenderMode(uint32_t mode);
    // The device's lost and reset hooks: the graphics device refills the pictures' device
    // textures from their system textures, so there is nothing to do.
    HRESULT OnDeviceLost() { return S_OK; }
    HRESULT OnDeviceReset() { return S_OK; }

    int32_t GetState() const { return m_state; }
    uint32_t GetScrollClock() const { return m_scrollClock; }
    uint32_t GetFadeTime() const { return m_fadeTime; }
    double GetLaneDistance(int lane) const { return m_distance[lane]; }
    int32_t GetLaneStartY(int lane) const { return m_startY[lane]; }
    const std::vector<SStaffRolePosition>& GetPositions(int lane) const { return m_positions[lane]; }
    const SStaffRoleKey& GetCurrentKey() const { return m_current; }
    bool IsFirstViewing() const { return m_firstViewing; }
    bool IsSkipRequested() const { return m_skipRequest; }
    uint32_t GetRenderMode() const { return m_renderMode; }
    // The picture of the number (below 30), else null.
    CSRImage* GetPicture(int32_t number);

protected:
    // Seams: the wall clock, this frame's input, whether the roll has been seen before and the
    // picture preload.
    virtual uint32_t Now() const;
    virtual bool IsRollSeen() const;
    virtual SStaffRoleSkipInput ReadSkipInput() const;
    virtual HRESULT PreloadPictures();

private:
    void ClearAll();
    HRESULT StartKeys(const SStaffRoleKey* keys, uint32_t count);
    void Evaluate();
    // The picture loaded, on the device and marked as used; null (reported) when it is not.
    CSRImage* ReadyPicture(int32_t number);
    void DrawLayers();
    void DrawCredits();

    HRESULT StateIdle(uint32_t);
    HRESULT StateBegin(uint32_t);
    HRESULT StateScroll(uint32_t);
    HRESULT StateSlowDown(uint32_t);
    HRESULT StateSwitchMusic(uint32_t);
    HRESULT StateRewind(uint32_t);
    HRESULT StateFadeOutBegin(uint32_t);
    HRESULT StateFadeOut(uint32_t);
    static const StateFn s_states[8];

    CTaskInfo* m_task = nullptr;
    uint32_t m_roll = 0;
    const SStaffRoleRecord* m_lanes[2] = {};
    CSRImage m_pictures[kStaffRolePictureCount];
    std::vector<SStaffRolePosition> m_positions[2];
    SStaffRoleKey m_current{};
    int32_t m_state = 0;
    uint32_t m_lastTime = 0;
    int32_t m_screenHeight = 720;
    double m_distance[2] = {};
    int32_t m_startY[2] = {};
    CKeyFrameSequence m_sequence;
    CKeyFrameSequencer m_sequencer;
    uint32_t m_scrollClock = 0;
    uint32_t m_phaseTime = 0;
    uint32_t m_fadeTime = 0;
    bool m_firstViewing = false;
    bool m_skipRequest = false;
    double m_rewindRate = 0.0;
    uint32_t m_renderMode = STAFFROLE_RENDER_FLAT;
    CStaffRole_3dBg m_bg3d;
    CStaffRole_3dCredits m_credits3d;
};

// While it exists the whole program runs at the 16 ms frame interval.
class CTWork_StaffRoleInter : public ITaskWork {
public:
    CTWork_StaffRoleInter();
    ~CTWork_StaffRoleInter() override;
    CTaskInfo* Child = nullptr;
    uint32_t Roll = 0;
};

HRESULT StartStaffRole(CTaskInfo** ownerSlot, CTaskInfo* parent, uint32_t roll);
// The roll as the interrupt task named for the end of this frame: 0x80040200 (E_VM_BUSY) while
// another interrupt task is pending, which a later frame may try again; E_FAIL when the task
// cannot be made or named, with nothing left behind.
HRESULT StartStaffRoleInterrupt(uint32_t roll);
// The staff roll as a part of its own: the game has no such part (its roll runs over the
// scene through StartStaffRoleInterrupt); reports "error" and answers E_NOTIMPL.
HRESULT StartStaffRolePart(CTaskInfo* partTask, uint32_t roll);
STaskStepResult StaffRoleMoveStep(CTaskInfo* task);
STaskStepResult StaffRoleDrawStep(CTaskInfo* task);
STaskStepResult StaffRoleInterStartStep(CTaskInfo* task);
STaskStepResult StaffRoleInterWaitStep(CTaskInfo* task);
// Key-frame interpolation of the three layers.
bool InterpolateStaffRoleKey(void* destination, const SKeyFrameEntry* window, int64_t progress, uint32_t valueSize);
