/*
 * Keeps a list of speed lines, ages it every frame and turns it into vertex-coloured triangles for
 * Direct3D 9. StartConcentratedLine checks a parameter set, passes it through the CFocusLine
 * setters and hooks the object to a task, whose Move runs Step and whose Draw runs
 * CFocusLine::Draw. Step ages, removes and spawns lines; FillVertices rebuilds the vertices from
 * that list at draw time. A new area or focus point marks the geometry dirty, and the next Step
 * recomputes the live lines. SetCapacity must succeed before lines can be spawned or drawn.
 */
#include "Common/EffectControl/ScreenEffect/FocusLine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Common/AdvObject/AdvModule.h"
#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/EffectControl/ScreenEffect/EffectBase.h"
#include "Common/ErrorReport.h"

using namespace AdvObject;

namespace {

struct SPreset {
    uint32_t Lines;
    float LengthMin, LengthMax;
    int32_t ThicknessMin, ThicknessMax;
    uint32_t Alpha, Blur;
};
// At the fixed interval of 2 ms and life of 200 ms, the densest rows (6 lines per spawn) settle
// near 200 / 2 * 6 = 600 live lines, which fits kFocusLineCapacity.
constexpr SPreset kPresets[kFocusLinePresetCount] = {
    {2, 0.3f, 0.6f, 4, 10, 128, 128},  {3, 0.5f, 0.7f, 4, 10, 148, 200},  {4, 0.7f, 0.9f, 4, 10, 158, 255},
    {2, 0.3f, 0.6f, 8, 20, 128, 128},  {4, 0.7f, 0.9f, 8, 20, 158, 200},  {3, 0.5f, 0.7f, 8, 20, 148, 255},
    {2, 0.3f, 0.6f, 16, 40, 128, 128}, {3, 0.5f, 0.7f, 16, 40, 148, 200}, {4, 0.7f, 0.9f, 16, 40, 158, 255},
    {6, 0.2f, 0.5f, 4, 40, 128, 128},  {6, 0.2f, 0.7f, 4, 40, 148, 200},  {6, 0.2f, 1.0f, 4, 40, 158, 255},
};

constexpr uint32_t kMaxCapacity = 4000;
constexpr int32_t kMaxThickness = 1000;
constexpr float kMaxLength = 1.0f;
constexpr int32_t kFocusLimit = 32768;  // focus points further out than this are refused
constexpr uint32_t kFocusLineCapacity = 1000;
// DrawBlur adds six copies per draw, so this leaves room to spare.
constexpr uint32_t kBlurSprites = 10;

// The bytes are widened to unsigned before shifting, since an alpha of 128 or more shifted by 24
// would not fit a signed int. The result has Direct3D's order, with alpha on top and blue lowest.
uint32_t ToArgb(uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | b;
}

}  // namespace

// The preset supplies line count, lengths, thicknesses, alpha and blur strength; interval and life
// are the same for all presets. The set is built in a local, so a refused call leaves *out as it
// was.
HRESULT MakeConcentratedLineParam(SConcentratedLineParam* out, uint32_t preset, const POINT* focus, uint32_t colour,
                                  bool blur, bool flicker) {
    if (!out || preset >= kFocusLinePresetCount) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    const SPreset& p = kPresets[preset];
    SConcentratedLineParam param{};
    // Flicker acts on the blur, so without blur the flicker request is dropped and Options is 0.
    param.Options = blur ? (flicker ? FOCUSLINE_BLUR | FOCUSLINE_FLICKER : FOCUSLINE_BLUR) : 0;
    // Without a focus point the middle of the screen is used; while the width still reads 0, 1280
    // stands in and gives 640.
    param.FocusX = focus ? focus->x : static_cast<int32_t>(g_Graphics.GetScreenWidth() ? g_Graphics.GetScreenWidth() : 1280) / 2;
    param.FocusY = focus ? focus->y : static_cast<int32_t>(g_Graphics.GetScreenHeight() ? g_Graphics.GetScreenHeight() : 720) / 2;
    param.Interval = 2;
    param.LinesPerSpawn = p.Lines;
    param.Life = 200;
    param.LengthMin = p.LengthMin;
    param.LengthMax = p.LengthMax;
    param.ThicknessMin = p.ThicknessMin;
    param.ThicknessMax = p.ThicknessMax;
    param.Alpha = p.Alpha;
    param.Colour = colour;
    param.BlurStrength = p.Blur;
    *out = param;
    return S_OK;
}

