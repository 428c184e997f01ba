// The frame services the task system reads; the engine main (Common/main.cpp) keeps them.
#pragma once
#include <cstdint>

class CInputPlus;

// The calling thread is the main thread (the thread that started the process, or the one
// recorded with RecordMainThread).
bool IsMainThread();
void RecordMainThread();

// What the UI control takes once per frame.
struct STaskFrameInput {
    CInputPlus* Input;             // the one keyboard, mouse and game-key state
    const int32_t* WheelNotches;   // wheel record of this frame
    uint32_t Milliseconds;         // clamped elapsed time of the frame
    bool CursorMoving;             // an automatic cursor move is in progress
};
STaskFrameInput GetTaskFrameInput();

// Tells the frame timer to count the current frame as zero time.
void SkipFrameTimeOnce();
bool TakeFrameTimeSkip();  // true once after SkipFrameTimeOnce
// The current frame skips its end-of-frame sleep (scene changes are not held back).
void RequestUnthrottledFrame();
bool TakeUnthrottledFrameRequest();  // true once after RequestUnthrottledFrame
