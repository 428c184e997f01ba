// The system calls through which the file class (File.h) and the save writers write, flush
// and move files. Tests replace one to see a write refused where the system would refuse it
// (a full disk, a failing device); the program never changes them.
#pragma once
#include <windows.h>

struct SFileSystemCalls {
    BOOL(WINAPI* WriteFile)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
    BOOL(WINAPI* FlushFileBuffers)(HANDLE);
    BOOL(WINAPI* MoveFileExW)(LPCWSTR, LPCWSTR, DWORD);
};
extern SFileSystemCalls g_FileSystem;