// Applies the same limits as the CFocusLine setters, but to the whole set at once, so a bad set is
// refused before any object is changed. The reader of saved records relies on it too.
HRESULT CheckConcentratedLineParam(const SConcentratedLineParam& p) {
    const bool ok = (p.Options & ~(FOCUSLINE_BLUR | FOCUSLINE_FLICKER)) == 0 && p.FocusX > -kFocusLimit &&
                    p.FocusX < kFocusLimit && p.FocusY > -kFocusLimit && p.FocusY < kFocusLimit &&
                    p.Interval >= 1 && p.Interval <= 1000 && p.LinesPerSpawn >= 1 && p.LinesPerSpawn <= 100 &&
                    p.Life >= 1 && p.Life <= 1000 && p.LengthMin >= 0.0f && p.LengthMin <= p.LengthMax &&
                    p.LengthMax <= kMaxLength && p.ThicknessMin >= 0 && p.ThicknessMin <= p.ThicknessMax &&
                    p.ThicknessMax <= kMaxThickness && p.Alpha <= 255 &&
                    p.BlurStrength <= 255;
    return ok ? S_OK : E_INVALIDARG;  // NaN lengths fail the comparisons
}

CFocusLine::CFocusLine() {}
CFocusLine::~CFocusLine() { m_blur.Release(); }

// Must run before the first spawn or draw. The blur sprite is created on the first call and kept
// for later ones; the vertex buffer is reallocated when the capacity differs, with six vertices
// per line.
HRESULT CFocusLine::SetCapacity(uint32_t capacity) {
    if (capacity < 1 || capacity > kMaxCapacity) return E_INVALIDARG;
    if (m_blur.GetCapacity() == 0) {
        HRESULT hr = m_blur.Create(kBlurSprites);
        if (FAILED(hr)) return hr;
    }
    if (capacity != m_capacity) {
        try {
            m_vertices.assign(static_cast<size_t>(capacity) * 6, SFocusLineVertex{});
        } catch (...) {
            return E_OUTOFMEMORY;
        }
        // Stored after the allocation has succeeded, because Spawn and FillVertices use it as the
        // bound of the buffer.
        m_capacity = capacity;
        // A smaller capacity cuts the end of the list, which holds the newest lines.
        if (m_lines.size() > capacity) m_lines.resize(capacity);
        m_geometryDirty = true;
    }
    return S_OK;
}

