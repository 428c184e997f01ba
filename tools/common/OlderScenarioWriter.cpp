/*
 * Lays out scenario images as three compiled forms, writes a keyed cache file with its data file,
 * and turns small text scripts into word lists and cache images. For scripts, Tokens splits a
 * line, the parser matches the first word and the number of operands, and a builder or image
 * collects the result. The compiled forms differ in their label tables: Cd1 stores bare values,
 * Cd2 plain names with optional checks, Cd3 masked tables with checks.
 */
#include "common/OlderScenarioWriter.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "Common/ScenarioControl/ScenarioCache.h"
#include "Common/ScenarioControl/cdreader/CdOlderFormat.h"
#include "Lib/app/ByteOrder.h"
#include "Lib/app/CRC.h"

namespace {

void Put16(std::vector<uint8_t>& out, uint16_t v) { ByteOrder::AppendU16(out, v); }
void Put32(std::vector<uint8_t>& out, uint32_t v) { ByteOrder::AppendU32(out, v); }
void PutCheck(std::vector<uint8_t>& out, uint16_t crc) { ByteOrder::AppendCrc(out, crc); }
uint16_t Crc(const std::vector<uint8_t>& bytes) {
    return UpdateCrc16(bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr);
}
void Append(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

using NameTable = std::vector<std::pair<std::string, int32_t>>;

// Entries sorted like the reader searches them; plain or masked; the check over the plain form.
std::vector<uint8_t> BuildNameTable(NameTable entries, bool masked, uint16_t* check) {
    // memcmp compares unsigned bytes, so names starting at 0x80 or above sort after ASCII ones.
    // When one name begins the other, the shorter comes first: "ab" before "abc".
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        const size_t n = std::min(a.first.size(), b.first.size());
        int order = memcmp(a.first.data(), b.first.data(), n);
        return order != 0 ? order < 0 : a.first.size() < b.first.size();
    });
    std::vector<uint8_t> table;
    uint16_t crc = 0;
    for (const auto& entry : entries) {
        // The entry is written twice: plain only to feed the running CRC, and then in its stored
        // form. The check is therefore the same whether or not the table is masked.
        std::vector<uint8_t> plain;
        Put32(plain, static_cast<uint32_t>(entry.second));
        Put32(plain, static_cast<uint32_t>(entry.first.size()));
        plain.insert(plain.end(), entry.first.begin(), entry.first.end());
        UpdateCrc16(plain.data(), static_cast<uint32_t>(plain.size()), &crc);
        Put32(table, static_cast<uint32_t>(entry.second));
        Put32(table, static_cast<uint32_t>(entry.first.size()) ^ (masked ? kScenarioLengthMask : 0));
        for (char c : entry.first) table.push_back(static_cast<uint8_t>(c) ^ (masked ? kScenarioByteMask : 0));
    }
    *check = crc;
    return table;
}

void PutRecord(std::vector<uint8_t>& code, uint16_t number, uint16_t shortValue, int32_t longValue) {
    Put16(code, number);
    Put16(code, shortValue);
    Put32(code, static_cast<uint32_t>(longValue));
}

// Splits at white space; # or ; starts a comment only where a token would begin, so a#b is one
// token. The opening quote is kept to tell the text "12" from the number 12. Quoted text knows no
// escapes and runs to the line's end when the closing quote is missing.
std::vector<std::string> Tokens(const std::string& line) {
    std::vector<std::string> tokens;
    size_t i = 0;
    while (i < line.size()) {
        if (isspace(static_cast<unsigned char>(line[i]))) {
            ++i;
        } else if (line[i] == '#' || line[i] == ';') {
            break;
        } else if (line[i] == '"') {
            size_t end = line.find('"', i + 1);
            if (end == std::string::npos) end = line.size();
            tokens.push_back(line.substr(i, end - i));  // kept with its opening quote
            i = end + 1;
        } else {
            size_t end = i;
            while (end < line.size() && !isspace(static_cast<unsigned char>(line[end]))) ++end;
            tokens.push_back(line.substr(i, end - i));
            i = end;
        }
    }
    return tokens;
}

bool IsQuoted(const std::string& token) { return !token.empty() && token[0] == '"'; }
// Base 0 also takes hexadecimal and octal: 0x10 is 16 and 010 is 8. A token that does not start as
// a number gives 0, not an error.
long long Number(const std::string& token) { return strtoll(token.c_str(), nullptr, 0); }

}  // namespace

// ---- compiled forms ----

