/*
 * Holds a run of styled characters with ruby, lays it out, places its glyphs in a shared texture
 * set and draws it. Text is appended as character objects plus paragraph records that index them;
 * edits only set bits in m_dirty. Prepare then runs the stages layout, colours, links, bounds and
 * placement, each calling the one before it and clearing its own bit on success. Drawing and the
 * rectangle queries first update the texture set, so a field without one returns E_VM_MISSING.
 * Paragraph, line and ruby records all refer to characters by index in m_chars, so they are
 * cleared together with the text.
 */
#include "Common/TextControl/TextField.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Lib/app/Report.h"
#include "Lib/blend/PixelBlend.h"

namespace {

// Answers -1, meaning no colour for this index, which makes characters fall back to their own
// colour.
int32_t DefaultColorCallback(int32_t, void*) { return -1; }

const wchar_t* AlignName(uint32_t mode, bool present, bool japanese) {
    static const wchar_t* const kNames[2][4] = {{L"Start", L"Center", L"End", L"Distribute"},
                                                {L"始端", L"中央", L"終端", L"均等"}};
    if (!present) return japanese ? L"標準" : L"Default";
    return kNames[japanese ? 1 : 0][mode & 3];
}

bool ReadFontMetrics(HFONT font, TEXTMETRICW* metrics) {
    CFontDC dc(font);
    return dc.Get() && GetTextMetricsW(dc.Get(), metrics);
}

}  // namespace

// Bits 0 and 1 hold the inline mode and bits 2 and 3 the cross mode; 0x10 and 0x20 tell whether
// each is set. For 0x16 the inline mode is 2, End, while the cross bits hold 1 but read as Default
// because 0x20 is clear.
const wchar_t* GetInlineAlignName(uint32_t a, bool japanese) { return AlignName(a & 3, a & 0x10, japanese); }
const wchar_t* GetCrossAlignName(uint32_t a, bool japanese) { return AlignName((a >> 2) & 3, a & 0x20, japanese); }
const wchar_t* GetBlockAlignName(uint32_t flags, bool japanese) { return AlignName(flags & 3, true, japanese); }

// Leaves Text and Alignment as they were, so the caller has to set both before passing the string
// to AppendText.
void InitTextFieldString(STextFieldString* s) {
    if (!s) return;
    s->FontId = 0;
    s->FontSize = 24;
    s->FontWeight = 0;
    InitTextCharAttributes(&s->Attributes);
}

// ---- Characters ------------------------------------------------------------------------

CTextField::CChar::CChar()
    : Owner(nullptr), X(0), Y(0), FontId(0), FontSize(0), FontWeight(0), Alignment(0), InlineAdvance(0),
      VerticalAdvance(0), Link(nullptr), LinkButtonId(0), DefColorIndex(-1), OwnColor(0), Draw{}, Scratch(0),
      Effect(nullptr) {}

// The character owns its effect unit.
CTextField::CChar::~CChar() { delete Effect; }

// Owner points at the field's m_self, not at the field itself, hence the double step. Without an
// owner or a callback the result is -1, the same as a callback that has no colour for the index.
int32_t CTextField::CChar::CallColorCallback(int32_t index) const {
    const CTextField* field = Owner ? *Owner : nullptr;
    if (!field || !field->m_colorCallback) return -1;
    return field->m_colorCallback(index, field->m_colorContext);
}

// The held attributes may carry a colour supplied by the callback. Putting OwnColor back lets a
// caller edit and return them without turning that temporary colour into the character's own.
bool CTextField::CChar::GetCharAttributes(STextCharAttributes* attributes) const {
    if (!GetAttributes(attributes)) return false;
    attributes->TextColor = OwnColor;
    return true;
}

// Resolves the drawing colour and applies it to the existing glyph. Given attributes also replace
// OwnColor; null keeps the held ones. With a colour index set, the callback decides and OwnColor
// is the fallback. The value -1 cannot clash with a real colour, since a COLORREF has a zero top
// byte.
bool CTextField::CChar::RefreshColor(const STextCharAttributes* attributes, bool* remade) {
    STextCharAttributes next = attributes ? *attributes : Attributes();
    if (attributes) OwnColor = attributes->TextColor;
    int32_t color = static_cast<int32_t>(next.TextColor);
    if (DefColorIndex != -1) {
        color = CallColorCallback(DefColorIndex);
        if (color == -1) color = static_cast<int32_t>(OwnColor);
    }
    next.TextColor = static_cast<uint32_t>(color);
    if (!SetAttributes(&next, remade)) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    return true;
}

// Builds the glyph again from a font, resolving the colour as RefreshColor does. It reads OwnColor
// but does not set it, so the caller must store a new own colour before the call.
bool CTextField::CChar::Remake(HFONT font, const TEXTMETRICW* metrics, const STextCharAttributes* attributes) {
    if (!attributes) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    STextCharAttributes next = *attributes;
    if (DefColorIndex != -1) {
        const int32_t color = CallColorCallback(DefColorIndex);
        next.TextColor = color == -1 ? OwnColor : static_cast<uint32_t>(color);
    }
    if (!Create(font, metrics, &next)) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    return true;
}

bool CTextField::CChar::GetCharImageRect(RECT* rect) const {
    if (!GetImageRect(rect)) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    if (Link) {
        RECT cell;
        if (!GetCellRect(&cell)) {
            LogReport(SRC_LOC, REPORT_ERROR, L"error");
            return false;
        }
        const STextCharAttributes& a = Attributes();
        const int32_t shadow = (a.EffectFlags & TEXT_EFFECT_SHADOW) ? a.ShadowY : 0;
        // The underline is one pixel high just below the cell, stretched by the vertical shadow
        // offset. With the cell bottom at 24 and a shadow offset of 2 it covers 24 to 27.
        RECT underline = {cell.left, cell.bottom, cell.right, cell.bottom + 1 + shadow};
        PixelBlend::GetBoundingRect(rect, rect, &underline);
    }
    return true;
}

