// STAND-IN for the interrupt backdrop of the system screens, until those exist: the task that
// draws a captured screen behind an interrupting task.
#pragma once
#include <windows.h>

#include <cstdint>

class CTaskInfo;
class CVTexture;

// Creates, in the owner slot, a task under the interrupting task that draws the captured
// screen texture over the whole screen before its siblings; the texture becomes the current
// screen copy.
HRESULT StartInterruptBg(CTaskInfo** ownerSlot, CTaskInfo* interruptTask, CVTexture* texture);
void SetCurrentScreenCopy(CVTexture* texture);
CVTexture* GetCurrentScreenCopy();