std::vector<uint8_t> BuildCd1File(const std::vector<int32_t>& labels, const std::vector<uint8_t>& code,
                                  const std::vector<uint8_t>& data) {
    // The header holds byte sizes, not counts: three labels are stored as 12. Its own check comes
    // right after it, ahead of the blocks.
    std::vector<uint8_t> header, table;
    for (int32_t label : labels) Put32(table, static_cast<uint32_t>(label));
    Put32(header, static_cast<uint32_t>(table.size()));
    Put32(header, static_cast<uint32_t>(code.size()));
    Put32(header, static_cast<uint32_t>(data.size()));
    std::vector<uint8_t> out = header;
    PutCheck(out, Crc(header));
    for (const std::vector<uint8_t>* block : std::initializer_list<const std::vector<uint8_t>*>{&table, &code, &data}) {
        Append(out, *block);
        PutCheck(out, Crc(*block));
    }
    return out;
}

// The names are dropped and only the order counts: the entry at index i of the first table becomes
// label i. Sorting the table here would renumber the labels.
std::vector<uint8_t> BuildCd1FromImage(const SScenarioImage& image) {
    std::vector<int32_t> labels;
    for (const auto& entry : image.Tables[0]) labels.push_back(entry.second);
    return BuildCd1File(labels, image.Code, image.Data);
}

// The four header fields have no check even when checked is true; it adds one behind each of the
// three blocks. The table's check comes from BuildNameTable, while code and data are summed as
// stored.
std::vector<uint8_t> BuildCd2File(const SScenarioImage& image, bool checked) {
    uint16_t tableCheck = 0;
    const std::vector<uint8_t> table = BuildNameTable(image.Tables[0], false, &tableCheck);
    std::vector<uint8_t> out;
    Put32(out, static_cast<uint32_t>(table.size()));
    Put32(out, static_cast<uint32_t>(image.Tables[0].size()));
    Put32(out, static_cast<uint32_t>(image.Code.size()));
    Put32(out, static_cast<uint32_t>(image.Data.size()));
    Append(out, table);
    if (checked) PutCheck(out, tableCheck);
    Append(out, image.Code);
    if (checked) PutCheck(out, Crc(image.Code));
    Append(out, image.Data);
    if (checked) PutCheck(out, Crc(image.Data));
    return out;
}

// The tables are built before the header, which needs their byte sizes. Their checks cover the
// plain form, so they come from BuildNameTable and not from Crc over the masked bytes.
std::vector<uint8_t> BuildCd3File(const SScenarioImage& image) {
    uint16_t checks[kCd3TableCount];
    std::vector<uint8_t> tables[kCd3TableCount];
    for (uint32_t k = 0; k < kCd3TableCount; ++k) tables[k] = BuildNameTable(image.Tables[k], true, &checks[k]);
    std::vector<uint8_t> header(kScenarioMagic, kScenarioMagic + 4);
    Put32(header, kScenarioVersion);
    for (uint32_t k = 0; k < kCd3TableCount; ++k) {
        Put32(header, static_cast<uint32_t>(image.Tables[k].size()));
        Put32(header, static_cast<uint32_t>(tables[k].size()));
    }
    Put32(header, static_cast<uint32_t>(image.Code.size()));
    Put32(header, static_cast<uint32_t>(image.Data.size()));
    std::vector<uint8_t> out = header;
    PutCheck(out, Crc(header));
    for (uint32_t k = 0; k < kCd3TableCount; ++k) {
        Append(out, tables[k]);
        PutCheck(out, checks[k]);
    }
    Append(out, image.Code);
    PutCheck(out, Crc(image.Code));
    Append(out, image.Data);
    PutCheck(out, Crc(image.Data));
    return out;
}

// ---- word lists ----

void CWordListBuilder::Label(uint32_t n) {
    // Numbers may come in any order: defining label 2 first fills slots 0 and 1 with kCd1NoLabel.
    // The position is the code size at the call, so Label goes before the record it marks; a
    // second call for the same number moves it.
    if (m_labels.size() <= n) m_labels.resize(n + 1, kCd1NoLabel);
    m_labels[n] = static_cast<int32_t>(m_code.size());
}

