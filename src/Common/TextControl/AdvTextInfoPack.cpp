/*
 * Holds the state of one text message as a unit: the record stream, the range buffers that
 * decorate it, the face data and the scalar settings around them. The whole can be emptied,
 * copied, saved as a data chunk and loaded again. Saving writes a fixed record with its checksum,
 * then each part in a set order that loading must repeat exactly. The position of the last record
 * is derived from the stream, not saved, so it has to be recomputed when the stream changes. The
 * remaining methods check settings before storing them, and the mode tests combine the text mode
 * with its option bits.
 */
#include "Common/TextControl/AdvTextInfoPack.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "Lib/app/ByteOrder.h"
#include "Lib/app/CRC.h"
#include "Lib/app/File.h"
#include "Lib/app/Report.h"

namespace {

// Writes all units, whatever lies after the terminator included, so a name takes a fixed size and
// the fields behind it keep constant offsets.
void PutName(std::vector<uint8_t>& out, const wchar_t* name, uint32_t units) {
    for (uint32_t i = 0; i < units; ++i) ByteOrder::AppendU16(out, static_cast<uint16_t>(name[i]));
}

// The last unit is overwritten with the terminator, so units must be at least 1 and a name holds
// at most units - 1 characters.
void GetName(wchar_t* name, const uint8_t* bytes, uint32_t units) {
    for (uint32_t i = 0; i < units; ++i) name[i] = static_cast<wchar_t>(ByteOrder::GetU16(bytes + 2 * i));
    name[units - 1] = 0;  // a save may lack the terminator
}

// Gives -1 when the position can't be had; Read relies on this negative value to reject the chunk.
int64_t FilePosition(IRFile* file) {
    int64_t at = -1;
    return SUCCEEDED(file->GetPosition64(&at)) ? at : -1;
}

}  // namespace

CAdvTextInfoPack::CAdvTextInfoPack()
    : RunFlags(0),
      Flags(0),
      VoiceIds{},
      VoiceCount(0),
      TextIndex(0),
      ScenarioName{},
      TextMode(0),
      TextSpeedMode(0),
      DefColorIndex(-1),
      FontId(-1),
      WindowX(0),
      WindowY(465),
      Spare{-1, -1},
      SkinName{},
      Reserved(0),
      CharEffect(0),
      LastRecord(0),
      LastWidth(0),
      LastLength(0),
      Stream(ADV_TEXT_STREAM_LIMIT) {}

// Empties everything but the stream and leaves the scalars alone. Clear, ReleaseBuffers, CopyFrom
// and Read share it, each handling the stream in its own way.
void CAdvTextInfoPack::ClearContents() {
    for (int i = 0; i < 2; ++i) {
        Ruby[i].Clear();
        Links[i].Clear();
        Fonts[i].Clear();
    }
    Indents.Clear();
    DefColors.Clear();
    Face.Clear();
}

// Resets only what belongs to the current text. RunFlags, both names, the text mode and speed, the
// window position and Spare survive, so the next text goes on with the same settings. The metrics
// come last because they are computed from the stream emptied above.
void CAdvTextInfoPack::Clear() {
    Stream.Clear();
    ClearContents();
    Flags = 0;
    std::fill(std::begin(VoiceIds), std::end(VoiceIds), 0u);
    VoiceCount = 0;
    TextIndex = 0;
    DefColorIndex = -1;
    FontId = -1;
    Reserved = 0;
    CharEffect = 0;
    UpdateTextMetrics();
}

// Frees the stream's buffer instead of just clearing it. The scalars stay, and so do LastRecord,
// LastWidth and LastLength, which still describe the old text until UpdateTextMetrics runs.
void CAdvTextInfoPack::ReleaseBuffers() {
    Stream.FreeBuffer();
    ClearContents();
}

