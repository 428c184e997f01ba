// The attribute range buffers of a message: applied flags and what a save keeps, the five
// chunk forms and their damage checks, the size and colour codes of font ranges, shifting
// and merging ruby, and applying ranges from a start position to a text field.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Common/TextControl/TextField.h"
#include "Common/TextControl/TextInfoBuffer.h"
#include "Lib/app/ByteOrder.h"
#include "Lib/app/File.h"
#include "text/MessageTestSupport.h"
#include "text/TextTestSupport.h"

namespace {

// Writes a buffer into the emptied scratch file and hands back the file's bytes. A failed Write is
// reported with EXPECT because gtest's ASSERT macros cannot be used in a function that returns a
// value, so the caller still gets whatever bytes are there. `size` goes straight to Write and may
// be left null.
template <class Buffer>
std::vector<uint8_t> Written(CScratchHandle& file, const Buffer& buffer, uint32_t* size = nullptr) {
    EXPECT_EQ(buffer.Write(file.Empty(), size), S_OK);
    return file.Bytes();
}

// A ruby record over `base` characters with its own text block.
struct SRuby {
    // Block is declared before Info because members are initialised in that order and Info.Text
    // points into Block. Keep the object alive while Info is in use, and don't copy it: the copy's
    // Info.Text would still point at the first object's block.
    std::vector<uint8_t> Block;
    STextRubyInfo Info;
    SRuby(uint32_t key, uint16_t paragraph, uint16_t offset, uint16_t base, const char* text)
        : Block(MakeRubyTextBlock(text)), Info{key, paragraph, offset, base, 1, nullptr, 0} {
        // A base count of 0 makes a marker: its text pointer stays null, whatever `text` was
        // passed.
        Info.Text = base ? Block.data() : nullptr;
    }
};

// Collects (paragraph, offset) pairs in record order, so a comparison checks the order of the
// records as well as their places.
std::vector<std::pair<uint32_t, uint32_t>> RubyPositions(const CTextRubyInfoBuffer& buffer) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (uint32_t i = 0; i < buffer.GetCount(); ++i) {
        STextRubyInfo r;
        buffer.GetRecord(i, &r);
        out.emplace_back(r.Paragraph, r.Offset);
    }
    return out;
}

}  // namespace

// Three records go in and one carries the applied flag, so the file must hold that one alone. The
// size is 10 bytes of header (tag 4, count 4, CRC 2) plus 8 bytes of fields and a 2-byte CRC, 20
// in all.
TEST(TextInfoBuffer, OnlyAppliedRecordsAreSavedAndReadBackApplied) {
    CScratchHandle file(L"cdcl.bin");
    CTextCharDefColorInfoBuffer colors;
    const STextDefColorInfo a = {0, 1, 7, 0}, b = {1, 2, 8, 1}, c = {2, 3, 9, 0};
    ASSERT_EQ(colors.Add(&a), S_OK);
    ASSERT_EQ(colors.AddRecord(&b), S_OK);  // the flag is kept
    ASSERT_EQ(colors.Add(&c), S_OK);
    EXPECT_EQ(colors.CountApplied(), 1u);
    uint32_t size = 0;
    const std::vector<uint8_t> bytes = Written(file, colors, &size);
    const std::vector<uint8_t> expected = {'C', 'D', 'C', 'l', 1, 0, 0, 0};
    ASSERT_EQ(bytes.size(), 20u);
    EXPECT_EQ(size, 20u);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin()));
    // Running a CRC over data followed by its own CRC gives 0, so one call checks the stored value
    // without picking it out of the bytes.
    EXPECT_EQ(Crc16Of(bytes.data(), 10), 0);                                 // header and its CRC
    // Paragraph 1, offset 2 and colour index 8 lie in the file low byte first. The applied flag is
    // not among the bytes; Read has to set it again.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 10, bytes.begin() + 18),  // the record's own fields
              (std::vector<uint8_t>{1, 0, 2, 0, 8, 0, 0, 0}));
    EXPECT_EQ(Crc16Of(bytes.data() + 10, 10), 0);  // the record CRC covers only the record

    CTextCharDefColorInfoBuffer back;
    back.Add(&a);  // reading starts empty
    uint32_t readSize = 0;
    ASSERT_EQ(back.Read(file.Put(bytes), &readSize), S_OK);
    EXPECT_EQ(readSize, 20u);
    // The record added before Read is gone: one record is left, and its colour index is 8, not the
    // 7 of `a`.
    ASSERT_EQ(back.GetCount(), 1u);
    EXPECT_EQ(back.GetRecord(0)->ColorIndex, 8);
    EXPECT_EQ(back.GetRecord(0)->Applied, 1);

    // Font ranges have no flag: a record never marked is saved.
    CTextFontInfoBuffer fonts;
    const STextFontInfo f = {-1, 0, 0, 3, 5, 0x123456, FONT_COLOR_LEAVE};
    ASSERT_EQ(fonts.Add(&f), S_OK);
    EXPECT_EQ(Written(file, fonts).size(), 10u + 22u);
}

