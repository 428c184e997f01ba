/*
 * Turns line-based UTF-8 text into the binary scenario file, and lists of ids and names into the
 * variable-definition file. Each line is split into tokens, and a statement becomes 8-byte records
 * appended to the image's Code, while the strings and bytes they refer to are appended to its
 * Data. A label stores the size Code had when the label was met, so the order of lines fixes its
 * target. BuildScenarioFile then sorts and masks the labels and adds a check to every block. A
 * rejected line gives false and a message with its number.
 */
#include "common/ScenarioAssembler.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cerrno>
#include <climits>
#include <cstring>

#include "Common/ScenarioControl/ScenarioFormat.h"
#include "Lib/app/CRC.h"

// The first call measures and the second fills. Empty text returns early because
// MultiByteToWideChar treats a length of 0 as an error.
std::wstring Utf8ToWide(const std::string& text) {
    if (text.empty()) return std::wstring();
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], n);
    return wide;
}

// The result's size is in Shift-JIS bytes, which is what the records store: one kana is one wide
// character but two bytes. A character missing from code page 932 is replaced by a default one
// without any report.
std::string WideToSjis(const std::wstring& text) {
    if (text.empty()) return std::string();
    int n = WideCharToMultiByte(932, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(932, 0, text.data(), static_cast<int>(text.size()), &bytes[0], n, nullptr, nullptr);
    return bytes;
}

std::string Utf8ToSjis(const std::string& text) { return WideToSjis(Utf8ToWide(text)); }

namespace {

void Put16(std::vector<uint8_t>& out, uint16_t v) {
    uint8_t b[2];
    ByteOrder::PutU16(b, v);
    out.insert(out.end(), b, b + 2);
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    uint8_t b[4];
    ByteOrder::PutU32(b, v);
    out.insert(out.end(), b, b + 4);
}
void PutCheck(std::vector<uint8_t>& out, uint16_t crc) {
    uint8_t b[2];
    ByteOrder::PutCrc(b, crc);
    out.insert(out.end(), b, b + 2);
}
// The one shape of everything in Code: 2 + 2 + 4 bytes. Label offsets are therefore multiples of
// 8; a label before the third record has offset 16.
void PutRecord(std::vector<uint8_t>& code, uint16_t type, uint16_t shortValue, int32_t longValue) {
    Put16(code, type);
    Put16(code, shortValue);
    Put32(code, static_cast<uint32_t>(longValue));
}

// Base 0 accepts 16, 0x10 and 020 for the same number. The whole text must be used up, so "12a"
// fails, and value is left alone on failure.
bool ParseNumber(const std::string& text, int64_t* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old value would look
    // like a failure.
    errno = 0;
    long long v = strtoll(text.c_str(), &end, 0);
    if (*end != 0 || errno != 0) return false;
    *value = v;
    return true;
}

// One token of a line; a quoted part (with \" \\ \n escapes) is the token's text and what
// stood before the quote its prefix. Comments start at ';' outside quotes.
struct SToken {
    std::string Prefix;
    std::string Text;
    // Keeps "5" in quotes, a string, apart from the number 5, and marks an empty string as
    // present.
    bool Quoted = false;
};

bool Tokenize(const std::string& line, std::vector<SToken>& tokens) {
    tokens.clear();
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        // A ';' opens a comment only where a token would begin; in 5;x it is part of the token.
        if (i >= line.size() || line[i] == ';') break;
        SToken token;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
            // For name"Bob" the text gathered so far, name, moves to Prefix and Text starts again
            // with Bob. Only the first quote of a token does this.
            if (line[i] == '"' && !token.Quoted) {
                token.Quoted = true;
                token.Prefix = token.Text;
                token.Text.clear();
                ++i;
                while (i < line.size() && line[i] != '"') {
                    // After a backslash, n gives a newline and any other character stands for
                    // itself, so an escaped quote does not end the string.
                    if (line[i] == '\\' && i + 1 < line.size()) {
                        ++i;
                        token.Text += line[i] == 'n' ? '\n' : line[i];
                    } else {
                        token.Text += line[i];
                    }
                    ++i;
                }
                // The line ran out before the closing quote; this is the one way the function
                // fails.
                if (i >= line.size()) return false;
                ++i;
            } else {
                token.Text += line[i++];
            }
        }
        tokens.push_back(token);
    }
    return true;
}

