// Picture sets: one content of a picture container loaded into a system-memory surface or
// texture (at once or as a job of the worker), every content into an array of textures, the
// numbered picture files of the game, and the content information (sizes, names, centre points).
#pragma once
#include <windows.h>
#include <d3d9.h>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Common/Utilitys/Gaf004Utility.h"
#include "Lib/app/File.h"
#include "Lib/app/Hierarchy.h"
#include "Lib/app/ThreadWorker.h"
#include "Lib/user/wag/WagLoader.h"

// Only pointers to these classes appear in this header, so forward declarations are enough. Code
// that calls into a surface or texture has to include the matching header itself.
class CGraphics;
class CSSurface;
class CSTexture;


// GetWagPictureSize fills both fields together and only once nothing can fail any more, so after
// an error the caller still has its old values.
struct SWagPictureSize {
    uint32_t Width;
    uint32_t Height;
};

// Counts wide characters including the terminating null, so a name has at most 260 characters of
// text. Every buffer handed out to receive a content name needs this full length.
constexpr uint32_t WAG_NAME_CHARS = 261;
// Marks the end when contents are walked by index, and is an expected answer rather than a fault.
// The Win32 code 259 is 0x103, and combined with 0x80070000 it gives this value.
constexpr HRESULT E_WAG_NO_MORE = static_cast<HRESULT>(0x80070103);  // HRESULT_FROM_WIN32(ERROR_NO_MORE_ITEMS)

// --- synchronous loads into engine objects ---
HRESULT Load4agContentToSurfaceWithLoader(CSSurface* surface, SWagPictureSize* size, HANDLE file, uint32_t index,
                                          bool create, int32_t x, int32_t y, D3DFORMAT format,
                                          const wchar_t* fileName, const void* key, uint32_t keyLength,
                                          IGaf004Loader* loader);
HRESULT Load4agContentToSurface(CSSurface* surface, SWagPictureSize* size, HANDLE file, uint32_t index, bool create,
                                int32_t x, int32_t y, D3DFORMAT format, const wchar_t* fileName, const void* key,
                                uint32_t keyLength);
HRESULT Load4agFileToSurface(CSSurface* surface, SWagPictureSize* size, const wchar_t* fileName, uint32_t index,
                             bool create, int32_t x, int32_t y, D3DFORMAT format, const void* key,
                             uint32_t keyLength);
HRESULT Load4agContentToTextureWithLoader(CSTexture* texture, SWagPictureSize* size, HANDLE file, uint32_t index,
                                          bool create, int32_t x, int32_t y, D3DFORMAT format,
                                          const wchar_t* fileName, const void* key, uint32_t keyLength,
                                          IGaf004Loader* loader);
HRESULT Load4agContentToTexture(CSTexture* texture, SWagPictureSize* size, HANDLE file, uint32_t index, bool create,
                                int32_t x, int32_t y, D3DFORMAT format, const wchar_t* fileName, const void* key,
                                uint32_t keyLength);
HRESULT Load4agFileToTexture(CSTexture* texture, SWagPictureSize* size, const wchar_t* fileName, uint32_t index,
                             bool create, int32_t x, int32_t y, D3DFORMAT format, const void* key,
                             uint32_t keyLength);

// --- synchronous loads into Direct3D objects ---
HRESULT Load4agContentToD3DSurfaceWithLoader(IDirect3DSurface9* surface, SWagPictureSize* size, HANDLE file,
                                             uint32_t index, int32_t x, int32_t y, const void* key,
                                             uint32_t keyLength, IGaf004Loader* loader);
HRESULT Load4agContentToD3DSurface(IDirect3DSurface9* surface, SWagPictureSize* size, HANDLE file, uint32_t index,
                                   int32_t x, int32_t y, const wchar_t* fileName, const void* key,
                                   uint32_t keyLength);
HRESULT Load4agFileToD3DSurface(IDirect3DSurface9* surface, SWagPictureSize* size, const wchar_t* fileName,
                                uint32_t index, int32_t x, int32_t y, const void* key, uint32_t keyLength);
HRESULT Load4agContentToD3DTextureWithLoader(IDirect3DTexture9* texture, SWagPictureSize* size, HANDLE file,
                                             uint32_t index, int32_t x, int32_t y, const void* key,
                                             uint32_t keyLength, IGaf004Loader* loader);
HRESULT Load4agContentToD3DTexture(IDirect3DTexture9* texture, SWagPictureSize* size, HANDLE file, uint32_t index,
                                   int32_t x, int32_t y, const wchar_t* fileName, const void* key,
                                   uint32_t keyLength);
