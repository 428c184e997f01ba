// Movie playback through the movie library. StartMovie plays "mv\mv%04u.dat" below the
// data folder, drawn into the scene through its mask picture (picture number - 1 of
// "mvmask.wag" in "gd.arc"). The DirectShow movie task is in WindowMovieTask.h. A movie that
// cannot be opened or played is reported in a message box and skipped (both tasks).
#pragma once
#include <windows.h>
#include <d3d9.h>
#include <cstdint>

#include "Common/TaskSystem/TaskUtility.h"
#include "Game/PlxSceneUtil/PlxTexture.h"
#include "Lib/user/DsMovie.h"

// The scene's current movie, kept for saving: its number and a mode of bits, 1 skippable
// and 2 looping (3 for a looping skippable movie); cleared when the movie ends.
struct SAdvCurrentMovie {
    uint32_t Number;
    uint32_t Mode;
};
constexpr uint32_t kMovieModeSkippable = 1;
constexpr uint32_t kMovieModeLoop = 2;
extern SAdvCurrentMovie g_AdvCurrentMovie;

// The key-guide actions that skip a skippable movie: left and right click, decide, cancel,
// fast forward.
constexpr uint32_t kMovieSkipKeys = 0x1183;

class CTWork_Movie2 : public ITaskWork {
public:
    ~CTWork_Movie2() override { Release(); }
    HRESULT Setup(CTaskInfo* task, uint32_t number, bool skippable, bool loop);
    void Release();

    static STaskStepResult OpenStep(CTaskInfo* task);
    static STaskStepResult PlayStep(CTaskInfo* task);
    static STaskStepResult EndStep(CTaskInfo* task);
    static STaskStepResult DrawStep(CTaskInfo* task);
    static bool OnDeviceLost(CTaskInfo* task);
    static bool OnDeviceReset(CTaskInfo* task);
    static int32_t OnEvent(CTaskInfo* task, int32_t code, intptr_t argument);

    CTaskInfo* Task = nullptr;
    IDsMovie* Movie = nullptr;
    uint32_t Number = 0;
    uint8_t Skippable = 0;
    uint8_t Playing = 0;
    uint8_t Loop = 0;
    CPlxYUTexture Mask;  // the mask picture and its device texture
};

HRESULT StartMovie(CTaskInfo** slot, CTaskInfo* parent, uint32_t number, bool skippable, bool loop);
// Restarts the movie recorded in a loaded game's current-movie record (none for number 0).
HRESULT RestartRecordedMovie(CTaskInfo** slot, CTaskInfo* parent, const SAdvCurrentMovie& record);
HRESULT EndMovie(CTaskInfo* task);
void StopMoviePlayback(CTaskInfo* task);

// What both movie tasks share: the movie's sound volume (the settings' music volume in
// hundredths of a decibel), its file path ("%lsmv\mv%04u.%ls" below the data folder), the
// skip keys' test, and the skip of a movie that cannot be opened (or played): reported, its box
// shown, the task's next step its end step.
LONG GetMovieDsVolume();
bool BuildMoviePath(wchar_t* path, const wchar_t* extension, uint32_t number);
bool IsMovieSkipPressed();
STaskStepResult SkipMovie(const SSourceLocation& loc, CTaskInfo* task, HRESULT hr, bool opening, TaskStepFn endStep);