void CWordListBuilder::Word(int32_t value, const std::vector<std::wstring>& texts, bool atCursor, uint16_t code) {
    // The data offset is taken before anything is appended, so it points at the start of this
    // entry. With atCursor a marker stands in its place, yet the entry is added to the data all
    // the same.
    PutRecord(m_code, code, 0, atCursor ? kScenarioStringAtCursor : static_cast<int32_t>(m_data.size()));
    Put32(m_data, static_cast<uint32_t>(value));
    Put32(m_data, 0);
    Put32(m_data, static_cast<uint32_t>(texts.size()));
    for (const std::wstring& text : texts) {
        const std::string bytes = WideToSjis(text);
        // The length counts Shift-JIS bytes, so it is taken after the conversion: two kanji give
        // 4.
        Put16(m_data, static_cast<uint16_t>(bytes.size()) ^ kWordTextKeyWord);
        for (char c : bytes) m_data.push_back(static_cast<uint8_t>(c) ^ kWordTextKey);
    }
}

void CWordListBuilder::End() { PutRecord(m_code, WORD_END, 0, 0); }

void CWordListBuilder::Choice(const std::vector<uint32_t>& labels) {
    // The short value holds the number of labels and the long value the offset of their list. The
    // list stores label numbers, not code offsets, so a choice can name labels that are defined
    // later.
    PutRecord(m_code, WORD_CHOICE, static_cast<uint16_t>(labels.size()), static_cast<int32_t>(m_data.size()));
    for (uint32_t label : labels) Put32(m_data, label);
}

void CWordListBuilder::Goto(uint16_t label) { PutRecord(m_code, WORD_GOTO, label, 0); }
void CWordListBuilder::Nothing() { PutRecord(m_code, WORD_NOTHING, 0, 0); }
void CWordListBuilder::Raw(uint16_t code, uint16_t shortValue, int32_t longValue) {
    PutRecord(m_code, code, shortValue, longValue);
}

// Statements reach the builder line by line, so after false it still holds those before the bad
// line. A known word with the wrong number of operands is reported as an unknown statement too.
bool ParseWordList(const std::string& text, CWordListBuilder& builder, std::string* error) {
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        const std::vector<std::string> t = Tokens(line);
        if (t.empty()) continue;
        const std::string& op = t[0];
        if (op == "label" && t.size() == 2) {
            builder.Label(static_cast<uint32_t>(Number(t[1])));
        } else if ((op == "word" || op == "word~") && t.size() >= 2 && t.size() <= 2 + kWordMaxTexts) {
            std::vector<std::wstring> texts;
            for (size_t i = 2; i < t.size(); ++i) {
                if (!IsQuoted(t[i])) {
                    if (error) *error = "line " + std::to_string(number) + ": texts are quoted";
                    return false;
                }
                texts.push_back(Utf8ToWide(t[i].substr(1)));
            }
            builder.Word(static_cast<int32_t>(Number(t[1])), texts, op == "word~");
        } else if (op == "end" && t.size() == 1) {
            builder.End();
        } else if (op == "choice" && t.size() >= 2) {
            std::vector<uint32_t> labels;
            for (size_t i = 1; i < t.size(); ++i) labels.push_back(static_cast<uint32_t>(Number(t[i])));
            builder.Choice(labels);
        } else if (op == "goto" && t.size() == 2) {
            builder.Goto(static_cast<uint16_t>(Number(t[1])));
        } else if (op == "nothing" && t.size() == 1) {
            builder.Nothing();
        } else {
            if (error) *error = "line " + std::to_string(number) + ": unknown statement \"" + line + "\"";
            return false;
        }
    }
    return true;
}

// ---- keyed scenario files ----

std::vector<uint8_t> BuildScenarioCacheFile(const SScenarioCacheImage& image) {
    std::vector<uint8_t> out(kScenarioCacheKeyBytes);
    const std::wstring keyValue = image.KeyValue.empty() ? std::wstring(kDefaultScenarioKeyValue) : image.KeyValue;
    DeriveScenarioExecutionKey(image.FileId, keyValue.c_str(), out.data());
    out.insert(out.end(), image.Stamp.begin(), image.Stamp.end());
    // The name field has a fixed size: longer names are cut, shorter ones padded with zeros. The
    // padding is masked too.
    for (uint32_t i = 0; i < kScenarioCacheNameBytes; ++i) {
        const uint8_t c = i < image.Name.size() ? static_cast<uint8_t>(image.Name[i]) : 0;
        out.push_back(c ^ kScenarioCacheNameMask);
    }
    // The first size is a count of labels, the second a number of bytes. Each instruction below
    // takes 2 + 2 + 4 + 4 = 12 bytes, which kScenarioCacheInstructionSize has to match.
    Put32(out, static_cast<uint32_t>(image.Labels.size()));
    Put32(out, static_cast<uint32_t>(image.Code.size() * kScenarioCacheInstructionSize));
    Put32(out, image.ThirdCount);
    for (const auto& label : image.Labels)
        for (uint32_t field : label) Put32(out, field);
    for (const SScenarioCacheInstruction& op : image.Code) {
        Put16(out, op.Command);
        Put16(out, op.ShortValue);
        Put32(out, op.LongValue);
        Put32(out, op.ParamOffset);
    }
    CMD5 md5;
    uint8_t digest[16];
    md5.Init();
    // The digest covers all bytes before it, key and stamp included, so it must be computed last.
    md5.Update(out.data(), static_cast<uint32_t>(out.size()));
    md5.Final(digest);
    out.insert(out.end(), digest, digest + 16);
    return out;
}

