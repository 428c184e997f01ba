/*
 * Keeps the one player-wide record in memory, gives bit and name access to it, and turns it into a
 * file and back. The accessors change memory alone; SaveGlobalSaveFile puts the record, two
 * read-text flag sets, the global variables and the optional game block on disk, and
 * LoadGlobalSaveFile fills those same objects in place. Both directions go through one fixed
 * sequence of blocks, so a change to the writer needs the same change in the reader. Bytes are
 * built and taken apart through ByteOrder, which keeps the stored layout independent of the
 * structures in memory.
 */
#include "Common/SaveControl/GlobalSaveData.h"

#include <cstring>
#include <cwchar>

#include "Common/SaveControl/LocalSceneParam.h"
#include "Common/SaveControl/SaveDataUtil.h"
#include "Common/SaveControl/SaveWriter.h"
#include "Common/ScenarioControl/ScenarioVariable.h"
#include "Common/main.h"
#include "Game/GameMain.h"
#include "Lib/app/ByteOrder.h"
#include "Lib/app/File.h"
#include "Lib/app/Report.h"
#include "Lib/user/SkipText.h"

const wchar_t* const kGlobalSaveWriteRetryQuestion =
    L"グローバルセーブファイルに書き込めませんでした。\n［はい］を選択すると再度書き込みを試みます。"
    L"［いいえ］を選択するとゲームを終了します。";

