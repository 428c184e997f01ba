// A text field: a block of laid-out text with one character object per UTF-16 code unit,
// line breaking inside a layout area (also vertical writing), ruby over base characters,
// per-range attributes, indents and default colours, drawn as textured quads from a shared
// glyph-texture set. Work is lazy: setters mark stages dirty, and layout, colours, links,
// bounds and glyph placement run when the field is drawn or measured.
#pragma once
#include <windows.h>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/TextControl/CharaEffect.h"
#include "Common/TextControl/DrawText.h"
#include "Common/TextControl/FontTable.h"
#include "Common/TextControl/TextFieldCharTexture.h"
#include "Common/UserInterface/GsUIF.h"
#include "Lib/app/Hierarchy.h"

// Character alignment value.
enum : uint32_t {
    // The presence bits tell "start" from "not given": START is 0, so a value with empty mode bits
    // says nothing by itself unless 0x10 or 0x20 goes with it.
    TEXT_ALIGN_INLINE = 0x10,  // in-line mode (bits 0-1) present
    TEXT_ALIGN_CROSS = 0x20,   // cross mode (bits 2-3) present
    TEXT_ALIGN_START = 0,
    TEXT_ALIGN_CENTER = 1,
    TEXT_ALIGN_END = 2,
    TEXT_ALIGN_DISTRIBUTE = 3,
    // 0x38 is 0x10 | 0x20 | (2 << 2): both presence bits, START (0) in bits 0-1 and END (2) in
    // bits 2-3.
    TEXT_ALIGN_DEFAULT = 0x38,  // in-line start, cross end
};

// Layout flags.
enum : uint32_t {
    TEXT_LAYOUT_BLOCK_MASK = 0x3,  // 0 start, 1 centre, 2 end, 3 distribute
    TEXT_LAYOUT_VERTICAL = 0x80,
    TEXT_LAYOUT_OUTLINE_CELL = 0x200,
};

// Dirty flags of the stages.
enum : uint32_t {
    TEXT_DIRTY_LAYOUT = 0x1,
    TEXT_DIRTY_LINKS = 0x2,
    TEXT_DIRTY_COLORS = 0x4,
    TEXT_DIRTY_PLACEMENT = 0x8,
    TEXT_DIRTY_PLACEMENT_CHANGED = 0x10,
    TEXT_DIRTY_BOUNDS = 0x20,
    // The sum of the six bits above, 0x1 to 0x20. A further stage bit has to be added here too, or
    // marking everything dirty would miss it.
    TEXT_DIRTY_ALL = 0x3F,
};

// A plain record with no destructor: it frees nothing, so whoever fills in Text keeps
// responsibility for the string.
struct STextFieldString {
    const wchar_t* Text;
    uint32_t FontId;
    uint16_t FontSize;
    uint16_t FontWeight;
    STextCharAttributes Attributes;
    uint32_t Alignment;
};
void InitTextFieldString(STextFieldString* string);

// Start position and length of a run. Paragraph and Offset have 16 bits, so a run cannot start
// beyond paragraph 65535 or offset 65535, while Count may be larger.
struct STextCharAttributeRange {
    uint16_t Paragraph;
    uint16_t Offset;
    uint32_t Count;
    uint32_t FontId;
    uint16_t FontSize;
    uint16_t FontWeight;
    STextCharAttributes Attributes;
    uint32_t Reserved;
    uint32_t Mask;
};

// The mode takes the values 0 to 3 in the low two bits. RUBY_BASE_COLORS lies outside that mask,
// so it combines with each mode and must be masked off before modes are compared.
enum : uint16_t { RUBY_MODE_MASK = 0x3, RUBY_BASE_COLORS = 0x10 };

struct STextFieldRuby {
    uint16_t Paragraph;
    uint16_t Offset;
    uint16_t BaseCount;
    uint16_t Flags;
    uint16_t Unused;
    const wchar_t* Text;
    uint32_t FontId;
    uint16_t FontSize;
    uint16_t FontWeight;
    STextCharAttributes Attributes;
};

