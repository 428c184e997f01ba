/*
 * Wraps a Direct3D 9 device so that a frame equal to the last drawn one can be skipped. Between
 * BeginFrame and EndFrame, drawing calls made on the frame's thread are written to a byte stream
 * instead of reaching the real device; EndFrame then replays the stream or throws it away. A call
 * that has to see or change the real device first flushes the stream, and the rest of that frame
 * goes straight through. A global write count catches changes that the stream can't show, such as
 * new buffer contents. Code that writes to a resource has to report it through NoteGraphicsWrite,
 * or an outdated picture can stay on screen.
 */
#include "Common/DirectGraphics/FrameRecorder.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Counts writes to device resources and device changes made outside a recorded frame.
std::atomic<uint32_t> g_writeCount{0};

// A still screen is still drawn once in this span, so that nothing can stay stale longer.
constexpr uint32_t kRedrawSpanMs = 1000;

// One byte in the stream that tells Replay which call follows. The values live only in memory, so
// they may be renumbered. A new operation needs a recording method and a case in Replay that reads
// the same arguments in the same order and types.
enum EOp : uint8_t {
    OP_BEGIN_SCENE,
    OP_END_SCENE,
    OP_CLEAR,
    OP_SET_TRANSFORM,
    OP_SET_VIEWPORT,
    OP_SET_RENDER_STATE,
    OP_SET_TEXTURE,
    OP_SET_TEXTURE_STAGE_STATE,
    OP_SET_SAMPLER_STATE,
    OP_SET_SCISSOR_RECT,
    OP_SET_SOFTWARE_VP,
    OP_SET_FVF,
    OP_SET_VERTEX_DECLARATION,
    OP_SET_VERTEX_SHADER,
    OP_SET_PIXEL_SHADER,
    OP_SET_VS_CONSTANT_F,
    OP_SET_PS_CONSTANT_F,
    OP_SET_STREAM_SOURCE,
    OP_SET_INDICES,
    OP_DRAW_PRIMITIVE,
    OP_DRAW_INDEXED_PRIMITIVE,
    OP_DRAW_PRIMITIVE_UP,
    OP_DRAW_INDEXED_PRIMITIVE_UP,
    OP_APPLY_STATE_BLOCK,
    OP_CAPTURE_STATE_BLOCK,
};

// Gives the number of vertices a draw consumes, and equally the number of indices of an indexed
// draw. Ten triangles take 30 as a list but 12 as a strip or fan. An unknown type gives 0, which
// the callers take as a sign that the data can't be sized and so can't be recorded.
UINT VertexCountOf(D3DPRIMITIVETYPE type, UINT primitives) {
    switch (type) {
    case D3DPT_POINTLIST: return primitives;
    case D3DPT_LINELIST: return primitives * 2;
    case D3DPT_LINESTRIP: return primitives + 1;
    case D3DPT_TRIANGLELIST: return primitives * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return primitives + 2;
    default: return 0;
    }
}

// The recorded calls of a frame: an operation byte, then its arguments as bytes.
class CCallStream {
public:
    // Appends the raw bytes of a value without padding between entries. T has to be a plain type
    // that can be copied bytewise, and the reader must ask for exactly the same type.
    template <class T>
    void Put(const T& value) {
        PutBytes(&value, sizeof(T));
    }
    // A size of 0 with a null pointer adds nothing; Clear without rectangles relies on this.
    void PutBytes(const void* data, size_t size) {
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        m_bytes.insert(m_bytes.end(), bytes, bytes + size);
    }
    // Reads the next value and moves on. There is no bounds check, so one argument read in the
    // wrong type shifts everything after it.
    template <class T>
    T Get() {
        T value;
        // Values are packed behind one-byte operations and so lie at odd offsets; copying them out
        // avoids an unaligned read. A render state, for example, takes 1 + 4 + 4 bytes, with its
        // first argument at offset 1.
        std::memcpy(&value, m_bytes.data() + m_read, sizeof(T));
        m_read += sizeof(T);
        return value;
    }
    // Hands out a block in place, without a copy. The pointer holds only until the stream is next
    // written to, cleared or swapped.
    const void* Take(size_t size) {
        const void* at = m_bytes.data() + m_read;
        m_read += size;
        return at;
    }
    bool AtEnd() const { return m_read >= m_bytes.size(); }
    bool Empty() const { return m_bytes.empty(); }
    // Clearing a vector keeps its capacity, so a following frame of similar size needs no new
    // allocation.
    void Clear() {
        m_bytes.clear();
        m_read = 0;
    }
    void Rewind() { m_read = 0; }
    // Compares lengths and then bytes; the read position doesn't count. Floats are compared by
    // their bits, so 0.0f and -0.0f make two frames differ.
    bool SameAs(const CCallStream& other) const { return m_bytes == other.m_bytes; }
    // Trades the buffers without copying, which lets the current and the previous frame use two
    // allocations in turn.
    void Swap(CCallStream& other) {
        m_bytes.swap(other.m_bytes);
        std::swap(m_read, other.m_read);
    }

private:
    std::vector<uint8_t> m_bytes;
    // Offset of the next byte to read; writing doesn't move it, so Rewind is needed before a
    // replay.
    size_t m_read = 0;
};

class CRecordingDevice;
// The wrapper whose outermost frame is open, or null between frames. NoteGraphicsWrite uses it to
// reach the recording without knowing the device.
std::atomic<CRecordingDevice*> g_frameDevice{nullptr};
// Every wrapper alive, to find the wrapper of a resource's device.
std::mutex g_devicesLock;
// Plain pointers without references: the constructor adds an entry and the destructor removes it,
// both under the lock.
std::vector<CRecordingDevice*> g_devices;

// Stands in for the real device towards its callers and offers the frame control on the same
// object. Each device method belongs to one of four kinds: passed on as it is, passed on with the
// write count raised, passed on after a flush, or recorded. A method newly moved between these
// kinds changes which frames can be skipped.
class CRecordingDevice final : public IDirect3DDevice9, public IFrameRecorder {
public:
    // Adds no reference to the device: the wrapper takes over the caller's and gives it back in
    // the destructor.
    explicit CRecordingDevice(IDirect3DDevice9* device) : m_d(device) {
        std::lock_guard<std::mutex> guard(g_devicesLock);
        g_devices.push_back(this);
    }
    ~CRecordingDevice() override {
        {
            std::lock_guard<std::mutex> guard(g_devicesLock);
            g_devices.erase(std::find(g_devices.begin(), g_devices.end(), this));
        }
        // Objects held for calls that never ran still carry a reference from the recorder, which
        // has to be returned before the real device is let go.
        DropRecorded();
        // The exchange needs a variable it can overwrite when it fails. It clears the global only
        // if it still points to this wrapper, so another device's open frame is left alone.
        CRecordingDevice* self = this;
        g_frameDevice.compare_exchange_strong(self, nullptr);
        m_d->Release();
    }

