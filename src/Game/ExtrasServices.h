// STAND-IN for the recollection room (not in the program yet): the room the extras work opens
// for room kinds 1 and 4 asks at once to leave the extras, so that the title's recollection
// entry and the gallery's room button come back to the title. It keeps the name of the real
// room's creator, so that the real one replaces it one for one.
#pragma once
#include "Game/AppendixPart/AppendixPart.h"