// text[60] TEXTID VOICEID [name"NAME"] "LINE"... [ruby LINE COLUMN BASE KIND "TEXT"]...
bool AssembleTextCommand(const std::vector<SToken>& tokens, uint16_t number, SScenarioImage& image, std::string* why) {
    // Appends one command record, one record for the two ids, then one per line and one per ruby.
    // All tokens are checked before anything is appended, so a refused command leaves the image as
    // it was.
    int64_t textId = 0, voiceId = 0;
    if (tokens.size() < 3 || tokens[1].Quoted || tokens[2].Quoted || !ParseNumber(tokens[1].Text, &textId) ||
        !ParseNumber(tokens[2].Text, &voiceId)) {
        *why = "text TEXTID VOICEID [name\"NAME\"] \"LINE\"... [ruby LINE COLUMN BASE KIND \"TEXT\"]...";
        return false;
    }
    std::vector<std::string> lines;
    bool named = false;
    struct SRuby {
        int64_t Fields[4];
        std::string Text;
    };
    std::vector<SRuby> ruby;
    for (size_t t = 3; t < tokens.size(); ++t) {
        const SToken& token = tokens[t];
        // The name counts only as the first token after the ids. It goes into lines as entry 0,
        // and the flag in the id record tells a reader that it is there.
        if (token.Quoted && token.Prefix == "name" && t == 3) {
            named = true;
            lines.push_back(Utf8ToSjis(token.Text));
        } else if (token.Quoted && token.Prefix.empty() && ruby.empty()) {
            // Lines must come before the first ruby; a later one falls through to the error below.
            lines.push_back(Utf8ToSjis(token.Text));
        } else if (!token.Quoted && token.Text == "ruby" && t + 5 < tokens.size() && tokens[t + 5].Quoted) {
            SRuby r;
            // Each field is stored in 16 bits, hence the range test.
            for (int f = 0; f < 4; ++f)
                if (tokens[t + 1 + f].Quoted || !ParseNumber(tokens[t + 1 + f].Text, &r.Fields[f]) || r.Fields[f] < 0 ||
                    r.Fields[f] > 0xFFFF) {
                    *why = "bad ruby field";
                    return false;
                }
            r.Text = Utf8ToSjis(tokens[t + 5].Text);
            ruby.push_back(r);
            // Skips the four numbers and the string; the loop's own step then passes the keyword.
            t += 5;
        } else {
            *why = "unexpected \"" + token.Text + "\" in a text command";
            return false;
        }
    }
    if (lines.size() > 0xFFFF || ruby.size() > 0xFFFF) {
        *why = "too many lines or ruby";
        return false;
    }
    const uint32_t records = 1 + static_cast<uint32_t>(lines.size() + ruby.size());
    // The short value is the number of records that follow; the long value has the lines in its
    // low half and the ruby in its high half. A name, two lines and one ruby give 5 and
    // 0x00010003.
    PutRecord(image.Code, number, static_cast<uint16_t>(records),
              static_cast<int32_t>(static_cast<uint32_t>(lines.size()) | static_cast<uint32_t>(ruby.size()) << 16));
    // The offset is taken before the ids are appended, so it points at the first of their 8 bytes.
    // The same order holds for the lines and ruby below.
    PutRecord(image.Code, SCN_PARAM_RAW, named ? 1 : 0, static_cast<int32_t>(image.Data.size()));
    Put32(image.Data, static_cast<uint32_t>(textId));
    Put32(image.Data, static_cast<uint32_t>(voiceId));
    for (const std::string& line : lines) {
        PutRecord(image.Code, SCN_PARAM_STRING, static_cast<uint16_t>(line.size()), static_cast<int32_t>(image.Data.size()));
        for (char c : line) image.Data.push_back(static_cast<uint8_t>(c) ^ kScenarioByteMask);
    }
    for (const SRuby& r : ruby) {
        PutRecord(image.Code, SCN_PARAM_DATA, 0, static_cast<int32_t>(image.Data.size()));
        for (int64_t field : r.Fields) Put16(image.Data, static_cast<uint16_t>(field));
        // The record of a ruby has no length, so the length goes into Data between the four fields
        // and the text. A 4-byte text takes 8 + 4 + 4 = 16 bytes.
        Put32(image.Data, static_cast<uint32_t>(r.Text.size()) ^ kTextRubyLengthMask);
        for (char c : r.Text) image.Data.push_back(static_cast<uint8_t>(c) ^ kScenarioByteMask);
    }
    return true;
}

}  // namespace

