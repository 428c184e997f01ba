// The movie library "dsmv.dll": the factory "CreateDsMovie" and its movie object.
// The movie decoder is not written yet: a movie opens only when its file exists and
// is then refused as of an unknown format, so the program skips it.
#include <windows.h>
#include <d3d9.h>

#include <new>

#include "Lib/user/DsMovie.h"

namespace {

constexpr HRESULT E_DSMV_NOT_OPEN = static_cast<HRESULT>(0x8000000E);  // E_ILLEGAL_METHOD_CALL

class CDsMovie final : public IDsMovie {
public:
    uint32_t STDMETHODCALLTYPE GetInterfaceVersion() override { return DSMOVIE_INTERFACE_VERSION; }

    void STDMETHODCALLTYPE Release() override {
        Close();
        delete this;
    }

    HRESULT STDMETHODCALLTYPE Open(IDirect3DDevice9* device, D3DFORMAT, const wchar_t* path, uint32_t,
                                   BOOL) override {
        Close();
        if (!device || !path || !*path) return E_INVALIDARG;
        DWORD attributes = GetFileAttributesW(path);
        if (attributes == INVALID_FILE_ATTRIBUTES) return HRESULT_FROM_WIN32(GetLastError());
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        return HRESULT_FROM_WIN32(ERROR_BAD_FORMAT);  // no decoder for the movie data yet
    }

    void STDMETHODCALLTYPE Close() override { m_open = false; }
    HRESULT STDMETHODCALLTYPE Play() override { return m_open ? S_OK : E_DSMV_NOT_OPEN; }
    void STDMETHODCALLTYPE Stop() override {}
    HRESULT STDMETHODCALLTYPE Rewind() override { return m_open ? S_OK : E_DSMV_NOT_OPEN; }
    BOOL STDMETHODCALLTYPE IsFinished() override { return TRUE; }  // nothing is playing
    void STDMETHODCALLTYPE SetVolume(LONG volume) override { m_volume = volume; }

    HRESULT STDMETHODCALLTYPE GetPosition(uint32_t* milliseconds) override {
        if (!milliseconds) return E_POINTER;
        *milliseconds = 0;
        return m_open ? S_OK : E_DSMV_NOT_OPEN;
    }

    HRESULT STDMETHODCALLTYPE GetTexture(IDirect3DTexture9** texture) override {
        if (!texture) return E_POINTER;
        *texture = nullptr;
        return E_DSMV_NOT_OPEN;
    }

    HRESULT STDMETHODCALLTYPE Update() override { return m_open ? S_OK : S_FALSE; }

    HRESULT STDMETHODCALLTYPE GetFrameInfo(SDsMovieFrameInfo* info) override {
        if (!info) return E_POINTER;
        return E_DSMV_NOT_OPEN;
    }

    HRESULT STDMETHODCALLTYPE OnDeviceLost() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDeviceReset() override { return S_OK; }

private:
    ~CDsMovie() = default;

    bool m_open = false;
    LONG m_volume = 0;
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