// Copying from itself is refused, since the clearing below would destroy the source. The scalars
// are overwritten before the buffers, so a failure part way leaves a mix: new scalars with only
// some of the contents.
HRESULT CAdvTextInfoPack::CopyFrom(const CAdvTextInfoPack* other) {
    if (!other || other == this) return LogReportHr(E_INVALIDARG, SRC_LOC, REPORT_ERROR, L"error");
    RunFlags = other->RunFlags;
    Flags = other->Flags;
    std::copy(std::begin(other->VoiceIds), std::end(other->VoiceIds), VoiceIds);
    VoiceCount = other->VoiceCount;
    TextIndex = other->TextIndex;
    std::copy(std::begin(other->ScenarioName), std::end(other->ScenarioName), ScenarioName);
    TextMode = other->TextMode;
    TextSpeedMode = other->TextSpeedMode;
    DefColorIndex = other->DefColorIndex;
    FontId = other->FontId;
    WindowX = other->WindowX;
    WindowY = other->WindowY;
    Spare[0] = other->Spare[0];
    Spare[1] = other->Spare[1];
    std::copy(std::begin(other->SkinName), std::end(other->SkinName), SkinName);
    Reserved = other->Reserved;
    CharEffect = other->CharEffect;
    LastRecord = other->LastRecord;
    LastWidth = other->LastWidth;
    LastLength = other->LastLength;
    // Emptied first, so that a shorter pack fits where a longer one was.
    Stream.Clear();
    ClearContents();
    HRESULT hr = Stream.CopyFrom(&other->Stream);
    if (FAILED(hr)) return REPORT_HR(hr);
    for (int i = 0; i < 2; ++i) {
        if (FAILED(hr = Ruby[i].CopyFrom(&other->Ruby[i]))) return REPORT_HR(hr);
        if (FAILED(hr = Links[i].CopyFrom(&other->Links[i]))) return REPORT_HR(hr);
        if (FAILED(hr = Fonts[i].CopyFrom(&other->Fonts[i]))) return REPORT_HR(hr);
    }
    if (FAILED(hr = Indents.CopyFrom(&other->Indents))) return REPORT_HR(hr);
    if (FAILED(hr = DefColors.CopyFrom(&other->DefColors))) return REPORT_HR(hr);
    if (FAILED(hr = Face.CopyFrom(&other->Face))) return REPORT_HR(hr);
    return S_OK;
}

// Saves everything but RunFlags and the three Last values. Read takes the fields from fixed
// offsets, so a change of order or size here needs the same change there.
HRESULT CAdvTextInfoPack::Write(IRWFile* file) const {
    CDataChunk chunk;
    HRESULT hr = chunk.Begin(file);
    if (FAILED(hr)) return REPORT_HR(hr);
    std::vector<uint8_t> record = {'A', 'T', 'x', 'I'};
    // Clamped so that the stored count matches the ids that follow and passes the limit check in
    // Read.
    const uint32_t voices = std::min(VoiceCount, ADV_TEXT_MAX_VOICES);
    ByteOrder::AppendU32(record, Flags);
    ByteOrder::AppendU32(record, voices);
    ByteOrder::AppendU32(record, TextIndex);
    PutName(record, ScenarioName, ADV_TEXT_SCENARIO_NAME);
    ByteOrder::AppendU32(record, TextMode);
    record.push_back(TextSpeedMode);
    ByteOrder::AppendU32(record, static_cast<uint32_t>(DefColorIndex));
    ByteOrder::AppendU32(record, static_cast<uint32_t>(FontId));
    ByteOrder::AppendU32(record, static_cast<uint32_t>(WindowX));
    ByteOrder::AppendU32(record, static_cast<uint32_t>(WindowY));
    ByteOrder::AppendU32(record, static_cast<uint32_t>(Spare[0]));
    ByteOrder::AppendU32(record, static_cast<uint32_t>(Spare[1]));
    PutName(record, SkinName, ADV_TEXT_SKIN_NAME);
    ByteOrder::AppendU32(record, Reserved);
    ByteOrder::AppendU32(record, CharEffect);
    for (uint32_t i = 0; i < voices; ++i) ByteOrder::AppendU32(record, VoiceIds[i]);
    uint16_t crc = 0;
    UpdateCrc16(record.data(), static_cast<uint32_t>(record.size()), &crc);
    // The checksum is appended to the bytes it covers, which makes a CRC run over record and
    // checksum together come out as 0; Read tests for exactly that.
    ByteOrder::AppendCrc(record, crc);
    if (!WriteFileCrc16(file, record.data(), static_cast<uint32_t>(record.size()), nullptr)) {
        hr = HResultFromLastError();
        // The last error may be unset although the write failed, so a success code is turned into
        // E_FAIL.
        return REPORT_HR(SUCCEEDED(hr) ? E_FAIL : hr);
    }
    if (FAILED(hr = Stream.Write(file))) return REPORT_HR(hr);
    for (int i = 0; i < 2; ++i) {
        if (FAILED(hr = Ruby[i].Write(file, nullptr))) return REPORT_HR(hr);
    }
    for (int i = 0; i < 2; ++i) {
        if (FAILED(hr = Links[i].Write(file, nullptr))) return REPORT_HR(hr);
    }
    for (int i = 0; i < 2; ++i) {
        if (FAILED(hr = Fonts[i].Write(file, nullptr))) return REPORT_HR(hr);
    }
    if (FAILED(hr = Indents.Write(file, nullptr))) return REPORT_HR(hr);
    if (FAILED(hr = DefColors.Write(file, nullptr))) return REPORT_HR(hr);
    if (FAILED(hr = Face.Write(file))) return REPORT_HR(hr);
    if (FAILED(hr = chunk.End())) return REPORT_HR(hr);
    return S_OK;
}

