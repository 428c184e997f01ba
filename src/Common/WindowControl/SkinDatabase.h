// The program's window skins: every named skin of the definition file "skin" (text ".dtax" or
// compiled ".bin"), the pictures of their image sets decoded once into system-memory textures,
// the job that loads both on the worker thread at start-up, and the device textures a window
// binds to those pictures.
#pragma once
#include <windows.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Common/WindowControl/SkinInfo.h"
#include "Lib/app/Hierarchy.h"
#include "Lib/app/ThreadWorker.h"
#include "Lib/user/DefFileFormA.h"

class CGraphics;
class CSTexture;
class CVTexture;
class IGaf004Loader;

namespace AdvWindow {

struct SSkinParseState;

// Raised when a skin cannot be copied (only when memory runs out); the reading catches it and
// fails with E_OUTOFMEMORY.
class CSkinCopyError : public std::runtime_error {
public:
    CSkinCopyError() : std::runtime_error("copy faild") {}
};

class CSkinDatabase {
public:
    class CSkinData : public CSkinInfo {
    public:
        explicit CSkinData(const CSkinInfo& source);
        explicit CSkinData(const CSkinData& source);
        const wchar_t* GetName() const { return m_name; }
        HRESULT SetName(const wchar_t* name);

    private:
        wchar_t m_name[kSkinNameChars + 1];
    };

    CSkinDatabase();
    virtual ~CSkinDatabase();
    CSkinDatabase(const CSkinDatabase&) = delete;
    CSkinDatabase& operator=(const CSkinDatabase&) = delete;

    HRESULT ReadFromHandle(HANDLE file, uint32_t size, bool binary);
    HRESULT ReadFromFile(const wchar_t* path, bool binary);
    HRESULT ReadFromMemory(const void* data, uint32_t size, bool binary);
    void Clear();
    CSkinInfo* AddSkin(const wchar_t* name, int32_t* index);
    int32_t FindSkin(const wchar_t* name, CSkinInfo** skin) const;
    CSkinInfo* GetSkin(uint32_t index) const;
    uint32_t GetSkinCount() const { return static_cast<uint32_t>(m_skins.size()); }
    int32_t AddImageSet(const wchar_t* name);
    int32_t FindImageSet(const wchar_t* name) const;
    const wchar_t* GetImageSetName(uint32_t index) const;
    uint32_t GetImageSetCount() const { return static_cast<uint32_t>(m_imageSets.size()); }
    const wchar_t* GetSkinName(uint32_t index) const;

private:
    template <class TRead>
    HRESULT ReadWith(TRead read);

    std::vector<CSkinData*> m_skins;
    std::vector<std::wstring> m_imageSets;
    CSkinInfo m_default;
    SSkinParseState* m_state = nullptr;
};

// Every stored value of every skin as text, one line a record (tools and checks compare two
// readings with it).
std::wstring DescribeSkins(const CSkinDatabase& database);

// The skin statement table of the definition format (its root holds only "Skin").
const DefKeyword* GetSkinStatementTable();

// Name lookups of the definition format: the value, or -1 for a null or unknown name.
int32_t LookupSkinFontFace(const wchar_t* name);
int32_t LookupSkinFontWeight(const wchar_t* name);
int32_t LookupSkinCharAlign(const wchar_t* name);
int32_t LookupSkinOption(const wchar_t* name);
int32_t LookupSkinWaitIconOption(const wchar_t* name);
int64_t LookupSkinWaitIconKind(const wchar_t* name);  // -1, or 0..6 with bit 31 for the hidden bank
int32_t LookupSkinOpacity(const wchar_t* name);
int32_t LookupSkinBlend(const wchar_t* name);
int32_t LookupSkinOrigin(const wchar_t* name);
int32_t LookupSkinHSizing(const wchar_t* name);
int32_t LookupSkinVSizing(const wchar_t* name);

// The pictures of one image set.
class CSkinImageList : public CDebugHierarchy {
public:
    CSkinImageList() = default;
    ~CSkinImageList() override;
    CSkinImageList(const CSkinImageList&) = delete;
    CSkinImageList& operator=(const CSkinImageList&) = delete;