HRESULT Load4agFileToD3DTexture(IDirect3DTexture9* texture, SWagPictureSize* size, const wchar_t* fileName,
                                uint32_t index, int32_t x, int32_t y, const void* key, uint32_t keyLength);

// --- every content of a container into its own texture ---
class CSTextureArray : public CDebugHierarchy {
public:
    CSTextureArray() = default;
    ~CSTextureArray() override;
    // m_textures is a raw pointer, so a member-wise copy would leave two objects pointing at the
    // same textures. Copying is therefore ruled out at compile time.
    CSTextureArray(const CSTextureArray&) = delete;
    CSTextureArray& operator=(const CSTextureArray&) = delete;

    HRESULT Allocate(uint32_t count);
    void Release();
    HRESULT LoadFromHandle(HANDLE file, const wchar_t* fileName, WagCancelFn cancel, void* user);
    HRESULT LoadFromFile(IRFile* file, const wchar_t* fileName, WagCancelFn cancel, void* user);
    HRESULT LoadFile(const wchar_t* fileName, WagCancelFn cancel, void* user);
    HRESULT LoadTexture(IGaf004Loader* loader, uint32_t index, WagCancelFn cancel, void* user);
    uint32_t GetCount() const { return m_count; }
    CSTexture* GetTexture(uint32_t index);
    CSTexture* GetTextureAt(uint32_t index);

private:
    HRESULT LoadWithin(HANDLE file, uint64_t length, const wchar_t* fileName, WagCancelFn cancel, void* user);

    // Null together with a count of 0 is the empty state a new object starts in. The pointer
    // carries no length, so m_count has to change with it.
    CSTexture* m_textures = nullptr;
    uint32_t m_count = 0;
};

// --- numbered picture files ---
void GetBgWagFileName(wchar_t* out, size_t capacity, uint32_t* index, uint32_t id);
void GetBgWagFilePath(wchar_t* out, size_t capacity, uint32_t* index, uint32_t id);
void GetBuWagFileName(wchar_t* out, size_t capacity, uint32_t* index, uint32_t id);
void GetBuWagFilePath(wchar_t* out, size_t capacity, uint32_t* index, uint32_t id);
HRESULT LoadBgPicture(CSTexture* texture, uint32_t id, bool create, SWagPictureSize* size, CUlMosaicArea* mosaic,
                      uint32_t* jobId);
HRESULT LoadBuPicture(CSTexture* texture, uint32_t id, bool create, SWagPictureSize* size, CUlMosaicArea* mosaic,
                      uint32_t* jobId);
HRESULT LoadBgPictureToSurface(CSSurface* surface, uint32_t id, bool create, SWagPictureSize* size,
                               CUlMosaicArea* mosaic, uint32_t* jobId);
HRESULT LoadBuPictureToSurface(CSSurface* surface, uint32_t id, bool create, SWagPictureSize* size,
                               CUlMosaicArea* mosaic, uint32_t* jobId);
HRESULT LoadFaPicture(CSTexture* texture, uint32_t number, bool create, SWagPictureSize* size, uint32_t* jobId);
bool GetBgPictureSize(uint32_t number, SWagPictureSize* size);
bool GetBuPictureSize(uint32_t number, bool centreRequired, SWagPictureSize* size);

// --- picture load jobs ---
template <class TTarget>
class CThreadJob_Load4agFor : public IThreadJob {
public:
    CThreadJob_Load4agFor() = default;
    // Runs whether or not Run was ever called, so a job thrown away while still waiting goes
    // through the same handle clean-up as a finished one.
    ~CThreadJob_Load4agFor() override { CloseOwnedHandle(); }
    // The body is not in this header, so using the template with a new TTarget also needs an
    // instantiation where the definition is visible, or the program will not link.
    int32_t Run(IThreadJobHandlerInterface* handler) override;
    // Sets the flag and returns at once without waiting for the load to stop. The target must
    // therefore not be released merely because this call has come back.
    void RequestCancel() override { m_cancel = 1; }
    HRESULT GetDescription(wchar_t* buffer, size_t length) override;

