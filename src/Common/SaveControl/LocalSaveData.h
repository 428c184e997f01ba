// What the engine knows of the game's local save data: the registered object, its private
// data (the game state proper) and the parts of it that the engine uses directly.
#pragma once
#include <windows.h>
#include <cstdint>

class CAdvTextInfoPack;
class CLocalSceneParamList;
class CSSurface;
class CScenarioVariable;
class CTextRecord;

// The live members of a local save's header that the game keeps a copy of.
struct SLocalSaveHeaderLive {
    uint64_t PlayTimeMs;
    uint8_t Level;
    uint16_t Reserved;
    uint32_t FlagWord;
    uint8_t Value;
    uint8_t SaveFlags;
};

class ILocalSavePrivateData {
public:
    virtual ~ILocalSavePrivateData() = default;
    virtual bool IsMoviePlaying() const { return false; }
    // The parts the engine works on directly.
    virtual CLocalSceneParamList* GetSceneParamList() = 0;
    virtual CAdvTextInfoPack* GetTextInfoPack() = 0;
    virtual CScenarioVariable* GetScenarioVariables() = 0;
    virtual CTextRecord* GetTextRecord() = 0;
};

// A thumbnail together with one private data: what a local save is made from.
class ILocalSavePrivateDataSet {
public:
    virtual ~ILocalSavePrivateDataSet() = default;
    // The set's 160 x 90 thumbnail and its private data; null until the set is initialised.
    virtual CSSurface* GetThumbnail() = 0;
    virtual ILocalSavePrivateData* GetSetPrivateData() = 0;
    // Copies the surface's picture into the set's thumbnail from (0, 0).
    virtual HRESULT TakeThumbnail(CSSurface* surface) = 0;
};

class ILocalSaveData {
public:
    virtual ~ILocalSaveData() = default;
    virtual HRESULT InitializeDataSet() = 0;
    virtual void ReleaseDataSet() = 0;
    // The local scenario variables of the game in progress.
    virtual CScenarioVariable* GetScenarioVariables() = 0;
    // The game's private part of the save data, null when it has none.
    virtual ILocalSavePrivateData* GetPrivateData() { return nullptr; }
    // The set of thumbnail and private data that a local save is made from, null when none.
    virtual ILocalSavePrivateDataSet* GetPrivateDataSet() { return nullptr; }
    // Takes the live members of the header of the save being made.
    virtual HRESULT TakeHeader(const SLocalSaveHeaderLive* header) { return header ? S_OK : E_INVALIDARG; }
    // A new game: the thumbnail blank and the private data reset.
    virtual HRESULT ResetDataSet() { return S_OK; }
    // Called once the object is registered, as the last step of attaching it.
    virtual HRESULT Start() { return S_OK; }
};