HRESULT CFocusLine::SetInterval(uint32_t ms) {
    // Zero must stay out: Step subtracts the interval in a loop that would otherwise never end.
    if (ms < 1 || ms > 1000) return E_INVALIDARG;
    m_interval = ms;
    return S_OK;
}
HRESULT CFocusLine::SetLinesPerSpawn(uint32_t count) {
    if (count < 1 || count > 100) return E_INVALIDARG;
    m_linesPerSpawn = count;
    return S_OK;
}
HRESULT CFocusLine::SetLife(uint32_t ms) {
    // Step divides the age by the life, so zero is refused.
    if (ms < 1 || ms > 1000) return E_INVALIDARG;
    m_life = ms;
    return S_OK;
}
HRESULT CFocusLine::SetLengthRange(float minimum, float maximum) {
    // Written as a negated condition so that a NaN, which fails every comparison, is refused as
    // well.
    if (!(minimum >= 0.0f && minimum <= maximum && maximum <= kMaxLength)) return E_INVALIDARG;
    // Kept in whole thousandths so Spawn can pick with an integer remainder: 0.3 to 0.6 becomes a
    // minimum of 300 and a range of 300.
    m_lengthMin = static_cast<int32_t>(std::lround(minimum * 1000.0f));
    m_lengthRange = static_cast<int32_t>(std::lround(maximum * 1000.0f)) - m_lengthMin;
    return S_OK;
}
HRESULT CFocusLine::SetThicknessRange(int32_t minimum, int32_t maximum) {
    if (minimum < 0 || minimum > maximum || maximum > kMaxThickness) return E_INVALIDARG;
    m_thicknessMin = minimum;
    // The range is the exclusive bound of the random part: 4 to 10 gives 6, so Spawn picks 4 to 9.
    // With equal ends the range is 0 and the minimum is used.
    m_thicknessRange = maximum - minimum;
    return S_OK;
}
HRESULT CFocusLine::SetDrawMode(uint32_t mode) {
    if (mode > 7) return E_INVALIDARG;
    m_drawMode = mode;
    return S_OK;
}
HRESULT CFocusLine::SetAlpha(uint32_t alpha) {
    if (alpha > 255) return E_INVALIDARG;
    m_alpha = static_cast<uint8_t>(alpha);
    return S_OK;
}
HRESULT CFocusLine::SetColour(uint32_t colour) {
    // Red sits in the low byte, the reverse of Direct3D's order, so 0x0000FF is pure red. Live
    // lines keep the colour they were spawned with.
    m_red = static_cast<uint8_t>(colour);
    m_green = static_cast<uint8_t>(colour >> 8);
    m_blue = static_cast<uint8_t>(colour >> 16);
    return S_OK;
}
HRESULT CFocusLine::SetArea(const RECT* area) {
    // An empty or inverted rectangle is refused before any edge is changed.
    if (area && (area->left >= area->right || area->top >= area->bottom)) return E_INVALIDARG;
    if (area) {
        m_left = static_cast<float>(area->left), m_top = static_cast<float>(area->top);
        m_right = static_cast<float>(area->right), m_bottom = static_cast<float>(area->bottom);
    } else {
        m_left = 0, m_top = 0;
        m_right = static_cast<float>(g_Graphics.GetScreenWidth() ? g_Graphics.GetScreenWidth() : 1280);
        m_bottom = static_cast<float>(g_Graphics.GetScreenHeight() ? g_Graphics.GetScreenHeight() : 720);
    }
    m_geometryDirty = true;
    return S_OK;
}
HRESULT CFocusLine::SetFocusPoint(float x, float y) {
    // The strict comparisons also refuse NaN and infinity.
    if (!(std::fabs(x) < kFocusLimit && std::fabs(y) < kFocusLimit)) return E_INVALIDARG;
    // An unchanged point does not set the flag, which saves Step a recomputation of every live
    // line.
    if (x != m_focusX || y != m_focusY) m_geometryDirty = true;
    m_focusX = x, m_focusY = y;
    return S_OK;
}
HRESULT CFocusLine::SetBlurStrength(uint32_t strength) {
    if (strength > 255) return E_INVALIDARG;
    m_blurStrength = strength;
    return S_OK;
}
HRESULT CFocusLine::SetOptions(uint32_t options) {
    if (options & ~(FOCUSLINE_BLUR | FOCUSLINE_FLICKER)) return E_INVALIDARG;
    m_options = options;
    return S_OK;
}
void CFocusLine::SetSpawning(bool on) {
    // Restarts the interval on a real change of state; repeating the current state leaves the
    // timer alone. Move repeats the off call on every frame after a timed effect has run out.
    if (on != m_spawning) m_spawnTimer = 0;
    m_spawning = on;
}
// Drops the live lines along with the buffer. With the capacity at 0, Spawn adds nothing and Draw
// returns E_VM_MISSING until SetCapacity is called again.
void CFocusLine::ReleaseVertices() {
    m_vertices.clear();
    m_vertices.shrink_to_fit();
    m_lines.clear();
    m_capacity = 0;
}