    // ---- frames
    void BeginFrame() override {
        // The depth goes from 0 to 1 for the outer frame, which records, and from 1 to 2 for an
        // inner one, which only flushes. The inner frame's calls then go directly to the device,
        // and its EndFrame just lowers the depth to 1 again.
        if (m_depth++ > 0) {  // a frame inside a frame (a modal loop): the outer one runs as it goes
            Flush();
            return;
        }
        // The comparison in EndFrame must cover this frame's calls alone, so the stream starts
        // empty.
        DropRecorded();
        m_thread = GetCurrentThreadId();
        m_recording = true;
        m_passedThrough = false;
        g_frameDevice = this;
    }

    // Closes the frame and returns false only when its calls were discarded and the real device
    // was left as it was. An inner frame, or a call without a matching BeginFrame, returns true.
    bool EndFrame(bool allowDrop) override {
        // The test for 0 comes first, since the unsigned depth would otherwise wrap around to a
        // huge value.
        if (m_depth == 0 || --m_depth > 0) return true;
        const bool wasRecording = m_recording;
        // With the recording and the global pointer both switched off here, a write noted during
        // the replay below can't start a second replay of the same stream.
        m_recording = false;
        g_frameDevice = nullptr;
        const DWORD now = GetTickCount();
        // A frame that was flushed has lost its first part from the stream, so what is left can
        // neither be compared nor kept for comparison.
        const bool whole = wasRecording && !m_passedThrough;
        // The cheap tests run before the byte comparison. The time is an unsigned difference and
        // survives the wrap of the tick counter: from 0xFFFFFFF0 to 0x10 gives 32 ms. With a span
        // of 1000 and the last drawing at 5000, an equal frame at 5984 is dropped, while one at
        // 6000 is drawn. A span of 0 switches the time limit off.
        if (allowDrop && whole && m_lastValid && g_writeCount == m_lastWrites && m_recorded.SameAs(m_last) &&
            (m_redrawSpan == 0 || now - m_lastDrawn < m_redrawSpan)) {
            // The time of the last drawing stays unchanged here, so the redraw span runs from the
            // last drawn frame and not from the last dropped one.
            DropRecorded();
            ++m_dropped;
            return false;
        }
        // After a flush the stream is already empty and this does nothing more than find its end.
        Replay();
        // When the frame wasn't whole, the older stream stays in m_last, but this flag keeps it
        // from being compared.
        m_lastValid = whole;
        // Replay has given back the references by now, so the addresses in m_last may be stale.
        // They serve for comparison only and must not be replayed or dereferenced.
        if (whole) m_last.Swap(m_recorded);
        // After a swap this holds the frame before last, which must not run again.
        m_recorded.Clear();
        // Taken after the replay, so changes up to this point count as part of the drawn frame. If
        // the count is 7 here and a texture is then created, the next equal frame sees 8, is drawn
        // and stores 8; the one after it can be dropped.
        m_lastWrites = g_writeCount;
        m_lastDrawn = now;
        return true;
    }

    // Sends what was recorded so far to the device and lets the rest of the frame go there
    // directly. Outside a frame, on another thread or after an earlier flush it does nothing.
    void Flush() override {
        if (!Recording()) return;
        Replay();
        m_recorded.Clear();
        // Stays set until the next outermost BeginFrame, because recording again in mid-frame
        // would leave a stream that lacks the frame's beginning.
        m_passedThrough = true;
    }

    // Applying a block directly would overtake the calls still waiting in the stream; going
    // through here keeps the order. During recording the result is D3D_OK before the block has
    // been applied, and the later result is not reported.
    HRESULT ApplyStateBlock(IDirect3DStateBlock9* block) override {
        if (!block) return D3DERR_INVALIDCALL;
        if (!Recording()) {
            Touch();
            return block->Apply();
        }
        Op(OP_APPLY_STATE_BLOCK);
        Hold(block);
        return D3D_OK;
    }

    // While recording, the block receives its state only at replay, from the calls that stand
    // before it in the stream. Until then it keeps its old contents.
    HRESULT CaptureStateBlock(IDirect3DStateBlock9* block) override {
        if (!block) return D3DERR_INVALIDCALL;
        if (!Recording()) return block->Capture();
        Op(OP_CAPTURE_STATE_BLOCK);
        Hold(block);
        return D3D_OK;
    }

    // Counts dropped frames since the wrapper was made; nothing sets it back.
    uint32_t GetDroppedFrames() const override { return m_dropped; }
    // Takes effect at the next EndFrame. Zero lets an unchanged screen go without redrawing for
    // any length of time.
    void SetRedrawSpan(uint32_t ms) override { m_redrawSpan = ms; }
    // Returns the real device without adding a reference; GetResourceDevice uses it to recognise
    // which wrapper belongs to a device.
    IDirect3DDevice9* Wrapped() const { return m_d; }

    // ---- IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        // Both interfaces lead back to the wrapper, so asking for them doesn't let a caller slip
        // past the recording.
        if (riid == IID_IUnknown || riid == IID_IDirect3DDevice9) {
            *out = static_cast<IDirect3DDevice9*>(this);
            AddRef();
            return S_OK;
        }
        // Any other interface comes from the real device, and calls made through it aren't
        // recorded. What was recorded has to run first, and the count is raised because the device
        // may change unseen.
        FlushAndTouch();
        return m_d->QueryInterface(riid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is kept in a local because the object, and its member with it, may be gone by
        // the time of the return.
        const ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }

    // ---- queries that do not depend on drawing state
    HRESULT STDMETHODCALLTYPE TestCooperativeLevel() override { return m_d->TestCooperativeLevel(); }
    UINT STDMETHODCALLTYPE GetAvailableTextureMem() override { return m_d->GetAvailableTextureMem(); }
    HRESULT STDMETHODCALLTYPE GetDirect3D(IDirect3D9** out) override { return m_d->GetDirect3D(out); }
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(D3DCAPS9* caps) override { return m_d->GetDeviceCaps(caps); }
    HRESULT STDMETHODCALLTYPE GetDisplayMode(UINT chain, D3DDISPLAYMODE* mode) override {
        return m_d->GetDisplayMode(chain, mode);
    }
    HRESULT STDMETHODCALLTYPE GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* out) override {
        return m_d->GetCreationParameters(out);
    }
    HRESULT STDMETHODCALLTYPE GetSwapChain(UINT chain, IDirect3DSwapChain9** out) override {
        return m_d->GetSwapChain(chain, out);
    }
    UINT STDMETHODCALLTYPE GetNumberOfSwapChains() override { return m_d->GetNumberOfSwapChains(); }
    HRESULT STDMETHODCALLTYPE GetBackBuffer(UINT chain, UINT index, D3DBACKBUFFER_TYPE type,
                                            IDirect3DSurface9** out) override {
        return m_d->GetBackBuffer(chain, index, type, out);
    }
    HRESULT STDMETHODCALLTYPE GetRasterStatus(UINT chain, D3DRASTER_STATUS* out) override {
        return m_d->GetRasterStatus(chain, out);
    }
    void STDMETHODCALLTYPE GetGammaRamp(UINT chain, D3DGAMMARAMP* out) override { m_d->GetGammaRamp(chain, out); }
    void STDMETHODCALLTYPE SetCursorPosition(int x, int y, DWORD flags) override { m_d->SetCursorPosition(x, y, flags); }
    WINBOOL STDMETHODCALLTYPE ShowCursor(WINBOOL show) override { return m_d->ShowCursor(show); }
    // Needs no flush: SetRenderTarget passes straight to the device instead of being recorded, so
    // the device already knows the current target.
    HRESULT STDMETHODCALLTYPE GetRenderTarget(DWORD index, IDirect3DSurface9** out) override {
        return m_d->GetRenderTarget(index, out);
    }
    HRESULT STDMETHODCALLTYPE GetDepthStencilSurface(IDirect3DSurface9** out) override {
        return m_d->GetDepthStencilSurface(out);
    }

    // ---- resources: made at once; a new resource may take a dropped one's address
    HRESULT STDMETHODCALLTYPE CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* params,
                                                        IDirect3DSwapChain9** out) override {
        // Raising the count guards the comparison of addresses, here and in the creating methods
        // below. If a texture is freed and a new one lands at the same address, the two streams
        // look equal although the picture differs. No flush is needed, since creating doesn't
        // depend on the recorded calls and the frame stays whole.
        Touch();
        return m_d->CreateAdditionalSwapChain(params, out);
    }
    HRESULT STDMETHODCALLTYPE CreateTexture(UINT w, UINT h, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DTexture9** out, HANDLE* shared) override {
        Touch();
        return m_d->CreateTexture(w, h, levels, usage, format, pool, out, shared);
    }
    HRESULT STDMETHODCALLTYPE CreateVolumeTexture(UINT w, UINT h, UINT depth, UINT levels, DWORD usage,
                                                  D3DFORMAT format, D3DPOOL pool, IDirect3DVolumeTexture9** out,
                                                  HANDLE* shared) override {
        Touch();
        return m_d->CreateVolumeTexture(w, h, depth, levels, usage, format, pool, out, shared);
    }
    HRESULT STDMETHODCALLTYPE CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                                IDirect3DCubeTexture9** out, HANDLE* shared) override {
        Touch();
        return m_d->CreateCubeTexture(edge, levels, usage, format, pool, out, shared);
    }
    HRESULT STDMETHODCALLTYPE CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                                 IDirect3DVertexBuffer9** out, HANDLE* shared) override {
        Touch();
        return m_d->CreateVertexBuffer(length, usage, fvf, pool, out, shared);
    }
    HRESULT STDMETHODCALLTYPE CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                                IDirect3DIndexBuffer9** out, HANDLE* shared) override {
        Touch();
        return m_d->CreateIndexBuffer(length, usage, format, pool, out, shared);
    }
    HRESULT STDMETHODCALLTYPE CreateRenderTarget(UINT w, UINT h, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms,
                                                 DWORD quality, WINBOOL lockable, IDirect3DSurface9** out,
                                                 HANDLE* shared) override {
        Touch();
        return m_d->CreateRenderTarget(w, h, format, ms, quality, lockable, out, shared);
    }
    HRESULT STDMETHODCALLTYPE CreateDepthStencilSurface(UINT w, UINT h, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms,
                                                        DWORD quality, WINBOOL discard, IDirect3DSurface9** out,
                                                        HANDLE* shared) override {
        Touch();
        return m_d->CreateDepthStencilSurface(w, h, format, ms, quality, discard, out, shared);
    }
    HRESULT STDMETHODCALLTYPE CreateOffscreenPlainSurface(UINT w, UINT h, D3DFORMAT format, D3DPOOL pool,
                                                          IDirect3DSurface9** out, HANDLE* shared) override {
        Touch();
        return m_d->CreateOffscreenPlainSurface(w, h, format, pool, out, shared);
    }
    HRESULT STDMETHODCALLTYPE CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                                      IDirect3DVertexDeclaration9** out) override {
        Touch();
        return m_d->CreateVertexDeclaration(elements, out);
    }
    HRESULT STDMETHODCALLTYPE CreateVertexShader(const DWORD* code, IDirect3DVertexShader9** out) override {
        Touch();
        return m_d->CreateVertexShader(code, out);
    }
    HRESULT STDMETHODCALLTYPE CreatePixelShader(const DWORD* code, IDirect3DPixelShader9** out) override {
        Touch();
        return m_d->CreatePixelShader(code, out);
    }
    HRESULT STDMETHODCALLTYPE CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** out) override {
        Touch();
        return m_d->CreateQuery(type, out);
    }

    // ---- calls that need the device's real state or change it beyond drawing
    HRESULT STDMETHODCALLTYPE EvictManagedResources() override {
        // Calls recorded earlier in the frame must reach the device before this one, or the order
        // the caller chose would be reversed. The same holds for the flushing methods below.
        FlushAndTouch();
        return m_d->EvictManagedResources();
    }
    HRESULT STDMETHODCALLTYPE SetCursorProperties(UINT x, UINT y, IDirect3DSurface9* bitmap) override {
        FlushAndTouch();
        return m_d->SetCursorProperties(x, y, bitmap);
    }
    HRESULT STDMETHODCALLTYPE Reset(D3DPRESENT_PARAMETERS* params) override {
        // Besides keeping the order, the flush gives back the references held for recorded calls.
        // Direct3D 9 refuses a reset while resources of the default pool are still alive.
        FlushAndTouch();
        // A reset loses the contents of the back buffer, so the next frame has to be drawn even if
        // its calls are the same.
        m_lastValid = false;
        return m_d->Reset(params);
    }
    HRESULT STDMETHODCALLTYPE Present(const RECT* source, const RECT* target, HWND window,
                                      const RGNDATA* dirty) override {
        // Flushes without raising the count. EndFrame has already stored the count when a finished
        // frame is presented; raising it here would make each following frame look changed, and
        // none would be dropped.
        Flush();
        return m_d->Present(source, target, window, dirty);
    }
    HRESULT STDMETHODCALLTYPE SetDialogBoxMode(WINBOOL enable) override {
        FlushAndTouch();
        return m_d->SetDialogBoxMode(enable);
    }
    void STDMETHODCALLTYPE SetGammaRamp(UINT chain, DWORD flags, const D3DGAMMARAMP* ramp) override {
        FlushAndTouch();
        m_d->SetGammaRamp(chain, flags, ramp);
    }
    HRESULT STDMETHODCALLTYPE UpdateSurface(IDirect3DSurface9* source, const RECT* rect, IDirect3DSurface9* target,
                                            const POINT* point) override {
        // The copy may change pixels that recorded draws still have to read in their old form, and
        // later equal calls would then draw something else. Hence both the flush and the raised
        // count.
        FlushAndTouch();
        return m_d->UpdateSurface(source, rect, target, point);
    }
    HRESULT STDMETHODCALLTYPE UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* target) override {
        FlushAndTouch();
        return m_d->UpdateTexture(source, target);
    }
    HRESULT STDMETHODCALLTYPE GetRenderTargetData(IDirect3DSurface9* target, IDirect3DSurface9* copy) override {
        // The copy should contain what the frame has drawn so far, which is still waiting in the
        // stream until the flush.
        FlushAndTouch();
        return m_d->GetRenderTargetData(target, copy);
    }
    HRESULT STDMETHODCALLTYPE GetFrontBufferData(UINT chain, IDirect3DSurface9* copy) override {
        FlushAndTouch();
        return m_d->GetFrontBufferData(chain, copy);
    }
    HRESULT STDMETHODCALLTYPE StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* target,
                                          const RECT* targetRect, D3DTEXTUREFILTERTYPE filter) override {
        FlushAndTouch();
        return m_d->StretchRect(source, sourceRect, target, targetRect, filter);
    }
    HRESULT STDMETHODCALLTYPE ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) override {
        FlushAndTouch();
        return m_d->ColorFill(surface, rect, color);
    }
    HRESULT STDMETHODCALLTYPE SetRenderTarget(DWORD index, IDirect3DSurface9* target) override {
        // Draws recorded before this belong to the old target and must land there. A recorded
        // frame that switches its target is therefore drawn in any case, as it is no longer whole.
        FlushAndTouch();
        return m_d->SetRenderTarget(index, target);
    }
    HRESULT STDMETHODCALLTYPE SetDepthStencilSurface(IDirect3DSurface9* surface) override {
        FlushAndTouch();
        return m_d->SetDepthStencilSurface(surface);
    }
    HRESULT STDMETHODCALLTYPE GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* out) override {
        // The device can answer only for calls it has received, so values set earlier in the frame
        // are sent first. Reading state in a recorded frame has a price: the frame can't be
        // dropped any more.
        Flush();
        return m_d->GetTransform(state, out);
    }
    HRESULT STDMETHODCALLTYPE MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override {
        // The result depends on the matrix set at that moment, so earlier recorded transforms must
        // be in place.
        FlushAndTouch();
        return m_d->MultiplyTransform(state, matrix);
    }
    HRESULT STDMETHODCALLTYPE GetViewport(D3DVIEWPORT9* out) override {
        Flush();
        return m_d->GetViewport(out);
    }
    HRESULT STDMETHODCALLTYPE SetMaterial(const D3DMATERIAL9* material) override {
        // Materials have no operation of their own in the stream. Setting one during a frame ends
        // the recording, as do lights, clip planes and the other setters in this group.
        FlushAndTouch();
        return m_d->SetMaterial(material);
    }
    HRESULT STDMETHODCALLTYPE GetMaterial(D3DMATERIAL9* out) override {
        Flush();
        return m_d->GetMaterial(out);
    }
    HRESULT STDMETHODCALLTYPE SetLight(DWORD index, const D3DLIGHT9* light) override {
        FlushAndTouch();
        return m_d->SetLight(index, light);
    }
    HRESULT STDMETHODCALLTYPE GetLight(DWORD index, D3DLIGHT9* out) override {
        Flush();
        return m_d->GetLight(index, out);
    }
    HRESULT STDMETHODCALLTYPE LightEnable(DWORD index, WINBOOL enable) override {
        FlushAndTouch();
        return m_d->LightEnable(index, enable);
    }
    HRESULT STDMETHODCALLTYPE GetLightEnable(DWORD index, WINBOOL* out) override {
        Flush();
        return m_d->GetLightEnable(index, out);
    }
    HRESULT STDMETHODCALLTYPE SetClipPlane(DWORD index, const float* plane) override {
        FlushAndTouch();
        return m_d->SetClipPlane(index, plane);
    }
    HRESULT STDMETHODCALLTYPE GetClipPlane(DWORD index, float* out) override {
        Flush();
        return m_d->GetClipPlane(index, out);
    }
    HRESULT STDMETHODCALLTYPE GetRenderState(D3DRENDERSTATETYPE state, DWORD* out) override {
        Flush();
        return m_d->GetRenderState(state, out);
    }
    HRESULT STDMETHODCALLTYPE CreateStateBlock(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9** out) override {
        // The new block takes its values from the device's current state, which is complete only
        // after the flush.
        FlushAndTouch();
        return m_d->CreateStateBlock(type, out);
    }
    HRESULT STDMETHODCALLTYPE BeginStateBlock() override {
        // From here until EndStateBlock the device gathers state calls into a block instead of
        // applying them. The flush keeps earlier calls out of the block and makes the following
        // ones on this thread arrive at once.
        FlushAndTouch();
        return m_d->BeginStateBlock();
    }
    HRESULT STDMETHODCALLTYPE EndStateBlock(IDirect3DStateBlock9** out) override {
        FlushAndTouch();
        return m_d->EndStateBlock(out);
    }
    HRESULT STDMETHODCALLTYPE SetClipStatus(const D3DCLIPSTATUS9* status) override {
        FlushAndTouch();
        return m_d->SetClipStatus(status);
    }
    HRESULT STDMETHODCALLTYPE GetClipStatus(D3DCLIPSTATUS9* out) override {
        Flush();
        return m_d->GetClipStatus(out);
    }
    HRESULT STDMETHODCALLTYPE GetTexture(DWORD stage, IDirect3DBaseTexture9** out) override {
        Flush();
        return m_d->GetTexture(stage, out);
    }
    HRESULT STDMETHODCALLTYPE GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* out) override {
        Flush();
        return m_d->GetTextureStageState(stage, type, out);
    }
    HRESULT STDMETHODCALLTYPE GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* out) override {
        Flush();
        return m_d->GetSamplerState(sampler, type, out);
    }
    HRESULT STDMETHODCALLTYPE ValidateDevice(DWORD* passes) override {
        // The device checks its present combination of states, so all recorded ones have to be
        // set.
        Flush();
        return m_d->ValidateDevice(passes);
    }
    HRESULT STDMETHODCALLTYPE SetPaletteEntries(UINT index, const PALETTEENTRY* entries) override {
        FlushAndTouch();
        return m_d->SetPaletteEntries(index, entries);
    }
    HRESULT STDMETHODCALLTYPE GetPaletteEntries(UINT index, PALETTEENTRY* out) override {
        Flush();
        return m_d->GetPaletteEntries(index, out);
    }
    HRESULT STDMETHODCALLTYPE SetCurrentTexturePalette(UINT index) override {
        FlushAndTouch();
        return m_d->SetCurrentTexturePalette(index);
    }
    HRESULT STDMETHODCALLTYPE GetCurrentTexturePalette(UINT* out) override {
        Flush();
        return m_d->GetCurrentTexturePalette(out);
    }
    HRESULT STDMETHODCALLTYPE GetScissorRect(RECT* out) override {
        Flush();
        return m_d->GetScissorRect(out);
    }
    WINBOOL STDMETHODCALLTYPE GetSoftwareVertexProcessing() override {
        Flush();
        return m_d->GetSoftwareVertexProcessing();
    }
    HRESULT STDMETHODCALLTYPE SetNPatchMode(float segments) override {
        FlushAndTouch();
        return m_d->SetNPatchMode(segments);
    }
    float STDMETHODCALLTYPE GetNPatchMode() override {
        Flush();
        return m_d->GetNPatchMode();
    }
    HRESULT STDMETHODCALLTYPE ProcessVertices(UINT source, UINT target, UINT count, IDirect3DVertexBuffer9* buffer,
                                              IDirect3DVertexDeclaration9* declaration, DWORD flags) override {
        // Reads the bound streams and the current transform state, which may still be waiting in
        // the stream.
        FlushAndTouch();
        return m_d->ProcessVertices(source, target, count, buffer, declaration, flags);
    }
    HRESULT STDMETHODCALLTYPE GetVertexDeclaration(IDirect3DVertexDeclaration9** out) override {
        Flush();
        return m_d->GetVertexDeclaration(out);
    }
    HRESULT STDMETHODCALLTYPE GetFVF(DWORD* out) override {
        Flush();
        return m_d->GetFVF(out);
    }
    HRESULT STDMETHODCALLTYPE GetVertexShader(IDirect3DVertexShader9** out) override {
        Flush();
        return m_d->GetVertexShader(out);
    }
    HRESULT STDMETHODCALLTYPE GetVertexShaderConstantF(UINT start, float* out, UINT count) override {
        Flush();
        return m_d->GetVertexShaderConstantF(start, out, count);
    }
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantI(UINT start, const int* data, UINT count) override {
        FlushAndTouch();
        return m_d->SetVertexShaderConstantI(start, data, count);
    }
    HRESULT STDMETHODCALLTYPE GetVertexShaderConstantI(UINT start, int* out, UINT count) override {
        Flush();
        return m_d->GetVertexShaderConstantI(start, out, count);
    }
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantB(UINT start, const WINBOOL* data, UINT count) override {
        FlushAndTouch();
        return m_d->SetVertexShaderConstantB(start, data, count);
    }
    HRESULT STDMETHODCALLTYPE GetVertexShaderConstantB(UINT start, WINBOOL* out, UINT count) override {
        Flush();
        return m_d->GetVertexShaderConstantB(start, out, count);
    }
    HRESULT STDMETHODCALLTYPE GetStreamSource(UINT stream, IDirect3DVertexBuffer9** out, UINT* offset,
                                              UINT* stride) override {
        Flush();
        return m_d->GetStreamSource(stream, out, offset, stride);
    }
    HRESULT STDMETHODCALLTYPE SetStreamSourceFreq(UINT stream, UINT divider) override {
        FlushAndTouch();
        return m_d->SetStreamSourceFreq(stream, divider);
    }
    HRESULT STDMETHODCALLTYPE GetStreamSourceFreq(UINT stream, UINT* out) override {
        Flush();
        return m_d->GetStreamSourceFreq(stream, out);
    }
    HRESULT STDMETHODCALLTYPE GetIndices(IDirect3DIndexBuffer9** out) override {
        Flush();
        return m_d->GetIndices(out);
    }
    HRESULT STDMETHODCALLTYPE GetPixelShader(IDirect3DPixelShader9** out) override {
        Flush();
        return m_d->GetPixelShader(out);
    }
    HRESULT STDMETHODCALLTYPE GetPixelShaderConstantF(UINT start, float* out, UINT count) override {
        Flush();
        return m_d->GetPixelShaderConstantF(start, out, count);
    }
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantI(UINT start, const int* data, UINT count) override {
        FlushAndTouch();
        return m_d->SetPixelShaderConstantI(start, data, count);
    }
    HRESULT STDMETHODCALLTYPE GetPixelShaderConstantI(UINT start, int* out, UINT count) override {
        Flush();
        return m_d->GetPixelShaderConstantI(start, out, count);
    }
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantB(UINT start, const WINBOOL* data, UINT count) override {
        FlushAndTouch();
        return m_d->SetPixelShaderConstantB(start, data, count);
    }
    HRESULT STDMETHODCALLTYPE GetPixelShaderConstantB(UINT start, WINBOOL* out, UINT count) override {
        Flush();
        return m_d->GetPixelShaderConstantB(start, out, count);
    }
    HRESULT STDMETHODCALLTYPE DrawRectPatch(UINT handle, const float* segments, const D3DRECTPATCH_INFO* info) override {
        FlushAndTouch();
        return m_d->DrawRectPatch(handle, segments, info);
    }
    HRESULT STDMETHODCALLTYPE DrawTriPatch(UINT handle, const float* segments, const D3DTRIPATCH_INFO* info) override {
        FlushAndTouch();
        return m_d->DrawTriPatch(handle, segments, info);
    }
    HRESULT STDMETHODCALLTYPE DeletePatch(UINT handle) override {
        FlushAndTouch();
        return m_d->DeletePatch(handle);
    }

    // ---- drawing: recorded during a frame
    HRESULT STDMETHODCALLTYPE BeginScene() override {
        // The comma runs Touch and then returns the device's own result. Calls that aren't
        // recorded raise the count because they change the device without leaving a trace in the
        // stream. The recorded path of this and the following methods returns D3D_OK, as the real
        // result comes only at replay, where it is ignored.
        if (!Recording()) return Touch(), m_d->BeginScene();
        Op(OP_BEGIN_SCENE);
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE EndScene() override {
        if (!Recording()) return Touch(), m_d->EndScene();
        Op(OP_END_SCENE);
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                                    DWORD stencil) override {
        if (!Recording()) return Touch(), m_d->Clear(count, rects, flags, color, z, stencil);
        // Without rectangles a given count means nothing. Setting it to 0 keeps the next copy from
        // reading through the null pointer and keeps equal clears equal in the stream.
        if (!rects) count = 0;
        Op(OP_CLEAR);
        // The count goes ahead of the rectangles so that Replay knows how many bytes to take.
        m_recorded.Put(count);
        m_recorded.PutBytes(rects, count * sizeof(D3DRECT));
        m_recorded.Put(flags);
        m_recorded.Put(color);
        m_recorded.Put(z);
        m_recorded.Put(stencil);
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override {
        // A null matrix has no contents to copy, so the call goes to the device, which decides on
        // the result. The other setters that take a pointer to data do the same.
        if (!Recording() || !matrix) return Touch(), m_d->SetTransform(state, matrix);
        Op(OP_SET_TRANSFORM);
        m_recorded.Put(state);
        // Stores the contents and not the pointer, so the caller may change or free the matrix as
        // soon as the call returns.
        m_recorded.Put(*matrix);
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE SetViewport(const D3DVIEWPORT9* viewport) override {
        if (!Recording() || !viewport) return Touch(), m_d->SetViewport(viewport);
        Op(OP_SET_VIEWPORT);
        m_recorded.Put(*viewport);
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override {
        if (!Recording()) return Touch(), m_d->SetRenderState(state, value);
        Op(OP_SET_RENDER_STATE);
        m_recorded.Put(state);
        m_recorded.Put(value);
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override {
        if (!Recording()) return Touch(), m_d->SetTexture(stage, texture);
        Op(OP_SET_TEXTURE);
        m_recorded.Put(stage);
        // A null texture is recorded as well; at replay it clears the stage.
        Hold(texture);
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override {
        if (!Recording()) return Touch(), m_d->SetTextureStageState(stage, type, value);
        Op(OP_SET_TEXTURE_STAGE_STATE);
        m_recorded.Put(stage);
        m_recorded.Put(type);
        m_recorded.Put(value);
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override {
        if (!Recording()) return Touch(), m_d->SetSamplerState(sampler, type, value);
        Op(OP_SET_SAMPLER_STATE);
        m_recorded.Put(sampler);
        m_recorded.Put(type);
        m_recorded.Put(value);
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE SetScissorRect(const RECT* rect) override {
        if (!Recording() || !rect) return Touch(), m_d->SetScissorRect(rect);
        Op(OP_SET_SCISSOR_RECT);
        m_recorded.Put(*rect);
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE SetSoftwareVertexProcessing(WINBOOL software) override {
        if (!Recording()) return Touch(), m_d->SetSoftwareVertexProcessing(software);
        Op(OP_SET_SOFTWARE_VP);
        m_recorded.Put(software);
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE SetFVF(DWORD fvf) override {
        if (!Recording()) return Touch(), m_d->SetFVF(fvf);
        Op(OP_SET_FVF);
        m_recorded.Put(fvf);
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) override {
        if (!Recording()) return Touch(), m_d->SetVertexDeclaration(declaration);
        Op(OP_SET_VERTEX_DECLARATION);
        Hold(declaration);
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE SetVertexShader(IDirect3DVertexShader9* shader) override {
        if (!Recording()) return Touch(), m_d->SetVertexShader(shader);
        Op(OP_SET_VERTEX_SHADER);
        Hold(shader);
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE SetPixelShader(IDirect3DPixelShader9* shader) override {
        if (!Recording()) return Touch(), m_d->SetPixelShader(shader);
        Op(OP_SET_PIXEL_SHADER);
        Hold(shader);
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantF(UINT start, const float* data, UINT count) override {
        if (!Recording() || !data) return Touch(), m_d->SetVertexShaderConstantF(start, data, count);
        Op(OP_SET_VS_CONSTANT_F);
        m_recorded.Put(start);
        m_recorded.Put(count);
        // A float constant register holds four floats, so a count of 3 copies 48 bytes.
        m_recorded.PutBytes(data, count * 4 * sizeof(float));
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantF(UINT start, const float* data, UINT count) override {
        if (!Recording() || !data) return Touch(), m_d->SetPixelShaderConstantF(start, data, count);
        Op(OP_SET_PS_CONSTANT_F);
        m_recorded.Put(start);
        m_recorded.Put(count);
        m_recorded.PutBytes(data, count * 4 * sizeof(float));
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset,
                                              UINT stride) override {
        if (!Recording()) return Touch(), m_d->SetStreamSource(stream, buffer, offset, stride);
        Op(OP_SET_STREAM_SOURCE);
        m_recorded.Put(stream);
        // The buffer's address stands between the stream number and the offset, and Replay reads
        // it at the same place.
        Hold(buffer);
        m_recorded.Put(offset);
        m_recorded.Put(stride);
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE SetIndices(IDirect3DIndexBuffer9* indices) override {
        if (!Recording()) return Touch(), m_d->SetIndices(indices);
        Op(OP_SET_INDICES);
        Hold(indices);
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE DrawPrimitive(D3DPRIMITIVETYPE type, UINT start, UINT count) override {
        if (!Recording()) return Touch(), m_d->DrawPrimitive(type, start, count);
        // Only the arguments are recorded, not the contents of the bound buffers. This is why a
        // buffer write has to be reported: the two streams would be equal although the vertices
        // changed.
        Op(OP_DRAW_PRIMITIVE);
        m_recorded.Put(type);
        m_recorded.Put(start);
        m_recorded.Put(count);
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT base, UINT minIndex, UINT vertices,
                                                   UINT start, UINT count) override {
        if (!Recording()) return Touch(), m_d->DrawIndexedPrimitive(type, base, minIndex, vertices, start, count);
        Op(OP_DRAW_INDEXED_PRIMITIVE);
        m_recorded.Put(type);
        m_recorded.Put(base);
        m_recorded.Put(minIndex);
        m_recorded.Put(vertices);
        m_recorded.Put(start);
        m_recorded.Put(count);
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* data,
                                              UINT stride) override {
        // The caller's memory is valid only during the call, so the vertices themselves must be
        // copied. Two triangles of a list with a stride of 20 come to 6 vertices and 120 bytes.
        const UINT vertices = VertexCountOf(type, count);
        // With an unknown primitive type the amount of data can't be worked out, so the device
        // gets the call directly.
        if (!Recording() || !data || vertices == 0) return Touch(), m_d->DrawPrimitiveUP(type, count, data, stride);
        Op(OP_DRAW_PRIMITIVE_UP);
        m_recorded.Put(type);
        m_recorded.Put(count);
        m_recorded.Put(stride);
        m_recorded.PutBytes(data, size_t(vertices) * stride);
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertices, UINT count,
                                                     const void* indices, D3DFORMAT format, const void* data,
                                                     UINT stride) override {
        // Indices are counted like vertices in a plain draw; the vertices parameter is the size of
        // the range they refer to.
        const UINT indexCount = VertexCountOf(type, count);
        if (!Recording() || !indices || !data || indexCount == 0) {
            Touch();
            return m_d->DrawIndexedPrimitiveUP(type, minIndex, vertices, count, indices, format, data, stride);
        }
        // Replay derives this size from the recorded format by the same rule; the two must stay
        // alike.
        const UINT indexSize = format == D3DFMT_INDEX32 ? 4 : 2;
        Op(OP_DRAW_INDEXED_PRIMITIVE_UP);
        m_recorded.Put(type);
        m_recorded.Put(minIndex);
        m_recorded.Put(vertices);
        m_recorded.Put(count);
        m_recorded.Put(format);
        m_recorded.Put(stride);
        m_recorded.PutBytes(indices, size_t(indexCount) * indexSize);
        // Indices count from the start of the data and not from minIndex, so the vertices below it
        // are copied too. With minIndex 4, 8 vertices and a stride of 16 that makes 12 * 16 = 192
        // bytes.
        m_recorded.PutBytes(data, size_t(minIndex + vertices) * stride);
        return D3D_OK;
    }

private:
    // True only inside an outermost frame that hasn't been flushed, and only on the thread that
    // began it. Calls from other threads go directly to the device and don't mix into the stream.
    bool Recording() const { return m_recording && !m_passedThrough && GetCurrentThreadId() == m_thread; }
    // Makes the next comparison in EndFrame fail, until a drawn frame stores the new count. The
    // counter is shared by all wrappers, so a change on one device also forces a drawing on the
    // others.
    static void Touch() { ++g_writeCount; }
    // For calls that change the device. Inside a recording the flush alone already rules out a
    // drop; the raised count matters for changes made between frames, when there is nothing to
    // flush.
    void FlushAndTouch() {
        Flush();
        Touch();
    }
    void Op(EOp op) { m_recorded.Put(op); }
    // Keeps a resource alive until the recorded calls ran; its address goes into the record.
    void Hold(IUnknown* object) {
        // The address is written even when it is null, so that Replay finds a pointer at this
        // place in either case. It is stored as IUnknown*, the type that Object reads back.
        m_recorded.Put(object);
        if (object) {
            // An object used several times in a frame gets one reference and one entry each time,
            // so the releases match without a search for duplicates.
            object->AddRef();
            m_held.push_back(object);
        }
    }
    void ReleaseHeld() {
        for (IUnknown* object : m_held) object->Release();
        m_held.clear();
    }
    // Discards calls and references together; a stream left behind alone could lead to released
    // objects.
    void DropRecorded() {
        m_recorded.Clear();
        ReleaseHeld();
    }

    // Reads an address stored by Hold and turns it back into its interface. T must be the type
    // that was recorded under the operation, as the cast checks nothing.
    template <class T>
    T* Object() {
        return static_cast<T*>(m_recorded.Get<IUnknown*>());
    }

    // Runs the recorded calls on the real device in their old order and then gives back the held
    // references. The stream itself stays filled: EndFrame keeps it for comparison, and Flush
    // clears it.
    void Replay() {
        CCallStream& s = m_recorded;
        s.Rewind();
        while (!s.AtEnd()) {
            switch (s.Get<EOp>()) {
            case OP_BEGIN_SCENE: m_d->BeginScene(); break;
            case OP_END_SCENE: m_d->EndScene(); break;
            case OP_CLEAR: {
                // Arguments are read into locals one by one because C++ doesn't fix the order in
                // which call arguments are evaluated. At most the last value may be read inside
                // the call itself, here and in the cases below.
                const DWORD count = s.Get<DWORD>();
                const D3DRECT* rects = static_cast<const D3DRECT*>(s.Take(count * sizeof(D3DRECT)));
                const DWORD flags = s.Get<DWORD>();
                const D3DCOLOR color = s.Get<D3DCOLOR>();
                const float z = s.Get<float>();
                // With a count of 0 Take still returns an address, so null is put in its place to
                // ask for a clear without rectangles.
                m_d->Clear(count, count ? rects : nullptr, flags, color, z, s.Get<DWORD>());
                break;
            }
            case OP_SET_TRANSFORM: {
                const auto state = s.Get<D3DTRANSFORMSTATETYPE>();
                const D3DMATRIX matrix = s.Get<D3DMATRIX>();
                m_d->SetTransform(state, &matrix);
                break;
            }
            case OP_SET_VIEWPORT: {
                const D3DVIEWPORT9 viewport = s.Get<D3DVIEWPORT9>();
                m_d->SetViewport(&viewport);
                break;
            }
            case OP_SET_RENDER_STATE: {
                const auto state = s.Get<D3DRENDERSTATETYPE>();
                m_d->SetRenderState(state, s.Get<DWORD>());
                break;
            }
            case OP_SET_TEXTURE: {
                const DWORD stage = s.Get<DWORD>();
                m_d->SetTexture(stage, Object<IDirect3DBaseTexture9>());
                break;
            }
            case OP_SET_TEXTURE_STAGE_STATE: {
                const DWORD stage = s.Get<DWORD>();
                const auto type = s.Get<D3DTEXTURESTAGESTATETYPE>();
                m_d->SetTextureStageState(stage, type, s.Get<DWORD>());
                break;
            }
            case OP_SET_SAMPLER_STATE: {
                const DWORD sampler = s.Get<DWORD>();
                const auto type = s.Get<D3DSAMPLERSTATETYPE>();
                m_d->SetSamplerState(sampler, type, s.Get<DWORD>());
                break;
            }
            case OP_SET_SCISSOR_RECT: {
                const RECT rect = s.Get<RECT>();
                m_d->SetScissorRect(&rect);
                break;
            }
            case OP_SET_SOFTWARE_VP: m_d->SetSoftwareVertexProcessing(s.Get<WINBOOL>()); break;
            case OP_SET_FVF: m_d->SetFVF(s.Get<DWORD>()); break;
            case OP_SET_VERTEX_DECLARATION: m_d->SetVertexDeclaration(Object<IDirect3DVertexDeclaration9>()); break;
            case OP_SET_VERTEX_SHADER: m_d->SetVertexShader(Object<IDirect3DVertexShader9>()); break;
            case OP_SET_PIXEL_SHADER: m_d->SetPixelShader(Object<IDirect3DPixelShader9>()); break;
            case OP_SET_VS_CONSTANT_F: {
                const UINT start = s.Get<UINT>();
                const UINT count = s.Get<UINT>();
                // The device gets a pointer into the stream itself; nothing is written to the
                // stream while it is being replayed.
                m_d->SetVertexShaderConstantF(start, static_cast<const float*>(s.Take(count * 4 * sizeof(float))), count);
                break;
            }
            case OP_SET_PS_CONSTANT_F: {
                const UINT start = s.Get<UINT>();
                const UINT count = s.Get<UINT>();
                m_d->SetPixelShaderConstantF(start, static_cast<const float*>(s.Take(count * 4 * sizeof(float))), count);
                break;
            }
            case OP_SET_STREAM_SOURCE: {
                const UINT stream = s.Get<UINT>();
                IDirect3DVertexBuffer9* buffer = Object<IDirect3DVertexBuffer9>();
                const UINT offset = s.Get<UINT>();
                m_d->SetStreamSource(stream, buffer, offset, s.Get<UINT>());
                break;
            }
            case OP_SET_INDICES: m_d->SetIndices(Object<IDirect3DIndexBuffer9>()); break;
            case OP_DRAW_PRIMITIVE: {
                const auto type = s.Get<D3DPRIMITIVETYPE>();
                const UINT start = s.Get<UINT>();
                m_d->DrawPrimitive(type, start, s.Get<UINT>());
                break;
            }
            case OP_DRAW_INDEXED_PRIMITIVE: {
                const auto type = s.Get<D3DPRIMITIVETYPE>();
                const INT base = s.Get<INT>();
                const UINT minIndex = s.Get<UINT>();
                const UINT vertices = s.Get<UINT>();
                const UINT start = s.Get<UINT>();
                m_d->DrawIndexedPrimitive(type, base, minIndex, vertices, start, s.Get<UINT>());
                break;
            }
            case OP_DRAW_PRIMITIVE_UP: {
                const auto type = s.Get<D3DPRIMITIVETYPE>();
                const UINT count = s.Get<UINT>();
                const UINT stride = s.Get<UINT>();
                // The size isn't stored but worked out again from type, count and stride, with the
                // same function as at recording. A change to VertexCountOf thus applies to both
                // sides.
                const void* data = s.Take(size_t(VertexCountOf(type, count)) * stride);
                m_d->DrawPrimitiveUP(type, count, data, stride);
                break;
            }
            case OP_DRAW_INDEXED_PRIMITIVE_UP: {
                const auto type = s.Get<D3DPRIMITIVETYPE>();
                const UINT minIndex = s.Get<UINT>();
                const UINT vertices = s.Get<UINT>();
                const UINT count = s.Get<UINT>();
                const auto format = s.Get<D3DFORMAT>();
                const UINT stride = s.Get<UINT>();
                const UINT indexSize = format == D3DFMT_INDEX32 ? 4 : 2;
                // The indices come before the vertices, as they were written.
                const void* indices = s.Take(size_t(VertexCountOf(type, count)) * indexSize);
                const void* data = s.Take(size_t(minIndex + vertices) * stride);
                m_d->DrawIndexedPrimitiveUP(type, minIndex, vertices, count, indices, format, data, stride);
                break;
            }
            // The pointer can't be null here or in the next case, since both methods reject a null
            // block before recording it.
            case OP_APPLY_STATE_BLOCK: Object<IDirect3DStateBlock9>()->Apply(); break;
            case OP_CAPTURE_STATE_BLOCK: Object<IDirect3DStateBlock9>()->Capture(); break;
            }
        }
        // Only after the last call may the references go, since an object's final one may be the
        // recorder's. Bound resources are kept alive by the device from then on.
        ReleaseHeld();
    }

    // The real device; the wrapper owns one reference to it.
    IDirect3DDevice9* m_d;
    // Starts at 1 for the creator, who ends the wrapper's life with Release.
    std::atomic<ULONG> m_refs{1};
    // The thread that called the outermost BeginFrame.
    DWORD m_thread = 0;
    // Number of open frames; only the step from 0 to 1 starts a recording and only the step back
    // to 0 ends it.
    uint32_t m_depth = 0;
    bool m_recording = false;
    // Set once the current frame has been flushed.
    bool m_passedThrough = false;
    // The calls of the open frame that haven't run yet.
    CCallStream m_recorded;
    // One entry for each reference taken by Hold and not yet given back.
    std::vector<IUnknown*> m_held;
    // The calls of the last whole frame that was drawn, meaningful only while m_lastValid is set.
    CCallStream m_last;
    bool m_lastValid = false;
    // The write count at the end of the last drawn frame.
    uint32_t m_lastWrites = 0;
    // Tick count in milliseconds, read in EndFrame just before the last drawn frame was replayed.
    DWORD m_lastDrawn = 0;
    uint32_t m_dropped = 0;
    uint32_t m_redrawSpan = kRedrawSpanMs;
};

}  // namespace

// On success the wrapper owns the caller's reference to the device, and the caller owns the
// wrapper's first one. The caller should go on with the returned pointer, as calls on the old one
// bypass the recording.
IDirect3DDevice9* CreateRecordingDevice(IDirect3DDevice9* device) {
    if (!device) return nullptr;
    return new CRecordingDevice(device);
}

// Returns the same object under its other interface without adding a reference, so the result is
// usable only as long as the device lives. Null gives null.
IFrameRecorder* FrameRecorderOf(IDirect3DDevice9* device) {
    return dynamic_cast<CRecordingDevice*>(device);
}

// To be called before the write: the flush lets draws already recorded read the old contents, and
// a later call would let them see the new ones.
void NoteGraphicsWrite() {
    ++g_writeCount;
    // On a thread other than the frame's own the flush does nothing, and only the raised count
    // speaks against dropping the frame.
    if (CRecordingDevice* device = g_frameDevice.load()) device->Flush();
}

// Asks a resource for its device but answers with the wrapper, since the resource itself knows
// only the real device. Without this, callers would draw past the recording. On success the caller
// owns one reference to whichever device is returned.
HRESULT GetResourceDevice(IDirect3DResource9* resource, IDirect3DDevice9** device) {
    if (!resource || !device) return E_POINTER;
    HRESULT hr = resource->GetDevice(device);
    if (FAILED(hr)) return hr;
    // Keeps the list from changing during the search, as wrappers enter and leave it under the
    // same lock.
    std::lock_guard<std::mutex> guard(g_devicesLock);
    for (CRecordingDevice* wrapper : g_devices) {
        // A device without a wrapper matches no entry and is returned as it came, with the
        // reference from GetDevice.
        if (wrapper->Wrapped() != *device) continue;
        (*device)->Release();
        *device = wrapper;
        // The reference to the real device has been exchanged for one to the wrapper. Giving the
        // former back can't destroy the device, because the wrapper holds its own.
        wrapper->AddRef();
        break;
    }
    return hr;
}
