// The title screen: one task that draws the title picture with a menu of five entries (new
// game, load, gallery, recollection room, quit), opens with a fade from black and a short fade
// of the menu, plays the title music, and lets the player choose with the pointer, the
// direction and decide keys, the load key and the settings key. A choice ends with a 500 ms
// fade to black; the task then hides and stops itself and reports the choice to its parent
// with event 16 and an STitleResult.
//
// The screen is one state machine: a table of member functions indexed by the state number,
// one of which runs on every update with the frame time.
#pragma once
#include <windows.h>

#include <cstdint>

#include "Common/SaveControl/LocalSave.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/SaveControl/SaveDataWindow/SaveDataWindow.h"
#include "Common/SystemOption/ConfigMode/ConfigMode.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/Menu/Menu.h"
#include "Common/UserInterface/GsUIF.h"
#include "Game/AppendixPart/Util/QuvTexture.h"

// The record the title screen sends to its parent with event 16.
struct STitleResult {
    CTaskInfo* Sender;
    int32_t Code;       // TITLE_RESULT_*
    int32_t FileIndex;  // the chosen local save for codes 1, 7 and 8
};

enum : int32_t {
    TITLE_RESULT_NEW_GAME = 0,
    TITLE_RESULT_LOAD = 1,
    TITLE_RESULT_QUIT = 3,
    TITLE_RESULT_GALLERY = 4,
    TITLE_RESULT_RECOLLECTION = 5,
    TITLE_RESULT_TAKE_OVER = 7,
    TITLE_RESULT_BONUS = 8,
};

constexpr int32_t kTitleEntryCount = 5;
constexpr uint16_t kTitleMenuRootId = 1200;
constexpr int32_t kTitleStateCount = 34;

// One menu entry.
struct STitleButton {
    GsUIF::CItem* Item;
    int32_t DisplayState;  // 0 normal, 1 focused, 2 pressed
    uint8_t Pressed;
};

// The entries' places on the screen and their pictures in "TitleParts.wag".
struct STitleEntryPlace {
    RECT Item;  // x, y, width, height
    SApxRect Normal;
    SApxRect Highlighted;
};
const STitleEntryPlace& GetTitleEntryPlace(int32_t entry);  // 0..4
constexpr RECT kTitleBackground = {0, 0, 1280, 720};
constexpr int32_t kTitlePointerBoxWidth = 232;
constexpr int32_t kTitlePointerBoxHeight = 72;

// The load screen's filters of the take-over start and of the bonus start.
bool AcceptTakeOverSave(const SLocalSaveHeader* header);       // the cleared-play mark (bit 1)
bool AcceptFourStarClearSave(const SLocalSaveHeader* header);  // a clear-data save with four stars

// What opens the load screen; tests put their own in to answer for the screen. Null puts the
// real screen back.
using TitleLoadScreenStarter = HRESULT (*)(SSaveDataWindowParam* param);
void SetTitleLoadScreenStarter(TitleLoadScreenStarter starter);

extern const wchar_t kTakeOverQuestion[];
extern const wchar_t kTakeOverPrompt[];
extern const wchar_t kFourStarPrompt[];

class CTWork_Title : public ITaskWork {
public:
    using StateFn = HRESULT (CTWork_Title::*)(uint32_t elapsed);

    CTWork_Title();
    ~CTWork_Title() override;
    HRESULT Start(CTaskInfo* task);
    HRESULT StepState(uint32_t elapsed);
    HRESULT Draw();
    HRESULT DrawMenu();
    HRESULT BuildMenuRoot();
    HRESULT BuildMenuButtons();
    void Select(GsUIF::CItem* item);
    int32_t OnMenuNotice(const GsUIF::SNotice* notice);