// Places the wide end on a circle around the area and derives two vectors from it: D runs from
// there toward the focus point, scaled by Length, and P is half the thickness at right angles to
// D. For 1280x720, thickness 4 and angle 0, r is about 739.8 and the start is (640, 1099.8), below
// the screen; with length 0.6 and the focus at (640, 360), D is about (0, -443.9) and P is (2, 0).
void CFocusLine::ComputeGeometry(SLine& line) const {
    const float a = (m_right - m_left) / 2 + line.Thickness, b = (m_bottom - m_top) / 2 + line.Thickness;
    // Half the diagonal of the area, widened by the thickness on both axes, so the circle passes
    // outside the corners.
    const float r = std::sqrt(a * a + b * b);
    line.Sx = std::sin(line.Angle) * r + 640.0f;
    line.Sy = std::cos(line.Angle) * r + 360.0f;
    line.Dx = line.Length * (m_focusX - line.Sx);
    line.Dy = line.Length * (m_focusY - line.Sy);
    const float n = std::sqrt(line.Dx * line.Dx + line.Dy * line.Dy);
    // D has no length when Length is 0 or the focus lies on the start point; P then becomes zero
    // instead of dividing by zero.
    const float nx = n > 0 ? -line.Dy / n : 0.0f, ny = n > 0 ? line.Dx / n : 0.0f;
    line.Px = nx * line.Thickness / 2;
    line.Py = ny * line.Thickness / 2;
}

// Adds one batch of lines at age 0 with random length, thickness and angle. Geometry is computed
// here because Step has already passed over the list when it calls this.
HRESULT CFocusLine::Spawn() {
    for (uint32_t i = 0; i < m_linesPerSpawn; ++i) {
        // A full list is no failure: the rest of the batch is skipped, and room returns as old
        // lines die.
        if (m_lines.size() >= m_capacity) return S_OK;
        SLine line{};
        // A zero range must skip the remainder, which would divide by zero. The factor turns
        // thousandths back into a fraction, so 300 + 299 gives 0.599.
        line.Length = static_cast<float>(m_lengthMin + (m_lengthRange ? std::rand() % m_lengthRange : 0)) * 0.001f;
        line.Thickness = static_cast<float>(m_thicknessMin + (m_thicknessRange ? std::rand() % m_thicknessRange : 0));
        // Picks tenths of a degree and converts to radians: 900 gives about 1.5708, a quarter
        // turn.
        line.Angle = static_cast<float>(std::rand() % 3600) * 0.0017453294f;
        line.Colour = static_cast<uint32_t>(m_red) | static_cast<uint32_t>(m_green) << 8 |
                      static_cast<uint32_t>(m_blue) << 16;
        ComputeGeometry(line);
        try {
            m_lines.push_back(line);
        } catch (...) {
            return E_OUTOFMEMORY;
        }
    }
    return S_OK;
}

// Ages and removes old lines first, then spawns, so the places of lines that died in this step are
// free for new ones. New lines are not aged until the next step.
HRESULT CFocusLine::Step(uint32_t elapsed) {
    for (SLine& line : m_lines) {
        // Must come before the flag is cleared at the end; lines spawned below compute their own
        // geometry from the current settings.
        if (m_geometryDirty) ComputeGeometry(line);
        line.Age += elapsed;
        // T runs from 0 up to but not including 1. A line whose age reaches the life is marked
        // dead and erased below, so it is not drawn at its end.
        if (line.Age < m_life) {
            line.T = static_cast<float>(line.Age) / static_cast<float>(m_life);
        } else {
            line.Age = m_life;
            line.Dead = true;
        }
    }
    // remove_if keeps the order of the survivors, so the list stays sorted from oldest to newest.
    m_lines.erase(std::remove_if(m_lines.begin(), m_lines.end(), [](const SLine& l) { return l.Dead; }),
                  m_lines.end());
    if (m_spawning) {
        m_spawnTimer += elapsed;
        // Catches up on long frames and keeps the remainder: 17 ms at an interval of 2 spawns 8
        // batches and carries 1 ms over.
        while (m_spawnTimer >= m_interval) {
            HRESULT hr = Spawn();
            if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
            m_spawnTimer -= m_interval;
        }
    }
    // The factor switches between 1.0 and 0.8 once at least 30 ms have gathered. The surplus is
    // discarded, so 16 ms frames switch on every second frame. The first switch yields 1.0 again,
    // as the flag starts false; 0.8 follows at the second.
    if ((m_options & FOCUSLINE_FLICKER) && m_blurStrength > 0) {
        m_flickerTimer += elapsed;
        if (m_flickerTimer >= 30) {
            m_flickerTimer = 0;
            m_flickerFactor = m_flickerFlag ? 0.8f : 1.0f;
            m_flickerFlag = !m_flickerFlag;
        }
    } else {
        m_flickerFactor = 1.0f;
    }
    m_geometryDirty = false;
    return S_OK;
}