// Takes ownership of the unit and deletes the former one. Passing the current unit changes
// nothing, which keeps it from being deleted and then kept.
void CTextField::CChar::SetEffectUnit(CTextFieldCharaEffectUnit* unit) {
    if (unit == Effect) return;
    delete Effect;
    Effect = unit;
}

HRESULT CTextField::CChar::UpdateEffect(uint32_t elapsed) {
    if (Effect) Effect->Update(elapsed);
    return S_OK;
}

HRESULT CTextField::CChar::NotifyRevealEnd() {
    if (!Effect) return S_OK;
    HRESULT hr = Effect->OnRevealEnd();
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

// Base is the index of the annotated character in m_chars and Entry the index in m_rubyEntries. A
// Base of -1 means not attached yet, and the bounds, placement and drawing loops skip such a
// character.
CTextField::CRubyChar::CRubyChar() : X(0), Y(0), Base(-1), Entry(-1), Draw{} {}
CTextField::CRubyChar::~CRubyChar() = default;

// ---- Field ------------------------------------------------------------------------------

CTextField::CTextField()
    : m_target(nullptr), m_dirty(0), m_layoutFlags(0), m_lineSpace(0), m_lineHeight(-1), m_charSpace(0), m_width(0),
      m_height(0), m_x(0), m_y(0), m_defaultAlignment(TEXT_ALIGN_DEFAULT), m_control(nullptr), m_itemId(0),
      m_parent(nullptr), m_item(nullptr), m_hoveredLink(-1), m_lastLinkResult(-1), m_imageBounds{}, m_cellBounds{},
      m_colorCallback(DefaultColorCallback), m_colorContext(nullptr), m_self(this), m_textureSet(nullptr),
      m_effect(nullptr) {}

CTextField::~CTextField() { Release(); }

void CTextField::MarkSetDirty() {
    if (m_textureSet) m_textureSet->MarkDirty();
}

// Starts from a released state, so calling it again drops the old text and item. The control is
// optional; without it the field has no item and the later item calls are skipped. m_target is set
// last, so drawing is refused until the whole setup has succeeded.
HRESULT CTextField::Create(CGraphics* target, GsUIF::CControl* control, GsUIF::CItem* parent, uint16_t itemId) {
    if (!target) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    Release();
    m_control = control;
    m_parent = parent;
    m_itemId = itemId;
    HRESULT hr;
    if (control) {
        GsUIF::SItemParam param = {itemId, 0, m_x, m_y, m_width, m_height, 0x20001, 0x20000, 0x20001, 0x20000,
                                   this, nullptr, 0};
        if (FAILED(hr = control->CreateItem(&m_item, parent, L"Item", &param, this))) return REPORT_HR(hr);
        m_item->SetHandler(LinkItemProc);
        m_item->SetUserData(this);
        m_item->SetLayer(0);
    }
    if (FAILED(hr = m_renderer.Create(1024, 30))) return REPORT_HR(hr);
    m_target = target;
    return S_OK;
}

// The order matters. Effect units go before the effect that created them, and the text goes before
// the item, because ClearText still deletes the item's children. The item is deleted through its
// control, so both pointers must be valid until then.
void CTextField::Release() {
    for (CChar* c : m_chars) c->SetEffectUnit(nullptr);
    delete m_effect;
    m_effect = nullptr;
    if (m_textureSet) m_textureSet->DetachField(this);
    ClearText();
    m_renderer.Release();
    if (m_control && m_item) m_control->DeleteItem(m_item);
    m_item = nullptr;
    m_control = nullptr;
    m_parent = nullptr;
    m_target = nullptr;
}

HRESULT CTextField::SetLayoutFlags(uint32_t flags) {
    m_layoutFlags = flags;
    return S_OK;
}
HRESULT CTextField::SetLineSpace(int32_t space) {
    m_lineSpace = space;
    return S_OK;
}
HRESULT CTextField::SetCharSpace(int32_t space) {
    m_charSpace = space;
    return S_OK;
}
HRESULT CTextField::SetLineHeight(int32_t height) {
    m_lineHeight = height;
    return S_OK;
}

HRESULT CTextField::SetSize(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    m_width = width;
    m_height = height;
    if (m_item) m_item->SetSize(width, height);
    m_dirty |= TEXT_DIRTY_LAYOUT;
    return S_OK;
}

HRESULT CTextField::GetSize(int32_t* width, int32_t* height) const {
    if (!width || !height) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    *width = m_width;
    *height = m_height;
    return S_OK;
}

// Needs no new layout: characters keep positions relative to the field, and m_x and m_y are added
// only when drawing or when a rectangle is asked for in screen coordinates.
HRESULT CTextField::SetPosition(int32_t x, int32_t y) {
    m_x = x;
    m_y = y;
    if (m_item) m_item->SetPosition(x, y);
    return S_OK;
}

// Creates the font and reads its metrics. Vertical layout selects the vertical face variant, so a
// font made here fits only the layout flags in force at the time.
HRESULT CTextField::MakeFont(uint32_t fontId, uint16_t size, uint16_t weight, CPrivateFont* font,
                             TEXTMETRICW* metrics) const {
    font->Reset(CreateFontFromTable(fontId, size, (m_layoutFlags & TEXT_LAYOUT_VERTICAL) != 0, weight));
    if (!font->Get()) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_FAIL;
    }
    if (!ReadFontMetrics(font->Get(), metrics)) {
        const DWORD error = GetLastError();
        // Wraps the Win32 code as an HRESULT by hand, so error 6 becomes 0x80070006. Unlike
        // HRESULT_FROM_WIN32, this stays a failure even when the last error is 0.
        return REPORT_HR(static_cast<HRESULT>(0x80070000u | (error & 0xFFFF)));
    }
    return S_OK;
}

