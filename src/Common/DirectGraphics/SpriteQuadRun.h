// A run of single sprite quads drawn one after another on one device, such as the tiles of
// one picture. Each quad is drawn exactly as DrawSpriteToDevice draws it, but the run sets
// the blend, stage and fixed device states only for its first quad and again only when a
// quad needs other ones (another blend mode, opacity or depth), and keeps the picture's
// texture on stage 0 between quads; End leaves stage 0 without texture, as a single quad
// does. Between the quads of a run nothing else may change the device's states.
#pragma once
#include <windows.h>
#include <d3d9.h>
#include <cstdint>

class CSpriteQuadRun {
public:
    explicit CSpriteQuadRun(IDirect3DDevice9* device) : m_device(device) {}
    ~CSpriteQuadRun() { End(); }
    CSpriteQuadRun(const CSpriteQuadRun&) = delete;
    CSpriteQuadRun& operator=(const CSpriteQuadRun&) = delete;

    // The arguments and results of DrawSpriteToDevice.
    HRESULT Draw(const RECT* viewport, int x, int y, IDirect3DTexture9* texture, const RECT* source, uint32_t edge,
                 float pivotX, float pivotY, float scaleX, float scaleY, float angle, uint32_t color,
                 uint16_t opacity, uint32_t mode, float z);
    // Unbinds stage 0's texture; the next draw sets every state again.
    void End();
    // Starts a new run on a device, forgetting the old one without touching it.
    void Restart(IDirect3DDevice9* device) {
        m_device = device;
        m_texture = nullptr;
        m_statesSet = false;
    }
    IDirect3DDevice9* GetDevice() const { return m_device; }

    // How many quads set the states (for tests and measurements).
    uint32_t GetStateSetups() const { return m_setups; }

private:
    IDirect3DDevice9* m_device;
    bool m_statesSet = false;
    uint32_t m_mode = 0;
    uint8_t m_opacity = 0;
    bool m_depth = false;
    IDirect3DTexture9* m_texture = nullptr;
    uint32_t m_setups = 0;
};
