// How the player moves through the story right now (main thread only): skip mode,
// auto mode, and the interrupt flag of the current frame (an input asked the running
// wait to end early). Skip and auto mode are read and switched directly.
#pragma once

extern bool g_SkipMode;
extern bool g_AutoMode;

// Switches skip mode and auto mode off; the interrupt flag stays as it is.
void ClearPlayModes();
// The interrupt flag of the current frame.
bool GetSkipFlag();
bool SetSkipFlag(bool flag);  // returns the value set
