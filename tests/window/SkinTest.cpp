// Window skins: the layout records and their queries, the statement table of the definition
// file (text and compiled forms), its failures and their messages, and a mutation run over the
// compiled form.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Common/SaveControl/SystemInf.h"
#include "Common/WindowControl/SkinDatabase.h"
#include "Lib/app/ByteOrder.h"
#include "Lib/app/CRC.h"
#include "Lib/app/File.h"
#include "Lib/app/Report.h"
#include "Lib/user/DefFileFormA.h"
#include "Lib/user/DefFileLayout.h"
#include "common/TestSupport.h"
#include "window/WindowTestSupport.h"

using namespace AdvWindow;

namespace {

// Shared by the hook and the capture class: the hook is a plain function and has no object to
// store into. The list is created on first use.
std::vector<std::wstring>& Reports() {
    static std::vector<std::wstring> reports;
    return reports;
}
int CaptureReport(uint32_t, const wchar_t* text, uintptr_t) {
    Reports().push_back(text);
    return 0;
}

// Captures the reports of a reading.
class CReportCapture {
public:
    // Emptying the list before the hook goes in leaves only the messages of this capture's
    // lifetime.
    CReportCapture() {
        Reports().clear();
        SetReportHook(CaptureReport);
    }
    // Clears the hook instead of restoring an earlier one, and the list is shared, so captures
    // must not be nested; they follow one another in separate scopes.
    ~CReportCapture() { SetReportHook(nullptr); }
    // Matches part of a message, so a table row may give only its beginning, as the RubyFontSize
    // one does.
    bool Saw(const std::wstring& part) const {
        for (const std::wstring& r : Reports())
            if (r.find(part) != std::wstring::npos) return true;
        return false;
    }
};

// The last argument selects the text form; the compiled form is read with true. The length is
// passed without a terminator.
HRESULT ReadText(CSkinDatabase& db, const std::string& text) {
    return db.ReadFromMemory(text.data(), static_cast<uint32_t>(text.size()), false);
}

// A Shift-JIS (here ASCII) definition with every block kind.
const char kFullSkin[] = R"(
Skin "Main" {
    Option NameExist FaceExist;
    DefaultPosition 140 520;
    ImageSet "Skin.wag";
    MessageWindow {
        MinSize 200 100;
        MaxSize 1280 400;
        DefaultSize 1000 180;
        Text {
            AreaMargin 40 28 40 20;
            FontFace Mincho;
            TextFontSize 26;
            TextFontWeight Bold;
            RubyFontSize 12;
            RubyFontWeight Light;
            LineSpace 8;
            LineHeight 40;
            CharSpace -1;
            CharAline Distribute;
            CharFeedTime 30;
            PageFeedTime 500 10;
        }
        Variable {
            AreaMargin { Left Begin 2; Top Center -3; Right End -4; Bottom End 0; }
            MaxSize 900 300;
            MinSize 64 64;
            Opacity 255;
            Blend Add;
            Image 1;
            StatusOffset { Ready 0 0; Select 64 0; CheckedDisable 7 9; }
            Frame { Left 16; Right 15; Top 14; Bottom 13; HCenter 32; VCenter 31; }
            Parts {
                TopLeft 0 0 Fixed Fixed;
                TopRight 48 0 Fixed Fixed;
                BottomLeft 0 48 Fixed Fixed;
                BottomRight 48 48 Fixed Fixed;
                Top 16 0 Wrap Fixed;
                Bottom 16 48 Wrap Fixed;
                Left 0 16 Fixed Wrap;
                Right 48 16 Fixed Stretch;
                Center 16 16 Stretch Stretch;
            }
        }
        Fixed {
            AreaMargin { Left End -30; Top Begin 4; }
            Opacity Frame;
            Blend Multi;
            Image 2 -5 6 16 17;
        }
    }
    NameWindow {
        Position Begin 24 Begin -44;
        Size { LeftMargin 16; RightMargin 17; WidthMin 120; WidthMax 400; Height 40; }
        Text { }
    }
    FaceWindow {
        Position End -200 Center 5;
        Face Center 0 End -2;
        DefaultSize 200 220;
    }
    WaitIcon Push {
        Option TextEnd HCenter VBottom;
        AreaMargin { Left Begin 4; Top End -2; }
        Opacity Base;
        Image 2 0 0 16 16;
        Animation { Frame 4; Interval 120; NextCell 16 0; }
    }
    WaitIcon HiddenPush {
        Image 2 0 16 8 8;
    }
}
Skin "main" {
    ImageSet "SKIN.wag";
    NameWindow { Position Center 0 End 0; }
}
)";

}  // namespace

