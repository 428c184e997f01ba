/*
 * Supplies the keyword tables, recording callbacks and byte helpers shared by the definition-file
 * tests. A read walks g_testDefTable, whose handlers turn each statement into one string in the
 * SDefRecord passed as the user pointer, while RecordDefMessage collects the messages there.
 * CompileText produces a binary file, MapDefRecords finds its records, and FixRecordCrc makes a
 * changed record consistent again.
 */
#include "data/DefFileSupport.h"

namespace {

// Joins the type and each argument's kind and text: "one 1;" becomes "0|0:one|2:1". A closing
// brace has no arguments and gives just "2".
HRESULT RecordCall(const DefArgument* first, const DefArgument* end, uint32_t type, void* user) {
    std::wstring call = std::to_wstring(type);
    for (const DefArgument* a = first; a != end; ++a) call += L"|" + std::to_wstring(a->Kind) + L":" + a->Text;
    static_cast<SDefRecord*>(user)->Calls.push_back(call);
    return S_OK;
}

// Records before failing, so a test can see that the handler ran and that no later statement did.
HRESULT FailCall(const DefArgument* first, const DefArgument* end, uint32_t type, void* user) {
    RecordCall(first, end, type, user);
    return E_ABORT;
}

extern const DefKeyword kGroupTable[];
// The group row points back to this table, so the same keywords hold at each depth. Top-level
// keywords such as font are unknown inside a block.
const DefKeyword kGroupTable[] = {
    {L"flag", L"?*", RecordCall, nullptr},
    {L"group", L"i", RecordCall, kGroupTable},
    {g_defEndBlockKeyword, L"", RecordCall, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

const DefKeyword g_testDefTable[] = {
    {L"font", L"ns", RecordCall, nullptr},
    {L"one", L"n", RecordCall, nullptr},
    {L"three", L"nss", RecordCall, nullptr},
    {L"any", L"*", RecordCall, nullptr},
    {L"bad", L"x", RecordCall, nullptr},
    {L"stop", L"", FailCall, nullptr},
    {L"group", L"i", RecordCall, kGroupTable},
    {nullptr, nullptr, nullptr, nullptr},
};

void RecordDefMessage(const SSourceLocation&, const wchar_t* text, void* user) {
    static_cast<SDefRecord*>(user)->Messages.push_back(text);
}

std::string ToSjis(const std::wstring& text) {
    // WideCharToMultiByte fails for a length of zero, so empty text is answered here.
    if (text.empty()) return std::string();
    int n = WideCharToMultiByte(932, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(932, 0, text.data(), static_cast<int>(text.size()), &bytes[0], n, nullptr, nullptr);
    return bytes;
}

std::vector<uint8_t> ToSjisBytes(const std::wstring& text) {
    std::string bytes = ToSjis(text);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

HRESULT ReadRecorded(const std::vector<uint8_t>& bytes, bool binary, SDefRecord& record) {
    record.Clear();
    return ReadDefMemory(bytes.data(), static_cast<uint32_t>(bytes.size()), binary, g_testDefTable, RecordDefMessage,
                         &record);
}

#include "Lib/app/CRC.h"
#include "common/TestSupport.h"

std::vector<uint8_t> CompileText(const CTempFolder& folder, const std::vector<uint8_t>& text, HRESULT* result,
                                 SDefRecord* record) {
    const std::wstring in = folder.File(L"compile.dtax");
    const std::wstring out = folder.File(L"compile.bin");
    // CompileDefFile keeps the tail of a longer existing file, so a second compile in this folder
    // could otherwise return old bytes behind its end record.
    DeleteFileW(out.c_str());
    WriteWholeFile(in, text);
    HRESULT hr = CompileDefFile(out.c_str(), in.c_str(), record ? RecordDefMessage : nullptr, record);
    if (result) *result = hr;
    return FAILED(hr) ? std::vector<uint8_t>() : ReadWholeFile(out);
}

// Walks the records by their stored lengths. For "one 1;" the statement is at 10, its arguments at
// 22 and 22 + 10 + 3 + 2 = 37, and the end record at 50.
SDefLayoutMap MapDefRecords(const std::vector<uint8_t>& bytes) {
    SDefLayoutMap map;
    size_t at = 10;
    while (at + 12 <= bytes.size()) {
        map.Statements.push_back(at);
        const uint32_t type = bytes[at + 4] | (bytes[at + 5] << 8) | (bytes[at + 6] << 16) | (bytes[at + 7] << 24);
        const size_t count = bytes[at + 8] | (bytes[at + 9] << 8);
        at += 12;
        for (size_t i = 0; i < count && at + 10 <= bytes.size(); ++i) {
            map.Arguments.push_back(at);
            at += 10 + (bytes[at + 2] | (bytes[at + 3] << 8)) + 2;
        }
        if (type == DEF_END_OF_FILE) break;
    }
    return map;
}

// The CRC takes the record's last two bytes, high byte first, unlike the other fields. size must
// be at least 2, or size - 2 wraps around.
void FixRecordCrc(std::vector<uint8_t>& bytes, size_t offset, size_t size) {
    uint16_t crc = UpdateCrc16(bytes.data() + offset, static_cast<uint32_t>(size - 2), nullptr);
    bytes[offset + size - 2] = static_cast<uint8_t>(crc >> 8);
    bytes[offset + size - 1] = static_cast<uint8_t>(crc);
}