// Writes two triangles per line that share the edge from the base centre to the tip. Only the base
// centre carries alpha, so the wedge fades out toward the tip and both sides. Returns the number
// of lines, not of vertices.
uint32_t CFocusLine::FillVertices() {
    uint32_t count = 0;
    for (const SLine& line : m_lines) {
        // Keeps the vertex index inside the buffer, which holds m_capacity groups of six.
        if (count >= m_capacity) break;
        // In the first half of the life f grows the wedge from nothing to full size at full
        // strength; in the second half the size stays and k falls from 255 to 0. At T 0.25 f is
        // 0.5 and k is 255; at T 0.75 f is 1 and k is 127.5.
        const float f = line.T < 0.5f ? 2 * line.T : 1.0f;
        const float k = line.T < 0.5f ? 255.0f : (line.T < 1.0f ? (1.0f - line.T) * 2 * 255.0f : 0.0f);
        const uint8_t r = static_cast<uint8_t>(line.Colour), g = static_cast<uint8_t>(line.Colour >> 8),
                      b = static_cast<uint8_t>(line.Colour >> 16);
        const uint32_t c = ToArgb(0, r, g, b);
        // Scales the fade by the set's alpha, read at draw time, so SetAlpha also affects live
        // lines. With k 127.5 and alpha 128 the result is 64; the product cannot exceed 255.
        const uint32_t m = ToArgb(static_cast<uint8_t>(k * m_alpha / 255.0f), r, g, b);
        const float tipX = line.Sx + line.Dx * f, tipY = line.Sy + line.Dy * f;
        const float px = line.Px * f, py = line.Py * f;
        SFocusLineVertex* v = &m_vertices[static_cast<size_t>(count) * 6];
        // The coordinates are already in screen pixels; an rhw of 1 suits the pretransformed
        // vertex format chosen in Draw.
        v[0] = {tipX, tipY, 0.5f, 1.0f, c};
        v[1] = {line.Sx, line.Sy, 0.5f, 1.0f, m};
        v[2] = {line.Sx + px, line.Sy + py, 0.5f, 1.0f, c};
        v[3] = {tipX, tipY, 0.5f, 1.0f, c};
        v[4] = {line.Sx - px, line.Sy - py, 0.5f, 1.0f, c};
        v[5] = {line.Sx, line.Sy, 0.5f, 1.0f, m};
        ++count;
    }
    return count;
}

// Copies further from the original size get less alpha. The fractions interleave, inner 1/8, 3/8,
// 5/8 and outer 2/8, 4/8, 6/8. With strength 128, inner copy 1 gets 128 - 58 = 70 and outer copy 3
// gets 128 - 114 = 14. Since the fraction stays below 1, the subtraction cannot wrap.
uint16_t CFocusLine::BlurAlpha(int j, bool outer) const {
    const double b = m_blurStrength;
    const double fraction = outer ? (2.0 * j) / 8.0 : (2.0 * j - 1.0) / 8.0;
    return static_cast<uint16_t>(m_blurStrength - static_cast<uint32_t>(b * std::pow(fraction, 0.38)));
}