// The parameters begin after 16 stamp bytes, the 4-byte length and the name. ParseScenarioCache
// adds that distance to its offsets, so name must be the one in the image it filled.
std::vector<uint8_t> BuildScenarioDataFile(const std::array<uint8_t, 16>& stamp, const std::string& name,
                                           const std::vector<uint8_t>& params) {
    std::vector<uint8_t> out(stamp.begin(), stamp.end());
    Put32(out, static_cast<uint32_t>(name.size()));
    out.insert(out.end(), name.begin(), name.end());
    Append(out, params);
    return out;
}

// Offsets and label numbers come from the current sizes of image and params, so both should come
// in empty. On failure they keep what was read so far.
bool ParseScenarioCache(const std::string& text, SScenarioCacheImage& image, std::vector<uint8_t>& params,
                        std::string* error) {
    std::istringstream lines(text);
    std::string line;
    std::vector<size_t> withParams;
    for (int number = 1; std::getline(lines, line); ++number) {
        const std::vector<std::string> t = Tokens(line);
        if (t.empty()) continue;
        const std::string& op = t[0];
        if (op == "name" && t.size() == 2) {
            image.Name = Utf8ToSjis(IsQuoted(t[1]) ? t[1].substr(1) : t[1]);
        } else if (op == "key" && t.size() == 2) {
            image.KeyValue = Utf8ToWide(IsQuoted(t[1]) ? t[1].substr(1) : t[1]);
        } else if (op == "id" && t.size() == 2) {
            image.FileId = static_cast<uint32_t>(Number(t[1]));
        } else if (op == "third" && t.size() == 2) {
            image.ThirdCount = static_cast<uint32_t>(Number(t[1]));
        } else if (op == "stamp" && t.size() == 2 && t[1].size() == 32) {
            for (size_t i = 0; i < 16; ++i)
                image.Stamp[i] = static_cast<uint8_t>(strtoul(t[1].substr(2 * i, 2).c_str(), nullptr, 16));
        } else if (op == "label" && t.size() == 1) {
            // A label marks the next instruction: after two ops its offset is twice
            // kScenarioCacheInstructionSize. Labels are numbered from 0 in script order.
            const uint32_t offset = static_cast<uint32_t>(image.Code.size() * kScenarioCacheInstructionSize);
            image.Labels.push_back({static_cast<uint32_t>(image.Labels.size()), 0, offset});
        } else if (op == "op" && t.size() >= 4) {
            SScenarioCacheInstruction instruction{static_cast<uint16_t>(Number(t[1])), static_cast<uint16_t>(Number(t[2])),
                                                  static_cast<uint32_t>(Number(t[3])), 0};
            if (t.size() > 4) {
                // The name line may come later in the script, so the head and name lengths are
                // added only after the loop.
                instruction.ParamOffset = static_cast<uint32_t>(params.size());  // from the parameter data for now
                // The index is noted because the offset cannot tell: the first parameters start at
                // 0, the same value an op without parameters has.
                withParams.push_back(image.Code.size());
                for (size_t i = 4; i < t.size(); ++i) Put32(params, static_cast<uint32_t>(Number(t[i])));
                while (params.size() - instruction.ParamOffset < kScenarioDataParamMinBytes) params.push_back(0);
            }
            image.Code.push_back(instruction);
        } else {
            if (error) *error = "line " + std::to_string(number) + ": unknown statement \"" + line + "\"";
            return false;
        }
    }
    if (image.Code.empty()) {
        if (error) *error = "no instructions";
        return false;
    }
    // Parameter offsets count from the data file's start.
    for (size_t i : withParams)
        image.Code[i].ParamOffset += kScenarioDataHeadSize + static_cast<uint32_t>(image.Name.size());
    return true;
}