    // Target and size are kept as bare pointers without a reference count, so both objects must
    // stay alive for as long as the job may use them.
    TTarget* m_target = nullptr;
    SWagPictureSize* m_size = nullptr;
    // INVALID_HANDLE_VALUE, not null, stands for no file, matching what CreateFile returns on
    // failure. Tests on this field have to use the same value.
    HANDLE m_file = INVALID_HANDLE_VALUE;
    uint32_t m_index = 0;
    bool m_create = false;
    int32_t m_x = 0;
    int32_t m_y = 0;
    D3DFORMAT m_format = D3DFMT_UNKNOWN;
    // The text is stored inside the job, so it does not depend on a caller's string that may be
    // gone when the worker gets to it.
    wchar_t m_fileName[WAG_NAME_CHARS] = {};
    // Held inside the job like the name. m_keyLength says how many of these bytes count and must
    // not exceed WAG_KEY_MAX.
    uint8_t m_key[WAG_KEY_MAX] = {};
    uint32_t m_keyLength = 0;
    // False unless set, so by default the handle remains the caller's to close and has to stay
    // open while the job needs it.
    bool m_ownsHandle = false;
    // Written by the thread that cancels and read by the one that loads. volatile keeps the
    // compiler from holding an old value in a register, and within this class the flag only goes
    // from 0 to 1.
    volatile uint8_t m_cancel = 0;

private:
    void CloseOwnedHandle();
};

// A class of its own rather than an alias, so it can be forward declared by name and told apart by
// run-time type.
class CThreadJob_Load4agForSSurface : public CThreadJob_Load4agFor<CSSurface> {};
class CThreadJob_Load4agForSTexture : public CThreadJob_Load4agFor<CSTexture> {};

// Bundles several pictures into one job, each with its own target, position, format and key. A
// single cancel flag covers the whole list, so one entry cannot be cancelled on its own.
template <class TTarget>
class CThreadJob_Load4agForList : public IThreadJob {
public:
    // Names and key are arrays inside the entry, so it can be copied freely when the vector grows.
    // This makes entries large: with 2-byte characters the two names alone take 2 x 261 x 2 = 1044
    // bytes. Target and Size remain plain pointers to objects that must outlive the job.
    struct SEntry {
        TTarget* Target;
        SWagPictureSize* Size;
        wchar_t ArchiveName[WAG_NAME_CHARS];
        uint32_t Index;
        bool Create;
        int32_t X;
        int32_t Y;
        D3DFORMAT Format;
        wchar_t FileName[WAG_NAME_CHARS];
        uint8_t Key[WAG_KEY_MAX];
        uint32_t KeyLength;
    };
    // The class has no lock around its entries, so the list has to be complete before the job is
    // handed to the worker.
    HRESULT Add(TTarget* target, SWagPictureSize* size, const wchar_t* archiveName, uint32_t index, bool create,
                int32_t x, int32_t y, D3DFORMAT format, const wchar_t* fileName, const void* key,
                uint32_t keyLength);
    int32_t Run(IThreadJobHandlerInterface* handler) override;
    void RequestCancel() override { m_cancel = 1; }
    HRESULT GetDescription(wchar_t* buffer, size_t length) override;
    size_t GetCount() const { return m_entries.size(); }

private:
    std::vector<SEntry> m_entries;
    volatile uint8_t m_cancel = 0;
};

class CThreadJob_Load4agForSSurfaceList : public CThreadJob_Load4agForList<CSSurface> {};
class CThreadJob_Load4agForSTextureList : public CThreadJob_Load4agForList<CSTexture> {};

// The load may still be going on after the return, so texture and size must stay valid until the
// job has ended. The same holds for the other Async functions.
HRESULT Load4agContentToTextureAsync(CSTexture* texture, SWagPictureSize* size, HANDLE file, uint32_t index,
                                     bool create, int32_t x, int32_t y, D3DFORMAT format, const wchar_t* fileName,
                                     const void* key, uint32_t keyLength, uint32_t* jobId, uint32_t timeLimit);
HRESULT Load4agFileToTextureAsync(CSTexture* texture, SWagPictureSize* size, const wchar_t* fileName, uint32_t index,
                                  bool create, int32_t x, int32_t y, D3DFORMAT format, const void* key,
                                  uint32_t keyLength, uint32_t* jobId, uint32_t timeLimit);
HRESULT Load4agContentToSurfaceAsync(CSSurface* surface, SWagPictureSize* size, HANDLE file, uint32_t index,
                                     bool create, int32_t x, int32_t y, D3DFORMAT format, const wchar_t* fileName,
                                     const void* key, uint32_t keyLength, uint32_t* jobId, uint32_t timeLimit);
HRESULT Load4agFileToSurfaceAsync(CSSurface* surface, SWagPictureSize* size, const wchar_t* fileName, uint32_t index,
                                  bool create, int32_t x, int32_t y, D3DFORMAT format, const void* key,
                                  uint32_t keyLength, uint32_t* jobId, uint32_t timeLimit);