// Writes five filled buffers, reads the chunks into fresh buffers and writes those again. The
// second files can match the first only if Read marks its records as applied; otherwise the four
// flagged kinds would come out as empty chunks.
TEST(TextInfoBuffer, EveryChunkRoundTripsByteForByteAndAnEmptyOneIsTenBytes) {
    CScratchHandle file(L"chunks.bin");
    CTextCharDefColorInfoBuffer colors;
    CTextFontInfoBuffer fonts;
    CTextHyperlinkInfoBuffer links;
    CTextIndentInfoBuffer indents;
    CTextRubyInfoBuffer ruby;
    const char* tags[] = {"CDCl", "FONT", "HYLK", "INDT", "RUBY"};
    // The order of the buffers here must follow `tags`, as the loop below pairs them by index.
    const std::vector<std::vector<uint8_t>> empty = {Written(file, colors), Written(file, fonts), Written(file, links),
                                                     Written(file, indents), Written(file, ruby)};
    for (size_t i = 0; i < empty.size(); ++i) {
        ASSERT_EQ(empty[i].size(), 10u) << tags[i];
        EXPECT_EQ(std::string(empty[i].begin(), empty[i].begin() + 4), tags[i]);
        EXPECT_EQ(ByteOrder::GetU32(empty[i].data() + 4), 0u);
    }

    const STextDefColorInfo c = {3, 4, -1, 0};
    colors.Add(&c);
    const STextFontInfo f = {2, 1, 2, 3, -3, FONT_COLOR_SYSTEM, 0x0000FF};
    fonts.Add(&f);
    // The link data has no terminating zero; its length is passed beside the pointer, and the
    // check at the end builds its string from both.
    const uint8_t data[] = {'l', 'i', 'n', 'k', '?', 'x'};
    const STextHyperlinkInfo l = {9, 1, 0, 4, 0xAABBCCDD, 0x11223344, sizeof data, data, 0};
    links.Add(&l);
    const STextIndentInfo n = {2, 48, 0};
    indents.Add(&n);
    // The text is two Shift-JIS characters of two bytes each, which is the 4 in the expected size
    // of the ruby chunk.
    SRuby r1(5, 0, 1, 2, "\x82\xA9\x82\xC8"), marker(7, 0, 0, 0, nullptr);
    ruby.AddRuby(&r1.Info);
    ruby.AddRuby(&marker.Info);
    // Add leaves these records unmarked, so without the four calls the flagged buffers would save
    // nothing. The font buffer needs no such call.
    colors.MarkAllApplied();
    links.MarkAllApplied();
    indents.MarkAllApplied();
    ruby.MarkAllApplied();

    const std::vector<uint8_t> first[] = {Written(file, colors), Written(file, fonts), Written(file, links),
                                          Written(file, indents), Written(file, ruby)};
    // 10 + 22 + 6 + 2 = 40 bytes: header, fixed fields, the link data and the record's CRC.
    EXPECT_EQ(first[2].size(), 10u + 22u + sizeof data + 2u);
    EXPECT_EQ(first[4].size(), 10u + (16u + 4u + 2u) + (16u + 2u));  // the marker has no text bytes
    CTextCharDefColorInfoBuffer colors2;
    CTextFontInfoBuffer fonts2;
    CTextHyperlinkInfoBuffer links2;
    CTextIndentInfoBuffer indents2;
    CTextRubyInfoBuffer ruby2;
    ASSERT_EQ(colors2.Read(file.Put(first[0]), nullptr), S_OK);
    ASSERT_EQ(fonts2.Read(file.Put(first[1]), nullptr), S_OK);
    ASSERT_EQ(links2.Read(file.Put(first[2]), nullptr), S_OK);
    ASSERT_EQ(indents2.Read(file.Put(first[3]), nullptr), S_OK);
    ASSERT_EQ(ruby2.Read(file.Put(first[4]), nullptr), S_OK);
    EXPECT_EQ(Written(file, colors2), first[0]);
    EXPECT_EQ(Written(file, fonts2), first[1]);
    EXPECT_EQ(Written(file, links2), first[2]);
    EXPECT_EQ(Written(file, indents2), first[3]);
    EXPECT_EQ(Written(file, ruby2), first[4]);
    STextHyperlinkInfo got;
    ASSERT_TRUE(links2.GetRecord(0, &got));
    EXPECT_EQ(std::string(got.Data, got.Data + got.DataLength), "link?x");

    // Copies keep the flags: a copy writes the same chunk.
    CTextRubyInfoBuffer copy;
    // If CopyFrom dropped the flags, the copy would write a ten-byte empty chunk here. A buffer
    // cannot be its own source, and a null source is refused with the same code.
    ASSERT_EQ(copy.CopyFrom(&ruby2), S_OK);
    EXPECT_EQ(Written(file, copy), first[4]);
    EXPECT_EQ(copy.CopyFrom(&copy), E_INVALIDARG);
    EXPECT_EQ(copy.CopyFrom(nullptr), E_INVALIDARG);
}

