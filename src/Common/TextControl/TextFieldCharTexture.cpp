/*
 * Packs glyph coverage planes into square lockable textures, copies these to device textures and
 * draws the glyphs as coloured quads. A packing pass starts in the set's Update: it empties all
 * textures, has each attached field prepare itself, and uploads what was written. Space for a
 * single glyph is never given back; it returns only when a pass repacks everything, which the
 * set's dirty mark triggers. For drawing, the renderer collects up to three layers per glyph,
 * groups neighbouring glyphs of one texture into a batch and sends the batches to the device in
 * Flush.
 */
#include "Common/TextControl/TextFieldCharTexture.h"

#include <d3dx9.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Common/DirectGraphics/Functor/GsBlendFunc_Normal.h"
#include "Common/TextControl/TextField.h"
#include "Lib/app/Report.h"
#include "Lib/blend/PixelBlend.h"
#include "Lib/user/wag/Png.h"

// ---- CTextFieldCharTexture ---------------------------------------------------------

CTextFieldCharTexture::CTextFieldCharTexture()
    : m_graphics(nullptr), m_deviceTexture(nullptr), m_cursorX(0), m_rowY(0), m_nextRowY(0), m_lockedBits(nullptr),
      m_lockedPitch(0), m_packing(false), m_written(false), m_format{}, m_alphaReduce(0), m_alphaLow(0), m_white(0) {}

CTextFieldCharTexture::~CTextFieldCharTexture() { Release(); }

// Builds in order: source texture, device texture, then the binding between them. Each failure
// undoes the steps before it, and the members are set only after the last one, so a failed call
// leaves the object empty. Earlier contents are lost in any case once the arguments pass the
// check.
HRESULT CTextFieldCharTexture::Create(CGraphics* graphics, UINT edge) {
    if (!graphics || edge == 0) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    Release();
    HRESULT hr = m_systemTexture.Create(graphics, edge, kFormatDefault);
    if (FAILED(hr)) return REPORT_HR(hr);
    CVTexture* texture = nullptr;
    // The device texture takes the format the source really has, not the one requested, so the two
    // agree.
    hr = graphics->CreateTexture(&texture, edge, 1, m_systemTexture.GetFormat(), false, L"");
    if (FAILED(hr)) {
        m_systemTexture.Release();
        return REPORT_HR(hr);
    }
    if (FAILED(hr = texture->BindSource(&m_systemTexture))) {
        graphics->ReleaseTexture(texture);
        m_systemTexture.Release();
        return REPORT_HR(hr);
    }
    m_graphics = graphics;
    m_deviceTexture = texture;
    m_written = true;  // the first upload fills the whole device texture
    ResetPacking();
    m_format = SPixelFormatInfo{};
    D3DSURFACE_DESC desc;
    if (SUCCEEDED(m_systemTexture.GetDesc(&desc)) && GetPixelFormatInfo(desc.Format, &m_format) &&
        m_format.AlphaMask && m_format.BytesPerPixel) {
        uint8_t reduce[3], low[3];
        const uint32_t masks[3] = {m_format.RedMask, m_format.GreenMask, m_format.BlueMask};
        m_white = 0;
        // Builds a texel with full red, green and blue and no alpha. For a 4-4-4-4 format the red
        // mask 0x0F00 gives reduce 4 and low 8, so 0xFF >> 4 << 8 is 0x0F00, and all three
        // channels together give 0x0FFF. Glyph colour comes from the vertices, so a packed glyph
        // can be drawn in any colour.
        for (int i = 0; i < 3; ++i) {
            PixelBlend::AnalyzeChannelMask(masks[i], m_format.BytesPerPixel, &reduce[i], &low[i], nullptr);
            m_white |= (static_cast<uint32_t>(0xFF >> reduce[i]) << low[i]) & masks[i];
        }
        PixelBlend::AnalyzeChannelMask(m_format.AlphaMask, m_format.BytesPerPixel, &m_alphaReduce, &m_alphaLow, nullptr);
    } else {
        m_format = SPixelFormatInfo{};  // planes cannot be copied: Pack reports E_FAIL
    }
    return S_OK;
}

