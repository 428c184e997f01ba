/*
 * Builds and draws a single line of key hints from a list of rows, each pairing a set of game
 * actions with a label. Loading reads the picture into a system texture and makes a device texture
 * from it; adding a row may copy a foreign label into that system texture and upload it again, so
 * one texture serves the whole line. Setters and row changes only mark the line dirty. The next
 * draw then resolves the actions to keyboard keys, measures the line, aligns it and refills the
 * sprite batch, which later draws reuse. Loading must come before rows or drawing, and it resets
 * position, opacity and alignment.
 */
#include "Common/WindowControl/UserControlGuide.h"

#include <map>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/GsCopy.h"
#include "Common/SaveControl/KeyAssignInfo.h"
#include "Common/Utilitys/PngUtility.h"
#include "Common/Utilitys/Utility.h"
#include "Lib/app/File.h"
#include "Lib/app/Report.h"

CUserControlGuide g_UserControlGuide;

namespace {

// Key pictures in "ControlGuide.png": every key uses its first piece only.
const SKeyIcon kKeyIcons[kKeyIconCount] = {
#include "Common/WindowControl/ControlGuideIcons.inc"
};

// Stands in for keys without a picture. Its pieces have zero size, so they are skipped and the pen
// does not move.
const SKeyIcon kEmptyIcon = {0, {{0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0}}};
constexpr uint32_t kIconsPerRow = 4;
constexpr int32_t kRowGap = 10;

bool IsDrawable(const SKeyIconPiece& p) { return p.Width > 0 && p.Height > 0; }

// The program-wide map from key code to table row; built once.
const std::map<int32_t, const SKeyIcon*>* g_iconMap = nullptr;

// Fails on a duplicate key code in the table. The pointer is set only after every row went in, so
// a failed build is retried on the next call, and the clear removes what the failed one left.
HRESULT BuildIconMap() {
    if (g_iconMap) return S_OK;
    static std::map<int32_t, const SKeyIcon*> map;
    map.clear();
    for (const SKeyIcon& icon : kKeyIcons)
        if (!map.emplace(icon.KeyCode, &icon).second) FAIL_RETURN(E_FAIL);
    g_iconMap = &map;
    return S_OK;
}

const SKeyIcon* IconOfSingleKey(int bit) {
    const GameKeyMask mask = GameKeyMask{1} << bit;
    return FindFirstKeyIcon(static_cast<uint32_t>(mask), static_cast<uint32_t>(mask >> 32));
}

}  // namespace

const SKeyIcon* GetKeyIconRow(uint32_t index) { return index < kKeyIconCount ? &kKeyIcons[index] : nullptr; }

const SKeyIcon* FindKeyIcon(int32_t keyCode) {
    if (FAILED(BuildIconMap())) return &kEmptyIcon;
    const auto it = g_iconMap->find(keyCode);
    return it == g_iconMap->end() ? &kEmptyIcon : it->second;
}

// Takes the first assignment that is set and belongs to the keyboard, passing over other devices.
// Null means no such assignment, while a key that is assigned but absent from the table gives the
// empty icon.
const SKeyIcon* FindFirstKeyIcon(uint32_t maskLow, uint32_t maskHigh) {
    const GameKeyMask mask = static_cast<GameKeyMask>(maskHigh) << 32 | maskLow;
    for (const KeyAssignEntry* e = g_KeyAssignInfo.FindFirst(mask); e; e = g_KeyAssignInfo.FindNext())
        if (e->Input.Code != -1 && KeyInputDevice(e->Input) == KEY_DEVICE_KEYBOARD)
            return FindKeyIcon(static_cast<int32_t>(KeyInputCode(e->Input)));
    return nullptr;
}

CUserControlGuide::CUserControlGuide()
    : m_x(0), m_y(0), m_opacity(255), m_alignment(0), m_rows{}, m_rowCount(0), m_dirty(false), m_labelUsed(0),
      m_lineWidth(0), m_loaded(false), m_texture(nullptr), m_generation(0) {}

CUserControlGuide::~CUserControlGuide() { Unload(); }

