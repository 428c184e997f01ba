// The field-map definition file: a table of texts read in both forms, text and compiled, each
// ending with its code and the places and aliases read until then; the limits, the lookups
// and loading the map named in the save block from "fm.arc".
#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

#include "Common/Utilitys/Utility.h"
#include "Game/FieldMap/FieldMapDefData.h"
#include "Game/FieldMap/FieldMapSaveData.h"
#include "Lib/app/File.h"
#include "Lib/user/DefFileFormA.h"
#include "common/DeviceFixture.h"
#include "common/TestSupport.h"

namespace {

// Copies the characters only, with no terminating zero, so the size of the file written is exactly
// the length of the text.
std::vector<uint8_t> Ascii(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Parses text in the form asked for: as it is, or compiled first.
HRESULT ParseText(CFieldMapDefData& d, const std::string& text, bool compiled) {
    // The folder is declared before the file object, so it is destroyed after it and the file is
    // still there while Parse reads through the handle. Failures come back as codes because the
    // ASSERT macros only work in functions returning void.
    CTempFolder folder;
    const std::wstring source = folder.File(L"map.dtax"), binary = folder.File(L"map.bin");
    if (!WriteWholeFile(source, Ascii(text))) return E_FAIL;
    if (compiled && FAILED(CompileDefFile(binary.c_str(), source.c_str(), nullptr, nullptr))) return E_FAIL;
    CRWFile file;
    HRESULT hr = file.Open((compiled ? binary : source).c_str(), true, false, false);
    uint32_t size = 0;
    if (SUCCEEDED(hr)) hr = file.GetSize(&size);
    // Parse takes a bare handle and a byte count, so it is reached only when both the open and the
    // size query succeeded; otherwise the caller sees the code of the step that failed.
    return SUCCEEDED(hr) ? d.Parse(file.GetHandle(), size, compiled) : hr;
}

// The alias comes after its place because an alias of a place not yet read is refused. The numbers
// within each statement mostly differ, so a swapped pair or a shifted component shows up in the
// checks.
const char kGoodMap[] =
    "Scene \"night\";\n"
    "Bg \"townbg\";\n"
    "NameList \"names\";\n"
    "Camera { Position 1 2 3; Look 4 5 6; Up 0 1 0; }\n"
    "Place \"Park\" { Position 100 0x20; Image 1 2 3 4 5; ChipName \"chipPark\"; ChipPos 7 8; ChipSize 90 60;"
    " Position 110 0x30; }\n"
    "Place \"park\" { Position 5 6; }\n"
    "Alias \"Garden\" { Place \"Park\"; }\n";

// Names and X values both run from 0 to count - 1, so X tells which entry a lookup returned:
// Places(129) ends with "p128" at X 128.
std::string Places(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "Place \"p" + std::to_string(i) + "\" { Position " + std::to_string(i) + " 0; }\n";
    return text;
}

}  // namespace

TEST(FieldMapDefinition, GoodMapReadsInBothForms) {
    for (bool compiled : {false, true}) {
        // A new object for each form, so values left by the text pass cannot satisfy the checks of
        // the compiled pass.
        CFieldMapDefData d;
        ASSERT_EQ(ParseText(d, kGoodMap, compiled), S_OK) << compiled;
        EXPECT_EQ(d.SceneName, L"night");
        EXPECT_EQ(d.BgName, L"townbg");
        EXPECT_EQ(d.NameList, L"names");
        EXPECT_EQ(d.CameraPosition[2], 3);
        EXPECT_EQ(d.CameraLook[0], 4);
        EXPECT_EQ(d.CameraUp[1], 1);
        ASSERT_EQ(d.PlaceCount, 2);
        const SFieldMapPlace* park = d.GetPlace(0);
        ASSERT_NE(park, nullptr);
        // A repeated statement overwrites; numbers take their radix prefixes.
        EXPECT_EQ(park->X, 110);
        EXPECT_EQ(park->Y, 0x30);
        EXPECT_EQ(park->Image[4], 5);
        EXPECT_STREQ(park->ChipName, L"chipPark");
        EXPECT_EQ(park->ChipX, 7);
        EXPECT_EQ(park->ChipHeight, 60);
        EXPECT_EQ(d.GetPlace(1)->Index, 1);
        EXPECT_EQ(d.GetPlace(1)->X, 5);  // names differing in case are two places
        // Valid indices run from 0 to PlaceCount - 1. With two places, 2 and -1 are the nearest
        // values outside, and both give null.
        EXPECT_EQ(d.GetPlace(2), nullptr);
        EXPECT_EQ(d.GetPlace(-1), nullptr);
        // Aliases lead to their place only when followed.
        EXPECT_EQ(d.FindPlace(L"Garden", true), park);
        EXPECT_EQ(d.FindPlace(L"Garden", false), nullptr);
        ASSERT_NE(d.FindAlias(L"Garden"), nullptr);
        EXPECT_STREQ(d.FindAlias(L"Garden")->Target, L"Park");
        // The lookup is case-sensitive: "PARK" matches neither "Park" nor "park", even with
        // aliases followed.
        EXPECT_EQ(d.FindPlace(L"PARK", true), nullptr);
    }
}

// Each text stops at its failing statement with its code, keeping what was read before it.
TEST(FieldMapDefinition, RefusedStatementsInBothForms) {
    // A place name of 32 characters is one more than the 31 that fit beside the terminator, and it
    // is refused. An overlong chip name is cut instead, so its row expects S_OK.
    const std::string longName(32, 'n'), longChip(40, 'c'), longBg(260, 'b');
    const struct {
        const char* Name;
        std::string Text;
        HRESULT Expected;
        // The counts show when an entry is added. A clashing name is refused before its entry
        // counts, so "alias named like a place" leaves 0 aliases. A target is checked after the
        // entry counts, so "alias of an alias" leaves 2.
        int32_t Places, Aliases;
    } cases[] = {
        {"place named like an alias", "Place \"A\" {} Alias \"B\" { Place \"A\"; } Place \"B\" {}",
         static_cast<HRESULT>(0x8007049C), 1, 1},
        {"alias named like a place", "Place \"A\" {} Alias \"A\" { Place \"A\"; }", static_cast<HRESULT>(0x8007049C), 1,
         0},
        {"same place twice", "Place \"A\" {} Place \"A\" {}", static_cast<HRESULT>(0x8007049C), 1, 0},
        {"same alias twice", "Place \"A\" {} Alias \"B\" { Place \"A\"; } Alias \"B\" { Place \"A\"; }",
         static_cast<HRESULT>(0x8007049C), 1, 1},
        {"alias of an alias", "Place \"A\" {} Alias \"B\" { Place \"A\"; } Alias \"C\" { Place \"B\"; }",
         static_cast<HRESULT>(0x8007049C), 1, 2},
        {"alias of a later place", "Alias \"B\" { Place \"A\"; } Place \"A\" {}", static_cast<HRESULT>(0x8007049C), 0,
         1},
        {"alias without a place", "Place \"A\" {} Alias \"B\" { }", static_cast<HRESULT>(0x8007049C), 1, 1},
        {"place name of 32 characters", "Place \"A\" {} Place \"" + longName + "\" {}", STRSAFE_E_INSUFFICIENT_BUFFER,
         1, 0},
        {"chip name of 40 characters", "Place \"A\" { ChipName \"" + longChip + "\"; }", S_OK, 1, 0},
        {"background of 260 characters", "Place \"A\" {} Bg \"" + longBg + "\";", E_INVALIDARG, 1, 0},
        {"background out of the data", "Bg \"..\\\\..\\\\secret\";", E_INVALIDARG, 0, 0},
        {"place statement outside a place", "Position 1 2;", E_FAIL, 0, 0},
        {"number where a text belongs", "Place \"A\" { ChipName 5; }", static_cast<HRESULT>(0x8007049C), 1, 0},
    };
    for (bool compiled : {false, true}) {
        for (const auto& c : cases) {
            CFieldMapDefData d;
            EXPECT_EQ(ParseText(d, c.Text, compiled), c.Expected) << c.Name << (compiled ? " (compiled)" : "");
            EXPECT_EQ(d.PlaceCount, c.Places) << c.Name;
            EXPECT_EQ(d.AliasCount, c.Aliases) << c.Name;
            // Matters for the two Bg rows: a refused background must not be stored.
            EXPECT_TRUE(d.BgName.empty()) << c.Name;
        }
    }
    CFieldMapDefData d;
    ASSERT_EQ(ParseText(d, "Place \"A\" { ChipName \"" + longChip + "\"; }", false), S_OK);
    // The S_OK row above proves only that the long name is accepted; this shows what is kept, the
    // first 31 of its 40 characters.
    EXPECT_EQ(std::wstring(d.GetPlace(0)->ChipName), std::wstring(31, L'c'));
}

TEST(FieldMapDefinition, AtMost128PlacesAndAliases) {
    CFieldMapDefData d;
    // The 129th place fails the parse, while "p0" to "p127" stay usable.
    EXPECT_EQ(ParseText(d, Places(129), false), static_cast<HRESULT>(0x8007049C));
    ASSERT_EQ(d.PlaceCount, 128);
    EXPECT_EQ(d.FindPlace(L"p127", false)->X, 127);
    EXPECT_EQ(d.FindPlace(L"p128", false), nullptr);

    // All the aliases share one place, so only the alias limit can be reached.
    std::string aliases = "Place \"t\" {}\n";
    for (int i = 0; i < 129; ++i) aliases += "Alias \"a" + std::to_string(i) + "\" { Place \"t\"; }\n";
    EXPECT_EQ(ParseText(d, aliases, true), static_cast<HRESULT>(0x8007049C));
    EXPECT_EQ(d.AliasCount, 128);
    // The same object held 128 places from the parse before; a count of 1 shows that Parse starts
    // from an empty table.
    EXPECT_EQ(d.PlaceCount, 1);
}

TEST(FieldMapDefinition, LoadsTheMapNamedInTheSaveBlock) {
    CTempFolder data;
    UseDataFolder(data);
    ASSERT_TRUE(PutDataFile(data, L"fm\\town.dtax", Ascii("Place \"FromText\" {}")));
    // With both forms present the text one is used: these bytes are no compiled definition, yet
    // the load below succeeds and finds "FromText".
    ASSERT_TRUE(PutDataFile(data, L"fm\\town.bin", Ascii("not read")));
    {
        // The source is compiled from a separate folder, so the data folder holds "village" in
        // compiled form only and the load has to fall back to it.
        CTempFolder scratch;
        ASSERT_TRUE(WriteWholeFile(scratch.File(L"v.dtax"), Ascii("Place \"FromBinary\" {}")));
        ASSERT_EQ(CompileDefFile(data.File(L"fm\\village.bin").c_str(), scratch.File(L"v.dtax").c_str(), nullptr, nullptr),
                  S_OK);
    }
    CFieldMapSaveData block;
    CFieldMapDefData d;
    ASSERT_EQ(block.SetMapName(L"town"), S_OK);
    ASSERT_EQ(LoadFieldMapDefinition(&d, &block), S_OK);
    EXPECT_NE(d.FindPlace(L"FromText", false), nullptr);
    // "village" has to be the last successful load, because the refusals below look for its place
    // to show that nothing changed.
    ASSERT_EQ(block.SetMapName(L"village"), S_OK);
    ASSERT_EQ(LoadFieldMapDefinition(&d, &block), S_OK);
    EXPECT_NE(d.FindPlace(L"FromBinary", false), nullptr);

    // These refusals leave the definition as it was.
    const struct {
        const wchar_t* Map;
        HRESULT Expected;
    } refusals[] = {
        {L"", static_cast<HRESULT>(0x80070103)},
        {L"nowhere", static_cast<HRESULT>(0x80070002)},
        {L"..\\..\\town", E_INVALIDARG},
    };
    for (const auto& r : refusals) {
        // SetMapName accepts even the empty name and the path leading out of the folder; the
        // refusal comes from the load.
        ASSERT_EQ(block.SetMapName(r.Map), S_OK);
        EXPECT_EQ(LoadFieldMapDefinition(&d, &block), r.Expected) << r.Map;
        EXPECT_NE(d.FindPlace(L"FromBinary", false), nullptr) << r.Map;
    }
    EXPECT_EQ(LoadFieldMapDefinition(nullptr, &block), E_INVALIDARG);
}
