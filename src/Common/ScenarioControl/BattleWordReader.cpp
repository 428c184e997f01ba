/*
 * Loads a word list from the word archive and turns its coded records into SBattleWord entries. An
 * Open call drops the previous list and fills m_reader; after that the list can be read whole, by
 * labelled group, or through a choice record that leads to one group. A record carries the code
 * and a data offset, while the word itself lies in the data area, where ReadWord fetches it.
 * Reading methods share the one record position and data cursor inside m_reader, so each places
 * the position itself before it starts.
 */
#include "Common/ScenarioControl/BattleWordReader.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "Common/Utilitys/Utility.h"
#include "Lib/app/File.h"
#include "Lib/app/Report.h"

namespace {
constexpr HRESULT E_WORD_CODE = static_cast<HRESULT>(0x8007000D);         // a record of another code
constexpr HRESULT E_WORD_CAPACITY = static_cast<HRESULT>(0x8007007A);     // more words than the caller's room
}  // namespace

// Indexed directly by record code, so the order must follow the code values; ReadList checks the
// code against kWordCodeCount before using it. Two codes share OnWord.
const CBattleWordReader::Handler CBattleWordReader::s_handlers[kWordCodeCount] = {
    &CBattleWordReader::OnEnd,    &CBattleWordReader::OnWord, &CBattleWordReader::OnWord,
    &CBattleWordReader::OnChoice, &CBattleWordReader::OnGoto, &CBattleWordReader::OnNothing,
};

CBattleWordReader::CBattleWordReader() {}
CBattleWordReader::~CBattleWordReader() {}

void CBattleWordReader::Free() { m_reader.Free(); }

// Numbers start at 1: number 1 opens archive entry 0. The old list is freed first, so it is gone
// even when the call fails.
HRESULT CBattleWordReader::OpenByIndex(uint32_t number) {
    Free();
    if (number == 0) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    CArchiveReader file;
    HRESULT hr = OpenContentByIndex(&file, kWordListArchive, number - 1, nullptr);
    if (FAILED(hr)) return REPORT_HR(hr);
    uint32_t size = 0;
    // The bare handle is handed on, so the file is rewound to its start first.
    if (FAILED(hr = file.GetSize(&size)) || FAILED(hr = file.Seek(0, FILE_BEGIN))) return REPORT_HR(hr);
    return OpenFile(file.GetHandle(), size);
}

HRESULT CBattleWordReader::Open(const wchar_t* name) {
    Free();
    if (!name) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    CArchiveReader file;
    HRESULT hr = OpenContent(&file, kWordListArchive, name, nullptr);
    if (FAILED(hr)) return REPORT_HR(hr);
    uint32_t size = 0;
    if (FAILED(hr = file.GetSize(&size)) || FAILED(hr = file.Seek(0, FILE_BEGIN))) return REPORT_HR(hr);
    return OpenFile(file.GetHandle(), size);
}