// Replaces everything tied to the old text, including ruby, indents and default colours, so those
// must be added again after this call.
HRESULT CTextField::SetText(const STextFieldString* string) {
    ClearText();
    HRESULT hr = AppendText(string);
    return FAILED(hr) ? REPORT_HR(hr) : hr;
}

// Appends to the last paragraph rather than starting a new one. With an empty field, "AB\nC" makes
// characters 0 to 3 and the paragraphs {0, 2} and {3, 1}: the line feed takes an index in m_chars
// but is not counted. A trailing line feed leaves an open paragraph {-1, 0} that the next call
// fills.
HRESULT CTextField::AppendText(const STextFieldString* string) {
    if (!string || !string->Text) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    // One font serves the whole string and is deleted on return. Characters keep the id, size and
    // weight instead, from which ApplyCharAttributes can create it again.
    CPrivateFont font;
    TEXTMETRICW metrics;
    HRESULT hr = MakeFont(string->FontId, string->FontSize, string->FontWeight, &font, &metrics);
    if (FAILED(hr)) return hr;

    SParagraph open = {-1, 0};
    bool hasEntry = false;
    if (!m_paragraphs.empty()) {
        // Works on a copy of the last paragraph; hasEntry tells writeOpen whether to overwrite
        // that record or to add a new one.
        open = m_paragraphs.back();
        hasEntry = true;
    }
    auto writeOpen = [&]() {
        if (hasEntry) m_paragraphs.back() = open;
        else m_paragraphs.push_back(open);
    };
    for (const wchar_t* p = string->Text; *p; ++p) {
        CChar* c = new (std::nothrow) CChar;
        if (!c) return REPORT_HR(E_OUTOFMEMORY);
        // Set before the glyph is created, since the colour callback is reached through the owner.
        c->Owner = &m_self;
        try {
            m_chars.push_back(c);
        } catch (const std::bad_alloc&) {
            delete c;
            return REPORT_HR(E_OUTOFMEMORY);
        }
        const int32_t index = static_cast<int32_t>(m_chars.size() - 1);
        // A paragraph holding only a line feed gets that character as First with a Count of 0,
        // which differs from the open paragraph, whose First is -1.
        if (open.Count == 0) open.First = index;
        if (*p == 0x0A) {
            c->SetCode(0x0A);
            // A line feed has no glyph but still needs a cell, a square of the field's line
            // height. A negative line height, the initial state, means that the font size is used.
            const int16_t cell = static_cast<int16_t>(m_lineHeight >= 0 ? m_lineHeight : string->FontSize);
            c->SetCellWidth(cell);
            c->SetCellHeight(cell);
            writeOpen();
            m_paragraphs.push_back({-1, 0});
            open = {-1, 0};
            hasEntry = true;
        } else {
            // External characters would take the external font here; no character of this
            // game is one (IsExternalCharacter), so every character uses the string's font.
            c->SetCode(*p);
            if (!c->Create(font.Get(), &metrics, &string->Attributes)) {
                LogReport(SRC_LOC, REPORT_ERROR, L"error");
                return E_FAIL;
            }
            ++open.Count;
        }
        c->Alignment = string->Alignment;
        c->Link = nullptr;
        c->FontId = string->FontId;
        c->FontSize = string->FontSize;
        c->FontWeight = string->FontWeight;
        c->DefColorIndex = -1;
        c->OwnColor = string->Attributes.TextColor;
    }
    // A string that ends in a line feed has already stored its open paragraph, and an empty string
    // must not create one.
    if (open.Count != 0) writeOpen();
    m_dirty |= TEXT_DIRTY_LAYOUT;
    MarkSetDirty();
    return S_OK;
}

void CTextField::DeleteChars() {
    for (CChar* c : m_chars) delete c;
    m_chars.clear();
}

// Ruby bases, lines and paragraphs are indices into m_chars, and indents and default colours are
// keyed by paragraph, so none of them may outlive the characters.
HRESULT CTextField::ClearText() {
    DeleteChars();
    m_paragraphs.clear();
    ClearRuby();
    ClearLinks();
    m_indents.clear();
    m_defColors.clear();
    m_lines.clear();
    m_dirty |= TEXT_DIRTY_LAYOUT;
    MarkSetDirty();
    return S_OK;
}