TEST(SkinLayout, EdgesAndPageWaits) {
    struct {
        // Begin adds the offset to the start, End adds it to the end and Center to the middle,
        // halves dropped: 100 to 201 gives 150, and -50 to 51 gives 0. The unknown origin 3
        // resolves like Begin, 100 + 5 = 105.
        int32_t Begin, End, Origin, Offset, Want;
    } edges[] = {{100, 201, SKIN_ORIGIN_CENTER, 0, 150}, {100, 201, SKIN_ORIGIN_END, -10, 191},
                 {100, 201, SKIN_ORIGIN_BEGIN, 7, 107},  {-50, 51, SKIN_ORIGIN_CENTER, 0, 0},
                 {100, 201, 3, 5, 105}};
    for (const auto& e : edges) {
        const SSkinEdge edge = {e.Origin, e.Offset};
        EXPECT_EQ(ResolveSkinEdge(e.Begin, e.End, &edge), e.Want) << e.Origin << " " << e.Offset;
    }

    // The wait is base + characters x time per character, and a -1 in either field takes the
    // player's setting for that field alone. With 2000 and 80 set here: 2000 + 25 x 80 = 4000, 500
    // + 25 x 10 = 750, 500 + 2 x 80 = 660. A 0 is a real value, so the last row stays at 2000.
    g_systemInf.SetAutoPageWaitBase(2000);
    g_systemInf.SetAutoPageWaitPerChar(80);
    CWindowSkinInfo window;
    SSkinTextInfo text;
    // Starting from the window's own record keeps the other fields valid for SetTextInfo; only the
    // two page wait fields vary.
    ASSERT_EQ(window.GetTextInfo(&text), S_OK);
    struct {
        int16_t Base, PerChar;
        int32_t Chars, Want;
    } waits[] = {{-1, -1, 25, 4000}, {500, 10, 25, 750}, {500, -1, 2, 660}, {-1, 0, 9, 2000}};
    for (const auto& w : waits) {
        text.PageFeedBase = w.Base;
        text.PageFeedPerChar = w.PerChar;
        ASSERT_EQ(window.SetTextInfo(&text), S_OK);
        EXPECT_EQ(window.GetAutoPageWait(w.Chars), w.Want) << w.Base << " " << w.PerChar;
    }
}

// Each refused call must leave the stored value as it was, and a copied skin must not point back
// into its source.
TEST(SkinLayout, SettersRefuseBadValues) {
    CSkinInfo skin;
    SSkinWaitIcon icon = {};
    // A zeroed record is not valid as it stands: the frame count has to be at least 1, as the
    // first refusal below shows.
    icon.FrameCount = 1;
    icon.Interval = 100;
    icon.Opacity = 257;  // a fixed 255
    ASSERT_EQ(skin.SetWaitIcon(true, 0, &icon), S_OK);
    // Each bad record is a fresh copy of the accepted one with a single field changed, so the
    // refusal can only come from that field.
    SSkinWaitIcon bad = icon;
    bad.FrameCount = 0;
    EXPECT_EQ(skin.SetWaitIcon(true, 0, &bad), E_INVALIDARG);
    bad = icon;
    // Fixed opacities are stored plus 2, below which lie the named ones such as Frame (1). 255 is
    // thus 257, and 258 is the first value out of range.
    bad.Opacity = 258;
    EXPECT_EQ(skin.SetWaitIcon(true, 0, &bad), E_INVALIDARG);
    bad = icon;
    bad.Blend = 8;
    EXPECT_EQ(skin.SetWaitIcon(false, 0, &bad), E_INVALIDARG);
    // The record is good this time; only the slot number 7 is out of range.
    EXPECT_EQ(skin.SetWaitIcon(true, 7, &icon), E_INVALIDARG);
    SSkinWaitIcon got = {};
    ASSERT_EQ(skin.GetWaitIcon(true, 0, &got), S_OK);
    EXPECT_EQ(got.Opacity, 257u);  // the refusals left it

    CWindowSkinInfo window;
    const SIZE negative = {-1, 50};
    EXPECT_EQ(window.SetDefaultSize(&negative), E_INVALIDARG);
    // Null is accepted here and puts the default size back, unlike a negative size, which is
    // refused.
    ASSERT_EQ(window.SetDefaultSize(nullptr), S_OK);
    SIZE size;
    ASSERT_EQ(window.GetDefaultSize(&size), S_OK);
    EXPECT_EQ(size.cx, 100);
    // Kind 2 is neither of the two layer kinds. Only a header stands behind this pointer, so the
    // kind has to be checked before a layer body is read.
    SSkinLayerHeader other = {2};
    EXPECT_EQ(window.AddLayer(&other), E_INVALIDARG);
    // ResolveSkinEdge treats origin 3 like Begin, but the setter does not let it into a skin.
    SSkinEdge edge = {3, 0};
    EXPECT_EQ(skin.SetNamePosition(&edge, nullptr), E_INVALIDARG);
    EXPECT_EQ(skin.SetNamePosition(nullptr, nullptr), E_INVALIDARG);

    // Copies keep the layer order and point their blocks at their own windows.
    SSkinFixedLayer fixed = {};
    fixed.Kind = SKIN_LAYER_FIXED;
    fixed.Image = 5;
    // The kind stays 0 here, which is the variable layer; the fixed one has to name its kind.
    SSkinVariableLayer variable = {};
    variable.Image = 6;
    // The fixed layer goes in first so that a copy that sorted or grouped the layers by kind would
    // show up as swapped images.
    ASSERT_EQ(AddSkinLayer(skin.MessageWindow(), fixed), S_OK);
    ASSERT_EQ(AddSkinLayer(skin.MessageWindow(), variable), S_OK);
    CSkinInfo copy;
    ASSERT_EQ(copy.CopyFrom(&skin), S_OK);
    ASSERT_EQ(copy.MessageWindow().GetLayerCount(), 2u);
    EXPECT_EQ(copy.MessageWindow().GetLayer(0)->Fixed.Image, 5);
    EXPECT_EQ(copy.MessageWindow().GetLayer(1)->Variable.Image, 6);
    // The name and face blocks hold a pointer to their window. Copied as plain data, it would
    // still lead to the windows of the source skin, and changes made through the copy would land
    // there.
    EXPECT_EQ(copy.GetNameWindow()->Window, &copy.NameWindow());
    EXPECT_EQ(copy.GetFaceWindow()->Window, &copy.FaceWindow());
    EXPECT_EQ(copy.GetMessageWindow(), &copy.MessageWindow());
}

