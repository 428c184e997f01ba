// fontgen: builds a small TrueType font from a glyph sheet. The sheet is text:
//   family NAME            the family (face) name
//   glyph CODE             a glyph for the character code (decimal or 0x...), followed by
//   ################       16 rows of 16 columns, '#' inked, anything else blank
// Every inked cell becomes a square contour; the glyphs advance by the full em.
// usage: fontgen <sheet.txt> <out.ttf>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kGrid = 16;
constexpr int kEm = 1024;
// 1024 / 16 = 64 units; kEm must stay a multiple of kGrid or the cells no longer fill the em.
constexpr int kCell = kEm / kGrid;
constexpr int kDescent = 128;  // the grid's bottom row sits this far below the baseline

// Rows may be fewer or shorter than the grid; GlyphData treats what is absent as blank.
struct SGlyph {
    uint16_t Code = 0;
    std::vector<std::string> Rows;
};

// Collects numbers in big-endian order, as TrueType stores them. Values wider than the field lose
// their high bits, so negative numbers come out in two's complement.
class CBytes {
public:
    void U8(uint32_t v) { m_b.push_back(static_cast<uint8_t>(v)); }
    void U16(uint32_t v) {
        U8(v >> 8);
        U8(v);
    }
    void U32(uint32_t v) {
        U16(v >> 16);
        U16(v & 0xFFFF);
    }
    void Pad4() {
        while (m_b.size() % 4) U8(0);
    }
    size_t Size() const { return m_b.size(); }
    std::vector<uint8_t>& Data() { return m_b; }

private:
    std::vector<uint8_t> m_b;
};

// Sums big-endian 32-bit words modulo 2^32. Bytes lacking at the end count as zero, so padding
// does not change the sum.
uint32_t Checksum(const std::vector<uint8_t>& b) {
    uint32_t sum = 0;
    for (size_t i = 0; i < b.size(); i += 4) {
        uint32_t word = 0;
        for (size_t k = 0; k < 4; ++k) word = word << 8 | (i + k < b.size() ? b[i + k] : 0);
        sum += word;
    }
    return sum;
}

// One glyph's outline: a square contour per inked cell, clockwise.
CBytes GlyphData(const SGlyph& g) {
    CBytes out;
    std::vector<std::pair<int, int>> cells;
    for (int row = 0; row < kGrid; ++row)
        for (int col = 0; col < kGrid; ++col)
            if (row < static_cast<int>(g.Rows.size()) && col < static_cast<int>(g.Rows[row].size()) &&
                g.Rows[row][col] == '#')
                cells.emplace_back(col, row);
    // A blank glyph has no data at all; its two neighbouring loca offsets are then equal, which
    // marks a glyph without an outline.
    if (cells.empty()) return out;
    // The bounds start reversed so that the first cell replaces all four.
    int xMin = kEm, yMin = kEm, xMax = -kEm, yMax = -kEm;
    std::vector<std::pair<int, int>> points;
    for (auto [col, row] : cells) {
        const int x0 = col * kCell, x1 = x0 + kCell;
        // Sheet rows run downwards and font y runs upwards. Row 0 spans 832 to 896, and row 15
        // spans -128 to -64.
        const int y1 = (kGrid - row) * kCell - kDescent, y0 = y1 - kCell;
        // Clockwise in y-up coordinates: top-left, top-right, bottom-right, bottom-left.
        points.insert(points.end(), {{x0, y1}, {x1, y1}, {x1, y0}, {x0, y0}});
        xMin = std::min(xMin, x0);
        xMax = std::max(xMax, x1);
        yMin = std::min(yMin, y0);
        yMax = std::max(yMax, y1);
    }
    out.U16(static_cast<uint32_t>(cells.size()));
    out.U16(static_cast<uint16_t>(xMin));
    out.U16(static_cast<uint16_t>(yMin));
    out.U16(static_cast<uint16_t>(xMax));
    out.U16(static_cast<uint16_t>(yMax));
    // Each contour is given by the index of its last point: 3, 7, 11 and so on.
    for (size_t c = 0; c < cells.size(); ++c) out.U16(static_cast<uint32_t>(c * 4 + 3));
    out.U16(0);  // no instructions
    for (size_t i = 0; i < points.size(); ++i) out.U8(0x01);  // on-curve, 16-bit deltas
    // Coordinates are stored as differences from the previous point, across contour borders too,
    // all x values before all y values. A step of -64 is written as 0xFFC0.
    int last = 0;
    for (auto& p : points) {
        out.U16(static_cast<uint16_t>(p.first - last));
        last = p.first;
    }
    // The y list starts again from 0, not from the last x.
    last = 0;
    for (auto& p : points) {
        out.U16(static_cast<uint16_t>(p.second - last));
        last = p.second;
    }
    out.Pad4();
    return out;
}