HRESULT CBattleWordReader::OpenFile(HANDLE file, uint32_t size) {
    Free();
    if (size == 0) return S_OK;  // an empty list
    HRESULT hr = m_reader.Open(file, size);
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

// Reads the word of the current record without moving to the next one; the callers step. On
// failure the word may be partly filled.
HRESULT CBattleWordReader::ReadWord(SBattleWord* word) {
    CCdReader31& position = m_reader.Position();
    const int32_t at = position.GetLongValue();
    // The special offset means the word's data follows where the last read stopped; any other
    // value moves the cursor first.
    if (at != kScenarioStringAtCursor && !position.SetDataCursor(at))
        return LogReportHr(E_DATA_DAMAGED, SRC_LOC, REPORT_ERROR, L"error : word at 0x%08x", at);
    char head[kWordEntryHeadSize + 1];
    if (!m_reader.ReadBytes(head, kWordEntryHeadSize)) return LogReportHr(E_DATA_DAMAGED, SRC_LOC, REPORT_ERROR, L"error");
    memset(word, 0, sizeof(*word));
    word->Value = static_cast<int32_t>(ByteOrder::GetU32(reinterpret_cast<uint8_t*>(head)));
    // The value is in head bytes 0 to 3 and the text count in bytes 8 to 11. The count is checked
    // before it indexes the word's arrays; stored as 0xFFFFFFFF it becomes -1 and is refused.
    const int32_t texts = static_cast<int32_t>(ByteOrder::GetU32(reinterpret_cast<uint8_t*>(head) + 8));
    if (texts < 0 || texts > static_cast<int32_t>(kWordMaxTexts))
        return LogReportHr(E_DATA_DAMAGED, SRC_LOC, REPORT_ERROR, L"error : %d texts", texts);
    word->TextCount = texts;
    for (int32_t t = 0; t < texts; ++t) {
        // The buffer is larger than the word's own room, so a longer text is read and then cut
        // rather than refused.
        wchar_t text[1025];
        uint32_t chars = 1025;
        if (!position.ReadWideString(text, &chars, kWordTextKey))
            return LogReportHr(E_DATA_DAMAGED, SRC_LOC, REPORT_ERROR, L"error : text %d", t);
        if (chars > kWordTextChars) chars = kWordTextChars;  // the word keeps 45 characters
        wmemcpy(word->Texts[t], text, chars);
        word->Texts[t][chars] = 0;
        word->TextLengths[t] = static_cast<int32_t>(chars);
    }
    return S_OK;
}

// ---- the whole list ----

namespace {
// Moves to the next record. Running off the end is damage here, because a list must finish with an
// end record.
HRESULT Step(CCdReader31& position) {
    if (position.NextCommand() != 0)
        return LogReportHr(E_DATA_DAMAGED, SRC_LOC, REPORT_ERROR, L"error : the list runs past its last record");
    return S_OK;
}
}  // namespace

HRESULT CBattleWordReader::OnEnd(SWalk& walk) {
    walk.Ended = true;
    return S_OK;
}

// Room is checked before reading, and Count rises only after a complete word.
HRESULT CBattleWordReader::OnWord(SWalk& walk) {
    if (walk.Count >= walk.Capacity) return LogReportHr(E_WORD_CAPACITY, SRC_LOC, REPORT_ERROR, L"error");
    HRESULT hr = ReadWord(&walk.Words[walk.Count]);
    if (FAILED(hr)) return hr;
    ++walk.Count;
    return Step(m_reader.Position());
}

HRESULT CBattleWordReader::OnChoice(SWalk&) {
    // A run of choice records is passed over as one.
    const uint32_t n = m_reader.Position().CountRepeats(WORD_CHOICE);
    for (uint32_t i = 0; i < n; ++i) {
        HRESULT hr = Step(m_reader.Position());
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// The jump itself sets the position; a further step would skip the first record at the label.
HRESULT CBattleWordReader::OnGoto(SWalk&) {
    const uint16_t label = m_reader.Position().GetShortValue();
    if (!m_reader.SeekLabel(label)) return LogReportHr(E_DATA_DAMAGED, SRC_LOC, REPORT_ERROR, L"error : label %u", label);
    return S_OK;
}

HRESULT CBattleWordReader::OnNothing(SWalk&) { return Step(m_reader.Position()); }

// The count stays 0 unless the whole walk succeeds, even if some words were already written.
HRESULT CBattleWordReader::ReadList(SBattleWord* words, uint32_t capacity, uint32_t* count) {
    if ((!words && capacity) || !count) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    *count = 0;
    if (IsEmpty()) return S_OK;
    CCdReader31& position = m_reader.Position();
    // Both are rewound, since words stored at the cursor depend on the data being read from its
    // beginning.
    position.SetPosition(0);
    position.SetDataCursor(0);
    SWalk walk{words, capacity, 0, false};
    // Each step handles a record or follows a continuation; more steps than records is a loop.
    const uint32_t records = m_reader.Image().GetCodeBytes() / kScenarioRecordSize;
    // With 10 records, 11 handler calls are allowed and the twelfth pass reports a loop.
    for (uint32_t steps = 0; !walk.Ended; ++steps) {
        if (steps > records) return LogReportHr(E_DATA_DAMAGED, SRC_LOC, REPORT_ERROR, L"error : the list loops");
        const uint16_t code = position.GetCode();
        if (code >= kWordCodeCount) return LogReportHr(E_WORD_CODE, SRC_LOC, REPORT_ERROR, L"error : code %u", code);
        HRESULT hr = (this->*s_handlers[code])(walk);
        if (FAILED(hr)) return hr;
    }
    *count = walk.Count;
    return S_OK;
}

// ---- groups and choices ----

HRESULT CBattleWordReader::ReadGroup(uint32_t label, SBattleWord* words, uint32_t capacity, uint32_t* count,
                                     uint32_t* next) {
    if ((!words && capacity) || !count) {
        REPORT_ERR();
        return E_INVALIDARG;
    }
    *count = 0;
    if (IsEmpty() || !m_reader.SeekLabel(label)) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error : label %u", label);
        return E_INVALIDARG;
    }
    CCdReader31& position = m_reader.Position();
    const uint32_t start = position.GetOffset();
    uint32_t n = 0;
    for (;;) {
        const uint16_t code = position.GetCode();
        if (code == WORD_END) break;
        if ((code != WORD_ENTRY && code != WORD_ENTRY_ALT) || position.NextCommand() != 0)
            return LogReportHr(E_WORD_CODE, SRC_LOC, REPORT_ERROR, L"error : code %u in a group", code);
        ++n;
    }
    if (n > capacity) return LogReportHr(E_WORD_CAPACITY, SRC_LOC, REPORT_ERROR, L"error : %u words", n);
    position.SetPosition(start);
    for (uint32_t i = 0; i < n; ++i) {
        HRESULT hr = ReadWord(&words[i]);
        if (FAILED(hr)) return hr;
        // The result needs no check, as the first pass already made the same steps.
        position.NextCommand();
    }
    position.NextCommand();  // over the end record; after the last record the offset is 0
    *count = n;
    if (next) *next = position.GetOffset();
    return S_OK;
}

// Follows a choice record to one of its groups; the table in the data area holds a 4-byte label
// per choice.
HRESULT CBattleWordReader::PickWord(uint32_t label, int32_t choice, SBattleWord* words, uint32_t capacity,
                                    uint32_t* count, uint32_t* next) {
    if (IsEmpty() || !m_reader.SeekLabel(label)) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error : label %u", label);
        return E_INVALIDARG;
    }
    CCdReader31& position = m_reader.Position();
    if (position.GetCode() != WORD_CHOICE)
        return LogReportHr(E_WORD_CODE, SRC_LOC, REPORT_ERROR, L"error : code %u", position.GetCode());
    const uint16_t n = position.GetShortValue();
    const int32_t table = position.GetLongValue();
    const uint32_t dataBytes = m_reader.Image().GetDataBytes();
    // Zero choices are refused, as the remainder below would divide by zero. Dividing the bytes
    // left avoids overflow: with 100 data bytes and a table at 92, two labels fit and three are
    // refused.
    if (n == 0 || table < 0 || static_cast<uint32_t>(table) > dataBytes || (dataBytes - static_cast<uint32_t>(table)) / 4 < n)
        return LogReportHr(E_DATA_DAMAGED, SRC_LOC, REPORT_ERROR, L"error : %u choices at 0x%08x", n, table);
    // Choices count from 1: of three, choice 2 takes index 1, while 0 or 4 picks at random.
    const uint32_t index = choice >= 1 && choice <= n ? static_cast<uint32_t>(choice - 1) : static_cast<uint32_t>(rand() % n);
    const uint32_t chosen = ByteOrder::GetU32(m_reader.Image().GetDataStart() + table + 4 * index);
    return ReadGroup(chosen, words, capacity, count, next);
}