// Loads what Write saved. The scalars change only once the record's checksum has passed, but a
// failure in a later part leaves them already replaced. RunFlags and the Last values are not
// touched.
HRESULT CAdvTextInfoPack::Read(IRFile* file) {
    // Emptied first: what a failed read leaves is only what it read.
    Stream.Clear();
    ClearContents();
    uint32_t payload = 0;
    HRESULT hr = ReadDataChunkHeader(file, &payload);
    if (FAILED(hr)) return hr;
    // Taken after the chunk header, so that the distance to the end position can be compared with
    // the payload size.
    const int64_t start = FilePosition(file);

    // Sized for the fixed record, the largest number of voice ids and the two checksum bytes.
    uint8_t record[ADV_TEXT_RECORD_SIZE + 4 * ADV_TEXT_MAX_VOICES + 2];
    uint16_t crc = 0;
    if (!ReadFileCrc16(file, record, ADV_TEXT_RECORD_SIZE, &crc)) {
        hr = HResultFromLastError();
        return SUCCEEDED(hr) ? E_FAIL : hr;
    }
    if (memcmp(record, "ATxI", 4) != 0) return LogReportHr(E_DATA_DAMAGED, SRC_LOC, REPORT_ERROR, L"error");
    const uint32_t voices = ByteOrder::GetU32(record + 8);
    // Must come before the next read: the count is not yet covered by a verified checksum, and a
    // larger one would run past the end of the buffer.
    if (voices > ADV_TEXT_MAX_VOICES) return LogReportHr(E_DATA_DAMAGED, SRC_LOC, REPORT_ERROR, L"error");
    // Reads the ids and the checksum in one go, continuing the same CRC; with 3 voices that is 4 *
    // 3 + 2 = 14 bytes.
    if (!ReadFileCrc16(file, record + ADV_TEXT_RECORD_SIZE, 4 * voices + 2, &crc)) {
        hr = HResultFromLastError();
        return SUCCEEDED(hr) ? E_FAIL : hr;
    }
    if (crc != 0) return LogReportHr(E_DATA_DAMAGED, SRC_LOC, REPORT_ERROR, L"error");
    const uint8_t* p = record + 4;
    Flags = ByteOrder::GetU32(p);
    VoiceCount = voices;
    // p is record + 4, so this is offset 12, just behind the voice count at offset 8.
    TextIndex = ByteOrder::GetU32(p + 8);
    GetName(ScenarioName, record + 16, ADV_TEXT_SCENARIO_NAME);
    // The scenario name starts at 16 and takes 258 bytes (129 units of 2), which gives 274. The
    // speed mode is a single byte, so the fields after it lie at odd offsets and are fetched
    // bytewise.
    TextMode = ByteOrder::GetU32(record + 274);
    TextSpeedMode = record[278];
    DefColorIndex = static_cast<int32_t>(ByteOrder::GetU32(record + 279));
    FontId = static_cast<int32_t>(ByteOrder::GetU32(record + 283));
    WindowX = static_cast<int32_t>(ByteOrder::GetU32(record + 287));
    WindowY = static_cast<int32_t>(ByteOrder::GetU32(record + 291));
    Spare[0] = static_cast<int32_t>(ByteOrder::GetU32(record + 295));
    Spare[1] = static_cast<int32_t>(ByteOrder::GetU32(record + 299));
    GetName(SkinName, record + 303, ADV_TEXT_SKIN_NAME);
    Reserved = ByteOrder::GetU32(record + 433);
    CharEffect = ByteOrder::GetU32(record + 437);
    // Clears the slots beyond the loaded count, so no ids of the former text remain there.
    std::fill(std::begin(VoiceIds), std::end(VoiceIds), 0u);
    for (uint32_t i = 0; i < voices; ++i) VoiceIds[i] = ByteOrder::GetU32(record + ADV_TEXT_RECORD_SIZE + 4 * i);

    if (FAILED(hr = Stream.Read(file))) return hr;
    for (int i = 0; i < 2; ++i) {
        if (FAILED(hr = Ruby[i].Read(file, nullptr))) return hr;
    }
    for (int i = 0; i < 2; ++i) {
        if (FAILED(hr = Links[i].Read(file, nullptr))) return hr;
    }
    for (int i = 0; i < 2; ++i) {
        if (FAILED(hr = Fonts[i].Read(file, nullptr))) return hr;
    }
    if (FAILED(hr = Indents.Read(file, nullptr))) return hr;
    if (FAILED(hr = DefColors.Read(file, nullptr))) return hr;
    if (FAILED(hr = Face.Read(file))) return hr;
    // The parts must lie within the chunk; anything after them in the chunk is passed over.
    const int64_t end = FilePosition(file);
    // If either position is unknown (-1), one of the first two tests catches it.
    if (start < 0 || end < start || end - start > payload) {
        return LogReportHr(E_DATA_DAMAGED, SRC_LOC, REPORT_ERROR, L"error");
    }
    if (end - start < payload) {
        const int64_t chunkEnd = start + payload;
        if (FAILED(hr = file->Seek64(&chunkEnd, FILE_BEGIN))) return REPORT_HR(hr);
    }
    return S_OK;
}