// Covers three kinds of bad input: a length too large for Read, a single flipped bit, and a file
// that ends early. The first two give E_DATA_DAMAGED, the last an end-of-file error, so callers
// can tell them apart.
TEST(TextInfoBuffer, DamagedChunksAreRefused) {
    CScratchHandle file(L"damaged.bin");
    CTextHyperlinkInfoBuffer links;
    const std::vector<uint8_t> big(1025, 'x');
    STextHyperlinkInfo l = {1, 0, 0, 1, 0, 0, 1025, big.data(), 0};
    // Add and Write both accept the 1025-byte data, so the file is the buffer's own output and the
    // refusal comes from Read alone.
    ASSERT_EQ(links.Add(&l), S_OK);
    links.MarkAllApplied();
    std::vector<uint8_t> bytes = Written(file, links);
    CTextHyperlinkInfoBuffer back;
    EXPECT_EQ(back.Read(file.Put(bytes), nullptr), E_DATA_DAMAGED);  // data length 1025

    CTextRubyInfoBuffer ruby;
    const std::string longText(1025, 'a');
    SRuby r(1, 0, 0, 1, longText.c_str());
    ruby.AddRuby(&r.Info);
    ruby.MarkAllApplied();
    bytes = Written(file, ruby);
    CTextRubyInfoBuffer rubyBack;
    EXPECT_EQ(rubyBack.Read(file.Put(bytes), nullptr), E_DATA_DAMAGED);  // text length 1025

    CTextIndentInfoBuffer indents;
    // The flag is 1 in both records and AddRecord keeps it, so they are saved without a call to
    // MarkAllApplied.
    const STextIndentInfo n1 = {1, 2, 1}, n2 = {3, 4, 1};
    indents.AddRecord(&n1);
    indents.AddRecord(&n2);
    const std::vector<uint8_t> good = Written(file, indents);
    struct SCase {
        size_t At;
        uint8_t Xor;
    } cases[] = {{3, 0x20}, {4, 1}, {9, 1}, {12, 0x80}, {21, 1}};  // tag case, count, header CRC, records
    for (const SCase& c : cases) {
        bytes = good;
        bytes[c.At] ^= c.Xor;
        CTextIndentInfoBuffer damaged;
        EXPECT_EQ(damaged.Read(file.Put(bytes), nullptr), E_DATA_DAMAGED) << c.At;
        EXPECT_LE(damaged.GetCount(), 1u);
        // With the damage at byte 21 the first record has already been read and stays in the
        // buffer. Its flag is still 0, so a save after the failed read would not keep it.
        if (c.At > 16) {  // the first record stays, not applied
            ASSERT_EQ(damaged.GetCount(), 1u);
            EXPECT_EQ(damaged.GetRecord(0)->Applied, 0);
        }
    }
    bytes = good;
    bytes.resize(bytes.size() - 1);
    CTextIndentInfoBuffer shortRead;
    EXPECT_EQ(shortRead.Read(file.Put(bytes), nullptr), HRESULT_FROM_WIN32(ERROR_HANDLE_EOF));
}

