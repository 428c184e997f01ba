// The per-character drawing attributes that every part drawing text fills, and their
// effect flags. Colours are COLORREF values (0x00BBGGRR).
#pragma once
#include <cstdint>

enum : uint32_t {
    TEXT_EFFECT_TURNED = 0x1,           // glyph turned 90 degrees, cell laid out for vertical writing
    TEXT_EFFECT_SHADOW = 0x10000,       // shadow on
    TEXT_EFFECT_OUTLINE = 0x20000,      // outline on
    TEXT_EFFECT_RING = 0x40000,         // outline drawn as a ring; with the outline on, no text face
    TEXT_EFFECT_SHADOW_OUTLINE = 0x80000,  // shadow cast by the outline shape
    TEXT_EFFECT_SHADOW_RING = 0x100000,    // shadow cast by the ring
    TEXT_EFFECT_LINE_HEIGHT = 0x200000,    // cell height is the attribute line height
};

struct STextCharAttributes {
    uint32_t TextColor;
    uint32_t EffectFlags;
    uint8_t GlyphLevel;
    int16_t ShadowX;
    int16_t ShadowY;
    uint32_t ShadowColor;
    uint16_t ShadowAlpha;
    int16_t OutlineX;
    int16_t OutlineY;
    uint32_t OutlineColor;
    uint16_t OutlineAlpha;
    uint16_t LineHeight;
};

// Mask bits of the attribute fields in a range record.
enum : uint32_t {
    TEXT_MASK_FONT_ID = 0x1,
    TEXT_MASK_FONT_SIZE = 0x2,
    TEXT_MASK_FONT_WEIGHT = 0x4,
    TEXT_MASK_TEXT_COLOR = 0x8,
    TEXT_MASK_SHADOW_COLOR = 0x10,
    TEXT_MASK_OUTLINE_COLOR = 0x20,
    TEXT_MASK_EFFECT_FLAGS = 0x40,
    TEXT_MASK_SHADOW_OFFSET = 0x80,
    TEXT_MASK_OUTLINE_WIDTH = 0x100,
    TEXT_MASK_SHADOW_ALPHA = 0x200,
    TEXT_MASK_OUTLINE_ALPHA = 0x400,
    TEXT_MASK_GLYPH_LEVEL = 0x800,
};

void InitTextCharAttributes(STextCharAttributes* attributes);
