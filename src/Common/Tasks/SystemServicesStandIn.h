// STAND-INS for the services the system common functions call whose real screens are not in
// the program yet: the save/load screen, the quick-save notice, the quick-load question
// and the in-game settings. Each keeps the name and the
// arguments of the real service, so that the real one replaces it one for one. The
// quick-save notice and the quick-load question ask through the modal seam (an OK or a
// yes/no box), and the screens that do not exist leave the outcome that
// SystemServicesStandIn() holds. The return confirmations are the real query dialog.
#pragma once
#include <windows.h>
#include <cstdint>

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
    int32_t SaveScreenMode;     // outcome the save/load screen leaves in the request
    int32_t SaveScreenSlot;
    uint32_t SaveScreenOpened;  // counts of calls
    uint32_t ConfigOpened;
    SSaveDataWindowRequest LastRequest;
};
SSystemServicesStandIn& SystemServicesStandIn();
void ResetSystemServicesStandIn();

HRESULT ShowQuickSaveDoneNotice(uint8_t* closedByClick);
HRESULT ConfirmQuickLoad(int32_t* result, uint8_t* closedByClick);
HRESULT StartSaveDataWindow(SSaveDataWindowRequest* request);
HRESULT StartConfigMode(uint8_t* closedByClick);
