// A one-line guide of the keys to press: for each guide row, small pictures of the keyboard
// keys assigned to a set of game actions, followed by the row's label picture. The key
// pictures and the label area come from "ControlGuide.png" in "gd.arc".
#pragma once
#include <windows.h>
#include <cstdint>

#include "Common/DirectGraphics/DrawSprite.h"
#include "Common/DirectGraphics/Texture.h"
#include "Lib/app/Hierarchy.h"

// One piece of a key picture: drawn at the pen plus the offset, then the pen advances.
// A piece with a width or height of 0 or less is not drawn and does not advance.
struct SKeyIconPiece {
    int32_t OffsetX;
    int32_t OffsetY;
    int32_t Advance;
    int32_t SourceX;
    int32_t SourceY;
    int32_t Width;
    int32_t Height;
};

struct SKeyIcon {
    int32_t KeyCode;  // virtual-key code
    SKeyIconPiece Piece[2];
};

constexpr uint32_t kKeyIconCount = 110;

struct SUserControlGuideRow {
    uint32_t MaskLow;  // game-key mask
    uint32_t MaskHigh;
    int32_t LabelOffsetX;
    int32_t LabelOffsetY;
    int32_t LabelAdvance;
    int32_t LabelSourceX;
    int32_t LabelSourceY;
    int32_t LabelWidth;
    int32_t LabelHeight;
    CSTexture* LabelPicture;  // or null: the label lies in the guide's own picture
};

// The key picture of a key code; an empty icon (no drawable piece) when the table has none.
const SKeyIcon* FindKeyIcon(int32_t keyCode);
// The key picture of the first keyboard assignment of the game-key mask, or null.
const SKeyIcon* FindFirstKeyIcon(uint32_t maskLow, uint32_t maskHigh);
// Row i of the key icon table (null past its end).
const SKeyIcon* GetKeyIconRow(uint32_t index);

class CUserControlGuide : public virtual CDebugHierarchy {
public:
    static constexpr uint32_t kMaxRows = 6;
    static constexpr uint32_t kMaxSprites = 18;
    static constexpr int32_t kLabelAreaX = 248;
    static constexpr int32_t kLabelAreaY = 334;

    CUserControlGuide();
    ~CUserControlGuide() override;
    CUserControlGuide(const CUserControlGuide&) = delete;
    CUserControlGuide& operator=(const CUserControlGuide&) = delete;

    HRESULT Load();
    void Unload();
    HRESULT SetPosition(int32_t x, int32_t y);
    HRESULT SetOpacity(uint32_t opacity);
    HRESULT SetAlignment(uint32_t alignment);
    void ClearRows();
    HRESULT AddRow(const SUserControlGuideRow* row);
    HRESULT SetRows(const SUserControlGuideRow* rows, uint32_t count, CSTexture* labelPicture);
    HRESULT SetRowList(const SUserControlGuideRow* const* rows, CSTexture* labelPicture);
    HRESULT Draw(const RECT* viewport);
    HRESULT DrawKeyIcon(uint32_t index, int32_t x, int32_t y);

    CVTexture* GetDeviceTexture() const { return m_texture; }
    CSTexture* GetSystemTexture() { return &m_source; }
    uint16_t GetOpacity() const { return m_opacity; }
    uint32_t GetRowCount() const { return m_rowCount; }
    const SUserControlGuideRow& GetRow(uint32_t i) const { return m_rows[i]; }
    int32_t GetLineWidth() const { return m_lineWidth; }  // of the last rebuild
    uint32_t GetSpriteCount() const { return m_sprite.GetCount(); }

private:
    // Walks the line, adding its pieces to the batch when draw is set; answers the width.
    int32_t WalkLine(bool draw, int32_t startX);
    HRESULT Rebuild();

    CGsSprite m_sprite;
    int32_t m_x;
    int32_t m_y;
    uint16_t m_opacity;
    uint32_t m_alignment;
    SUserControlGuideRow m_rows[kMaxRows];
    uint32_t m_rowCount;
    bool m_dirty;
    int32_t m_labelUsed;  // height used in the label area
    int32_t m_lineWidth;
    bool m_loaded;
    CSTexture m_source;
    CVTexture* m_texture;
    uint32_t m_generation;
};

extern CUserControlGuide g_UserControlGuide;