// The packing lock must end while the source texture still exists, and the device texture goes
// back through the graphics object that made it, so m_graphics is cleared after that.
void CTextFieldCharTexture::Release() {
    EndPacking();
    if (m_deviceTexture && m_graphics) m_graphics->ReleaseTexture(m_deviceTexture);
    m_deviceTexture = nullptr;
    m_systemTexture.Release();
    m_graphics = nullptr;
    ResetPacking();
}

// Looks for room in the current row, else at the start of the next. With edge 256, cursor 240 and
// next row 30, a glyph 20 wide does not fit in the 16 left and goes to (0, 30). If the width fits
// but the height does not, the next row is not tried, as it lies no higher. Nothing is changed, so
// Fits foretells what Pack will do.
bool CTextFieldCharTexture::FindSpot(int32_t w, int32_t h, int32_t* x, int32_t* y) const {
    const int32_t edge = static_cast<int32_t>(m_systemTexture.GetEdge());
    int32_t bx, by;
    if (edge - m_cursorX >= w) {
        bx = m_cursorX;
        by = m_rowY;
    } else {
        if (edge < w) return false;
        bx = 0;
        by = m_nextRowY;
    }
    if (edge - by < h) return false;
    if (x) *x = bx;
    if (y) *y = by;
    return true;
}

bool CTextFieldCharTexture::Fits(int32_t w, int32_t h) const { return FindSpot(w, h, nullptr, nullptr); }

bool CTextFieldCharTexture::FitsChar(CTextCharaImage* image) {
    SPackRequest request;
    if (!image || !image->GetPackRequest(&request)) return false;
    return Fits(request.Width, request.Height);
}

// Without room this returns 1, a success code that FAILED does not catch, and leaves x and y
// untouched. Callers ask Fits first, as PackGlyph does, or compare with S_OK.
HRESULT CTextFieldCharTexture::Pack(const SPackRequest* request, int32_t* x, int32_t* y) {
    if (!request || !x || !y) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    int32_t bx = 0, by = 0;
    if (!FindSpot(request->Width, request->Height, &bx, &by)) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return 1;
    }
    // The cursor is put at the start of the spot before copying. If the copy fails, the next call
    // finds the same spot again and no space is lost.
    m_rowY = by;
    m_cursorX = bx;
    // An empty glyph copies nothing but still gets a position and S_OK, so callers need no special
    // case for it.
    if (request->Width > 0 && request->Height > 0) {
        HRESULT hr = CopyPlanes(request, bx, by);
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    m_cursorX = bx + request->Width;
    // The next row starts below the tallest glyph so far: heights 32 and then 20 in row 0 leave it
    // at 32.
    m_nextRowY = std::max(m_nextRowY, by + request->Height);
    *x = bx;
    *y = by;
    return S_OK;
}

HRESULT CTextFieldCharTexture::PackChar(CTextCharaImage* image, int32_t* x, int32_t* y) {
    SPackRequest request;
    if (!image || !image->GetPackRequest(&request)) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    return Pack(&request, x, y);
}

