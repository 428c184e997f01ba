/*
 * Saves and restores the adventure state as one tagged, versioned chunk. The chunk holds a
 * fixed-size record ending in a CRC, then one extra record for each screen or vibration effect
 * whose active flag is set. A single field visitor drives both directions, with a writer or a
 * reader object deciding which way the bytes move. The active flags inside the fixed record tell
 * the reader which effect records follow, so that record has to be decoded first and both sides
 * must keep the same effect order.
 */
#include "Game/AdvPart/AdvSaveData.h"

#include <cstring>
#include <cwchar>

#include "Common/SaveControl/SaveDataUtil.h"
#include "Lib/app/ByteOrder.h"
#include "Lib/app/CRC.h"
#include "Lib/app/File.h"
#include "Lib/app/Report.h"

namespace {

// The "ADVs" fields after the tag, in file order; the writer and the reader share it.
template <class Field>
void VisitAdvFields(CAdvSaveData& d, Field& field) {
    // The order of these calls is the byte layout, so moving, adding or resizing a field changes
    // the format and the size sum asserted below.
    field.U8(d.BootKind);
    field.Bool(d.InFieldMap);
    field.Bool(d.VibrateActive);
    field.U32(d.VibratePriority);
    field.Bool(d.ShakeActive);
    field.U32(d.ShakePriority);
    field.Bool(d.SpeedLinesActive);
    field.U32(d.SpeedLinesPriority);
    field.Bool(d.SmoothActive);
    field.U32(d.SmoothPriority);
    field.Text(d.FieldMapReturnFile);
    field.Text(d.FieldMapReturnLabel);
    field.U32(d.ReservedWord);
    field.U8(d.TextAdvanceMode);
    field.U32(d.SettingFlags);
    field.Bool(d.MapLoadPending);
}

struct SAdvFieldWriter {
    uint8_t* At;
    void U8(uint8_t v) { *At++ = v; }
    void Bool(bool v) { *At++ = v ? 1 : 0; }
    void U32(uint32_t v) {
        ByteOrder::PutU32(At, v);
        At += 4;
    }
    void Text(const wchar_t* text) {
        // Writes the whole buffer, including units after the terminator, so the text always takes
        // 2 * ADV_SAVE_TEXT_CHARS bytes and the source must be a full-size array.
        for (uint32_t i = 0; i < ADV_SAVE_TEXT_CHARS; ++i, At += 2) ByteOrder::PutU16(At, static_cast<uint16_t>(text[i]));
    }
};

struct SAdvFieldReader {
    const uint8_t* At;
    void U8(uint8_t& v) { v = *At++; }
    void Bool(bool& v) { v = *At++ != 0; }
    void U32(uint32_t& v) {
        v = ByteOrder::GetU32(At);
        At += 4;
    }
    // A text that fills its buffer is cut at its last unit.
    void Text(wchar_t* text) {
        for (uint32_t i = 0; i < ADV_SAVE_TEXT_CHARS; ++i, At += 2) text[i] = static_cast<wchar_t>(ByteOrder::GetU16(At));
        text[ADV_SAVE_TEXT_CHARS - 1] = 0;
    }
};

// One effect record built in memory by its own writer, then written out.
template <class Param, class Writer>
HRESULT WriteEffectRecord(IRWFile* file, const Param& param, uint32_t size, Writer writer) {
    // The static_assert below keeps each effect record size within these 64 bytes.
    uint8_t record[64];
    uint8_t* cursor = record;
    uint32_t remaining = size;
    HRESULT hr = writer(&cursor, &remaining, param);
    if (FAILED(hr)) return hr;
    // The size argument, not the cursor, sets how many bytes go out, so the writer must fill all
    // of them.
    hr = file->Write(record, size);
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

// Takes the whole record from the file before decoding it, so the file position moves by size
// however much the decoder consumes.
template <class Param, class Reader>
HRESULT ReadEffectRecord(IRFile* file, Param* param, uint32_t size, Reader reader) {
    uint8_t record[64];
    HRESULT hr = file->Read(record, size);
    if (FAILED(hr)) return REPORT_HR(hr);
    const uint8_t* cursor = record;
    uint32_t remaining = size;
    return reader(&cursor, &remaining, param);
}

HRESULT WriteVibrate(uint8_t** cursor, uint32_t* remaining, const SVibrationParam& param) {
    EncodeVibrateRecord(*cursor, &param);
    *cursor += kVibrateRecordSize;
    *remaining -= kVibrateRecordSize;
    return S_OK;
}
// The cursor is left where it was, which is enough because ReadEffectRecord drops it after this
// call.
HRESULT ReadVibrate(const uint8_t** cursor, uint32_t* remaining, SVibrationParam* param) {
    return DecodeVibrateRecord(*cursor, *remaining, param);
}

static_assert(kVibrateRecordSize <= 64 && kShakeRecordSize <= 64 && kFocusLineRecordSize <= 64 &&
                  kSmoothRecordSize <= 64,
              "effect records fit the record buffer");
// Tag, fields in visitor order, then the two CRC bytes; this comes to 38 bytes plus 4 for each
// text unit.
static_assert(4 + 1 + 1 + 1 + 4 + 1 + 4 + 1 + 4 + 1 + 4 + 2 * 2 * ADV_SAVE_TEXT_CHARS + 4 + 1 + 4 + 1 + 2 ==
                  ADV_SAVE_RECORD_SIZE,
              "adventure record size");

}  // namespace

// StepByte is set here because Clear does not touch it.
CAdvSaveData::CAdvSaveData() : StepByte(0) { Clear(); }
CAdvSaveData::~CAdvSaveData() {}

// Resets the saved state but keeps StepByte, so clearing or loading does not disturb it.
HRESULT CAdvSaveData::Clear() {
    BootKind = BOOT_NEW_GAME;
    InFieldMap = false;
    VibrateActive = false;
    VibratePriority = 0;
    VibrateParam = SVibrationParam{};
    ShakeActive = false;
    ShakePriority = 0;
    ShakeParam = SShakeParam{};
    SpeedLinesActive = false;
    SpeedLinesPriority = 0;
    SpeedLinesParam = SConcentratedLineParam{};
    SmoothActive = false;
    SmoothPriority = 0;
    SmoothParam = SSmoothParam{};
    wmemset(FieldMapReturnFile, 0, ADV_SAVE_TEXT_CHARS);
    wmemset(FieldMapReturnLabel, 0, ADV_SAVE_TEXT_CHARS);
    ReservedWord = 0;
    TextAdvanceMode = 0;
    // Every setting starts switched on.
    SettingFlags = 0xFFFFFFFF;
    MapLoadPending = false;
    return S_OK;
}

// Copies everything except StepByte, which stays the target's own.
HRESULT CAdvSaveData::CopyFrom(const CAdvSaveData* other) {
    if (!other) FAIL_RETURN(E_INVALIDARG);
    if (other == this) return S_OK;
    const uint8_t stepByte = StepByte;
    *this = *other;
    StepByte = stepByte;
    return S_OK;
}

bool CAdvSaveData::GetSettingFlag(uint32_t item) const {
    if (item >= ADV_SAVE_SETTING_ITEMS) return REPORTED(false);
    // The shift binds tighter than the mask: with flags 0xFFFFFFF7, item 3 gives 0 and item 4
    // gives 1.
    return (SettingFlags >> item & 1) != 0;
}

void CAdvSaveData::SetSettingFlag(uint32_t item, bool on) {
    if (item >= ADV_SAVE_SETTING_ITEMS) {
        REPORTED(false);
        return;
    }
    if (on)
        SettingFlags |= 1u << item;
    else
        SettingFlags &= ~(1u << item);
}

HRESULT CAdvSaveData::Write(IRWFile* file) const {
    if (!file) FAIL_RETURN(E_INVALIDARG);
    CSaveDataChunk chunk;
    HRESULT hr = chunk.Begin(file, ADV_SAVE_CHUNK_TAG, ADV_SAVE_CHUNK_VERSION);
    if (FAILED(hr)) return hr;

    uint8_t record[ADV_SAVE_RECORD_SIZE];
    ByteOrder::PutU32(record, ADV_SAVE_RECORD_TAG);
    // The visitor needs a mutable object because the reader assigns through it, so this const
    // method hands it a copy.
    CAdvSaveData copy;
    copy.CopyFrom(this);
    SAdvFieldWriter writer{record + 4};
    VisitAdvFields(copy, writer);
    // The CRC covers the tag and all fields, but not its own two bytes at the end.
    ByteOrder::PutCrc(record + ADV_SAVE_RECORD_SIZE - 2, UpdateCrc16(record, ADV_SAVE_RECORD_SIZE - 2, nullptr));
    hr = file->Write(record, sizeof(record));
    if (FAILED(hr)) return REPORT_HR(hr);

    // hr still holds the success of the record write here, so when no effect is active the chunk
    // is simply closed.
    if (VibrateActive) hr = WriteEffectRecord(file, VibrateParam, kVibrateRecordSize, WriteVibrate);
    if (SUCCEEDED(hr) && ShakeActive) hr = WriteEffectRecord(file, ShakeParam, kShakeRecordSize, WriteShakeRecord);
    if (SUCCEEDED(hr) && SpeedLinesActive)
        hr = WriteEffectRecord(file, SpeedLinesParam, kFocusLineRecordSize, WriteConcentratedLineRecord);
    if (SUCCEEDED(hr) && SmoothActive) hr = WriteEffectRecord(file, SmoothParam, kSmoothRecordSize, WriteSmoothRecord);
    if (FAILED(hr)) return hr;
    return chunk.End();
}

HRESULT CAdvSaveData::Read(IRFile* file) {
    if (!file) FAIL_RETURN(E_INVALIDARG);
    HRESULT hr = ReadSaveBlockHeader(
        file, ADV_SAVE_CHUNK_TAG, [](uint32_t version) { return version == ADV_SAVE_CHUNK_VERSION; }, nullptr);
    if (FAILED(hr)) return hr;
    // Clearing waits until the header is accepted, so a refused header leaves the object as it
    // was. A later failure leaves it cleared or partly filled, and the caller should not use it as
    // a loaded state.
    Clear();
    uint8_t record[ADV_SAVE_RECORD_SIZE];
    hr = file->Read(record, sizeof(record));
    if (FAILED(hr)) return REPORT_HR(hr);
    // Running the CRC over the record together with its stored CRC leaves 0 when the bytes are
    // intact, so no separate comparison is needed.
    if (ByteOrder::GetU32(record) != ADV_SAVE_RECORD_TAG || UpdateCrc16(record, sizeof(record), nullptr) != 0)
        FAIL_RETURN(E_SAVE_BLOCK_DAMAGED);
    SAdvFieldReader reader{record + 4};
    VisitAdvFields(*this, reader);
    // A boot kind the adventure cannot start from is refused here, not at the start.
    if (BootKind > BOOT_STACKED) FAIL_RETURN(E_SAVE_BLOCK_DAMAGED);

    // Effects follow in the order Write puts them out; an inactive one has no bytes in the file
    // and keeps the defaults from Clear.
    if (VibrateActive) hr = ReadEffectRecord(file, &VibrateParam, kVibrateRecordSize, ReadVibrate);
    if (SUCCEEDED(hr) && ShakeActive) hr = ReadEffectRecord(file, &ShakeParam, kShakeRecordSize, ReadShakeRecord);
    if (SUCCEEDED(hr) && SpeedLinesActive)
        hr = ReadEffectRecord(file, &SpeedLinesParam, kFocusLineRecordSize, ReadConcentratedLineRecord);
    if (SUCCEEDED(hr) && SmoothActive) hr = ReadEffectRecord(file, &SmoothParam, kSmoothRecordSize, ReadSmoothRecord);
    return hr;
}
