// Motions of the message window: the 200 ms fade that opens and closes it. The fade drives the
// overall opacity of the window's three frame renders and its two texts, and keeps the texts'
// link input off while it runs.
#pragma once
#include <windows.h>

#include <cstdint>

class CAdvText;
namespace AdvWindow {
class CWindowRender;
}

struct SAdvWindowFadeParam {
    uint8_t Open;       // 1 fades in, 0 fades out
    uint32_t Duration;  // ms
    AdvWindow::CWindowRender* MessageRender;  // opacity 0..256, clamped to 255 by the render
    AdvWindow::CWindowRender* NameRender;
    AdvWindow::CWindowRender* FaceRender;
    CAdvText* NameText;  // opacity 0..256, 256 opaque; the link item follows the fade
    CAdvText* MessageText;
};

class IAdvWindowMotionBase {
public:
    virtual ~IAdvWindowMotionBase() = default;
    virtual void Finish() = 0;
    virtual bool IsDone() const = 0;
    virtual void Update(uint32_t elapsedMs) = 0;
};

class CAdvWindowMotion_Fade : public IAdvWindowMotionBase {
public:
    enum : uint32_t { STATE_IDLE = 0, STATE_FADING = 1 };
    static constexpr uint32_t kDefaultDuration = 200;

    HRESULT Setup(const SAdvWindowFadeParam* param);
    void Finish() override;
    bool IsDone() const override { return m_state == STATE_IDLE; }
    void Update(uint32_t elapsedMs) override;
    int32_t GetAlpha() const { return m_alpha; }
    uint32_t GetElapsed() const { return m_elapsed; }

private:
    void Apply(uint32_t alpha);
    void EnableItems(bool enabled);

    SAdvWindowFadeParam m_param = {};
    uint32_t m_elapsed = 0;
    uint32_t m_state = STATE_IDLE;
    int32_t m_alpha = -1;
};

// Starts the window's open or close fade in the owner's motion slot, finishing and deleting the
// fade already there. With the interface animation setting off the end state is applied at once,
// the slot stays empty and the result is S_FALSE.
HRESULT StartAdvWindowFade(IAdvWindowMotionBase** slot, const SAdvWindowFadeParam* param);