// Writes the request's planes side by side from the left edge of the block, each texel white with
// the coverage as alpha. The planes' widths together, and each plane's height, must stay within
// the request's Width and Height, since only that area is reserved and nothing is clipped here.
HRESULT CTextFieldCharTexture::CopyPlanes(const SPackRequest* request, int32_t x, int32_t y) {
    const SPixelFormatInfo& info = m_format;
    if (!info.AlphaMask || info.BytesPerPixel == 0) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_FAIL;
    }
    HRESULT hr;
    const uint32_t white = m_white;
    const uint8_t reduce[4] = {0, 0, 0, m_alphaReduce}, low[4] = {0, 0, 0, m_alphaLow};
    RECT area = {x, y, x + request->Width, y + request->Height};
    void* bits = nullptr;
    int pitch = 0;
    // In a packing pass the first glyph locks the whole texture, and the lock stays until
    // EndPacking, which saves a lock per glyph. Textures that receive no glyph are not locked at
    // all.
    if (m_packing && !m_lockedBits) {
        void* level = nullptr;
        if (SUCCEEDED(m_systemTexture.Lock(0, nullptr, 0, &level, &m_lockedPitch)))
            m_lockedBits = static_cast<uint8_t*>(level);  // else this block locks its own rectangle
    }
    m_written = true;
    // A lock of its own returns the address of the rectangle's corner, while the shared lock
    // returns that of texel (0, 0), so there the offset is added: at x 10, y 3 with pitch 1024 and
    // 4 bytes per texel it is 3 * 1024 + 40 = 3112.
    const bool own = !m_lockedBits;
    if (own) {
        if (FAILED(hr = m_systemTexture.Lock(0, &area, 0, &bits, &pitch))) return REPORT_HR(hr);
    } else {
        pitch = m_lockedPitch;
        bits = m_lockedBits + static_cast<ptrdiff_t>(y) * pitch + static_cast<ptrdiff_t>(x) * info.BytesPerPixel;
    }
    const uint32_t bpp = info.BytesPerPixel;
    int32_t column = 0;
    for (int32_t p = 0; p < request->PlaneCount; ++p) {
        const CAlphaSurface* plane = request->Planes[p];
        const uint8_t* first = plane->GetFirstRow();
        const int32_t w = static_cast<int32_t>(plane->GetWidth()), h = static_cast<int32_t>(plane->GetHeight());
        for (int32_t row = 0; row < h; ++row) {
            // The absolute value makes the walk go upwards in memory from the first row, whatever
            // the sign of the plane's pitch.
            const uint8_t* src = first + static_cast<ptrdiff_t>(row) * std::abs(plane->GetPitch());
            uint8_t* dst = static_cast<uint8_t*>(bits) + static_cast<ptrdiff_t>(row) * pitch + column * bpp;
            // With 32-bit texels and a full 8-bit alpha channel, coverage needs neither reducing
            // nor masking, so the common loop is one shift and one OR.
            if (bpp == 4 && reduce[3] == 0) {
                const uint32_t shift = low[3];
                for (int32_t i = 0; i < w; ++i) {
                    const uint32_t value = white | static_cast<uint32_t>(src[i]) << shift;
                    std::memcpy(dst + i * 4, &value, 4);
                }
            } else {
                for (int32_t i = 0; i < w; ++i) {
                    // For a 4-4-4-4 format with alpha in the top bits, coverage 0xB7 becomes 0xB
                    // << 12 = 0xB000, and with white 0x0FFF the texel is 0xBFFF. Copying just the
                    // first bpp bytes works because the low bytes come first on Windows.
                    const uint32_t value = white | ((static_cast<uint32_t>(src[i] >> reduce[3]) << low[3]) & info.AlphaMask);
                    std::memcpy(dst + i * bpp, &value, bpp);
                }
            }
        }
        // Rows of a shorter plane below its height keep what they held: the layers only read
        // inside each plane's own rectangle.
        column += w;
    }
    // Only a lock taken in this call is ended here; the shared one has to survive for the glyphs
    // that follow.
    return own ? m_systemTexture.Unlock(0) : S_OK;
}

// May be called repeatedly: without a lock it only ends the pass. Afterwards a Pack locks just its
// own rectangle, until BeginPacking is called again.
void CTextFieldCharTexture::EndPacking() {
    m_packing = false;
    if (!m_lockedBits) return;
    m_systemTexture.Unlock(0);
    m_lockedBits = nullptr;
}

// The shared lock is dropped first, because the source has to be unlocked before the copy reads
// it. Without markAllDirty, a texture with nothing new is skipped. The written mark goes only on
// exactly S_OK; any other success code keeps it, so the next call uploads again.
HRESULT CTextFieldCharTexture::Upload(bool markAllDirty) {
    EndPacking();
    if (!m_deviceTexture) return E_VM_MISSING;
    if (!markAllDirty && !m_written) return S_OK;
    HRESULT hr = m_deviceTexture->UpdateFromSource(markAllDirty);
    if (FAILED(hr)) return REPORT_HR(hr);
    if (hr == S_OK) m_written = false;
    return S_OK;
}

// ---- CTextFieldCharTextureBuffer ------------------------------------------------------

