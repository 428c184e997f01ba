// A small background effect: a fixed set of cells of which, every half second, one idle
// cell picked at random fades in, stays lit for three seconds and fades out again. Every
// cell shows the same picture area at its own position; at most 20 cells are busy at once.
#pragma once
#include <windows.h>

#include <cstdint>
#include <vector>

class CVTexture;

struct SHoneycombCell {
    int32_t X;
    int32_t Y;
    uint32_t PhaseTime;  // ms in the current phase
    int32_t Phase;       // kIdle .. kFadingOut
    uint16_t Alpha;      // 0..255
};

struct SHoneycombPosition {
    int32_t X;  // a negative x ends a position list
    int32_t Y;
};

class CRaudomHoneycomb {
public:
    static constexpr int32_t kIdle = 0;
    static constexpr int32_t kFadingIn = 1;
    static constexpr int32_t kLit = 2;
    static constexpr int32_t kFadingOut = 3;
    static constexpr uint32_t kMaxBusyCells = 20;
    static constexpr uint32_t kSpawnInterval = 500;
    static constexpr uint32_t kFadeTime = 200;
    static constexpr uint32_t kLitTime = 3000;

    CRaudomHoneycomb() = default;
    CRaudomHoneycomb(const CRaudomHoneycomb&) = delete;
    CRaudomHoneycomb& operator=(const CRaudomHoneycomb&) = delete;
    virtual ~CRaudomHoneycomb() = default;

    HRESULT Init(CVTexture* texture, const RECT* source, const SHoneycombPosition* positions);
    void Clear();
    HRESULT Update(uint32_t elapsed);
    HRESULT Draw(uint32_t masterAlpha);

    const std::vector<SHoneycombCell>& GetCells() const { return m_cells; }
    size_t GetIdleCount() const { return m_idle.size(); }
    size_t GetBusyCount() const { return m_cells.size() - m_idle.size(); }

protected:
    // Lights one idle cell picked at random, unless kMaxBusyCells are busy. Update spawns at
    // most one per interval, so with these times the cap is reached only by further spawns.
    void SpawnCell();

private:
    void ResetCells();

    std::vector<SHoneycombCell> m_cells;
    std::vector<SHoneycombCell*> m_idle;  // points into m_cells, which never grows after Init
    CVTexture* m_texture = nullptr;
    RECT m_source{};
    uint32_t m_spawnTimer = 0;
};