TEST(SkinDefinition, ReadsEveryStatement) {
    CSkinDatabase db;
    ASSERT_EQ(ReadText(db, kFullSkin), S_OK);
    ASSERT_EQ(db.GetSkinCount(), 2u);  // "Main" and "main" are two skins
    EXPECT_EQ(db.GetImageSetCount(), 1u);  // "Skin.wag" and "SKIN.wag" are one image set
    EXPECT_EQ(db.FindImageSet(L"skin.WAG"), 0);
    CSkinInfo* skin = nullptr;
    // FindSkin returns the index, here 0, and not a result code; a name that is not found gives
    // -1.
    ASSERT_EQ(db.FindSkin(L"Main", &skin), 0);
    // Both flags joined: FaceExist is 2 and NameExist the remaining 1.
    EXPECT_EQ(skin->GetOptions(), 3u);
    EXPECT_EQ(skin->GetDefaultPosition().x, 140);
    // The skin keeps the spelling it was given, although the image set is shared with "SKIN.wag".
    EXPECT_STREQ(skin->GetImageSetName(), L"Skin.wag");

    SSkinTextInfo t;
    skin->MessageWindow().GetTextInfo(&t);
    EXPECT_EQ(t.Margin[1], 28);
    EXPECT_EQ(t.FontFace, 2);
    EXPECT_EQ(t.TextFontWeight, 700);
    EXPECT_EQ(t.RubyFontWeight, 300);
    EXPECT_EQ(t.LineHeight, 40);
    EXPECT_EQ(t.CharSpace, -1);
    EXPECT_EQ(t.CharAlign, 59);
    EXPECT_EQ(t.PageFeedPerChar, 10);
    ASSERT_EQ(skin->MessageWindow().GetLayerCount(), 2u);
    const SSkinVariableLayer& v = skin->MessageWindow().GetLayer(0)->Variable;
    // Margins are stored in the order left, top, right, bottom, so index 1 is the line "Top Center
    // -3".
    EXPECT_EQ(v.Margin[1].Origin, SKIN_ORIGIN_CENTER);
    EXPECT_EQ(v.Margin[1].Offset, -3);
    EXPECT_EQ(v.Opacity, 257u);
    EXPECT_EQ(v.Blend, 1u);
    EXPECT_EQ(v.Status[1].X, 64);
    // The slot is chosen by the state's name and not by its place in the block: CheckedDisable is
    // the third line of StatusOffset but lands in slot 7.
    EXPECT_EQ(v.Status[7].Y, 9);
    EXPECT_EQ(v.Frame[5], 31);
    // The horizontal sizing uses the low four bits and the vertical one the next four: Wrap across
    // is 2, Stretch across is 1 and Stretch down is 0x10. Center with both stretched is therefore
    // 0x11.
    EXPECT_EQ(v.Parts[4].Mode, 2u);           // Top: Wrap, Fixed
    EXPECT_EQ(v.Parts[7].Mode, 0x10u);        // Right: Fixed, Stretch
    EXPECT_EQ(v.Parts[8].Mode, 0x11u);
    const SSkinFixedLayer& f = skin->MessageWindow().GetLayer(1)->Fixed;
    EXPECT_EQ(f.Kind, static_cast<uint32_t>(SKIN_LAYER_FIXED));
    EXPECT_EQ(f.Opacity, 1u);
    // The first number of Image is the picture, and the four after it are the source x, y, width
    // and height. A negative x is accepted, while a negative width is refused in
    // FailedChecksStopTheReading.
    EXPECT_EQ(f.Source[0], -5);
    EXPECT_EQ(f.Source[3], 17);

    // An empty Text block: weights 600, feed times from the player, sizes 1, no margins.
    skin->NameWindow().GetTextInfo(&t);
    EXPECT_EQ(t.TextFontWeight, 600);
    EXPECT_EQ(t.CharFeedTime, -1);
    EXPECT_EQ(t.PageFeedBase, -1);
    EXPECT_EQ(t.TextFontSize, 1);
    EXPECT_EQ(t.Margin[0], 0);

    const SSkinFaceWindow* face = skin->GetFaceWindow();
    EXPECT_EQ(face->Position[0].Origin, SKIN_ORIGIN_END);
    // Index 0 is the horizontal edge and 1 the vertical one, so this is the "End -2" of the Face
    // line.
    EXPECT_EQ(face->Face[1].Offset, -2);
    SSkinWaitIcon push, hidden;
    ASSERT_EQ(skin->GetWaitIcon(true, 0, &push), S_OK);
    ASSERT_EQ(skin->GetWaitIcon(false, 0, &hidden), S_OK);
    // The three flags joined: VBottom is 0x20, TextEnd and HCenter make up the other 0x102.
    EXPECT_EQ(push.Options, 0x122u);
    EXPECT_EQ(push.FrameCount, 4);
    EXPECT_EQ(push.Margin[1].Origin, SKIN_ORIGIN_END);
    EXPECT_EQ(hidden.Source[1], 16);
    // This icon has no Animation block, so it gets a single frame and an interval of 100.
    EXPECT_EQ(hidden.FrameCount, 1);
    EXPECT_EQ(hidden.Interval, 100);

    // The second skin's name window keeps the size values of the first one's.
    CSkinInfo* second = db.GetSkin(1);
    ASSERT_NE(second, nullptr);
    // "main" gives only a Position in its NameWindow block, so 17 and 40 can come only from the
    // Size block of "Main". The values read therefore depend on the order of the skins in the
    // file.
    EXPECT_EQ(second->GetNameWindow()->RightMargin, 17);
    EXPECT_EQ(second->GetNameWindow()->Height, 40);
    EXPECT_EQ(second->GetNameWindow()->Position[1].Origin, SKIN_ORIGIN_END);
}

