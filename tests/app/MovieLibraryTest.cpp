// The movie library loader and our own dsmv.dll.
#include <gtest/gtest.h>

#include <d3d9.h>

#include <string>

#include "Common/Utilitys/DsmvUtil.h"
#include "common/TestSupport.h"

namespace {

// With the first set of values, 1024 / 512 x 300 gives 600 source rows, and the vertical scale of
// 512 / 1024 = 0.5 brings them back to 300 on the screen. The width is taken as it stands, with a
// scale of 1.
TEST(MovieLibraryTest, FrameDrawArithmetic) {
    SDsMovieFrameInfo info{};
    info.TextureEdge = 1024;  // A
    info.ScaleBase = 512;     // B
    info.Width = 1000;
    info.Height = 300;
    SMovieFrameDraw draw = ComputeMovieFrameDraw(info);
    EXPECT_EQ(0, draw.Source.left);
    EXPECT_EQ(0, draw.Source.top);
    EXPECT_EQ(1000, draw.Source.right);
    EXPECT_EQ(600, draw.Source.bottom);  // trunc(A / B x H)
    EXPECT_EQ(1024u, draw.TextureEdge);
    EXPECT_FLOAT_EQ(1.0f, draw.ScaleX);
    EXPECT_FLOAT_EQ(0.5f, draw.ScaleY);  // B / A: drawn 300 pixels high
    // The division has to be done in floating point: 1 / 3 x 10 is 3.33 and ends as 3, while an
    // integer 1 / 3 would already be 0 and give an empty source rectangle.
    info.ScaleBase = 3;
    info.TextureEdge = 1;
    info.Height = 10;
    EXPECT_EQ(3, ComputeMovieFrameDraw(info).Source.bottom);  // 3.33 truncated
}

// Runs before the library is loaded (tests of one program run in order of definition).
TEST(MovieLibraryTest, NoLibraryNoMovie) {
    // A loaded library stays loaded for the later tests of the process, so in a repeated or
    // shuffled run the state this test needs may be gone.
    if (IsMovieLibraryLoaded()) GTEST_SKIP();
    IDsMovie* movie = nullptr;
    EXPECT_EQ(E_PENDING, CreateMovie(&movie));
    CTempFolder folder;
    // The temporary folder holds no library, so the load fails with the system's own code, and the
    // failure must leave the loader in its unloaded state.
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), LoadMovieLibrary((folder.Path() + L"\\").c_str()));
    EXPECT_FALSE(IsMovieLibraryLoaded());
}

TEST(MovieLibraryTest, LoadsTheLibraryBesideTheProgramAndCreatesMovies) {
    ASSERT_EQ(S_OK, LoadMovieLibrary(ProgramFolder().c_str()));
    EXPECT_TRUE(IsMovieLibraryLoaded());
    EXPECT_EQ(S_OK, LoadMovieLibrary(ProgramFolder().c_str()));  // once is enough

    HMODULE library = GetModuleHandleW(L"dsmv.dll");
    ASSERT_NE(nullptr, library);
    // The cast goes through void* because compilers warn about a direct cast between unlike
    // function pointer types.
    auto factory = reinterpret_cast<PFN_CreateDsMovie>(reinterpret_cast<void*>(GetProcAddress(library, "CreateDsMovie")));
    ASSERT_NE(nullptr, factory);
    IDsMovie* other = nullptr;
    // The export is called directly here, past CreateMovie, to see that it can refuse a request
    // and that the refusal leaves the output pointer null.
    EXPECT_EQ(E_NOINTERFACE, factory(0x2000000, &other));
    EXPECT_EQ(nullptr, other);

    IDsMovie* movie = nullptr;
    ASSERT_EQ(S_OK, CreateMovie(&movie));
    ASSERT_NE(nullptr, movie);
    EXPECT_EQ(DSMOVIE_INTERFACE_VERSION, movie->GetInterfaceVersion());
    CTempFolder folder;
    // A missing movie file is reported as such; no movie can be drawn before one is open.
    IDirect3DDevice9* noDevice = reinterpret_cast<IDirect3DDevice9*>(1);  // never used for a missing file
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
              movie->Open(noDevice, D3DFMT_A8R8G8B8, folder.File(L"mv0001.dat").c_str(), 1, FALSE));
    // The path is the same missing file as above, so E_INVALIDARG shows that the null device is
    // noticed before the file is looked for.
    EXPECT_EQ(E_INVALIDARG, movie->Open(nullptr, D3DFMT_A8R8G8B8, folder.File(L"mv0001.dat").c_str(), 1, FALSE));
    // A movie with nothing open counts as finished, so a loop waiting for its end does not hang.
    // Play and drawing only have to fail, whichever failure code they choose.
    EXPECT_TRUE(movie->IsFinished());
    EXPECT_LT(movie->Play(), 0);
    EXPECT_LT(DrawMovieFrame(movie, 0, 0), 0);
    movie->Release();
    EXPECT_EQ(E_INVALIDARG, DrawMovieFrame(nullptr, 0, 0));
}

