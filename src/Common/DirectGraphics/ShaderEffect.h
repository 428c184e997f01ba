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
    CAssembledEffect* m_assembled;  // owned; the stand-in when the effect compiler fails
};