// Changes the masked attributes of Count characters, starting at Offset in the paragraph. Line
// feeds are skipped and not counted, and the walk may run on into later paragraphs: with
// paragraphs {0, 2} and {3, 1}, offset 1 and count 2 change characters 1 and 3. A paragraph that
// does not exist is not an error.
HRESULT CTextField::ApplyCharAttributes(const STextCharAttributeRange* range) {
    if (!range) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    if (range->Paragraph >= m_paragraphs.size()) return S_OK;
    const SParagraph& paragraph = m_paragraphs[range->Paragraph];
    if (paragraph.First < 0) {  // the open, empty last paragraph: nothing to walk
        m_dirty |= TEXT_DIRTY_LAYOUT;
        return S_OK;
    }
    // An offset past the paragraph is held at its end, so the walk starts at the line feed and
    // goes on with the next paragraph.
    size_t i = static_cast<size_t>(paragraph.First) + std::min<uint32_t>(range->Offset, paragraph.Count);
    const uint32_t mask = range->Mask;
    const STextCharAttributes& r = range->Attributes;
    CPrivateFont font;
    TEXTMETRICW metrics = {};
    bool haveFont = false;
    uint32_t lastId = 0;
    uint16_t lastSize = 0, lastWeight = 0;
    bool imagesChanged = false;
    uint32_t visited = 0;
    for (; i < m_chars.size() && visited < range->Count; ++i) {
        CChar* c = m_chars[i];
        if (c->GetCode() == 0x0A) continue;
        ++visited;
        STextCharAttributes a;
        c->GetCharAttributes(&a);
        bool colors = false, fonts = false;
        // Copies a value only when its mask bit is set and it differs, and records which kind of
        // work is due. Setting an attribute to what it already is therefore rebuilds nothing.
        auto take = [&](uint32_t bit, auto& field, const auto& value, bool* mark) {
            if ((mask & bit) && field != value) {
                field = value;
                *mark = true;
            }
        };
        take(TEXT_MASK_TEXT_COLOR, a.TextColor, r.TextColor, &colors);
        take(TEXT_MASK_SHADOW_COLOR, a.ShadowColor, r.ShadowColor, &colors);
        take(TEXT_MASK_OUTLINE_COLOR, a.OutlineColor, r.OutlineColor, &colors);
        take(TEXT_MASK_SHADOW_ALPHA, a.ShadowAlpha, r.ShadowAlpha, &colors);
        take(TEXT_MASK_OUTLINE_ALPHA, a.OutlineAlpha, r.OutlineAlpha, &colors);
        take(TEXT_MASK_SHADOW_OFFSET, a.ShadowX, r.ShadowX, &colors);
        take(TEXT_MASK_SHADOW_OFFSET, a.ShadowY, r.ShadowY, &colors);
        take(TEXT_MASK_OUTLINE_WIDTH, a.OutlineX, r.OutlineX, &colors);
        take(TEXT_MASK_OUTLINE_WIDTH, a.OutlineY, r.OutlineY, &colors);
        take(TEXT_MASK_EFFECT_FLAGS, a.EffectFlags, r.EffectFlags, &colors);
        uint32_t id = c->FontId;
        uint16_t size = c->FontSize, weight = c->FontWeight;
        take(TEXT_MASK_FONT_ID, id, range->FontId, &fonts);
        take(TEXT_MASK_FONT_SIZE, size, range->FontSize, &fonts);
        take(TEXT_MASK_FONT_WEIGHT, weight, range->FontWeight, &fonts);
        // The glyph level counts as a font change because it needs the glyph built again, not just
        // recoloured.
        take(TEXT_MASK_GLYPH_LEVEL, a.GlyphLevel, r.GlyphLevel, &fonts);
        // The line height has no mask bit of its own and travels with the font size.
        if (mask & TEXT_MASK_FONT_SIZE) a.LineHeight = r.LineHeight;
        if (fonts) {
            bool remade = false;
            // Neighbouring characters mostly share a font, so the last one is kept and a new one
            // is made only when id, size or weight changes.
            if (!haveFont || id != lastId || size != lastSize || weight != lastWeight) {
                haveFont = false;
                font.Reset(CreateFontFromTable(id, size, (m_layoutFlags & TEXT_LAYOUT_VERTICAL) != 0, weight));
                if (!font.Get()) {
                    LogReport(SRC_LOC, REPORT_ERROR, L"error");
                } else if (!ReadFontMetrics(font.Get(), &metrics)) {
                    const DWORD error = GetLastError();
                    return REPORT_HR(static_cast<HRESULT>(0x80070000u | (error & 0xFFFF)));
                } else {
                    haveFont = true;
                    lastId = id;
                    lastSize = size;
                    lastWeight = weight;
                }
            }
            if (haveFont) {
                // Must come before Remake, which falls back to OwnColor when the callback has no
                // colour.
                c->OwnColor = a.TextColor;
                if (!c->Remake(font.Get(), &metrics, &a)) {
                    LogReport(SRC_LOC, REPORT_ERROR, L"error");
                    return E_FAIL;
                }
                remade = true;
            }
            if (remade) imagesChanged = true;
        } else if (colors) {
            bool remade = false;
            if (!c->RefreshColor(&a, &remade)) {
                LogReport(SRC_LOC, REPORT_ERROR, L"error");
                return E_FAIL;
            }
            if (remade) imagesChanged = true;
        }
        c->FontId = id;
        c->FontSize = size;
        c->FontWeight = weight;
    }
    m_dirty |= TEXT_DIRTY_LAYOUT;
    // The texture set is disturbed only when a glyph image was really remade.
    if (imagesChanged) MarkSetDirty();
    return S_OK;
}

