/*
 * Runs a transition effect as a compiled D3DX effect or an assembled shader pair, and lays out a
 * row or column of items that grow near a point. Creating an effect sorts parameter handles into
 * one matrix and numbered slots; the setters store values, and Begin passes them to the backend
 * before BeginPass, EndPass and End. The assembled backend captures device states in Begin and
 * restores them in End, so the two must pair. The item list keeps sources, tweens and layouts in
 * parallel arrays; Update advances, places, hit-tests and retargets them in that order.
 */
#include "Common/DirectGraphics/ShaderEffect.h"

#include <cstring>
#include <new>

#include "Common/DirectGraphics/FrameRecorder.h"
#include "Lib/app/Report.h"

namespace {

// The assembled form compares the name given to Begin with this one by strcmp, so its case
// matters.
const char kTechnique[] = "TShader01";

// The transition effect's two shaders in assembly: position times "mWVP" (c0..c3,
// columns), colour and both texture coordinates passed on; colour = Tex0 x vertex
// colour, alpha = brightness of Tex1 + "fParam1" (c0.x).
const char kVertexShader[] =
    "vs_2_0\n"
    "dcl_position v0\n"
    "dcl_color v1\n"
    "dcl_texcoord0 v2\n"
    "dcl_texcoord1 v3\n"
    "m4x4 oPos, v0, c0\n"
    "mov oD0, v1\n"
    "mov oT0, v2\n"
    "mov oT1, v3\n";

// The dp3 with three thirds averages Tex1's channels: a texel of (0.6, 0.3, 0.3) gives 0.4, and
// with fParam1 at -0.1 the alpha becomes 0.3. The add writes r0.w alone, so it replaces the alpha
// that the mul left there and keeps the colour.
const char kPixelShader[] =
    "ps_2_0\n"
    "def c1, 0.33333334, 0.33333334, 0.33333334, 0\n"
    "dcl v0\n"
    "dcl t0.xy\n"
    "dcl t1.xy\n"
    "dcl_2d s0\n"
    "dcl_2d s1\n"
    "texld r0, t0, s0\n"
    "texld r1, t1, s1\n"
    "mul r0, r0, v0\n"
    "dp3 r1.x, r1, c1\n"
    "add r0.w, r1.x, c0.x\n"
    "mov oC0, r0\n";

// Name does double duty: its text is matched when binding, and its address is the handle given
// out.
struct SParameter {
    const char* Name;
    D3DXPARAMETER_CLASS Class;
    D3DXPARAMETER_TYPE Type;
};

// The parameter names are the handles of the assembled effect.
const char kMatrixName[] = "mWVP";
const char kTex0Name[] = "Tex0";
const char kTex1Name[] = "Tex1";
const char kParam1Name[] = "fParam1";
// Row order is the index order of GetParameter. Each Name must point at one of the arrays above,
// because handles are compared by address.
const SParameter kParameters[] = {
    {kMatrixName, D3DXPC_MATRIX_COLUMNS, D3DXPT_FLOAT},
    {kTex0Name, D3DXPC_OBJECT, D3DXPT_TEXTURE},
    {kTex1Name, D3DXPC_OBJECT, D3DXPT_TEXTURE},
    {kParam1Name, D3DXPC_SCALAR, D3DXPT_FLOAT},
};
constexpr uint32_t kParameterCount = sizeof(kParameters) / sizeof(kParameters[0]);

// The static lives as long as the program, so CShaderEffect::Begin may keep a pointer to it when
// the caller passes no matrix.
const D3DXMATRIX& Identity() {
    static const D3DXMATRIX identity(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    return identity;
}

// On success the caller owns *code and must release it. The assembler's messages are dropped
// unread, so the HRESULT alone reports a failure.
HRESULT Assemble(const char* text, ID3DXBuffer** code) {
    ID3DXBuffer* errors = nullptr;
    HRESULT hr = D3DXAssembleShader(text, static_cast<UINT>(strlen(text)), nullptr, nullptr, 0, code, &errors);
    if (errors) errors->Release();
    return hr;
}

}  // namespace

// The transition effect built from an assembled shader pair, with the effect's
// parameters, technique and single pass.
class CAssembledEffect {
public:
    // Releases what this object created. The device and the textures are borrowed pointers without
    // a reference of their own, so they are left alone.
    ~CAssembledEffect() {
        if (m_vertexShader) m_vertexShader->Release();
        if (m_pixelShader) m_pixelShader->Release();
        ReleaseSavedStates();
    }