// Copies the current screen into the shared work texture and lays six scaled copies of it back
// over the screen, centred on the focus point. The copy has to precede the drawing, as it is the
// picture being blurred.
HRESULT CFocusLine::DrawBlur() {
    CVTexture* texture = GetEffectWorkTexture();
    HRESULT hr = g_Graphics.CopyScreenToTexture(texture);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    m_blur.Clear();
    m_blur.SetBlendMode(0);
    hr = m_blur.SetTexture(texture);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    const RECT screen = {0, 0, static_cast<LONG>(g_Graphics.GetScreenWidth()),
                         static_cast<LONG>(g_Graphics.GetScreenHeight())};
    const int x = static_cast<int>(m_focusX), y = static_cast<int>(m_focusY);
    for (int j = 1; j <= 3; ++j) {
        // With factor 1.0 the scales are 0.99 and 1.01 for j = 1, and 0.97 and 1.03 for j = 3. A
        // flicker factor of 0.8 pulls the last pair in to 0.976 and 1.024.
        const float inner = (100.0f - j * m_flickerFactor) / 100.0f, outer = (100.0f + j * m_flickerFactor) / 100.0f;
        m_blur.Add(x, y, &screen, m_focusX, m_focusY, inner, inner, 0, 0xFFFFFF, BlurAlpha(j, false));
        m_blur.Add(x, y, &screen, m_focusX, m_focusY, outer, outer, 0, 0xFFFFFF, BlurAlpha(j, true));
    }
    hr = m_blur.Draw(&g_Graphics, nullptr);
    // Detached before the result is checked, so the shared texture does not stay set on the sprite
    // after a failed draw either.
    m_blur.SetTexture(nullptr);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return S_OK;
}

// Expects to run inside a begun scene, as CTWork_FocusLine::Draw arranges. The render states set
// here are not restored; BeginEffectScene re-applies the default block for the next effect.
HRESULT CFocusLine::Draw() {
    if (m_capacity == 0) return E_VM_MISSING;
    g_Graphics.SetFullViewport();
    g_Graphics.ResetTransforms();
    // Goes first so that the lines are neither part of the copied screen nor covered by the
    // copies. Its result is not used: the lines are drawn even when the blur fails.
    if (m_options & FOCUSLINE_BLUR) DrawBlur();
    const uint32_t count = FillVertices();
    if (count == 0) return S_OK;
    IDirect3DDevice9* device = g_Graphics.GetDevice();
    if (!device) return E_FAIL;
    device->SetTexture(0, nullptr);
    // Must match the layout of SFocusLineVertex: four floats of position, then the packed colour.
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetRenderState(D3DRS_CLIPPING, TRUE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
    // Stage 0 passes the vertex colour and alpha through unchanged, and disabling stage 1 ends the
    // texture cascade there.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    // The primitive count is in triangles, two per line, which consume the six vertices
    // FillVertices wrote for it.
    HRESULT hr = device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, count * 2, m_vertices.data(), sizeof(SFocusLineVertex));
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    return S_OK;
}

// Steps the lines first and counts the time down afterwards, so the frame in which the time runs
// out still spawns. An effect that is not timed skips the countdown and goes on until
// StopConcentratedLine marks it timed.
STaskStepResult CTWork_FocusLine::Move(CTaskInfo* task) {
    CTWork_FocusLine* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    if (FAILED(hr)) {
        ExitErrorReportHr(SRC_LOC, hr);
        return TASK_STEP_ERROR;
    }
    const uint32_t elapsed = GetEffectFrameMilliseconds();
    work->Lines.Step(elapsed);
    if (work->Timed) {
        // The cap keeps a huge elapsed value from turning negative in the cast, which would
        // lengthen the remaining time.
        work->Remaining -= static_cast<int32_t>(std::min<uint32_t>(elapsed, 0x7FFFFFFF));
        if (work->Remaining <= 0) {
            work->Remaining = 0;
            work->Lines.SetSpawning(false);
            // The task ends once the last line has died: after a duration of 1000 ms with a life
            // of 200, the lines left fade for up to about 200 ms more.
            if (work->Lines.GetLines().empty()) task->Stop();
        }
    }
    return TASK_STEP_CONTINUE;
}