// The outputs start at 99 and 7, values that no case expects, so the checks show that the result
// is written on failure too. Look at the return value, not the output: size code -1 succeeds with
// 0, while code 0 fails with 0.
TEST(TextInfoBuffer, SizeAndColourCodes) {
    struct SSize {
        int32_t Code;
        bool Ok;
        int32_t Size;
    } sizes[] = {{5, true, 36}, {1, true, 6}, {7, true, 72}, {-3, true, 18}, {-2, true, 24},
                 {-1, true, 0},  {0, false, 0}, {8, false, 0}, {-4, false, 0}};
    for (const SSize& s : sizes) {
        int32_t size = 99;
        EXPECT_EQ(CTextFontInfoBuffer::ResolveSizeCode(24, 18, s.Code, &size), s.Ok) << s.Code;
        EXPECT_EQ(size, s.Size) << s.Code;
    }
    struct SColor {
        uint32_t Code;
        bool Ok;
        int32_t Color;
    } colors[] = {{0x123456, true, 0x123456}, {FONT_COLOR_LEAVE, true, -1}, {FONT_COLOR_DEFAULT, true, 0x0000FF},
                  {FONT_COLOR_SYSTEM, true, 0xFFFFFF}, {0x01000000, false, -1}, {0xFF000003, false, -1}};
    for (const SColor& c : colors) {
        int32_t color = 7;
        EXPECT_EQ(CTextFontInfoBuffer::ResolveColorCode(0x0000FF, 0xFFFFFF, c.Code, &color), c.Ok) << c.Code;
        EXPECT_EQ(color, c.Color) << c.Code;
    }
    wchar_t text[16];
    // A scaling code is printed as its digit and a special one by name. GetSizeCodeName knows no
    // name for 4, although 4 lies in the scaling range.
    ASSERT_TRUE(CTextFontInfoBuffer::FormatSizeCode(text, 16, 7));
    EXPECT_STREQ(text, L"7");
    ASSERT_TRUE(CTextFontInfoBuffer::FormatSizeCode(text, 16, -3));
    EXPECT_STREQ(text, L"system");
    EXPECT_STREQ(CTextFontInfoBuffer::GetSizeCodeName(4), L"invalid");
    // ScaleFontSize clamps where ResolveSizeCode refuses: 0 gives the same 6 as code 1, and 9 the
    // same 72 as code 7.
    EXPECT_EQ(CTextFontInfoBuffer::ScaleFontSize(24, 0), 6);
    EXPECT_EQ(CTextFontInfoBuffer::ScaleFontSize(24, 9), 72);

    wchar_t parameter[65];
    // The parameter is what follows the question mark; a null link returns false.
    ASSERT_TRUE(CTextHyperlinkInfoBuffer::GetLinkParameter(parameter, L"page?id=3", true));
    EXPECT_STREQ(parameter, L"id=3");
    EXPECT_FALSE(CTextHyperlinkInfoBuffer::GetLinkParameter(parameter, nullptr, true));
}

