// The layout of a text field: line breaking (columns in vertical writing), in-line and
// block placement, the line table and ruby placement. Positions are 16-bit; distribution
// uses 1/1024 pixel for lines and 32.32 fixed point for ruby; no floating point.
#include <algorithm>
#include <cstdlib>

#include "Common/TextControl/TextField.h"
#include "Lib/app/Report.h"

namespace {

// Gives the distance from the start edge to the cell for the free room across it. There is nothing
// to spread across a line, so distribute is treated as centre. With 10 pixels of room, centre
// gives 5, end gives 10 and other modes give 0.
int32_t CrossOffset(uint32_t mode, int32_t room) {
    switch (mode) {
    case TEXT_ALIGN_CENTER:
    case TEXT_ALIGN_DISTRIBUTE: return room >> 1;
    case TEXT_ALIGN_END: return room;
    default: return 0;
    }
}

}  // namespace

// The outline counts only when the caller asks for it and the layout flag is set. Both breaking
// passes ask for it and store the result as the advance, so lines are filled and characters
// stepped by the same measure. Cross placement uses the bare cell size instead.
int32_t CTextField::CharWidth(const CChar* c, bool outline) const {
    int32_t w = c->GetCellWidth();
    if (outline && (m_layoutFlags & TEXT_LAYOUT_OUTLINE_CELL)) w += c->Attributes().OutlineX;
    return w;
}

int32_t CTextField::CharHeight(const CChar* c, bool outline) const {
    int32_t h = c->GetCellHeight();
    if (outline && (m_layoutFlags & TEXT_LAYOUT_OUTLINE_CELL)) h += 2 * c->Attributes().OutlineY;
    return h;
}

// Greedy breaking: characters are taken until one goes past the field width, and that one, not yet
// consumed, starts the next line. Besides the lines, it leaves each character's advance for
// PlaceHorizontal and PlaceRuby, so it must run before them. A line feed belongs to no line: End
// stops at it, and its X and Y stay 0.
void CTextField::BreakHorizontal(std::vector<SLayoutLine>* lines, int32_t* totalHeight) {
    lines->clear();
    lines->reserve(10);
    *totalHeight = 0;
    const int32_t n = static_cast<int32_t>(m_chars.size());
    uint32_t paragraph = 0, indexInParagraph = 0;
    // A paragraph without an entry has an indent count of 0, so its continuation lines start at
    // the left edge.
    auto indentOf = [&](uint32_t p) -> uint32_t {
        auto it = m_indents.find(static_cast<uint16_t>(p));
        return it == m_indents.end() ? 0 : it->second;
    };
    uint32_t indentCount = indentOf(0);
    int32_t indentPosition = 0;
    bool firstLine = true;
    uint32_t alignment = m_defaultAlignment;
    int32_t i = 0;
    for (;;) {
        SLayoutLine line = {i, i, 0, 0, 0, 0, paragraph, 0};
        int32_t x = firstLine ? 0 : indentPosition;
        line.Width = x;
        line.StartOffset = x;
        bool lineFeed = false;
        for (; i < n; ++i) {
            CChar* c = m_chars[static_cast<size_t>(i)];
            c->X = c->Y = 0;
            if (c->GetCode() == 0x0A) {
                // The line feed's own cell gives an empty line its height; without this, blank
                // lines would collapse to nothing.
                line.Height = std::max<int32_t>(line.Height, c->GetCellHeight());
                lineFeed = true;
                break;
            }
            const int32_t w = CharWidth(c, true), h = CharHeight(c, true);
            x += w + m_charSpace;
            // A line always takes at least one character, however wide, or the outer loop would
            // never advance. The spacing after the character is part of the test, and an exact fit
            // stays: with a width of 60, no spacing and 20-pixel cells, three characters stay and
            // the fourth breaks.
            if (x > m_width && line.Count >= 1) break;
            line.Width = x;
            line.Height = std::max(line.Height, h);
            c->InlineAdvance = static_cast<int16_t>(w);
            c->VerticalAdvance = 0;
            // The indent is a number of characters, not pixels: later lines of the paragraph start
            // where those characters ended. A count of 2 with 20-pixel cells and no spacing starts
            // them at 40.
            if (indexInParagraph < indentCount) indentPosition = static_cast<int16_t>(x);
            // Bits 0 and 1 hold the in-line mode and bits 2 and 3 the cross mode, each replaced
            // together with its marker bit so that one direction leaves the other alone. The last
            // character to set a mode decides it for its whole line, and the value carries over to
            // later lines and paragraphs.
            if (c->Alignment & TEXT_ALIGN_INLINE) alignment = (alignment & ~0x13u) | (c->Alignment & 0x13u);
            if (c->Alignment & TEXT_ALIGN_CROSS) alignment = (alignment & ~0x2Cu) | (c->Alignment & 0x2Cu);
            ++line.Count;
            ++indexInParagraph;
        }
        // Reached with nothing collected only when the field has no characters, which gives no
        // lines at all.
        if (i >= n && !lineFeed && line.Count == 0) break;
        line.End = i;
        line.Alignment = alignment;
        if (firstLine) line.StartOffset = 0;
        lines->push_back(line);
        *totalHeight += line.Height;
        if (lineFeed) {
            ++i;  // past the line feed
            ++paragraph;
            indexInParagraph = 0;
            indentCount = indentOf(paragraph);
            indentPosition = 0;
            firstLine = true;
            // "A" plus one line feed gives one line; a second line feed adds one empty line.
            if (i >= n) break;  // a line feed at the very end adds no empty line
        } else {
            firstLine = false;
            if (i >= n) break;
        }
    }
}

