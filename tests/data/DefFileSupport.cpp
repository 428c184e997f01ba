#include "data/DefFileSupport.h"

namespace {

HRESULT RecordCall(const DefArgument* first, const DefArgument* end, uint32_t type, void* user) {
    std::wstring call = std::to_wstring(type);
    for (const DefArgument* a = first; a != end; ++a) call += L"|" + std::to_wstring(a->Kind) + L":" + a->Text;
    static_cast<SDefRecord*>(user)->Calls.push_back(call);
    return S_OK;
}

HRESULT FailCall(const DefArgument* first, const DefArgument* end, uint32_t type, void* user) {
    RecordCall(first, end, type, user);
    return E_ABORT;
}

extern const DefKeyword kGroupTable[];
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