TEST(TextInfoBuffer, ShiftingMergingAndRemovingRuby) {
    CTextRubyInfoBuffer ruby;
    SRuby a(1, 0, 2, 1, "a"), b(2, 1, 2, 1, "b"), c(1, 2, 0, 1, "c");
    ruby.AddRuby(&a.Info);
    ruby.AddRuby(&b.Info);
    // The shift places the records' text at paragraph 3, offset 10. Paragraph 0 continues an
    // existing paragraph, so its offset moves too: (0,2) becomes (3,12). Later paragraphs start on
    // their own, so (1,2) becomes (4,2) with the offset kept.
    ruby.ShiftPositions(3, 10);
    EXPECT_EQ(RubyPositions(ruby), (std::vector<std::pair<uint32_t, uint32_t>>{{3, 12}, {4, 2}}));

    // A marker of key k removes only the receiver's ruby of that key.
    CTextRubyInfoBuffer incoming;
    SRuby removeOne(2, 0, 0, 0, nullptr);
    incoming.AddRuby(&removeOne.Info);
    incoming.AddRuby(&c.Info);
    // The receiver now holds keys 1, 2, 1. The marker in `incoming` takes out the 2, then both
    // incoming records are appended.
    ruby.AddRuby(&c.Info);
    ASSERT_EQ(ruby.MergeFrom(&incoming, 1, 5), S_OK);
    std::vector<uint32_t> keys;
    for (uint32_t i = 0; i < ruby.GetCount(); ++i) {
        STextRubyInfo r;
        ruby.GetRecord(i, &r);
        // Markers are listed as 1000 plus their key, so that 1002 cannot be mistaken for a ruby of
        // key 2.
        keys.push_back(r.BaseCount ? r.Key : 1000 + r.Key);
    }
    EXPECT_EQ(keys, (std::vector<uint32_t>{1, 1, 1002, 1}));  // the marker is added too, then ruby c shifted
    // Ruby c was at (2,0). The merge adds 1 to its paragraph but not 5 to its offset, as c is not
    // in paragraph 0.
    EXPECT_EQ(RubyPositions(ruby).back(), (std::pair<uint32_t, uint32_t>{3, 0}));

    // A marker of key 0 empties the receiver before the other's records come in.
    CTextRubyInfoBuffer clearAll;
    SRuby all(0, 0, 0, 0, nullptr);
    clearAll.AddRuby(&all.Info);
    clearAll.AddRuby(&a.Info);
    ASSERT_EQ(ruby.MergeFrom(&clearAll, 0, 0), S_OK);
    // What remains is the key 0 marker and ruby a; the four records from the first merge are gone.
    EXPECT_EQ(ruby.GetCount(), 2u);
    EXPECT_EQ(ruby.CountApplied(), 0u);

    ruby.RemoveKey(1);
    EXPECT_EQ(ruby.GetCount(), 1u);  // the marker stays
    EXPECT_EQ(ruby.AddRuby(nullptr), E_INVALIDARG);
    // A null text is accepted only with a base count of 0, as in a marker. Here the base count is
    // 2, so the record is refused.
    STextRubyInfo noText = {1, 0, 0, 2, 0, nullptr, 0};
    EXPECT_EQ(ruby.AddRuby(&noText), E_INVALIDARG);

    CTextCharDefColorInfoBuffer colors, shifted;
    const STextDefColorInfo p0 = {0, 2, 1, 1}, p1 = {1, 2, 1, 1};
    colors.AddRecord(&p0);
    colors.AddRecord(&p1);
    ASSERT_EQ(shifted.AppendShifted(&colors, 3, 10), S_OK);
    EXPECT_EQ(shifted.GetRecord(0)->Paragraph, 3);
    EXPECT_EQ(shifted.GetRecord(0)->Offset, 12);
    EXPECT_EQ(shifted.GetRecord(1)->Offset, 2);
    // Both source records had the flag set, so a count of 0 shows that AppendShifted clears it.
    // Until they are marked again, a save would leave them out.
    EXPECT_EQ(shifted.CountApplied(), 0u);
    uint16_t pairs[4];
    uint32_t size = 0;
    ASSERT_TRUE(CTextCharDefColorInfoBuffer::PositionToArrayElement(shifted.GetRecord(1), pairs, &size));
    // The size is in bytes: one element is two 16-bit values, so half of `pairs` is used.
    EXPECT_EQ(size, 4u);
    const uint16_t array[4] = {1, 2, 3, 4};
    CTextIndentInfoBuffer indents;
    // Two elements are read as the pairs (1,2) and (3,4), 8 bytes together, which makes the second
    // record's width 4.
    ASSERT_TRUE(CTextIndentInfoBuffer::FromPositionArray(array, 2, &indents, &size));
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(indents.GetRecord(1)->Width, 4);
}

