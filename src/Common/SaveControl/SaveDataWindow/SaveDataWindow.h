// The entry points of the save/load screen: the caller's request record, the interrupting
// task that shows the screen over a capture of the current scene, and the quick-save and
// quick-load confirmations.
//
// The screen never runs beside the scene: StartSaveDataWindow names an intermediate task as
// the controller's interrupting task; at the end of the frame it becomes the root, puts the
// captured scene behind the screen and hosts the screen task. When the screen has stopped the
// intermediate task ends and the interrupted scene resumes; its caller then reads the outcome
// from its record.
#pragma once
#include <windows.h>

#include <cstdint>

#include "Common/SaveControl/SaveDataWindow/SaveDataInfoLoadJob.h"
#include "Common/TaskSystem/TaskUtility.h"

// Option bits of the request.
enum : uint32_t {
    SAVE_WINDOW_NO_SAVE = 0x1,            // no switch to save mode; mode 0 is refused
    SAVE_WINDOW_NO_LOAD = 0x2,            // no switch to load mode; mode 1 is refused
    SAVE_WINDOW_TITLE_INERT = 0x10,       // the back-to-title button does nothing
    SAVE_WINDOW_QUIT_INERT = 0x20,        // the quit button does nothing
    SAVE_WINDOW_MARK_SAVES = 0x40,        // saves made through the screen carry save flags 1 and 2
    SAVE_WINDOW_CLOSE_INERT = 0x80,       // the close button does nothing
    SAVE_WINDOW_CAPTURE = 0x10000000,     // capture the scene for the thumbnails before opening
    SAVE_WINDOW_FADE_OUT = 0x20000000,    // leave with a colour fade after a load or the title
};

enum : int32_t {
    SAVE_WINDOW_MODE_SAVE = 0,
    SAVE_WINDOW_MODE_LOAD = 1,
    SAVE_WINDOW_MODE_TITLE = 4,  // out: the player chose to go back to the title
};
constexpr int32_t kSaveWindowNoFile = -1;  // out: closed without a choice

// The caller's request; it must live until the screen task has ended, which writes the outcome
// into it. Clear it to zero before filling it.
struct SSaveDataWindowParam {
    int32_t Mode;   // in: 0 save, 1 load; out: the last mode, or 4 for the title
    int32_t File;   // out: the file chosen for loading, 0 for an empty slot, -1 for none
    uint32_t Flags;
    const bool* OpenedByMouse;  // copied at the start; may be null
    SaveHeaderFilterFn HeaderFilter;  // may be null
    const wchar_t* Message;     // a notice shown as the screen opens; may be null
};

// The notice the screen sends its parent with task event 16: value 1 when a slot was chosen
// for loading, 0 when its closing fade has ended.
struct SSaveDataWindowNotice {
    CTaskInfo* Sender;
    int32_t Code;
    int32_t Value;
};

// Opens the screen over the current scene. Main thread only. 0x80040200 while another
// interrupting task is pending this frame.
HRESULT StartSaveDataWindow(SSaveDataWindowParam* param);
// The screen task under the parent into the slot, initialised with the record.
HRESULT CreateSaveDataWindowTask(CTaskInfo** slot, CTaskInfo* parent, uint32_t movePriority, uint32_t drawPriority,
                                 SSaveDataWindowParam* param);

// The interrupting yes/cancel questions of the quick save and quick load: the answer arrives
// later (1 for "はい"). A result of 1 means the confirmation is switched off and nothing
// opened: the caller takes the answer 1 itself.
HRESULT ConfirmQuickSave(int32_t* answer, uint8_t* byMouse);
HRESULT ConfirmQuickLoad(int32_t* answer, uint8_t* byMouse);
// System sound 6 and the interrupting notice "クイックセーブ完了"; 1 when the notice is off.
HRESULT ShowQuickSaveDoneNotice(uint8_t* byMouse);
