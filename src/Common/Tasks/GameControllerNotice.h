// A small task that tells the player that a game controller was found: a picture and the
// controller's name for a few seconds, then it removes itself.
#pragma once
#include <windows.h>
#include <cstdint>

#include "Common/DirectGraphics/Texture.h"
#include "Common/TaskSystem/TaskUtility.h"
#include "Common/TextControl/TextField.h"
#include "Common/TextControl/TextFieldCharTexture.h"

class CTWork_GameControllerNotice : public ITaskWork {
public:
    static constexpr uint32_t kStateCount = 7;
    static constexpr uint32_t kDefaultDuration = 3000;

    CTWork_GameControllerNotice() = default;
    ~CTWork_GameControllerNotice() override { Release(); }

    HRESULT Setup(CTaskInfo* task, uint32_t kind, const wchar_t* name, uint32_t movePriority, uint32_t drawPriority,
                  uint32_t duration);
    void Show();
    HRESULT SetState(uint32_t state);
    HRESULT Step(uint32_t elapsed);
    HRESULT DrawNotice();
    void Release();

    CTaskInfo* Task = nullptr;
    CTextField Text;
    CTextFieldCharTextureBuffer Glyphs;
    CSTexture Picture;
    uint32_t Time = 0;
    uint32_t Duration = 0;
    int32_t State = 0;
    CVTexture* DevicePicture = nullptr;

private:
    HRESULT LoadPicture();
    HRESULT MakeText(uint32_t kind, const wchar_t* name);
    uint32_t m_generation = 0;
};

// kind 0: an XInput controller, 1: a DirectInput controller. duration 0 shows it for 3000 ms.
HRESULT StartGameControllerNotice(CTaskInfo** slot, CTaskInfo* parent, uint32_t kind, const wchar_t* name,
                                  uint32_t movePriority, uint32_t drawPriority, uint32_t duration);
// 1 when the notice is missing or not running; else it closes and 0 is returned.
int32_t CloseGameControllerNotice(CTaskInfo* task);
