/*
 * Keeps an RGBA picture in one heap block and connects it to a PNG decoder and encoder through
 * static callbacks that receive the object as their user pointer. A load reads the header,
 * allocates the pixels for its size and lets the decoder push pixels into them; a save lets the
 * encoder pull pixels from a clipped rectangle. File handle, start position, pixel cursor and
 * caller callbacks are members shared by these callbacks, so one object can run only one load or
 * save at a time. The path variants open a file and pass it to the handle variants.
 */
#include "Lib/user/wag/Png.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "Lib/app/Report.h"
#include "Lib/user/wag/PngLoader.h"
#include "Lib/user/wag/PngWriter.h"

namespace {

uint32_t PngColorTypeOfIndex(uint32_t index) {
    switch (index) {
    case PNG_INDEX_GREY_ALPHA: return 4;
    case PNG_INDEX_RGB: return 2;
    case PNG_INDEX_RGBA: return 6;
    default: return 0;
    }
}

// The default also takes in palette pictures (colour type 3), which are therefore saved as RGBA.
uint32_t IndexOfPngColorType(uint32_t colorType) {
    switch (colorType) {
    case 0: return PNG_INDEX_GREY;
    case 4: return PNG_INDEX_GREY_ALPHA;
    case 2: return PNG_INDEX_RGB;
    default: return PNG_INDEX_RGBA;
    }
}

bool CurrentPosition(HANDLE file, int64_t* position) {
    LARGE_INTEGER zero, now;
    zero.QuadPart = 0;
    // Moving by zero from the current position reports the position without changing it.
    if (!SetFilePointerEx(file, zero, &now, FILE_CURRENT)) return false;
    *position = now.QuadPart;
    return true;
}

}  // namespace

CPng::CPng() : m_loader(new CPngLoader()), m_writer(new CPngWriter()) {}

CPng::~CPng() {
    Free();
    // Pixels and scratch come from malloc and realloc and need free, while the loader and writer
    // come from new and need delete.
    free(m_scratch);
    delete m_loader;
    delete m_writer;
}

int CPng::SetUserWords(uintptr_t a, uintptr_t b, uintptr_t c) {
    m_userWords[0] = a;
    m_userWords[1] = b;
    m_userWords[2] = c;
    return WAG_OK;
}

int CPng::SetColorIndex(uint32_t index) {
    if (index > PNG_INDEX_RGBA) return WAG_E_ARGUMENT;
    m_colorIndex = index;
    return WAG_OK;
}

int CPng::Create(uint32_t width, uint32_t height) {
    // An empty size is refused before Free, so the present picture survives this error but not the
    // ones below.
    if (static_cast<uint64_t>(width) * height == 0) return WAG_E_ARGUMENT;
    Free();
    const uint64_t bytes = static_cast<uint64_t>(width) * height * 4;
    // The width limit keeps the 32-bit pitch from overflowing: 0x3FFFFFFF * 4 is 0xFFFFFFFC. It
    // also rules out a wrapped 64-bit byte count, and the SIZE_MAX test matters where size_t has
    // 32 bits.
    if (bytes > SIZE_MAX || width > 0x3FFFFFFFu) return WAG_E_NO_MEMORY;
    m_pixels = static_cast<uint8_t*>(malloc(static_cast<size_t>(bytes)));
    if (m_pixels == nullptr) return WAG_E_NO_MEMORY;
    m_width = width;
    m_height = height;
    m_pitch = width * 4;
    // A new picture saves as RGBA unless told otherwise; LoadFromFile replaces this with the
    // file's own type after decoding. The pixels themselves are not initialised.
    m_colorIndex = PNG_INDEX_RGBA;
    return WAG_OK;
}

// Clearing the pointer and the sizes makes repeated calls harmless and lets the save methods
// recognise that there is no picture.
void CPng::Free() {
    free(m_pixels);
    m_pixels = nullptr;
    m_width = m_height = m_pitch = 0;
}

void CPng::SetCallbacksOf(WagProgressFn progress, void* progressUser, PngDataObserverFn observer,
                          void* observerUser) {
    m_progress = progress ? progress : NoProgress;
    m_progressUser = progressUser;
    m_observer = observer;
    m_observerUser = observerUser;
}