void CTextField::PlaceHorizontal(std::vector<SLayoutLine>& lines, int32_t totalHeight) {
    const uint32_t block = m_layoutFlags & TEXT_LAYOUT_BLOCK_MASK;
    // Negative when the lines are taller than the field; a centred or end-aligned block then
    // starts above the top edge.
    const int32_t g = m_height - totalHeight;
    int32_t above = 0;
    for (const SLayoutLine& line : lines) {
        // In-line placement, only for a line whose alignment value carries an in-line mode.
        if (line.Alignment & TEXT_ALIGN_INLINE) {
            // The width already includes the indent and the spacing after the last character. It
            // exceeds the field only for a lone oversized character: a 30-pixel one in a 20-pixel
            // field gives -10, so centre puts it at -5 and end at -10.
            const int32_t f = m_width - line.Width;
            const uint32_t mode = line.Alignment & 3;
            int32_t x = mode == TEXT_ALIGN_CENTER ? (f >> 1) : mode == TEXT_ALIGN_END ? f : line.StartOffset;
            int64_t p = static_cast<int64_t>(line.StartOffset) * 1024, step = 0;
            const bool distribute = mode == TEXT_ALIGN_DISTRIBUTE && line.Count > 1;
            // The free width is shared among the gaps between characters, hence Count - 1 and the
            // need for two characters. The fraction is carried along in p and dropped only when X
            // is stored: 5 free pixels over two gaps give a step of 2560, shifting the characters
            // by 0, 2 and 5.
            if (distribute) step = static_cast<int64_t>(f) * 1024 / static_cast<int64_t>(line.Count - 1);
            for (int32_t i = line.First; i < line.End; ++i) {
                CChar* c = m_chars[static_cast<size_t>(i)];
                if (distribute) {
                    c->X = static_cast<int16_t>(p >> 10);
                    p += static_cast<int64_t>(c->InlineAdvance + m_charSpace) * 1024 + step;
                } else {
                    c->X = static_cast<int16_t>(x);
                    x += c->InlineAdvance + m_charSpace;
                }
            }
        }
        // Cross placement by each character's own alignment value, then the block offset.
        int32_t blockY = above;
        if (block == 1) blockY += g >> 1;
        else if (block == 2) blockY += g;
        else if (block == 3) blockY = lines.size() == 1 ? (g >> 1) : 0;
        for (int32_t i = line.First; i < line.End; ++i) {
            CChar* c = m_chars[static_cast<size_t>(i)];
            int32_t y = 0;
            if (c->Alignment & TEXT_ALIGN_CROSS) y = CrossOffset((c->Alignment >> 2) & 3, line.Height - c->GetCellHeight());
            c->Y = static_cast<int16_t>(y + blockY);
        }
        above += line.Height + m_lineSpace;
    }
}