TEST(SkinDefinition, TextAndCompiledFormsGiveTheSameSkins) {
    CTempFolder folder;
    const std::wstring text = folder.File(L"skin.dtax"), binary = folder.File(L"skin.bin");
    // One less than sizeof, since the literal's closing zero is not part of the file.
    ASSERT_TRUE(WriteWholeFile(text, std::vector<uint8_t>(kFullSkin, kFullSkin + sizeof(kFullSkin) - 1)));
    ASSERT_EQ(CompileDefFile(binary.c_str(), text.c_str(), nullptr, nullptr), S_OK);
    CSkinDatabase fromText, fromBinary;
    ASSERT_EQ(fromText.ReadFromFile(text.c_str(), false), S_OK);
    ASSERT_EQ(fromBinary.ReadFromFile(binary.c_str(), true), S_OK);
    const std::wstring a = DescribeSkins(fromText), b = DescribeSkins(fromBinary);
    // Two empty descriptions would also be equal; the length check makes sure there is something
    // to compare.
    EXPECT_GT(a.size(), 500u);
    EXPECT_EQ(a, b);
    const std::vector<uint8_t> bytes = ReadWholeFile(binary);
    ASSERT_FALSE(bytes.empty());
    CSkinDatabase fromMemory;
    ASSERT_EQ(fromMemory.ReadFromMemory(bytes.data(), static_cast<uint32_t>(bytes.size()), true), S_OK);
    // Reading the same bytes from memory has to agree with both ways of reading from a file.
    EXPECT_EQ(DescribeSkins(fromMemory), a);
}