// Finds where the text ends: index, width and length prefix of the last record. With 3 records
// LastRecord is 2; it is 0 both for one record and for none, so it can't tell an empty stream.
// Index and width are cut to 16 bits.
void CAdvTextInfoPack::UpdateTextMetrics() {
    const uint32_t n = Stream.GetBuffer() ? Stream.GetRecordCount() : 0;
    LastRecord = static_cast<uint16_t>(n ? n - 1 : 0);
    LastWidth = 0;
    LastLength = 0;
    if (n) {
        const uint8_t* last = Stream.GetRecord(n - 1);
        if (last) {
            LastWidth = static_cast<uint16_t>(GetBinaryTextWidth(last));
            LastLength = ByteOrder::GetU32(last);
        }
    }
}

// The stream is committed first, and if that fails no buffer is marked. Of the paired buffers only
// Ruby[1] is marked; Ruby[0], the links and the fonts are left as they are.
HRESULT CAdvTextInfoPack::MarkAllApplied() {
    HRESULT hr = Stream.Commit();
    if (FAILED(hr)) return REPORT_HR(hr);
    Ruby[1].MarkAllApplied();
    Indents.MarkAllApplied();
    DefColors.MarkAllApplied();
    return S_OK;
}

// A name that is too long is still stored, cut to 128 characters and terminated, and the error is
// returned as well; TextIndex is set in that case too.
HRESULT CAdvTextInfoPack::SetTextSource(uint32_t textIndex, const wchar_t* scenarioName) {
    if (!scenarioName) return LogReportHr(E_INVALIDARG, SRC_LOC, REPORT_ERROR, L"error");
    TextIndex = textIndex;
    const size_t n = wcsnlen(scenarioName, ADV_TEXT_SCENARIO_NAME);
    const size_t copied = std::min<size_t>(n, ADV_TEXT_SCENARIO_NAME - 1);
    std::copy(scenarioName, scenarioName + copied, ScenarioName);
    ScenarioName[copied] = 0;
    if (n >= ADV_TEXT_SCENARIO_NAME) return LogReportHr(STRSAFE_E_INSUFFICIENT_BUFFER, SRC_LOC, REPORT_ERROR, L"error");
    return S_OK;
}

