/*
 * Reveals story text a character at a time and runs a scrolling line of information, both on top
 * of text fields. In CAdvText, Init comes first; SetText then appends records to the field, lays
 * them out and notes each line's length. Update moves the pair m_line and m_shown through those
 * lengths, Draw shows the text up to that point, and Finish ends the reveal. CScrollInfoText has
 * its own field and texture set and keeps two things going in Update: a fade and an endless
 * scroll.
 */
#include "Common/TextControl/AdvText.h"

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <new>
#include <vector>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Lib/app/ByteOrder.h"
#include "Lib/app/Report.h"
#include "Lib/user/VekBinaryTextScript.h"

namespace {

constexpr uint32_t kConvertedUnits = 1024;  // code units of one converted record
constexpr uint32_t kWorkingUnits = 2048;    // code units of one appended text

// Takes the caller's location, so the report names the check that failed and not this helper.
HRESULT Missing(const SSourceLocation& loc) { return LogReportHr(E_VM_MISSING, loc, REPORT_ERROR, L"error"); }

}  // namespace

// Clears just the three decoration flags and the glyph level; the other effect flags stay. Null is
// accepted and handed back.
STextCharAttributes* StripDecorations(STextCharAttributes* attributes) {
    if (!attributes) return nullptr;
    attributes->EffectFlags &= ~(TEXT_EFFECT_SHADOW | TEXT_EFFECT_OUTLINE | TEXT_EFFECT_RING);
    attributes->GlyphLevel = 0;
    return attributes;
}

// ==== CAdvText ================================================================================

CAdvText::CAdvText()
    : m_flags(0),
      m_x(0),
      m_y(0),
      m_lineCount(0),
      m_line(0),
      m_shown(0),
      m_remainder(0),
      m_feedTime(0),
      m_startDelay(0),
      m_mode(ADV_REVEAL_LINES),
      m_layoutMask(56),
      m_opacity(256),
      m_addedCount(0),
      m_key(-1),
      m_textureSet(nullptr),
      m_defaultsCallback(nullptr),
      m_attributesCallback(nullptr),
      m_colorCallback(nullptr),
      m_context(nullptr),
      m_state(ADV_TEXT_STATE_NONE) {}

CAdvText::~CAdvText() { Release(); }

HRESULT CAdvText::Init(uint32_t maxLines, bool flag, GsUIF::CControl* control, GsUIF::CItem* parent, uint16_t layer,
                       CTextFieldCharTextureBuffer* textureSet, AdvTextDefaultsCallback defaultsCallback,
                       AdvTextCharAttributesCallback attributesCallback, TextColorCallback colorCallback,
                       void* context) {
    // The colour callback and the context are not checked, so they may be null; the other two
    // callbacks are needed for each text.
    if (maxLines == 0 || !textureSet || !defaultsCallback || !attributesCallback) {
        return LogReportHr(E_INVALIDARG, SRC_LOC, REPORT_ERROR, L"error");
    }
    // Lets Init be called again: the field leaves its former texture set before a new set is
    // stored.
    Release();
    m_textureSet = textureSet;
    HRESULT hr = m_field.Create(&g_Graphics, control, parent, layer);
    if (FAILED(hr)) return REPORT_HR(hr);
    if (FAILED(hr = textureSet->AttachField(&m_field))) return REPORT_HR(hr);
    // The position outlives Release, so one set before Init is applied to the new field.
    m_field.SetPosition(m_x, m_y);
    if (maxLines != m_lineLengths.size()) {
        std::vector<uint32_t>().swap(m_lineLengths);
        try {
            // The size of this vector is the line limit: SetText refuses a text that lays out into
            // more lines than maxLines.
            m_lineLengths.assign(maxLines, 0);
        } catch (const std::bad_alloc&) {
            return LogReportHr(E_OUTOFMEMORY, SRC_LOC, REPORT_ERROR, L"error");
        }
    }
    m_flags = 0;
    m_startDelay = 0;
    m_addedCount = 0;
    m_field.ClearText();
    if (flag) m_flags |= ADV_TEXT_INIT_FLAG;
    m_defaultsCallback = defaultsCallback;
    m_attributesCallback = attributesCallback;
    m_colorCallback = colorCallback;
    m_context = context;
    m_field.SetColorCallback(colorCallback, context);
    // Set as the last step. Release has cleared it, so a failure further up leaves it clear and
    // SetText refuses to work.
    m_flags |= ADV_TEXT_INITIALISED;
    return S_OK;
}