TEST(SkinDefinition, FailedChecksStopTheReading) {
    struct SCase {
        // The wrapper already names an image set, which is why a single ImageSet in the body
        // counts as the second one.
        const char* Body;  // inside Skin "S" { ImageSet "a"; ... }
        HRESULT Want;
        // Null where no message is checked: a negative DefaultSize comes back with the
        // E_INVALIDARG that the window's setter gives.
        const wchar_t* Message;
    } cases[] = {
        {"ImageSet \"b\";", E_DATA_DAMAGED, L"ImageSet : 既に定義されています。"},
        {"MessageWindow { } MessageWindow { }", E_DATA_DAMAGED, L"MessageWindow : 既に定義されています。"},
        {"FaceWindow { } FaceWindow { }", E_DATA_DAMAGED, L"FaceWindow : 既に定義されています。"},
        {"MessageWindow { Text { } Text { } }", E_DATA_DAMAGED, L"Text : 既に定義されています。"},
        {"Option NameExist Bogus;", E_DATA_DAMAGED, L"Option : Bogus は無効なフラグです。"},
        {"MessageWindow { Fixed { Opacity 256; } }", E_DATA_DAMAGED, L"Opacity : \"256\" は無効な不透明度です。"},
        {"MessageWindow { Fixed { Opacity -1; } }", E_DATA_DAMAGED, L"Opacity : \"-1\" は無効な不透明属性です。"},
        {"MessageWindow { Fixed { Blend Screen; } }", E_DATA_DAMAGED, L"Blend : \"Screen\" は無効な合成方法です。"},
        {"MessageWindow { Fixed { Image 0 -4 -4 -1 5; } }", E_DATA_DAMAGED, L"Image : 不の値は指定できません。"},
        {"MessageWindow { Variable { Image -1; } }", E_DATA_DAMAGED, L"Image : 不の値は指定できません。"},
        {"MessageWindow { Variable { Frame { HCenter -2; } } }", E_DATA_DAMAGED, L"HCenter : 不の値は指定できません。"},
        {"MessageWindow { Variable { AreaMargin { Left Middle 0; } } }", E_DATA_DAMAGED,
         L"Left : \"Middle\" は無効な指定です。"},
        {"MessageWindow { Text { TextFontSize 0; } }", E_DATA_DAMAGED,
         L"TextFontSize : サイズは 1 ～ 32767 の範囲で指定してください。"},
        {"MessageWindow { Text { RubyFontSize 32768; } }", E_DATA_DAMAGED, L"RubyFontSize : サイズは 1 ～ 32767"},
        {"MessageWindow { Text { LineHeight 40000; } }", E_DATA_DAMAGED,
         L"LineHeight : 0 ～ 32767 の範囲内で指定してください。"},
        {"MessageWindow { Text { LineHeight Tall; } }", E_DATA_DAMAGED, L"LineHeight : \"Tall\" は無効な指定です。"},
        {"MessageWindow { Text { FontFace Serif; } }", E_DATA_DAMAGED, L"FontFace : \"Serif\" は無効なフォントフェイスです。"},
        {"MessageWindow { Text { TextFontWeight Fat; } }", E_DATA_DAMAGED,
         L"TextFontWeight : \"Fat\" は無効なフォントウェイトです。"},
        {"MessageWindow { Text { CharAline Left; } }", E_DATA_DAMAGED, L"CharAline : \"Left\" は無効な文字揃え指定です。"},
        {"MessageWindow { DefaultSize -1 50; }", E_INVALIDARG, nullptr},
        {"NameWindow { Position Middle 0 Begin 0; }", E_DATA_DAMAGED, L"Position : \"Middle\" は無効な原点指定です。"},
        {"WaitIcon Bogus { }", E_DATA_DAMAGED, L"WaitIcon : Bogus は無効な名前です。"},
        {"WaitIcon Push { Option Screen Sideways; }", E_DATA_DAMAGED, L"Option : \"Sideways\" は無効な指定です。"},
        {"WaitIcon Push { Animation { Frame 0; } }", E_DATA_DAMAGED,
         L"Frame : フレーム数は 1 ～ 32767 の範囲内で指定してください。"},
        {"WaitIcon Push { Animation { Interval 40000; } }", E_DATA_DAMAGED, L"Interval : 表示時間は数は 1 ～ 32767"},
        {"WaitIcon Push { Image 0 0 0 -1 4; }", E_DATA_DAMAGED, L"Image : 不の値は指定できません。"},
    };
    for (const SCase& c : cases) {
        CSkinDatabase db;
        // A new capture per row empties the list, so a message from an earlier row cannot satisfy
        // this one.
        CReportCapture capture;
        const std::string text = std::string("Skin \"S\" { ImageSet \"a\"; ") + c.Body + " }";
        EXPECT_EQ(ReadText(db, text), c.Want) << c.Body;
        if (c.Message) {
            EXPECT_TRUE(capture.Saw(c.Message)) << c.Body;
        }
        // The skin is added before its block is read, so it remains even though the block failed.
        EXPECT_EQ(db.GetSkinCount(), 1u) << c.Body;  // what came before the failure stays
    }

    // Both failures of one Parts statement are logged before it fails.
    {
        CSkinDatabase db;
        CReportCapture capture;
        // TopLeft is wrong twice, in its x of -1 and in its horizontal sizing; the vertical Wrap
        // is valid. Stopping at the first finding would lose the second message.
        EXPECT_EQ(ReadText(db, "Skin \"S\" { MessageWindow { Variable { Parts { TopLeft -1 0 Bad Wrap; } } } }"),
                  E_DATA_DAMAGED);
        EXPECT_TRUE(capture.Saw(L"TopLeft : サイズに不の値は指定できません。"));
        EXPECT_TRUE(capture.Saw(L"TopLeft : \"Bad\" は無効なサイジング指定です。"));
    }
    // A second skin of the same name fails with E_FAIL; a second Push icon only logs.
    {
        CSkinDatabase db;
        CReportCapture capture;
        // The names are equal including case; "Main" and "main" in the full definition are
        // accepted side by side.
        EXPECT_EQ(ReadText(db, "Skin \"A\" { } Skin \"A\" { }"), E_FAIL);
        EXPECT_TRUE(capture.Saw(L"Skin : 既に定義されています。"));
        EXPECT_EQ(db.GetSkinCount(), 1u);
    }
    {
        CSkinDatabase db;
        CReportCapture capture;
        ASSERT_EQ(ReadText(db, "Skin \"A\" { WaitIcon Push { Image 1 2 3 4 5; Animation { Frame 3; } } "
                               "WaitIcon Push { Opacity 7; } }"),
                  S_OK);
        EXPECT_TRUE(capture.Saw(L"WaitIcon : Push は既に定義されています。"));
        SSkinWaitIcon icon;
        ASSERT_EQ(db.GetSkin(0)->GetWaitIcon(true, 0, &icon), S_OK);
        EXPECT_EQ(icon.Image, 1);     // started from the first block's values
        // 7 + 2, the stored form of a fixed opacity.
        EXPECT_EQ(icon.Opacity, 9u);
        EXPECT_EQ(icon.FrameCount, 1);  // reset by the second block
        EXPECT_STREQ(db.GetSkin(0)->GetImageSetName(), L"");  // no ImageSet is accepted by the format
    }
}

