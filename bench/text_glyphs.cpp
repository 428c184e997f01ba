// Benchmark: 2,000 distinct kanji rasterised at the message size (24 pixels, level 5) with
// outline and shadow and packed into glyph textures, side by side in one run with the bare
// GetGlyphOutlineW calls for the same glyphs (the size query and the fetch at the same
// format and transform: the floor). Then a full message field of 4 lines x 30 characters
// with ruby, drawn each frame whole and through the reveal path (the shown lines whole, the
// current one up to its revealed count, as the message text draws while it reveals).
// Prints the per-glyph ratio (goal <= 1.5x) and the milliseconds per frame of the field
// (goal <= 1 ms), each over blocks of thousands of frames (seconds of thread time, so that
// Wine's 10 ms steps of thread time stay below 1 %), for three runs to show their spread.
// The optional argument is the frames per block. Needs a display and the IPA fonts.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/TextControl/TextField.h"
#include "BenchDevice.h"
#include "FrameMeter.h"

namespace {

double Now() { return bench::WallMs(); }

// The first `count` kanji of the CJK block that the font has a glyph for.
std::vector<wchar_t> Kanji(HDC dc, size_t count) {
    std::vector<wchar_t> out;
    std::vector<WORD> index(1);
    for (wchar_t c = 0x4E00; c < 0x9FA0 && out.size() < count; ++c) {
        if (GetGlyphIndicesW(dc, &c, 1, index.data(), GGI_MARK_NONEXISTING_GLYPHS) == 1 && index[0] != 0xFFFF)
            out.push_back(c);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    bench::PrintAsItEnds();
    bench::SBenchDevice device;
    if (!device.Open(false)) {
        std::printf("no device\n");
        return 1;
    }
    SFontRecord list[5];
    int n = 0;
    for (const SFontRecord* r = GetBuiltInFontList(); r->Id != 0xFFFFFFFF && n < 4; ++r)
        if (FontIdKind(r->Id) == 0) list[n++] = *r;
    list[n] = {0xFFFFFFFF, L"", L"", 0, 0};
    RegisterFontTableFrom(L"", list);

    HFONT font = CreateFontFromTable(0, 24, false, 0);
    HDC dc = GetDC(nullptr);
    HGDIOBJ previous = SelectObject(dc, font);
    const std::vector<wchar_t> kanji = Kanji(dc, 2000);
    std::printf("glyphs: %zu distinct kanji at 24 px, level 5, outline and shadow\n", kanji.size());
    TEXTMETRICW tm;
    GetTextMetricsW(dc, &tm);

    // The floor: the size query and the fetch of each glyph at the level's format.
    std::vector<uint8_t> buffer(256 * 256);
    MAT2 twice = {};
    twice.eM11.value = 2;
    twice.eM22.value = 2;
    auto bare = [&]() {
        const double start = Now();
        for (wchar_t c : kanji) {
            GLYPHMETRICS gm;
            const DWORD size = GetGlyphOutlineW(dc, c, GGO_GRAY4_BITMAP, &gm, 0, nullptr, &twice);
            if (size != GDI_ERROR && size <= buffer.size())
                GetGlyphOutlineW(dc, c, GGO_GRAY4_BITMAP, &gm, size, buffer.data(), &twice);
        }
        return Now() - start;
    };
    // Ours: glyph images with their effect planes, packed into a set of textures.
    CTextFieldCharTextureBuffer set;
    const UINT edges[4] = {1024, 1024, 1024, 1024};
    set.Create(&g_Graphics, 4, edges);
    STextCharAttributes attributes;
    InitTextCharAttributes(&attributes);
    std::vector<CTextCharaImage> images(kanji.size());
    double rasterising = 0;
    auto ours = [&]() {
        const double start = Now();
        for (uint32_t i = 0; i < set.GetTextureCount(); ++i) {
            set.GetGlyphTexture(i)->ResetPacking();
            set.GetGlyphTexture(i)->BeginPacking();  // as the set's re-pack does
        }
        for (size_t i = 0; i < kanji.size(); ++i) images[i].CreateFromCode(kanji[i], font, &tm, &attributes);
        rasterising = Now() - start;
        for (size_t i = 0; i < kanji.size(); ++i) {
            SPackRequest request;
            images[i].GetPackRequest(&request);
            uint32_t index;
            int32_t x, y;
            // A fresh set for every run: the packer only fills forwards.
            if (FAILED(set.PackGlyph(&request, &index, &x, &y))) break;
        }
        for (uint32_t i = 0; i < set.GetTextureCount(); ++i) set.GetGlyphTexture(i)->EndPacking();
        return Now() - start;
    };
    bare();  // warm the font cache
    {
        const double start = Now();
        for (wchar_t c : kanji) {
            ABC abc;
            GetCharABCWidthsW(dc, c, c, &abc);
        }
        std::printf("GetCharABCWidthsW alone: %.3f ms\n", Now() - start);
        STextCharAttributes plain = attributes;
        plain.EffectFlags = 0;
        const double start2 = Now();
        for (size_t i = 0; i < kanji.size(); ++i) images[i].CreateFromCode(kanji[i], font, &tm, &plain);
        std::printf("glyph images without effects: %.3f ms\n", Now() - start2);
    }
    double bestBare = 1e30, bestOurs = 1e30;
    for (int run = 0; run < 3; ++run) {
        bestBare = std::min(bestBare, bare());
        bestOurs = std::min(bestOurs, ours());  // the set is made once, as its owners do
    }
    SelectObject(dc, previous);
    ReleaseDC(nullptr, dc);
    DeleteObject(font);
    std::printf("bare GetGlyphOutlineW: %.3f ms (%.2f us/glyph)\n", bestBare, bestBare * 1000.0 / kanji.size());
    std::printf("rasterise and pack:    %.3f ms (%.2f us/glyph)\n", bestOurs, bestOurs * 1000.0 / kanji.size());
    std::printf("  of which rasterising: %.3f ms\n", rasterising);
    std::printf("ratio: %.2fx (goal <= 1.5x)\n", bestOurs / bestBare);

    // A message field: 4 lines of 30 characters with ruby over every fifth pair.
    CTextFieldCharTextureBuffer messageSet;
    const UINT messageEdges[2] = {512, 512};
    messageSet.Create(&g_Graphics, 2, messageEdges);
    CTextField field;
    field.Create(&g_Graphics, nullptr, nullptr, 0);
    messageSet.AttachField(&field);
    field.SetSize(30 * 26, 4 * 40);
    field.SetLineSpace(14);
    std::wstring text;
    for (int line = 0; line < 4; ++line) {
        for (int i = 0; i < 30; ++i) text += kanji[static_cast<size_t>(line * 30 + i)];
        if (line < 3) text += L'\n';
    }
    STextFieldString s;
    InitTextFieldString(&s);
    s.Text = text.c_str();
    s.Alignment = TEXT_ALIGN_DEFAULT;
    field.SetText(&s);
    for (uint16_t line = 0; line < 4; ++line)
        for (uint16_t i = 0; i < 30; i += 5) {
            STextFieldRuby ruby = {};
            ruby.Paragraph = line;
            ruby.Offset = i;
            ruby.BaseCount = 2;
            ruby.Flags = 3;
            ruby.Text = L"かんじ";
            ruby.FontSize = 12;
            InitTextCharAttributes(&ruby.Attributes);
            field.AddRuby(&ruby);
        }
    g_Graphics.BeginScene();
    field.Draw(255);  // the first frame lays out and packs
    // The reveal: one more character each frame, lines before the current one drawn whole.
    uint32_t revealed = 0;
    auto revealFrame = [&]() {
        const uint32_t line = revealed / 30, shown = revealed % 30 + 1;
        for (uint32_t l = 0; l < line; ++l) field.DrawLine(l, 0xFFFFFFFFu, 255);
        field.DrawLine(line, shown, 255);
        revealed = (revealed + 1) % 120;
    };
    // The scene stays open: a frame here is the field's own work, the present is not part of it.
    auto nothing = []() {};
    const bench::SRunLength length = bench::RunLength(argc, argv, 4000, 5.0);
    const int blocks = 4;
    std::printf("message field, 120 characters and 24 ruby runs, %d blocks a case (%s) (goal <= 1 ms):\n", blocks,
                bench::RunLengthName(length));
    for (int run = 1; run <= 3; ++run) {
        const bench::SFrameCost whole =
            bench::MeasureFrames(10, blocks, length, [&]() { field.Draw(255); }, nothing);
        const bench::SFrameCost reveal = bench::MeasureFrames(10, blocks, length, revealFrame, nothing);
        char name[64];
        std::snprintf(name, sizeof name, "run %d, whole field:", run);
        bench::PrintCost(name, whole);
        std::snprintf(name, sizeof name, "run %d, reveal (line by line):", run);
        bench::PrintCost(name, reveal);
    }
    g_Graphics.EndScene();
    field.Release();
    messageSet.Release();
    set.Release();
    device.Close();
    return 0;
}
