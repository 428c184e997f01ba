// Scene textures: one picture of a picture container turned into a device texture that a task
// can draw. CPlxYUTexture loads the picture into a system-memory texture, at once or as a job of
// the worker, then creates or refreshes a device texture of the same edge from it (also after
// the device was lost). CPlxTextureCache keeps a set of them by picture name and loads them all
// from one container.
//
// Life of a texture: empty, loading (a worker job pending), loaded (picture in the system
// texture), uploaded (device texture present and filled). Release returns it to empty.
#pragma once
#include <windows.h>
#include <d3d9.h>
#include <cstdint>
#include <map>
#include <string>

#include "Common/DirectGraphics/Texture.h"

class CPlxTexture {
public:
    virtual ~CPlxTexture() = default;
    // The Direct3D texture to draw with; none in the base.
    virtual IDirect3DTexture9* GetTexture() { return nullptr; }
};

constexpr uint32_t kPlxTextureNameChars = 128;
constexpr uint32_t kPlxJobNone = 0xFFFFFFFFu;

class CPlxYUTexture : public CPlxTexture {
public:
    CPlxYUTexture();
    // Destroys the system texture only; owners call Release first.
    ~CPlxYUTexture() override;
    CPlxYUTexture(const CPlxYUTexture&) = delete;
    CPlxYUTexture& operator=(const CPlxYUTexture&) = delete;

    IDirect3DTexture9* GetTexture() override;

    // Synchronous loads: by content number from a container in an archive, and by picture
    // name (archive may be null: the container name is then a path).
    HRESULT LoadFromArchive(const wchar_t* archive, const wchar_t* container, uint32_t number);
    HRESULT LoadFromFile(const wchar_t* archive, const wchar_t* container, const wchar_t* picture);
    HRESULT LoadFromHandle(HANDLE file, uint64_t start, const wchar_t* container, const wchar_t* picture);
    // The same as jobs of the worker (the job reads its own duplicate of the handle).
    HRESULT LoadFromHandleAsync(HANDLE file, uint64_t start, const wchar_t* container, const wchar_t* picture);
    HRESULT LoadFromFileAsync(const wchar_t* archive, const wchar_t* container, const wchar_t* picture);
    HRESULT LoadFromArchiveAsync(const wchar_t* archive, const wchar_t* container, uint32_t number);

    // 1 when the picture is ready to be uploaded, else 0; *hr tells a failure apart.
    int32_t PollLoad(HRESULT* hr);
    // 1 while the picture is not ready, 0 when the device texture holds it, or a failure.
    HRESULT UpdateTexture();
    void Release();

    void ReleaseDeviceTextureNow();
    void RequestDeviceTextureRelease();
    bool NeedsUpdate() const;

    const wchar_t* GetName() const { return m_name; }
    bool IsStarted() const { return m_started != 0; }
    bool IsJobPending() const { return m_jobId != kPlxJobNone; }
    bool HasPicture() const { return m_source.GetTexture() != nullptr; }
    CVTexture* GetDeviceTexture() const { return m_texture; }
    CSTexture* GetSystemTexture() { return &m_source; }

private:
    void SetName(const wchar_t* name);
    HRESULT FindPicture(HANDLE file, uint64_t start, const wchar_t* container, const wchar_t* picture, uint8_t* key,
                        uint32_t* keyLength, uint32_t* index);
    void ReleaseDeviceTexture();
    void CloseKeptHandle();

    wchar_t m_name[kPlxTextureNameChars];
    int32_t m_started = 0;
    uint32_t m_jobId = kPlxJobNone;
    HANDLE m_file = INVALID_HANDLE_VALUE;
    CSTexture m_source;
    CVTexture* m_texture = nullptr;
    uint32_t m_generation = 0;  // the device generation m_texture was made in
};

constexpr uint32_t kPlxNameChars = 260;

// The millisecond clock of the bulk load's time budget (QueryPerformanceCounter); tests may
// step it. Null restores the default.
using PlxClockFn = uint64_t (*)();
void SetPlxClock(PlxClockFn clock);

struct SPlxNameEntry {
    wchar_t Name[kPlxNameChars];
    CPlxYUTexture* Texture;
};

// Picture names (file name and extension) in ordinal order, each with its texture or null.
class CPlxNameList {
public:
    CPlxNameList() = default;
    ~CPlxNameList() { Clear(); }
    CPlxNameList(const CPlxNameList&) = delete;
    CPlxNameList& operator=(const CPlxNameList&) = delete;

    HRESULT Register(const wchar_t* path, CPlxYUTexture* texture);
    SPlxNameEntry* Find(const wchar_t* name);
    SPlxNameEntry* Peek(const wchar_t* name) const;
    SPlxNameEntry* FindContaining(const wchar_t* text);
    SPlxNameEntry* GetAt(uint32_t n);
    SPlxNameEntry* Next();
    SPlxNameEntry* Current() const;
    SPlxNameEntry* FindA(const char* name);
    SPlxNameEntry* FindContainingA(const char* text);
    SPlxNameEntry* PeekA(const char* name) const;
    void Clear();
    uint32_t GetCount() const { return static_cast<uint32_t>(m_entries.size()); }

private:
    using Map = std::map<std::wstring, SPlxNameEntry*>;
    Map m_entries;
    Map::iterator m_cursor = m_entries.end();
};

class CPlxTextureCache {
public:
    CPlxTextureCache();
    ~CPlxTextureCache();
    CPlxTextureCache(const CPlxTextureCache&) = delete;
    CPlxTextureCache& operator=(const CPlxTextureCache&) = delete;

    HRESULT AddName(const wchar_t* picture, bool withTexture);
    HRESULT AddNamesFrom(CPlxNameList* other);
    HRESULT LoadAll(const wchar_t* archive, const wchar_t* container);
    // Queues the loads of the textures not yet started; with a budget (ms, 0 or less for
    // none) it stops once the budget is used up and returns 1 (call again for the rest).
    HRESULT LoadAllAsync(const wchar_t* archive, const wchar_t* container, int32_t budgetMs);
    bool PollAll(HRESULT* hr);
    HRESULT UpdateAll();
    CPlxYUTexture* GetTexture(const wchar_t* name);
    void ReleaseAll();
    void ReleaseDeviceTexturesNow();
    void RequestDeviceTextureRelease();

    void SetArchiveName(const wchar_t* name);
    void SetContainerName(const wchar_t* name);
    const wchar_t* GetArchiveName() const { return m_archive; }
    const wchar_t* GetContainerName() const { return m_container; }
    CPlxNameList& GetNames() { return m_names; }

private:
    wchar_t m_archive[MAX_PATH];
    wchar_t m_container[MAX_PATH];
    CPlxNameList m_names;
};