CTextFieldCharTextureBuffer::CTextFieldCharTextureBuffer()
    : m_textures(nullptr), m_count(0), m_current(0), m_dirty(false), m_busy(false), m_created(false) {}

CTextFieldCharTextureBuffer::~CTextFieldCharTextureBuffer() { Release(); }

// Always takes the front, since DetachField removes the field from the list and would invalidate a
// running iterator. The loop ends because each listed field has m_textureSet equal to this, a rule
// that attach and detach must keep.
void CTextFieldCharTextureBuffer::DetachAll() {
    while (!m_fields.empty()) DetachField(m_fields.front());
}

void CTextFieldCharTextureBuffer::DeleteTextures() {
    delete[] m_textures;
    m_textures = nullptr;
    m_count = 0;
    m_current = 0;
}

// edges needs count entries. Release comes first, so fields of an earlier use are detached and
// have to be attached again. After a failure part-way, m_count covers the finished textures but
// m_created stays false, and the suspend and restore calls answer E_VM_MISSING.
HRESULT CTextFieldCharTextureBuffer::Create(CGraphics* graphics, uint32_t count, const UINT* edges) {
    if (!graphics || count == 0 || !edges) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    Release();
    m_textures = new (std::nothrow) CTextFieldCharTexture[count];
    if (!m_textures) return REPORT_HR(E_OUTOFMEMORY);
    for (uint32_t i = 0; i < count; ++i) {
        HRESULT hr = m_textures[i].Create(graphics, edges[i]);
        if (FAILED(hr)) {
            m_count = i;  // the textures made so far are kept
            return REPORT_HR(hr);
        }
        m_count = i + 1;
    }
    m_dirty = true;
    m_created = true;
    return S_OK;
}

void CTextFieldCharTextureBuffer::Release() {
    DetachAll();
    DeleteTextures();
    m_created = false;
    m_busy = false;
}

// Returns S_OK for a new field, 1 for one already here and E_FAIL for one in another set. The
// field is listed before its pointer is set, so running out of memory leaves it unattached. The
// dirty mark makes the next Update pack all fields again.
HRESULT CTextFieldCharTextureBuffer::AttachField(CTextField* field) {
    if (!field) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    if (field->m_textureSet && field->m_textureSet != this) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_FAIL;
    }
    if (field->m_textureSet == this) return 1;
    try {
        m_fields.push_back(field);
    } catch (const std::bad_alloc&) {
        return REPORT_HR(E_OUTOFMEMORY);
    }
    field->m_textureSet = this;
    m_dirty = true;
    return S_OK;
}

// A null or unattached field counts as done, so detaching twice is harmless. The set becomes dirty
// because the space of the leaving field is only won back by a repack.
HRESULT CTextFieldCharTextureBuffer::DetachField(CTextField* field) {
    if (!field || !field->m_textureSet) return S_OK;
    if (field->m_textureSet != this) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    m_fields.remove(field);
    field->m_textureSet = nullptr;
    m_dirty = true;
    return S_OK;
}

// Returns 1 when nothing was dirty, and S_OK at once when called again from inside its own pass,
// so a field may call it while preparing. Prepare must not detach the field being visited, as that
// would invalidate the loop's iterator.
HRESULT CTextFieldCharTextureBuffer::Update() {
    if (m_busy) return S_OK;
    if (!m_dirty) return 1;
    // Emptying all textures voids every position given out before, so every field is prepared
    // again below, even if only one of them changed.
    for (uint32_t i = 0; i < m_count; ++i) {
        m_textures[i].ResetPacking();
        m_textures[i].BeginPacking();
    }
    m_current = 0;
    m_busy = true;
    // The busy mark is cleared on every way out; the dirty mark stays after a failure so
    // that the next frame tries again.
    for (CTextField* field : m_fields) {
        HRESULT hr = field->Prepare(true);
        if (FAILED(hr)) {
            // Ends the locks that the fields' glyphs left open; on the normal path Upload does
            // this for each texture.
            for (uint32_t i = 0; i < m_count; ++i) m_textures[i].EndPacking();
            m_busy = false;
            return REPORT_HR(hr);
        }
    }
    for (uint32_t i = 0; i < m_count; ++i) {
        HRESULT hr = m_textures[i].Upload(false);
        if (FAILED(hr)) {
            m_busy = false;
            return REPORT_HR(hr);
        }
    }
    m_dirty = false;
    m_busy = false;
    return S_OK;
}

