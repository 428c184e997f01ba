/*
 * Runs the cells through idle, fading in, lit and fading out, and draws those that are not idle.
 * Init copies the positions and ResetCells lists all cells as idle. After that Update moves the
 * phases on and lets SpawnCell take a cell out of m_idle, and Draw only reads the result. A cell
 * is in m_idle exactly while its phase is kIdle, which is what GetBusyCount relies on.
 */
#include "Game/StaffRole/RaudomHoneycomb.h"

#include <cstdlib>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/DrawSprite.h"
#include "Lib/app/Report.h"

HRESULT CRaudomHoneycomb::Init(CVTexture* texture, const RECT* source, const SHoneycombPosition* positions) {
    if (!texture || !source || !positions) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    Clear();
    // Only the pointer is kept, so the texture must outlive the drawing.
    m_texture = texture;
    m_source = *source;
    for (const SHoneycombPosition* p = positions; p->X >= 0; ++p) m_cells.push_back({p->X, p->Y, 0, kIdle, 0});
    // The idle list takes addresses of cells, so it is built only after the last push_back, which
    // could still move them.
    ResetCells();
    return S_OK;
}

void CRaudomHoneycomb::Clear() {
    m_idle.clear();
    m_cells.clear();
    m_spawnTimer = 0;
}

void CRaudomHoneycomb::ResetCells() {
    m_idle.clear();
    for (SHoneycombCell& cell : m_cells) {
        cell.Phase = kIdle;
        cell.Alpha = 0;
        m_idle.push_back(&cell);
    }
}

void CRaudomHoneycomb::SpawnCell() {
    if (m_idle.empty() || GetBusyCount() >= kMaxBusyCells) return;
    const size_t r = static_cast<size_t>(rand()) % m_idle.size();
    SHoneycombCell* cell = m_idle[r];
    m_idle.erase(m_idle.begin() + static_cast<ptrdiff_t>(r));
    cell->PhaseTime = 0;
    cell->Phase = kFadingIn;
    cell->Alpha = 0;
}

HRESULT CRaudomHoneycomb::Update(uint32_t elapsed) {
    m_spawnTimer += elapsed;
    if (m_spawnTimer >= kSpawnInterval) {
        // Time beyond the interval is dropped, so a long frame starts one cell, not several.
        m_spawnTimer = 0;
        SpawnCell();
    }
    for (SHoneycombCell& cell : m_cells) {
        switch (cell.Phase) {
        case kFadingIn:
            cell.PhaseTime += elapsed;
            if (cell.PhaseTime < kFadeTime) {
                // 100 ms into the fade gives 100 / 200 * 255 = 127.
                cell.Alpha = static_cast<uint16_t>(static_cast<float>(cell.PhaseTime) / kFadeTime * 255.0f);
            } else {
                cell.PhaseTime = 0;
                cell.Phase = kLit;
                cell.Alpha = 255;
            }
            break;
        case kLit:
            cell.Alpha = 255;
            cell.PhaseTime += elapsed;
            if (cell.PhaseTime >= kLitTime) {
                cell.PhaseTime = 0;
                cell.Phase = kFadingOut;
            }
            break;
        case kFadingOut:
            cell.PhaseTime += elapsed;
            if (cell.PhaseTime < kFadeTime) {
                cell.Alpha =
                    static_cast<uint16_t>(static_cast<float>(cell.PhaseTime) / kFadeTime * -255.0f + 255.0f);
            } else {
                cell.PhaseTime = 0;
                cell.Phase = kIdle;
                cell.Alpha = 0;
                m_idle.push_back(&cell);
            }
            break;
        default:
            break;
        }
    }
    return S_OK;
}

HRESULT CRaudomHoneycomb::Draw(uint32_t masterAlpha) {
    g_Graphics.ApplyStateBlock();
    for (const SHoneycombCell& cell : m_cells) {
        if (cell.Phase == kIdle || cell.Alpha == 0) continue;
        // The two alphas multiply: a cell at 127 under a master alpha of 128 is drawn with 127 *
        // 128 / 255 = 63.
        const uint16_t alpha = static_cast<uint16_t>(cell.Alpha * masterAlpha / 255u);
        DrawSprite(&g_Graphics, nullptr, cell.X, cell.Y, m_texture, &m_source, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0xFFFFFF,
                   alpha, 0, 0.0f);
    }
    return S_OK;
}
