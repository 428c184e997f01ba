// The field map in the built program: a scenario fills the map's block with its commands,
// checks the counts in "rv", opens the map over a definition and pictures of its own in fm.arc,
// and the player picks an event with the keys; the chosen label runs. A second map with more
// character events than the face atlas holds still opens.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/ArchiveWriter.h"
#include "common/WagWriter.h"
#include "e2e/E2eFixture.h"

namespace {

// The map's places (anchors of their panels) and the chips shown over the focused place.
constexpr POINT kNorth = {40, 40};
constexpr POINT kSouth = {40, 380};
constexpr POINT kEast = {700, 220};
constexpr RECT kNorthChip = {500, 60, 600, 140};
constexpr RECT kSouthChip = {500, 560, 600, 640};
constexpr RECT kEastChip = {1100, 300, 1200, 380};
constexpr int kFace = 120;  // the faces are kFace x kFace
// A point on the bottom bar below every event's cell, where the pointer takes no focus.
constexpr POINT kOffButtons = {1000, 712};

// Colours (R, G, B) of the pictures written for the map.
struct SRgb {
    uint8_t R, G, B;
};
constexpr SRgb kBackground = {30, 110, 120};
constexpr SRgb kBar = {250, 140, 20};  // the atlas's top rows: the bottom bar, and a place event's cell
constexpr SRgb kChip = {240, 230, 80};
constexpr SRgb kFaces[] = {{230, 40, 40}, {40, 200, 60}, {60, 80, 240}};

constexpr char kMapDefinition[] =
    "Bg \"e2ebg.wag\";\n"
    "Place \"北\" { Position 40 40; ChipName \"chip_n\"; ChipPos 500 60; ChipSize 100 80; }\n"
    "Place \"南\" { Position 40 380; ChipName \"chip_s\"; ChipPos 500 560; ChipSize 100 80; }\n"
    "Place \"東\" { Position 700 220; ChipName \"chip_e\"; ChipPos 1100 300; ChipSize 100 80; }\n"
    "Place \"西\" { Position 700 450; }\n"
    "Alias \"きた\" { Place \"北\"; }\n";

// Text ids: 1 before the counts, 11 and 13 the right counts (10 and 12 the wrong ones), 20 to 23
// the events' labels.
std::string Scenario() {
    std::string text = R"(
label start
62
207 "e2emap"
208 "北" 1 0 "北の人" "meet_north" ""
208 "きた" 2 1 "北の二人目" "meet_north2" ""
208 "南" 1 2 "南の人" "meet_south" "main"
215 "東" "東の広場" "at_east" ""
215 "西" "西の小屋" "at_west" ""
221 "西" 0
223 "_all" 0
223 "南" 1
223 "東" 1
text 1 0 "地図の前です。"
216 "北"
16:1 $rv 1 "rv_place"
text 10 0 "216 の答えが違います。"
14 "after_place"
label rv_place
text 11 0 "北の名で置いた人は一人です。"
label after_place
217 1
16:1 $rv 2 "rv_char"
text 12 0 "217 の答えが違います。"
14 "after_char"
label rv_char
text 13 0 "一番の人は二か所にいます。"
label after_char
205
206 "after_char"
label meet_north
62
text 20 0 "北の人に会いました。"
14 "crowd"
label meet_north2
62
text 21 0 "北の二人目に会いました。"
14 "crowd"
label meet_south
62
text 22 0 "南の人に会いました。"
14 "crowd"
label at_east
62
text 23 0 "東の広場に来ました。"
14 "crowd"
label at_west
62
text 24 0 "西の小屋に来ました。"
label crowd
207 "e2emap"
)";
    // 31 character events, nine a place as long as they last.
    const char* places[] = {"北", "南", "東", "西"};
    for (int i = 0; i < 31; ++i)
        text += std::string("208 \"") + places[i / 9] + "\" " + std::to_string(i + 10) + " " + std::to_string(i % 3) +
                " \"c" + std::to_string(i) + "\" \"meet_north\" \"\"\n";
    text += "205\n206 \"crowd\"\n";
    return text;
}

