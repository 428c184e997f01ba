// The movie library "dsmv.dll": the factory "CreateDsMovie" and its movie object. A movie
// is the program's own frame file (Lib/user/DsMovieFormat.h), read whole at Open; Update
// picks the frame for the play time and copies it into a managed texture, which survives
// device resets. A decoder thread of the movie inflates the frame after the one shown while
// the game draws, so that Update mostly only copies. The frame file carries no sound: the
// volume is kept only.
#include <windows.h>
#include <d3d9.h>
#include <mmsystem.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "Lib/user/DsMovie.h"
#include "Lib/user/DsMovieFormat.h"

namespace {

constexpr HRESULT E_DSMV_NOT_OPEN = static_cast<HRESULT>(0x8000000E);  // E_ILLEGAL_METHOD_CALL
constexpr DWORD kMaxMovieFile = 256u << 20;

uint32_t TextureEdgeFor(uint32_t width, uint32_t height) {
    uint32_t edge = 1;
    while (edge < width || edge < height) edge <<= 1;
    return edge;
}

// Inflates frames of an open movie on its own thread, one ahead of the one asked for. The
// file image and its index must stay unchanged from Start to Stop.
class CFrameDecoder {
public:
    ~CFrameDecoder() { Stop(); }

    HRESULT Start(const std::vector<uint8_t>* data, const SDsMovieIndex* index) {
        Stop();
        m_data = data;
        m_index = index;
        m_quit = false;
        m_request = m_ready = kNone;
        try {
            m_thread = std::thread([this] { Run(); });
        } catch (...) {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }

    void Stop() {
        if (!m_thread.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_all();
        m_thread.join();
        m_request = m_ready = kNone;
    }

    // Frame n into pixels (swapped in: the caller's old buffer is reused), waiting for the
    // thread to decode it.
    HRESULT Wait(uint32_t n, std::vector<uint8_t>& pixels) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_ready != n) {
            m_request = n;
            m_wake.notify_all();
            m_done.wait(lock, [&] { return m_ready == n; });
        }
        return TakeLocked(pixels);
    }

    // Whatever frame the thread has ready, without waiting; false when none is.
    bool TryTake(uint32_t* frame, HRESULT* hr, std::vector<uint8_t>& pixels) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_ready == kNone) return false;
        *frame = m_ready;
        *hr = TakeLocked(pixels);
        return true;
    }

    // Asks the thread to decode frame n next (kNone: nothing).
    void Request(uint32_t n) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_ready == n || m_request == n) return;
        m_request = n;
        m_wake.notify_all();
    }

    static constexpr uint32_t kNone = UINT32_MAX;

private:
    HRESULT TakeLocked(std::vector<uint8_t>& pixels) {
        pixels.swap(m_readyPixels);
        m_ready = kNone;
        return m_readyHr;
    }

    void Run() {
        std::vector<uint8_t> pixels;
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return m_quit || (m_request != kNone && m_request != m_ready); });
            if (m_quit) return;
            const uint32_t n = m_request;
            lock.unlock();
            const HRESULT hr = DecodeDsMovieFrame(m_data->data(), m_data->size(), *m_index, n, pixels);
            lock.lock();
            m_readyPixels.swap(pixels);
            m_ready = n;
            m_readyHr = hr;
            if (m_request == n) m_request = kNone;
            m_done.notify_all();
        }
    }

    const std::vector<uint8_t>* m_data = nullptr;
    const SDsMovieIndex* m_index = nullptr;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake, m_done;
    bool m_quit = false;
    uint32_t m_request = kNone;  // the frame the thread is to decode
    uint32_t m_ready = kNone;    // the frame in m_readyPixels
    HRESULT m_readyHr = S_OK;
    std::vector<uint8_t> m_readyPixels;
};

class CDsMovie final : public IDsMovie {
public:
    uint32_t STDMETHODCALLTYPE GetInterfaceVersion() override { return DSMOVIE_INTERFACE_VERSION; }

    void STDMETHODCALLTYPE Release() override {
        Close();
        delete this;
    }