bool CScenarioAssembler::Assemble(const std::string& text, SScenarioImage& image, std::string* error) const {
    // Earlier contents are dropped at once; after a failure the image holds what was assembled
    // before the bad line.
    image = SScenarioImage();
    size_t lineNumber = 0;
    size_t at = 0;
    // No string yet: this differs from the size 0 of an empty Data, so a first "~" string is
    // refused.
    size_t lastStringEnd = static_cast<size_t>(-1);
    auto fail = [&](const std::string& why) {
        if (error) *error = "line " + std::to_string(lineNumber) + ": " + why;
        return false;
    };
    std::vector<SToken> tokens;
    // The last line sets at to one past the size, which ends the loop. Empty text still makes one
    // round and then fails for lack of commands.
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        ++lineNumber;
        if (!Tokenize(line, tokens)) return fail("unterminated string");
        if (tokens.empty()) continue;
        // Taken before the line adds records, so a label here points at the next record to be
        // written.
        const int32_t offset = static_cast<int32_t>(image.Code.size());
        const std::string& head = tokens[0].Text;
        // Tested ahead of numbered commands, so "12:" is a label named 12, while "12:3" is command
        // 12 with form 3.
        if (tokens.size() == 1 && !tokens[0].Quoted && head.size() > 1 && head.back() == ':') {
            image.Tables[0].push_back({Utf8ToSjis(head.substr(0, head.size() - 1)), offset});
            continue;
        }
        if (head == "label" || head == "label2" || head == "label3") {
            if (tokens.size() != 2) return fail("a label takes one name");
            const int table = head == "label" ? 0 : (head == "label2" ? 1 : 2);
            image.Tables[table].push_back({Utf8ToSjis(tokens[1].Text), offset});
            continue;
        }
        if (head == "raw") {
            int64_t type, s, l;
            if (tokens.size() != 4 || !ParseNumber(tokens[1].Text, &type) || !ParseNumber(tokens[2].Text, &s) ||
                !ParseNumber(tokens[3].Text, &l))
                return fail("raw TYPE SHORT LONG");
            // Each value is cut to its field's width, so a SHORT of -1 is stored as 0xFFFF.
            PutRecord(image.Code, static_cast<uint16_t>(type), static_cast<uint16_t>(s), static_cast<int32_t>(l));
            continue;
        }
        if (head == "text" || head == "text60") {
            std::string why;
            if (!AssembleTextCommand(tokens, head == "text" ? 1 : 60, image, &why)) return fail(why);
            continue;
        }
        // A command: NUMBER[:FORM].
        int64_t number = 0, form = 0;
        const size_t colon = head.find(':');
        if (!ParseNumber(head.substr(0, colon), &number) || number < 0 || number > 0xFFFF ||
            (colon != std::string::npos && !ParseNumber(head.substr(colon + 1), &form)))
            return fail("unknown statement \"" + head + "\"");
        if (tokens.size() - 1 > 0xFFFF) return fail("too many parameters");
        PutRecord(image.Code, static_cast<uint16_t>(number), static_cast<uint16_t>(tokens.size() - 1),
                  static_cast<int32_t>(form & 0xFFFF));
        for (size_t t = 1; t < tokens.size(); ++t) {
            const std::string& p = tokens[t].Text;
            int64_t v = 0;
            // Quoted tokens are handled first, so a string that starts with $ or @ is still a
            // string.
            if (tokens[t].Quoted) {
                const std::string& body = p;
                const std::string& prefixText = tokens[t].Prefix;
                if (prefixText.size() > 1 || (prefixText.size() == 1 && prefixText != "~" && prefixText != "b"))
                    return fail("unknown string form \"" + prefixText + "\"");
                const char prefix = prefixText.empty() ? 0 : prefixText[0];
                if (prefix == 'b') {
                    const int32_t start = static_cast<int32_t>(image.Data.size());
                    // These bytes stay as typed in the text, without conversion to Shift-JIS or
                    // masking, and the record has no length. lastStringEnd is not moved, so a "~"
                    // string cannot follow unless the body is empty.
                    image.Data.insert(image.Data.end(), body.begin(), body.end());
                    PutRecord(image.Code, SCN_PARAM_DATA, 0, start);
                    continue;
                }
                std::string bytes = Utf8ToSjis(body);
                if (bytes.size() > 0xFFFF) return fail("string longer than 65535 bytes");
                int32_t start = static_cast<int32_t>(image.Data.size());
                if (prefix == '~') {
                    // Such a record has no offset of its own, so its bytes must directly follow
                    // the previous string's. After "abc" at offset 0, ~"de" occupies bytes 3 and 4
                    // and its record holds only the length 2 and the cursor marker. A text command
                    // in between breaks the chain, since it appends to Data without moving
                    // lastStringEnd.
                    if (lastStringEnd != image.Data.size()) return fail("~\"...\" must follow a string");
                    start = kScenarioStringAtCursor;
                }
                for (char c : bytes) image.Data.push_back(static_cast<uint8_t>(c) ^ kScenarioByteMask);
                lastStringEnd = image.Data.size();
                PutRecord(image.Code, SCN_PARAM_STRING, static_cast<uint16_t>(bytes.size()), start);
                continue;
            }
            if (p.empty()) return fail("empty parameter");
            if (p[0] == '$') {
                const std::string name = p.substr(1);
                // A known name wins over a number, so $5 means the variable called 5 if there is
                // one, and otherwise id 5. The id goes into the record's short value.
                auto it = m_variables.find(name);
                if (it != m_variables.end())
                    v = it->second;
                else if (!ParseNumber(name, &v) || v < 0 || v > 0xFFFF)
                    return fail("unknown variable \"" + name + "\"");
                PutRecord(image.Code, SCN_PARAM_VARIABLE, static_cast<uint16_t>(v), 0);
            } else if (p[0] == '@' || p[0] == '&' || p[0] == '=') {
                // These three prefixes differ only in the record type; the number goes into the
                // long value, so @3 gives SCN_PARAM_ARGUMENT with 3.
                if (!ParseNumber(p.substr(1), &v)) return fail("bad number \"" + p + "\"");
                const uint16_t type = p[0] == '@' ? SCN_PARAM_ARGUMENT : (p[0] == '&' ? SCN_PARAM_COPY_ARG : SCN_PARAM_WRITABLE);
                PutRecord(image.Code, type, 0, static_cast<int32_t>(v));
            } else if ((p.size() > 2 && p[0] == 'r' && p[1] == ':') || (p.size() > 1 && p[0] == '?')) {
                std::vector<int64_t> parts;
                size_t from = p[0] == '?' ? 1 : 2;
                // Splits at each colon, where an empty part fails as a number. r:1:2 yields 1 and
                // 2 for a raw parameter, and ?7:1:2 yields 7, 1 and 2 for a record of any type.
                while (true) {
                    size_t sep = p.find(':', from);
                    int64_t part;
                    if (!ParseNumber(p.substr(from, sep == std::string::npos ? std::string::npos : sep - from), &part))
                        return fail("bad record \"" + p + "\"");
                    parts.push_back(part);
                    if (sep == std::string::npos) break;
                    from = sep + 1;
                }
                if (p[0] == 'r' && parts.size() == 2)
                    PutRecord(image.Code, SCN_PARAM_RAW, static_cast<uint16_t>(parts[0]), static_cast<int32_t>(parts[1]));
                else if (p[0] == '?' && parts.size() == 3)
                    PutRecord(image.Code, static_cast<uint16_t>(parts[0]), static_cast<uint16_t>(parts[1]),
                              static_cast<int32_t>(parts[2]));
                else
                    return fail("bad record \"" + p + "\"");
            } else if (ParseNumber(p, &v) && v >= INT32_MIN && v <= UINT32_MAX) {
                // The accepted range covers signed and unsigned 32-bit values, so -1 and
                // 0xFFFFFFFF give the same record.
                PutRecord(image.Code, SCN_PARAM_INT, 0, static_cast<int32_t>(static_cast<uint32_t>(v)));
            } else {
                return fail("unknown parameter \"" + p + "\"");
            }
        }
    }
    // A text with labels alone is refused as well. From here on the messages carry the number of
    // the last line.
    if (image.Code.empty()) return fail("no commands");
    for (int k = 0; k < 3; ++k) {
        auto& table = image.Tables[k];
        // Sorting brings equal names together, so comparing neighbours finds every duplicate. The
        // same name may stand in different tables.
        std::sort(table.begin(), table.end());
        for (size_t i = 1; i < table.size(); ++i)
            if (table[i].first == table[i - 1].first) return fail("label \"" + table[i].first + "\" defined twice");
    }
    return true;
}