    // The container at the handle's position, held to length bytes (0: to the file's end).
    HRESULT Load(CGraphics* graphics, IGaf004Loader* loader, HANDLE file, uint64_t length, const wchar_t* name,
                 int (*cancel)(void*), void* cancelData);
    HRESULT LoadFile(CGraphics* graphics, IGaf004Loader* loader, const wchar_t* path, int (*cancel)(void*),
                     void* cancelData);
    HRESULT GetImage(uint32_t index, CSTexture** out) const;
    uint32_t GetCount() const { return m_count; }
    bool IsLoaded() const { return m_graphics != nullptr; }
    void Clear();

private:
    CSTexture* m_textures = nullptr;
    uint32_t m_count = 0;
    CGraphics* m_graphics = nullptr;
};

// The device textures of one skin for one user, bound to an image list's pictures.
class CSkinVTextureList : public CDebugHierarchy {
public:
    CSkinVTextureList() = default;
    ~CSkinVTextureList() override;
    CSkinVTextureList(const CSkinVTextureList&) = delete;
    CSkinVTextureList& operator=(const CSkinVTextureList&) = delete;

    HRESULT Create(CGraphics* graphics, uint32_t count, const uint32_t* edges);
    void Release();
    HRESULT BindImages(const CSkinImageList* images);
    void UnbindImages();
    uint32_t GetCount() const { return m_count; }
    HRESULT GetTexture(uint32_t index, CVTexture** out) const;
    CVTexture* FindTexture(uint32_t index) const;  // null without a live texture there, silently
    HRESULT Upload(bool markDirty);
    HRESULT RequestTemporaryRelease();
    HRESULT RestoreTemporaryRelease();
    HRESULT TemporaryRelease();
    // True when a texture of the list has been let go by a temporary release.
    bool IsTemporarilyReleased() const;
    // Changes whenever the textures are made or released: a texture taken from the list
    // before is not the list's any more.
    uint32_t GetContents() const { return m_contents; }
    // Tells holders of a texture whether the list still exists (see CSkinTextureRef).
    std::weak_ptr<const CSkinVTextureList*> GetLifetime() const { return m_lifetime; }

private:
    bool HasLiveTextures() const;
    template <class TOp>
    HRESULT ForEachTexture(TOp op);

    CVTexture** m_textures = nullptr;
    uint32_t m_count = 0;
    CGraphics* m_graphics = nullptr;
    uint32_t m_generation = 0;  // of the graphics object when the textures were made
    uint32_t m_contents = 0;
    std::shared_ptr<const CSkinVTextureList*> m_lifetime = std::make_shared<const CSkinVTextureList*>(this);
};

// One texture of a skin texture list, held by something that may outlive the list: it is
// looked up again on use and is none once the list is gone or remade.
class CSkinTextureRef {
public:
    void Set(const CSkinVTextureList* list, uint32_t index);
    void Clear() { *this = CSkinTextureRef(); }
    CVTexture* Get() const;

private:
    std::weak_ptr<const CSkinVTextureList*> m_list;
    uint32_t m_index = 0;
    uint32_t m_contents = 0;
};

// Reads the skin definition and loads every image set, on the worker thread.
class CThreadJob_WindowSkinInit : public IThreadJob {
public:
    int32_t Run(IThreadJobHandlerInterface* handler) override;
    void RequestCancel() override { m_cancel = true; }

private:
    int32_t RunSteps(IThreadJobHandlerInterface* handler);
    volatile bool m_cancel = false;
};

void SetSkinCopyFaultForTest(bool fail);  // the next skin copies fail as when memory runs out

}  // namespace AdvWindow

// Module functions (main thread, except what the job runs).
HRESULT StartWindowSkinInit(uint32_t* jobId);
void ReleaseWindowSkins();
bool IsWindowSkinLoaded();
AdvWindow::CSkinDatabase* GetSkinDatabase();
AdvWindow::CSkinInfo* GetSkinByIndex(uint32_t index);
AdvWindow::CSkinInfo* GetSkinByName(const wchar_t* name);
int32_t GetSkinIndex(const wchar_t* name);
const wchar_t* GetSkinName(uint32_t index);
AdvWindow::CSkinImageList* GetSkinImageList(const wchar_t* imageSetName);
const wchar_t* GetSkinEmptyName();
// One log line naming every loaded skin and image set (start-up).
void LogLoadedWindowSkins();