struct STextFieldIndent {
    uint16_t Paragraph;
    uint16_t Count;
};

// There is no length here: the record names a position only. The field keys its table by that
// position, so two colours cannot be held for the same paragraph and offset.
struct STextFieldDefColor {
    uint16_t Paragraph;
    uint16_t Offset;
    int32_t ColorIndex;
};

using TextColorCallback = int32_t (*)(int32_t colorIndex, void* context);

// Alignment names for diagnostics ("Start" / "始端", ...; "Default" / "標準" without the presence bit).
const wchar_t* GetInlineAlignName(uint32_t alignment, bool japanese);
const wchar_t* GetCrossAlignName(uint32_t alignment, bool japanese);
const wchar_t* GetBlockAlignName(uint32_t layoutFlags, bool japanese);

// The field holds its characters as raw pointers and is itself listed by address in a texture set.
// It therefore has to stay at one address while attached and leave the set before its memory goes
// away.
class CTextField : public virtual CDebugHierarchy {
public:
    class CChar;
    class CRubyChar;

    // A ruby entry: the record (text pointer cleared) and where its characters are.
    struct SRubyEntry {
        STextFieldRuby Record;
        int32_t BaseStart;  // character index, -1 none
        int32_t FirstRuby;  // ruby character index, -1 none
        uint32_t RubyCount;
        int32_t ExtentX;
        int32_t ExtentY;
    };

    // Since a character stands for one UTF-16 code unit, a surrogate pair takes up two of these
    // objects, and counts and offsets are in code units, not in visible glyphs.
    class CChar : public CTextCharaImage {
    public:
        CChar();
        ~CChar() override;
        // The cell is set as a pair, so the current height is passed back in to change the width
        // alone; SetCellHeight does the reverse.
        void SetCellWidth(int16_t width) { SetCell(width, GetCellHeight()); }
        void SetCellHeight(int16_t height) { SetCell(GetCellWidth(), height); }
        int32_t CallColorCallback(int32_t index) const;
        bool GetCharAttributes(STextCharAttributes* attributes) const;
        bool RefreshColor(const STextCharAttributes* attributes, bool* remade);
        bool Remake(HFONT font, const TEXTMETRICW* metrics, const STextCharAttributes* attributes);
        bool GetCharImageRect(RECT* rect) const;
        void SetEffectUnit(CTextFieldCharaEffectUnit* unit);
        HRESULT UpdateEffect(uint32_t elapsed);
        HRESULT NotifyRevealEnd();

        // A pointer to a slot that holds the field's address, not to the field itself. A change of
        // the slot is seen at once by every character pointing at it, and the const keeps a
        // character from altering it.
        CTextField* const* Owner;
        // Only 16 bits each, so positions are limited to -32768 to 32767, although the field's own
        // position and size are 32-bit.
        int16_t X, Y;
        uint32_t FontId;
        uint16_t FontSize;
        uint16_t FontWeight;
        uint32_t Alignment;
        int16_t InlineAdvance;
        int16_t VerticalAdvance;
        const void* Link;
        int32_t LinkButtonId;
        int32_t DefColorIndex;
        uint32_t OwnColor;
        // AddChar takes the shadow, outline and text rectangles from this record's Request. They
        // are relative to the glyph's packed block, whose corner is passed separately.
        SCharDrawRecord Draw;
        int32_t Scratch;
        CTextFieldCharaEffectUnit* Effect;
    };

    class CRubyChar : public CTextCharaImage {
    public:
        CRubyChar();
        ~CRubyChar() override;
        int16_t X, Y;
        int32_t Base;   // character index, -1 until placed
        int32_t Entry;  // ruby entry index
        SCharDrawRecord Draw;
    };

    struct SLine {
        int32_t First;
        uint32_t Count;
        int32_t Width;
        int32_t Height;
    };
    struct SParagraph {
        int32_t First;  // -1 while the paragraph is empty
        uint32_t Count;
    };

