// The recollection room: a room of the extras with a grid of thumbnails of the story scenes the
// player has reached. Deciding an available scene fades the room to black, resets the play
// state and plays the scene again with the adventure task as the room's child; when the scene
// ends the room fades back in with its music (BGM 1). Which scenes are available, and which
// are new (available and never replayed), comes from the two recollection words of the global
// save.
//
// Given a scene label, the room skips its grid: it plays that label of the scenario file "rm"
// at once and leaves the extras as soon as the scene ends.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "Common/AnimationControl/SimpleMotion.h"
#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/SaveControl/LocalSceneParam.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/UserInterface/GsUIF.h"
#include "Game/AdvPart/AdvSaveData.h"
#include "Game/AppendixPart/AppendixCommon.h"
#include "Game/AppendixPart/Util/QuvTexture.h"

constexpr uint32_t kRmMaxScenes = 20;  // the grid: 5 columns, 4 rows
constexpr uint32_t kRmColumns = 5;
constexpr int32_t kRmStateCount = 14;

// One scene of the built-in list.
struct SRmSceneEntry {
    uint32_t Scene;            // bit of the recollection words (below 32)
    uint32_t AlwaysAvailable;  // non-zero: available whatever the global save says
    uint32_t Reserved;
    const wchar_t* ScenarioFile;
    const wchar_t* Label;
    const wchar_t* Caption;  // not shown
};
struct SRmSceneList {
    uint32_t Count;
    const SRmSceneEntry* Entries;
};
// List 0; any other index is reported and gives null.
const SRmSceneList* GetRecollectionList(uint32_t index);
// The scenario file of the scenes that a label names: "rm".
const wchar_t* GetRecollectionFile();

struct SRmCell {
    GsUIF::CItem* Button;
    int32_t State;  // 0 normal, 1 focused, 2 pressed
    uint8_t New;
    uint8_t Available;
    RECT Thumbnail;  // in the room picture
    const SRmSceneEntry* Entry;
};

class CTWork_AppendixRm : public CAppendixRoomWork {
public:
    using StateFn = HRESULT (CTWork_AppendixRm::*)(uint32_t elapsed);

    CTWork_AppendixRm();
    ~CTWork_AppendixRm() override;
    HRESULT Start(CTaskInfo* task, CAppendixCommonRes* resources, const wchar_t* label);
    HRESULT Update(uint32_t elapsed);
    HRESULT Draw();
    HRESULT CreateSceneButtons(const SRmSceneList* list);
    void RefreshScenes();
    int32_t OnItemMessage(GsUIF::CItem* item, uint32_t message, void* param);
    int32_t OnEvent(int32_t code, intptr_t argument);
    const SRmCell& GetCell(uint32_t i) const { return m_cells[i]; }
    uint32_t GetCellCount() const { return m_sceneList ? m_sceneList->Count : 0; }
    const SRmSceneEntry* GetChosenScene() const { return m_chosen; }
    CTaskInfo* GetAdventureTask() const { return m_adventure; }
    int32_t GetFadeAlpha() const { return m_fadeAlpha; }
    CLocalSceneParamList& SceneParams() { return m_sceneParams; }

private:
    void OnSceneFocused(GsUIF::CItem* item);
    void OnSceneDecided(GsUIF::CItem* item);
    void ShowRoom();
    HRESULT ResetPlay();
    HRESULT DrawCells();

    HRESULT StateFadeIn(uint32_t);
    HRESULT StateEnableInput(uint32_t);
    HRESULT StateInput(uint32_t);
    HRESULT StateSceneChosen(uint32_t);
    HRESULT StateStartScene(uint32_t);
    HRESULT StateSceneEnded(uint32_t);
    HRESULT StateReturn(uint32_t);
    HRESULT StateLeave(uint32_t);
    HRESULT StateReport(uint32_t);

    static const StateFn s_states[kRmStateCount];

    CTaskInfo* m_adventure = nullptr;  // owner slot of the adventure task playing a scene
    CTaskInfo* m_fade = nullptr;       // owner slot of the fade task
    std::wstring m_label;
    CQuvTexture m_picture;
    SRmCell m_cells[kRmMaxScenes] = {};
    const SRmSceneList* m_sceneList = nullptr;
    const SRmSceneEntry* m_chosen = nullptr;
    CGsSprite m_sprites;
    CCircularBlinkMotion m_focusBlink;
    CCircularBlinkMotion m_newBlink;
    CLocalSceneParamList m_sceneParams;
    CAdvSaveData m_saveBlock;
    int32_t m_fadeAlpha = 255;
    float m_fadeFrames = 0.0f;
};

HRESULT CreateAppendixRmTask(CTaskInfo** ownerSlot, CTaskInfo* parent, CAppendixCommonRes* resources,
                             const wchar_t* label);
STaskStepResult AppendixRmMoveStep(CTaskInfo* task);
STaskStepResult AppendixRmDrawStep(CTaskInfo* task);
int32_t AppendixRmEventHandler(CTaskInfo* task, int32_t code, intptr_t argument);
int32_t AppendixRmItemProc(GsUIF::CItem* item, uint32_t message, void* param, void* userData);
