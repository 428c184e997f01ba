// Loading one PNG or JPEG picture into a system-memory surface or texture, from an open file
// handle positioned at the picture or from a file under the data folder, optionally re-creating
// the target at the picture's size; and the worker jobs that load a list of pictures into
// textures in the background.
#pragma once
#include <windows.h>
#include <d3d9.h>
#include <cstdint>
#include <vector>

#include "Lib/app/ThreadWorker.h"
#include "Lib/user/wag/WagCodec.h"

class CSSurface;
class CSTexture;
class CPngLoader;
class CJpegLoader;

// Receives the size of a loaded picture.
struct SPictureSize {
    uint32_t Width;
    uint32_t Height;
};
static_assert(sizeof(SPictureSize) == 8, "picture size: two 32-bit values");

// HRESULT of bad data (ERROR_INVALID_DATA): a picture that does not fit its target.
constexpr HRESULT E_PICTURE_DOES_NOT_FIT = static_cast<HRESULT>(0x8007000D);

// Longest file or content name the loaders take.
constexpr size_t PICTURE_NAME_CHARS = 260;

// A window of a file that the decoders read through: Length bytes from Start, or up to the
// end of the file when Length is 0. The handle's file pointer moves with the reads.
struct SPictureReadWindow {
    HANDLE File;
    int64_t Start;
    uint64_t Length;
    uint64_t Position;  // bytes delivered since the last rewind
};
int PictureWindowReadExact(void* buffer, uint32_t* count, uint32_t stage, void* user);  // PNG
int PictureWindowReadUpTo(void* buffer, uint32_t* count, uint32_t stage, void* user);   // JPEG
int PictureWindowRewind(void* user);

// Cancel function over a plain flag byte (data: the byte); non-zero once the flag is set.
int AnswerCancelFlag(void* flag);

// Single pictures. format: null for the default (the start-up texture format, or the
// back-buffer format for surfaces). length: the picture's byte count, or 0 to read to the end
// of the file. name: only for the caller's messages.
HRESULT LoadPngToSurface(CSSurface* surface, SPictureSize* size, HANDLE file, uint64_t length, const wchar_t* name,
                         const D3DFORMAT* format, bool recreate, WagCancelFn cancel, void* cancelData);
HRESULT LoadPngFileToSurface(CSSurface* surface, SPictureSize* size, const wchar_t* fileName, const D3DFORMAT* format,
                             bool recreate, WagCancelFn cancel, void* cancelData);
HRESULT LoadPngToTexture(CSTexture* texture, SPictureSize* size, HANDLE file, uint64_t length, const wchar_t* name,
                         const D3DFORMAT* format, bool recreate, WagCancelFn cancel, void* cancelData);
HRESULT LoadPngFileToTexture(CSTexture* texture, SPictureSize* size, const wchar_t* fileName, const D3DFORMAT* format,
                             bool recreate, WagCancelFn cancel, void* cancelData);
HRESULT LoadJpegToSurface(CSSurface* surface, SPictureSize* size, HANDLE file, uintptr_t reserved,
                          const D3DFORMAT* format, bool recreate, WagCancelFn cancel, void* cancelData);
HRESULT LoadJpegFileToSurface(CSSurface* surface, SPictureSize* size, const wchar_t* fileName,
                              const D3DFORMAT* format, bool recreate, WagCancelFn cancel, void* cancelData);
HRESULT LoadJpegToTexture(CSTexture* texture, SPictureSize* size, HANDLE file, uint64_t length, const wchar_t* name,
                          const D3DFORMAT* format, bool recreate, WagCancelFn cancel, void* cancelData);
HRESULT LoadJpegFileToTexture(CSTexture* texture, SPictureSize* size, const wchar_t* fileName,
                              const D3DFORMAT* format, bool recreate, WagCancelFn cancel, void* cancelData);

// The cores under the loads above; decoder: the caller's, or null to make one.
HRESULT DecodePngToSurface(CSSurface* surface, SPictureSize* size, HANDLE file, uint64_t length,
                           const D3DFORMAT* format, bool recreate, WagCancelFn cancel, void* cancelData,
                           CPngLoader* decoder);