    CTextField();
    ~CTextField() override;
    // A copy would share the raw character pointers and name a texture set that does not list it,
    // so copying is ruled out.
    CTextField(const CTextField&) = delete;
    CTextField& operator=(const CTextField&) = delete;

    HRESULT Create(CGraphics* target, GsUIF::CControl* control, GsUIF::CItem* parent, uint16_t itemId);
    void Release();
    HRESULT SetLayoutFlags(uint32_t flags);
    uint32_t GetLayoutFlags() const { return m_layoutFlags; }
    HRESULT SetLineSpace(int32_t space);
    HRESULT SetCharSpace(int32_t space);
    HRESULT SetLineHeight(int32_t height);
    HRESULT SetSize(int32_t width, int32_t height);
    HRESULT GetSize(int32_t* width, int32_t* height) const;
    HRESULT SetPosition(int32_t x, int32_t y);
    HRESULT SetText(const STextFieldString* string);
    HRESULT AppendText(const STextFieldString* string);
    HRESULT ClearText();
    HRESULT ApplyCharAttributes(const STextCharAttributeRange* range);
    HRESULT AddRuby(const STextFieldRuby* ruby);
    HRESULT ClearRuby();
    HRESULT AddLink(const void* linkRange);
    HRESULT ClearLinks();
    HRESULT SetLinkEnabled(bool enabled);
    HRESULT SetIndent(const STextFieldIndent* indent);
    HRESULT ClearIndents();
    HRESULT AddDefColorRange(const STextFieldDefColor* color);
    HRESULT ClearDefColorRanges();
    HRESULT SetColorCallback(TextColorCallback callback, void* context);
    HRESULT SetCharaEffect(CTextFieldCharaEffect* effect);
    HRESULT UpdateCharaEffects(int32_t elapsed);
    HRESULT NotifyRevealEnd();
    HRESULT UpdateTextures(bool all);
    // The texture set calls this with true for each attached field after it has reset its packing,
    // when all earlier glyph positions are void. A failure code ends the set's update and leaves
    // the set dirty for another try.
    HRESULT Prepare(bool all);
    HRESULT Draw(uint32_t opacity);
    HRESULT DrawLine(uint32_t line, uint32_t count, uint32_t opacity);
    HRESULT GetImageRect(RECT* rect, bool screen);
    HRESULT GetCellRect(RECT* rect, bool screen);
    HRESULT GetLastCharRect(RECT* rect);
    int32_t GetLineLength(uint32_t line) const;
    int32_t GetLineExtent(uint32_t line);
    HRESULT GetLineQuads(uint32_t line, uint32_t* count, SCharDrawRecord* quads, uint32_t* rubyCount,
                         SCharDrawRecord* rubyQuads);
    // A field has to leave its present set before another can take it: AttachField answers E_FAIL
    // while m_textureSet names a different set.
    HRESULT DetachTextures();
    int32_t FindChar(uint32_t paragraph, uint32_t offset, uint32_t n) const;

    // State for callers and tests.
    uint32_t GetDirtyFlags() const { return m_dirty; }
    size_t GetCharCount() const { return m_chars.size(); }
    // An index past the end, which on an empty field is any index, gives nullptr. Otherwise the
    // result is the field's own object, not a copy, and must not be deleted by the caller.
    CChar* GetChar(size_t index) const { return index < m_chars.size() ? m_chars[index] : nullptr; }
    size_t GetRubyCharCount() const { return m_rubyChars.size(); }
    CRubyChar* GetRubyChar(size_t index) const { return index < m_rubyChars.size() ? m_rubyChars[index] : nullptr; }
    // A reference to the live vector, not a snapshot. Iterators and element pointers taken from it
    // do not outlast a layout that rebuilds the lines.
    const std::vector<SLine>& GetLines() const { return m_lines; }
    const std::vector<SParagraph>& GetParagraphs() const { return m_paragraphs; }
    const std::vector<SRubyEntry>& GetRubyEntries() const { return m_rubyEntries; }
    CTextFieldCharTextureBuffer* GetTextureSet() const { return m_textureSet; }
    CTextFieldCharRender* GetRenderer() { return &m_renderer; }
    GsUIF::CItem* GetItem() const { return m_item; }
    int32_t GetX() const { return m_x; }
    int32_t GetY() const { return m_y; }