// Gives each test a field with four paragraphs of known length, attached to a glyph texture set.
// Ranges are applied to it and checked through the colour the characters end up with.
class TextInfoBufferApply : public CTextDeviceTest {
protected:
    void SetUp() override {
        CTextDeviceTest::SetUp();
        // A skip or a fatal failure in the base SetUp ends only that function, so it has to be
        // checked here before the device is used.
        if (IsSkipped() || HasFatalFailure()) return;
        RegisterStandardFonts();
        const UINT edges[2] = {512, 512};
        ASSERT_EQ(m_set.Create(&g_Graphics, 2, edges), S_OK);
        m_field = std::make_unique<CTextField>();
        ASSERT_EQ(m_field->Create(&g_Graphics, nullptr, nullptr, 0), S_OK);
        ASSERT_EQ(m_set.AttachField(m_field.get()), S_OK);
        ASSERT_EQ(m_field->SetSize(600, 300), S_OK);
        STextFieldString s;
        InitTextFieldString(&s);
        s.Text = L"aaaaaaaaaa\nbbbbbbbbbb\ncccccccccc\ndddd";
        s.FontSize = 16;
        s.Alignment = TEXT_ALIGN_DEFAULT;
        ASSERT_EQ(m_field->SetText(&s), S_OK);
    }
    void TearDown() override {
        // The field goes before the texture set it is attached to, and both go before the base
        // class releases the device.
        m_field.reset();
        m_set.Release();
        CTextDeviceTest::TearDown();
    }
    uint32_t ColorAt(uint32_t paragraph, uint32_t offset) {
        EXPECT_EQ(m_field->UpdateTextures(true), S_OK);  // every stage runs again
        // The first three paragraphs have ten characters and a line break that counts as one,
        // hence the step of 11: paragraph 2, offset 5 is character 27.
        return m_field->GetChar(paragraph * 11 + offset)->Attributes().TextColor;
    }
    CTextFieldCharTextureBuffer m_set;
    std::unique_ptr<CTextField> m_field;
};