// --- content information ---
HRESULT GetWagPictureSize(HANDLE file, const wchar_t* fileName, uint32_t index, SWagPictureSize* size);
// Resolves the name through BuildDataFilePath and opens the file for this one question. For
// several questions about one container, open it once and use the handle version.
HRESULT GetWagFilePictureSize(const wchar_t* fileName, uint32_t index, SWagPictureSize* size);
// With wholeName false only the part of the stored name after its last slash or backslash is
// compared, so "b.bmp" finds "a\b.bmp"; with true it does not. Case is ignored, the first match
// wins, and index is written only on a match.
HRESULT Find4agContentByName(uint32_t* index, HANDLE file, const wchar_t* fileName, const wchar_t* wanted,
                             bool wholeName, const void* key, uint32_t keyLength);
HRESULT Find4agFileContentByName(uint32_t* index, const wchar_t* fileName, const wchar_t* wanted, bool wholeName,
                                 const void* key, uint32_t keyLength);
// name must have room for WAG_NAME_CHARS characters, since no capacity is passed. Counting index
// up from 0 until E_WAG_NO_MORE visits every content; one without a name gives E_FAIL, which is
// not the end of the walk.
HRESULT ReadWagContentName(HANDLE file, const wchar_t* fileName, uint32_t index, wchar_t* name);
HRESULT ReadWagFileContentName(const wchar_t* fileName, uint32_t index, wchar_t* name);
// E_CONTENT_NOT_FOUND means that the picture has no centre point, and the caller should expect it.
// Damage gives a different code, and point is written only on success.
HRESULT Read4agCenterPointFromHandle(POINT* point, HANDLE file, const wchar_t* fileName, uint32_t index,
                                     const void* key, uint32_t keyLength);
HRESULT Read4agCenterPoint(POINT* point, const wchar_t* fileName, uint32_t index, const void* key,
                           uint32_t keyLength);
// Reads the trailer from the very end of a file instead of from a content inside a container. Here
// a trailer is required, so its absence counts as damaged data.
HRESULT ReadCenterTrailer(POINT* point, IRFile* file);

// Keeps the contents in container order, so a position in the list is also the content's index in
// the container. Searches go through the list from the front.
class C4agContentsInfo {
public:
    // Name is empty for a content that has none; the entry is still kept so that positions do not
    // shift.
    struct SEntry {
        uint32_t Index;
        std::wstring Name;
        uint32_t Width;
        uint32_t Height;
    };
    C4agContentsInfo() = default;
    virtual ~C4agContentsInfo() { Clear(); }
    // Opens path exactly as given, without BuildDataFilePath, unlike the File functions above.
    HRESULT Load(const wchar_t* path, const void* key, uint32_t keyLength);
    // Replaces the previous list. A failure on the way leaves the entries read so far, so go by
    // the result and not by GetCount.
    HRESULT LoadFromHandle(HANDLE file, const wchar_t* fileName, const void* key, uint32_t keyLength);
    uint32_t GetCount() const { return static_cast<uint32_t>(m_entries.size()); }
    // The pointer leads into the vector and becomes invalid with the next load, Clear or the end
    // of the object.
    const SEntry* GetEntry(uint32_t index) const;
    const SEntry* FindByName(const wchar_t* name, bool wholeName) const;
    int32_t IndexOfName(const wchar_t* name, bool wholeName) const;
    void Clear() { m_entries.clear(); }

private:
    std::vector<SEntry> m_entries;
};

// Holds one container's contents as records that can be looked up by number or by name. Both maps
// point to the same records, and m_owned alone is responsible for deleting them.
class C4agContentsInfo2 {
public:
    struct SRecord {
        // firstId plus the content's index: with firstId 100, three contents get 100, 101 and 102.
        uint32_t Id;
        uint32_t Index;
        std::wstring FileName;
        std::wstring ContentName;
        uint32_t Width;
        uint32_t Height;
    };
    C4agContentsInfo2() = default;
    virtual ~C4agContentsInfo2() { Clear(); }
    HRESULT Load(const wchar_t* path, const void* key, uint32_t keyLength, uint32_t firstId);
    HRESULT LoadFromHandle(HANDLE file, const wchar_t* fileName, const void* key, uint32_t keyLength,
                           uint32_t firstId);
    // Counts the ids because they are unique, while equal names share one place in m_byName. Five
    // contents of which two have the same name give 5 here but 4 names.
    uint32_t GetCount() const { return static_cast<uint32_t>(m_byId.size()); }
    const SRecord* FindById(uint32_t id) const;
    const SRecord* FindByName(const wchar_t* name) const;
    void Clear();

private:
    std::map<uint32_t, SRecord*> m_byId;
    std::map<std::wstring, SRecord*> m_byName;
    std::vector<SRecord*> m_owned;
};
