// The text of one message box: records of binary text script become paragraphs of an
// embedded text field, the attribute ranges are applied to them, and the laid-out lines are
// revealed character by character (line by line, all lines together, or at once). It counts
// the characters added, which the automatic page wait uses, and its links take input only
// once the whole text is shown (its character effects come from CreateCharEffect). Also: a
// one-line information ticker along the bottom of the screen.
#pragma once
#include <windows.h>

#include <cstdint>
#include <vector>

#include "Common/TextControl/TextField.h"
#include "Common/TextControl/TextInfoBuffer.h"
#include "Lib/app/Hierarchy.h"
#include "Lib/app/Interpolate.h"

// The style of the window skin.
struct SAdvTextSystemDefaults {
    uint32_t FontId;
    int16_t FontSize;
    uint16_t OwnerValue1;
    uint16_t OwnerValue2;
    uint32_t TextColor;
    uint32_t ShadowColor;
};

// The current style after the player's settings.
struct SAdvTextDefaults {
    uint32_t FontId;
    int16_t FontSize;
    uint16_t RubyFontSize;
    uint16_t FontWeight;
    uint16_t OwnerValue1;
    int16_t CharSpace;
    int16_t LineSpace;
    uint16_t OwnerValue2;
    uint32_t AlignmentOverride;  // used when its bit 0x10 is set
    uint32_t TextColor;
    uint32_t ShadowColor;
    uint8_t GlyphLevel;
    uint8_t Decorations;
};

using AdvTextDefaultsCallback = HRESULT (*)(SAdvTextSystemDefaults* system, SAdvTextDefaults* defaults, void* context);
using AdvTextCharAttributesCallback = HRESULT (*)(STextCharAttributes* attributes, const SAdvTextSystemDefaults* system,
                                                  const SAdvTextDefaults* defaults, void* context);

// Flags of CAdvText.
enum : uint32_t {
    ADV_TEXT_INITIALISED = 0x1,
    ADV_TEXT_REVEAL_DONE = 0x2,
    ADV_TEXT_INIT_FLAG = 0x10,
    ADV_TEXT_PAUSED = 0x20,
    ADV_TEXT_NO_DECORATIONS = 0x100,
    ADV_TEXT_WAS_UNDECORATED = 0x200,
};
// Reveal modes and states.
enum : uint8_t { ADV_REVEAL_LINES = 0, ADV_REVEAL_AT_ONCE = 1, ADV_REVEAL_TOGETHER = 2 };
enum : uint32_t { ADV_TEXT_STATE_NONE = 0, ADV_TEXT_STATE_REVEALING = 1, ADV_TEXT_STATE_DONE = 2 };

// The range buffers given with a text; any may be null.
struct SAdvTextRanges {
    const CTextFontInfoBuffer* Fonts;
    const CTextRubyInfoBuffer* Ruby;
    const CTextHyperlinkInfoBuffer* Links;
    const CTextIndentInfoBuffer* Indents;
    const CTextCharDefColorInfoBuffer* DefColors;
};

class CAdvText : public CDebugHierarchy {
public:
    CAdvText();
    ~CAdvText() override;
    CAdvText(const CAdvText&) = delete;
    CAdvText& operator=(const CAdvText&) = delete;

    HRESULT Init(uint32_t maxLines, bool flag, GsUIF::CControl* control, GsUIF::CItem* parent, uint16_t layer,
                 CTextFieldCharTextureBuffer* textureSet, AdvTextDefaultsCallback defaultsCallback,
                 AdvTextCharAttributesCallback attributesCallback, TextColorCallback colorCallback, void* context);
    void Release();
    // Shows new text: records s..n-1 of the record buffer (each uint32 length and bytes), the
    // first of them from byte b on, appended to what the field holds.
    HRESULT SetText(int32_t key, uint32_t recordCount, const uint8_t* records, uint32_t startRecord,
                    uint32_t startByte, uint32_t feedTime, const SAdvTextRanges* ranges);
    void Clear();
    HRESULT Update(uint32_t elapsed);
    void Advance(uint32_t elapsed);
    int Finish();
    HRESULT SetRevealPosition(uint32_t line, uint32_t character);
    bool IsRevealing() const { return m_state == ADV_TEXT_STATE_REVEALING; }
    bool HasText() const { return m_lineCount != 0; }
    HRESULT Draw();
    HRESULT GetEndRect(RECT* rect);
    uint32_t GetAddedCount() const { return m_addedCount; }
    HRESULT SetRevealMode(uint32_t mode);
    HRESULT SetLayoutMask(uint32_t mask);
    void SetOpacity(uint32_t opacity) { m_opacity = opacity > 256 ? 256 : opacity; }
    void SetPosition(int32_t x, int32_t y) { m_x = x, m_y = y; }
    HRESULT SetPositionPoint(const POINT* point);
    HRESULT GetPosition(POINT* point) const;
    void SetItemEnabled(bool enabled);
    HRESULT SetLinkInputEnabled(bool enabled);
    void ClearPause();
    void SetDecorationsSuppressed(bool on);
    bool AreDecorationsSuppressed() const { return (m_flags & ADV_TEXT_NO_DECORATIONS) != 0; }
    bool WereDecorationsSuppressed() const { return (m_flags & ADV_TEXT_WAS_UNDECORATED) != 0; }
    HRESULT RefreshAttributes(bool rebuild);
    HRESULT SetCharEffect(uint32_t number);
    bool HasKeyedLink() const { return false; }