HRESULT CUserControlGuide::Load() {
    Unload();
    HRESULT hr = BuildIconMap();
    if (FAILED(hr)) return hr;
    hr = m_sprite.Create(kMaxSprites);
    if (FAILED(hr)) return REPORT_HR(hr);
    m_sprite.ClearAfterDraw = false;  // the line is rebuilt only when it changes
    CPartialFile content;
    hr = OpenContent(&content, L"gd.arc", L"ControlGuide.png", nullptr);
    if (FAILED(hr)) {
        Unload();
        return REPORT_HR(hr);
    }
    uint32_t length = 0;
    hr = content.GetSize(&length);
    if (SUCCEEDED(hr)) hr = content.Seek(0, FILE_BEGIN);
    SPictureSize size{};
    const D3DFORMAT format = D3DFMT_A8R8G8B8;
    if (SUCCEEDED(hr))
        hr = LoadPngToTexture(&m_source, &size, content.GetHandle(), length, L"ControlGuide.png", &format, true,
                              nullptr, nullptr);
    content.Close();
    if (FAILED(hr)) {
        Unload();
        return REPORT_HR(hr);
    }
    // A device texture of the picture's size and format, bound to it and uploaded whole.
    hr = g_Graphics.CreateTextureFromSTexture(&m_texture, &m_source, 1, false, L"ControlGuide", true);
    if (FAILED(hr)) {
        // Cleared first so that Unload does not try to release a texture that was not created.
        m_texture = nullptr;
        Unload();
        return REPORT_HR(hr);
    }
    m_generation = g_Graphics.GetGeneration();
    m_x = m_y = 0;
    m_opacity = 255;
    m_alignment = 0;
    // Unload left the line dirty, but there are no rows yet and the batch is empty, so there is
    // nothing to rebuild.
    m_dirty = false;
    m_labelUsed = 0;
    m_loaded = true;
    return S_OK;
}

void CUserControlGuide::Unload() {
    m_rowCount = 0;
    m_labelUsed = 0;
    m_dirty = true;
    m_loaded = false;
    m_sprite.Release();
    if (m_texture) {
        // A texture of an earlier device generation went with that device's registry.
        if (m_generation == g_Graphics.GetGeneration()) {
            // The device texture is unbound and released before the system texture it was bound to
            // is released below.
            m_texture->UnbindSource();
            g_Graphics.ReleaseTexture(m_texture);
        }
        m_texture = nullptr;
    }
    m_source.Release();
}

// S_FALSE reports an unchanged value and leaves the finished batch in place; the other two setters
// do the same.
HRESULT CUserControlGuide::SetPosition(int32_t x, int32_t y) {
    if (x == m_x && y == m_y) return S_FALSE;
    m_x = x;
    m_y = y;
    m_dirty = true;
    return S_OK;
}

HRESULT CUserControlGuide::SetOpacity(uint32_t opacity) {
    // Clamped before narrowing: 65536 cast directly to 16 bits would become 0 and hide the line.
    const uint16_t value = static_cast<uint16_t>(opacity > 255 ? 255 : opacity);
    if (value == m_opacity) return S_FALSE;
    m_opacity = value;
    m_dirty = true;
    return S_OK;
}

HRESULT CUserControlGuide::SetAlignment(uint32_t alignment) {
    if (alignment >= 3) FAIL_RETURN(E_INVALIDARG);
    if (alignment == m_alignment) return S_FALSE;
    m_alignment = alignment;
    m_dirty = true;
    return S_OK;
}

// Also rewinds the label area, so the next copied label overwrites the earlier ones from the top.
void CUserControlGuide::ClearRows() {
    m_rowCount = 0;
    m_labelUsed = 0;
    m_dirty = true;
}

HRESULT CUserControlGuide::AddRow(const SUserControlGuideRow* row) {
    if (!row) FAIL_RETURN(E_INVALIDARG);
    if (m_rowCount >= kMaxRows) FAIL_RETURN(static_cast<HRESULT>(0x80070103));
    if (!m_loaded) FAIL_RETURN(E_PENDING);
    SUserControlGuideRow copy = *row;
    if (copy.LabelPicture) {
        const RECT source{copy.LabelSourceX, copy.LabelSourceY, copy.LabelSourceX + copy.LabelWidth,
                          copy.LabelSourceY + copy.LabelHeight};
        // Copied labels are stacked downwards. With heights of 24 and 30, the first goes to y 334,
        // the second to 358, and a third would start at 388.
        const int32_t y = kLabelAreaY + m_labelUsed;
        HRESULT hr = GsCopyTexture(m_source.GetTexture(), kLabelAreaX, y, copy.LabelPicture->GetTexture(), &source);
        if (FAILED(hr)) REPORT_HR(hr);
        else if (FAILED(hr = m_texture->UpdateFromSource(true))) REPORT_HR(hr);
        copy.LabelSourceX = kLabelAreaX;
        copy.LabelSourceY = y;
        // The stored row now refers to the guide's own picture and keeps no pointer to the
        // caller's texture.
        copy.LabelPicture = nullptr;
        m_labelUsed += copy.LabelHeight;
    } else {
        // Without a picture of its own, a row gives its label position relative to the label area,
        // so (0, 20) becomes (248, 354).
        copy.LabelSourceX += kLabelAreaX;
        copy.LabelSourceY += kLabelAreaY;
    }
    m_rows[m_rowCount++] = copy;
    m_dirty = true;
    return S_OK;
}

