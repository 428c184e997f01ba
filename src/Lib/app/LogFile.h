// The binary log file: created anew at start-up, one self-checking record per report.
#pragma once
#include <windows.h>
#include <cstdint>

struct SSourceLocation;

void StartLogger();
void ShutdownLogger();
bool CreateLogFile(const wchar_t* path);
bool CreateLogFileBesideExe();
bool GetLogFilePath(wchar_t* buffer, size_t capacity);
HANDLE OpenLogFile(const wchar_t* path, bool truncate);

// Copies a source path with one separator form ("Common\main.cpp"), cut to the capacity.
void NormalizeSourcePath(const char* path, char* out, size_t capacity);

// Appends a text record; text is used as a format without arguments ("%%" stores "%").
void WriteLogRecord(const char* sourceFile, uint32_t line, uint32_t flags, const wchar_t* text);

// Binary records (block payload, or a payload written by a callback).
using LogStreamCallback = bool (*)(HANDLE file, uintptr_t user);
void WriteLogBlockRecord(const char* sourceFile, uint32_t line, uint32_t flags, uint32_t length, const void* bytes);
void WriteLogStreamRecord(const char* sourceFile, uint32_t line, uint32_t flagWord, LogStreamCallback callback,
                          uintptr_t user);
void WriteLogBlockRecord(const SSourceLocation& loc, uint32_t length, const void* bytes);
void WriteLogStreamRecord(const SSourceLocation& loc, uint32_t flagWord, LogStreamCallback callback, uintptr_t user);

// A record the file cannot take when it is made (a reader holds the log past every try) is
// kept, and goes ahead of the next record that gets the file. This writes what is kept now if
// the file can be opened at once: the main loop calls it, so that kept records reach the file
// even when no further record comes.
void WriteLogBacklog();