    // State for the owner and tests.
    uint32_t GetFlags() const { return m_flags; }
    uint32_t GetState() const { return m_state; }
    uint32_t GetCurrentLine() const { return m_line; }
    uint32_t GetShownChars() const { return m_shown; }
    uint32_t GetTimeRemainder() const { return m_remainder; }
    uint32_t GetLineCount() const { return m_lineCount; }
    uint32_t GetLineLength(uint32_t line) const { return line < m_lineCount ? m_lineLengths[line] : 0; }
    uint32_t GetOpacity() const { return m_opacity; }
    uint8_t GetRevealMode() const { return m_mode; }
    uint32_t GetLayoutMask() const { return m_layoutMask; }
    int32_t GetKey() const { return m_key; }
    CTextField* GetField() { return &m_field; }

private:
    HRESULT AddLines(bool vertical, const SAdvTextSystemDefaults* system, const SAdvTextDefaults* defaults, uint32_t n,
                     const uint8_t* records, uint32_t s, uint32_t b, const SAdvTextRanges* ranges, bool append);
    HRESULT PrepareString(bool vertical, const SAdvTextSystemDefaults* system, const SAdvTextDefaults* defaults,
                          STextFieldString* string);
    HRESULT ApplyRangeBuffers(const SAdvTextSystemDefaults* system, const SAdvTextDefaults* defaults,
                              const SAdvTextRanges* ranges, STextFieldString* string, uint32_t startRecord,
                              uint32_t startWidth);
    HRESULT FetchDefaults(SAdvTextSystemDefaults* system, SAdvTextDefaults* defaults);

    uint32_t m_flags;
    int32_t m_x, m_y;
    std::vector<uint32_t> m_lineLengths;  // capacity = the maximum line count
    uint32_t m_lineCount;
    uint32_t m_line;
    uint32_t m_shown;
    uint32_t m_remainder;
    uint32_t m_feedTime;
    uint32_t m_startDelay;
    uint8_t m_mode;
    uint16_t m_layoutMask;
    uint32_t m_opacity;
    uint32_t m_addedCount;
    int32_t m_key;
    CTextField m_field;
    CTextFieldCharTextureBuffer* m_textureSet;
    AdvTextDefaultsCallback m_defaultsCallback;
    AdvTextCharAttributesCallback m_attributesCallback;
    TextColorCallback m_colorCallback;
    void* m_context;
    uint32_t m_state;
};

// Clears the shadow, outline and ring bits and the glyph level.
STextCharAttributes* StripDecorations(STextCharAttributes* attributes);

// A one-line ticker that scrolls along the bottom edge of the screen at 100 pixels a second.
class CScrollInfoText : public CDebugHierarchy {
public:
    CScrollInfoText();
    ~CScrollInfoText() override;
    HRESULT Create();
    void Release();
    void Show();
    void Hide();
    HRESULT SetState(uint32_t state);
    HRESULT SetText(const wchar_t* text);
    void Update(uint32_t elapsed);
    HRESULT Draw(uint32_t opacity);

    uint16_t GetAlpha() const { return m_alpha; }
    bool IsVisible() const { return m_visible != 0; }
    uint32_t GetState() const { return m_state; }
    float GetOffset() const { return m_offset; }
    uint32_t GetPeriod() const { return m_period; }
    int32_t GetStartDelay() const { return m_delay; }

private:
    uint32_t m_state;
    uint16_t m_alpha;
    uint16_t m_visible;
    CFloatTween m_tween;
    CTextFieldCharTextureBuffer m_textureSet;
    CTextField m_field;
    float m_offset;
    uint32_t m_period;
    int32_t m_delay;
};
