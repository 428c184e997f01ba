// The field map's task: the place-selection screen that the adventure mode opens during play.
// It opens over a fade, waits for the adventure mode to enable its input, lets the player start
// the system functions (save, load, quick save and load, back log, settings) and, once an event
// is chosen, fades out, makes the auto save of the place and sends the chosen event's heading,
// scenario file and label to its parent (task event 16 with the adventure's child notice,
// code 0). A save chosen to be loaded is code 1, a return to the title code 2.
#pragma once
#include <windows.h>
#include <cstdint>

#include "Common/DirectGraphics/Surface.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Game/FieldMap/FieldMapView.h"
#include "Lib/app/InputPlus.h"

class CFieldMapDefData;
class CFieldMapSaveData;
struct SSystemFunctionNotice;

enum EFieldMapNotice : int32_t {
    FIELD_MAP_NOTICE_EVENT = 0,  // value: the heading; file and label of the event
    FIELD_MAP_NOTICE_LOAD = 1,   // value: the save to load
    FIELD_MAP_NOTICE_TITLE = 2,
};

// Caller's mode flags.
enum : int32_t {
    FIELD_MAP_NO_SAVE = 0x1,        // no save screen, no auto save
    FIELD_MAP_NO_QUICK_SAVE = 0x2,
};

// The player's input of one frame as the map's input state reads it.
struct SFieldMapInput {
    GameKeyMask Triggered;
    int32_t WheelNotches;
    bool WheelOpensBackLog;
    bool HasQuickSave;
};

// The system function that the input starts under the mode flags, and the input-mode byte it
// sets; false when it starts none.
bool ChooseFieldMapFunction(const SFieldMapInput& input, int32_t modeFlags, uint32_t* function, uint8_t* inputMode);

class CTWrok_FieldMap : public ITaskWork, public IFieldMapViewSource {
public:
    static constexpr int32_t kStateCount = 26;
    static constexpr uint32_t kFadeMs = 500;
    static constexpr int32_t kIntroEnd = 100;

    CTWrok_FieldMap();
    ~CTWrok_FieldMap() override;

    HRESULT Start(CTaskInfo* task, uint8_t* callerByte, int32_t modeFlags, GsUIF::CControl* control,
                  GsUIF::CItem* parentItem, uint16_t rootItemId);
    void SetInputEnabled(bool enabled);
    void SetItemsEnabled(bool wanted, bool quiet);
    HRESULT SetState(int32_t state);
    HRESULT StartSystemFunction(uint32_t function);
    // One frame: the current state, then the panels, the hint text and the blink motion.
    HRESULT Update(uint32_t elapsed);
    HRESULT Draw();
    int32_t OnChildNotice(const SSystemFunctionNotice* notice);
    // The scene effects this map does not have: any index is taken and nothing changes.
    void SetCamera(int32_t) {}
    void SetLight(int32_t) {}
    void SetFog(int32_t) {}
    void SetBloom(int32_t) {}

    int32_t GetState() const { return m_state; }
    bool IsReady() const { return m_ready != 0; }
    bool IsInputEnabled() const { return m_inputEnabled != 0; }
    uint8_t GetInputMode() const { return m_view.GetInputMode(); }
    CFieldMapView& View() { return m_view; }
    CTaskInfo* GetSystemTask() const { return m_systemTask; }

    // The view's source.
    uint32_t GetPlaceCount() override;
    bool GetPlace(uint32_t index, SFieldMapViewPlace* out) override;
    int32_t FindPlace(const wchar_t* name) override;
    bool IsPlaceVisible(uint32_t index) override;
    uint32_t GetEventCount(bool placeEvents) override;
    bool GetEvent(bool placeEvents, uint32_t n, SFieldMapViewEvent* out) override;
    const wchar_t* GetMapName() override;
    const wchar_t* GetBackgroundName() override;
    void OnEventDecided(int32_t place, int32_t event) override;

private:
    using StateFn = HRESULT (CTWrok_FieldMap::*)(uint32_t elapsed);
    static const StateFn kStates[kStateCount];

    HRESULT StepNone(uint32_t);
    HRESULT StepBegin(uint32_t);
    HRESULT StepWaitFrame(uint32_t);
    HRESULT StepSceneReady(uint32_t);
    HRESULT StepChooseBackground(uint32_t);
    HRESULT StepLoadBackground(uint32_t);
    HRESULT StepOpen(uint32_t);
    HRESULT StepAfterBackground(uint32_t);
    HRESULT StepLoadChips(uint32_t);
    HRESULT StepWaitFadeIn(uint32_t);
    HRESULT StepReady(uint32_t);
    HRESULT StepBeginSlideIn(uint32_t);
    HRESULT StepSlideIn(uint32_t elapsed);
    HRESULT StepFocusPlace(uint32_t);
    HRESULT StepInput(uint32_t);
    HRESULT StepStoreResult(uint32_t);
    HRESULT StepBeginFadeOut(uint32_t);
    HRESULT StepFinish(uint32_t);
    HRESULT StepAfterSystemFunction(uint32_t);
    HRESULT StepHoldUnthrottled(uint32_t);

    HRESULT StartMapFade(bool fadeIn);
    // The fade is cut short by input that breaks waits or when interface animation is off;
    // true once it has ended.
    bool FadeOver();
    HRESULT SendNotice(int32_t code, intptr_t value, const wchar_t* file, const wchar_t* label);
    bool HasBackground() const;

    CTaskInfo* m_task = nullptr;
    CTaskInfo* m_fadeTask = nullptr;
    CTaskInfo* m_systemTask = nullptr;
    CFieldMapDefData* m_definition = nullptr;
    CFieldMapSaveData* m_save = nullptr;
    GsUIF::CControl* m_control = nullptr;
    int32_t m_modeFlags = 0;
    uint8_t* m_callerByte = nullptr;
    CFieldMapView m_view;
    CSSurface m_thumbnail;
    int32_t m_state = 0;
    uint8_t m_ready = 0;
    uint8_t m_inputEnabled = 0;
    uint8_t m_itemsWanted = 0;
    int32_t m_chosenPlace = -1;
    int32_t m_chosenEvent = 0;
    int32_t m_introProgress = 0;
};

// The work of a map task (a checked cast): null task E_INVALIDARG, no work 0x80040203, another
// class 0x80040204.
HRESULT GetFieldMapWork(CTaskInfo* task, CTWrok_FieldMap** work);
// Creates the map task hidden under parent (move priority 100, draw priority 0) in slot.
HRESULT CreateFieldMapTask(CTaskInfo** slot, CTaskInfo* parent, uint8_t* callerByte, int32_t modeFlags);
bool IsFieldMapReady(CTaskInfo* task);
HRESULT EnableFieldMapInput(CTaskInfo* task, bool enabled);
HRESULT SetFieldMapCamera(CTaskInfo* task, int32_t index);
HRESULT SetFieldMapLight(CTaskInfo* task, int32_t index);
HRESULT SetFieldMapFog(CTaskInfo* task, int32_t index);
HRESULT SetFieldMapBloom(CTaskInfo* task, int32_t index);
// The block of the current game state the map and its commands work on.
CFieldMapSaveData& CurrentFieldMapSaveData();