    CTaskInfo* Task = nullptr;
    CTaskInfo* Fade = nullptr;    // owner slot of the fade task
    CTaskInfo* Dialog = nullptr;  // owner slot of the take-over question and the quit confirmation
    CTaskInfo* Popup = nullptr;   // owner slot of the pop-up menu
    CQuvTexture Picture;
    int32_t State = 0;
    STitleButton Entries[kTitleEntryCount] = {};
    GsUIF::CItem* Root = nullptr;
    uint8_t PointerFlag = 0;  // the last move or decision on the menu came from the pointer
    uint16_t MenuOpacity = 0;
    uint32_t Elapsed = 0;
    int32_t Answer = 0;  // of the question or the confirmation: 1 yes
    int32_t ResultCode = 0;
    SSaveDataWindowParam LoadScreen = {};
    bool OpenedByMouse = false;  // copied by the load screen as it opens
    int32_t MusicNumber = 1;
    int32_t* SelectedEntry = nullptr;  // 0 or 1: the last of the first two entries chosen or focused
    uint32_t PopupChoice = 0;          // the popup menu's chosen entry, acted on by state 27
    bool TakeOverAsked = false;        // the question was put to a test's modal answer

private:
    bool SkipCheck();
    HRESULT OpenLoadScreen(SaveHeaderFilterFn filter, const wchar_t* message);
    int32_t LoadScreenResult() const;
    HRESULT AskTakeOver();
    void ResetEntries();
    void FocusDefaultEntry();
    void CheckPressedMark();
    HRESULT BuildPopupMenu();
    void ReleasePopupLabels();

    HRESULT StepIdle(uint32_t);
    HRESULT StepStopOtherMusic(uint32_t);
    HRESULT StepLoadPicture(uint32_t);
    HRESULT StepPause(uint32_t);
    HRESULT StepStartFadeIn(uint32_t);
    HRESULT StepAppear(uint32_t);
    HRESULT StepWaitFadeIn(uint32_t);
    HRESULT StepFadeInMenu(uint32_t);
    HRESULT StepStartMusic(uint32_t);
    HRESULT StepShowAtOnce(uint32_t);
    HRESULT StepMenu(uint32_t);
    HRESULT StepActivateMenu(uint32_t);
    HRESULT StepSquashMenu(uint32_t);
    HRESULT StepSingleFadeIn(uint32_t);
    HRESULT StepSingleFadeOut(uint32_t);
    HRESULT StepUnsquashMenu(uint32_t);
    HRESULT StepLoadDelay(uint32_t);
    HRESULT StepOpenLoadScreen(uint32_t);
    HRESULT StepAfterLoadScreen(uint32_t);
    HRESULT StepOpenFourStarScreen(uint32_t);
    HRESULT StepAfterFourStarScreen(uint32_t);
    HRESULT StepAskTakeOver(uint32_t);
    HRESULT StepAfterTakeOverQuestion(uint32_t);
    HRESULT StepAfterTakeOverScreen(uint32_t);
    HRESULT StepOpenPopup(uint32_t);
    HRESULT StepClosePopup(uint32_t);
    HRESULT StepPopupChoice(uint32_t);
    HRESULT StepOpenSettings(uint32_t);
    HRESULT StepAskQuit(uint32_t);
    HRESULT StepAfterQuitQuestion(uint32_t);
    HRESULT StepStartFadeOut(uint32_t);
    HRESULT StepFinish(uint32_t);
    HRESULT StepBackToMenu(uint32_t);

    static const StateFn s_states[kTitleStateCount];
    float m_menuScale = 1.0f;  // the single-button form's squash
    GsMenu::CMenu m_popupMenu;
    CVTexture* m_popupLabels = nullptr;  // the pop-up rows' pictures
    CSTexture m_popupLabelPicture;
};

// Creates the title task under the parent into the owner slot and starts it.
HRESULT BeginTitleWork(CTaskInfo** ownerSlot, CTaskInfo* parent, uint32_t movePriority, uint32_t drawPriority);

STaskStepResult TitleWorkStep(CTaskInfo* task);
STaskStepResult TitleWorkDraw(CTaskInfo* task);
int32_t TitleWorkEventHandler(CTaskInfo* task, int32_t code, intptr_t argument);
int32_t TitleMenuItemHandler(GsUIF::CItem* item, uint32_t message, void* param, void* userData);