// Creates the ruby characters and measures them, but does not attach them: Base stays -1 here. The
// entry keeps the range of its characters in m_rubyChars through FirstRuby and RubyCount.
HRESULT CTextField::AddRuby(const STextFieldRuby* ruby) {
    if (!ruby || !ruby->Text) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    SRubyEntry entry = {*ruby, -1, -1, 0, 0, 0};
    // The caller's text pointer is not kept, since the characters hold the codes from here on.
    entry.Record.Text = nullptr;
    m_rubyEntries.push_back(entry);
    const int32_t entryIndex = static_cast<int32_t>(m_rubyEntries.size() - 1);
    CPrivateFont font;
    TEXTMETRICW metrics;
    HRESULT hr = MakeFont(ruby->FontId, ruby->FontSize, ruby->FontWeight, &font, &metrics);
    if (FAILED(hr)) return hr;
    int32_t extentX = 0, extentY = 0;
    CRubyChar* previous = nullptr;
    for (const wchar_t* p = ruby->Text; *p; ++p) {
        CRubyChar* r = new (std::nothrow) CRubyChar;
        if (!r) return REPORT_HR(E_OUTOFMEMORY);
        m_rubyChars.push_back(r);
        SRubyEntry& e = m_rubyEntries[entryIndex];
        if (e.FirstRuby < 0) e.FirstRuby = static_cast<int32_t>(m_rubyChars.size() - 1);
        r->SetCode(*p);
        if (!r->Create(font.Get(), &metrics, &ruby->Attributes)) {
            LogReport(SRC_LOC, REPORT_ERROR, L"error");
            return E_FAIL;
        }
        r->Entry = entryIndex;
        ++e.RubyCount;
        extentX += r->GetCellWidth();
        extentY += r->GetCellHeight();
        // The last character counts with its cell and the earlier ones with their increment. Three
        // characters with cells of 10 and increments of 12 give 10, then 22, then 34, which is 12
        // + 12 + 10.
        if (previous) {
            extentX += previous->GetIncrementX() - previous->GetCellWidth();
            extentY += previous->GetIncrementY() - previous->GetCellHeight();
        }
        e.ExtentX = extentX;
        e.ExtentY = extentY;
        previous = r;
    }
    m_dirty |= TEXT_DIRTY_LAYOUT;
    MarkSetDirty();
    return S_OK;
}

HRESULT CTextField::ClearRuby() {
    for (CRubyChar* r : m_rubyChars) delete r;
    m_rubyChars.clear();
    m_rubyEntries.clear();
    m_dirty |= TEXT_DIRTY_LAYOUT;
    return S_OK;
}

HRESULT CTextField::AddLink(const void*) { return S_OK; }

HRESULT CTextField::ClearLinks() {
    if (m_item) m_item->DeleteChildren();
    m_dirty |= TEXT_DIRTY_LINKS;
    return S_OK;
}

HRESULT CTextField::SetLinkEnabled(bool enabled) {
    if (m_item) m_item->SetEnabled(enabled);
    return S_OK;
}

HRESULT CTextField::SetIndent(const STextFieldIndent* indent) {
    if (!indent) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    try {
        m_indents.emplace(indent->Paragraph, indent->Count);
    } catch (const std::bad_alloc&) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_FAIL;
    }
    m_dirty |= TEXT_DIRTY_LAYOUT;
    return S_OK;
}

HRESULT CTextField::ClearIndents() {
    m_indents.clear();
    m_dirty |= TEXT_DIRTY_LAYOUT;
    return S_OK;
}

// The index applies from this paragraph and offset until the next entry, across paragraph ends. An
// entry of -1 therefore ends a coloured stretch.
HRESULT CTextField::AddDefColorRange(const STextFieldDefColor* color) {
    if (!color) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    try {
        m_defColors.emplace(std::make_pair(color->Paragraph, color->Offset), color->ColorIndex);
    } catch (const std::bad_alloc&) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_FAIL;
    }
    m_dirty |= TEXT_DIRTY_COLORS;
    return S_OK;
}

HRESULT CTextField::ClearDefColorRanges() {
    m_defColors.clear();
    m_dirty |= TEXT_DIRTY_LAYOUT;
    return S_OK;
}

// A null callback restores the default one, so the pointer is never left null by this call.
HRESULT CTextField::SetColorCallback(TextColorCallback callback, void* context) {
    m_colorCallback = callback ? callback : DefaultColorCallback;
    m_colorContext = context;
    return S_OK;
}

// Takes ownership of the effect. Units are deleted before the effect that made them; passing the
// current effect keeps it and just gives the characters fresh units.
HRESULT CTextField::SetCharaEffect(CTextFieldCharaEffect* effect) {
    for (CChar* c : m_chars) c->SetEffectUnit(nullptr);
    if (effect != m_effect) delete m_effect;
    m_effect = effect;
    if (effect)
        for (CChar* c : m_chars) c->SetEffectUnit(effect->CreateUnit());
    return S_OK;
}

HRESULT CTextField::UpdateCharaEffects(int32_t elapsed) {
    if (!m_effect) return S_OK;
    for (CChar* c : m_chars) c->UpdateEffect(static_cast<uint32_t>(elapsed));
    return S_OK;
}

