// STAND-INS for the services the system common functions call whose real screens are not in
// the program yet: the save/load screen, quick save and load, the save thumbnails, the
// in-game settings and the confirmation and notice dialogs. Each keeps the name and the
// arguments of the real service, so that the real one replaces it one for one. The
// dialogs ask through the modal seam (a yes/no or OK box), and the screens that do not
// exist leave the outcome that SystemServicesStandIn() holds.
#pragma once
#include <windows.h>
#include <cstdint>

class CSSurface;
class CTaskInfo;

// The request record of the save/load screen.
struct SSaveDataWindowRequest {
    int32_t Mode;       // 0 save, 1 load; after the screen: 1 with a slot = load it, 4 = to the title
    int32_t SlotIndex;  // -1 none
    uint32_t Flags;     // 1, 2 or 0x20000000
    uint32_t Value;     // the closed-by-click byte at open
    uint32_t Reserved[2];
};

constexpr uint32_t kSaveRequestFlagFadeOut = 0x20000000;

// What the stand-in services answer and what they were asked.
struct SSystemServicesStandIn {
    uint32_t LatestQuickSave;   // file index of the newest quick save; 0 none
    int32_t SaveScreenMode;     // outcome the save/load screen leaves in the request
    int32_t SaveScreenSlot;
    uint32_t SaveScreenOpened;  // counts of calls
    uint32_t ConfigOpened;
    uint32_t QuickSaves;
    uint32_t Captures;
    SSaveDataWindowRequest LastRequest;
};
SSystemServicesStandIn& SystemServicesStandIn();
void ResetSystemServicesStandIn();


HRESULT CaptureScreenForThumbnail();
uintptr_t PrepareLocalSaveData();
HRESULT MakeSaveThumbnails(CSSurface* surface, uintptr_t prepared);
int32_t QuickSave(CSSurface* thumbnail);
uint32_t GetLatestQuickSaveIndex();
HRESULT ShowQuickSaveDoneNotice(uint8_t* closedByClick);
HRESULT ConfirmQuickLoad(int32_t* result, uint8_t* closedByClick);
HRESULT StartSaveDataWindow(SSaveDataWindowRequest* request);
HRESULT StartConfigMode(uint8_t* closedByClick);
HRESULT OpenQueryDialogUl(CTaskInfo** ownerSlot, CTaskInfo* parent, int32_t movePriority, int32_t drawPriority,
                          int32_t* result, uint8_t* closedByClick, const wchar_t* question, const wchar_t* label1,
                          const wchar_t* label2, const wchar_t* label3, const wchar_t* label4, uint32_t options,
                          const POINT* cursorReturn, uint32_t confirmationId, uint32_t itemId, void* modalToken);