// The name tables are matched with case, and -1 stands for an unknown or null name, since 0 is a
// real value (Gothic).
TEST(SkinDefinition, LookupsAndCopyFailures) {
    struct {
        // 64 bits wide so that one type holds both the -1 of a missing name and 0x80000006, which
        // would be negative as a signed 32-bit number.
        std::function<int64_t(const wchar_t*)> Lookup;
        const wchar_t* Name;
        int64_t Want;
    } lookups[] = {
        {LookupSkinFontFace, L"Gothic", 0},       {LookupSkinFontFace, L"gothic", -1},
        {LookupSkinFontWeight, L"Default", 600},  {LookupSkinFontWeight, L"DontCare", 0},
        {LookupSkinCharAlign, L"End", 58},        {LookupSkinOption, L"FaceExist", 2},
        {LookupSkinWaitIconOption, L"VBottom", 0x20}, {LookupSkinWaitIconKind, L"HiddenVoice", 0x80000006LL},
        {LookupSkinOpacity, L"Frame", 1},         {LookupSkinBlend, L"Multi", 3},
        {LookupSkinOrigin, L"End", 2},            {LookupSkinHSizing, L"Wrap", 2},
        {LookupSkinVSizing, L"Stretch", 0x10},    {LookupSkinVSizing, nullptr, -1},
    };
    for (const auto& l : lookups) EXPECT_EQ(l.Lookup(l.Name), l.Want) << (l.Name ? l.Name : L"(null)");

    // A skin copy that runs out of memory fails the reading; nothing is thrown out of it.
    CSkinDatabase db;
    SetSkinCopyFaultForTest(true);
    // Begins as a different failure, so the check below passes only if ReadText really returned
    // E_OUTOFMEMORY.
    HRESULT hr = E_FAIL;
    EXPECT_NO_THROW(hr = ReadText(db, "Skin \"A\" { }"));
    // Switched off before the checks, because the same database is read normally further down.
    SetSkinCopyFaultForTest(false);
    EXPECT_EQ(hr, E_OUTOFMEMORY);
    // The copy fails before the skin is in the database, so nothing is left. A failure inside a
    // skin's block, by contrast, leaves the skin there.
    EXPECT_EQ(db.GetSkinCount(), 0u);

    // Database lookups.
    ASSERT_EQ(ReadText(db, kFullSkin), S_OK);
    EXPECT_EQ(db.FindSkin(L"MAIN", nullptr), -1);
    EXPECT_EQ(db.FindSkin(nullptr, nullptr), -1);
    EXPECT_EQ(db.GetSkin(2), nullptr);
    EXPECT_STREQ(db.GetSkinName(1), L"main");
    // Adding a skin name twice gives null, whereas AddImageSet below returns the index of the
    // existing entry for a name that is equal without case.
    EXPECT_EQ(db.AddSkin(L"Main", nullptr), nullptr);
    int32_t index = -1;
    EXPECT_NE(db.AddSkin(L"Third", &index), nullptr);
    // New skins go to the end, behind "Main" (0) and "main" (1).
    EXPECT_EQ(index, 2);
    EXPECT_EQ(db.AddImageSet(L"SKIN.WAG"), 0);
    EXPECT_EQ(db.AddImageSet(L"other.wag"), 1);
}