SWagRgbaPicture Picture(uint32_t width, uint32_t height, SRgb colour, uint8_t alpha = 255) {
    SWagRgbaPicture picture;
    picture.Width = width;
    picture.Height = height;
    picture.Pixels.resize(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < picture.Pixels.size(); i += 4) {
        picture.Pixels[i] = colour.R;
        picture.Pixels[i + 1] = colour.G;
        picture.Pixels[i + 2] = colour.B;
        picture.Pixels[i + 3] = alpha;
    }
    return picture;
}

SWagSourceContent Content(const char* name, const SWagRgbaPicture& picture) {
    SWagSourceContent content;
    content.Image = picture;
    content.ImageAlpha = true;
    content.Names = {name};
    return content;
}

std::vector<uint8_t> Wag(std::initializer_list<SWagSourceContent> contents) {
    CWagWriter writer;
    for (const SWagSourceContent& content : contents) writer.Add(content);
    std::vector<uint8_t> bytes;
    std::wstring error;
    EXPECT_TRUE(writer.Build(bytes, &error)) << testing::PrintToString(error);
    return bytes;
}

std::vector<uint8_t> ShiftJis(const char* utf8) {
    std::wstring wide(static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8, -1, &wide[0], static_cast<int>(wide.size()));
    std::string sjis(static_cast<size_t>(WideCharToMultiByte(932, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr)), '\0');
    WideCharToMultiByte(932, 0, wide.c_str(), -1, &sjis[0], static_cast<int>(sjis.size()), nullptr, nullptr);
    return std::vector<uint8_t>(sjis.begin(), sjis.end() - 1);
}

// fm.arc: the definition, the atlas (the bar in its top rows, clear below), three faces, and the
// background with the places' chips.
bool WriteMapArchive(const std::wstring& folder) {
    SWagRgbaPicture atlas = Picture(1280, 720, {0, 0, 0}, 0);
    for (size_t i = 0; i < static_cast<size_t>(1280) * 50 * 4; i += 4) {
        atlas.Pixels[i] = kBar.R;
        atlas.Pixels[i + 1] = kBar.G;
        atlas.Pixels[i + 2] = kBar.B;
        atlas.Pixels[i + 3] = 255;
    }
    CArchiveWriter archive;
    archive.Add(L"e2emap.dtax", ShiftJis(kMapDefinition));
    archive.Add(L"image.wag", Wag({Content("atlas", atlas)}));
    archive.Add(L"face.wag", Wag({Content("f0", Picture(kFace, kFace, kFaces[0])),
                                  Content("f1", Picture(kFace, kFace, kFaces[1])),
                                  Content("f2", Picture(kFace, kFace, kFaces[2]))}));
    archive.Add(L"e2ebg.wag", Wag({Content("bg", Picture(1280, 720, kBackground)),
                                   Content("chip_n", Picture(100, 80, kChip)),
                                   Content("chip_s", Picture(100, 80, kChip)),
                                   Content("chip_e", Picture(100, 80, kChip))}));
    std::wstring error;
    if (!archive.WriteSingle(folder + L"fm.arc", &error)) {
        ADD_FAILURE() << testing::PrintToString(error);
        return false;
    }
    return true;
}

bool Near(const uint8_t* pixel, SRgb colour, int tolerance = 24) {
    return std::abs(pixel[0] - colour.R) <= tolerance && std::abs(pixel[1] - colour.G) <= tolerance &&
           std::abs(pixel[2] - colour.B) <= tolerance;
}

// How many of the area's pixels are near the colour.
int CountNear(const SShot& shot, const RECT& area, SRgb colour) {
    int count = 0;
    for (LONG y = area.top; y < area.bottom; ++y)
        for (LONG x = area.left; x < area.right; ++x) count += Near(shot.At(x, y), colour) ? 1 : 0;
    return count;
}

