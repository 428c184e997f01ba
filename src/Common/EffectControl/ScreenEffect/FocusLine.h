// Speed lines: thin wedges streak from outside the screen edge toward a focus point, each
// growing in over the first half of its life and fading over the second, new ones at a
// fixed interval; optionally the screen behind them is blurred by a radial zoom around
// the focus point, which can flicker. An endless one is kept in save data as "FCSL".
#pragma once
#include <windows.h>
#include <cstdint>
#include <vector>

#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/TaskSystem/TaskUtility.h"

enum : uint32_t {
    FOCUSLINE_BLUR = 0x1,     // zoom blur of the screen
    FOCUSLINE_FLICKER = 0x2,  // flicker of that blur
};

struct SConcentratedLineParam {
    uint32_t Options;
    int32_t FocusX, FocusY;
    uint32_t Interval;      // ms, 1..1000
    uint32_t LinesPerSpawn; // 1..100
    uint32_t Life;          // ms, 1..1000
    float LengthMin, LengthMax;  // fraction of the way to the focus point, 0..1 (min <= max)
    int32_t ThicknessMin, ThicknessMax;  // pixels, 0..1000 (min <= max)
    uint32_t Alpha;         // 0..255
    uint32_t Colour;        // red in the low byte, then green, then blue
    uint32_t BlurStrength;  // 0..255
};

// "FCSL" record: tag, words 0..9 (4 bytes each), alpha (1 byte), colour (4 bytes), blur
// strength (1 byte), CRC-16 high byte first.
constexpr uint32_t kFocusLineRecordSize = 52;

constexpr uint32_t kFocusLinePresetCount = 12;
HRESULT MakeConcentratedLineParam(SConcentratedLineParam* out, uint32_t preset, const POINT* focus, uint32_t colour,
                                  bool blur, bool flicker);
// E_INVALIDARG for any value out of its range.
HRESULT CheckConcentratedLineParam(const SConcentratedLineParam& param);

struct SFocusLineVertex {
    float X, Y, Z, Rhw;
    uint32_t Colour;
};

class CFocusLine {
public:
    struct SLine {
        float Length;     // g
        float Thickness;  // d
        float Angle;
        float Sx, Sy, Dx, Dy, Px, Py;
        uint32_t Age;
        uint32_t Colour;  // 0x00BBGGRR as the set's colour
        float T;
        bool Dead;
    };

    CFocusLine();
    ~CFocusLine();
    CFocusLine(const CFocusLine&) = delete;
    CFocusLine& operator=(const CFocusLine&) = delete;

    HRESULT SetCapacity(uint32_t capacity);  // 1..4000
    HRESULT SetInterval(uint32_t ms);        // 1..1000
    HRESULT SetLinesPerSpawn(uint32_t count);  // 1..100
    HRESULT SetLife(uint32_t ms);            // 1..1000
    HRESULT SetLengthRange(float minimum, float maximum);
    HRESULT SetThicknessRange(int32_t minimum, int32_t maximum);
    HRESULT SetDrawMode(uint32_t mode);      // 0..7, kept only
    HRESULT SetAlpha(uint32_t alpha);
    HRESULT SetColour(uint32_t colour);
    HRESULT SetArea(const RECT* area);       // null: the whole screen
    HRESULT SetFocusPoint(float x, float y);
    HRESULT SetBlurStrength(uint32_t strength);
    HRESULT SetOptions(uint32_t options);
    void SetSpawning(bool on);
    void ReleaseVertices();

    HRESULT Step(uint32_t elapsed);
    HRESULT Draw();
    // The six vertices of every live line as the draw fills them; the count of lines.
    uint32_t FillVertices();

    const std::vector<SLine>& GetLines() const { return m_lines; }
    const SFocusLineVertex* GetVertices() const { return m_vertices.data(); }
    float GetFlickerFactor() const { return m_flickerFactor; }
    bool IsSpawning() const { return m_spawning; }
    // Alpha of blur copy j (1..3), inner (scale below 1) or outer.
    uint16_t BlurAlpha(int j, bool outer) const;

private:
    HRESULT Spawn();
    void ComputeGeometry(SLine& line) const;
    HRESULT DrawBlur();

    uint32_t m_options = 0;
    float m_left = 0, m_top = 0, m_right = 1280, m_bottom = 720;
    float m_focusX = 640, m_focusY = 360;
    uint32_t m_interval = 2, m_linesPerSpawn = 1, m_capacity = 0, m_drawMode = 0;
    uint8_t m_alpha = 255, m_red = 255, m_green = 255, m_blue = 255;
    int32_t m_lengthMin = 0, m_lengthRange = 0;
    int32_t m_thicknessMin = 1, m_thicknessRange = 0;
    uint32_t m_life = 200, m_blurStrength = 0;
    float m_flickerFactor = 1.0f;
    uint32_t m_flickerTimer = 0;
    bool m_flickerFlag = false;
    std::vector<SLine> m_lines;
    std::vector<SFocusLineVertex> m_vertices;
    CGsSprite m_blur;
    bool m_geometryDirty = false, m_spawning = true;
    uint32_t m_spawnTimer = 0;
};

class CTWork_FocusLine : public ITaskWork {
public:
    static STaskStepResult Move(CTaskInfo* task);
    static STaskStepResult Draw(CTaskInfo* task);
    CTaskInfo* Task = nullptr;
    CFocusLine Lines;
    int32_t Remaining = 0;
    bool Timed = false;
    bool DrawGate = false;
};

HRESULT StartConcentratedLine(CTaskInfo** slots, CTaskInfo* parent, uint32_t duration,
                              const SConcentratedLineParam* param, uint32_t movePriority, uint32_t drawPriority,
                              bool drawGate);
HRESULT SetConcentratedLineSpawning(CTaskInfo* task, bool on);
// Stops making lines; the live ones finish their lives and the task then ends.
HRESULT StopConcentratedLine(CTaskInfo* task);

HRESULT WriteConcentratedLineRecord(uint8_t** cursor, uint32_t* remaining, const SConcentratedLineParam& param);
// 0x8007049C for another tag, a failing CRC, too few bytes or values out of their ranges.
HRESULT ReadConcentratedLineRecord(const uint8_t** cursor, uint32_t* remaining, SConcentratedLineParam* param);
