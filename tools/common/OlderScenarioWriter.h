// Writers of the older compiled-data forms, the word lists and the keyed scenario files,
// which nothing in the game writes; the readers' tests and the vekold tool use them.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/ScenarioAssembler.h"

// Form 1: labels by number (-1 for none), every block checked.
std::vector<uint8_t> BuildCd1File(const std::vector<int32_t>& labels, const std::vector<uint8_t>& code,
                                  const std::vector<uint8_t>& data);
// Form 2 from table 1 of an image (plain names), with or without checks.
std::vector<uint8_t> BuildCd2File(const SScenarioImage& image, bool checked);
// Form 3 from tables 1 and 2 of an image.
std::vector<uint8_t> BuildCd3File(const SScenarioImage& image);
// Form 1 from an image: table 1's labels numbered in the image's order.
std::vector<uint8_t> BuildCd1FromImage(const SScenarioImage& image);

// A word list built record by record.
class CWordListBuilder {
public:
    // Label number n at the next record.
    void Label(uint32_t n);
    // A word; atCursor writes -1 and places the entry right after the previous one.
    void Word(int32_t value, const std::vector<std::wstring>& texts, bool atCursor = false, uint16_t code = 1);
    void End();
    void Choice(const std::vector<uint32_t>& labels);
    void Goto(uint16_t label);
    void Nothing();
    void Raw(uint16_t code, uint16_t shortValue, int32_t longValue);
    std::vector<uint8_t> Build() const { return BuildCd1File(m_labels, m_code, m_data); }

private:
    std::vector<int32_t> m_labels;
    std::vector<uint8_t> m_code;
    std::vector<uint8_t> m_data;
};
// Text form, one statement a line ('#' or ';' starts a comment):
//   label N | word VALUE "text" ... | word~ VALUE "text" ... (entry at the cursor) |
//   end | choice N ... | goto N | nothing
bool ParseWordList(const std::string& text, CWordListBuilder& builder, std::string* error);

// Keyed scenario file and its data file.
struct SScenarioCacheInstruction {
    uint16_t Command;
    uint16_t ShortValue;
    uint32_t LongValue;
    uint32_t ParamOffset;
};
struct SScenarioCacheImage {
    uint32_t FileId = 0;
    std::wstring KeyValue;  // empty: the default key value
    std::array<uint8_t, 16> Stamp{};
    std::string Name;  // Shift-JIS
    std::vector<std::array<uint32_t, 3>> Labels;
    std::vector<SScenarioCacheInstruction> Code;
    uint32_t ThirdCount = 0;
};
std::vector<uint8_t> BuildScenarioCacheFile(const SScenarioCacheImage& image);
std::vector<uint8_t> BuildScenarioDataFile(const std::array<uint8_t, 16>& stamp, const std::string& name,
                                           const std::vector<uint8_t>& params);
// Text form of a keyed scenario ('#' or ';' comments):
//   name TEXT | id N | key TEXT | third N | stamp HEX32 | label (at the next instruction) |
//   op COMMAND SHORT LONG [PARAM ...]   (int32 parameters placed in the data file)
bool ParseScenarioCache(const std::string& text, SScenarioCacheImage& image, std::vector<uint8_t>& params,
                        std::string* error);
