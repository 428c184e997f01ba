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
//   VELMORA_TEST_INPUT_LOG=1      every press of a key or a mouse button the frames read is
//                                 logged with its frame: "test input : frame <f> took key
//                                 0x<vk>", or "... dropped key 0x<vk> (<why>)" for one read and
//                                 passed on to no one. The registered window message
//                                 "VelmoraTestInputMark" with wParam n, posted to the main
//                                 window, is answered in the first frame after it arrives with
//                                 "test input : mark <n> answered in frame <f>": an input sent
//                                 to the window before the mark was posted has been logged by
//                                 then, or never reached the program. The screens' waits for
//                                 the player (a line's click wait, a menu) and the play modes
//                                 are logged as they begin and end: "test state : <name> on
//                                 (frame <f>)" and "... off (frame <f>)" (TestSwitchState);
//                                 a close of the window logs "test input : close taken" or
//                                 "... close passed over" (a quit question was open);
//   VELMORA_TEST_STALL_REPORT=<ms>  once no frame has ended for ms milliseconds, where the
//                                 main thread stands is logged, once for each such stall:
//                                 "test stall : no progress for <n> ms; thread <id> at
//                                 <module>+0x<offset>, called from <module>+0x<offset> <- ...
//                                 (ready flags 0x<f>, active <0|1>)" (see StallWatch.h).
//                                 The registered window message "VelmoraTestTaskList" with
//                                 wParam n, posted to the main window, is answered at the end
//                                 of the next frame with the tasks, depth first from the root:
//                                 "test tasks : list <n> in frame <f>", a record "test tasks :
//                                 <indent>"<name>" flags 0x<f> step <module>+0x<offset>" for
//                                 each, then "test tasks : list <n> ends";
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
// Called once per frame after the input was read: logs the presses and answers the marks.
void TestSwitchRecordInput();
// Logs "test input : <what>" while input records are asked for (what became of a request a
// test sent that is not a press: a close of the window).
void TestSwitchInputNote(const wchar_t* what);
// Called by a screen in each frame in which it holds a state a test may wait for before it
// sends input, with a name that lives as long as the program (a literal): its wait for the
// player's input ("logo input", "title input", "story input" for a line's or a script's click
// wait, "choice input", "tray input", "save screen input" once its page is read, "field map
// input", "gallery input", "viewer input", "recollection input", "movie input"; while a quit
// question is open no screen takes input). The end of the frame adds "skip mode", "auto mode"
// and "quit question".
void TestSwitchState(const wchar_t* name);
// Called once per frame after the task controller: notes the frame's end for the stall watch
// and logs the states that began or ended.
void TestSwitchEndFrame();
// Called for each message the main loop takes: true when it was a test request (consumed).
bool TestSwitchMessage(const MSG& message);
// True while a screen picture is asked for: the frame is to be drawn, not dropped.
bool IsTestShotPending();
// Called after a drawn frame's calls ran, before Present: writes the asked-for picture.
void TestSwitchTakeShot();
