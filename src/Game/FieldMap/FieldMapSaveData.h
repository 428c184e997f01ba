// The field map's block of the save state: the map definition to load, the events the scenario
// has put on the map's places, per-place flags and the values the map's script commands set.
// One lives in every private save data; the map's commands fill it, the map reads it when it
// opens and clears its events once the player has chosen one.
#pragma once
#include <windows.h>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Game/FieldMap/FieldMapSaveFormat.h"

class IRFile;
class IRWFile;

// One event on a place: a character to meet (character events) or the place's own event
// (character and face -1). Text fields are zero-terminated within their buffers.
struct SFieldMapEvent {
    int32_t Character;
    int32_t FaceIndex;  // content index in the map's face picture file
    wchar_t Heading[FIELD_MAP_HEADING_CHARS];
    wchar_t Place[FIELD_MAP_NAME_CHARS];  // never empty in a stored event
    wchar_t File[FIELD_MAP_SCENARIO_CHARS];
    wchar_t Label[FIELD_MAP_SCENARIO_CHARS];
};
static_assert(sizeof(SFieldMapEvent) == FIELD_MAP_EVENT_FIELDS_SIZE, "event record");

// A place without a record is visible and auto-saving.
struct SFieldMapPlaceFlags {
    wchar_t Name[FIELD_MAP_NAME_CHARS];  // 1 to 31 characters
    uint8_t Visible;
    uint8_t AutoSave;
};
static_assert(sizeof(SFieldMapPlaceFlags) == FIELD_MAP_FLAGS_FIELDS_SIZE, "place flag record");

class CFieldMapSaveData {
public:
    CFieldMapSaveData();
    virtual ~CFieldMapSaveData();

    HRESULT Initialize() { return Reset(); }
    void Finalize() {}
    // The events and the map cleared, the other values to their defaults.
    HRESULT Reset();
    // Map name, both event lists and the place flags emptied; the four indices -1.
    HRESULT ClearEvents();
    HRESULT CopyFrom(const CFieldMapSaveData* other);
    HRESULT Write(IRWFile* file) const;
    // Refuses another tag (0x8007049C) or version (0x8004020A) before it resets the block;
    // a damaged record stops with 0x80040205. On a failure the block holds what was read: the
    // header record's fields even when its CRC fails (a wrong tag leaves the reset values),
    // and the events and place flags read whole before the failure. Text fields are kept
    // whole, units after the terminator included.
    HRESULT Read(IRFile* file);

    // At most 31 characters are kept: a longer name is cut and gives 0x8007007A.
    HRESULT SetMapName(const wchar_t* name);
    const wchar_t* GetMapName() const { return m_mapName; }

    // Character events, in order of addition. An event without a place name is refused.
    HRESULT AddEvent(const SFieldMapEvent* event);
    void RemoveEventsByCharacter(int32_t character);
    void RemoveEventsByPlace(const wchar_t* place);  // exact name
    void ClearEventList() { m_events.clear(); }
    const SFieldMapEvent* GetEvent(uint32_t n) const { return n < m_events.size() ? &m_events[n] : nullptr; }
    uint32_t GetEventCount() const { return static_cast<uint32_t>(m_events.size()); }
    uint32_t CountEventsByCharacter(int32_t character) const;
    uint32_t CountEventsByPlace(const wchar_t* place) const;  // exact name

    // Place events: one per place name, names compared without regard to case.
    HRESULT SetPlaceEvent(const SFieldMapEvent* event);
    void ClearPlaceEventList() { m_placeEvents.clear(); }
    const SFieldMapEvent* GetPlaceEvent(uint32_t n) const {
        return n < m_placeEvents.size() ? &m_placeEvents[n] : nullptr;
    }
    uint32_t GetPlaceEventCount() const { return static_cast<uint32_t>(m_placeEvents.size()); }

    // Replaces the record of the same name; a name that is empty or not terminated within
    // its buffer is refused.
    HRESULT SetPlaceFlags(const SFieldMapPlaceFlags* flags);
    // A name of 32 or more characters gives 0x8007007A and changes nothing.
    HRESULT SetPlaceVisible(const wchar_t* place, bool visible);
    HRESULT SetPlaceAutoSave(const wchar_t* place, bool autoSave);
    // True without a record, for a null name and for a name too long to have one.
    bool IsPlaceVisible(const wchar_t* place) const;
    bool IsPlaceAutoSave(const wchar_t* place) const;
    uint32_t GetPlaceFlagCount() const { return static_cast<uint32_t>(m_placeFlags.size()); }

    // The ten values, stored in this order.
    int32_t CameraIndex;
    int32_t LightIndex;
    int32_t FogIndex;
    int32_t BloomIndex;
    int32_t DateDisplayMode;  // 0 to 3
    int32_t ScriptValue1;
    int32_t ScriptValue2;
    int32_t StartValue;
    int32_t TargetValue;
    int32_t ScriptValue3;
    wchar_t SaveTitle[FIELD_MAP_NAME_CHARS];
    uint8_t StartMode;

private:
    using PlaceFlagMap = std::map<std::wstring, SFieldMapPlaceFlags>;

    HRESULT SetPlaceFlag(const wchar_t* place, bool value, uint8_t SFieldMapPlaceFlags::*flag);
    const SFieldMapPlaceFlags* FindPlaceFlags(const wchar_t* place) const;
    void ResetValues();

    wchar_t m_mapName[FIELD_MAP_NAME_CHARS];
    std::vector<SFieldMapEvent> m_events;
    std::vector<SFieldMapEvent> m_placeEvents;
    PlaceFlagMap m_placeFlags;
};