namespace {

// Starts as all zeros, which is not the new-player state: the names are empty and no voice counts
// as heard until ResetGlobalSave or a load has run.
SGlobalSaveRecord g_record{};

constexpr wchar_t kGlobalSaveFileName[] = L"tavel000.bin";
constexpr wchar_t kNewPlayerName[] = L"--";

// ---- bits of the record

bool InRange(uint32_t bit, uint32_t count) {
    // The comparison is unsigned, so a negative number converted by a caller becomes a huge one
    // and is refused too.
    if (bit < count) return true;
    REPORT_ERR();
    return false;
}
bool TestByteBit(const uint8_t* bytes, uint32_t bit) {
    // The range test must stay on the left: && then skips the array access for a bad number. Bits
    // count from the low end of each byte, so picture 19 is bit 3 of byte 2.
    return InRange(bit, GLOBAL_CG_COUNT) && (bytes[bit / 8] >> (bit % 8) & 1) != 0;
}
void SetByteBit(uint8_t* bytes, uint32_t bit) {
    if (InRange(bit, GLOBAL_CG_COUNT)) bytes[bit / 8] = static_cast<uint8_t>(bytes[bit / 8] | 1u << (bit % 8));
}
// Count may be lowered but must not exceed 32, because shifting a 32-bit word by 32 or more is
// undefined.
bool TestWordBit(uint32_t word, uint32_t bit, uint32_t count = GLOBAL_WORD_BITS) {
    return InRange(bit, count) && (word >> bit & 1) != 0;
}
void SetWordBit(uint32_t* word, uint32_t bit, uint32_t count = GLOBAL_WORD_BITS) {
    if (InRange(bit, count)) *word |= 1u << bit;
}

// Cuts the text to three characters and writes at most four units. Units behind the new terminator
// keep their old values, and PutName stores them along with the rest.
bool SetName(wchar_t* name, const wchar_t* text) {
    if (!text) return false;
    const size_t n = wcsnlen(text, GLOBAL_NAME_CHARACTERS);
    wmemcpy(name, text, n);
    name[n] = 0;
    return true;
}
bool GetName(const wchar_t* name, wchar_t* buffer) {
    if (!buffer) return false;
    // Scans six units, not three, so a longer name that came from a file is returned whole. The
    // caller's buffer therefore needs room for seven units, whatever SetName would have kept.
    const size_t n = wcsnlen(name, GLOBAL_NAME_UNITS - 1);
    wmemcpy(buffer, name, n);
    buffer[n] = 0;
    return true;
}

// ---- stored fields

HRESULT WriteWordBlock(IRWFile* file, uint32_t tag, uint32_t value) {
    uint8_t bytes[4];
    ByteOrder::PutU32(bytes, value);
    return WriteSaveSizedBlock(file, tag, bytes, sizeof(bytes));
}
HRESULT ReadWordBlock(IRFile* file, uint32_t tag, uint32_t* value) {
    uint8_t bytes[4];
    HRESULT hr = ReadSaveSizedBlock(file, tag, bytes, sizeof(bytes));
    // The target is written after the block has passed, so a failed read leaves the old flag word
    // in place.
    if (SUCCEEDED(hr)) *value = ByteOrder::GetU32(bytes);
    return hr;
}

void PutName(uint8_t* bytes, const wchar_t* name) {
    // All seven units are written, also those behind the terminator, because the field has a fixed
    // size of 14 bytes.
    for (uint32_t i = 0; i < GLOBAL_NAME_UNITS; ++i) ByteOrder::PutU16(bytes + 2 * i, static_cast<uint16_t>(name[i]));
}
// A stored name without a terminator is cut at its last unit.
void GetStoredName(const uint8_t* bytes, wchar_t* name) {
    for (uint32_t i = 0; i < GLOBAL_NAME_UNITS; ++i) name[i] = static_cast<wchar_t>(ByteOrder::GetU16(bytes + 2 * i));
    name[GLOBAL_NAME_UNITS - 1] = 0;
}

// The "OTHR" record: tag, two names, title flags, extra flags, stored value, CRC.
constexpr uint32_t kOtherFieldsSize = GLOBAL_SAVE_OTHER_SIZE - 4 - SAVE_CRC_SIZE;

HRESULT WriteGlobalOtherRecord(IRWFile* file, const SGlobalSaveRecord* record) {
    // Holds everything but the CRC: 4 tag bytes plus 44 field bytes make 48, and the two CRC bytes
    // bring the record to 50.
    uint8_t bytes[4 + kOtherFieldsSize];
    ByteOrder::PutU32(bytes, GLOBAL_SAVE_TAG_OTHER);
    PutName(bytes + 4, record->Name1);
    PutName(bytes + 4 + GLOBAL_NAME_BYTES, record->Name2);
    // Offset 32: the tag takes 4 bytes and the two names 14 each.
    uint8_t* p = bytes + 4 + 2 * GLOBAL_NAME_BYTES;
    ByteOrder::PutU32(p, record->TitleFlags);
    ByteOrder::PutU32(p + 4, record->ExtraFlags);
    // The low half goes first, which makes the two words one little-endian 8-byte number.
    ByteOrder::PutU32(p + 8, static_cast<uint32_t>(record->Value64));
    ByteOrder::PutU32(p + 12, static_cast<uint32_t>(record->Value64 >> 32));
    uint16_t crc = 0;
    // The running CRC starts at 0 and covers the tag as well as the fields, so the reader has to
    // feed both into its own CRC.
    HRESULT hr = file->WriteWithCrc16(bytes, sizeof(bytes), &crc);
    if (SUCCEEDED(hr)) hr = WriteSaveCrc(file, crc);
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

HRESULT ReadGlobalOtherRecord(IRFile* file, SGlobalSaveRecord* record) {
    uint8_t bytes[4 + kOtherFieldsSize];
    uint16_t crc = 0;
    // The tag is read by itself so that a foreign block is recognised before the other 44 bytes
    // are asked for. The same crc variable goes into the second read, since the stored CRC spans
    // both pieces.
    HRESULT hr = file->ReadWithCrc16(bytes, 4, &crc);
    if (FAILED(hr)) return REPORT_HR(hr);
    if (ByteOrder::GetU32(bytes) != GLOBAL_SAVE_TAG_OTHER) FAIL_RETURN(E_SAVE_DATA_DAMAGED);
    hr = file->ReadWithCrc16(bytes + 4, kOtherFieldsSize, &crc);
    if (FAILED(hr)) return REPORT_HR(hr);
    hr = CheckSaveCrc(file, &crc, E_SAVE_DATA_DAMAGED);
    if (FAILED(hr)) return hr;
    // The record is touched from here on, after tag and CRC have passed; a damaged block leaves
    // names, flags and value as they were.
    GetStoredName(bytes + 4, record->Name1);
    GetStoredName(bytes + 4 + GLOBAL_NAME_BYTES, record->Name2);
    const uint8_t* p = bytes + 4 + 2 * GLOBAL_NAME_BYTES;
    record->TitleFlags = ByteOrder::GetU32(p);
    record->ExtraFlags = ByteOrder::GetU32(p + 4);
    // The high word is widened before the shift, as shifting a 32-bit value by 32 would be
    // undefined.
    record->Value64 = ByteOrder::GetU32(p + 8) | static_cast<uint64_t>(ByteOrder::GetU32(p + 12)) << 32;
    return S_OK;
}

HRESULT GlobalSavePath(wchar_t* path) {
    // No separator is inserted, so the folder text must already end with one. The file name has 12
    // characters, so a folder of 247 gives 259 and passes.
    const int n = _snwprintf(path, MAX_PATH, L"%.259ls%ls", GetSaveFolder(), kGlobalSaveFileName);
    // _snwprintf returns a negative number for a cut text, and exactly MAX_PATH when no room is
    // left for the terminator. Both are refused, so a successful path is terminated.
    if (n <= 0 || n >= MAX_PATH) FAIL_RETURN(E_INVALIDARG);
    return S_OK;
}

}  // namespace

// ---- the game's block ----------------------------------------------------------------------------

HRESULT CGlobalSaveData::Clear() {
    // Initialize and Reset both come here, so a fresh block and a new player's block are the same
    // all-zero state.
    memset(Area1, 0, sizeof(Area1));
    memset(Area2, 0, sizeof(Area2));
    Short1 = Short2 = 0;
    memset(Values, 0, sizeof(Values));
    Last = 0;
    return S_OK;
}

HRESULT CGlobalSaveData::Write(IRWFile* file) {
    if (!file) FAIL_RETURN(E_INVALIDARG);
    // The layout is packed by hand in 196 bytes: tag at 0, the areas at 4 and 68, the shorts at
    // 132 and 134, the values at 136 and Last at 192. The CRC follows separately.
    uint8_t bytes[GLOBAL_SAVE_GAME_SIZE - SAVE_CRC_SIZE];
    uint8_t* p = bytes;
    ByteOrder::PutU32(p, GLOBAL_SAVE_TAG_GAME);
    // Each p += inside a call steps over the field written before it, so these lines depend on
    // their order. Moving one shifts every later field.
    memcpy(p += 4, Area1, sizeof(Area1));
    memcpy(p += sizeof(Area1), Area2, sizeof(Area2));
    ByteOrder::PutU16(p += sizeof(Area2), Short1);
    ByteOrder::PutU16(p += 2, Short2);
    p += 2;
    for (uint32_t value : Values) {
        ByteOrder::PutU32(p, value);
        p += 4;
    }
    ByteOrder::PutU32(p, Last);
    uint16_t crc = 0;
    HRESULT hr = file->WriteWithCrc16(bytes, sizeof(bytes), &crc);
    if (SUCCEEDED(hr)) hr = WriteSaveCrc(file, crc);
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

HRESULT CGlobalSaveData::Read(IRFile* file) {
    if (!file) FAIL_RETURN(E_INVALIDARG);
    uint8_t bytes[GLOBAL_SAVE_GAME_SIZE - SAVE_CRC_SIZE];
    uint16_t crc = 0;
    HRESULT hr = file->ReadWithCrc16(bytes, sizeof(bytes), &crc);
    if (FAILED(hr)) return REPORT_HR(hr);
    // The whole block is read before the tag is looked at, so a file that ends early gives the
    // read error and not the damaged-block code. That code differs from the one
    // ReadGlobalOtherRecord uses, so a caller can tell which block failed.
    if (ByteOrder::GetU32(bytes) != GLOBAL_SAVE_TAG_GAME) FAIL_RETURN(E_SAVE_BLOCK_DAMAGED);
    hr = CheckSaveCrc(file, &crc, E_SAVE_BLOCK_DAMAGED);
    if (FAILED(hr)) return hr;
    // The members change only after the CRC check. The pointer steps mirror those in Write and
    // must be changed together with them.
    const uint8_t* p = bytes + 4;
    memcpy(Area1, p, sizeof(Area1));
    memcpy(Area2, p += sizeof(Area1), sizeof(Area2));
    Short1 = ByteOrder::GetU16(p += sizeof(Area2));
    Short2 = ByteOrder::GetU16(p += 2);
    p += 2;
    for (uint32_t& value : Values) {
        value = ByteOrder::GetU32(p);
        p += 4;
    }
    Last = ByteOrder::GetU32(p);
    return S_OK;
}

// ---- accessors -----------------------------------------------------------------------------------

SGlobalSaveRecord* GetGlobalSaveRecord() { return &g_record; }

bool IsCgUnlocked(uint32_t picture) { return TestByteBit(g_record.CgFlags, picture); }
void UnlockCg(uint32_t picture) { SetByteBit(g_record.CgFlags, picture); }
bool IsCgViewed(uint32_t picture) { return TestByteBit(g_record.CgViewedFlags, picture); }
// Unlocked and viewed are independent sets: marking a picture viewed does not unlock it, and
// unlocking does not mark it viewed.
void MarkCgViewed(uint32_t picture) { SetByteBit(g_record.CgViewedFlags, picture); }
bool IsSceneUnlocked(uint32_t scene) { return TestWordBit(g_record.SceneFlags, scene); }
void SetSceneUnlocked(uint32_t scene) { SetWordBit(&g_record.SceneFlags, scene); }
bool IsSceneViewed(uint32_t scene) { return TestWordBit(g_record.SceneViewedFlags, scene); }
void SetSceneViewed(uint32_t scene) { SetWordBit(&g_record.SceneViewedFlags, scene); }
bool IsSongUnlocked(uint32_t song) { return TestWordBit(g_record.SongFlags, song); }
void SetSongUnlocked(uint32_t song) { SetWordBit(&g_record.SongFlags, song); }
bool IsSongFlag2Set(uint32_t bit) { return TestWordBit(g_record.SongFlags2, bit); }
void SetSongFlag2(uint32_t bit) { SetWordBit(&g_record.SongFlags2, bit); }
void MarkCharacterVoiceHeard(uint32_t character) {
    SetWordBit(&g_record.VoiceHeardFlags, character, GLOBAL_VOICE_CHARACTERS);
}
bool IsCharacterVoiceHeard(uint32_t character) {
    return TestWordBit(g_record.VoiceHeardFlags, character, GLOBAL_VOICE_CHARACTERS);
}
uint32_t GetTitleFlags() { return g_record.TitleFlags; }
// The number wraps instead of being refused: 35 reads bit 3. This also keeps the shift below 32.
bool IsTitleFlagSet(uint32_t bit) { return (g_record.TitleFlags >> (bit % 32) & 1) != 0; }
void SetTitleFlags(uint32_t flags) { g_record.TitleFlags = flags; }
void OrTitleFlags(uint32_t flags) { g_record.TitleFlags |= flags; }
// A count of 1 admits bit 0 alone; the other 31 bits can be reached through GetExtraFlags and
// SetExtraFlags.
bool IsExtraTitleItemUnlocked(uint32_t bit) { return TestWordBit(g_record.ExtraFlags, bit, 1); }
void SetExtraTitleItemUnlocked(uint32_t bit) { SetWordBit(&g_record.ExtraFlags, bit, 1); }
uint32_t GetExtraFlags() { return g_record.ExtraFlags; }
void SetExtraFlags(uint32_t flags) { g_record.ExtraFlags = flags; }
bool SetGlobalName1(const wchar_t* name) { return SetName(g_record.Name1, name); }
bool SetGlobalName2(const wchar_t* name) { return SetName(g_record.Name2, name); }
bool GetGlobalName1(wchar_t* buffer) { return GetName(g_record.Name1, buffer); }
bool GetGlobalName2(wchar_t* buffer) { return GetName(g_record.Name2, buffer); }
void SetGlobalValue64(const void* value) {
    // Copying bytes puts no alignment demand on the caller's pointer, but eight bytes must be
    // readable there. A null pointer leaves the stored value unchanged.
    if (value) memcpy(&g_record.Value64, value, sizeof(g_record.Value64));
}
void GetGlobalValue64(void* value) {
    if (value) memcpy(value, &g_record.Value64, sizeof(g_record.Value64));
}

// ---- bulk operations -----------------------------------------------------------------------------

void ResetGlobalSave() {
    // The zeroing must come first, as it would wipe the names and voice flags set below. It also
    // clears the units behind the short names.
    g_record = SGlobalSaveRecord{};
    SetName(g_record.Name1, kNewPlayerName);
    SetName(g_record.Name2, kNewPlayerName);
    // 0x3C has bits 2 to 5 set, so characters 0 and 1 are the ones that start unheard.
    g_record.VoiceHeardFlags = GLOBAL_VOICES_HEARD_AT_START;
    GetGlobalVariables()->ResetValues();
    if (g_pGlobalSaveData) {
        // A failure here is reported and not passed on; the record and the variables have already
        // been reset by then.
        HRESULT hr = g_pGlobalSaveData->Reset();
        if (FAILED(hr)) REPORT_HR(hr);
    }
}

// Sets all 384 bits and leaves the viewed flags alone, whereas ClearCgFlags drops both sets.
void UnlockAllCg() { memset(g_record.CgFlags, 0xFF, sizeof(g_record.CgFlags)); }
void ClearCgFlags() {
    memset(g_record.CgFlags, 0, sizeof(g_record.CgFlags));
    memset(g_record.CgViewedFlags, 0, sizeof(g_record.CgViewedFlags));
}
void UnlockAllSongs() { g_record.SongFlags = 0xFFFFFFFF; }
void ClearSongFlags() { g_record.SongFlags = g_record.SongFlags2 = 0; }
void UnlockAllScenes() { g_record.SceneFlags = 0xFFFFFFFF; }
void ClearSceneFlags() { g_record.SceneFlags = g_record.SceneViewedFlags = 0; }
// Bits 6 to 31 are set as well. The accessors refuse those numbers, but the full word goes into
// the file.
void MarkAllCharacterVoicesHeard() { g_record.VoiceHeardFlags = 0xFFFFFFFF; }
void ClearCharacterVoicesHeard() { g_record.VoiceHeardFlags = 0; }
// Clears the first of the two stored sets; the second keeps its contents.
void ClearReadTextFlags() { g_ReadTextFlags[0].Clear(); }

// The viewed flags and the second song word are not part of this. The variable comes last, so when
// its name is not found the flags are already set.
void UnlockAllGlobalFlags() {
    UnlockAllCg();
    UnlockAllScenes();
    UnlockAllSongs();
    MarkAllCharacterVoicesHeard();
    g_record.TitleFlags = 0xFFFFFFFF;
    g_record.ExtraFlags = 0xFFFFFFFF;
    SetScenarioVariableByName(L"flgCleared", 1);
}

bool SetScenarioVariableByName(const wchar_t* name, int32_t value) {
    // A null name takes the same path as an unknown one. It is replaced by an empty text in the
    // message, because %ls needs a valid pointer.
    int32_t* variable = name ? FindScenarioVariable(name) : nullptr;
    if (!variable) {
        LogMessageBox(SRC_LOC, nullptr, MB_ICONERROR, kProgramTitle, L"シナリオ変数 %ls は存在していません。",
                      name ? name : L"");
        return false;
    }
    *variable = value;
    return true;
}

bool CopyWideStringBytes(wchar_t* destination, const wchar_t* source, uint32_t bytes) {
    // The size test must precede the subtraction below, where 0 or 1 byte would wrap to a huge
    // count. Two bytes leave room for just the terminator, eight for three characters.
    if (!destination || !source || bytes < 2) return false;
    const size_t n = wcsnlen(source, bytes / 2 - 1);
    wmemcpy(destination, source, n);
    destination[n] = 0;
    return true;
}

HRESULT ReportGlobalSaveError() { FAIL_RETURN(E_FAIL); }

// ---- the file ------------------------------------------------------------------------------------

HRESULT WriteGlobalSave(IRWFile* file, const SGlobalSaveRecord* record, const CBitSwitchDynamic* flags1,
                        const CBitSwitchDynamic* flags2, CScenarioVariable* variables, IGlobalSaveData* game) {
    // The game block is missing from this test on purpose of the format: null is a valid value and
    // leaves the block out.
    if (!file || !record || !flags1 || !flags2 || !variables) FAIL_RETURN(E_INVALIDARG);
    HRESULT hr = WriteSaveFileHead(file, {SAVE_HEAD_GLOBAL, SAVE_GLOBAL_VERSION, 0});
    // Each step runs only if the one before succeeded, so hr keeps the first failure. The two
    // picture sets carry the same tag, and swapping them would give a file that still reads
    // without error.
    if (SUCCEEDED(hr)) hr = WriteSaveSizedBlock(file, GLOBAL_SAVE_TAG_CG, record->CgFlags, GLOBAL_CG_BYTES);
    if (SUCCEEDED(hr)) hr = WriteSaveSizedBlock(file, GLOBAL_SAVE_TAG_CG, record->CgViewedFlags, GLOBAL_CG_BYTES);
    if (SUCCEEDED(hr)) hr = WriteWordBlock(file, GLOBAL_SAVE_TAG_SCENE, record->SceneFlags);
    if (SUCCEEDED(hr)) hr = WriteWordBlock(file, GLOBAL_SAVE_TAG_SCENE, record->SceneViewedFlags);
    if (SUCCEEDED(hr)) hr = WriteWordBlock(file, GLOBAL_SAVE_TAG_SONG, record->SongFlags);
    if (SUCCEEDED(hr)) hr = WriteWordBlock(file, GLOBAL_SAVE_TAG_SONG, record->SongFlags2);
    // The voice flags use the scene tag, so their place as the third such block is what identifies
    // them.
    if (SUCCEEDED(hr)) hr = WriteWordBlock(file, GLOBAL_SAVE_TAG_SCENE, record->VoiceHeardFlags);
    if (FAILED(hr)) return hr;
    // The flag sets write on the file's own handle, which shares the file's position.
    hr = flags1->Write(file->GetHandle());
    if (SUCCEEDED(hr)) hr = flags2->Write(file->GetHandle());
    if (SUCCEEDED(hr)) hr = variables->Write(file, nullptr);
    if (FAILED(hr)) return REPORT_HR(hr);
    hr = WriteGlobalOtherRecord(file, record);
    if (FAILED(hr)) return hr;
    // Without a game object the file ends after the names record. Reading such a file with a
    // CGlobalSaveData asks for bytes past its end, so writer and reader must agree on having one.
    if (game) {
        hr = game->Write(file);
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    return S_OK;
}

HRESULT ReadGlobalSave(IRFile* file, SGlobalSaveRecord* record, CBitSwitchDynamic* flags1, CBitSwitchDynamic* flags2,
                       CScenarioVariable* variables, IGlobalSaveData* game) {
    if (!file || !record || !flags1 || !flags2 || !variables) FAIL_RETURN(E_INVALIDARG);
    SSaveFileHead head{};
    HRESULT hr = ReadSaveFileHead(file, &head);
    if (FAILED(hr)) return hr;
    if (head.Tag != SAVE_HEAD_GLOBAL) FAIL_RETURN(E_SAVE_DATA_DAMAGED);
    hr = ReadSaveSizedBlock(file, GLOBAL_SAVE_TAG_CG, record->CgFlags, GLOBAL_CG_BYTES);
    if (SUCCEEDED(hr)) hr = ReadSaveSizedBlock(file, GLOBAL_SAVE_TAG_CG, record->CgViewedFlags, GLOBAL_CG_BYTES);
    if (SUCCEEDED(hr)) hr = ReadWordBlock(file, GLOBAL_SAVE_TAG_SCENE, &record->SceneFlags);
    if (SUCCEEDED(hr)) hr = ReadWordBlock(file, GLOBAL_SAVE_TAG_SCENE, &record->SceneViewedFlags);
    if (SUCCEEDED(hr)) hr = ReadWordBlock(file, GLOBAL_SAVE_TAG_SONG, &record->SongFlags);
    if (SUCCEEDED(hr)) hr = ReadWordBlock(file, GLOBAL_SAVE_TAG_SONG, &record->SongFlags2);
    if (SUCCEEDED(hr)) hr = ReadWordBlock(file, GLOBAL_SAVE_TAG_SCENE, &record->VoiceHeardFlags);
    if (FAILED(hr)) return hr;
    // As in writing, the flag sets continue at the handle's position, so the blocks before them
    // must have been consumed exactly.
    hr = flags1->Read(file->GetHandle());
    if (SUCCEEDED(hr)) hr = flags2->Read(file->GetHandle());
    if (SUCCEEDED(hr)) hr = variables->Read(file, nullptr, true);
    if (FAILED(hr)) return REPORT_HR(hr);
    hr = ReadGlobalOtherRecord(file, record);
    if (FAILED(hr)) return hr;
    if (game) {
        hr = game->Read(file);
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    return S_OK;
}

HRESULT WriteGlobalSaveFile(const wchar_t* path, const SGlobalSaveRecord* record, const CBitSwitchDynamic* flags1,
                            const CBitSwitchDynamic* flags2, CScenarioVariable* variables, IGlobalSaveData* game) {
    if (!path) FAIL_RETURN(E_INVALIDARG);
    // The callback supplies the contents; its null checks therefore run after WriteFileReplacing
    // has been entered, and their failure comes back as the callback's result.
    return WriteFileReplacing(
        path, [&](IRWFile* file) { return WriteGlobalSave(file, record, flags1, flags2, variables, game); });
}

HRESULT ReadGlobalSaveFile(const wchar_t* path, SGlobalSaveRecord* record, CBitSwitchDynamic* flags1,
                           CBitSwitchDynamic* flags2, CScenarioVariable* variables, IGlobalSaveData* game) {
    if (!path) FAIL_RETURN(E_INVALIDARG);
    CRWFile file;
    HRESULT hr = file.Open(path, true, false, false);
    // A missing or locked file ends here with no target touched, unlike a failure further on,
    // which can leave a partly loaded record.
    if (FAILED(hr)) return REPORT_HR(hr);
    return ReadGlobalSave(&file, record, flags1, flags2, variables, game);
}

HRESULT SaveGlobalSaveFile() {
    wchar_t path[MAX_PATH];
    HRESULT hr = GlobalSavePath(path);
    if (FAILED(hr)) return hr;
    // The local saves still being written go first (the exit writes this file last).
    if (FAILED(hr = FlushPendingSaves())) return REPORT_HR(hr);
    // Reached only after the pending saves were flushed; a failed flush returns earlier and leaves
    // the global file unwritten.
    return WriteGlobalSaveFile(path, &g_record, &g_ReadTextFlags[0], &g_ReadTextFlags[1], GetGlobalVariables(),
                               g_pGlobalSaveData);
}

HRESULT LoadGlobalSaveFile() {
    wchar_t path[MAX_PATH];
    HRESULT hr = GlobalSavePath(path);
    if (FAILED(hr)) return hr;
    // After a failure ResetGlobalSave brings the record, the variables and the game block back to
    // a known state, but the read-text flags keep whatever was read.
    return ReadGlobalSaveFile(path, &g_record, &g_ReadTextFlags[0], &g_ReadTextFlags[1], GetGlobalVariables(),
                              g_pGlobalSaveData);
}

// ---- the global variable set ----

namespace {
CScenarioVariable g_globalVariables;
CScenarioVariableNameList g_globalVariableNames;
}  // namespace

// The set receives the address of the name list, so names added through AddGlobalVariableName go
// into the list it was given.
HRESULT InitGlobalVariables(uint32_t count) { return g_globalVariables.Init(count, &g_globalVariableNames); }
HRESULT AddGlobalVariableName(const wchar_t* name, int32_t index) { return g_globalVariableNames.Add(name, index); }
void ReleaseGlobalVariables() {
    // The values are released before the list they were set up with is emptied.
    g_globalVariables.Release();
    g_globalVariableNames.Clear();
}
CScenarioVariable* GetGlobalVariables() { return &g_globalVariables; }
CScenarioVariableNameList* GetGlobalVariableNameList() { return &g_globalVariableNames; }
int32_t* GetGlobalVariableById(uint32_t index) { return g_globalVariables.GetValuePtr(index); }
int32_t* FindGlobalVariable(const wchar_t* name) { return g_globalVariables.FindByName(name); }
int32_t GetGlobalVariableId(const wchar_t* name) { return g_globalVariables.GetIdByName(name); }
// Takes the address of a value, not its contents, since two variables may hold equal numbers.
int32_t GetGlobalVariableIdOfValue(const int32_t* value) { return g_globalVariables.IndexOfValuePtr(value); }