STaskStepResult CTWork_FocusLine::Draw(CTaskInfo* task) {
    CTWork_FocusLine* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    if (FAILED(hr)) {
        ExitErrorReportHr(SRC_LOC, hr);
        return TASK_STEP_ERROR;
    }
    // Skips the drawing alone; Move goes on, so a gated effect still ages and ends on time.
    if (work->DrawGate && !IsTransitionEnabled()) return TASK_STEP_CONTINUE;
    // When the scene cannot begin, EndEffectScene must not be called, so this frame is left out
    // and the task continues.
    if (FAILED(BeginEffectScene())) return TASK_STEP_CONTINUE;
    work->Lines.Draw();
    EndEffectScene();
    return TASK_STEP_CONTINUE;
}

// Starts the effect in the slot's task or applies new settings to the one running there. A
// duration of 0 means endless. On a failure after the task is fetched, the task and its work are
// given back.
HRESULT StartConcentratedLine(CTaskInfo** slots, CTaskInfo* parent, uint32_t duration,
                              const SConcentratedLineParam* param, uint32_t movePriority, uint32_t drawPriority,
                              bool drawGate) {
    if (!param) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    // Checked before the task is fetched: a slot that holds running lines gives that task,
    // which a refused start must leave running.
    HRESULT hr = CheckConcentratedLineParam(*param);
    if (FAILED(hr)) return ReportHResult(SRC_LOC, hr);
    CTaskInfo* task = nullptr;
    CTWork_FocusLine* work = CreateEffectTask<CTWork_FocusLine>(slots, L"FocusLine", &task);
    if (!work) return E_FAIL;
    CFocusLine& lines = work->Lines;
    // Each later setter runs only while the ones before it succeeded, so hr holds the first
    // failure.
    hr = lines.SetCapacity(kFocusLineCapacity);
    if (SUCCEEDED(hr)) hr = lines.SetInterval(param->Interval);
    if (SUCCEEDED(hr)) hr = lines.SetLinesPerSpawn(param->LinesPerSpawn);
    if (SUCCEEDED(hr)) hr = lines.SetArea(nullptr);
    if (SUCCEEDED(hr)) hr = lines.SetFocusPoint(static_cast<float>(param->FocusX), static_cast<float>(param->FocusY));
    if (SUCCEEDED(hr)) hr = lines.SetLife(param->Life);
    if (SUCCEEDED(hr)) hr = lines.SetLengthRange(param->LengthMin, param->LengthMax);
    if (SUCCEEDED(hr)) hr = lines.SetThicknessRange(param->ThicknessMin, param->ThicknessMax);
    if (SUCCEEDED(hr)) hr = lines.SetAlpha(param->Alpha);
    if (SUCCEEDED(hr)) hr = lines.SetColour(param->Colour);
    if (SUCCEEDED(hr)) hr = lines.SetBlurStrength(param->BlurStrength);
    if (SUCCEEDED(hr)) hr = lines.SetOptions(param->Options);
    if (FAILED(hr)) return AbandonEffectTask(task, hr);
    work->Task = task;
    // Capped so that a duration above the signed range does not become negative and end the effect
    // at once.
    work->Remaining = static_cast<int32_t>(std::min<uint32_t>(duration, 0x7FFFFFFF));
    work->Timed = duration != 0;
    work->DrawGate = drawGate;
    task->MvPrio() = movePriority;
    task->DrPrio() = drawPriority;
    task->Step = CTWork_FocusLine::Move;
    task->Draw.Step = CTWork_FocusLine::Draw;
    task->Flags |= TASK_VISIBLE;
    // Comes last, because once in the tree the task can be stepped and needs its handlers,
    // priorities and visibility set.
    return InsertEffectTask(parent, task);
}

// Pauses or resumes new lines while live ones go on ageing. The countdown of a timed effect is not
// paused, and once it has run out Move switches spawning off again.
HRESULT SetConcentratedLineSpawning(CTaskInfo* task, bool on) {
    CTWork_FocusLine* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    if (FAILED(hr)) return hr;
    work->Lines.SetSpawning(on);
    return S_OK;
}

HRESULT StopConcentratedLine(CTaskInfo* task) {
    CTWork_FocusLine* work = nullptr;
    HRESULT hr = GetTaskWorkAs(task, &work);
    if (FAILED(hr)) return hr;
    // Makes an endless effect look like a timed one that has run out, so Move stops the task when
    // the list is empty.
    work->Timed = true;
    work->Remaining = 0;
    work->Lines.SetSpawning(false);
    return S_OK;
}