bool CScenarioAssembler::AssembleFile(const std::string& text, std::vector<uint8_t>& bytes, std::string* error) const {
    SScenarioImage image;
    // Nothing is written to bytes unless the whole text assembled.
    if (!Assemble(text, image, error)) return false;
    bytes = BuildScenarioFile(image);
    return true;
}

std::vector<uint8_t> BuildScenarioFile(const SScenarioImage& image) {
    std::vector<uint8_t> tables[3];
    uint32_t counts[3];
    uint16_t checks[3];
    for (int k = 0; k < 3; ++k) {
        // Sorts a copy, since an image need not come from Assemble and the caller's must not
        // change.
        auto entries = image.Tables[k];
        // Byte-wise unsigned order, a shorter name first on a common prefix.
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
            const size_t n = std::min(a.first.size(), b.first.size());
            int order = memcmp(a.first.data(), b.first.data(), n);
            return order != 0 ? order < 0 : a.first.size() < b.first.size();
        });
        counts[k] = static_cast<uint32_t>(entries.size());
        uint16_t crc = 0;
        for (const auto& entry : entries) {
            std::vector<uint8_t> plain;
            Put32(plain, static_cast<uint32_t>(entry.second));
            Put32(plain, static_cast<uint32_t>(entry.first.size()));
            plain.insert(plain.end(), entry.first.begin(), entry.first.end());
            // The check runs on across all entries of the table and covers the plain bytes, while
            // the masked form is what gets stored. A reader must unmask an entry before adding it
            // to its check.
            UpdateCrc16(plain.data(), static_cast<uint32_t>(plain.size()), &crc);
            Put32(tables[k], static_cast<uint32_t>(entry.second));
            Put32(tables[k], static_cast<uint32_t>(entry.first.size()) ^ kScenarioLengthMask);
            for (char c : entry.first) tables[k].push_back(static_cast<uint8_t>(c) ^ kScenarioByteMask);
        }
        checks[k] = crc;
    }
    std::vector<uint8_t> out(kScenarioMagic, kScenarioMagic + 4);
    Put32(out, kScenarioVersion);
    for (int k = 0; k < 3; ++k) {
        Put32(out, counts[k]);
        // Sizes leave out the 2-byte check behind each block; LocateScenarioBlocks adds it back.
        Put32(out, static_cast<uint32_t>(tables[k].size()));
    }
    Put32(out, static_cast<uint32_t>(image.Code.size()));
    Put32(out, static_cast<uint32_t>(image.Data.size()));
    // The check is computed before PutCheck appends it, so it covers the header alone.
    PutCheck(out, UpdateCrc16(out.data(), kScenarioHeaderSize, nullptr));
    for (int k = 0; k < 3; ++k) {
        out.insert(out.end(), tables[k].begin(), tables[k].end());
        PutCheck(out, checks[k]);
    }
    out.insert(out.end(), image.Code.begin(), image.Code.end());
    // Code and Data are checked as they are stored, with the strings in Data already masked,
    // unlike the label tables.
    PutCheck(out, UpdateCrc16(image.Code.data(), static_cast<uint32_t>(image.Code.size()), nullptr));
    out.insert(out.end(), image.Data.begin(), image.Data.end());
    PutCheck(out, UpdateCrc16(image.Data.data(), static_cast<uint32_t>(image.Data.size()), nullptr));
    return out;
}