void CAdvText::Release() {
    // The texture set is borrowed: the field is detached from it while the field still exists, and
    // then the pointer is just dropped.
    if (m_textureSet) m_textureSet->DetachField(&m_field);
    m_textureSet = nullptr;
    m_field.Release();
    // Swapping with an empty vector gives the memory back, which clear() would not do.
    std::vector<uint32_t>().swap(m_lineLengths);
    m_lineCount = 0;
    m_flags &= ~ADV_TEXT_INITIALISED;
}

HRESULT CAdvText::FetchDefaults(SAdvTextSystemDefaults* system, SAdvTextDefaults* defaults) {
    if (!m_defaultsCallback) return Missing(SRC_LOC);
    *system = {};
    *defaults = {};
    // Both structures were zeroed just before, so whatever the callback leaves alone reads as 0
    // and not as leftover stack data.
    HRESULT hr = m_defaultsCallback(system, defaults, m_context);
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

// Appends to the text already in the field, starting at byte b of record s, and starts the reveal
// with t as the time for each character. The reveal goes on from m_line and m_shown as they stand;
// Clear sets them back to the beginning. With t at 0 everything is shown at once.
HRESULT CAdvText::SetText(int32_t key, uint32_t n, const uint8_t* records, uint32_t s, uint32_t b, uint32_t t,
                          const SAdvTextRanges* ranges) {
    if (!records || n == 0) return LogReportHr(E_INVALIDARG, SRC_LOC, REPORT_ERROR, L"error");
    if (!(m_flags & ADV_TEXT_INITIALISED)) return Missing(SRC_LOC);
    m_field.SetPosition(m_x, m_y);
    m_key = key;
    SAdvTextSystemDefaults system;
    SAdvTextDefaults defaults;
    HRESULT hr = FetchDefaults(&system, &defaults);
    if (FAILED(hr)) return hr;
    if (FAILED(hr = AddLines(false, &system, &defaults, n, records, s, b, ranges, true))) return hr;

    // Layout runs now, because the reveal counts in laid-out lines and their number and lengths
    // are known only afterwards.
    if (FAILED(hr = m_field.RunLayoutStage())) return REPORT_HR(hr);
    const uint32_t lines = static_cast<uint32_t>(m_field.GetLines().size());
    if (lines > m_lineLengths.size()) return LogReportHr(E_FAIL, SRC_LOC, REPORT_ERROR, L"error");
    m_lineCount = lines;
    for (uint32_t i = 0; i < lines; ++i) m_lineLengths[i] = static_cast<uint32_t>(m_field.GetLineLength(i));

    m_feedTime = t;
    m_state = ADV_TEXT_STATE_REVEALING;
    if (t == 0) {
        // One past the last line, so the line-by-line branch of Draw treats each line as complete.
        m_line = lines;
        m_shown = lines ? m_lineLengths[lines - 1] : 0;
        m_flags |= ADV_TEXT_REVEAL_DONE;
        m_state = ADV_TEXT_STATE_DONE;
    }
    // Advance uses up two of its calls on this before the first character appears; the delay
    // counts calls, not milliseconds.
    m_startDelay = 2;
    // Links stay without input during the reveal; Finish turns them on.
    SetLinkInputEnabled(false);
    return S_OK;
}

// Converts one record's bytes into at most kConvertedUnits code units (zero-terminated).
// A longer record keeps the characters that fit and is reported, never dropped whole.
static void ConvertRecord(const uint8_t* bytes, uint32_t length, uint32_t record, wchar_t* converted) {
    converted[0] = 0;
    if (length == 0) return;
    // Every byte gives at most one code unit; the first kConvertedUnits + 1 characters are
    // enough to tell whether the record fits.
    std::vector<wchar_t> all(std::min<uint32_t>(length, 2 * (kConvertedUnits + 1)) + 1);
    // In code page 932 a character takes one or two bytes, so 2 * 1025 = 2050 bytes hold at least
    // 1025 characters, one more than fits. A record of 3000 bytes is therefore read only up to
    // byte 2050.
    const int limit = static_cast<int>(std::min<uint32_t>(length, 2 * (kConvertedUnits + 1)));
    int units = MultiByteToWideChar(932, 0, reinterpret_cast<const char*>(bytes), limit, all.data(),
                                    static_cast<int>(all.size()));
    // The output was set to an empty string at the top, so a record that fails to convert becomes
    // an empty line and the records after it are still added.
    if (units <= 0) {
        LogReport(SRC_LOC, REPORT_ERROR, L"record %u: conversion failed (error %lu)", record, GetLastError());
        return;
    }
    if (static_cast<uint32_t>(units) > kConvertedUnits) {
        LogReport(SRC_LOC, REPORT_ERROR, L"record %u: text of %u bytes cut at %u characters", record, length,
                  kConvertedUnits);
        units = static_cast<int>(kConvertedUnits);
    }
    std::copy(all.begin(), all.begin() + units, converted);
    // With an explicit byte count MultiByteToWideChar writes no terminator, so it is added here;
    // the caller's buffer has one unit more than kConvertedUnits for it.
    converted[units] = 0;
}

HRESULT CAdvText::AddLines(bool vertical, const SAdvTextSystemDefaults* system, const SAdvTextDefaults* defaults,
                           uint32_t n, const uint8_t* records, uint32_t s, uint32_t b, const SAdvTextRanges* ranges,
                           bool append) {
    if (!system || !defaults || !records || n == 0) return LogReportHr(E_INVALIDARG, SRC_LOC, REPORT_ERROR, L"error");
    // An s equal to n is accepted: the loop then appends nothing.
    if (s > n) {
        LogReport(SRC_LOC, REPORT_ERROR, L"追加オフセットが範囲外です。\n:line=%u, offset=%u\n", n, s);
        return E_INVALIDARG;
    }
    // m_addedCount sums the units appended since the last completed reveal, so the first addition
    // after one starts again from 0.
    if (m_flags & ADV_TEXT_REVEAL_DONE) {
        m_addedCount = 0;
        m_flags &= ~ADV_TEXT_REVEAL_DONE;
    }
    STextFieldString string;
    HRESULT hr = PrepareString(vertical, system, defaults, &string);
    if (FAILED(hr)) return hr;
    if (m_flags & ADV_TEXT_NO_DECORATIONS) {
        StripDecorations(&string.Attributes);
        m_flags |= ADV_TEXT_WAS_UNDECORATED;
    } else {
        m_flags &= ~ADV_TEXT_WAS_UNDECORATED;
    }
    if (!append) {
        m_field.ClearText();
        m_addedCount = 0;
    }

    // Records are walked by their length words; none may run past the next.
    const uint8_t* record = records;
    // A record is a four-byte length followed by that many bytes. With lengths 5 and 3 the first
    // record starts at 0, the second at 9 and the third at 16.
    for (uint32_t i = 0; i < s; ++i) record += 4 + ByteOrder::GetU32(record);
    uint32_t width = 0;
    uint32_t added = 0;
    for (uint32_t i = s; i < n; ++i) {
        const uint32_t length = ByteOrder::GetU32(record);
        const uint8_t* bytes = record + 4;
        uint32_t skip = 0;
        if (i == s) {
            // The byte offset applies to the first record used and must lie within it. An offset
            // equal to the length is allowed and leaves an empty rest.
            if (length < b) {
                LogReport(SRC_LOC, REPORT_ERROR, L"追加オフセットが範囲外です。\n:char=%u, offset=%u\n", length, b);
                return E_FAIL;
            }
            // The width of the skipped bytes goes to the range buffers together with s, as the
            // point where the added part begins. A negative result counts as 0.
            const int32_t w = GetBinaryTextWidthN(bytes, b);
            width = w > 0 ? static_cast<uint32_t>(w) : 0;
            skip = b;
        }
        wchar_t converted[kConvertedUnits + 1] = {};
        ConvertRecord(bytes + skip, length - skip, i, converted);
        wchar_t text[kWorkingUnits + 2] = {};
        // A zero character inside the record ends its text here.
        const size_t units = wcsnlen(converted, kConvertedUnits);
        std::copy(converted, converted + units, text);
        size_t total = units;
        // The line break separates records and does not follow the last one: three records of two
        // characters each add 3 + 3 + 2 = 8 units.
        if (i + 1 < n) text[total++] = L'\n';
        text[total] = 0;
        string.Text = text;
        if (FAILED(hr = m_field.AppendText(&string))) return REPORT_HR(hr);
        added += static_cast<uint32_t>(total);
        record = bytes + length;
    }
    if (FAILED(hr = ApplyRangeBuffers(system, defaults, ranges, &string, s, width))) return hr;
    // Counted only after the ranges have been applied too, so a failed call leaves the sum as it
    // was.
    m_addedCount += added;
    return S_OK;
}

HRESULT CAdvText::PrepareString(bool vertical, const SAdvTextSystemDefaults* system, const SAdvTextDefaults* defaults,
                                STextFieldString* string) {
    m_field.SetLineSpace(defaults->LineSpace);
    m_field.SetCharSpace(defaults->CharSpace);
    *string = {};
    m_field.SetLayoutFlags(vertical ? TEXT_LAYOUT_VERTICAL : 0);
    string->Alignment = m_layoutMask;
    if (defaults->AlignmentOverride & TEXT_ALIGN_INLINE) {
        // Replaces just the bits under 0x13 and keeps the rest of the layout mask. With the mask
        // at 56 (0x38), 0x28 remains, and an override that has 0x02 among those bits gives 0x2A.
        string->Alignment = (string->Alignment & ~0x13u) | (defaults->AlignmentOverride & 0x13u);
    }
    if (!m_attributesCallback) return LogReportHr(E_VM_MISSING, {"Common/TextControl/AdvText.h", 0}, REPORT_ERROR, L"error");
    HRESULT hr = m_attributesCallback(&string->Attributes, system, defaults, m_context);
    if (FAILED(hr)) return REPORT_HR(hr);
    // Added after the callback has filled the attributes, so that the callback cannot overwrite
    // it.
    if (vertical) string->Attributes.EffectFlags |= TEXT_EFFECT_TURNED;
    string->FontId = defaults->FontId;
    string->FontSize = static_cast<uint16_t>(defaults->FontSize);
    string->FontWeight = defaults->FontWeight;
    return S_OK;
}

HRESULT CAdvText::ApplyRangeBuffers(const SAdvTextSystemDefaults* system, const SAdvTextDefaults* defaults,
                                    const SAdvTextRanges* ranges, STextFieldString* string, uint32_t p0, uint32_t o0) {
    // The set of ranges and each buffer in it are optional. They work on text already in the
    // field, so this has to follow the appending.
    if (ranges) {
        if (ranges->Fonts) {
            const STextFontDefaults fonts = {defaults->GlyphLevel,   defaults->FontSize,    system->FontSize,
                                             defaults->TextColor,    system->TextColor,     defaults->ShadowColor,
                                             system->ShadowColor};
            ranges->Fonts->Apply(&m_field, p0, o0, &fonts);
        }
        if (ranges->Ruby) {
            // This changes the caller's string. AddLines has appended its text by then, so the
            // main text keeps its own size.
            string->FontSize = defaults->RubyFontSize;
            ranges->Ruby->Apply(&m_field, p0, o0, defaults->FontId, defaults->RubyFontSize, 600, &string->Attributes);
        }
        if (ranges->Links) ranges->Links->Apply(&m_field, p0, o0);
        if (ranges->Indents) ranges->Indents->Apply(&m_field, p0, o0);
        if (ranges->DefColors) ranges->DefColors->Apply(&m_field, p0, o0);
    }
    // The glyphs are packed when the text is first drawn or measured: a window that sets its
    // name and its message packs the set once.
    return S_OK;
}

// With m_line and m_shown at 0, Draw shows nothing, even though m_lineCount keeps its value.
void CAdvText::Clear() {
    m_field.ClearText();
    m_line = 0;
    m_shown = 0;
    m_remainder = 0;
    m_addedCount = 0;
}

HRESULT CAdvText::Update(uint32_t elapsed) {
    // The character effects move on in each state, also when the reveal is paused or complete.
    m_field.UpdateCharaEffects(static_cast<int32_t>(elapsed));
    switch (m_state) {
        case ADV_TEXT_STATE_REVEALING: Advance(elapsed); break;
        default: break;  // nothing to do while idle or complete
    }
    return S_OK;
}

void CAdvText::Advance(uint32_t elapsed) {
    if (m_flags & ADV_TEXT_PAUSED) return;
    // This mode skips the start delay and the feed time: the first call that is not paused ends
    // the reveal.
    if (m_mode == ADV_REVEAL_AT_ONCE) {
        Finish();
        return;
    }
    if (m_startDelay > 0) {
        --m_startDelay;
        return;
    }
    // Time is saved up and spent in steps of f. With 10 left over, 65 elapsed and f at 30 there
    // are 75: two characters appear and 15 are kept.
    uint32_t acc = m_remainder + elapsed;
    const uint32_t f = m_feedTime;
    if (f == 0) {  // no feed time: everything in one step
        Finish();
        m_remainder = 0;
        return;
    }
    if (m_mode == ADV_REVEAL_TOGETHER) {
        while (acc >= f) {
            ++m_shown;
            acc -= f;
            uint32_t complete = 0;
            // Counts the lines that m_shown has passed. With lengths 3 and 5 the count reaches two
            // when m_shown is 6, so the reveal ends one step after the last character of the
            // longest line.
            for (uint32_t i = 0; i < m_lineCount; ++i) complete += m_lineLengths[i] < m_shown ? 1 : 0;
            if (complete >= m_lineCount) {
                Finish();
                break;
            }
        }
    } else {
        while (acc >= f) {
            ++m_shown;
            acc -= f;
            // The step that runs past a line shows the first character of the next, so no time is
            // lost at a break. With lengths 2 and 3, m_shown goes 1, 2 and then 1 on the second
            // line; there a count of 4 ends the reveal. An empty line takes one step.
            if (m_line >= m_lineCount || m_shown > m_lineLengths[m_line]) {
                if (m_line + 1 < m_lineCount) {
                    ++m_line;
                    m_shown = 1;
                } else {
                    Finish();
                    break;
                }
            }
        }
    }
    // Keeping the rest makes the speed independent of how the time is cut into frames.
    m_remainder = acc;
}

// Returns 0 when it ended a running reveal, 1 when none was running, and a failure code when the
// field refuses the end notice. In that last case the state is not changed, so the reveal is still
// running. Links are enabled in each case, and a failure to do so is only reported.
int CAdvText::Finish() {
    HRESULT hr = m_field.SetLinkEnabled(true);
    if (FAILED(hr)) REPORT_HR(hr);
    if (FAILED(hr = m_field.NotifyRevealEnd())) return REPORT_HR(hr);
    if (m_state != ADV_TEXT_STATE_REVEALING) return 1;
    if (m_lineCount) {
        m_line = m_lineCount - 1;
        // When the lines grow together, one count serves all of them, so the largest value stands
        // for whole lines; otherwise the last line's own length is enough.
        m_shown = m_mode == ADV_REVEAL_TOGETHER ? 0xFFFFFFFFu : m_lineLengths[m_line];
    } else {
        m_line = 0;
        m_shown = 0;
    }
    m_flags |= ADV_TEXT_REVEAL_DONE;
    m_state = ADV_TEXT_STATE_DONE;
    return 0;
}

HRESULT CAdvText::SetRevealPosition(uint32_t line, uint32_t character) {
    if (line == 0 || character == 0) return LogReportHr(E_INVALIDARG, SRC_LOC, REPORT_ERROR, L"error");
    if (m_state != ADV_TEXT_STATE_REVEALING) return LogReportHr(E_VM_WRONG_THREAD, SRC_LOC, REPORT_ERROR, L"error");
    if (line - 1 >= m_lineCount) {
        Finish();
        return S_OK;
    }
    SetItemEnabled(false);
    m_line = line - 1;
    m_shown = std::min(character - 1, m_lineLengths[m_line]);
    m_remainder = 0;
    return S_OK;
}

HRESULT CAdvText::Draw() {
    // Equal values are valid: m_line stands one past the last line after a SetText without feed
    // time.
    if (m_line > m_lineCount) return LogReportHr(E_FAIL, SRC_LOC, REPORT_ERROR, L"error");
    if (m_mode == ADV_REVEAL_TOGETHER) {
        if (m_shown != 0) {
            for (uint32_t i = 0; i < m_lineCount; ++i) m_field.DrawLine(i, m_shown, m_opacity);
        }
        return S_OK;
    }
    // Lines before the current one are drawn without a limit, and the current one up to m_shown.
    // If m_line is past the last line, the loop has drawn everything.
    for (uint32_t i = 0; i < m_line && i < m_lineCount; ++i) m_field.DrawLine(i, 0xFFFFFFFFu, m_opacity);
    if (m_shown != 0 && m_line < m_lineCount) m_field.DrawLine(m_line, m_shown, m_opacity);
    return S_OK;
}

HRESULT CAdvText::GetEndRect(RECT* rect) {
    if (!rect) return LogReportHr(E_INVALIDARG, SRC_LOC, REPORT_ERROR, L"error");
    HRESULT hr = m_field.GetLastCharRect(rect);
    if (FAILED(hr)) return REPORT_HR(hr);
    // The field gives the rectangle relative to itself; adding its position makes it fit the
    // coordinates the text is placed in.
    OffsetRect(rect, m_field.GetX(), m_field.GetY());
    return S_OK;
}

HRESULT CAdvText::SetRevealMode(uint32_t mode) {
    if (mode > ADV_REVEAL_TOGETHER) return LogReportHr(E_INVALIDARG, SRC_LOC, REPORT_ERROR, L"error");
    m_mode = static_cast<uint8_t>(mode);
    return S_OK;
}

HRESULT CAdvText::SetLayoutMask(uint32_t mask) {
    // The mask has six bits, so 63 is the largest value. It is read when a string is prepared, so
    // text already in the field does not change.
    if (mask >= 64) return LogReportHr(E_INVALIDARG, SRC_LOC, REPORT_ERROR, L"error");
    m_layoutMask = static_cast<uint16_t>(mask);
    return S_OK;
}

HRESULT CAdvText::SetPositionPoint(const POINT* point) {
    if (!point) return LogReportHr(E_INVALIDARG, SRC_LOC, REPORT_ERROR, L"error");
    SetPosition(point->x, point->y);
    return S_OK;
}

HRESULT CAdvText::GetPosition(POINT* point) const {
    if (!point) return LogReportHr(E_INVALIDARG, SRC_LOC, REPORT_ERROR, L"error");
    point->x = m_x;
    point->y = m_y;
    return S_OK;
}

void CAdvText::SetItemEnabled(bool enabled) {
    // A field without an item is passed over silently.
    if (m_field.GetItem()) m_field.GetItem()->SetEnabled(enabled);
}

HRESULT CAdvText::SetLinkInputEnabled(bool enabled) {
    HRESULT hr = m_field.SetLinkEnabled(enabled);
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}

void CAdvText::ClearPause() {
    m_flags &= ~ADV_TEXT_PAUSED;
    SetItemEnabled(false);
}

void CAdvText::SetDecorationsSuppressed(bool on) {
    // Just notes the wish. It takes effect at the next AddLines or RefreshAttributes, and
    // ADV_TEXT_WAS_UNDECORATED then records which way the text was treated.
    m_flags = on ? (m_flags | ADV_TEXT_NO_DECORATIONS) : (m_flags & ~ADV_TEXT_NO_DECORATIONS);
}

// Brings text already in the field in line with the current defaults without adding it again. With
// no lines, just the position is updated.
HRESULT CAdvText::RefreshAttributes(bool rebuild) {
    m_field.SetPosition(m_x, m_y);
    if (m_lineCount == 0) return S_OK;
    SAdvTextSystemDefaults system;
    SAdvTextDefaults defaults;
    HRESULT hr = FetchDefaults(&system, &defaults);
    if (FAILED(hr)) return hr;
    STextCharAttributeRange range = {};
    range.Paragraph = 0;
    range.Offset = 0;
    // From paragraph 0, offset 0, the largest count stands for the whole text.
    range.Count = 0xFFFFFFFFu;
    InitTextCharAttributes(&range.Attributes);
    if (m_attributesCallback) {
        // A callback that fails or is missing is reported but does not stop the refresh; the
        // attributes then go on as they stand.
        if (FAILED(hr = m_attributesCallback(&range.Attributes, &system, &defaults, m_context))) REPORT_HR(hr);
    } else {
        Missing(SRC_LOC);
    }
    // Limits the change to the effect flags and the glyph level, so colours and other attributes
    // already given to parts of the text are kept.
    range.Mask = TEXT_MASK_EFFECT_FLAGS | TEXT_MASK_GLYPH_LEVEL;
    if (m_flags & ADV_TEXT_NO_DECORATIONS) {
        StripDecorations(&range.Attributes);
        m_flags |= ADV_TEXT_WAS_UNDECORATED;
    } else {
        m_flags &= ~ADV_TEXT_WAS_UNDECORATED;
    }
    if (FAILED(hr = m_field.ApplyCharAttributes(&range))) return REPORT_HR(hr);
    if (rebuild && FAILED(hr = m_field.UpdateTextures(true))) return REPORT_HR(hr);
    return S_OK;
}

// Number 0 removes the effect, and 1 to 6 create one. Once the field has accepted it, no pointer
// is kept here; if the field refuses it, it still belongs to this method and is deleted.
HRESULT CAdvText::SetCharEffect(uint32_t number) {
    if (number > 6) return LogReportHr(E_INVALIDARG, SRC_LOC, REPORT_ERROR, L"error");
    if (number == 0) return m_field.SetCharaEffect(nullptr);
    CTextFieldCharaEffect* effect = CreateCharEffect(number);
    if (!effect) return LogReportHr(E_OUTOFMEMORY, SRC_LOC, REPORT_ERROR, L"error");
    HRESULT hr = m_field.SetCharaEffect(effect);
    if (FAILED(hr)) {
        delete effect;
        return REPORT_HR(hr);
    }
    return S_OK;
}

// ==== CScrollInfoText =========================================================================

namespace {
// Four pixels below the upper edge of the strip at 688 to which Draw limits its output.
constexpr int32_t kTickerY = 692;
}

CScrollInfoText::CScrollInfoText() : m_state(0), m_alpha(0), m_visible(0), m_tween(), m_offset(0), m_period(0), m_delay(0) {}

CScrollInfoText::~CScrollInfoText() {
    m_alpha = 255;
    m_textureSet.DetachField(&m_field);
    m_field.Release();
    m_textureSet.Release();
}

HRESULT CScrollInfoText::Create() {
    Release();
    const UINT edges[1] = {256};
    HRESULT hr = m_textureSet.Create(&g_Graphics, 1, edges);
    if (FAILED(hr)) return REPORT_HR(hr);
    if (FAILED(hr = m_field.Create(&g_Graphics, nullptr, nullptr, 0))) return REPORT_HR(hr);
    if (FAILED(hr = m_textureSet.AttachField(&m_field))) return REPORT_HR(hr);
    m_alpha = 255;
    return S_OK;
}

void CScrollInfoText::Release() {
    m_alpha = 255;
    // The field leaves the texture set before either of them is released.
    m_textureSet.DetachField(&m_field);
    m_field.Release();
    m_textureSet.Release();
    m_offset = 0;
    m_period = 0;
    m_delay = 0;
    m_state = 0;
}

// Shows the line at once: state 0 also stops a fade under way from changing m_alpha again.
void CScrollInfoText::Show() {
    m_alpha = 255;
    m_state = 0;
    m_visible = 1;
}

void CScrollInfoText::Hide() {
    m_alpha = 0;
    m_state = 0;
}

// 0 is rest, 1 begins a fade-in and 3 a fade-out. Update moves on to 2 and 4 by itself after
// starting the tween that those states read.
HRESULT CScrollInfoText::SetState(uint32_t state) {
    if (state > 4) return LogReportHr(E_INVALIDARG, SRC_LOC, REPORT_ERROR, L"error");
    m_state = state;
    return S_OK;
}

HRESULT CScrollInfoText::SetText(const wchar_t* text) {
    if (!text) return m_field.ClearText();
    STextFieldString string;
    InitTextFieldString(&string);
    string.Text = text;
    string.FontId = 0;
    string.FontSize = 20;
    InitTextCharAttributes(&string.Attributes);
    string.Alignment = 56;
    HRESULT hr = m_field.SetText(&string);
    if (FAILED(hr)) return REPORT_HR(hr);
    m_field.SetPosition(0, kTickerY);
    m_field.SetSize(25600, 720);
    // Set before the text is measured, because the character spacing changes the width from which
    // the period is derived.
    m_field.SetCharSpace(-2);
    RECT r = {};
    if (FAILED(hr = m_field.GetImageRect(&r, false))) return REPORT_HR(hr);
    m_offset = 0;
    // The distance from one copy of the text to the next: its width and a gap of 200 pixels, but
    // at least the screen's 1280. A width of 900 gives 1280, and 1500 gives 1700. Thus at offset 0
    // the second copy starts beyond the right edge.
    m_period = std::max<uint32_t>(static_cast<uint32_t>(std::max<LONG>(r.right - r.left, 0)) + 200, 1280);
    // The text stands still for this many milliseconds before it begins to scroll.
    m_delay = 500;
    return S_OK;
}

void CScrollInfoText::Update(uint32_t elapsed) {
    switch (m_state) {
        case 1:
            // Each fade runs for 300 ms. The alpha is set by hand in this call, and the tween's
            // values are used from the next one.
            m_tween.StartMs(300, 0.0f, 255.0f, 0);
            m_alpha = 0;
            m_state = 2;
            break;
        case 2:
            if (m_tween.IsActive()) {
                m_alpha = static_cast<uint16_t>(m_tween.GetValue());
            } else {
                // Sets the exact end value, since the last value read from the tween may fall
                // short of it.
                m_alpha = 255;
                m_state = 0;
            }
            break;
        case 3:
            m_tween.StartMs(300, 255.0f, 0.0f, 0);
            m_alpha = 255;
            m_state = 4;
            break;
        case 4:
            if (m_tween.IsActive()) {
                m_alpha = static_cast<uint16_t>(m_tween.GetValue());
            } else {
                m_alpha = 0;
                // The line stays visible during the fade-out and is marked hidden only at its end.
                m_visible = 0;
                m_state = 0;
            }
            break;
        default: break;
    }
    // Runs after the switch, so a fade started in this call already moves on by the elapsed time.
    m_tween.Update(elapsed);
    // A period of 0 means that no text has been measured yet, so there is nothing to scroll.
    if (m_period != 0) {
        if (m_delay > 0) m_delay -= static_cast<int32_t>(elapsed);
        if (m_delay <= 0) {
            m_delay = 0;
            // Moves 100 pixels a second, so 16 ms give 1.6. The remainder wraps the offset: with a
            // period of 1280, going on from 1279.5 gives 1281.1 and so 1.1.
            m_offset = std::fmod(m_offset + elapsed / 1000.0f * 100.0f, static_cast<float>(m_period));
        }
    }
}

HRESULT CScrollInfoText::Draw(uint32_t opacity) {
    IDirect3DDevice9* device = g_Graphics.GetDevice();
    if (!device) return E_VM_MISSING;
    g_Graphics.ApplyStateBlock();
    // Limits drawing to the lowest 32 rows of the 720, so the line cannot spill over the picture
    // above it.
    D3DVIEWPORT9 strip = {0, 688, 1280, 32, 0.0f, 1.0f};
    device->SetViewport(&strip);
    const int32_t x = static_cast<int32_t>(m_offset);
    m_field.SetPosition(-x, kTickerY);
    m_field.Draw(opacity);
    // The second copy follows one period behind the first: with the offset at 1000 and a period of
    // 1700 they stand at -1000 and 700. When the offset wraps, the first copy takes the place the
    // second had, so no jump is seen.
    m_field.SetPosition(static_cast<int32_t>(m_period) - x, kTickerY);
    m_field.Draw(opacity);
    // The viewport belongs to the device and would go on clipping whatever is drawn next, so the
    // full one is put back.
    D3DVIEWPORT9 full = {0, 0, 1280, 720, 0.0f, 1.0f};
    device->SetViewport(&full);
    g_Graphics.ApplyStateBlock();
    return S_OK;
}
