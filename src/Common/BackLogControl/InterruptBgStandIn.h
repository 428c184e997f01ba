// STAND-INS for two screen-effect services the back log draws with, until the screen
// effects provide them: the task that draws a captured screen behind an interrupting task,
// and the screen blur. The lead replaces this file with the screen effects' own ones.
#pragma once
#include <windows.h>

#include <cstdint>

class CTaskInfo;
class CVTexture;

// Creates, in the owner slot, a task under the interrupting task that draws the captured
// screen texture over the whole screen before its siblings; the texture becomes the current
// screen copy that CSmooth blurs.
HRESULT StartInterruptBg(CTaskInfo** ownerSlot, CTaskInfo* interruptTask, CVTexture* texture);
void SetCurrentScreenCopy(CVTexture* texture);
CVTexture* GetCurrentScreenCopy();

// Screen blur over the current screen copy: copies of it drawn around their place.
class CSmooth {
public:
    CSmooth() = default;
    virtual ~CSmooth() = default;
    HRESULT Setup(uint32_t levels);  // 1 to 10
    HRESULT Draw(bool on, uint32_t strength);  // strength 0 to 255
    uint32_t GetLevels() const { return m_levels; }

private:
    uint32_t m_levels = 0;
};