// The search starts at the last texture used, not at the first. Once a glyph has gone to texture
// 1, a smaller one that would still fit in texture 0 also goes to 1 or later. Glyphs packed in
// succession thus tend to share a texture, which keeps the renderer's batches few.
HRESULT CTextFieldCharTextureBuffer::PackGlyph(const SPackRequest* request, uint32_t* textureIndex, int32_t* x,
                                              int32_t* y) {
    if (!request || !textureIndex || !x || !y) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    for (uint32_t i = m_current; i < m_count; ++i) {
        if (!m_textures[i].Fits(request->Width, request->Height)) continue;
        HRESULT hr = m_textures[i].Pack(request, x, y);
        if (FAILED(hr)) return REPORT_HR(hr);
        *textureIndex = i;
        m_current = i;
        return S_OK;
    }
    return E_GLYPH_NO_ROOM;  // the field reports once for all of its glyphs left out
}

CVTexture* CTextFieldCharTextureBuffer::GetTexture(uint32_t index) const {
    if (index >= m_count) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return nullptr;
    }
    return m_textures[index].GetDeviceTexture();
}

// Entries without a device texture are skipped. The first failure ends the loop, so textures
// before it have already received the request; RestoreTextures and ReleaseTexturesNow stop in the
// same way.
HRESULT CTextFieldCharTextureBuffer::SuspendTextures() {
    if (!m_created) return E_VM_MISSING;
    for (uint32_t i = 0; i < m_count; ++i) {
        CVTexture* texture = m_textures[i].GetDeviceTexture();
        if (!texture) continue;
        HRESULT hr = texture->RequestTemporaryRelease();
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    return S_OK;
}

HRESULT CTextFieldCharTextureBuffer::RestoreTextures() {
    if (!m_created) return E_VM_MISSING;
    for (uint32_t i = 0; i < m_count; ++i) {
        CVTexture* texture = m_textures[i].GetDeviceTexture();
        if (!texture) continue;
        HRESULT hr = texture->RestoreTemporaryRelease();
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    return S_OK;
}

HRESULT CTextFieldCharTextureBuffer::ReleaseTexturesNow() {
    if (!m_created) return E_VM_MISSING;
    for (uint32_t i = 0; i < m_count; ++i) {
        CVTexture* texture = m_textures[i].GetDeviceTexture();
        if (!texture) continue;
        HRESULT hr = texture->TemporaryRelease();
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    return S_OK;
}

// One released texture is enough for true. A set that was not fully created gives false, because
// the loop condition also tests m_created.
bool CTextFieldCharTextureBuffer::IsTemporarilyReleased() const {
    for (uint32_t i = 0; m_created && i < m_count; ++i) {
        const CVTexture* texture = m_textures[i].GetDeviceTexture();
        if (texture && texture->IsTemporarilyReleased()) return true;
    }
    return false;
}

// Puts the textures next to each other, top-aligned: edges 256 and 128 give an image of 384 by
// 256. The image is zeroed first, so the area under a smaller texture has defined contents.
HRESULT CTextFieldCharTextureBuffer::DumpToPng(const wchar_t* path) {
    if (!path || m_count == 0) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    uint32_t width = 0, height = 0;
    for (uint32_t i = 0; i < m_count; ++i) {
        width += m_textures[i].GetEdge();
        height = std::max<uint32_t>(height, m_textures[i].GetEdge());
    }
    CPng png;
    if (png.Create(width, height) != 0) return REPORT_HR(E_OUTOFMEMORY);
    std::memset(png.GetPixels(), 0, static_cast<size_t>(png.GetPitch()) * height);
    uint32_t left = 0;
    for (uint32_t t = 0; t < m_count; ++t) {
        CSTexture* texture = m_textures[t].GetSystemTexture();
        const UINT edge = texture->GetEdge();
        D3DSURFACE_DESC desc;
        SPixelFormatInfo info;
        HRESULT hr = texture->GetDesc(&desc);
        if (FAILED(hr)) return REPORT_HR(hr);
        if (!GetPixelFormatInfo(desc.Format, &info) || !info.AlphaMask) return REPORT_HR(E_FAIL);
        uint8_t reduce = 0, low = 0;
        PixelBlend::AnalyzeChannelMask(info.AlphaMask, info.BytesPerPixel, &reduce, &low, nullptr);
        void* bits = nullptr;
        int pitch = 0;
        if (FAILED(hr = texture->Lock(0, nullptr, D3DLOCK_READONLY, &bits, &pitch))) return REPORT_HR(hr);
        for (UINT y = 0; y < edge; ++y) {
            uint8_t* out = png.GetPixels() + static_cast<size_t>(y) * png.GetPitch() + left * 4;
            for (UINT x = 0; x < edge; ++x) {
                uint32_t value = 0;
                std::memcpy(&value, static_cast<uint8_t*>(bits) + y * pitch + x * info.BytesPerPixel,
                            info.BytesPerPixel);
                // Coverage is moved back to 8 bits without filling the low ones: with 4-bit alpha,
                // full coverage 0xF shows as 0xF0 (240), not 255.
                const uint8_t alpha = static_cast<uint8_t>(((value & info.AlphaMask) >> low) << reduce);
                out[x * 4 + 0] = out[x * 4 + 1] = out[x * 4 + 2] = alpha;  // coverage as grey on black
                out[x * 4 + 3] = 255;
            }
        }
        texture->Unlock(0);
        left += edge;
    }
    png.SetColorIndex(PNG_INDEX_RGB);
    if (png.SaveToPath(path, nullptr, nullptr, nullptr, nullptr, nullptr) != 0) return REPORT_HR(E_FAIL);
    return S_OK;
}

// ---- CTextFieldCharRender -----------------------------------------------------------

CTextFieldCharRender::CTextFieldCharRender()
    : m_charCapacity(0), m_charCount(0), m_vertices(nullptr), m_vertexCapacity(0), m_vertexCount(0),
      m_batches(nullptr), m_batchCapacity(0), m_batchCount(0) {}

CTextFieldCharRender::~CTextFieldCharRender() { Release(); }

// Each character may need 18 vertices: three layers of two triangles. At the limit of 2047 that
// makes 36846, which still fits the 16-bit First and End of a batch; a higher limit would need
// those types checked.
HRESULT CTextFieldCharRender::Create(uint32_t charCapacity, uint32_t batchCapacity) {
    if (charCapacity < 1 || charCapacity > 2047 || batchCapacity == 0) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    Release();
    // A character opens at most one batch, so more batches than characters could never be used.
    const uint32_t batches = std::min(batchCapacity, charCapacity);
    m_vertices = new (std::nothrow) SGlyphVertex[static_cast<size_t>(charCapacity) * 18];
    m_batches = new (std::nothrow) SGlyphBatch[batches];
    if (!m_vertices || !m_batches) {
        Release();
        return REPORT_HR(E_OUTOFMEMORY);
    }
    m_charCapacity = charCapacity;
    m_vertexCapacity = charCapacity * 18;
    m_batchCapacity = batches;
    return S_OK;
}

void CTextFieldCharRender::Release() {
    delete[] m_vertices;
    delete[] m_batches;
    m_vertices = nullptr;
    m_batches = nullptr;
    m_charCapacity = m_charCount = m_vertexCapacity = m_vertexCount = m_batchCapacity = m_batchCount = 0;
}

// Only the counts go back to zero; the arrays stay allocated for the next round of AddChar calls.
void CTextFieldCharRender::Reset() { m_charCount = m_vertexCount = m_batchCount = 0; }

HRESULT CTextFieldCharRender::AddChar(float x, float y, float pivotX, float pivotY, float scaleX, float scaleY,
                                      float angle, CTextCharaImage* image, const SCharDrawRecord* record,
                                      CVTexture* texture, int32_t blockX, int32_t blockY, uint32_t opacity) {
    if (!image || !record || !texture) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    if (m_charCount >= m_charCapacity) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_FAIL;
    }
    // Only the latest batch can grow, which keeps the drawing order. Glyphs using textures A, A,
    // B, A therefore make three batches, not two.
    if (m_batchCount == 0 || m_batches[m_batchCount - 1].Texture != texture) {
        if (m_batchCount >= m_batchCapacity) {
            LogReport(SRC_LOC, REPORT_ERROR, L"error");
            return E_FAIL;
        }
        m_batches[m_batchCount++] = {static_cast<uint16_t>(m_vertexCount), static_cast<uint16_t>(m_vertexCount),
                                     texture};
    }
    const STextCharAttributes& a = image->Attributes();
    const UINT edge = texture->GetEdge();
    const SPackRequest& r = record->Request;
    HRESULT hr;
    // Shadow, outline and text are added in this order because depth testing is off when drawing:
    // later triangles cover earlier ones. A layer of zero width is left out and uses no vertices.
    if (r.Shadow[LAYER_WIDTH] > 0 &&
        FAILED(hr = AddLayer(r.Shadow, x, y, pivotX, pivotY, scaleX, scaleY, angle, edge, blockX, blockY,
                             a.ShadowColor, a.ShadowAlpha, opacity)))
        return REPORT_HR(hr);
    if (r.Outline[LAYER_WIDTH] > 0 &&
        FAILED(hr = AddLayer(r.Outline, x, y, pivotX, pivotY, scaleX, scaleY, angle, edge, blockX, blockY,
                             a.OutlineColor, a.OutlineAlpha, opacity)))
        return REPORT_HR(hr);
    if (r.Text[LAYER_WIDTH] > 0 &&
        FAILED(hr = AddLayer(r.Text, x, y, pivotX, pivotY, scaleX, scaleY, angle, edge, blockX, blockY, a.TextColor,
                             255, opacity)))
        return REPORT_HR(hr);
    ++m_charCount;
    return S_OK;
}

// Adds one quad to the latest batch, so AddChar must have opened a batch before. The layer array
// holds both the offset from the pen and the source place inside the packed block.
HRESULT CTextFieldCharRender::AddLayer(const int32_t* layer, float penX, float penY, float pivotX, float pivotY,
                                       float scaleX, float scaleY, float angle, UINT edge, int32_t blockX,
                                       int32_t blockY, uint32_t color, uint32_t alpha, uint32_t opacity) {
    if (m_vertexCount + 6 > m_vertexCapacity || edge == 0) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_FAIL;
    }
    // Whole pixels minus 0.5 put texel centres on Direct3D 9 pixel centres, which keeps unscaled
    // glyphs sharp. Pen 10.7 with offset 2 gives floor(12.7) - 0.5 = 11.5; with width 8 the quad
    // ends at 19.5 and covers pixels 12 to 19.
    const float x0 = std::floor(penX + static_cast<float>(layer[LAYER_X])) - 0.5f;
    const float y0 = std::floor(penY + static_cast<float>(layer[LAYER_Y])) - 0.5f;
    const float x1 = x0 + static_cast<float>(layer[LAYER_WIDTH]);
    const float y1 = y0 + static_cast<float>(layer[LAYER_HEIGHT]);
    const float s = static_cast<float>(edge);
    // Texture coordinates are fractions of the edge: block 100, source 20 and width 8 in a 256
    // texture run from 120 / 256 to 128 / 256.
    const float u0 = static_cast<float>(blockX + layer[LAYER_SOURCE_X]) / s;
    const float u1 = static_cast<float>(blockX + layer[LAYER_SOURCE_X] + layer[LAYER_WIDTH]) / s;
    const float v0 = static_cast<float>(blockY + layer[LAYER_SOURCE_Y]) / s;
    const float v1 = static_cast<float>(blockY + layer[LAYER_SOURCE_Y] + layer[LAYER_HEIGHT]) / s;
    // Both factors are capped at 255, so the result fits the top byte: 128 and 128 give 16384 /
    // 255 = 64.
    const uint32_t a = (std::min<uint32_t>(alpha, 255) * std::min<uint32_t>(opacity, 255)) / 255;
    // The colour comes with red in the low byte, as in a COLORREF, while D3DCOLOR has blue there,
    // so the two swap: 0x112233 becomes 0x332211 below the alpha.
    const D3DCOLOR diffuse = a << 24 | (color & 0xFF) << 16 | (color & 0xFF00) | (color >> 16 & 0xFF);
    SGlyphVertex* v = m_vertices + m_vertexCount;
    const float corners[6][4] = {{x0, y0, u0, v0}, {x1, y0, u1, v0}, {x0, y1, u0, v1},
                                 {x1, y0, u1, v0}, {x1, y1, u1, v1}, {x0, y1, u0, v1}};
    for (int i = 0; i < 6; ++i) v[i] = {corners[i][0], corners[i][1], 0.0f, 1.0f, diffuse, corners[i][2], corners[i][3]};
    // Scales first, then rotates, about the pivot, which carries the same 0.5 shift as the
    // corners. All layers of a glyph get the same pivot, so they move together. An untransformed
    // glyph skips this and keeps its exact pixel positions.
    if (scaleX != 1.0f || scaleY != 1.0f || angle != 0.0f) {
        const float cx = penX + pivotX - 0.5f, cy = penY + pivotY - 0.5f;
        D3DXMATRIX scaling, rotation, transform;
        D3DXMatrixScaling(&scaling, scaleX, scaleY, 1.0f);
        D3DXMatrixRotationZ(&rotation, angle);
        D3DXMatrixMultiply(&transform, &scaling, &rotation);
        D3DXVECTOR3 points[6];
        for (int i = 0; i < 6; ++i) points[i] = D3DXVECTOR3(v[i].X - cx, v[i].Y - cy, 0.0f);
        D3DXVec3TransformCoordArray(points, sizeof(D3DXVECTOR3), points, sizeof(D3DXVECTOR3), &transform, 6);
        for (int i = 0; i < 6; ++i) {
            v[i].X = points[i].x + cx;
            v[i].Y = points[i].y + cy;
        }
    }
    m_vertexCount += 6;
    // First stays where AddChar set it; moving End after each layer makes the batch cover all of
    // the glyph's quads.
    m_batches[m_batchCount - 1].End = static_cast<uint16_t>(m_vertexCount);
    return S_OK;
}

// Draws what has been added but keeps the counts, so Reset is needed before the next set of
// glyphs. The render states and a given viewport are left set on the device; a null viewport keeps
// the current one.
HRESULT CTextFieldCharRender::Flush(CGraphics* graphics, const RECT* viewport) {
    if (!graphics) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        return E_INVALIDARG;
    }
    IDirect3DDevice9* device = graphics->GetDevice();
    if (!device) return E_FAIL;
    device->SetVertexShader(nullptr);
    device->SetFVF(GLYPH_FVF);
    GsBlendFunc::Normal::SetRenderStates(device, 0);
    GsBlendFunc::Normal::SetTextureStageStates(device, 0);
    device->SetRenderState(D3DRS_CLIPPING, TRUE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_WRAP0, 0);
    if (viewport) {
        D3DVIEWPORT9 vp = {static_cast<DWORD>(viewport->left), static_cast<DWORD>(viewport->top),
                           static_cast<DWORD>(viewport->right - viewport->left),
                           static_cast<DWORD>(viewport->bottom - viewport->top), 0.0f, 1.0f};
        HRESULT hr = device->SetViewport(&vp);
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    for (uint32_t i = 0; i < m_batchCount; ++i) {
        const SGlyphBatch& batch = m_batches[i];
        const uint32_t count = static_cast<uint32_t>(batch.End - batch.First);
        // A batch is empty when its glyphs had no layer with any width.
        if (count == 0) continue;
        device->SetTexture(0, batch.Texture->GetTexture());
        // The call counts triangles, so 18 vertices make 6. It reads straight from the array and
        // leaves stream source 0 unset, so later drawing from a vertex buffer has to bind its
        // stream again.
        device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, count / 3, m_vertices + batch.First, sizeof(SGlyphVertex));
        // Unbinding makes the device drop its reference to the texture, so it does not keep the
        // texture alive after the draw.
        device->SetTexture(0, nullptr);
    }
    return S_OK;
}
