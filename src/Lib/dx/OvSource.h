// What the older Ogg Vorbis classes share: reading one index entry with every number bounded
// by the file, the window of a file that a decoder sees, and decoding that passes over holes.
#pragma once
#include <windows.h>
#include <mmsystem.h>

#include <cstdint>
#include <cstdio>

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include "Lib/dx/OvIndexFormat.h"

// Results of the index readers beyond the common ones.
constexpr HRESULT E_OV_NO_ENTRY = static_cast<HRESULT>(0x80070490);  // index not below the count

// Consecutive holes after which a stream counts as ended.
constexpr uint32_t kOvMaxHoles = 64;
// Sample rate the older classes always play at.
constexpr uint32_t kOvPlayRate = 44100;

// Reads bytes at an offset of the file; false when they cannot all be read.
using OvReadAtFn = bool (*)(void* context, uint64_t offset, void* destination, uint32_t bytes);
// The two files the older classes read: a Win32 handle and a C runtime file as the context.
bool ReadAtHandle(void* context, uint64_t offset, void* destination, uint32_t bytes);
bool ReadAtCrt(void* context, uint64_t offset, void* destination, uint32_t bytes);

struct SOvIndexInfo {
    uint32_t Count = 0;    // entries in the table (0 until the first entry was read)
    uint32_t Version = 0;  // the archive's stored version
};

// Entry n of an index file of fileSize bytes. Answers E_FILE_END when the head or the entry
// cannot be read, E_VM_VERSION for an archive whose version is not 1, E_OV_NO_ENTRY for n at or
// above the count, E_DATA_DAMAGED for a first offset that gives no table, or for an entry that
// is empty, lies inside the table or runs past the end of the file.
HRESULT ReadOvIndexEntry(OvIndex::EKind kind, uint32_t n, uint64_t fileSize, OvReadAtFn read, void* context,
                         OvIndex::SEntry* entry, SOvIndexInfo* info);
HRESULT ReadOvIndexEntry(OvIndex::EKind kind, uint32_t n, HANDLE file, OvIndex::SEntry* entry, SOvIndexInfo* info);
HRESULT ReadOvIndexEntry(OvIndex::EKind kind, uint32_t n, FILE* file, OvIndex::SEntry* entry, SOvIndexInfo* info);

// The part of a file a decoder sees: reads never leave it and seeks count from its start.
struct SOvWindow {
    uint64_t Offset = 0;
    uint64_t Length = 0;
    uint64_t Position = 0;  // from the window's start
    uint32_t LoopStart = 0;
    uint32_t TotalLength = 0;  // sample frames, 0 when not given

    // How many of the bytes asked for lie inside the window from the position.
    uint32_t Readable(uint64_t bytes) const;
    // Moves the position (SEEK_SET, SEEK_CUR, SEEK_END from the window's end); false when the
    // new position would lie outside the window.
    bool Seek(int64_t offset, int origin);
};

// The vorbisfile callbacks over the window of a file. Source holds the file (File, a handle or a
// FILE pointer, read by ReadAt) and its window (Window); closing leaves the file to its owner.
template <class Source, OvReadAtFn ReadAt>
ov_callbacks OvWindowCallbacks() {
    struct SCallbacks {
        static size_t Read(void* destination, size_t size, size_t count, void* source) {
            Source* w = static_cast<Source*>(source);
            if (!w || !w->File || size == 0) return 0;
            const uint64_t asked = static_cast<uint64_t>(size) * count;
            const uint32_t bytes = static_cast<uint32_t>(w->Window.Readable(asked) / size * size);
            if (bytes == 0 || !ReadAt(static_cast<void*>(w->File), w->Window.Offset + w->Window.Position, destination, bytes))
                return 0;
            w->Window.Position += bytes;
            return bytes / size;
        }
        static int Seek(void* source, ogg_int64_t offset, int origin) {
            Source* w = static_cast<Source*>(source);
            return w && w->Window.Seek(offset, origin) ? 0 : -1;
        }
        static int Close(void*) { return 0; }
        static long Tell(void* source) {
            Source* w = static_cast<Source*>(source);
            return w ? static_cast<long>(w->Window.Position) : -1;
        }
    };
    return {SCallbacks::Read, SCallbacks::Seek, SCallbacks::Close, SCallbacks::Tell};
}

// One ov_read of 16-bit signed little-endian samples that passes over holes. Answers the bytes
// read, or 0 at the end of the stream and after kOvMaxHoles holes in a row.
long ReadOvSamples(OggVorbis_File* file, char* destination, int bytes);
// The playing format of an open stream: 44100 samples per second, 16-bit, its channels (1 or 2).
HRESULT GetOvPlayFormat(OggVorbis_File* file, WAVEFORMATEX* format);
// The stream's length in sample frames: the window's when given, else the decoder's.
HRESULT GetOvTotalFrames(OggVorbis_File* file, const SOvWindow& window, uint32_t* frames);
