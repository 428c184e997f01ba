// The eight static sound effects every screen uses, loaded once after sound start-up from the
// pack "se0000.bin", each a static buffer with three duplicates so that it can overlap itself.
#pragma once
#include <cstdint>

class CDuvikAudioPlayer;

constexpr uint32_t kStaticSeCount = 8;
constexpr uint32_t kStaticSeCopies = 3;

bool LoadStaticSe();
void UnloadStaticSe();
// Plays effect n on the system-sound channel (PlaySystemSe) or the sound-effect channel.
bool PlaySystemSe(uint32_t n, bool stopOthers);
bool PlayStaticSe(uint32_t n, bool stopOthers);
// n = 0xFFFFFFFF: all eight.
void StopStaticSe(uint32_t n);
bool IsStaticSePlaying(uint32_t n);
// Player n, null when nothing is loaded (tests).
CDuvikAudioPlayer* GetStaticSePlayer(uint32_t n);
