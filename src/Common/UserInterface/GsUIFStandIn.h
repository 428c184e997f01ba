// STAND-IN until the UI control framework exists: the control tree's layer counter and
// its per-frame input entry, as far as the task controller uses them.
#pragma once
#include <cstdint>

class CInputPlus;  // the keyboard, mouse and game-key state of the input subsystem

namespace GsUIF {

class CControl {
public:
    explicit CControl(int32_t kind) : m_kind(kind) {}
    virtual ~CControl() = default;

    // Once per frame before the update pass; a null state or wheel record: "error", false.
    bool ProcessFrameInput(CInputPlus* input, const int32_t* wheelNotches, uint32_t milliseconds, bool cursorMoving);
    // Raises (lowers) the current layer by one; only the normal layer (token 0) here.
    bool PushLayer(uint32_t modalToken);
    bool PopLayer(uint32_t modalToken);

    uint32_t GetLayer() const { return m_layer; }
    uint32_t GetFrameInputCount() const { return m_frameInputs; }

private:
    int32_t m_kind;
    uint32_t m_layer = 0;
    uint32_t m_frameInputs = 0;
};

}  // namespace GsUIF

// The UI control root the start-up creates and the shutdown releases.
bool InitUIRoot();
void ReleaseUIRoot();
void ReleaseUIControlResources();
GsUIF::CControl* GetUIRoot();