// A movie whose frame is a texture of the test's device.
class CFakeMovie final : public IDsMovie {
public:
    // Plain pointer without ownership: the test creates the texture and gives up the creation
    // reference itself at the end.
    IDirect3DTexture9* Texture = nullptr;
    SDsMovieFrameInfo Info{};
    uint32_t STDMETHODCALLTYPE GetInterfaceVersion() override { return DSMOVIE_INTERFACE_VERSION; }
    // The object lives on the test's stack, so releasing it must not delete anything.
    void STDMETHODCALLTYPE Release() override {}
    HRESULT STDMETHODCALLTYPE Open(IDirect3DDevice9*, D3DFORMAT, const wchar_t*, uint32_t, BOOL) override { return S_OK; }
    void STDMETHODCALLTYPE Close() override {}
    HRESULT STDMETHODCALLTYPE Play() override { return S_OK; }
    void STDMETHODCALLTYPE Stop() override {}
    HRESULT STDMETHODCALLTYPE Rewind() override { return S_OK; }
    BOOL STDMETHODCALLTYPE IsFinished() override { return FALSE; }
    void STDMETHODCALLTYPE SetVolume(LONG) override {}
    HRESULT STDMETHODCALLTYPE GetPosition(uint32_t* ms) override { *ms = 0; return S_OK; }
    HRESULT STDMETHODCALLTYPE GetTexture(IDirect3DTexture9** texture) override {
        // The caller receives a reference of its own, as COM getters do, and has to release it.
        // The count checked at the end of the drawing test relies on this.
        Texture->AddRef();
        *texture = Texture;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Update() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetFrameInfo(SDsMovieFrameInfo* info) override {
        *info = Info;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnDeviceLost() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDeviceReset() override { return S_OK; }
};

// Arguments of the last captured draw, plus the number of draws, for the test to compare after
// DrawMovieFrame has returned.
struct SDrawSeen {
    int Count = 0;
    int X = 0, Y = 0;
    RECT Source{};
    UINT Edge = 0, Mode = 0;
    float ScaleX = 0, ScaleY = 0;
    uint32_t Colour = 0;
    uint16_t Opacity = 0;
} g_draw;

// Stands in for the engine's sprite draw. The source rectangle is copied by value, since the
// pointer need not stay valid after the call.
HRESULT CaptureDraw(IDirect3DDevice9*, const RECT* viewport, int x, int y, IDirect3DTexture9*, const RECT* source,
                    UINT edge, float, float, float scaleX, float scaleY, float, uint32_t colour, uint16_t opacity,
                    UINT mode, float) {
    ++g_draw.Count;
    EXPECT_EQ(nullptr, viewport);
    g_draw.X = x;
    g_draw.Y = y;
    g_draw.Source = *source;
    g_draw.Edge = edge;
    g_draw.ScaleX = scaleX;
    g_draw.ScaleY = scaleY;
    g_draw.Colour = colour;
    g_draw.Opacity = opacity;
    g_draw.Mode = mode;
    return S_OK;
}

// Fails after the frame's texture has been fetched, which exercises the release on the error path.
HRESULT FailDraw(IDirect3DDevice9*, const RECT*, int, int, IDirect3DTexture9*, const RECT*, UINT, float, float, float,
                 float, float, uint32_t, uint16_t, UINT, float) {
    return D3DERR_INVALIDCALL;
}

TEST(MovieLibraryTest, DrawsTheCurrentFrameAndReleasesIt) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VelmoraTestMovie";
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, wc.lpszClassName, nullptr, WS_POPUP, 0, 0, 64, 64, nullptr, nullptr,
                                  wc.hInstance, nullptr);
    if (!window) GTEST_SKIP() << "no window system";
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp{};
    pp.Windowed = TRUE;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.BackBufferFormat = D3DFMT_UNKNOWN;
    IDirect3DDevice9* device = nullptr;
    // A missing d3d object short-circuits the test before CreateDevice. Each way out releases what
    // was made so far, as the skip leaves the function at once.
    if (!d3d || FAILED(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                         D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device))) {
        if (d3d) d3d->Release();
        DestroyWindow(window);
        GTEST_SKIP() << "no Direct3D device";
    }
    CFakeMovie movie;
    ASSERT_EQ(S_OK, device->CreateTexture(256, 256, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &movie.Texture, nullptr));
    // These values give 256 / 128 x 60 = 120 source rows and a vertical scale of 0.5, the numbers
    // expected from the captured draw below.
    movie.Info.TextureEdge = 256;
    movie.Info.ScaleBase = 128;
    movie.Info.Width = 200;
    movie.Info.Height = 60;

    // The setter returns the drawer it replaces. It is put back straight after the call, so the
    // engine's own drawer is in place for the draw inside the scene.
    MovieSpriteDrawFn previous = SetMovieSpriteDrawer(CaptureDraw);
    EXPECT_EQ(S_OK, DrawMovieFrame(&movie, 12, 34));
    SetMovieSpriteDrawer(previous);
    EXPECT_EQ(1, g_draw.Count);
    EXPECT_EQ(12, g_draw.X);
    EXPECT_EQ(34, g_draw.Y);
    EXPECT_EQ(200, g_draw.Source.right);
    EXPECT_EQ(120, g_draw.Source.bottom);
    EXPECT_EQ(256u, g_draw.Edge);
    EXPECT_FLOAT_EQ(1.0f, g_draw.ScaleX);
    EXPECT_FLOAT_EQ(0.5f, g_draw.ScaleY);
    EXPECT_EQ(0xFFFFFFu, g_draw.Colour);
    EXPECT_EQ(255, g_draw.Opacity);
    EXPECT_EQ(7u, g_draw.Mode);

    // A failed draw is the caller's failure, with the references still given back.
    SetMovieSpriteDrawer(FailDraw);
    // One texture serves as both frame and mask, so a reference kept from either use would show in
    // the final count.
    EXPECT_EQ(D3DERR_INVALIDCALL, DrawMovieFrameMasked(&movie, 0, 0, movie.Texture));
    SetMovieSpriteDrawer(previous);

    // The engine's sprite draw, inside a scene.
    ASSERT_EQ(S_OK, device->BeginScene());
    EXPECT_EQ(S_OK, DrawMovieFrame(&movie, 0, 0));
    device->EndScene();
    // Release returns the remaining count. Only the creation reference should be left by now, so
    // one forgotten release would make this 1 instead of 0.
    EXPECT_EQ(0u, movie.Texture->Release());  // every reference taken for drawing was given back
    device->Release();
    d3d->Release();
    DestroyWindow(window);
}

}  // namespace