// Reads from the handle's current position, which becomes the picture's start. The old picture
// survives a failure up to the position query; after that any failure leaves the object empty. The
// handle stays open and belongs to the caller.
int CPng::LoadFromFile(HANDLE file, WagProgressFn progress, void* progressUser, PngDataObserverFn observer,
                       void* observerUser, int64_t offsetBase) {
    SetCallbacksOf(progress, progressUser, observer, observerUser);
    m_offsetBase = offsetBase;
    int code = m_loader->SetCallbacks(ReadCallback, RewindCallback, 0, 0, this);
    if (code != WAG_OK) return code;
    if (!CurrentPosition(file, &m_start)) return WAG_E_SEEK;
    Free();
    m_file = file;
    code = m_loader->ReadHeader();
    if (code == WAG_OK) code = Create(m_loader->GetWidth(), m_loader->GetHeight());
    // Create has to come first, because PixelSink writes straight into the block it allocates.
    if (code == WAG_OK) code = m_loader->DecodeToCallback(PixelSink, this);
    if (code != WAG_OK) {
        Free();
        return code;
    }
    m_colorIndex = IndexOfPngColorType(m_loader->GetColorType());
    return WAG_OK;
}

int CPng::LoadFromPath(const wchar_t* path, WagProgressFn progress, void* progressUser, PngDataObserverFn observer,
                       void* observerUser) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) return WAG_E_OPEN;
    const int code = LoadFromFile(file, progress, progressUser, observer, observerUser, 0);
    CloseHandle(file);
    return code;
}

int CPng::SaveToFile(HANDLE file, const SWagRect* rect, WagProgressFn progress, void* progressUser,
                     PngDataObserverFn observer, void* observerUser, int64_t offsetBase) {
    SetCallbacksOf(progress, progressUser, observer, observerUser);
    if (m_pixels == nullptr || m_width == 0 || m_height == 0) return WAG_E_NO_PICTURE;
    int code = m_writer->SetCallbacks(WriteCallback, FlushCallback, 0, 0, this);
    if (code != WAG_OK) return code;
    SWagRect area = {0, 0, static_cast<int32_t>(m_width), static_cast<int32_t>(m_height)};
    // The rectangle is clipped to the picture: for 100 by 50 pixels, {-10, 20, 300, 40} becomes
    // {0, 20, 100, 40}. One that lies wholly outside ends with Left >= Right or Top >= Bottom and
    // is refused.
    if (rect != nullptr) {
        area.Left = rect->Left > 0 ? rect->Left : 0;
        area.Top = rect->Top > 0 ? rect->Top : 0;
        area.Right = rect->Right < static_cast<int32_t>(m_width) ? rect->Right : static_cast<int32_t>(m_width);
        area.Bottom = rect->Bottom < static_cast<int32_t>(m_height) ? rect->Bottom : static_cast<int32_t>(m_height);
        if (area.Left >= area.Right || area.Top >= area.Bottom) return WAG_E_EMPTY_RECT;
    }
    m_offsetBase = offsetBase;
    // The picture may start anywhere in the file; observer offsets are counted from this position.
    if (!CurrentPosition(file, &m_start)) return WAG_E_SEEK;
    m_file = file;
    code = m_writer->Write(&area, PixelSource, this, PngColorTypeOfIndex(m_colorIndex));
    // WriteCallback grows the scratch buffer during the save; it is released here whether or not
    // the write succeeded.
    free(m_scratch);
    m_scratch = nullptr;
    m_scratchSize = 0;
    return code;
}