HRESULT DecodePngToTexture(CSTexture* texture, SPictureSize* size, HANDLE file, uint64_t length,
                           const D3DFORMAT* format, bool recreate, WagCancelFn cancel, void* cancelData,
                           CPngLoader* decoder);
HRESULT DecodeJpegToSurface(CSSurface* surface, SPictureSize* size, HANDLE file, const D3DFORMAT* format,
                            bool recreate, WagCancelFn cancel, void* cancelData, CJpegLoader* decoder);
HRESULT DecodeJpegToTexture(CSTexture* texture, SPictureSize* size, HANDLE file, uint64_t length,
                            const D3DFORMAT* format, bool recreate, WagCancelFn cancel, void* cancelData,
                            CJpegLoader* decoder);

// One picture of a set. Which names are filled gives the kind: archive and content name ->
// by name; archive name alone -> by number; content name alone -> loose file under the data
// folder; neither -> an open handle.
struct SPictureSetEntry {
    wchar_t ArchiveName[PICTURE_NAME_CHARS + 1];
    wchar_t ContentName[PICTURE_NAME_CHARS + 1];
    HANDLE File;
    uint64_t Length;
    int32_t ContentNumber;
    CSTexture* Texture;  // not owned
    SPictureSize* Size;
    uint8_t Recreate;
    const D3DFORMAT* Format;  // always null: set textures use the default texture format
};

// A list of pictures loaded into textures on the worker thread, in the order added. The job
// owns its entries, not the textures or handles they name.
class CThreadJob_LoadPictureSetForSTexture : public IThreadJob {
public:
    ~CThreadJob_LoadPictureSetForSTexture() override = default;

    HRESULT AddContent(const wchar_t* archiveName, const wchar_t* contentName, CSTexture* texture,
                       SPictureSize* size, bool recreate, uintptr_t reserved);
    HRESULT AddFile(const wchar_t* fileName, CSTexture* texture, SPictureSize* size, bool recreate,
                    uintptr_t reserved);
    HRESULT AddFileHandle(HANDLE file, uint64_t length, CSTexture* texture, SPictureSize* size, bool recreate,
                          uintptr_t reserved);
    HRESULT AddContentByIndex(const wchar_t* archiveName, int32_t contentNumber, CSTexture* texture,
                              SPictureSize* size, bool recreate, uintptr_t reserved);

    int32_t Run(IThreadJobHandlerInterface* handler) override;
    void RequestCancel() override { m_cancel = 1; }
    HRESULT GetDescription(wchar_t* buffer, size_t length) override;

    uint32_t GetCount() const { return static_cast<uint32_t>(m_entries.size()); }

protected:
    using LoadFn = HRESULT (*)(CSTexture* texture, SPictureSize* size, HANDLE file, uint64_t length,
                               const wchar_t* name, const D3DFORMAT* format, bool recreate, WagCancelFn cancel,
                               void* cancelData);
    explicit CThreadJob_LoadPictureSetForSTexture(LoadFn load) : m_load(load) {}

private:
    HRESULT Append(const wchar_t* archiveName, const wchar_t* contentName, HANDLE file, uint64_t length,
                   int32_t number, CSTexture* texture, SPictureSize* size, bool recreate);
    HRESULT LoadEntry(const SPictureSetEntry& entry, bool* failed);

    LoadFn m_load;
    volatile uint8_t m_cancel = 0;
    std::vector<SPictureSetEntry> m_entries;
};

class CThreadJob_LoadPngSetForSTexture : public CThreadJob_LoadPictureSetForSTexture {
public:
    CThreadJob_LoadPngSetForSTexture() : CThreadJob_LoadPictureSetForSTexture(LoadPngToTexture) {}
};

class CThreadJob_LoadJpegSetForSTexture : public CThreadJob_LoadPictureSetForSTexture {
public:
    CThreadJob_LoadJpegSetForSTexture() : CThreadJob_LoadPictureSetForSTexture(LoadJpegToTexture) {}
};
