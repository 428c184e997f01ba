// More sprite helpers of the extras screens: one line of text drawn as sprites, numbers drawn
// from a digit set, and one sound read from an archive that follows the volume settings.
#pragma once
#include <windows.h>

#include <cstdint>

#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/TextControl/TextField.h"
#include "Common/TextControl/TextFieldCharTexture.h"
#include "Lib/user/DuvikAudio/DuvikAudio.h"

// One line of text: a text field with its own glyph textures or a shared set. The text is
// laid out again only when the text or the colour changed.
class CQuvText {
public:
    static constexpr uint32_t kMaxChars = 512;  // a longer text is cut

    CQuvText();
    ~CQuvText();
    CQuvText(const CQuvText&) = delete;
    CQuvText& operator=(const CQuvText&) = delete;

    // shared: a glyph texture set of the caller, or null for one of its own.
    HRESULT Create(CTextFieldCharTextureBuffer* shared);
    void Release();
    void SetFont(uint16_t size, uint16_t weight);
    void SetAlignment(uint32_t alignment);
    HRESULT Draw(int32_t x, int32_t y, int32_t opacity, uint32_t colour, const wchar_t* text);
    const wchar_t* GetText() const { return m_text; }
    uint32_t GetLayoutCount() const { return m_layouts; }

private:
    CTextField m_field;
    CTextFieldCharTextureBuffer m_ownGlyphs;
    CTextFieldCharTextureBuffer* m_glyphs = nullptr;
    wchar_t m_text[kMaxChars + 1] = L"NULL";
    uint32_t m_colour = 0xFFFFFF;
    uint16_t m_size = 18;
    uint16_t m_weight = 400;
    uint32_t m_alignment = TEXT_ALIGN_START;
    bool m_laidOut = false;
    uint32_t m_layouts = 0;
};

// Numbers drawn from a digit set through a sprite batch of their own.
class CQuvDigit {
public:
    HRESULT Create(CVTexture* texture, const SSpriteDigitSet* digits, uint32_t capacity);
    void Release();
    // At (x, y), unscaled and white.
    HRESULT Draw(int32_t x, int32_t y, int32_t opacity, int64_t value, uint32_t flags, uint32_t minimumDigits);
    // Tinted, turned and scaled about the pivot.
    HRESULT DrawEx(int32_t x, int32_t y, float pivotX, float pivotY, float scale, float angle, uint32_t colour,
                   int32_t opacity, int64_t value, uint32_t flags, uint32_t minimumDigits);
    // At a sub-pixel position.
    HRESULT DrawSubpixel(float x, float y, float scale, uint32_t colour, int32_t opacity, int64_t value,
                         uint32_t flags, uint32_t minimumDigits);
    CGsSprite& Batch() { return m_batch; }

private:
    HRESULT Flush(HRESULT queued);
    CGsSprite m_batch;
    CVTexture* m_texture = nullptr;
    const SSpriteDigitSet* m_digits = nullptr;
};

// One sound of a sound pack in an archive; its volume follows the settings of its kind.
class CQuvSound {
public:
    ~CQuvSound() { Release(); }
    HRESULT Load(const wchar_t* archive, const wchar_t* pack, uint32_t entry, uint32_t kind);
    void Release();
    HRESULT Play(bool loop);
    void Stop();
    // Sets the volume again when the settings' volume of the kind changed since the last time.
    HRESULT RefreshVolume();
    int32_t GetAppliedVolume() const { return m_volume; }

private:
    CDuvikAudioPlayer m_player;
    uint32_t m_kind = 0;
    int32_t m_volume = -1;
    bool m_loaded = false;
};
