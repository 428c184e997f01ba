// Glyph textures: character planes packed in rows into square system-memory textures bound
// to device textures, a set of such textures shared by the text fields attached to it (the
// whole set is re-packed whenever anything in a field changes), and the per-field quad
// batcher that draws each character's shadow, outline and text layers.
#pragma once
#include <windows.h>
#include <d3d9.h>

#include <cstdint>
#include <list>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/TextControl/DrawText.h"
#include "Lib/app/Hierarchy.h"

class CTextField;

constexpr HRESULT E_GLYPH_NO_ROOM = static_cast<HRESULT>(0x80070103);  // HRESULT_FROM_WIN32(ERROR_NO_MORE_ITEMS)
// The texture index of a character whose glyph found no room in its set: it is not drawn.
constexpr uint32_t kGlyphNotPacked = 0xFFFFFFFF;

// A character's pack request with the place of its block.
struct SCharDrawRecord {
    SPackRequest Request;
    uint32_t TextureIndex;
    int32_t BlockX;
    int32_t BlockY;
};

class CTextFieldCharTexture : public virtual CDebugHierarchy {
public:
    CTextFieldCharTexture();
    ~CTextFieldCharTexture() override;
    CTextFieldCharTexture(const CTextFieldCharTexture&) = delete;
    CTextFieldCharTexture& operator=(const CTextFieldCharTexture&) = delete;

    HRESULT Create(CGraphics* graphics, UINT edge);
    void Release();
    bool Fits(int32_t width, int32_t height) const;
    bool FindSpot(int32_t width, int32_t height, int32_t* x, int32_t* y) const;
    bool FitsChar(CTextCharaImage* image);
    HRESULT Pack(const SPackRequest* request, int32_t* x, int32_t* y);
    HRESULT PackChar(CTextCharaImage* image, int32_t* x, int32_t* y);
    // Copies the system-memory texture to the device texture; without markAllDirty, only
    // when a block was copied in since the last upload.
    HRESULT Upload(bool markAllDirty);
    void ResetPacking() { m_cursorX = m_rowY = m_nextRowY = 0; }
    // While a whole set is packed, the first block copied in locks level 0 and keeps it
    // locked, so that each further block is copied without a lock of its own; a texture that
    // receives no block is not locked at all (a lock waits for the device to finish with the
    // texture). EndPacking unlocks it (Upload does as well).
    void BeginPacking() { m_packing = true; }
    void EndPacking();

    CVTexture* GetDeviceTexture() const { return m_deviceTexture; }
    CSTexture* GetSystemTexture() { return &m_systemTexture; }
    UINT GetEdge() const { return m_systemTexture.GetEdge(); }

private:
    HRESULT CopyPlanes(const SPackRequest* request, int32_t x, int32_t y);

    CGraphics* m_graphics;
    CVTexture* m_deviceTexture;
    CSTexture m_systemTexture;
    int32_t m_cursorX;
    int32_t m_rowY;
    int32_t m_nextRowY;
    uint8_t* m_lockedBits;  // level 0 while packing, else null
    int m_lockedPitch;
    bool m_packing;  // between BeginPacking and EndPacking
    bool m_written;  // a block was copied in since the last upload
    // The pixel layout of the texture's format, read at Create.
    SPixelFormatInfo m_format;
    uint8_t m_alphaReduce;
    uint8_t m_alphaLow;
    uint32_t m_white;
};

class CTextFieldCharTextureBuffer : public virtual CDebugHierarchy {
public:
    CTextFieldCharTextureBuffer();
    ~CTextFieldCharTextureBuffer() override;
    CTextFieldCharTextureBuffer(const CTextFieldCharTextureBuffer&) = delete;
    CTextFieldCharTextureBuffer& operator=(const CTextFieldCharTextureBuffer&) = delete;

    HRESULT Create(CGraphics* graphics, uint32_t count, const UINT* edges);
    void Release();
    HRESULT AttachField(CTextField* field);
    HRESULT DetachField(CTextField* field);
    void MarkDirty() { m_dirty = true; }
    HRESULT Update();
    HRESULT PackGlyph(const SPackRequest* request, uint32_t* textureIndex, int32_t* x, int32_t* y);
    CVTexture* GetTexture(uint32_t index) const;
    HRESULT SuspendTextures();
    HRESULT RestoreTextures();
    HRESULT ReleaseTexturesNow();
    // True when a glyph texture has been let go by a temporary release.
    bool IsTemporarilyReleased() const;

    uint32_t GetTextureCount() const { return m_count; }
    CTextFieldCharTexture* GetGlyphTexture(uint32_t index) const { return index < m_count ? &m_textures[index] : nullptr; }
    bool IsDirty() const { return m_dirty; }
    bool IsBusy() const { return m_busy; }
    bool IsCreated() const { return m_created; }
    size_t GetFieldCount() const { return m_fields.size(); }
    // Writes every glyph texture's planes side by side into a PNG file for review.
    HRESULT DumpToPng(const wchar_t* path);

private:
    void DetachAll();
    void DeleteTextures();

    std::list<CTextField*> m_fields;
    CTextFieldCharTexture* m_textures;
    uint32_t m_count;
    uint32_t m_current;
    bool m_dirty;
    bool m_busy;
    bool m_created;
};

// One vertex of a glyph quad: XYZRHW | DIFFUSE | TEX1.
struct SGlyphVertex {
    float X, Y, Z, Rhw;
    D3DCOLOR Diffuse;
    float U, V;
};
static_assert(sizeof(SGlyphVertex) == 28, "glyph vertices are 28 bytes");
constexpr DWORD GLYPH_FVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

struct SGlyphBatch {
    uint16_t First;
    uint16_t End;
    CVTexture* Texture;
};

class CTextFieldCharRender {
public:
    CTextFieldCharRender();
    virtual ~CTextFieldCharRender();
    CTextFieldCharRender(const CTextFieldCharRender&) = delete;
    CTextFieldCharRender& operator=(const CTextFieldCharRender&) = delete;

    HRESULT Create(uint32_t charCapacity, uint32_t batchCapacity);
    void Release();
    void Reset();
    HRESULT AddChar(float x, float y, float pivotX, float pivotY, float scaleX, float scaleY, float angle,
                    CTextCharaImage* image, const SCharDrawRecord* record, CVTexture* texture, int32_t blockX,
                    int32_t blockY, uint32_t opacity);
    HRESULT Flush(CGraphics* graphics, const RECT* viewport);

    uint32_t GetCharCount() const { return m_charCount; }
    uint32_t GetVertexCount() const { return m_vertexCount; }
    uint32_t GetBatchCount() const { return m_batchCount; }
    const SGlyphVertex* GetVertices() const { return m_vertices; }
    const SGlyphBatch* GetBatches() const { return m_batches; }

private:
    HRESULT AddLayer(const int32_t* layer, float penX, float penY, float pivotX, float pivotY, float scaleX,
                     float scaleY, float angle, UINT edge, int32_t blockX, int32_t blockY, uint32_t color,
                     uint32_t alpha, uint32_t opacity);

    uint32_t m_charCapacity;
    uint32_t m_charCount;
    SGlyphVertex* m_vertices;
    uint32_t m_vertexCapacity;
    uint32_t m_vertexCount;
    SGlyphBatch* m_batches;
    uint32_t m_batchCapacity;
    uint32_t m_batchCount;
};