namespace {

// The CRC-covered blocks of a compiled definition: each is {offset, length} of the bytes
// before its two CRC bytes.
struct SBlock {
    // The CRC is not counted in the length, so it lies at At + Length and the next block starts
    // two bytes later.
    size_t At, Length;
    enum Kind { HEADER, STATEMENT, ARGUMENT, TEXT } What;
};

// Walks the file as the format lays it out: the header, then statements, each followed by as many
// arguments as its count at offset 8 says. An argument has its text length at offset 2, and the
// text follows with a CRC of its own, so 10 text bytes advance the walk by kArgumentSize + 12.
// Counts and lengths are taken as they are, so this is for undamaged files only.
std::vector<SBlock> BlocksOf(const std::vector<uint8_t>& bytes) {
    std::vector<SBlock> blocks = {{0, DefLayout::kHeaderSize - 2, SBlock::HEADER}};
    size_t at = DefLayout::kHeaderSize;
    while (at + DefLayout::kStatementSize <= bytes.size()) {
        blocks.push_back({at, DefLayout::kStatementSize - 2, SBlock::STATEMENT});
        const uint32_t count = DefLayout::GetU16(&bytes[at + 8]);
        at += DefLayout::kStatementSize;
        for (uint32_t i = 0; i < count; ++i) {
            blocks.push_back({at, DefLayout::kArgumentSize - 2, SBlock::ARGUMENT});
            const uint32_t length = DefLayout::GetU16(&bytes[at + 2]);
            at += DefLayout::kArgumentSize;
            blocks.push_back({at, length, SBlock::TEXT});
            at += length + 2;
        }
    }
    return blocks;
}

// Recomputes the block's CRC from 0 and stores it right behind the block. It has to come after the
// change to the bytes; otherwise the reader would stop at the CRC and not reach the check that the
// variant is meant for.
void RefitCrc(std::vector<uint8_t>& bytes, const SBlock& block) {
    uint16_t crc = 0;
    UpdateCrc16(&bytes[block.At], static_cast<uint32_t>(block.Length), &crc);
    DefLayout::PutCrc(&bytes[block.At + block.Length], crc);
}

}  // namespace

TEST(SkinDefinition, FramesTooLargeToDrawAreRefusedWhenRead) {
    std::string text = kFullSkin;
    // Changes the first match only. The assertion notices when kFullSkin was edited and the phrase
    // is gone, as the test would then read an unchanged definition; it leaves just the lambda, not
    // the test.
    auto replace = [&](const std::string& from, const std::string& to) {
        const size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    };
    // A stretched center is one piece at any size; only a wrapped one is repeated, and then the
    // number of pieces grows with the area.
    replace("Center 16 16 Stretch Stretch;", "Center 16 16 Wrap Wrap;");
    CSkinDatabase db;
    ASSERT_EQ(ReadText(db, text), S_OK);  // 32 x 31 pieces over 900 x 300 at most
    // At 900 x 300, pieces of 32 x 31 come to about 29 x 10 = 290, but pieces of 2 x 2 to 450 x
    // 150 = 67500. The sizes alone make the difference; the wrapped center from above is still in
    // the text.
    replace("HCenter 32; VCenter 31;", "HCenter 2; VCenter 2;");
    SetReportHook(IgnoreReport);
    CSkinDatabase small;
    EXPECT_TRUE(FAILED(ReadText(small, text)));
    SetReportHook(nullptr);
}