// A non-null labelPicture replaces the picture of each row. A failing row ends the call, but the
// rows added before it stay.
HRESULT CUserControlGuide::SetRows(const SUserControlGuideRow* rows, uint32_t count, CSTexture* labelPicture) {
    ClearRows();
    for (uint32_t i = 0; i < count; ++i) {
        SUserControlGuideRow row = rows[i];
        if (labelPicture) row.LabelPicture = labelPicture;
        const HRESULT hr = AddRow(&row);
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    return S_OK;
}

// The list ends at a null pointer; a null list just empties the guide.
HRESULT CUserControlGuide::SetRowList(const SUserControlGuideRow* const* rows, CSTexture* labelPicture) {
    ClearRows();
    if (!rows) return S_OK;
    for (; *rows; ++rows) {
        SUserControlGuideRow row = **rows;
        if (labelPicture) row.LabelPicture = labelPicture;
        const HRESULT hr = AddRow(&row);
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    return S_OK;
}

// Measuring and drawing share this walk so that the width used for alignment matches what is
// drawn. Two rows with one icon advancing 30 and a label advancing 50 give 80 + 10 + 80 = 170.
int32_t CUserControlGuide::WalkLine(bool draw, int32_t startX) {
    int32_t x = startX;
    for (uint32_t r = 0; r < m_rowCount; ++r) {
        const SUserControlGuideRow& row = m_rows[r];
        if (r > 0) x += kRowGap;
        const GameKeyMask mask = static_cast<GameKeyMask>(row.MaskHigh) << 32 | row.MaskLow;
        uint32_t icons = 0;
        // Goes from the lowest action bit up and stops after four icons. An action without a
        // picture still uses up one of the four.
        for (int bit = 0; bit < 64 && icons < kIconsPerRow; ++bit) {
            if (!(mask >> bit & 1)) continue;
            const SKeyIcon* icon = IconOfSingleKey(bit);
            if (!icon) icon = &kEmptyIcon;
            ++icons;
            for (const SKeyIconPiece& p : icon->Piece) {
                if (!IsDrawable(p)) continue;
                if (draw) {
                    const RECT source{p.SourceX, p.SourceY, p.SourceX + p.Width, p.SourceY + p.Height};
                    const HRESULT hr = m_sprite.AddSimple(x + p.OffsetX, m_y + p.OffsetY, &source, m_opacity);
                    if (FAILED(hr)) REPORT_HR(hr);
                }
                x += p.Advance;
            }
        }
        if (draw && row.LabelWidth > 0 && row.LabelHeight > 0) {
            const RECT source{row.LabelSourceX, row.LabelSourceY, row.LabelSourceX + row.LabelWidth,
                              row.LabelSourceY + row.LabelHeight};
            const HRESULT hr = m_sprite.AddSimple(x + row.LabelOffsetX, m_y + row.LabelOffsetY, &source, m_opacity);
            if (FAILED(hr)) REPORT_HR(hr);
        }
        // The advance applies even when the label has no size, so a row can use it as plain
        // spacing.
        x += row.LabelAdvance;
    }
    return x - startX;
}

HRESULT CUserControlGuide::Rebuild() {
    m_sprite.Clear();
    HRESULT hr = m_sprite.SetTexture(m_texture);
    if (SUCCEEDED(hr)) hr = m_sprite.SetBlendMode(0);
    if (FAILED(hr)) return REPORT_HR(hr);
    m_lineWidth = WalkLine(false, 0);
    int32_t x = m_x;
    // The position is the left edge for alignment 0, the right edge for 1 and the centre for 2. At
    // x 800 and width 170 the line starts at 800, 630 or 715.
    if (m_alignment == 1) x -= m_lineWidth;
    else if (m_alignment == 2) x -= m_lineWidth / 2;
    WalkLine(true, x);
    // Reached only on success, so a failed rebuild is tried again at the next draw.
    m_dirty = false;
    return S_OK;
}

HRESULT CUserControlGuide::Draw(const RECT* viewport) {
    if (!m_loaded) FAIL_RETURN(E_PENDING);
    // Key assignments are looked up only during a rebuild, so a changed assignment appears once
    // something has marked the line dirty.
    if (m_dirty) {
        const HRESULT hr = Rebuild();
        if (FAILED(hr)) return hr;
    }
    if (m_sprite.GetCount() == 0) return S_OK;
    const HRESULT hr = m_sprite.Draw(&g_Graphics, viewport);
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

// Draws one table row by index, not by key code, directly and at full opacity, apart from the
// batch and the guide's rows. A bad index or a missing texture draws nothing and still succeeds.
HRESULT CUserControlGuide::DrawKeyIcon(uint32_t index, int32_t x, int32_t y) {
    if (index >= kKeyIconCount || !m_texture) return S_OK;
    for (const SKeyIconPiece& p : kKeyIcons[index].Piece) {
        if (!IsDrawable(p)) continue;
        const RECT source{p.SourceX, p.SourceY, p.SourceX + p.Width, p.SourceY + p.Height};
        const HRESULT hr = DrawSprite(&g_Graphics, nullptr, x + p.OffsetX, y + p.OffsetY, m_texture, &source, 0.0f,
                                      0.0f, 1.0f, 1.0f, 0.0f, 0xFFFFFF, 255, 0, 0.0f);
        if (FAILED(hr)) return REPORT_HR(hr);
        x += p.Advance;
    }
    return S_OK;
}
