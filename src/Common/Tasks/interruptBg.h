// The backdrop of an interrupting screen: a child task of the interrupting task that draws
// the captured picture of the interrupted scene over the whole screen every frame, opaque,
// below the interrupting screen's own drawing (draw priority 0).
//
// The caller creates the capture texture before StartInterruptBg and releases it only after
// it has stopped the backdrop through its owner slot (StopAndDetachTask).
#pragma once
#include <windows.h>

#include <cstdint>

#include "Common/TaskSystem/TaskUtility.h"

class CTaskInfo;
class CVTexture;

class CTWork_InterruptBg : public ITaskWork {
public:
    ~CTWork_InterruptBg() override = default;

    int32_t X = 0;
    int32_t Y = 0;
    uint32_t Width = 0;   // of the source rectangle: the screen size at the start
    uint32_t Height = 0;
    CVTexture* Texture = nullptr;  // borrowed from the caller
};

// Starts the backdrop into the owner slot under the parent. E_INVALIDARG for a missing or
// never created texture, E_FAIL when the task or its work cannot be made.
HRESULT StartInterruptBg(CTaskInfo** ownerSlot, CTaskInfo* parent, CVTexture* texture);