// Works as BreakHorizontal does with the axes exchanged, but applies no paragraph indents: each
// column starts at the top.
void CTextField::BreakVertical(std::vector<SLayoutLine>* lines, int32_t* totalThickness) {
    lines->clear();
    lines->reserve(10);
    *totalThickness = 0;
    const int32_t n = static_cast<int32_t>(m_chars.size());
    uint32_t paragraph = 0;
    uint32_t alignment = m_defaultAlignment;
    int32_t i = 0;
    for (;;) {
        // Width holds the column thickness and Height the column length.
        SLayoutLine line = {i, i, 0, 0, 0, 0, paragraph, 0};
        int32_t length = 0;
        bool lineFeed = false;
        for (; i < n; ++i) {
            CChar* c = m_chars[static_cast<size_t>(i)];
            c->X = c->Y = 0;
            if (c->GetCode() == 0x0A) {
                line.Width = std::max<int32_t>(line.Width, c->GetCellWidth());
                lineFeed = true;
                break;
            }
            const int32_t a = CharWidth(c, true), b = CharHeight(c, true);
            // The column grows by the characters' cell heights, the measure its characters
            // are stepped by below.
            length += b + m_charSpace;
            if (length > m_height && line.Count >= 1) break;
            line.Height = length;
            line.Width = std::max(line.Width, a);
            c->InlineAdvance = 0;
            // PlaceVertical and the vertical branch of PlaceRuby step by this value; the in-line
            // advance is not used in vertical writing.
            c->VerticalAdvance = static_cast<int16_t>(b);
            if (c->Alignment & TEXT_ALIGN_INLINE) alignment = (alignment & ~0x13u) | (c->Alignment & 0x13u);
            if (c->Alignment & TEXT_ALIGN_CROSS) alignment = (alignment & ~0x2Cu) | (c->Alignment & 0x2Cu);
            ++line.Count;
        }
        if (i >= n && !lineFeed && line.Count == 0) break;
        line.End = i;
        line.Alignment = alignment;
        lines->push_back(line);
        *totalThickness += line.Width;
        if (lineFeed) {
            ++i;
            ++paragraph;
            if (i >= n) break;
        } else if (i >= n) {
            break;
        }
    }
}

void CTextField::PlaceVertical(std::vector<SLayoutLine>& lines, int32_t totalThickness) {
    const uint32_t block = m_layoutFlags & TEXT_LAYOUT_BLOCK_MASK;
    const int32_t g = m_width - totalThickness;
    // Mode 3, which centres a single column and otherwise starts at the right edge, gives 0 here
    // and is handled in the next statement.
    const int32_t s = block == 1 ? (g >> 1) : block == 2 ? g : 0;
    // Columns run from the right edge of the area leftwards; block start is the right edge.
    int32_t right = m_width - (block == 3 ? (lines.size() == 1 ? (g >> 1) : 0) : s);
    for (const SLayoutLine& line : lines) {
        const int32_t f = m_height - line.Height;
        const uint32_t mode = line.Alignment & 3;
        int32_t y = mode == TEXT_ALIGN_CENTER ? (f >> 1) : mode == TEXT_ALIGN_END ? f : 0;
        const bool distribute = mode == TEXT_ALIGN_DISTRIBUTE && line.Count > 1;
        int64_t p = 0, step = 0;
        if (distribute) step = static_cast<int64_t>(f) * 1024 / static_cast<int64_t>(line.Count - 1);
        // Each column is placed from its right edge. In a field 100 wide with 20-pixel columns, a
        // line space of 4 and no block offset, the first has its left edge at 80 and the second at
        // 56.
        const int32_t left = right - line.Width;
        for (int32_t i = line.First; i < line.End; ++i) {
            CChar* c = m_chars[static_cast<size_t>(i)];
            if (distribute) {
                c->Y = static_cast<int16_t>(p >> 10);
                p += static_cast<int64_t>(c->VerticalAdvance + m_charSpace) * 1024 + step;
            } else {
                c->Y = static_cast<int16_t>(mode == TEXT_ALIGN_DISTRIBUTE ? 0 : y);
                y += c->VerticalAdvance + m_charSpace;
            }
            int32_t cross = 0;
            if (c->Alignment & TEXT_ALIGN_INLINE) cross = CrossOffset(c->Alignment & 3, line.Width - c->GetCellWidth());
            // The pen is placed so that the character's cell starts at the column's left edge
            // plus its cross offset (a turned cell lies left of its pen).
            RECT cell;
            c->GetCellRect(&cell);
            c->X = static_cast<int16_t>(left + cross - cell.left);
        }
        right = left - m_lineSpace;
    }
}