    // The layout (also run by Prepare).
    HRESULT UpdateLayout();
    // The layout when it is out of date, marking the later stages for the next Prepare.
    HRESULT RunLayoutStage();

private:
    // AttachField and DetachField write m_textureSet directly, which keeps the pointer and the
    // set's list in step.
    friend class CTextFieldCharTextureBuffer;

    // Scratch line record of the layout.
    struct SLayoutLine {
        int32_t First;
        int32_t End;
        int32_t Width;
        int32_t Height;
        uint32_t Alignment;
        uint32_t Count;
        uint32_t Paragraph;
        int32_t StartOffset;
    };

    void MarkSetDirty();
    void DeleteChars();
    HRESULT MakeFont(uint32_t fontId, uint16_t size, uint16_t weight, CPrivateFont* font, TEXTMETRICW* metrics) const;
    int32_t CharWidth(const CChar* c, bool outline) const;
    int32_t CharHeight(const CChar* c, bool outline) const;
    void BreakHorizontal(std::vector<SLayoutLine>* lines, int32_t* totalHeight);
    void BreakVertical(std::vector<SLayoutLine>* lines, int32_t* totalThickness);
    void PlaceHorizontal(std::vector<SLayoutLine>& lines, int32_t totalHeight);
    void PlaceVertical(std::vector<SLayoutLine>& lines, int32_t totalThickness);
    int32_t FindBaseStart(const STextFieldRuby& record) const;
    void PlaceRuby();
    HRESULT UpdateColors();
    HRESULT UpdateLinks();
    HRESULT UpdateBounds();
    HRESULT UpdatePlacement();
    void AddCharToRenderer(CChar* c, uint32_t opacity);
    void AddRubyToRenderer(CRubyChar* r, uint32_t opacity);
    static int32_t LinkItemProc(GsUIF::CItem* item, uint32_t message, void* param, void* data);

    CGraphics* m_target;
    // Pointers rather than values, so a character keeps its address when the vector grows. Erasing
    // an element does not free the object.
    std::vector<CChar*> m_chars;
    std::vector<CRubyChar*> m_rubyChars;
    std::vector<SRubyEntry> m_rubyEntries;
    std::map<uint16_t, uint16_t> m_indents;
    // Sorted by paragraph first, then offset: (1, 500) comes before (2, 0). The order is thus the
    // reading order of the text.
    std::map<std::pair<uint16_t, uint16_t>, int32_t> m_defColors;
    uint32_t m_dirty;
    uint32_t m_layoutFlags;
    int32_t m_lineSpace;
    int32_t m_lineHeight;
    int32_t m_charSpace;
    int32_t m_width;
    int32_t m_height;
    int32_t m_x;
    int32_t m_y;
    uint32_t m_defaultAlignment;
    std::vector<SLine> m_lines;
    std::vector<SParagraph> m_paragraphs;
    GsUIF::CControl* m_control;
    uint16_t m_itemId;
    GsUIF::CItem* m_parent;
    GsUIF::CItem* m_item;
    int32_t m_hoveredLink;
    int32_t m_lastLinkResult;
    RECT m_imageBounds;
    RECT m_cellBounds;
    TextColorCallback m_colorCallback;
    void* m_colorContext;
    CTextField* m_self;
    // Not owned. AttachField sets it and DetachField clears it; a set being released detaches its
    // fields first, so no field keeps a pointer to a dead set.
    CTextFieldCharTextureBuffer* m_textureSet;
    // Held by value, so each field has its own vertex and batch arrays, with room for at most 2047
    // characters.
    CTextFieldCharRender m_renderer;
    CTextFieldCharaEffect* m_effect;
};
