// Helpers for testing and support work: start another program, mark a point on a surface,
// make sure a folder beside the executable exists and is writable, and write the current
// call stack as text.
#pragma once
#include <windows.h>
#include <d3d9.h>
#include <cstdint>
#include <string>

// Starts the program of the command line and lets it run; on failure shows why and gives false.
bool RunExternalProgram(wchar_t* commandLine, const wchar_t* currentDirectory);
// A 9 x 9 cross centred on (x, y) drawn through the surface's device context.
bool DrawCrosshair(IDirect3DSurface9* surface, int x, int y, COLORREF color);
// The folder "<executable's folder>\<subFolder>\": asks to create it when it is missing and
// refuses a file or a read-only folder. outPath (kDiagnosticPathChars units) gets the path.
constexpr size_t kDiagnosticPathChars = 261;
bool CheckFolderBesideExecutable(wchar_t* outPath, const wchar_t* subFolder, HWND owner, const wchar_t* caption,
                                 const wchar_t* displayName);

// Appends one line per frame of the calling thread's stack, innermost first.
void CaptureCallStack(std::string* out);
// Longest line FormatStackFrame writes (without the terminator); longer names are cut.
constexpr size_t kStackFrameLineChars = 1023;
// One line: "0x<address> <module>: <symbol> + <n> bytes" and, with line information,
// "\n\t\t<file>, Line <n>"; then "\n". The address has 16 hex digits on 64-bit, 8 on 32-bit.
// out holds capacity bytes; returns the characters written.
int FormatStackFrame(HANDLE process, uint64_t address, char* out, size_t capacity);