// Turns a ruby record's paragraph and offset into an index into m_chars, or -1 when there is no
// such character; PlaceRuby then skips the entry. It relies on m_paragraphs matching the current
// characters, as the layout passes do not rebuild it.
int32_t CTextField::FindBaseStart(const STextFieldRuby& record) const {
    if (record.Paragraph >= m_paragraphs.size()) return -1;
    size_t p = record.Paragraph;
    if (record.Offset >= m_paragraphs[p].Count) {
        ++p;
        if (p >= m_paragraphs.size()) return -1;
    }
    if (m_paragraphs[p].First < 0) return -1;
    const size_t start = static_cast<size_t>(m_paragraphs[p].First) + record.Offset;
    return start < m_chars.size() ? static_cast<int32_t>(start) : -1;
}

// Measures the base characters as one unbroken run, spreads the ruby along it, then ties each ruby
// character to the nearest base character. Since the final position is taken from that base, ruby
// follows its base across a line break. It needs the advances and positions of the earlier passes.
void CTextField::PlaceRuby() {
    const bool vertical = m_layoutFlags & TEXT_LAYOUT_VERTICAL;
    for (const SRubyEntry& entry : m_rubyEntries) {
        const int32_t baseStart = FindBaseStart(entry.Record);
        // The ruby characters of a skipped entry keep the position and base they had before.
        if (baseStart < 0 || entry.FirstRuby < 0) continue;
        // Base centres, in 1/256 pixel from the base start's leading edge.
        std::vector<int32_t> bases;
        int64_t b = 0, extent = 0;
        uint32_t covered = 0;
        for (size_t i = static_cast<size_t>(baseStart); i < m_chars.size() && covered < entry.Record.BaseCount; ++i) {
            CChar* c = m_chars[i];
            if (c->GetCode() == 0x0A) {
                c->Scratch = 0;
                // A line feed uses up one of the record's base characters in vertical writing, but
                // none in horizontal writing. It never becomes a base itself.
                if (vertical) ++covered;
                continue;
            }
            const int32_t size = vertical ? c->GetCellHeight() : c->GetCellWidth();
            // Start plus half the size, in 1/256 pixel: a 20-pixel cell starting at 20 has its
            // centre at 7680.
            c->Scratch = static_cast<int32_t>(b * 256 + size * 128);
            // Ends at the last cell's edge, leaving out the spacing after it.
            extent = b + size;
            b += (vertical ? c->VerticalAdvance : c->InlineAdvance) + m_charSpace;
            bases.push_back(static_cast<int32_t>(i));
            ++covered;
        }
        if (bases.empty()) continue;
        // Free length in 32.32 fixed point, negative when the ruby is longer than its base.
        const int64_t d = (extent - (vertical ? entry.ExtentY : entry.ExtentX)) * (static_cast<int64_t>(1) << 32);
        int64_t position = 0, step = 0;
        switch (entry.Record.Flags & RUBY_MODE_MASK) {
        case 1: position = d / 2; break;
        case 2: position = d; break;
        case 3:
            if (d >= 0) {
                // Each ruby character gets an equal share of the room, half of it on either side.
                // Two 10-pixel characters over a 60-pixel base leave 40, so the step is 20 and
                // they start at 10 and 40.
                step = d / static_cast<int64_t>(entry.RubyCount ? entry.RubyCount : 1);
                position = step / 2;
            } else {
                // Ruby longer than its base is not squeezed but centred, sticking out equally at
                // both ends.
                position = d / 2;
            }
            break;
        default: break;
        }
        uint32_t placed = 0;
        for (size_t k = static_cast<size_t>(entry.FirstRuby); k < m_rubyChars.size() && placed < entry.RubyCount; ++k) {
            CRubyChar* r = m_rubyChars[k];
            if (r->GetCode() == 0x0A) continue;
            ++placed;
            const int32_t rubySize = vertical ? r->GetCellHeight() : r->GetCellWidth();
            // Shifting by 24 turns 32.32 into 1/256 pixel, the unit of the base centres; half the
            // ruby cell is added to compare centre with centre.
            const int64_t ideal = (position >> 24) + rubySize * 128;
            CChar* nearest = nullptr;
            int32_t nearestIndex = -1;
            int64_t best = 0;
            for (int32_t index : bases) {
                CChar* c = m_chars[static_cast<size_t>(index)];
                const int64_t distance = std::llabs(ideal - c->Scratch);
                // On a tie the earlier base character wins. As the base list is not empty, one is
                // always found.
                if (!nearest || distance < best) {
                    nearest = c;
                    nearestIndex = index;
                    best = distance;
                }
            }
            if (vertical) {
                const int64_t shift = (static_cast<int64_t>(nearest->GetCellHeight() - r->GetCellHeight()) * 128 +
                                       (ideal - nearest->Scratch)) >> 8;
                r->Y = static_cast<int16_t>(nearest->Y + shift);
                // A turned cell lies left of its pen, so the pen goes one ruby cell and one pixel
                // beyond the base's pen.
                r->X = static_cast<int16_t>(nearest->X + r->GetCellWidth() + 1);
            } else {
                // Half the size difference turns the distance between centres into one between
                // left edges. A 10-pixel ruby with its centre at 3840 over a 20-pixel base with
                // its centre at 2560 gives (1280 + 1280) >> 8, or 10 pixels.
                const int64_t shift = (static_cast<int64_t>(nearest->GetCellWidth() - r->GetCellWidth()) * 128 +
                                       (ideal - nearest->Scratch)) >> 8;
                r->X = static_cast<int16_t>(nearest->X + shift);
                r->Y = static_cast<int16_t>(nearest->Y - r->GetCellHeight());
            }
            r->Base = nearestIndex;
            // Colours come from the nearest base character, so one ruby text can take on several.
            if (entry.Record.Flags & RUBY_BASE_COLORS) {
                STextCharAttributes a = nearest->Attributes();
                r->SetAttributes(&a, nullptr);
            }
            position += step + (static_cast<int64_t>(vertical ? r->GetIncrementY() : r->GetIncrementX()) << 32);
        }
    }
}

// The order is fixed: breaking sets the sizes and advances, placement turns them into positions,
// and ruby is placed from both. When memory runs out in the first two steps or while the line
// table is filled, ruby is not placed and characters may already have moved.
HRESULT CTextField::UpdateLayout() {
    std::vector<SLayoutLine> lines;
    int32_t total = 0;
    try {
        if (m_layoutFlags & TEXT_LAYOUT_VERTICAL) {
            BreakVertical(&lines, &total);
            PlaceVertical(lines, total);
        } else {
            BreakHorizontal(&lines, &total);
            PlaceHorizontal(lines, total);
        }
        m_lines.clear();
        // In vertical writing the stored width is the column's thickness and the height its
        // length.
        for (const SLayoutLine& line : lines) m_lines.push_back({line.First, line.Count, line.Width, line.Height});
    } catch (const std::bad_alloc&) {
        return REPORT_HR(E_OUTOFMEMORY);
    }
    PlaceRuby();
    return S_OK;
}