// The picture goes to a temporary file beside the destination, which replaces the destination
// only once it is complete: a failed save never leaves a damaged file in its place.
int CPng::SaveToPath(const wchar_t* path, const SWagRect* rect, WagProgressFn progress, void* progressUser,
                     PngDataObserverFn observer, void* observerUser) {
    // Checked before the file is created, so a call without a picture leaves nothing on disk.
    if (m_pixels == nullptr || m_width == 0 || m_height == 0) return WAG_E_NO_PICTURE;
    if (path == nullptr) return WAG_E_ARGUMENT;
    const std::wstring temp = std::wstring(path) + L".tmp";
    HANDLE file =
        CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return WAG_E_OPEN;
    int code = SaveToFile(file, rect, progress, progressUser, observer, observerUser, 0);
    // The data is forced to disk before the rename, so the destination is not replaced by a file
    // whose contents are still in the cache.
    if (code == WAG_OK && !FlushFileBuffers(file)) code = WAG_E_WRITE;
    // The handle was opened without sharing, so the rename or delete below would fail while it is
    // open.
    CloseHandle(file);
    if (code == WAG_OK && !MoveFileExW(temp.c_str(), path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        code = WAG_E_WRITE;
    if (code != WAG_OK) DeleteFileW(temp.c_str());
    return code;
}

int CPng::ReadCallback(void* buffer, uint32_t* count, uint32_t, void* user) {
    CPng* self = static_cast<CPng*>(user);
    int64_t position;
    // Taken before the read, because ReadFile advances the file pointer and the observer needs the
    // offset of the block's first byte.
    if (!CurrentPosition(self->m_file, &position)) return WAG_E_SEEK;
    DWORD read = 0;
    const BOOL ok = ReadFile(self->m_file, buffer, *count, &read, nullptr);
    if (self->m_observer && read > 0)
        self->m_observer(static_cast<uint8_t*>(buffer), read, position - self->m_start, self->m_observerUser);
    // Compared before count is overwritten with the bytes actually read. A short read is an error,
    // yet the caller still learns how much arrived.
    const bool full = ok && read == *count;
    *count = read;
    return full ? WAG_OK : WAG_E_READ;
}

// Goes back to the picture's start, not the file's, so that the decoder can read the stream a
// second time.
int CPng::RewindCallback(void* user) {
    CPng* self = static_cast<CPng*>(user);
    LARGE_INTEGER start;
    start.QuadPart = self->m_start;
    SetFilePointerEx(self->m_file, start, nullptr, FILE_BEGIN);
    return WAG_OK;
}

int CPng::WriteCallback(const void* bytes, uint32_t length, uint32_t, void* user) {
    CPng* self = static_cast<CPng*>(user);
    int64_t position;
    if (!CurrentPosition(self->m_file, &position)) return WAG_E_SEEK;
    const void* data = bytes;
    if (self->m_observer) {
        // The buffer only grows, so later blocks of the same or a smaller size reuse it. If
        // realloc fails, the old block is still owned by m_scratch.
        if (self->m_scratchSize < length) {
            uint8_t* grown = static_cast<uint8_t*>(realloc(self->m_scratch, length));
            if (grown == nullptr) return WAG_E_NO_MEMORY;
            self->m_scratch = grown;
            self->m_scratchSize = length;
        }
        // The observer may change the data, so it gets a copy and the encoder's const buffer stays
        // as it was; the changed copy is what reaches the file.
        std::memcpy(self->m_scratch, bytes, length);
        // With a start of 100, a position of 108 and an offset base of 1000 the observer sees
        // offset 1008.
        self->m_observer(self->m_scratch, length, position + self->m_offsetBase - self->m_start,
                         self->m_observerUser);
        data = self->m_scratch;
    }
    DWORD written = 0;
    if (!WriteFile(self->m_file, data, length, &written, nullptr) || written != length) return WAG_E_WRITE;
    return WAG_OK;
}

int CPng::FlushCallback(void*) { return WAG_OK; }

void CPng::PixelSink(const SWagPixel* pixel, void* user) {
    CPng* self = static_cast<CPng*>(user);
    // The stream is read twice (header, then pixels); a picture that changed size in between
    // must not write outside the pixels made for the first size.
    if (pixel->X >= self->m_width || pixel->Y >= self->m_height) return;
    // Only the first pixel of a row sets the cursor and the others just advance it, so pixels must
    // arrive from left to right without gaps.
    if (pixel->X == 0) self->m_cursor = self->m_pixels + static_cast<size_t>(pixel->Y) * self->m_pitch;
    uint8_t* p = self->m_cursor;
    p[0] = pixel->R;
    p[1] = pixel->G;
    p[2] = pixel->B;
    p[3] = pixel->A;
    self->m_cursor += 4;
    if (pixel->X == self->m_width - 1) self->m_progress(pixel->Y, self->m_height, self->m_progressUser);
}

// Hands over each pixel in the byte order of the colour type being written: grey takes red,
// grey and alpha takes red and alpha.
void CPng::PixelSource(SWagPixelRequest* request, void* user) {
    CPng* self = static_cast<CPng*>(user);
    // X and Y count within the rectangle. With Left 10, Top 5, Y 2 and a pitch of 400 the row
    // starts at byte 7 * 400 + 40 = 2840. As in PixelSink, the rest of the row relies on requests
    // in order.
    if (request->X == 0)
        self->m_cursor = self->m_pixels + static_cast<size_t>(request->Top + request->Y) * self->m_pitch +
                         static_cast<size_t>(request->Left) * 4;
    const uint8_t* p = self->m_cursor;
    // Four bytes are copied for every colour type, so Bytes must have room for four even when
    // fewer are encoded.
    std::memcpy(request->Bytes, p, 4);
    if (self->m_colorIndex == PNG_INDEX_GREY_ALPHA) request->Bytes[1] = p[3];
    self->m_cursor += 4;
    if (request->X == request->Width - 1) self->m_progress(request->Y, self->m_height, self->m_progressUser);
}