HRESULT CTextField::NotifyRevealEnd() {
    if (!m_effect) return S_OK;
    for (CChar* c : m_chars) {
        HRESULT hr = c->NotifyRevealEnd();
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    return S_OK;
}

// With all set, the field's stages are marked to run again before the set is updated.
HRESULT CTextField::UpdateTextures(bool all) {
    if (!m_textureSet) return E_VM_MISSING;
    if (all) {
        m_dirty |= TEXT_DIRTY_ALL;
        m_textureSet->MarkDirty();
    }
    HRESULT hr = m_textureSet->Update();
    return FAILED(hr) ? REPORT_HR(hr) : hr;
}

// ---- Stages -----------------------------------------------------------------------------

HRESULT CTextField::RunLayoutStage() {
    if (!(m_dirty & TEXT_DIRTY_LAYOUT)) return S_OK;
    HRESULT hr = UpdateLayout();
    if (FAILED(hr)) return REPORT_HR(hr);
    m_dirty &= ~TEXT_DIRTY_LAYOUT;
    m_dirty |= TEXT_DIRTY_LINKS | TEXT_DIRTY_PLACEMENT | TEXT_DIRTY_PLACEMENT_CHANGED | TEXT_DIRTY_BOUNDS;
    return S_OK;
}

// Walks characters and colour entries side by side, both in text order, and gives each character
// the index of the last entry at or before it. Entry (0, 1) with index 5 leaves character (0, 0)
// at -1 and gives (0, 1) and those after it 5.
HRESULT CTextField::UpdateColors() {
    HRESULT hr = RunLayoutStage();
    if (FAILED(hr)) return hr;
    if (!(m_dirty & TEXT_DIRTY_COLORS)) return S_OK;
    if (!m_defColors.empty()) {
        auto next = m_defColors.begin();
        int32_t current = -1;
        for (size_t p = 0; p < m_paragraphs.size(); ++p) {
            const SParagraph& paragraph = m_paragraphs[p];
            if (paragraph.First < 0) continue;
            uint32_t index = 0;
            for (size_t i = static_cast<size_t>(paragraph.First); i < m_chars.size() && index < paragraph.Count; ++i) {
                CChar* c = m_chars[i];
                if (c->GetCode() == 0x0A) continue;
                const std::pair<uint16_t, uint16_t> here(static_cast<uint16_t>(p), static_cast<uint16_t>(index));
                // A loop, not a single test, because an entry may lie past the end of its
                // paragraph. An entry at (0, 5) in a paragraph of two characters is taken up at
                // (1, 0).
                while (next != m_defColors.end() && !(here < next->first)) {
                    current = next->second;
                    ++next;
                }
                c->DefColorIndex = current;
                if (!c->RefreshColor(nullptr, nullptr)) return REPORT_HR(E_FAIL);
                // Ruby follows the colour of the character it annotates, including the fallback to
                // that character's own colour.
                int32_t rubyColor = c->CallColorCallback(current);
                if (rubyColor == -1) rubyColor = static_cast<int32_t>(c->OwnColor);
                for (CRubyChar* r : m_rubyChars) {
                    if (r->Base != static_cast<int32_t>(i)) continue;
                    STextCharAttributes a = r->Attributes();
                    a.TextColor = static_cast<uint32_t>(rubyColor);
                    r->SetAttributes(&a, nullptr);
                }
                ++index;
            }
        }
    }
    m_dirty &= ~TEXT_DIRTY_COLORS;
    // Recoloured glyphs have to be placed again, so the next stage may not skip them.
    m_dirty |= TEXT_DIRTY_PLACEMENT;
    MarkSetDirty();
    return S_OK;
}

HRESULT CTextField::UpdateLinks() {
    HRESULT hr = UpdateColors();
    if (FAILED(hr)) return hr;
    if (!(m_dirty & TEXT_DIRTY_LINKS)) return S_OK;
    // Link ranges are never stored (AddLink keeps none): only the old buttons go.
    if (m_item) m_item->DeleteChildren();
    m_dirty &= ~TEXT_DIRTY_LINKS;
    return S_OK;
}

// Focus and notify messages are answered with 0 here and do not reach the default handling; the
// rest is passed on.
int32_t CTextField::LinkItemProc(GsUIF::CItem* item, uint32_t message, void* param, void* data) {
    if (message == GsUIF::UIM_KILLFOCUS || message == GsUIF::UIM_SETFOCUS || message == GsUIF::UIM_NOTIFY) return 0;
    return GsUIF::DefItemProc(item, message, param, data);
}

// Joins the image and cell rectangles of characters and attached ruby, relative to the field. The
// members are written only at the end, so a failure keeps the old bounds. Text with nothing
// visible gives empty rectangles at the origin.
HRESULT CTextField::UpdateBounds() {
    HRESULT hr = UpdateLinks();
    if (FAILED(hr)) return hr;
    if (!(m_dirty & TEXT_DIRTY_BOUNDS)) return S_OK;
    bool first = true;
    RECT image = {}, cell = {};
    auto join = [&](RECT i, RECT c, int32_t x, int32_t y) {
        OffsetRect(&i, x, y);
        OffsetRect(&c, x, y);
        // The first rectangle is copied rather than joined, otherwise the zero start value would
        // pull the origin into the bounds.
        if (first) {
            image = i;
            cell = c;
            first = false;
        } else {
            PixelBlend::GetBoundingRect(&image, &image, &i);
            PixelBlend::GetBoundingRect(&cell, &cell, &c);
        }
    };
    for (CChar* c : m_chars) {
        // Control characters, line feeds among them, have no image to measure.
        if (c->GetCode() < 0x20 || c->GetCode() == 0x7F) continue;
        RECT i, r;
        if (!c->GetCharImageRect(&i) || !c->GetCellRect(&r)) return REPORT_HR(E_FAIL);
        join(i, r, c->X, c->Y);
    }
    for (CRubyChar* r : m_rubyChars) {
        if (r->Base < 0) continue;
        RECT i, c;
        if (!r->GetImageRect(&i) || !r->GetCellRect(&c)) return REPORT_HR(E_FAIL);
        join(i, c, r->X, r->Y);
    }
    m_imageBounds = image;
    m_cellBounds = cell;
    m_dirty &= ~TEXT_DIRTY_BOUNDS;
    return S_OK;
}

// Last stage: asks the texture set for room for each glyph and stores the texture index and block
// position in the character's draw record, from which the draw calls read them.
HRESULT CTextField::UpdatePlacement() {
    HRESULT hr = UpdateBounds();
    if (FAILED(hr)) return hr;
    if (!(m_dirty & TEXT_DIRTY_PLACEMENT)) return S_OK;
    if (!m_textureSet) return E_VM_MISSING;
    // A glyph that finds no room in the set is left out of the drawing; the rest of the
    // text, and every other field of the set, still draws.
    uint32_t leftOut = 0;
    auto pack = [&](CTextCharaImage* image, SCharDrawRecord* record) {
        if (!image->GetPackRequest(&record->Request)) return REPORT_HR(E_FAIL);
        HRESULT packed = m_textureSet->PackGlyph(&record->Request, &record->TextureIndex, &record->BlockX,
                                                 &record->BlockY);
        // Lack of room is not an error. The marker makes the draw calls pass over the glyph, and
        // the count feeds the warning below.
        if (packed == E_GLYPH_NO_ROOM) {
            record->TextureIndex = kGlyphNotPacked;
            ++leftOut;
            return S_OK;
        }
        return FAILED(packed) ? REPORT_HR(packed) : S_OK;
    };
    for (CChar* c : m_chars)
        if (FAILED(hr = pack(c, &c->Draw))) return hr;
    // Ruby that is not attached to a character takes up no texture space.
    for (CRubyChar* r : m_rubyChars)
        if (r->Base >= 0 && FAILED(hr = pack(r, &r->Draw))) return hr;
    if (leftOut) {
        LogReport(SRC_LOC, REPORT_WARNING, L"glyph textures full: %u of %u characters are not drawn", leftOut,
                  static_cast<uint32_t>(m_chars.size() + m_rubyChars.size()));
    }
    m_dirty &= ~TEXT_DIRTY_PLACEMENT;
    m_dirty |= TEXT_DIRTY_PLACEMENT_CHANGED;
    return S_OK;
}

// Runs all stages and tells whether placement has changed since the last call: S_OK if so, 1 if
// not. Both count as success, so a caller that cares must compare with S_OK rather than use
// SUCCEEDED. The flag is cleared by reporting it.
HRESULT CTextField::Prepare(bool all) {
    if (all) m_dirty |= TEXT_DIRTY_PLACEMENT | TEXT_DIRTY_PLACEMENT_CHANGED;
    HRESULT hr = UpdatePlacement();
    if (FAILED(hr)) return REPORT_HR(hr);
    if (m_dirty & TEXT_DIRTY_PLACEMENT_CHANGED) {
        m_dirty &= ~TEXT_DIRTY_PLACEMENT_CHANGED;
        return S_OK;
    }
    return 1;
}

// ---- Drawing ----------------------------------------------------------------------------

void CTextField::AddCharToRenderer(CChar* c, uint32_t opacity) {
    SCharTransform t = {0, 0, 1.0f, 1.0f, 0.0f};
    if (c->Effect) c->Effect->Apply(&t);
    if (c->Draw.TextureIndex == kGlyphNotPacked) return;
    CVTexture* texture = m_textureSet->GetTexture(c->Draw.TextureIndex);
    if (!texture) return;
    m_renderer.AddChar(static_cast<float>(c->X + t.Dx + m_x), static_cast<float>(c->Y + t.Dy + m_y),
                       c->GetCellWidth() * 0.5f, c->GetCellHeight() * 0.5f, t.ScaleX, t.ScaleY, t.Angle, c, &c->Draw,
                       texture, c->Draw.BlockX, c->Draw.BlockY, opacity);
}

// Ruby has no effect unit, so it is added with unit scale and no rotation and stays still while
// its base character moves.
void CTextField::AddRubyToRenderer(CRubyChar* r, uint32_t opacity) {
    if (r->Draw.TextureIndex == kGlyphNotPacked) return;
    CVTexture* texture = m_textureSet->GetTexture(r->Draw.TextureIndex);
    if (!texture) return;
    m_renderer.AddChar(static_cast<float>(r->X + m_x), static_cast<float>(r->Y + m_y), 0.0f, 0.0f, 1.0f, 1.0f, 0.0f,
                       r, &r->Draw, texture, r->Draw.BlockX, r->Draw.BlockY, opacity);
}

// The texture set is updated first, because the draw records read afterwards hold texture indices
// and block positions. Opacity is limited to 255.
HRESULT CTextField::Draw(uint32_t opacity) {
    if (!m_textureSet) return E_VM_MISSING;
    HRESULT hr = m_textureSet->Update();
    if (FAILED(hr)) return REPORT_HR(hr);
    m_renderer.Reset();
    const uint32_t o = std::min<uint32_t>(opacity, 255);
    for (CChar* c : m_chars) AddCharToRenderer(c, o);
    for (CRubyChar* r : m_rubyChars)
        if (r->Base >= 0) AddRubyToRenderer(r, o);
    if (!m_target) return E_VM_MISSING;
    hr = m_renderer.Flush(m_target, nullptr);
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

// Draws the first characters of one line, as needed to reveal text step by step: count 3 on a line
// of 10 draws three characters and the ruby attached to them. A line that does not exist draws
// nothing and succeeds.
HRESULT CTextField::DrawLine(uint32_t line, uint32_t count, uint32_t opacity) {
    if (!m_textureSet) return E_VM_MISSING;
    HRESULT hr = m_textureSet->Update();
    if (FAILED(hr)) return REPORT_HR(hr);
    if (line >= m_lines.size()) return S_OK;
    // Scratch marks the characters drawn in this call, so marks from an earlier call must go
    // first. The ruby loop below relies on them.
    for (CChar* c : m_chars) c->Scratch = 0;
    m_renderer.Reset();
    const uint32_t o = std::min<uint32_t>(opacity, 255);
    const SLine& l = m_lines[line];
    const uint32_t n = std::min(count, l.Count);
    uint32_t added = 0;
    // An empty line may have a First of -1, which would become a huge index when cast.
    for (size_t i = static_cast<size_t>(std::max(l.First, 0)); i < m_chars.size() && added < n; ++i) {
        CChar* c = m_chars[i];
        if (c->GetCode() == 0x0A) continue;
        AddCharToRenderer(c, o);
        c->Scratch = 1;
        ++added;
    }
    for (CRubyChar* r : m_rubyChars)
        if (r->Base >= 0 && m_chars[static_cast<size_t>(r->Base)]->Scratch) AddRubyToRenderer(r, o);
    if (!m_target) return E_VM_MISSING;
    hr = m_renderer.Flush(m_target, nullptr);
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

// Bounds are relative to the field unless screen is set, which adds the field position. Updating
// the set first keeps stale bounds from being returned.
HRESULT CTextField::GetImageRect(RECT* rect, bool screen) {
    if (!rect) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    if (!m_textureSet) return E_VM_MISSING;
    HRESULT hr = m_textureSet->Update();
    if (FAILED(hr)) return REPORT_HR(hr);
    *rect = m_imageBounds;
    if (screen) OffsetRect(rect, m_x, m_y);
    return S_OK;
}

HRESULT CTextField::GetCellRect(RECT* rect, bool screen) {
    if (!rect) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    if (!m_textureSet) return E_VM_MISSING;
    HRESULT hr = m_textureSet->Update();
    if (FAILED(hr)) return REPORT_HR(hr);
    *rect = m_cellBounds;
    if (screen) OffsetRect(rect, m_x, m_y);
    return S_OK;
}

// Gives the box of the last character of the last line, relative to the field. It spans the
// advance and the line height rather than the glyph image, so its right edge is where following
// text would continue. With an empty last line the rectangle is zero and the call still succeeds.
HRESULT CTextField::GetLastCharRect(RECT* rect) {
    if (!rect) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    if (!m_textureSet) return E_VM_MISSING;
    HRESULT hr = m_textureSet->Update();
    if (FAILED(hr)) return REPORT_HR(hr);
    *rect = {};
    if (m_lines.empty() || m_lines.back().Count == 0) return S_OK;
    const SLine& l = m_lines.back();
    const CChar* last = nullptr;
    uint32_t seen = 0;
    for (size_t i = static_cast<size_t>(l.First); i < m_chars.size() && seen < l.Count; ++i) {
        if (m_chars[i]->GetCode() == 0x0A) continue;
        last = m_chars[i];
        ++seen;
    }
    if (!last) return S_OK;
    rect->left = last->X + last->GetCellShiftX();
    rect->top = last->Y + last->GetCellShiftY();
    rect->right = rect->left + last->GetAdvance();
    rect->bottom = rect->top + last->GetLineHeight();
    return S_OK;
}

// Counts characters without line feeds, from the lines of the last layout; it does not run a new
// one.
int32_t CTextField::GetLineLength(uint32_t line) const {
    if (line >= m_lines.size()) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return -1;
    }
    return static_cast<int32_t>(m_lines[line].Count);
}

// Breaks the text afresh into a local list, so the result does not depend on m_lines being
// current. An unknown line has extent 0.
int32_t CTextField::GetLineExtent(uint32_t line) {
    std::vector<SLayoutLine> lines;
    int32_t total = 0;
    BreakHorizontal(&lines, &total);
    return line < lines.size() ? lines[line].Width : 0;
}

// Copies the draw records of a line and of its ruby. Each count goes in as the capacity of its
// array and comes out as the number copied, so an array without a count is refused.
HRESULT CTextField::GetLineQuads(uint32_t line, uint32_t* count, SCharDrawRecord* quads, uint32_t* rubyCount,
                                 SCharDrawRecord* rubyQuads) {
    if ((quads && !count) || (rubyQuads && !rubyCount) || (!count && !quads && !rubyCount && !rubyQuads)) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    uint32_t filled = 0, rubyFilled = 0;
    if (line < m_lines.size()) {
        const SLine& l = m_lines[line];
        const uint32_t limit = count ? *count : 0;
        std::vector<int32_t> members;
        uint32_t seen = 0;
        for (size_t i = static_cast<size_t>(std::max(l.First, 0)); i < m_chars.size() && seen < l.Count; ++i) {
            if (m_chars[i]->GetCode() == 0x0A) continue;
            ++seen;
            // Records the whole line, even characters beyond the capacity. With room for 2 of 5
            // characters, ruby on any of the five is still found.
            members.push_back(static_cast<int32_t>(i));
            if (quads && filled < limit) quads[filled++] = m_chars[i]->Draw;
        }
        const uint32_t rubyLimit = rubyCount ? *rubyCount : 0;
        for (CRubyChar* r : m_rubyChars) {
            if (std::find(members.begin(), members.end(), r->Base) == members.end()) continue;
            if (rubyQuads && rubyFilled < rubyLimit) rubyQuads[rubyFilled++] = r->Draw;
        }
    }
    if (count) *count = filled;
    if (rubyCount) *rubyCount = rubyFilled;
    return S_OK;
}

HRESULT CTextField::DetachTextures() {
    if (!m_textureSet) return S_OK;
    return m_textureSet->DetachField(this);
}

// Returns the index in m_chars of the character n places after the offset, or -1 when the text
// ends first. Line feeds do not count and paragraph ends are crossed: with paragraphs {0, 2} and
// {3, 1}, paragraph 0, offset 1 and n 1 give 3.
int32_t CTextField::FindChar(uint32_t paragraph, uint32_t offset, uint32_t n) const {
    if (paragraph >= m_paragraphs.size() || m_paragraphs[paragraph].First < 0) return -1;
    const SParagraph& p = m_paragraphs[paragraph];
    size_t i = static_cast<size_t>(p.First) + std::min(offset, p.Count);
    for (uint32_t step = 0; i < m_chars.size(); ++i) {
        if (m_chars[i]->GetCode() == 0x0A) continue;
        if (step++ == n) return static_cast<int32_t>(i);
    }
    return -1;
}