    HRESULT STDMETHODCALLTYPE Open(IDirect3DDevice9* device, D3DFORMAT format, const wchar_t* path, uint32_t,
                                   BOOL loop) override {
        Close();
        if (!device || !path || !*path) return E_INVALIDARG;
        HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            // A missing folder is a missing file to the caller.
            return HRESULT_FROM_WIN32(error == ERROR_PATH_NOT_FOUND ? ERROR_FILE_NOT_FOUND : error);
        }
        LARGE_INTEGER size{};
        HRESULT hr = S_OK;
        if (!GetFileSizeEx(file, &size)) hr = HRESULT_FROM_WIN32(GetLastError());
        else if (size.QuadPart > kMaxMovieFile) hr = E_DSMOVIE_DAMAGED;
        if (SUCCEEDED(hr)) {
            try {
                m_data.resize(static_cast<size_t>(size.QuadPart));
            } catch (...) {
                hr = E_OUTOFMEMORY;
            }
        }
        DWORD read = 0;
        if (SUCCEEDED(hr) && !m_data.empty() &&
            (!ReadFile(file, m_data.data(), static_cast<DWORD>(m_data.size()), &read, nullptr) ||
             read != m_data.size()))
            hr = HRESULT_FROM_WIN32(ERROR_READ_FAULT);
        CloseHandle(file);
        if (SUCCEEDED(hr)) hr = ParseDsMovie(m_data.data(), m_data.size(), &m_index);
        if (FAILED(hr)) {
            Close();
            return hr;
        }
        if (format != D3DFMT_A8R8G8B8 && format != D3DFMT_X8R8G8B8) format = D3DFMT_A8R8G8B8;
        hr = m_decoder.Start(&m_data, &m_index);
        if (FAILED(hr)) {
            Close();
            return hr;
        }
        m_edge = TextureEdgeFor(m_index.Header.Width, m_index.Header.Height);
        hr = device->CreateTexture(m_edge, m_edge, 1, 0, format, D3DPOOL_MANAGED, &m_texture, nullptr);
        if (FAILED(hr)) {
            Close();
            return hr;
        }
        m_open = true;
        m_loop = loop != FALSE;
        m_finished = false;
        m_playing = false;
        m_played = 0;
        m_current = UINT32_MAX;
        hr = ShowFrame(0, true);
        if (FAILED(hr)) Close();
        return hr;
    }

    void STDMETHODCALLTYPE Close() override {
        m_decoder.Stop();  // before the file image goes
        if (m_texture) m_texture->Release();
        m_texture = nullptr;
        m_data.clear();
        m_data.shrink_to_fit();
        m_index = SDsMovieIndex();
        m_open = m_playing = false;
    }

    HRESULT STDMETHODCALLTYPE Play() override {
        if (!m_open) return E_DSMV_NOT_OPEN;
        if (!m_playing) {
            m_start = timeGetTime() - m_played;
            m_playing = true;
        }
        return S_OK;
    }

    void STDMETHODCALLTYPE Stop() override {
        if (m_playing) m_played = timeGetTime() - m_start;
        m_playing = false;
    }

    HRESULT STDMETHODCALLTYPE Rewind() override {
        if (!m_open) return E_DSMV_NOT_OPEN;
        m_played = 0;
        m_start = timeGetTime();
        m_finished = false;
        return ShowFrame(0, true);
    }

    BOOL STDMETHODCALLTYPE IsFinished() override { return !m_open || m_finished; }
    void STDMETHODCALLTYPE SetVolume(LONG volume) override { m_volume = volume; }

    HRESULT STDMETHODCALLTYPE GetPosition(uint32_t* milliseconds) override {
        if (!milliseconds) return E_POINTER;
        *milliseconds = m_open ? PlayTime() : 0;
        return m_open ? S_OK : E_DSMV_NOT_OPEN;
    }

    HRESULT STDMETHODCALLTYPE GetTexture(IDirect3DTexture9** texture) override {
        if (!texture) return E_POINTER;
        *texture = nullptr;
        if (!m_open || !m_texture) return E_DSMV_NOT_OPEN;
        m_texture->AddRef();
        *texture = m_texture;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Update() override {
        if (!m_open) return S_FALSE;
        if (!m_playing || m_finished) return S_OK;
        const SDsMovieHeader& h = m_index.Header;
        uint64_t frame = static_cast<uint64_t>(PlayTime()) * h.RateNumerator / (1000ull * h.RateDenominator);
        if (frame >= h.FrameCount) {
            if (m_loop) {
                frame %= h.FrameCount;
            } else {
                frame = h.FrameCount - 1;
                m_finished = true;
            }
        }
        return ShowFrame(static_cast<uint32_t>(frame), m_finished);  // the last frame is always shown
    }

    HRESULT STDMETHODCALLTYPE GetFrameInfo(SDsMovieFrameInfo* info) override {
        if (!info) return E_POINTER;
        if (!m_open) return E_DSMV_NOT_OPEN;
        SDsMovieFrameInfo out{};
        out.Size = sizeof(out);
        out.Flags = m_current != UINT32_MAX ? DSMOVIE_FRAME_AVAILABLE : 0;
        out.FrameIndex = m_current;
        out.FrameCount = m_index.Header.FrameCount;
        out.RateNumerator = m_index.Header.RateNumerator;
        out.RateDenominator = m_index.Header.RateDenominator;
        out.TextureEdge = m_edge;
        out.ScaleBase = m_edge;  // the picture is not squeezed
        out.Width = m_index.Header.Width;
        out.Height = m_index.Header.Height;
        *info = out;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE OnDeviceLost() override { return S_OK; }   // managed texture
    HRESULT STDMETHODCALLTYPE OnDeviceReset() override { return S_OK; }

private:
    ~CDsMovie() = default;

    uint32_t PlayTime() const { return m_playing ? timeGetTime() - m_start : m_played; }

    // Shows frame n. Without waiting, a frame the decoder thread has not finished leaves the
    // one shown (or shows the one it has ready) and is asked for; the game's frame goes on.
    HRESULT ShowFrame(uint32_t n, bool wait) {
        if (n == m_current) return S_OK;
        uint32_t shown = n;
        HRESULT hr = S_OK;
        if (wait) {
            hr = m_decoder.Wait(n, m_pixels);
        } else if (!m_decoder.TryTake(&shown, &hr, m_pixels) || shown == m_current) {
            m_decoder.Request(n);
            return S_OK;
        }
        if (FAILED(hr)) return hr;
        D3DLOCKED_RECT locked{};
        hr = m_texture->LockRect(0, &locked, nullptr, 0);
        if (FAILED(hr)) return hr;
        const uint32_t width = m_index.Header.Width, height = m_index.Header.Height;
        for (uint32_t y = 0; y < height; ++y)
            std::memcpy(static_cast<uint8_t*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch,
                        m_pixels.data() + static_cast<size_t>(y) * width * 4, static_cast<size_t>(width) * 4);
        m_texture->UnlockRect(0);
        m_current = shown;
        // Then the frame after it, or the one asked for when an older one was shown.
        const uint32_t count = m_index.Header.FrameCount;
        const uint32_t next = shown != n ? n : n + 1 < count ? n + 1 : m_loop ? 0 : CFrameDecoder::kNone;
        m_decoder.Request(next);
        return S_OK;
    }

    bool m_open = false, m_loop = false, m_finished = false, m_playing = false;
    LONG m_volume = 0;
    std::vector<uint8_t> m_data;
    std::vector<uint8_t> m_pixels;
    SDsMovieIndex m_index;
    CFrameDecoder m_decoder;
    IDirect3DTexture9* m_texture = nullptr;
    uint32_t m_edge = 0;
    uint32_t m_current = UINT32_MAX;
    DWORD m_start = 0, m_played = 0;
};

}  // namespace

extern "C" HRESULT __cdecl CreateDsMovie(uint32_t version, IDsMovie** movie) {
    if (!movie) return E_POINTER;
    *movie = nullptr;
    if (version != DSMOVIE_INTERFACE_VERSION) return E_NOINTERFACE;
    CDsMovie* created = new (std::nothrow) CDsMovie;
    if (!created) return E_OUTOFMEMORY;
    *movie = created;
    return S_OK;
}