// Adds one Windows, Unicode, US English record and its UTF-16 text. The offset is the size of
// strings before the text is added, so the record must be written first.
void NameRecord(CBytes& records, CBytes& strings, uint16_t id, const std::wstring& text) {
    records.U16(3);
    records.U16(1);
    records.U16(0x409);
    records.U16(id);
    records.U16(static_cast<uint32_t>(text.size() * 2));
    records.U16(static_cast<uint32_t>(strings.Size()));
    for (wchar_t c : text) strings.U16(c);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        fwprintf(stderr, L"usage: fontgen <sheet.txt> <out.ttf>\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        fwprintf(stderr, L"fontgen: cannot read %ls\n", argv[1]);
        return 1;
    }
    std::string family = "Glyphs";
    // Character codes without a glyph map to index 0, so this entry must stay in front.
    std::vector<SGlyph> glyphs(1);  // glyph 0: .notdef, empty
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("family ", 0) == 0) family = line.substr(7);
        else if (line.rfind("glyph ", 0) == 0) {
            SGlyph g;
            // Base 0 also reads a leading 0 as octal: 0x41 gives 65, but 010 gives 8.
            g.Code = static_cast<uint16_t>(std::strtoul(line.c_str() + 6, nullptr, 0));
            // The next 16 lines are taken as rows whatever they contain; the end of the file cuts
            // the glyph short. A trailing carriage return is not '#', so it counts as blank.
            for (int row = 0; row < kGrid && std::getline(in, line); ++row) g.Rows.push_back(line);
            glyphs.push_back(g);
        }
    }
    // The cmap segments must ascend by code, and the first and last codes in OS/2 are read from
    // this order. Glyph 0 is left out of the sort.
    std::sort(glyphs.begin() + 1, glyphs.end(), [](const SGlyph& a, const SGlyph& b) { return a.Code < b.Code; });
    const uint16_t count = static_cast<uint16_t>(glyphs.size());
    const std::wstring face(family.begin(), family.end());

    CBytes glyf, loca;
    for (const SGlyph& g : glyphs) {
        loca.U32(static_cast<uint32_t>(glyf.Size()));
        CBytes data = GlyphData(g);
        glyf.Data().insert(glyf.Data().end(), data.Data().begin(), data.Data().end());
    }
    // One entry more than there are glyphs, because a glyph's length is the distance to the next
    // offset.
    loca.U32(static_cast<uint32_t>(glyf.Size()));

    CBytes head;
    head.U32(0x00010000);
    head.U32(0x00010000);
    head.U32(0);  // checksum adjustment, set below
    head.U32(0x5F0F3CF5);
    head.U16(0x000B);
    head.U16(kEm);
    for (int i = 0; i < 4; ++i) head.U32(0);  // created, modified
    // The font's bounds are those of the whole grid, x 0 to 1024 and y -128 to 896, so they hold
    // for any sheet.
    head.U16(0);
    head.U16(static_cast<uint16_t>(-kDescent));
    head.U16(kEm);
    head.U16(kEm - kDescent);
    head.U16(0);
    head.U16(8);
    head.U16(2);
    head.U16(1);  // long offsets
    head.U16(0);

    CBytes hhea;
    hhea.U32(0x00010000);
    hhea.U16(kEm - kDescent);
    hhea.U16(static_cast<uint16_t>(-kDescent));
    hhea.U16(0);
    hhea.U16(kEm);
    hhea.U16(0);
    hhea.U16(0);
    hhea.U16(kEm);
    hhea.U16(1);
    hhea.U16(0);
    hhea.U16(0);
    for (int i = 0; i < 4; ++i) hhea.U16(0);
    hhea.U16(0);
    // Must equal the number of pairs in hmtx, which has one for each glyph, glyph 0 included.
    hhea.U16(count);

    CBytes hmtx;
    for (uint16_t i = 0; i < count; ++i) {
        hmtx.U16(kEm);
        hmtx.U16(0);
    }

    CBytes maxp;
    maxp.U32(0x00010000);
    maxp.U16(count);
    // Limits for a fully inked grid: 256 contours and 1024 points.
    maxp.U16(kGrid * kGrid * 4);
    maxp.U16(kGrid * kGrid);
    for (int i = 0; i < 2; ++i) maxp.U16(0);
    maxp.U16(1);
    for (int i = 0; i < 8; ++i) maxp.U16(0);

    // cmap format 4: one segment per glyph, then the final 0xFFFF segment.
    CBytes cmap;
    // Glyph 0 gets no segment and the end segment takes its place in the count: three sheet glyphs
    // give count 4 and 4 segments.
    const uint16_t segments = static_cast<uint16_t>(count);  // glyphs 1.. plus the end segment
    cmap.U16(0);
    cmap.U16(1);
    cmap.U16(3);
    cmap.U16(1);
    cmap.U32(12);
    cmap.U16(4);
    // 16 fixed bytes plus four 2-byte arrays; 4 segments give 48.
    cmap.U16(static_cast<uint32_t>(16 + segments * 8));
    cmap.U16(0);
    cmap.U16(segments * 2);
    uint16_t power = 1, log = 0;
    // Finds the largest power of two not above segments, for the search fields. With 5 segments
    // power is 4 and log 2, and the fields are 8, 2 and 2.
    while (power * 2 <= segments) {
        power *= 2;
        ++log;
    }
    cmap.U16(power * 2);
    cmap.U16(log);
    cmap.U16(static_cast<uint32_t>(segments * 2 - power * 2));
    for (uint16_t i = 1; i < count; ++i) cmap.U16(glyphs[i].Code);
    cmap.U16(0xFFFF);
    cmap.U16(0);
    // Start codes equal the end codes, so each segment covers a single character.
    for (uint16_t i = 1; i < count; ++i) cmap.U16(glyphs[i].Code);
    cmap.U16(0xFFFF);
    // The delta added to the code, modulo 65536, gives the glyph index. For glyph 1 with code 0x41
    // it is 0xFFC0, and 0x41 + 0xFFC0 wraps to 1.
    for (uint16_t i = 1; i < count; ++i) cmap.U16(static_cast<uint16_t>(i - glyphs[i].Code));
    // 0xFFFF + 1 wraps to 0, the empty glyph.
    cmap.U16(1);
    for (uint16_t i = 0; i < segments; ++i) cmap.U16(0);

    CBytes names, strings;
    const std::wstring fields[] = {face, L"Regular", face, face};
    const uint16_t ids[] = {1, 2, 4, 6};
    for (int i = 0; i < 4; ++i) NameRecord(names, strings, ids[i], fields[i]);
    CBytes name;
    name.U16(0);
    name.U16(4);
    // Text starts after the 6-byte header and four 12-byte records, at 54; adding a name changes
    // this and the count above.
    name.U16(6 + 4 * 12);
    name.Data().insert(name.Data().end(), names.Data().begin(), names.Data().end());
    name.Data().insert(name.Data().end(), strings.Data().begin(), strings.Data().end());

    CBytes os2;
    os2.U16(1);
    os2.U16(kEm);  // average width
    os2.U16(400);
    os2.U16(5);
    os2.U16(0);
    for (int i = 0; i < 10; ++i) os2.U16(kEm / 2);  // sub- and superscript, strikeout
    os2.U16(0);
    for (int i = 0; i < 10; ++i) os2.U8(0);  // panose
    for (int i = 0; i < 4; ++i) os2.U32(0);  // unicode ranges
    os2.U32(0);  // vendor
    os2.U16(0x40);
    os2.U16(glyphs.size() > 1 ? glyphs[1].Code : 0x20);
    os2.U16(glyphs.back().Code);
    os2.U16(kEm - kDescent);
    os2.U16(static_cast<uint16_t>(-kDescent));
    os2.U16(0);
    os2.U16(kEm - kDescent);
    // This descent is a positive distance, unlike the signed one three fields earlier.
    os2.U16(kDescent);
    os2.U32(1);  // code page range: Latin 1
    os2.U32(0);

    CBytes post;
    // Version 3 carries no glyph names, so the header is the whole table.
    post.U32(0x00030000);
    for (int i = 0; i < 7; ++i) post.U32(0);

    // Entries stand in ascending tag order, as the directory requires; upper case sorts before
    // lower case.
    struct STable {
        const char* Tag;
        CBytes* Data;
    } tables[] = {{"OS/2", &os2}, {"cmap", &cmap}, {"glyf", &glyf}, {"head", &head}, {"hhea", &hhea},
                  {"hmtx", &hmtx}, {"loca", &loca}, {"maxp", &maxp}, {"name", &name}, {"post", &post}};
    const uint16_t tableCount = 10;
    CBytes file;
    file.U32(0x00010000);
    file.U16(tableCount);
    // Search fields for 10 tables: 8 x 16 = 128, log2 of 8 = 3, and 160 - 128 = 32. They must
    // change with tableCount.
    file.U16(128);
    file.U16(3);
    file.U16(tableCount * 16 - 128);
    uint32_t offset = 12 + 16 * tableCount;
    for (STable& t : tables) {
        // Padding before the size is taken keeps every offset a multiple of 4, starting from 172.
        t.Data->Pad4();
        for (int i = 0; i < 4; ++i) file.U8(static_cast<uint8_t>(t.Tag[i]));
        file.U32(Checksum(t.Data->Data()));
        file.U32(offset);
        file.U32(static_cast<uint32_t>(t.Data->Size()));
        offset += static_cast<uint32_t>(t.Data->Size());
    }
    size_t headOffset = 0;
    // Same order as in the directory loop, since the offsets written there assume it.
    for (STable& t : tables) {
        if (t.Data == &head) headOffset = file.Size();
        file.Data().insert(file.Data().end(), t.Data->Data().begin(), t.Data->Data().end());
    }
    // Computed while the field in head is still zero. Adding it brings the sum of the whole file
    // to 0xB1B0AFBA; the directory's checksum of head stays the one for the zero field.
    const uint32_t adjustment = 0xB1B0AFBAu - Checksum(file.Data());
    for (int i = 0; i < 4; ++i) file.Data()[headOffset + 8 + i] = static_cast<uint8_t>(adjustment >> (24 - 8 * i));

    FILE* out = _wfopen(argv[2], L"wb");
    if (!out || fwrite(file.Data().data(), 1, file.Size(), out) != file.Size()) {
        fwprintf(stderr, L"fontgen: cannot write %ls\n", argv[2]);
        if (out) fclose(out);
        return 1;
    }
    fclose(out);
    return 0;
}