// Finds each block's start and its size without the check. The blocks can be relied on only after
// a true return, which means that sizes and checks add up to exactly the file's length.
bool LocateScenarioBlocks(const std::vector<uint8_t>& file, SScenarioBlock blocks[6]) {
    if (file.size() < kScenarioHeaderSize + 2) return false;
    uint64_t at = 0;
    blocks[0] = {0, kScenarioHeaderSize};
    at = kScenarioHeaderSize + 2;
    for (int k = 0; k < 3; ++k) {
        // The first table's size stands behind the magic, the version and its count, at byte 12,
        // and each further one is 8 bytes on.
        const uint32_t size = ByteOrder::GetU32(file.data() + 12 + 8 * k);
        blocks[1 + k] = {static_cast<uint32_t>(at), size};
        // Added in 64 bits, so a huge size from the file cannot wrap round to a matching total.
        // With a 40-byte header and tables of 20, 0 and 0 bytes the tables start at 42, 64 and 66
        // and Code at 68.
        at += size + 2ull;
    }
    const uint32_t code = ByteOrder::GetU32(file.data() + SCN_HDR_CODE_BYTES);
    const uint32_t data = ByteOrder::GetU32(file.data() + SCN_HDR_DATA_BYTES);
    blocks[4] = {static_cast<uint32_t>(at), code};
    at += code + 2ull;
    blocks[5] = {static_cast<uint32_t>(at), data};
    at += data + 2ull;
    return at == file.size();
}

