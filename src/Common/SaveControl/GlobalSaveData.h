// The global save: what belongs to the player rather than to one playthrough (unlocked
// pictures, scenes and songs, heard voices, title flags, the two names, the read-text flags,
// the global scenario variables and the game's own block), kept in "tavel000.bin" in the save
// folder. The stored form is described in GlobalSaveFormat.h.
#pragma once
#include <windows.h>
#include <cstdint>

#include "Common/SaveControl/GlobalSaveFormat.h"

class IRFile;
class IRWFile;
class CBitSwitchDynamic;
class CScenarioVariable;
class CScenarioVariableNameList;

// The game's block of the global save.
class IGlobalSaveData {
public:
    virtual ~IGlobalSaveData() = default;
    virtual HRESULT Initialize() = 0;  // before the file is read
    virtual HRESULT Release() = 0;
    virtual HRESULT Clear() = 0;
    virtual HRESULT Read(IRFile* file) = 0;
    virtual HRESULT Write(IRWFile* file) = 0;
    virtual HRESULT Reset() = 0;  // the new-player state
};

// The game's block "PSGD": fields nothing else reads, zero unless read from a file.
class CGlobalSaveData : public IGlobalSaveData {
public:
    HRESULT Initialize() override { return Clear(); }
    HRESULT Release() override { return S_OK; }
    HRESULT Clear() override;
    HRESULT Read(IRFile* file) override;
    HRESULT Write(IRWFile* file) override;
    HRESULT Reset() override { return Clear(); }

    uint8_t Area1[GLOBAL_GAME_AREA_BYTES] = {};
    uint8_t Area2[GLOBAL_GAME_AREA_BYTES] = {};
    uint16_t Short1 = 0;
    uint16_t Short2 = 0;
    uint32_t Values[GLOBAL_GAME_VALUES] = {};
    uint32_t Last = 0;
};

// The record that the file mirrors field for field.
struct SGlobalSaveRecord {
    uint8_t CgFlags[GLOBAL_CG_BYTES];
    uint8_t CgViewedFlags[GLOBAL_CG_BYTES];
    uint32_t SceneFlags;
    uint32_t SceneViewedFlags;
    uint32_t SongFlags;
    uint32_t SongFlags2;
    uint32_t VoiceHeardFlags;
    uint32_t TitleFlags;
    uint32_t ExtraFlags;
    wchar_t Name1[GLOBAL_NAME_UNITS];
    wchar_t Name2[GLOBAL_NAME_UNITS];
    uint64_t Value64;
};

// The one record of the program.
SGlobalSaveRecord* GetGlobalSaveRecord();

// ---- Flag accessors: a bit number outside the accessor's range reports "error"; a getter then
// answers false and a setter changes nothing.
bool IsCgUnlocked(uint32_t picture);      // 0..383
void UnlockCg(uint32_t picture);
bool IsCgViewed(uint32_t picture);
void MarkCgViewed(uint32_t picture);
bool IsSceneUnlocked(uint32_t scene);     // 0..31
void SetSceneUnlocked(uint32_t scene);
bool IsSceneViewed(uint32_t scene);
void SetSceneViewed(uint32_t scene);
bool IsSongUnlocked(uint32_t song);       // 0..31
void SetSongUnlocked(uint32_t song);
bool IsSongFlag2Set(uint32_t bit);
void SetSongFlag2(uint32_t bit);
void MarkCharacterVoiceHeard(uint32_t character);  // 0..5
bool IsCharacterVoiceHeard(uint32_t character);
uint32_t GetTitleFlags();
bool IsTitleFlagSet(uint32_t bit);        // any number: bit (n mod 32)
void SetTitleFlags(uint32_t flags);
void OrTitleFlags(uint32_t flags);
bool IsExtraTitleItemUnlocked(uint32_t bit);  // 0 only
void SetExtraTitleItemUnlocked(uint32_t bit);
uint32_t GetExtraFlags();
void SetExtraFlags(uint32_t flags);
// The names: setters keep at most 3 characters and a terminator (null text: false); getters
// copy the name with its terminator into GLOBAL_NAME_UNITS units (null buffer: false).
bool SetGlobalName1(const wchar_t* name);
bool SetGlobalName2(const wchar_t* name);
bool GetGlobalName1(wchar_t* buffer);
bool GetGlobalName2(wchar_t* buffer);
void SetGlobalValue64(const void* value);  // 8 bytes
void GetGlobalValue64(void* value);

// ---- Bulk operations
void ResetGlobalSave();  // the new-player state; the read-text flags stay
void UnlockAllGlobalFlags();
void UnlockAllCg();
void ClearCgFlags();
void UnlockAllSongs();
void ClearSongFlags();
void UnlockAllScenes();
void ClearSceneFlags();
void MarkAllCharacterVoicesHeard();
void ClearCharacterVoicesHeard();
void ClearReadTextFlags();
// Sets a local or global scenario variable found by name; an unknown name goes to the log.
bool SetScenarioVariableByName(const wchar_t* name, int32_t value);
// Copies at most bytes / 2 - 1 characters and a terminator; false for a null pointer.
bool CopyWideStringBytes(wchar_t* destination, const wchar_t* source, uint32_t bytes);
HRESULT ReportGlobalSaveError();

// ---- The file
// The stored form at the file's position. Reading goes straight into the objects given: the
// blocks read before a failure stay there. A null game block is neither written nor read.
HRESULT WriteGlobalSave(IRWFile* file, const SGlobalSaveRecord* record, const CBitSwitchDynamic* flags1,
                        const CBitSwitchDynamic* flags2, CScenarioVariable* variables, IGlobalSaveData* game);
HRESULT ReadGlobalSave(IRFile* file, SGlobalSaveRecord* record, CBitSwitchDynamic* flags1, CBitSwitchDynamic* flags2,
                       CScenarioVariable* variables, IGlobalSaveData* game);
// The whole file; writing goes through a temporary file beside it that replaces the file only
// when complete and flushed, so that a failed write leaves the old file as it was.
HRESULT WriteGlobalSaveFile(const wchar_t* path, const SGlobalSaveRecord* record, const CBitSwitchDynamic* flags1,
                            const CBitSwitchDynamic* flags2, CScenarioVariable* variables, IGlobalSaveData* game);
HRESULT ReadGlobalSaveFile(const wchar_t* path, SGlobalSaveRecord* record, CBitSwitchDynamic* flags1,
                           CBitSwitchDynamic* flags2, CScenarioVariable* variables, IGlobalSaveData* game);
// The program's global save in the save folder, with the program's objects.
HRESULT SaveGlobalSaveFile();
HRESULT LoadGlobalSaveFile();

// The question asked at shutdown while the global save cannot be written.
extern const wchar_t* const kGlobalSaveWriteRetryQuestion;

// The global variable set of the global save.
HRESULT InitGlobalVariables(uint32_t count);
HRESULT AddGlobalVariableName(const wchar_t* name, int32_t index);
void ReleaseGlobalVariables();
CScenarioVariable* GetGlobalVariables();
CScenarioVariableNameList* GetGlobalVariableNameList();
int32_t* GetGlobalVariableById(uint32_t index);
int32_t* FindGlobalVariable(const wchar_t* name);
int32_t GetGlobalVariableId(const wchar_t* name);
int32_t GetGlobalVariableIdOfValue(const int32_t* value);
