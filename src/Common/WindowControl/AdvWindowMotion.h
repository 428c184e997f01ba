// Motions of the message window: the 200 ms fade that opens and closes it. The fade drives the
// overall opacity of the window's three frame renders and its two texts, and keeps the texts'
// link input off while it runs.
#pragma once
#include <windows.h>

#include <cstdint>

namespace AdvWindow {

// What the fade needs of a frame render (opacity 0..256, clamped to 255 by the render).
class IFadeRender {
public:
    virtual ~IFadeRender() = default;
    virtual HRESULT SetOpacity(uint32_t opacity) = 0;
};

// What the fade needs of a message text (opacity 0..256, 256 opaque; its link item).
class IFadeText {
public:
    virtual ~IFadeText() = default;
    virtual HRESULT SetOpacity(uint32_t opacity) = 0;
    virtual HRESULT SetItemEnabled(bool enabled) = 0;
};

}  // namespace AdvWindow

struct SAdvWindowFadeParam {
    uint8_t Open;       // 1 fades in, 0 fades out
    uint32_t Duration;  // ms
    AdvWindow::IFadeRender* MessageRender;
    AdvWindow::IFadeRender* NameRender;
    AdvWindow::IFadeRender* FaceRender;
    AdvWindow::IFadeText* NameText;
    AdvWindow::IFadeText* MessageText;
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