// Expects a set that passes CheckConcentratedLineParam: alpha and blur strength are stored as
// single bytes. The field order must stay in step with ReadConcentratedLineRecord. The chain stops
// at the first field that does not fit, when earlier fields may already have been written.
HRESULT WriteConcentratedLineRecord(uint8_t** cursor, uint32_t* remaining, const SConcentratedLineParam& p) {
    uint16_t crc = 0;
    bool ok = PutRecordTag(cursor, remaining, &crc, "FCSL") && PutU32(cursor, remaining, &crc, p.Options) &&
              PutU32(cursor, remaining, &crc, static_cast<uint32_t>(p.FocusX)) &&
              PutU32(cursor, remaining, &crc, static_cast<uint32_t>(p.FocusY)) &&
              PutU32(cursor, remaining, &crc, p.Interval) && PutU32(cursor, remaining, &crc, p.LinesPerSpawn) &&
              PutU32(cursor, remaining, &crc, p.Life) && PutFloat(cursor, remaining, &crc, p.LengthMin) &&
              PutFloat(cursor, remaining, &crc, p.LengthMax) &&
              PutU32(cursor, remaining, &crc, static_cast<uint32_t>(p.ThicknessMin)) &&
              PutU32(cursor, remaining, &crc, static_cast<uint32_t>(p.ThicknessMax)) &&
              PutU8(cursor, remaining, &crc, static_cast<uint8_t>(p.Alpha)) &&
              PutU32(cursor, remaining, &crc, p.Colour) &&
              PutU8(cursor, remaining, &crc, static_cast<uint8_t>(p.BlurStrength)) && PutCrc(cursor, remaining, crc);
    if (!ok) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_FAIL;
    }
    return S_OK;
}

// Reads into locals and copies to *param at the very end, so a damaged record leaves the caller's
// set untouched.
HRESULT ReadConcentratedLineRecord(const uint8_t** cursor, uint32_t* remaining, SConcentratedLineParam* param) {
    if (!param) return E_INVALIDARG;
    uint16_t crc = 0;
    SConcentratedLineParam p{};
    uint32_t fx = 0, fy = 0, tmin = 0, tmax = 0;
    uint8_t alpha = 0, blur = 0;
    bool ok = TakeRecordTag(cursor, remaining, &crc, "FCSL") && TakeU32(cursor, remaining, &crc, &p.Options) &&
              TakeU32(cursor, remaining, &crc, &fx) && TakeU32(cursor, remaining, &crc, &fy) &&
              TakeU32(cursor, remaining, &crc, &p.Interval) && TakeU32(cursor, remaining, &crc, &p.LinesPerSpawn) &&
              TakeU32(cursor, remaining, &crc, &p.Life) && TakeFloat(cursor, remaining, &crc, &p.LengthMin) &&
              TakeFloat(cursor, remaining, &crc, &p.LengthMax) && TakeU32(cursor, remaining, &crc, &tmin) &&
              TakeU32(cursor, remaining, &crc, &tmax) && TakeU8(cursor, remaining, &crc, &alpha) &&
              TakeU32(cursor, remaining, &crc, &p.Colour) && TakeU8(cursor, remaining, &crc, &blur) &&
              TakeCrc(cursor, remaining, &crc, nullptr);
    p.FocusX = static_cast<int32_t>(fx);
    p.FocusY = static_cast<int32_t>(fy);
    p.ThicknessMin = static_cast<int32_t>(tmin);
    p.ThicknessMax = static_cast<int32_t>(tmax);
    p.Alpha = alpha;
    p.BlurStrength = blur;
    // A matching CRC shows that the bytes agree with each other, not that the values are usable,
    // so the ranges are checked as well.
    if (!ok || FAILED(CheckConcentratedLineParam(p))) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_EFFECT_RECORD_DAMAGED;
    }
    *param = p;
    return S_OK;
}
