// Shared fixtures of the definition-file tests: a keyword table whose handlers
// record every call, and helpers that turn wide test text into Shift-JIS bytes.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "Lib/user/DefFileFormA.h"

// What one read produced: handler calls as "type|kind:text|kind:text..." and the messages.
struct SDefRecord {
    std::vector<std::wstring> Calls;
    std::vector<std::wstring> Messages;
    void Clear() {
        Calls.clear();
        Messages.clear();
    }
};

// Statements: font "ns", one "n", three "nss", any "*", bad "x", stop (handler fails with
// E_ABORT), group "i" { flag "?*"; group "i" { ... } } with an end-of-block entry.
extern const DefKeyword g_testDefTable[];

void RecordDefMessage(const SSourceLocation& loc, const wchar_t* text, void* user);

std::string ToSjis(const std::wstring& text);
std::vector<uint8_t> ToSjisBytes(const std::wstring& text);

// Reads bytes in the given form from memory with the recording table.
HRESULT ReadRecorded(const std::vector<uint8_t>& bytes, bool binary, SDefRecord& record);

class CTempFolder;
// Compiles text (given as wide text, stored as Shift-JIS) with CompileDefFile; the
// compiled bytes, or nothing when it failed (*result tells why).
std::vector<uint8_t> CompileText(const CTempFolder& folder, const std::vector<uint8_t>& text, HRESULT* result,
                                 SDefRecord* record = nullptr);

// Offsets of the records of a valid binary file.
struct SDefLayoutMap {
    std::vector<size_t> Statements;
    std::vector<size_t> Arguments;
};
SDefLayoutMap MapDefRecords(const std::vector<uint8_t>& bytes);
// Recomputes the CRC of the record of size bytes (CRC included) at offset.
void FixRecordCrc(std::vector<uint8_t>& bytes, size_t offset, size_t size);
