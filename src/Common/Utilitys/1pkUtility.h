// 1PK picture packs: equally sized pictures (contents) with optional names, stored as one PNG
// per level of detail in which the contents are stacked top to bottom. The reader parses the
// header and names; the loader decodes one level straight into one system-memory texture per
// content, at once or as a worker job. The layout is described in 1pkFormat.h.
#pragma once
#include <windows.h>
#include <d3d9.h>
#include <cstdint>
#include <string>
#include <vector>

#include "Lib/app/File.h"
#include "Lib/app/ThreadWorker.h"
#include "Lib/user/wag/PixelBuffer.h"
#include "Lib/user/wag/WagCodec.h"

class CSTexture;

// The parsed header of a pack.
struct S1PKInfo {
    uint32_t Type;
    uint64_t DataOffset;  // level 0's picture
    uint32_t Width;       // content size at level 0
    uint32_t Height;
    uint32_t Count;
    uint32_t LevelCount;
    uint32_t LevelOffsets[4];  // type 0: the computed data offset in the first
    uint32_t NameCapacity;     // UTF-16 units
};

// The content names of one pack, by content number.
class CS1PKContentNameList {
public:
    HRESULT Resize(uint32_t count);
    void Clear();
    HRESULT SetName(uint32_t index, const wchar_t* text);
    const wchar_t* GetName(uint32_t index) const;
    int32_t Find(const wchar_t* name) const;        // linear
    int32_t FindSorted(const wchar_t* name) const;  // binary search over a list sorted by CompareName
    uint32_t GetCount() const { return static_cast<uint32_t>(m_names.size()); }

    // Case-insensitive comparison under the system default locale: <0, 0 or >0.
    static int CompareName(const wchar_t* a, const wchar_t* b);

private:
    std::vector<std::wstring> m_names;
};

HRESULT Read1PKHeader(IRFile* source, S1PKInfo* info, CS1PKContentNameList* names);
HRESULT Get1PKLevelInfo(const S1PKInfo* info, uint32_t level, uint64_t* offset, uint32_t* width, uint32_t* height);

// textures: one per content (the info's count); null entries are skipped. format: the texture
// format for re-created textures (0: the start-up texture format).
HRESULT Load1PKToTextures(IRFile* source, const S1PKInfo* info, uint32_t level, CSTexture** textures, bool recreate,
                          D3DFORMAT format, WagCancelFn cancel, void* cancelData);
HRESULT Load1PKToTexturesTop(IRFile* source, const S1PKInfo* info, CSTexture** textures, bool recreate,
                             D3DFORMAT format, WagCancelFn cancel, void* cancelData);
HRESULT Load1PKToTexturesAsync(IRFile* source, const S1PKInfo* info, uint32_t level, CSTexture** textures,
                               bool recreate, uint32_t* jobId);
HRESULT Load1PKToTexturesAsyncTop(IRFile* source, const S1PKInfo* info, CSTexture** textures, bool recreate,
                                  uint32_t* jobId);

// The textures of one load, locked between Prepare and Release, with a description of each.
class C1PKImageLoadWork {
public:
    C1PKImageLoadWork() = default;
    ~C1PKImageLoadWork() { Release(); }
    C1PKImageLoadWork(const C1PKImageLoadWork&) = delete;
    C1PKImageLoadWork& operator=(const C1PKImageLoadWork&) = delete;

    HRESULT Prepare(uint32_t count, CSTexture** textures);
    void Release();
    SPixelBufferDesc* GetDescs() { return m_descs; }
    uint32_t GetCount() const { return m_count; }

private:
    SPixelBufferDesc* m_descs = nullptr;
    CSTexture** m_locked = nullptr;
    uint32_t m_count = 0;
};

// Loads one level of a pack on the worker thread. The job reads through its own window on the
// pack and keeps copies of the info and of the texture pointers, not the textures.
class CThreadJob_Load1PKForSTexture : public IThreadJob {
public:
    CThreadJob_Load1PKForSTexture() = default;
    ~CThreadJob_Load1PKForSTexture() override;
    int32_t Run(IThreadJobHandlerInterface* handler) override;
    void RequestCancel() override { m_cancel = 1; }
    HRESULT GetDescription(wchar_t* buffer, size_t length) override;

    HRESULT Prepare(IRFile* source, const S1PKInfo* info, uint32_t level, CSTexture** textures, bool recreate,
                    D3DFORMAT format);

private:
    std::vector<CSTexture*> m_textures;
    S1PKInfo m_info{};
    uint32_t m_level = 0;
    CPartialFile m_window;
    bool m_recreate = false;
    D3DFORMAT m_format = D3DFMT_UNKNOWN;
    volatile uint8_t m_cancel = 0;
};