    // Builds the vertex shader, then the pixel shader, and stops at the first failure. A
    // half-built result, such as a vertex shader without its partner, is left to the destructor,
    // which CreateAssembledTransition runs by deleting the object.
    HRESULT Create(IDirect3DDevice9* device) {
        m_device = device;
        ID3DXBuffer* code = nullptr;
        HRESULT hr = Assemble(kVertexShader, &code);
        if (FAILED(hr)) return hr;
        hr = device->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), &m_vertexShader);
        // The code is needed just for the create call; releasing it before the result is tested
        // covers success and failure alike.
        code->Release();
        if (FAILED(hr)) return hr;
        hr = Assemble(kPixelShader, &code);
        if (FAILED(hr)) return hr;
        hr = device->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &m_pixelShader);
        code->Release();
        return hr;
    }

    void GetDesc(D3DXEFFECT_DESC* desc) const {
        *desc = D3DXEFFECT_DESC();
        desc->Parameters = kParameterCount;
        desc->Techniques = 1;
        desc->Functions = 2;
    }

    // Gives the address of the name array itself as the handle, which works because D3DXHANDLE is
    // a string pointer type. An index of 4 or more gives null, which BindParameters skips.
    D3DXHANDLE GetParameter(uint32_t index) const {
        return index < kParameterCount ? kParameters[index].Name : nullptr;
    }

    HRESULT GetParameterDesc(D3DXHANDLE handle, D3DXPARAMETER_DESC* desc) const {
        for (const SParameter& p : kParameters) {
            // An address comparison: the same text stored elsewhere does not match, so callers
            // must pass a handle obtained from GetParameter.
            if (p.Name != handle) continue;
            *desc = D3DXPARAMETER_DESC();
            desc->Name = p.Name;
            desc->Class = p.Class;
            desc->Type = p.Type;
            // The matrix is 4 x 4 floats of 4 bytes, hence the 64 bytes below; the other
            // parameters are described as 1 x 1.
            desc->Rows = p.Class == D3DXPC_MATRIX_COLUMNS ? 4 : 1;
            desc->Columns = p.Class == D3DXPC_MATRIX_COLUMNS ? 4 : 1;
            desc->Elements = 0;
            desc->Bytes = p.Class == D3DXPC_MATRIX_COLUMNS ? 64 : 4;
            return S_OK;
        }
        return D3DERR_INVALIDCALL;
    }

    // There is a single technique, so nothing is stored; the call just checks the name.
    HRESULT SetTechnique(const char* name) {
        if (!name || strcmp(name, kTechnique) != 0) return D3DERR_INVALIDCALL;
        return S_OK;
    }

    HRESULT SetMatrix(D3DXHANDLE handle, const D3DXMATRIX* matrix) {
        if (handle != kMatrixName || !matrix) return D3DERR_INVALIDCALL;
        // Copied as the caller laid it out; BeginPass does the transposing, so the caller must not
        // transpose it first.
        m_matrix = *matrix;
        return S_OK;
    }

    // Keeps the bare pointer, so the texture has to stay alive until BeginPass hands it to the
    // device. Null is accepted and leaves that stage without a texture.
    HRESULT SetTexture(D3DXHANDLE handle, IDirect3DBaseTexture9* texture) {
        if (handle == kTex0Name)
            m_textures[0] = texture;
        else if (handle == kTex1Name)
            m_textures[1] = texture;
        else
            return D3DERR_INVALIDCALL;
        return S_OK;
    }

    HRESULT SetFloat(D3DXHANDLE handle, float value) {
        if (handle != kParam1Name) return D3DERR_INVALIDCALL;
        m_param1 = value;
        return S_OK;
    }

    // Saves the states the pass changes, and the vertex format, stream and indices that a
    // draw in the pass changes; restored by End. Only these states are saved, in a block
    // recorded once and captured again at each Begin: saving the device's whole state, or
    // recording a block, every frame costs more than the pass itself.
    HRESULT Begin(UINT* passes) {
        HRESULT hr = m_saved ? S_OK : RecordSavedStates();
        if (FAILED(hr)) return hr;
        IFrameRecorder* recorder = FrameRecorderOf(m_device);
        // When the device has a frame recorder, the capture goes through it, and End makes the
        // same choice for applying the block.
        hr = recorder ? recorder->CaptureStateBlock(m_saved) : m_saved->Capture();
        if (FAILED(hr)) return hr;
        // Set after the capture has succeeded, so an End that follows a failed first Begin applies
        // nothing. Calling Begin again before End would capture the pass's own states over the
        // caller's.
        m_begun = true;
        *passes = 1;
        return S_OK;
    }

    HRESULT BeginPass(UINT pass) {
        if (pass != 0) return D3DERR_INVALIDCALL;
        D3DXMATRIX columns;
        // m4x4 takes the dot product of the position with each register, so c0..c3 must hold
        // columns, while D3DXMATRIX stores rows. A translation of 5 along x sits in the fourth
        // row; after transposing it is c0.w, and oPos.x gains 5 times the position's w.
        D3DXMatrixTranspose(&columns, &m_matrix);
        // Constants are set as whole four-float registers; the shader reads just x.
        const float param[4] = {m_param1, 0, 0, 0};
        HRESULT hr = m_device->SetVertexShader(m_vertexShader);
        if (SUCCEEDED(hr)) hr = m_device->SetPixelShader(m_pixelShader);
        if (SUCCEEDED(hr)) hr = m_device->SetVertexShaderConstantF(0, columns, 4);
        if (SUCCEEDED(hr)) hr = m_device->SetPixelShaderConstantF(0, param, 1);
        // The stage number is also the index into m_textures, matching s0 for Tex0 and s1 for
        // Tex1. A state added to this pass must be added to RecordSavedStates too, or End will not
        // put it back.
        for (DWORD stage = 0; stage < 2 && SUCCEEDED(hr); ++stage) {
            hr = m_device->SetTexture(stage, m_textures[stage]);
            m_device->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
            m_device->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
            m_device->SetSamplerState(stage, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
            m_device->SetSamplerState(stage, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
            m_device->SetSamplerState(stage, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
        }
        return hr;
    }

    HRESULT End() {
        if (!m_begun) return S_OK;
        // Cleared before applying, so a second End does nothing, whatever the result of the first.
        m_begun = false;
        IFrameRecorder* recorder = FrameRecorderOf(m_device);
        return recorder ? recorder->ApplyStateBlock(m_saved) : m_saved->Apply();
    }

    // The saved-state block may not outlive a reset of the device; the next Begin records it again.
    void ReleaseSavedStates() {
        if (m_saved) m_saved->Release();
        m_saved = nullptr;
        // Makes an End that is still due a no-op; it would otherwise use the block just released.
        m_begun = false;
    }
    bool KeepsSavedStates() const { return m_saved != nullptr; }

private:
    HRESULT RecordSavedStates() {
        // From here to EndStateBlock the device records the Set calls instead of applying them.
        // The values are placeholders: the calls choose which states belong to the block, and
        // Capture fills in the current values later.
        HRESULT hr = m_device->BeginStateBlock();
        if (FAILED(hr)) return hr;
        // Sixteen floats cover the largest request below, four vertex constants of four floats
        // each.
        const float zero[16] = {};
        m_device->SetVertexShader(nullptr);
        m_device->SetPixelShader(nullptr);
        m_device->SetVertexShaderConstantF(0, zero, 4);
        m_device->SetPixelShaderConstantF(0, zero, 1);
        for (DWORD stage = 0; stage < 2; ++stage) {
            m_device->SetTexture(stage, nullptr);
            for (D3DSAMPLERSTATETYPE type :
                 {D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER, D3DSAMP_MIPFILTER, D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV})
                m_device->SetSamplerState(stage, type, 0);
        }
        m_device->SetFVF(D3DFVF_XYZ);
        m_device->SetStreamSource(0, nullptr, 0, 0);
        m_device->SetIndices(nullptr);
        hr = m_device->EndStateBlock(&m_saved);
        // Stays null after a failure, so the next Begin tries to record the block again.
        if (FAILED(hr)) m_saved = nullptr;
        return hr;
    }

    IDirect3DDevice9* m_device = nullptr;
    IDirect3DVertexShader9* m_vertexShader = nullptr;
    IDirect3DPixelShader9* m_pixelShader = nullptr;
    // Null until the first Begin and again after ReleaseSavedStates; while m_begun is true it
    // points to the block that End applies.
    IDirect3DStateBlock9* m_saved = nullptr;
    bool m_begun = false;  // a Begin whose states End restores
    // Identity at the start, so a pass begun before SetMatrix leaves positions unchanged.
    D3DXMATRIX m_matrix = Identity();
    IDirect3DBaseTexture9* m_textures[2] = {};
    float m_param1 = 0.0f;
};

// The class picks the list of names, then the name is compared without regard to case. A scalar
// called "FPARAM3" gives EFFECT_PARAMETER_FLOAT and slot 2, while a vector called "fParam1" gives
// EFFECT_PARAMETER_NONE. The slot is written for floats and textures alone, and may be null.
EffectParameterKind ClassifyEffectParameter(const char* name, D3DXPARAMETER_CLASS parameterClass, uint32_t* slot) {
    static const char* const floats[CShaderEffect::kSlotCount] = {"fParam1", "fParam2", "fParam3", "fParam4"};
    static const char* const textures[CShaderEffect::kSlotCount] = {"Tex0", "Tex1", "Tex2", "Tex3"};
    if (!name) return EFFECT_PARAMETER_NONE;
    if (parameterClass == D3DXPC_MATRIX_ROWS || parameterClass == D3DXPC_MATRIX_COLUMNS)
        return _stricmp(name, "mWVP") == 0 ? EFFECT_PARAMETER_MATRIX : EFFECT_PARAMETER_NONE;
    const char* const* names = parameterClass == D3DXPC_SCALAR   ? floats
                               : parameterClass == D3DXPC_OBJECT ? textures
                                                                 : nullptr;
    if (!names) return EFFECT_PARAMETER_NONE;
    for (uint32_t i = 0; i < CShaderEffect::kSlotCount; ++i) {
        if (_stricmp(name, names[i]) == 0) {
            if (slot) *slot = i;
            return parameterClass == D3DXPC_SCALAR ? EFFECT_PARAMETER_FLOAT : EFFECT_PARAMETER_TEXTURE;
        }
    }
    return EFFECT_PARAMETER_NONE;
}

CShaderEffect::CShaderEffect() : m_device(nullptr), m_effect(nullptr), m_description(), m_assembled(nullptr) {
    ClearBindings();
}

CShaderEffect::~CShaderEffect() {}

// Clears the stored textures and float values along with the handles. BindParameters calls this,
// so values set before an effect is created are lost and must be set afterwards.
void CShaderEffect::ClearBindings() {
    m_description = D3DXEFFECT_DESC();
    m_matrix = nullptr;
    for (uint32_t i = 0; i < kSlotCount; ++i) {
        m_textures[i] = {nullptr, nullptr};
        m_floats[i] = {nullptr, 0.0f};
    }
}

HRESULT CShaderEffect::Init(IDirect3DDevice9* device) {
    if (!device) return E_INVALIDARG;
    m_device = device;
    D3DCAPS9 caps;
    HRESULT hr = device->GetDeviceCaps(&caps);
    if (FAILED(hr)) return hr;
    // The assembled pair is vs_2_0 and ps_2_0, so both versions have to reach 2.0.
    if (caps.VertexShaderVersion < D3DVS_VERSION(2, 0) || caps.PixelShaderVersion < D3DPS_VERSION(2, 0))
        return E_FAIL;
    return S_OK;
}

HRESULT CShaderEffect::CreateFromFile(const wchar_t* path) {
    if (!path) return E_INVALIDARG;
    if (!m_device) return E_FAIL;
    // The old effect goes before the new one is built, so a failed load leaves no effect and Begin
    // returns -1.
    Release();
    HRESULT hr = D3DXCreateEffectFromFileW(m_device, path, nullptr, nullptr, 0, nullptr, &m_effect, nullptr);
    if (FAILED(hr)) {
        m_effect = nullptr;
        return hr;
    }
    return BindParameters();
}

HRESULT CShaderEffect::CreateFromResource(const wchar_t* name) {
    if (!name) return E_INVALIDARG;
    if (!m_device) return E_FAIL;
    Release();
    // A null module name means the running executable, so the resource is looked up there and not
    // in a DLL.
    HRESULT hr = D3DXCreateEffectFromResourceW(m_device, GetModuleHandleW(nullptr), name, nullptr, nullptr, 0, nullptr,
                                               &m_effect, nullptr);
    if (FAILED(hr)) {
        m_effect = nullptr;
        wchar_t text[32];
        swprintf(text, 32, L"0x%08lX\n", static_cast<unsigned long>(hr));
        OutputDebugStringW(text);
        // The transition effect has an assembled form for where its HLSL cannot be compiled.
        if (!IS_INTRESOURCE(name) || LOWORD(reinterpret_cast<uintptr_t>(name)) != kTransitionEffectResource)
            return hr;
        // Reached for MAKEINTRESOURCEW(4) alone. A resource given by a string, even L"4", is a
        // real pointer, fails IS_INTRESOURCE and returns the D3DX error above.
        return CreateAssembledTransition();
    }
    return BindParameters();
}

HRESULT CShaderEffect::CreateAssembledTransition() {
    if (!m_device) return E_FAIL;
    // Keeps at most one of m_effect and m_assembled set, which the two-way choices in
    // BindParameters and Begin rely on.
    Release();
    CAssembledEffect* assembled = new (std::nothrow) CAssembledEffect();
    if (!assembled) return E_OUTOFMEMORY;
    HRESULT hr = assembled->Create(m_device);
    if (FAILED(hr)) {
        delete assembled;
        return hr;
    }
    m_assembled = assembled;
    return BindParameters();
}

// Walks the parameters of whichever backend exists and files the handles it recognises, so Begin
// needs no search by parameter name. The assembled form fills m_matrix, texture slots 0 and 1 and
// float slot 0; the other handles stay null and Begin passes them over. If two parameters match
// the same slot, the later one stays.
HRESULT CShaderEffect::BindParameters() {
    if (!HasEffect()) return E_FAIL;
    ClearBindings();
    D3DXEFFECT_DESC description;
    if (m_effect) {
        HRESULT hr = m_effect->GetDesc(&description);
        if (FAILED(hr)) return hr;
    } else {
        m_assembled->GetDesc(&description);
    }
    m_description = description;
    for (UINT i = 0; i < description.Parameters; ++i) {
        // A null parent asks D3DX for top-level parameters, the ones that description.Parameters
        // counts.
        D3DXHANDLE handle = m_effect ? m_effect->GetParameter(nullptr, i) : m_assembled->GetParameter(i);
        if (!handle) continue;
        D3DXPARAMETER_DESC desc;
        HRESULT hr = m_effect ? m_effect->GetParameterDesc(handle, &desc) : m_assembled->GetParameterDesc(handle, &desc);
        if (FAILED(hr)) return hr;
        if (!desc.Name) continue;
        uint32_t slot = 0;
        switch (ClassifyEffectParameter(desc.Name, desc.Class, &slot)) {
        case EFFECT_PARAMETER_MATRIX: m_matrix = handle; break;
        case EFFECT_PARAMETER_FLOAT: m_floats[slot].Handle = handle; break;
        case EFFECT_PARAMETER_TEXTURE: m_textures[slot].Handle = handle; break;
        default: break;
        }
    }
    return S_OK;
}

// Stores the pointer for the next Begin; a change made between Begin and End does not reach the
// pass in progress. A slot that the effect has no parameter for is accepted too, and its value is
// simply not sent.
HRESULT CShaderEffect::SetTexture(uint32_t slot, IDirect3DBaseTexture9* texture) {
    if (slot >= kSlotCount) return E_INVALIDARG;
    m_textures[slot].Texture = texture;
    return S_OK;
}

HRESULT CShaderEffect::SetFloat(uint32_t slot, float value) {
    if (slot >= kSlotCount) return E_INVALIDARG;
    m_floats[slot].Value = value;
    return S_OK;
}

// Selects the technique, sends the matrix and the bound slots, then begins the backend. A null
// matrix means identity. On -1 nothing was begun, so the caller should skip the passes; otherwise
// it runs passes 0 to the result minus one.
int CShaderEffect::Begin(const D3DXMATRIX* matrix, const char* technique) {
    if (!technique || !HasEffect() || !m_device) return -1;
    if (!matrix) matrix = &Identity();
    if (m_effect) {
        D3DXHANDLE found = m_effect->GetTechniqueByName(technique);
        if (!found || FAILED(m_effect->SetTechnique(found))) return -1;
        if (m_matrix && FAILED(m_effect->SetMatrix(m_matrix, matrix))) return -1;
        for (const STextureSlot& slot : m_textures)
            if (slot.Handle && FAILED(m_effect->SetTexture(slot.Handle, slot.Texture))) return -1;
        for (const SFloatSlot& slot : m_floats)
            if (slot.Handle && FAILED(m_effect->SetFloat(slot.Handle, slot.Value))) return -1;
        UINT passes = 0;
        // Flags of 0 let D3DX save the device states here and restore them in its own End, as the
        // assembled form does with its block.
        if (FAILED(m_effect->Begin(&passes, 0))) return -1;
        return static_cast<int>(passes);
    }
    if (FAILED(m_assembled->SetTechnique(technique))) return -1;
    if (m_matrix && FAILED(m_assembled->SetMatrix(m_matrix, matrix))) return -1;
    for (const STextureSlot& slot : m_textures)
        if (slot.Handle && FAILED(m_assembled->SetTexture(slot.Handle, slot.Texture))) return -1;
    for (const SFloatSlot& slot : m_floats)
        if (slot.Handle && FAILED(m_assembled->SetFloat(slot.Handle, slot.Value))) return -1;
    UINT passes = 0;
    if (FAILED(m_assembled->Begin(&passes))) return -1;
    return static_cast<int>(passes);
}

HRESULT CShaderEffect::BeginPass(uint32_t pass) {
    if (m_effect) return m_effect->BeginPass(pass);
    if (m_assembled) return m_assembled->BeginPass(pass);
    return E_FAIL;
}

// The assembled form has nothing to close for a pass, since its states come back in End.
HRESULT CShaderEffect::EndPass() {
    if (m_effect) return m_effect->EndPass();
    return S_OK;
}

HRESULT CShaderEffect::End() {
    if (m_effect) m_effect->End();
    if (m_assembled) m_assembled->End();
    return S_OK;
}

// Leaves the bindings as they are; BindParameters clears them for the next effect, and until then
// HasEffect keeps Begin from using them.
void CShaderEffect::Release() {
    if (m_effect) m_effect->Release();
    m_effect = nullptr;
    delete m_assembled;
    m_assembled = nullptr;
}

// The assembled form needs no step here: its shaders survive a reset, and its state block is
// dropped beforehand through ReleaseSavedStates.
void CShaderEffect::OnResetDevice() {
    if (m_effect) m_effect->OnResetDevice();
}

void CShaderEffect::ReleaseSavedStates() {
    if (m_assembled) m_assembled->ReleaseSavedStates();
}

bool CShaderEffect::KeepsSavedStates() const { return m_assembled && m_assembled->KeepsSavedStates(); }

// ---- CFocusScaleList

CFocusScaleList::CFocusScaleList()
    : m_flags(FOCUS_LAYOUT_DEFAULT), m_focused(-1), m_anchorX(0), m_anchorY(0), m_pointX(0), m_pointY(0),
      m_totalWidth(0), m_totalHeight(0), m_durationMs(200), m_focusScale(2.0f), m_count(0), m_items(nullptr),
      m_layouts(nullptr), m_tweens(nullptr) {}

CFocusScaleList::~CFocusScaleList() { Release(); }

// Puts flags and focus back to their defaults but keeps the anchor, duration and focus scale, so
// those may be set before Setup, which calls this.
void CFocusScaleList::Release() {
    delete[] m_items;
    delete[] m_layouts;
    delete[] m_tweens;
    m_items = nullptr;
    m_layouts = nullptr;
    m_tweens = nullptr;
    m_count = 0;
    m_totalWidth = 0;
    m_totalHeight = 0;
    m_flags = FOCUS_LAYOUT_DEFAULT;
    m_focused = -1;
}

// Copies the items, so the caller's array need not outlive the call. Null items are refused before
// the old list is touched; a count of 0 with a non-null pointer empties the list.
HRESULT CFocusScaleList::Setup(uint32_t count, const SFocusScaleItem* items, uint32_t flags) {
    if (!items) return E_INVALIDARG;
    Release();
    if (count == 0) return S_OK;
    m_items = new (std::nothrow) SFocusScaleItem[count];
    // The parentheses zero the records, which matters because BuildLayout reads State before it
    // first writes it.
    m_layouts = new (std::nothrow) SFocusScaleLayout[count]();
    m_tweens = new (std::nothrow) CFloatTween[count];
    if (!m_items || !m_layouts || !m_tweens) {
        Release();
        return E_OUTOFMEMORY;
    }
    memcpy(m_items, items, sizeof(SFocusScaleItem) * count);
    // Set once the three arrays exist, so loops over m_count do not meet a null array.
    m_count = count;
    m_flags = flags;
    // Start and end are both 1.0, giving BuildLayout the unscaled size to read.
    for (uint32_t i = 0; i < count; ++i) m_tweens[i].StartMsInt(0, 1.0f, 1.0f, 0);
    return BuildLayout();
}

// Rebuilds the records from the items, carrying over nothing but the under-point bit. The position
// and size copied here are starting values that Measure and Arrange replace.
HRESULT CFocusScaleList::BuildLayout() {
    for (uint32_t i = 0; i < m_count; ++i) {
        const SFocusScaleItem& item = m_items[i];
        SFocusScaleLayout& layout = m_layouts[i];
        const uint32_t state = layout.State;
        layout = SFocusScaleLayout();
        layout.Id = item.Id;
        layout.X = item.X;
        layout.Y = item.Y;
        layout.State = state & FOCUS_ITEM_UNDER_POINT;
        layout.ScaledWidth = item.Width;
        layout.ScaledHeight = item.Height;
        layout.Scale = 1.0f;
        memcpy(layout.User, item.User, sizeof(layout.User));
    }
    // Measure has to come first: Arrange works from its scaled sizes and totals.
    Measure();
    Arrange();
    return S_OK;
}

// Adds up sizes along the layout axis and takes the largest across it. In a row, widths of 100 and
// 100 at scales 2.0 and 1.5 total 350. The cast cuts fractions, so 33 at 1.5 becomes 49.
void CFocusScaleList::Measure() {
    const bool column = (m_flags & FOCUS_LAYOUT_COLUMN) != 0;
    m_totalWidth = 0;
    m_totalHeight = 0;
    for (uint32_t i = 0; i < m_count; ++i) {
        SFocusScaleLayout& layout = m_layouts[i];
        layout.Scale = m_tweens[i].GetValue();
        layout.ScaledWidth = static_cast<int32_t>(m_items[i].Width * layout.Scale);
        layout.ScaledHeight = static_cast<int32_t>(m_items[i].Height * layout.Scale);
        if (column) {
            m_totalWidth = layout.ScaledWidth > m_totalWidth ? layout.ScaledWidth : m_totalWidth;
            m_totalHeight += layout.ScaledHeight;
        } else {
            m_totalWidth += layout.ScaledWidth;
            m_totalHeight = layout.ScaledHeight > m_totalHeight ? layout.ScaledHeight : m_totalHeight;
        }
    }
}

void CFocusScaleList::Arrange() {
    if (m_count == 0) return;
    const bool column = (m_flags & FOCUS_LAYOUT_COLUMN) != 0;
    uint32_t placement = FOCUS_LAYOUT_START;
    // The lowest set bit wins: flags of 0x5 mean START although END is set as well, and
    // FOCUS_LAYOUT_DEFAULT gives CENTRE. With no placement bit it stays START.
    for (uint32_t bit : {FOCUS_LAYOUT_START, FOCUS_LAYOUT_CENTRE, FOCUS_LAYOUT_END, FOCUS_LAYOUT_UNSCALED}) {
        if (m_flags & bit) {
            placement = bit;
            break;
        }
    }
    // Half the total back from the anchor: a row 350 wide anchored at x = 400 starts at 225. In a
    // row, top serves START and END as well, and in a column left does.
    const int left = m_anchorX - (m_totalWidth >> 1);
    const int top = m_anchorY - (m_totalHeight >> 1);

    // Works from the item sizes and not the tweened ones, so positions hold still while items
    // grow.
    if (placement == FOCUS_LAYOUT_UNSCALED) {
        int sum = 0, largest = 0;
        for (uint32_t i = 0; i < m_count; ++i) {
            const int along = column ? m_items[i].Height : m_items[i].Width;
            const int across = column ? m_items[i].Width : m_items[i].Height;
            sum += along;
            largest = across > largest ? across : largest;
        }
        int running = (column ? m_anchorY : m_anchorX) - (sum >> 1);
        for (uint32_t i = 0; i < m_count; ++i) {
            const SFocusScaleItem& item = m_items[i];
            if (column) {
                m_layouts[i].Y = running - (item.Height >> 1);
                m_layouts[i].X = m_anchorX - (largest >> 1) - (item.Width >> 1);
                running += item.Height;
            } else {
                m_layouts[i].X = running - (item.Width >> 1);
                m_layouts[i].Y = m_anchorY - (largest >> 1) - (item.Height >> 1);
                running += item.Width;
            }
        }
        return;
    }

    // Each position depends on the item before it, so the loop must run upwards, and an item that
    // grows pushes the later ones along.
    for (uint32_t i = 0; i < m_count; ++i) {
        SFocusScaleLayout& layout = m_layouts[i];
        const int size = column ? layout.ScaledHeight : layout.ScaledWidth;
        int position;
        if (placement == FOCUS_LAYOUT_END) {
            // Each item ends where the one before it begins.
            const int end = i == 0 ? (column ? m_anchorY : m_anchorX) : (column ? m_layouts[i - 1].Y : m_layouts[i - 1].X);
            // Items run backwards from the anchor: widths of 100 and 50 at anchor 400 put item 0
            // at 300 and item 1 at 250.
            position = end - size;
        } else if (i == 0) {
            position = placement == FOCUS_LAYOUT_START ? (column ? m_anchorY : m_anchorX) : (column ? top : left);
        } else {
            const SFocusScaleLayout& before = m_layouts[i - 1];
            position = column ? before.Y + before.ScaledHeight : before.X + before.ScaledWidth;
        }
        if (column) {
            layout.Y = position;
            layout.X = left;
        } else {
            layout.X = position;
            layout.Y = top;
        }
    }
}

// The growth is divided by the distance from the focus plus one. With a focus scale of 2.0 the
// focused item aims for 2.0, its neighbours for 1.5, then about 1.33 and 1.25, and items further
// away for 1.0. Without a focus the whole list returns to 1.0.
void CFocusScaleList::StartFocusTweens() {
    const float s = m_focusScale;
    for (uint32_t i = 0; i < m_count; ++i) {
        float target = 1.0f;
        if (m_focused >= 0) {
            const int distance = static_cast<int>(i) > m_focused ? static_cast<int>(i) - m_focused : m_focused - static_cast<int>(i);
            if (distance <= 3) target = 1.0f + (s - 1.0f) / static_cast<float>(distance + 1);
        }
        // Starts from the current value, so a tween interrupted halfway continues without a jump.
        m_tweens[i].StartMsInt(static_cast<int32_t>(m_durationMs), m_tweens[i].GetValue(), target, 0);
    }
}

// Tweens advance before the layout is built, so the point is tested against the sizes of this step
// and not the previous one.
HRESULT CFocusScaleList::Update(uint32_t elapsedMs, int pointX, int pointY) {
    m_pointX = pointX;
    m_pointY = pointY;
    if (m_count == 0) return S_OK;
    for (uint32_t i = 0; i < m_count; ++i) m_tweens[i].Update(elapsedMs);
    HRESULT hr = BuildLayout();
    if (FAILED(hr)) return hr;
    const int before = m_focused;
    m_focused = -1;
    for (uint32_t i = 0; i < m_count; ++i) {
        const SFocusScaleLayout& layout = m_layouts[i];
        const int dx = pointX - layout.X;
        const int dy = pointY - layout.Y;
        // Left and top edges count as inside, right and bottom edges do not. The loop runs on
        // after a hit, so where items overlap the one with the highest index gets the focus.
        if (dx >= 0 && dx < layout.ScaledWidth && dy >= 0 && dy < layout.ScaledHeight) m_focused = static_cast<int>(i);
    }
    for (uint32_t i = 0; i < m_count; ++i) {
        if (static_cast<int>(i) == m_focused)
            m_layouts[i].State |= FOCUS_ITEM_UNDER_POINT;
        else
            m_layouts[i].State &= ~FOCUS_ITEM_UNDER_POINT;
    }
    // Retargeting on a change alone matters: doing so at each update would restart the full
    // duration over and over.
    if (m_focused != before) StartFocusTweens();
    // Measured and arranged again so that the layout reflects tweens that were just restarted.
    Measure();
    Arrange();
    return S_OK;
}

// Out-of-range indexes are ignored. The target holds until the focus next changes, when
// StartFocusTweens sets new targets for the whole list.
void CFocusScaleList::StartItemTween(int index, int durationMs, float target) {
    if (index < 0 || static_cast<uint32_t>(index) >= m_count) return;
    m_tweens[index].StartMsInt(durationMs, m_tweens[index].GetValue(), target, 0);
}
