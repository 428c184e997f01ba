// CRC-16 of the binary formats: polynomial 0x1021, MSB first, initial 0, no reflection,
// no final XOR. Free of the engine's reporting so that the movie library links it alone.
#pragma once
#include <cstdint>

// Runs the CRC over length bytes from *crc (0 when crc is null); stores the result at crc
// when given and returns it.
uint16_t UpdateCrc16(const void* data, uint32_t length, uint16_t* crc);
