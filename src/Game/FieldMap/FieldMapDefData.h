// The definition of the current field map, read from "<map name>.dtax" (text form) or
// "<map name>.bin" (compiled form) in "fm.arc": the background, an optional scene and camera,
// the places with their panel anchors and chips, and aliases (second names of places).
#pragma once
#include <windows.h>
#include <cstdint>
#include <map>
#include <string>

#include "Game/FieldMap/FieldMapSaveFormat.h"

class CFieldMapSaveData;

struct SFieldMapPlace {
    int32_t Index;  // position in the places array
    wchar_t Name[FIELD_MAP_NAME_CHARS];
    int32_t X, Y;  // anchor of the place's panel on the 1280 x 720 screen
    int32_t Image[5];
    wchar_t ChipName[FIELD_MAP_NAME_CHARS];  // picture in the background's container
    int32_t ChipX, ChipY;
    int32_t ChipWidth, ChipHeight;
};

struct SFieldMapAlias {
    int32_t Index;
    wchar_t Name[FIELD_MAP_NAME_CHARS];
    wchar_t Target[FIELD_MAP_NAME_CHARS];  // a place defined before the alias
};

class CFieldMapDefData {
public:
    static constexpr int32_t kMaxPlaces = 128;
    static constexpr int32_t kMaxAliases = 128;
    static constexpr uint32_t kTopLevelTextChars = 260;  // a top-level text ends within these

    CFieldMapDefData();
    virtual ~CFieldMapDefData();
    CFieldMapDefData(const CFieldMapDefData&) = delete;
    CFieldMapDefData& operator=(const CFieldMapDefData&) = delete;

    // Clears the definition and reads size bytes of a definition file from the handle's
    // position. A failed statement stops the read with its code; what was read stays.
    HRESULT Parse(HANDLE file, uint32_t size, bool binary);
    void Clear();

    const SFieldMapPlace* GetPlace(int32_t index) const;
    // Names are cut to 31 characters and compared ordinally; an alias leads to its target
    // place only when aliases are followed (an alias of an alias is never followed).
    const SFieldMapPlace* FindPlace(const wchar_t* name, bool followAliases) const;
    const SFieldMapAlias* FindAlias(const wchar_t* name) const;

    SFieldMapPlace Places[kMaxPlaces];
    int32_t PlaceCount;
    SFieldMapAlias Aliases[kMaxAliases];
    int32_t AliasCount;
    std::wstring SceneName;   // empty: no scene
    std::wstring BgName;      // empty: no background
    std::wstring NameList;
    int32_t CameraPosition[3];
    int32_t CameraLook[3];
    int32_t CameraUp[3];

private:
    friend struct SFieldMapDefParser;

    std::map<std::wstring, int32_t> m_placeIndex;
    std::map<std::wstring, int32_t> m_aliasIndex;
};

// The one definition of the running game.
CFieldMapDefData& GetFieldMapDefinition();

// Reads the definition of the map named in the block (by default the current save data's
// field map block) from "fm.arc". No map name: 0x80070103; neither form there: 0x80070002; a
// name that would leave the data folder: E_INVALIDARG. These leave the definition as it was.
HRESULT LoadFieldMapDefinition(CFieldMapDefData* definition);
HRESULT LoadFieldMapDefinition(CFieldMapDefData* definition, const CFieldMapSaveData* block);
