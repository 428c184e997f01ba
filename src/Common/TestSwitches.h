// Switches for running the program under automated tests, read from the environment at
// start-up. Without them the program behaves as shipped.
//   VELMORA_TEST_MODAL_REPLY=<n>  every message box and dialog is answered with n, and
//                                 what was asked is written to the log instead of shown;
//                                 so are the game's drawn questions (1 or 6 "はい", 2 or 7
//                                 cancels) and notices (closed) once they wait for input;
//   VELMORA_TEST_FATAL_FRAME=<n>  frame n records a fatal error (the exit report path);
//   VELMORA_TEST_UI_BUTTON=1      a hit-area button at (600, 320)-(680, 400) of the UI control;
//                                 the named event "VelmoraTestUiButtonReady" is set once it
//                                 exists and "VelmoraTestUiButtonClicked" at each click;
//   VELMORA_TEST_CPU_SPAN=<ms>    once the screen is still (the logo held) and two seconds
//                                 after the frames began at the earliest, the process's CPU
//                                 time and frame count are taken over a span of ms milliseconds
//                                 and written to the log ("test switch : cpu span ...");
//   VELMORA_TEST_PLAY_SOUNDS=1    once the start-up has made the sound manager ready, BGM 1,
//                                 SE 9 and voice 1 play in a loop, and "test switch : sounds
//                                 playing" is logged with what plays and the open buffers;
//   VELMORA_TEST_DATA_DIR=<dir>   the data folder is dir instead of the installation's (a
//                                 test's own copy of the data);
//   VELMORA_TEST_SHOT_DIR=<dir>   the registered window message "VelmoraTestShot" with
//                                 wParam n, posted to the main window, asks for a picture of
//                                 the screen: the next frame is drawn in full, its back buffer
//                                 read back and written as <dir>\shot-<n>.png (RGB), and
//                                 "test switch : shot <n> written" is logged; with lParam a
//                                 window of the program's (a dialog), the picture is that
//                                 window's client area as it drew itself, copied from its
//                                 own device context.
#pragma once
#include <windows.h>

#include <cstdint>

void InstallTestSwitches();
// Called once per frame after the task controller; true in the frame that fails.
bool TestSwitchFatalFrame();
// Called once per frame; creates the test button once the UI control exists.
void TestSwitchUiButton();
// Called once per frame; measures the CPU span when asked.
void TestSwitchCpuSpan();
// True while a CPU span is asked for and not yet logged: the screen is to stay still.
bool IsCpuSpanPending();
// The screen stands still for the span (called each frame the logo holds for it): the span
// begins no sooner.
void NoteCpuSpanScreenStill();
// Called once the sound manager's kinds and banks are registered (main thread).
void TestSwitchPlaySounds();
// Called once the registry was read: replaces the data folder when asked.
void TestSwitchDataFolder();
// Called for each message the main loop takes: true when it was a test request (consumed).
bool TestSwitchMessage(const MSG& message);
// True while a screen picture is asked for: the frame is to be drawn, not dropped.
bool IsTestShotPending();
// Called after a drawn frame's calls ran, before Present: writes the asked-for picture.
void TestSwitchTakeShot();