// Unlike SetTextSource, this refuses a name that doesn't fit and keeps the old one. The rest of
// the array is zeroed because saving writes all of it.
HRESULT CAdvTextInfoPack::SetSkinName(const wchar_t* name) {
    if (!name) return LogReportHr(E_INVALIDARG, SRC_LOC, REPORT_ERROR, L"error");
    const size_t n = wcsnlen(name, 1025);
    if (n > 1024 || n >= ADV_TEXT_SKIN_NAME) return LogReportHr(E_INVALIDARG, SRC_LOC, REPORT_ERROR, L"error");
    std::copy(name, name + n, SkinName);
    std::fill(SkinName + n, SkinName + ADV_TEXT_SKIN_NAME, L'\0');
    return S_OK;
}

// An id of 0 and one already listed count as success without taking a slot, so a repeated id
// succeeds even when the list is full; only a new one then fails.
HRESULT CAdvTextInfoPack::AddVoiceId(uint32_t id) {
    if (id == 0) return S_OK;
    const uint32_t n = std::min(VoiceCount, ADV_TEXT_MAX_VOICES);
    for (uint32_t i = 0; i < n; ++i) {
        if (VoiceIds[i] == id) return S_OK;
    }
    if (n >= ADV_TEXT_MAX_VOICES) return LogReportHr(E_FAIL, SRC_LOC, REPORT_ERROR, L"error");
    VoiceIds[n] = id;
    VoiceCount = n + 1;
    return S_OK;
}

// Only the low four bits are judged and stored, so setting a mode drops all option bits: 0x12 is
// accepted and stored as 2. Options must therefore be set after the mode. A refused mode leaves
// the old one.
bool CAdvTextInfoPack::SetTextMode(uint32_t mode) {
    if ((mode & 0xF) > ADV_TEXT_MODE_EXTENDED) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    TextMode = mode & 0xF;
    return true;
}

// Fixed by the mode in all but the extended one, where the option bit decides: normal gives true,
// the remaining mode false. IsShowName works the same way.
bool CAdvTextInfoPack::IsAutoPageFeed() const {
    switch (GetTextMode()) {
        case ADV_TEXT_MODE_NORMAL: return true;
        case ADV_TEXT_MODE_EXTENDED: return (TextMode & ADV_TEXT_OPTION_AUTO_PAGE_FEED) != 0;
        default: return false;
    }
}

bool CAdvTextInfoPack::IsShowName() const {
    switch (GetTextMode()) {
        case ADV_TEXT_MODE_NORMAL: return true;
        case ADV_TEXT_MODE_EXTENDED: return (TextMode & ADV_TEXT_OPTION_SHOW_NAME) != 0;
        default: return false;
    }
}

bool CAdvTextInfoPack::IsExtendedOption() const {
    return GetTextMode() == ADV_TEXT_MODE_EXTENDED && (TextMode & ADV_TEXT_OPTION_EXTENDED) != 0;
}

// Options exist only in the extended mode. The bit must lie above the low four, which hold the
// mode itself, or setting it would change the mode.
bool CAdvTextInfoPack::SetOption(uint32_t bit, bool on) {
    if (GetTextMode() != ADV_TEXT_MODE_EXTENDED) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    TextMode = on ? (TextMode | bit) : (TextMode & ~bit);
    return true;
}

bool CAdvTextInfoPack::SetTextSpeedMode(uint32_t mode) {
    if (mode > 2) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return false;
    }
    TextSpeedMode = static_cast<uint8_t>(mode);
    return true;
}

// Masks off the option bits, so a complete TextMode value can be passed.
const wchar_t* CAdvTextInfoPack::GetTextModeName(uint32_t mode) {
    switch (mode & 0xF) {
        case 0: return L"normal";
        case 1: return L"novel";
        case 2: return L"extended";
        default: return L"unknown";
    }
}

const wchar_t* CAdvTextInfoPack::GetTextSpeedName(uint32_t mode) {
    switch (mode) {
        case 0: return L"normal";
        case 1: return L"fast";
        case 2: return L"";
        default: return L"unknown";
    }
}

const wchar_t* CAdvTextInfoPack::GetTextFlagName(uint32_t index) {
    return index == 0 ? L"AutoPageFeed" : index == 1 ? L"ShowName" : L"unknown";
}

// The index only decides whether the flag is known, with the same numbering as GetTextFlagName;
// the word depends on the value alone.
const wchar_t* CAdvTextInfoPack::GetEnableName(uint32_t index, bool value) {
    if (index > 1) return L"unknown";
    return value ? L"enable" : L"disable";
}