// The chip shown over the screen: which place has the focus (nullptr for none).
const wchar_t* FocusedPlace(const SShot& shot) {
    const struct {
        RECT Chip;
        const wchar_t* Place;
    } chips[] = {{kNorthChip, L"北"}, {kSouthChip, L"南"}, {kEastChip, L"東"}};
    for (const auto& chip : chips) {
        const RECT inner = {chip.Chip.left + 10, chip.Chip.top + 10, chip.Chip.right - 10, chip.Chip.bottom - 10};
        if (CountNear(shot, inner, kChip) > (inner.right - inner.left) * (inner.bottom - inner.top) / 2) return chip.Place;
    }
    return nullptr;
}

class E2eFieldMap : public E2eRun {};

}  // namespace

TEST_F(E2eFieldMap, TheScenarioOpensTheMapAndTheKeysChooseAnEvent) {
    const std::string scenario = Scenario();
    CE2eData data;
    ASSERT_TRUE(data.Make({{L"main", scenario.c_str()}}, WriteMapArchive));
    ASSERT_NO_FATAL_FAILURE(StartNewGame(false, data.Path()));

    // "rv" after 216 (the character events put under the place's own name) and 217 (the events
    // of character 1): the scenario branches to the line of the right count.
    ASSERT_TRUE(ClickInWindow([] { return LogHas(TextLine(11).c_str()) || LogHas(TextLine(10).c_str()); }));
    EXPECT_FALSE(LogHas(TextLine(10).c_str())) << "216 counted wrong";
    ASSERT_TRUE(ClickInWindow([] { return LogHas(TextLine(13).c_str()) || LogHas(TextLine(12).c_str()); }));
    EXPECT_FALSE(LogHas(TextLine(12).c_str())) << "217 counted wrong";

    // The map opens: the pointer stays off its buttons, so that nothing has the focus.
    ASSERT_TRUE(ClickInWindow([] { return LogHas(L"field map : \"e2emap\" opens"); }));
    MovePointer(m_window, kOffButtons);
    EXPECT_TRUE(LogHas(L"field map : \"e2emap\" opens with 5 events"));  // the hidden place's event too
    const SShot map = StillShot();
    KeepShot(map, L"e2e-fieldmap");
    EXPECT_TRUE(Near(map.At(1000, 600), kBackground)) << "no background";
    EXPECT_TRUE(Near(map.At(kNorth.x + 60, kNorth.y + 60), kFaces[0])) << "no first face at the north";
    EXPECT_TRUE(Near(map.At(kNorth.x + 630 + 60, kNorth.y + 60), kFaces[1])) << "no second face at the north";
    EXPECT_TRUE(Near(map.At(kSouth.x + 60, kSouth.y + 60), kFaces[2])) << "no face at the south";
    EXPECT_TRUE(Near(map.At(kEast.x + 200, kEast.y + 20), kBar)) << "no place event at the east";
    EXPECT_TRUE(Near(map.At(kEast.x + 200, 470), kBackground)) << "the hidden place is shown";
    EXPECT_TRUE(Near(map.At(20, 710), kBar) && Near(map.At(1260, 710), kBar)) << "no bottom bar";
    EXPECT_EQ(FocusedPlace(map), nullptr);

    // The keys: the first puts the focus on an event (its place's chip shows over the dimmed
    // map), a second moves it to another place. The focused face glows and blinks, so the
    // screen does not stand still: each picture is taken once the chip and the dim are there.
    const auto focusShown = [&](SShot* shot) {
        return TakeShot(m_window, m_shots.Path(), ++m_shotCount, shot) && FocusedPlace(*shot) != nullptr &&
               shot->At(1000, 600)[1] + 20 < map.At(1000, 600)[1];
    };
    SShot first;
    ASSERT_TRUE(WaitForState(m_window, L"field map input"));
    ASSERT_TRUE(PressKey(m_window, VK_DOWN, [&] { return focusShown(&first); }));
    const std::wstring firstPlace = FocusedPlace(first);
    // The next key moves the focus to the next event, which may stand at the same place: the
    // key is pressed (each press once its last has acted) until the focus is at another place.
    SShot second;
    bool moved = false;
    for (int press = 0; press < 4 && !moved; ++press) {
        ASSERT_TRUE(WaitForState(m_window, L"field map input"));
        ASSERT_TRUE(PressKey(m_window, VK_DOWN));
        ASSERT_TRUE(WaitForState(m_window, L"field map input"));
        ASSERT_TRUE(WaitUntil([&] { return focusShown(&second); }));
        moved = firstPlace != FocusedPlace(second);
    }
    ASSERT_TRUE(moved) << "the focus stayed at " << testing::PrintToString(firstPlace);
    KeepShot(second, L"e2e-fieldmap-focus");
    const std::wstring place = FocusedPlace(second);

    // Deciding sends the event's heading, file and label to the adventure, which runs the label.
    ASSERT_TRUE(WaitForState(m_window, L"field map input"));
    ASSERT_TRUE(PressKey(m_window, VK_RETURN, [] { return LogHas(L"adventure : field map notice code=0"); }));
    const struct {
        const wchar_t* Place;
        const wchar_t* Notice;
        int Line;
    } events[] = {
        {L"北", L"adventure : field map notice code=0 heading=\"北の人\" file=\"main\" label=\"meet_north\"", 20},
        {L"北", L"adventure : field map notice code=0 heading=\"北の二人目\" file=\"main\" label=\"meet_north2\"", 21},
        {L"南", L"adventure : field map notice code=0 heading=\"南の人\" file=\"main\" label=\"meet_south\"", 22},
        {L"東", L"adventure : field map notice code=0 heading=\"東の広場\" file=\"main\" label=\"at_east\"", 23},
    };
    int line = 0;
    for (const auto& event : events)
        if (LogHas(event.Notice)) {
            EXPECT_EQ(place, event.Place) << "the decided event is not at the focused place";
            line = event.Line;
        }
    ASSERT_NE(line, 0) << "no notice of a shown event";
    ASSERT_TRUE(WaitForLogMessage(TextLine(line).c_str()));
    EXPECT_FALSE(LogHas(TextLine(24).c_str()));
    // The south and the east make an auto save before the label runs, the north does not.
    bool autoSaved = false;
    for (uint32_t index = 101; index <= 110; ++index)
        autoSaved = autoSaved || GetFileAttributesW(SaveFilePath(index).c_str()) != INVALID_FILE_ATTRIBUTES;
    EXPECT_EQ(autoSaved, place != L"北");

    // 31 character events: the faces the atlas has no room for are left out with a warning, and
    // the map opens with the others.
    ASSERT_TRUE(ClickInWindow([] { return LogCount(L"field map : \"e2emap\" opens") >= 2; }));
    MovePointer(m_window, kOffButtons);
    // The atlas's texture (2048 pixels) holds the cells of six rows: twelve faces.
    EXPECT_TRUE(LogHas(L"field map : \"e2emap\" opens with 12 events"));
    EXPECT_TRUE(LogHas(L"イベント \"c12\" の顔 0 を置けないため表示しません。"));
    EXPECT_TRUE(LogHas(L"イベント \"c30\" の顔 0 を置けないため表示しません。"));
    const SShot crowd = StillShot();
    KeepShot(crowd, L"e2e-fieldmap-crowd");
    EXPECT_TRUE(Near(crowd.At(kNorth.x + 60, kNorth.y + 60), kFaces[0]));
    EXPECT_TRUE(Near(crowd.At(kSouth.x + 630 + 60, kSouth.y + 60), kFaces[1]));  // c10, the eleventh face
    Quit();
}
