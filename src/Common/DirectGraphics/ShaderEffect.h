// A shader effect for the screen transitions: created from a file or from the
// program's resources, its parameters found by name once, and the values to pass
// (one matrix, up to four textures and four floats) applied when a technique begins.
//
// The transition effect (resource 4) is HLSL text. Where the effect compiler cannot
// build it, the same effect is built from an assembled vs_2_0/ps_2_0 pair that keeps
// the parameter names, the technique and the pass, so the callers see no difference.
#pragma once
#include <windows.h>
#include <d3d9.h>
#include <d3dx9.h>
#include <cstdint>

class CAssembledEffect;

// The program's resource holding the transition effect's text.
constexpr WORD kTransitionEffectResource = 4;

class CShaderEffect {
public:
    static constexpr uint32_t kSlotCount = 4;

    CShaderEffect();
    ~CShaderEffect();
    CShaderEffect(const CShaderEffect&) = delete;
    CShaderEffect& operator=(const CShaderEffect&) = delete;

    HRESULT Init(IDirect3DDevice9* device);
    HRESULT CreateFromFile(const wchar_t* path);
    HRESULT CreateFromResource(const wchar_t* name);  // a name or MAKEINTRESOURCEW number
    // The transition effect built from assembly shaders.
    HRESULT CreateAssembledTransition();
    HRESULT BindParameters();

    HRESULT SetTexture(uint32_t slot, IDirect3DBaseTexture9* texture);
    HRESULT SetFloat(uint32_t slot, float value);

    int Begin(const D3DXMATRIX* matrix, const char* technique);  // passes, or -1
    HRESULT BeginPass(uint32_t pass);
    HRESULT EndPass();
    HRESULT End();
    void Release();
    void OnResetDevice();
    // The assembled form keeps the block of the states its pass saves from one Begin to the
    // next; a block may not outlive a reset of the device, so it goes before one (the next
    // Begin records it again).
    void ReleaseSavedStates();
    bool KeepsSavedStates() const;

    ID3DXEffect* GetEffect() const { return m_effect; }
    bool IsAssembled() const { return m_assembled != nullptr; }
    D3DXHANDLE GetMatrixHandle() const { return m_matrix; }
    D3DXHANDLE GetTextureHandle(uint32_t slot) const { return slot < kSlotCount ? m_textures[slot].Handle : nullptr; }
    D3DXHANDLE GetFloatHandle(uint32_t slot) const { return slot < kSlotCount ? m_floats[slot].Handle : nullptr; }
    const D3DXEFFECT_DESC& GetDescription() const { return m_description; }

private:
    struct STextureSlot {
        D3DXHANDLE Handle;
        IDirect3DBaseTexture9* Texture;  // not owned
    };
    struct SFloatSlot {
        D3DXHANDLE Handle;
        float Value;
    };

    void ClearBindings();
    bool HasEffect() const { return m_effect || m_assembled; }

    IDirect3DDevice9* m_device;  // not owned
    ID3DXEffect* m_effect;       // owned
    D3DXEFFECT_DESC m_description;
    D3DXHANDLE m_matrix;
    STextureSlot m_textures[kSlotCount];
    SFloatSlot m_floats[kSlotCount];
    CAssembledEffect* m_assembled;  // owned; used in its place when the effect compiler fails
};

// What a parameter of an effect binds to, by its name (any case) and class; slot 0..3.
enum EffectParameterKind {
    EFFECT_PARAMETER_NONE,
    EFFECT_PARAMETER_MATRIX,   // "mWVP", a matrix
    EFFECT_PARAMETER_FLOAT,    // "fParam1".."fParam4", scalars
    EFFECT_PARAMETER_TEXTURE,  // "Tex0".."Tex3", objects
};
EffectParameterKind ClassifyEffectParameter(const char* name, D3DXPARAMETER_CLASS parameterClass, uint32_t* slot);

// ---- Focus-scaled item list

#include "Lib/app/Interpolate.h"

// An item placed by the list: id, position, size and four values of the owner.
struct SFocusScaleItem {
    int32_t Id;
    int32_t X;
    int32_t Y;
    int32_t Width;
    int32_t Height;
    int32_t User[4];
};
static_assert(sizeof(SFocusScaleItem) == 36, "item record: nine 32-bit values");

enum : uint32_t {
    FOCUS_ITEM_UNDER_POINT = 0x2,
};

// Where the list placed an item, at which scale.
struct SFocusScaleLayout {
    int32_t Id;
    int32_t X;
    int32_t Y;
    uint32_t State;  // FOCUS_ITEM_UNDER_POINT
    int32_t ScaledWidth;
    int32_t ScaledHeight;
    float Scale;
    int32_t User[4];
};
static_assert(sizeof(SFocusScaleLayout) == 44, "layout record: eleven 32-bit values");

// Layout flags: a column (else a row); then the first of the placement bits that is set.
enum : uint32_t {
    FOCUS_LAYOUT_START = 0x1,     // starts at the anchor
    FOCUS_LAYOUT_CENTRE = 0x2,    // centred on the anchor
    FOCUS_LAYOUT_END = 0x4,       // ends at the anchor
    FOCUS_LAYOUT_UNSCALED = 0x8,  // centred by the unscaled sizes
    FOCUS_LAYOUT_COLUMN = 0x20000,
    FOCUS_LAYOUT_DEFAULT = 0x10002,
};

// A row or column of items; the item under the point and its neighbours grow with tweens.
class CFocusScaleList {
public:
    CFocusScaleList();
    ~CFocusScaleList();
    CFocusScaleList(const CFocusScaleList&) = delete;
    CFocusScaleList& operator=(const CFocusScaleList&) = delete;

    HRESULT Setup(uint32_t count, const SFocusScaleItem* items, uint32_t flags);
    void Release();
    HRESULT Update(uint32_t elapsedMs, int pointX, int pointY);
    void StartItemTween(int index, int durationMs, float target);

    void SetAnchor(int x, int y) {
        m_anchorX = x;
        m_anchorY = y;
    }
    void SetFocusScale(float scale) { m_focusScale = scale; }
    void SetDuration(uint32_t ms) { m_durationMs = ms; }
    uint32_t GetCount() const { return m_count; }
    int GetFocusedIndex() const { return m_focused; }
    const SFocusScaleLayout* GetLayout(uint32_t index) const { return index < m_count ? &m_layouts[index] : nullptr; }
    float GetItemScale(uint32_t index) const { return index < m_count ? m_tweens[index].GetValue() : 0.0f; }
    int GetTotalWidth() const { return m_totalWidth; }
    int GetTotalHeight() const { return m_totalHeight; }

private:
    HRESULT BuildLayout();
    void Measure();
    void Arrange();
    void StartFocusTweens();

    uint32_t m_flags;
    int m_focused;
    int m_anchorX;
    int m_anchorY;
    int m_pointX;
    int m_pointY;
    int m_totalWidth;
    int m_totalHeight;
    uint32_t m_durationMs;
    float m_focusScale;
    uint32_t m_count;
    SFocusScaleItem* m_items;
    SFocusScaleLayout* m_layouts;
    CFloatTween* m_tweens;
};