// ---- variable-definition file ----

std::vector<uint8_t> BuildVariableDefinitionFile(const std::vector<SVarDefEntry>& entries,
                                                 const uint32_t* countOverride) {
    // Bytes of the head that are not set below stay zero and are still part of the check.
    std::vector<uint8_t> out(kVarDefHeadSize, 0);
    memcpy(out.data(), kVarDefTag, 4);
    ByteOrder::PutU32(out.data() + 4, kVarDefVersion);
    // An override changes only the count in the head; every entry is still written.
    ByteOrder::PutU32(out.data() + 16, countOverride ? *countOverride : static_cast<uint32_t>(entries.size()));
    uint16_t crc = 0;
    UpdateCrc16(out.data(), kVarDefHeadSize, &crc);
    for (const SVarDefEntry& entry : entries) {
        std::vector<uint8_t> plain;
        Put32(plain, entry.Id);
        Put32(plain, static_cast<uint32_t>(entry.Name.size()));
        plain.insert(plain.end(), entry.Name.begin(), entry.Name.end());
        // One check runs from the head through all entries. It takes each entry before scrambling,
        // and the scrambling covers id and length as well as the name.
        UpdateCrc16(plain.data(), static_cast<uint32_t>(plain.size()), &crc);
        for (uint8_t b : plain) out.push_back(VarDefScramble(b));
    }
    PutCheck(out, crc);
    return out;
}

bool ParseVariableDefinitions(const std::string& text, std::vector<SVarDefEntry>& entries, std::string* error) {
    entries.clear();
    size_t at = 0, lineNumber = 0;
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        ++lineNumber;
        // The line is cut before it is split, so neither character can be part of a name, even in
        // quotes.
        size_t comment = line.find_first_of("#;");
        if (comment != std::string::npos) line.resize(comment);
        std::vector<SToken> tokens;
        Tokenize(line, tokens);
        if (tokens.empty()) continue;
        int64_t id = 0;
        // The id is parsed in 64 bits, so 0xFFFFFFFF passes and 0x100000000 is refused. Repeated
        // ids are not looked for, and entries read before a bad line stay in the list.
        if (tokens.size() != 2 || !ParseNumber(tokens[0].Text, &id) || id < 0 || id > 0xFFFFFFFFll) {
            if (error) *error = "line " + std::to_string(lineNumber) + ": ID NAME";
            return false;
        }
        entries.push_back({static_cast<uint32_t>(id), Utf8ToSjis(tokens[1].Text)});
    }
    return true;
}