// Every variant either fails with a code or reads as the original: damage the CRCs catch,
// damage behind re-fitted CRCs that the reader's own checks must catch (counts, lengths,
// version), fields the reader does not interpret (the argument's filler, the statement's tag),
// and cuts inside a block.
TEST(SkinDefinition, MutatedCompiledFormsEndWithACodeOrTheOriginal) {
    CTempFolder folder;
    const std::wstring text = folder.File(L"skin.dtax"), binary = folder.File(L"skin.bin");
    ASSERT_TRUE(WriteWholeFile(text, std::vector<uint8_t>(kFullSkin, kFullSkin + sizeof(kFullSkin) - 1)));
    ASSERT_EQ(CompileDefFile(binary.c_str(), text.c_str(), nullptr, nullptr), S_OK);
    const std::vector<uint8_t> original = ReadWholeFile(binary);
    ASSERT_GT(original.size(), 100u);
    const std::vector<SBlock> blocks = BlocksOf(original);
    ASSERT_EQ(blocks.back().At + blocks.back().Length + 2, original.size());  // the walk covers the file
    CSkinDatabase reference;
    ASSERT_EQ(reference.ReadFromMemory(original.data(), static_cast<uint32_t>(original.size()), true), S_OK);
    const std::wstring expected = DescribeSkins(reference);

    SetReportHook(IgnoreReport);
    // A fixed seed gives the same variants in each run, so the variant number in a failure message
    // is enough to find the case again.
    std::mt19937 random(20261214);
    // KINDS is the number of kinds and sizes the two counters. A new kind goes before it, with a
    // case in the switch, since whatever has no case is treated as a cut.
    enum { RAW, COUNT, LENGTH, VERSION, UNREAD, CUT, KINDS };
    int failed[KINDS] = {}, same[KINDS] = {};
    // The kinds take turns, so 6000 variants make 1000 of each.
    for (int variant = 0; variant < 6000; ++variant) {
        std::vector<uint8_t> bytes = original;
        const int kind = variant % KINDS;
        // Draws until a block of the wanted kind comes up, so it ends only if the file has one;
        // kFullSkin gives both statements and arguments. The block is returned as a copy.
        auto pick = [&](SBlock::Kind what) {
            for (;;) {
                const SBlock& b = blocks[random() % blocks.size()];
                if (b.What == what) return b;
            }
        };
        switch (kind) {
        case RAW:  // CRCs left as they were
            // The mask runs from 1 to 255 and is never 0, so the byte is certain to change.
            bytes[random() % bytes.size()] ^= static_cast<uint8_t>(1u + random() % 255);
            break;
        case COUNT: {  // a statement's argument count, changed
            const SBlock b = pick(SBlock::STATEMENT);
            const uint16_t count = DefLayout::GetU16(&bytes[b.At + 8]);
            // One more, one less, the largest value and up to 50 more. The casts let the count
            // wrap: with no arguments, one less is 0xFFFF.
            const uint16_t counts[] = {static_cast<uint16_t>(count + 1), static_cast<uint16_t>(count - 1), 0xFFFF,
                                       static_cast<uint16_t>(count + 1 + random() % 50)};
            DefLayout::PutU16(&bytes[b.At + 8], counts[random() % 4]);
            // A value equal to the old count would be no damage at all and would break the
            // expectation of no matches below; flipping one bit makes it differ.
            if (DefLayout::GetU16(&bytes[b.At + 8]) == count) DefLayout::PutU16(&bytes[b.At + 8], count ^ 0x100);
            RefitCrc(bytes, b);
            break;
        }
        case LENGTH: {  // an argument's text length, changed
            const SBlock b = pick(SBlock::ARGUMENT);
            const uint16_t length = DefLayout::GetU16(&bytes[b.At + 2]);
            // One byte off in either direction, the largest value and the first length above the
            // format's limit. For an empty text, one less wraps to 0xFFFF.
            const uint16_t lengths[] = {static_cast<uint16_t>(length + 1), static_cast<uint16_t>(length - 1),
                                        0xFFFF, static_cast<uint16_t>(DefLayout::kMaxTextBytes + 1)};
            DefLayout::PutU16(&bytes[b.At + 2], lengths[random() % 4]);
            RefitCrc(bytes, b);
            break;
        }
        case VERSION:
            // Adds 1 to 0x10000, so the result is never the valid version. The field is in the
            // header, which is blocks[0].
            DefLayout::PutU32(&bytes[4], DefLayout::kVersion + 1 + random() % 0x10000);
            RefitCrc(bytes, blocks[0]);
            break;
        case UNREAD:  // the filler of an argument or the tag of a statement
            // These fields must not influence the reading, so the CRC is re-fitted and the file
            // has to give the original skins.
            if (random() % 2) {
                const SBlock b = pick(SBlock::ARGUMENT);
                DefLayout::PutU16(&bytes[b.At], static_cast<uint16_t>(random()));
                RefitCrc(bytes, b);
            } else {
                const SBlock b = pick(SBlock::STATEMENT);
                bytes[b.At + random() % 4] ^= static_cast<uint8_t>(1u + random() % 255);
                RefitCrc(bytes, b);
            }
            break;
        default: {  // cut inside a block or its CRC
            const SBlock& b = blocks[random() % blocks.size()];
            // Keeps 1 to Length + 1 bytes of a block that takes Length + 2 with its CRC. At least
            // one byte of the block stays and at least the last CRC byte is lost, so the cut never
            // falls on a block boundary.
            bytes.resize(b.At + 1 + random() % (b.Length + 1));
        }
        }
        CSkinDatabase db;
        const HRESULT hr = db.ReadFromMemory(bytes.data(), static_cast<uint32_t>(bytes.size()), true);
        if (FAILED(hr)) {
            ++failed[kind];
        } else {
            // A reading that succeeds must give exactly the original skins; a changed result
            // without an error code is what this run looks for.
            EXPECT_EQ(DescribeSkins(db), expected) << "variant " << variant << " of kind " << kind;
            ++same[kind];
        }
    }
    SetReportHook(nullptr);
    // Damage of these five kinds must be refused each time, while the unread fields in the next
    // line must never cause a failure. Together they keep the run from passing with a reader that
    // refuses or accepts everything.
    for (int kind : {RAW, COUNT, LENGTH, VERSION, CUT}) EXPECT_EQ(same[kind], 0) << kind;
    EXPECT_EQ(failed[UNREAD], 0);
}