// The start is (2,5), and positions compare by paragraph first, then by offset. (1,9) and (2,4)
// lie before it, (2,5) is included, and (3,0) comes after it although its offset is smaller.
TEST_F(TextInfoBufferApply, RangesBeforeTheStartAreSkipped) {
    CTextFontInfoBuffer fonts;
    const uint16_t at[4][2] = {{1, 9}, {2, 4}, {2, 5}, {3, 0}};
    for (int i = 0; i < 4; ++i) {
        // Every range has its own colour, 0x10 to 0x40, so a wrong colour names the range it came
        // from.
        const STextFontInfo f = {-1, at[i][0], at[i][1], 1, FONT_SIZE_LEAVE, 0x000010u * (i + 1), FONT_COLOR_LEAVE};
        ASSERT_EQ(fonts.Add(&f), S_OK);
    }
    const STextFontDefaults defaults = {3, 24, 20, 0xFFFFFF, 0xFFFFFF, 0x202020, 0x202020};
    ASSERT_EQ(fonts.Apply(m_field.get(), 2, 5, &defaults), S_OK);
    EXPECT_EQ(ColorAt(1, 9), 0xFFFFFFu);
    EXPECT_EQ(ColorAt(2, 4), 0xFFFFFFu);
    EXPECT_EQ(ColorAt(2, 5), 0x30u);
    EXPECT_EQ(ColorAt(3, 0), 0x40u);

    // An invalid code stops the apply there; what came before stays.
    CTextFontInfoBuffer bad;
    const STextFontInfo good = {-1, 0, 0, 1, FONT_SIZE_LEAVE, 0x55, FONT_COLOR_LEAVE};
    // Size code 9 is out of range. The record's colour 0x66 is valid but must not reach the text
    // either, so character (0,1) stays white.
    const STextFontInfo invalid = {-1, 0, 1, 1, 9, 0x66, FONT_COLOR_LEAVE};
    bad.Add(&good);
    bad.Add(&invalid);
    EXPECT_EQ(bad.Apply(m_field.get(), 0, 0, &defaults), E_FAIL);
    EXPECT_EQ(ColorAt(0, 0), 0x55u);
    EXPECT_EQ(ColorAt(0, 1), 0xFFFFFFu);

    // Default-colour switches through the field's colour callback.
    auto callback = [](int32_t index, void*) -> int32_t { return index == 4 ? 0x00FF00 : -1; };
    ASSERT_EQ(m_field->SetColorCallback(callback, nullptr), S_OK);
    CTextCharDefColorInfoBuffer colors;
    const STextDefColorInfo early = {0, 3, 4, 0}, late = {3, 1, 4, 0};
    colors.Add(&early);
    colors.Add(&late);
    ASSERT_EQ(colors.Apply(m_field.get(), 3, 0), S_OK);
    // The switch at (0,3) lies before the start (3,0) and is skipped, so (0,5) stays white. The
    // one at (3,1) also colours the next character, (3,2): it carries on past its own position.
    EXPECT_EQ(ColorAt(0, 5), 0xFFFFFFu);
    EXPECT_EQ(ColorAt(3, 2), 0x00FF00u);
    EXPECT_EQ(colors.Apply(nullptr, 0, 0), E_INVALIDARG);

    // Ruby goes onto the field with the base-colour flag; markers are skipped.
    CTextRubyInfoBuffer ruby;
    SRuby r(1, 1, 2, 3, "\x82\xA0"), marker(1, 0, 0, 0, nullptr);
    ruby.AddRuby(&r.Info);
    ruby.AddRuby(&marker.Info);
    STextCharAttributes attributes;
    InitTextCharAttributes(&attributes);
    ASSERT_EQ(ruby.Apply(m_field.get(), 0, 0, 0, 10, 600, &attributes), S_OK);
    // ASSERT, because the next checks index entry 0. Two records went in, and the marker made no
    // entry.
    ASSERT_EQ(m_field->GetRubyEntries().size(), 1u);
    EXPECT_EQ(m_field->GetRubyEntries()[0].Record.Flags, 0x11);
    EXPECT_EQ(m_field->GetRubyEntries()[0].Record.BaseCount, 3);
    EXPECT_EQ(m_field->GetRubyCharCount(), 1u);

    CTextIndentInfoBuffer indents;
    const STextIndentInfo indent = {1, 32, 0};
    indents.Add(&indent);
    EXPECT_EQ(indents.Apply(m_field.get(), 0, 0), S_OK);
    CTextHyperlinkInfoBuffer links;
    // A link with no data is valid: length 0 with a null pointer.
    const STextHyperlinkInfo link = {1, 0, 0, 2, 0, 0, 0, nullptr, 0};
    links.Add(&link);
    EXPECT_EQ(links.Apply(m_field.get(), 0, 0), S_OK);
}
