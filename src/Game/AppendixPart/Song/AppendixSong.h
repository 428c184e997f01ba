// The music room: a room of the extras with the songs of the game on two pages. Deciding a
// song plays it as the background music, looping; the focused song's credit picture is shown
// under the list. Every song of the table is available: the global save's song flags do not
// lock any of them here.
//
// The room lays its picture out in an 800 x 600 area at the top-left of the screen. Its
// texture holds the background and the plates; the titles of the shown page and the current
// credit are drawn into it when the page is built and when the focus moves.
#pragma once
#include <windows.h>

#include <cstdint>

#include "Common/AnimationControl/SimpleMotion.h"
#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/UserInterface/GsUIF.h"
#include "Game/AppendixPart/AppendixCommon.h"
#include "Game/AppendixPart/Util/QuvTexture.h"

constexpr uint32_t kSongsPerPage = 10;
constexpr int32_t kSongPageCount = 2;
constexpr int32_t kSongStateCount = 10;

// One song of the table: three 16-bit fields.
struct SSongEntry {
    uint16_t Bgm;            // BGM number
    uint16_t TitlePicture;   // content of "ApxSongTitle.wag"
    uint16_t CreditPicture;  // content of "ApxSongCredit.wag"
};
struct SSongPage {
    uint32_t Count;  // at most 10
    SSongEntry Entries[kSongsPerPage];
};
// Page 0 or 1 of the built-in table; null for any other page.
const SSongPage* GetSongPage(int32_t page);

// The title place of song i in the room texture, and the credit's place.
RECT GetSongTitlePlace(uint32_t index);
constexpr POINT kSongCreditPlace = {474, 899};

struct SSongCell {
    GsUIF::CItem* Button;
    int32_t State;  // 0 normal, 1 focused, 2 pressed
    int32_t Bgm;
    int32_t CreditPicture;
    RECT Title;
    uint8_t Available;
};

class CTWork_AppendixSong : public CAppendixRoomWork {
public:
    using StateFn = HRESULT (CTWork_AppendixSong::*)(uint32_t elapsed);

    CTWork_AppendixSong();
    ~CTWork_AppendixSong() override;
    HRESULT Start(CTaskInfo* task, CAppendixCommonRes* resources);
    HRESULT Update(uint32_t elapsed);
    HRESULT Draw();
    int32_t OnItemMessage(GsUIF::CItem* item, uint32_t message, void* param);
    int32_t GetPage() const { return m_page; }
    uint32_t GetCellCount() const { return m_cellCount; }
    const SSongCell& GetCell(uint32_t i) const { return m_cells[i]; }
    int32_t GetCreditShown() const { return m_creditShown; }
    int32_t GetChosenBgm() const { return m_chosenBgm; }
    const GsUIF::CItemFocus& GetFocusMemory() const { return m_focusMemory; }
    CQuvTexture& Texture() { return m_texture; }
    // The room has nothing to wait for: always true.
    bool IsReady() const { return true; }

private:
    HRESULT CreateSongButtons();
    void DeleteSongButtons();
    void RestoreFocus(uint16_t defaultId);
    HRESULT ShowCredit(GsUIF::CItem* button);
    void OnSongDecided(SSongCell* cell);
    SSongCell* CellOf(GsUIF::CItem* item);
    HRESULT DrawSongs();
    HRESULT DrawCredit();

    HRESULT StateShow(uint32_t);
    HRESULT StateEnableInput(uint32_t);
    HRESULT StateInput(uint32_t);
    HRESULT StatePlay(uint32_t);
    HRESULT StateChangePage(uint32_t);
    HRESULT StateLeave(uint32_t);
    HRESULT StateReport(uint32_t);

    static const StateFn s_states[kSongStateCount];

    CQuvTexture m_texture;
    int32_t m_page = 0;
    SSongCell m_cells[kSongsPerPage] = {};
    uint32_t m_cellCount = 0;
    CGsSprite m_sprites;
    int32_t m_chosenBgm = 0;
    int32_t m_creditShown = -1;
    GsUIF::CItemFocus m_focusMemory;
    CCircularBlinkMotion m_buttonBlink;
    CCircularBlinkMotion m_iconBlink;
};

HRESULT CreateAppendixSongTask(CTaskInfo** ownerSlot, CTaskInfo* parent, CAppendixCommonRes* resources);
STaskStepResult AppendixSongMoveStep(CTaskInfo* task);
STaskStepResult AppendixSongDrawStep(CTaskInfo* task);
int32_t AppendixSongEventHandler(CTaskInfo* task, int32_t code, intptr_t argument);
int32_t AppendixSongItemProc(GsUIF::CItem* item, uint32_t message, void* param, void* userData);
