// Stored form of the key assignment table and the analog thresholds inside the system
// settings file. Little-endian; every CRC-16 is stored high byte first after the bytes
// it covers, so that the running CRC over record and CRC is 0.
//
// Header:  "KyAI", uint32 entry count, CRC-16 of the 8 bytes before it.
// Entry:   "As@:", uint64 game-key mask, int32 code, uint8 ctrl, uint8 shift, uint8 alt,
//          CRC-16 of the 19 bytes before it.
// Analog:  17 chunks (16 joystick slots, then the pad): "AKSt", uint32 version 0,
//          uint32 length 66, CRC-16 of these 12 bytes; 16 int32 thresholds (per axis
//          direction A then B); CRC-16 of the 64 threshold bytes.
#pragma once
#include <cstdint>

constexpr uint32_t KEY_ASSIGN_TAG = 0x4941794B;       // "KyAI"
constexpr uint32_t KEY_ASSIGN_ENTRY_TAG = 0x3A407341;  // "As@:"
constexpr uint32_t KEY_ASSIGN_HEADER_SIZE = 10;
constexpr uint32_t KEY_ASSIGN_ENTRY_SIZE = 21;

constexpr uint32_t ANALOG_SETTING_TAG = 0x74534B41;  // "AKSt"
constexpr uint32_t ANALOG_SETTING_VERSION = 0;
constexpr uint32_t ANALOG_SETTING_CHUNK_HEADER_SIZE = 14;
constexpr uint32_t ANALOG_SETTING_DATA_SIZE = 66;  // 64 threshold bytes and their CRC
constexpr uint32_t ANALOG_SETTING_THRESHOLDS = 16;
