// Writers of the scenario side's data: the compiled scenario file (from a small readable
// text form), the variable-definition file, and the damage helpers the tests use.
//
// Text form of a scenario (UTF-8, one statement a line, ';' starts a comment):
//   label NAME | NAME:        a label of table 1 at the next record
//   label2 NAME, label3 NAME  labels of table 2 (calls with arguments) and 3 (return sites)
//   NUMBER[:FORM] PARAM...    a command; its parameter count is the number of parameters
//   raw TYPE SHORT LONG       one record as given
//   text[60] TEXTID VOICEID [name"NAME"] "LINE"... [ruby LINE COLUMN BASE KIND "TEXT"]...
//                             a text command (1, or 60) in the game's compiled layout
// Parameters:
//   123, -5, 0x10    immediate (type 4)        "text"   string in the data block (5)
//   ~"text"          string continuing at the data cursor (5, long value -1)
//   $name, $0x8001   variable by name or id (6) @N  reference to argument N (7)
//   &N               copy of argument N (8)     =N  writable immediate (9)
//   b"bytes"         pointer to raw bytes in the data block (3)
//   r:S:L            record with short S and long L (2)
//   ?T:S:L           a record of any type T
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// A compiled file before it is written: names in Shift-JIS, values code offsets.
struct SScenarioImage {
    std::vector<std::pair<std::string, int32_t>> Tables[3];
    std::vector<uint8_t> Code;
    std::vector<uint8_t> Data;
};

class CScenarioAssembler {
public:
    void DefineVariable(const std::string& name, uint16_t id) { m_variables[name] = id; }
    // False with a message naming the line on an error.
    bool Assemble(const std::string& text, SScenarioImage& image, std::string* error) const;
    bool AssembleFile(const std::string& text, std::vector<uint8_t>& bytes, std::string* error) const;

private:
    std::map<std::string, uint16_t> m_variables;
};

// Sorts the tables, masks names and strings' lengths, and adds every check.
std::vector<uint8_t> BuildScenarioFile(const SScenarioImage& image);

// Where the blocks of a compiled file lie: 0 header, 1..3 tables, 4 code, 5 data (each
// without its 2-byte check, which follows it).
struct SScenarioBlock {
    uint32_t Start;
    uint32_t Size;
};
bool LocateScenarioBlocks(const std::vector<uint8_t>& file, SScenarioBlock blocks[6]);

// Text conversions of the tools.
std::wstring Utf8ToWide(const std::string& text);
std::string WideToSjis(const std::wstring& text);
std::string Utf8ToSjis(const std::string& text);

// ---- variable-definition file ----
struct SVarDefEntry {
    uint32_t Id;
    std::string Name;  // Shift-JIS bytes
};
// countOverride, when given, is written as the header's count in place of the real one.
std::vector<uint8_t> BuildVariableDefinitionFile(const std::vector<SVarDefEntry>& entries,
                                                 const uint32_t* countOverride = nullptr);
// Lines "ID NAME" (ID decimal or 0x hexadecimal, NAME in UTF-8); '#' and ';' start comments.
bool ParseVariableDefinitions(const std::string& text, std::vector<SVarDefEntry>& entries, std::string* error);
