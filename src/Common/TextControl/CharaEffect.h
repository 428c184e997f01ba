// Character effects: a text field's effect makes one unit per character; the unit keeps the
// character's running state and adjusts its draw transform just before it is drawn.
// Vibration shakes a character between random offsets; pump shows it enlarged and shrinks
// it back to its normal size.
#pragma once
#include <windows.h>

#include <cstdint>

struct SCharTransform {
    int32_t Dx;
    int32_t Dy;
    float ScaleX;
    float ScaleY;
    float Angle;
};

class CTextFieldCharaEffectUnit {
public:
    virtual ~CTextFieldCharaEffectUnit() = default;
    virtual HRESULT Apply(SCharTransform* transform);
    virtual HRESULT Update(uint32_t elapsed);
    virtual HRESULT Stop();
    virtual HRESULT OnRevealEnd();
    virtual HRESULT Start();
};

class CTextFieldCharaEffect {
public:
    virtual ~CTextFieldCharaEffect() = default;
    virtual CTextFieldCharaEffectUnit* CreateUnit();
};

class CTextFieldCharaEffectUnit_Vibration : public CTextFieldCharaEffectUnit {
public:
    CTextFieldCharaEffectUnit_Vibration();
    void Init(int32_t amplitudeX, int32_t amplitudeY, uint32_t period, bool stopAtRevealEnd);
    HRESULT Apply(SCharTransform* transform) override;
    HRESULT Update(uint32_t elapsed) override;
    HRESULT Stop() override;
    HRESULT OnRevealEnd() override;

    int32_t GetCurrentX() const { return m_currentX; }
    int32_t GetCurrentY() const { return m_currentY; }
    int32_t GetTargetX() const { return m_toX; }
    int32_t GetTargetY() const { return m_toY; }

private:
    void NewTarget();

    int32_t m_amplitudeX;
    int32_t m_amplitudeY;
    uint32_t m_elapsed;
    uint32_t m_period;
    bool m_stopAtRevealEnd;
    int32_t m_fromX, m_fromY, m_toX, m_toY;
    int32_t m_currentX, m_currentY;
};

class CTextFieldCharaEffect_Vibration : public CTextFieldCharaEffect {
public:
    void SetParameters(int32_t amplitudeX, int32_t amplitudeY, uint32_t period);
    void SetStopAtRevealEnd(bool stop) { m_stopAtRevealEnd = stop; }
    CTextFieldCharaEffectUnit* CreateUnit() override;

private:
    int32_t m_amplitudeX = 0;
    int32_t m_amplitudeY = 0;
    uint32_t m_period = 0;
    bool m_stopAtRevealEnd = true;
};

class CTextFieldCharaEffectUnit_Pump : public CTextFieldCharaEffectUnit {
public:
    CTextFieldCharaEffectUnit_Pump();
    void Init(float scaleX, float scaleY, uint32_t duration);
    HRESULT Apply(SCharTransform* transform) override;
    HRESULT Update(uint32_t elapsed) override;
    HRESULT Stop() override;
    HRESULT Start() override;

    float GetScaleX() const { return m_scaleX; }
    float GetScaleY() const { return m_scaleY; }
    bool IsWaiting() const { return m_waiting; }

private:
    float m_startX, m_startY;
    uint32_t m_elapsed;
    uint32_t m_duration;
    float m_scaleX, m_scaleY;
    bool m_waiting;
};

class CTextFieldCharaEffect_Pump : public CTextFieldCharaEffect {
public:
    void SetParameters(float scaleX, float scaleY, uint32_t duration);
    CTextFieldCharaEffectUnit* CreateUnit() override;

private:
    float m_scaleX = 0.0f;
    float m_scaleY = 0.0f;
    uint32_t m_duration = 0;
};

// The effect of a character-effect number of the message text: 1-3 vibration of 1-3 pixels,
// 4-6 pump from 1.3, 1.6 or 2.0. Any other number, or no memory: "error" and null.
CTextFieldCharaEffect* CreateCharEffect(uint32_t number);
