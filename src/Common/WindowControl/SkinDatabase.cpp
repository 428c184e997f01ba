/*
 * Turns a skin definition into skin records plus a list of image set names, decodes one container
 * per name, and lends the pictures to device textures kept per user. The worker job fills the
 * database first, because the image set names decide which containers are opened, and a set's
 * index in the database is also its index in the picture array. The loaded flag goes up only after
 * the last set has decoded. The lookup functions at the end read the same globals the job fills.
 * Device textures are tied to a graphics generation, and a change counter with a weak pointer
 * tells holders when a texture is no longer theirs.
 */
#include "Common/WindowControl/SkinDatabase.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <exception>
#include <new>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/Utilitys/Gaf004Utility.h"
#include "Common/Utilitys/Utility.h"
#include "Common/WindowControl/SkinParseState.h"
#include "Lib/app/File.h"
#include "Lib/app/Report.h"
#include "Lib/user/wag/WagCodec.h"
#include "Lib/user/wag/WagLoader.h"

namespace AdvWindow {

namespace {
volatile bool g_copyFault = false;

// Follows the user's locale rules, with both strings taken up to their terminator. CompareStringW
// returns 0 when it fails, which is not CSTR_EQUAL, so a failed comparison counts as "different".
bool EqualNoCase(const wchar_t* a, const wchar_t* b) {
    return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a, -1, b, -1) == CSTR_EQUAL;
}
}  // namespace

// The setting stays in force until it is switched back, so while it is true both copy constructors
// throw and AddSkin cannot add anything.
void SetSkinCopyFaultForTest(bool fail) { g_copyFault = fail; }

// --- skins with names ---

CSkinDatabase::CSkinData::CSkinData(const CSkinInfo& source) {
    // A plain CSkinInfo carries no name, so the record starts with an empty one and AddSkin names
    // it afterwards.
    m_name[0] = 0;
    if (g_copyFault || FAILED(CopyFrom(&source))) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error : copy faild");
        throw CSkinCopyError();
    }
}

// The base is default-constructed and then filled by CopyFrom, because a constructor cannot return
// the HRESULT; a failure becomes an exception instead. The name needs no length check, since both
// buffers have the same size.
CSkinDatabase::CSkinData::CSkinData(const CSkinData& source) : CSkinInfo() {
    wcscpy(m_name, source.m_name);
    if (g_copyFault || FAILED(CopyFrom(&source))) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error : copy faild");
        throw CSkinCopyError();
    }
}

HRESULT CSkinDatabase::CSkinData::SetName(const wchar_t* name) {
    // The buffer holds kSkinNameChars + 1 characters, so a name of exactly kSkinNameChars still
    // fits with its terminator. A refused name leaves the old one in place.
    if (!name || wcslen(name) > kSkinNameChars) FAIL_RETURN(E_INVALIDARG);
    wcscpy(m_name, name);
    return S_OK;
}

// --- the database ---

CSkinDatabase::CSkinDatabase() = default;

CSkinDatabase::~CSkinDatabase() { Clear(); }

// The database owns its skins through raw pointers, so pointers handed out by AddSkin, FindSkin
// and GetSkin, and names from the two name getters, are dead after this call.
void CSkinDatabase::Clear() {
    delete m_state;
    m_state = nullptr;
    for (CSkinData* skin : m_skins) delete skin;
    m_skins.clear();
    m_imageSets.clear();
}

// Common frame of the three readers: it replaces the contents rather than adding to them, lends a
// parse state to the callable, and turns exceptions into an HRESULT. A CSkinCopyError thrown in
// AddSkin passes up through the definition reader and ends here.
template <class TRead>
HRESULT CSkinDatabase::ReadWith(TRead read) {
    Clear();
    m_state = new (std::nothrow) SSkinParseState;
    if (!m_state) FAIL_RETURN(E_OUTOFMEMORY);
    // The zero fill has to come before the three assignments, as it would wipe them otherwise.
    memset(m_state, 0, sizeof(*m_state));
    m_state->Database = this;
    m_state->IconKind = kNoIconKind;
    m_state->IconShown = true;
    HRESULT hr;
    try {
        hr = read(m_state);
    } catch (const std::exception&) {
        // A skin copy that ran out of memory (or the reader's own storage did).
        LogReport(SRC_LOC, REPORT_ERROR, L"error : the skin definition could not be stored");
        hr = E_OUTOFMEMORY;
    }
    // The catch above falls through to this point, so the state is freed after success, failure
    // and exception alike. Because it is held in a member, Clear can also free it if something
    // else ever leaves this function early.
    delete m_state;
    m_state = nullptr;
    // Skins and image sets added before the failure stay in the database until the next read or
    // Clear, so a caller must go by the result and not by the counts.
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

HRESULT CSkinDatabase::ReadFromHandle(HANDLE file, uint32_t size, bool binary) {
    return ReadWith([&](SSkinParseState* state) {
        return ReadDefFile(file, size, binary, GetSkinStatementTable(), nullptr, state);
    });
}

HRESULT CSkinDatabase::ReadFromFile(const wchar_t* path, bool binary) {
    return ReadWith([&](SSkinParseState* state) {
        return ReadDefFileByName(path, binary, GetSkinStatementTable(), nullptr, state);
    });
}

HRESULT CSkinDatabase::ReadFromMemory(const void* data, uint32_t size, bool binary) {
    return ReadWith([&](SSkinParseState* state) {
        return ReadDefMemory(data, size, binary, GetSkinStatementTable(), nullptr, state);
    });
}

// Appends a copy of the default skin under a new name and returns it for the caller to fill in.
// The database keeps ownership. The index is written only on success and stays valid until Clear,
// since skins are only ever appended.
CSkinInfo* CSkinDatabase::AddSkin(const wchar_t* name, int32_t* index) {
    // A duplicate name is refused here, not merged. The length test also guarantees that SetName
    // below succeeds, which is why its result is not looked at.
    if (!name || wcslen(name) > kSkinNameChars || FindSkin(name, nullptr) >= 0) return REPORTED(nullptr);
    CSkinData* skin = new CSkinData(m_default);  // a failed copy raises CSkinCopyError
    skin->SetName(name);
    // Growing the vector can throw, and at that moment only the local pointer knows the new skin,
    // so it would leak without this handler.
    try {
        m_skins.push_back(skin);
    } catch (...) {
        delete skin;
        throw;
    }
    if (index) *index = static_cast<int32_t>(m_skins.size() - 1);
    return skin;
}

// Compares names exactly, case included, unlike image set names: "Main" and "main" are two skins
// but would be one image set. On a miss the output pointer is left untouched, so callers should
// preset it.
int32_t CSkinDatabase::FindSkin(const wchar_t* name, CSkinInfo** skin) const {
    if (!name) return REPORTED(-1);
    for (size_t i = 0; i < m_skins.size(); ++i) {
        if (wcscmp(m_skins[i]->GetName(), name) == 0) {
            if (skin) *skin = m_skins[i];
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

CSkinInfo* CSkinDatabase::GetSkin(uint32_t index) const {
    // The index is unsigned, so a -1 from FindSkin passed on unchecked becomes 4294967295 and is
    // refused here.
    if (index >= m_skins.size()) return REPORTED(nullptr);
    return m_skins[index];
}

// Works as find-or-add: adding "Frame" and later "FRAME" gives the same index, and the first
// spelling is the one kept and later used to open the container.
int32_t CSkinDatabase::AddImageSet(const wchar_t* name) {
    if (!name) return REPORTED(-1);
    const int32_t found = FindImageSet(name);
    if (found >= 0) return found;
    m_imageSets.emplace_back(name);
    return static_cast<int32_t>(m_imageSets.size() - 1);
}

int32_t CSkinDatabase::FindImageSet(const wchar_t* name) const {
    if (!name) return -1;
    for (size_t i = 0; i < m_imageSets.size(); ++i)
        if (EqualNoCase(m_imageSets[i].c_str(), name)) return static_cast<int32_t>(i);
    return -1;
}

// The pointer refers to the string inside the vector. A later AddImageSet may move the strings, so
// it should not be kept while a definition is being read.
const wchar_t* CSkinDatabase::GetImageSetName(uint32_t index) const {
    if (index >= m_imageSets.size()) return REPORTED(nullptr);
    return m_imageSets[index].c_str();
}

const wchar_t* CSkinDatabase::GetSkinName(uint32_t index) const {
    if (index >= m_skins.size()) return REPORTED(nullptr);
    return m_skins[index]->GetName();
}

// --- description ---

namespace {
// Writes one record as label, values and line end: label " position" with 10 and 20 gives "
// position 10 20".
void Append(std::wstring& out, const wchar_t* label, const int32_t* values, size_t count) {
    out += label;
    for (size_t i = 0; i < count; ++i) out += L" " + std::to_wstring(values[i]);
    out += L"\n";
}

void DescribeWindow(std::wstring& out, const wchar_t* label, const CWindowSkinInfo& w) {
    SIZE mx, mn, df;
    w.GetMaxSize(&mx);
    w.GetMinSize(&mn);
    w.GetDefaultSize(&df);
    const int32_t sizes[6] = {mx.cx, mx.cy, mn.cx, mn.cy, df.cx, df.cy};
    // No line end follows the label, so the size record continues on the same line: " message" and
    // " sizes" come out as " message sizes" and six numbers.
    out += label;
    Append(out, L" sizes", sizes, 6);
    SSkinTextInfo t;
    w.GetTextInfo(&t);
    const int32_t text[16] = {t.Margin[0], t.Margin[1], t.Margin[2], t.Margin[3], t.FontFace, t.TextFontSize,
                              t.TextFontWeight, t.RubyFontSize, t.RubyFontWeight, t.LineSpace, t.LineHeight,
                              t.CharSpace, t.CharAlign, t.CharFeedTime, t.PageFeedBase, t.PageFeedPerChar};
    Append(out, L"  text", text, 16);
    for (uint32_t i = 0; i < w.GetLayerCount(); ++i) {
        const USkinLayer* l = w.GetLayer(i);
        // The header's kind tells which member of the union is filled. That member is then dumped
        // as consecutive 32-bit words, so a field added to the structure shows up in the text
        // without a change here, and values that are not integers appear as their raw bits.
        if (l->Header.Kind == SKIN_LAYER_VARIABLE)
            Append(out, L"  variable", reinterpret_cast<const int32_t*>(&l->Variable), sizeof(l->Variable) / 4);
        else
            Append(out, L"  fixed", reinterpret_cast<const int32_t*>(&l->Fixed), sizeof(l->Fixed) / 4);
    }
}
}  // namespace

// Image sets and skins are written in index order, so two definitions with the same skins in a
// different order give different texts.
std::wstring DescribeSkins(const CSkinDatabase& database) {
    std::wstring out;
    for (uint32_t i = 0; i < database.GetImageSetCount(); ++i)
        out += L"image set " + std::to_wstring(i) + L" \"" + database.GetImageSetName(i) + L"\"\n";
    for (uint32_t i = 0; i < database.GetSkinCount(); ++i) {
        CSkinInfo* skin = database.GetSkin(i);
        out += L"skin \"" + std::wstring(database.GetSkinName(i)) + L"\" image set \"" + skin->GetImageSetName() +
               L"\" options " + std::to_wstring(skin->GetOptions()) + L"\n";
        const POINT p = skin->GetDefaultPosition();
        const int32_t position[2] = {p.x, p.y};
        Append(out, L" position", position, 2);
        DescribeWindow(out, L" message", skin->MessageWindow());
        DescribeWindow(out, L" name", skin->NameWindow());
        DescribeWindow(out, L" face", skin->FaceWindow());
        const SSkinNameWindow* n = skin->GetNameWindow();
        const int32_t name[9] = {n->Position[0].Origin, n->Position[0].Offset, n->Position[1].Origin,
                                 n->Position[1].Offset, n->LeftMargin,         n->RightMargin,
                                 n->WidthMin,           n->WidthMax,           n->Height};
        Append(out, L" name block", name, 9);
        const SSkinFaceWindow* f = skin->GetFaceWindow();
        Append(out, L" face block", reinterpret_cast<const int32_t*>(f->Position), 8);
        for (int bank = 0; bank < 2; ++bank) {
            for (uint32_t k = 0; k < kSkinWaitIconKinds; ++k) {
                SSkinWaitIcon icon;
                // Bank 0 passes true and is labelled "icon"; bank 1 passes false and is labelled
                // "hidden icon".
                skin->GetWaitIcon(bank == 0, k, &icon);
                const int32_t v[16] = {static_cast<int32_t>(icon.Options), icon.Margin[0].Origin, icon.Margin[0].Offset,
                                       icon.Margin[1].Origin, icon.Margin[1].Offset, static_cast<int32_t>(icon.Opacity),
                                       static_cast<int32_t>(icon.Blend), icon.Image, icon.Source[0], icon.Source[1],
                                       icon.Source[2], icon.Source[3], icon.FrameCount, icon.Interval,
                                       icon.NextCell[0], icon.NextCell[1]};
                Append(out, bank == 0 ? L" icon" : L" hidden icon", v, 16);
            }
        }
    }
    return out;
}

// --- the pictures of one image set ---

CSkinImageList::~CSkinImageList() { Clear(); }

// The graphics pointer doubles as the mark of a complete load, so resetting it makes IsLoaded
// false. Textures handed out by GetImage die with the array.
void CSkinImageList::Clear() {
    delete[] m_textures;
    m_textures = nullptr;
    m_count = 0;
    m_graphics = nullptr;
}

namespace {
// Cancellation gets its own HRESULT and only an informational message, so that callers can tell a
// requested stop from a damaged container by comparing with E_VM_CANCELLED.
HRESULT DecodeResult(int code) {
    if (code == WAG_E_CANCELLED) {
        LogReport(SRC_LOC, REPORT_INFO | REPORT_NO_LOG, L"cancel");
        return E_VM_CANCELLED;
    }
    LogReport(SRC_LOC, REPORT_ERROR, L"error");
    return WagErrorToHResult(code);
}
}  // namespace

// Loads all pictures or none: the old ones are dropped first, the container is opened, and the
// pictures are decoded one by one into locked textures. A failure or cancellation on the way
// leaves the list empty.
HRESULT CSkinImageList::Load(CGraphics* graphics, IGaf004Loader* loader, HANDLE file, uint64_t length,
                             const wchar_t* name, int (*cancel)(void*), void* cancelData) {
    if (!graphics || !name || file == nullptr || file == INVALID_HANDLE_VALUE) FAIL_RETURN(E_INVALIDARG);
    Clear();
    // Declared outside the condition because the loader pointer may refer to it until the end of
    // the function. The length limit is applied to this local loader only; a loader passed in
    // keeps its own setting.
    CGaf004Loader own;
    if (!loader) {
        own.SetLengthLimit(length);
        loader = &own;
    }
    HRESULT hr = OpenWagContainer(loader, file, name, nullptr, 0, E_DATA_DAMAGED);
    uint32_t count = 0;
    if (SUCCEEDED(hr)) {
        count = loader->GetContentCount();
        // An empty container counts as damaged, so a successful load has at least one picture.
        if (count == 0) hr = REPORTED(E_DATA_DAMAGED);
    }
    if (SUCCEEDED(hr)) {
        m_textures = new (std::nothrow) CSTexture[count];
        if (!m_textures) hr = REPORTED(E_OUTOFMEMORY);
    }
    // The count is set only once the array exists, so it never describes textures that were not
    // allocated.
    if (SUCCEEDED(hr)) m_count = count;
    for (uint32_t i = 0; SUCCEEDED(hr) && i < count; ++i) {
        SWagContentInfo info = {};
        info.Size = sizeof(info);
        int code = loader->GetContentInfo(i, &info);
        if (code != WAG_OK) {
            hr = DecodeResult(code);
            break;
        }
        CSTexture& texture = m_textures[i];
        const uint32_t edge = RoundUpToPowerOfTwo(info.Image.Width, info.Image.Height);
        if (FAILED(hr = texture.Create(graphics, edge, kFormatDefault))) break;
        SPixelFormatInfo pf;
        // The format is asked from the created texture, not taken from the requested default, so
        // the decoder gets the channel masks and pixel size of the memory it really writes to.
        if (!GetPixelFormatInfo(texture.GetFormat(), &pf)) {
            hr = REPORTED(E_FAIL);
            break;
        }
        void* bits = nullptr;
        int pitch = 0;
        if (FAILED(hr = texture.Lock(0, nullptr, D3DLOCK_NOSYSLOCK, &bits, &pitch))) break;
        SWagTargetDesc desc;
        InitWagTargetDesc(&desc, static_cast<uint8_t*>(bits), pitch, pf.BytesPerPixel, pf.RedMask, pf.GreenMask,
                          pf.BlueMask, pf.AlphaMask);
        code = loader->DecodeImageWithAlpha(i, &desc, 1, cancel, cancelData);
        // Unlocking comes before the decode result is examined, so a failed or cancelled decode
        // does not leave the texture locked. The loop condition then ends the loop on a bad
        // result.
        texture.Unlock(0);
        if (code != WAG_OK) hr = DecodeResult(code);
    }
    loader->Close();
    if (FAILED(hr)) {
        if (hr != E_VM_CANCELLED) REPORT_HR(hr);
        Clear();
        return hr;
    }
    // Set last, so IsLoaded turns true only when the last picture has been decoded.
    m_graphics = graphics;
    return S_OK;
}

HRESULT CSkinImageList::LoadFile(CGraphics* graphics, IGaf004Loader* loader, const wchar_t* path,
                                 int (*cancel)(void*), void* cancelData) {
    if (!path) FAIL_RETURN(E_INVALIDARG);
    CRWFile file;
    HRESULT hr = file.Open(path, true, false, false);
    if (FAILED(hr)) return REPORT_HR(hr);
    // Length 0 means no limit, as the container is the whole file. Decoding is finished when Load
    // returns, so the file is not needed after this call.
    hr = Load(graphics, loader, file.GetHandle(), 0, path, cancel, cancelData);
    if (hr == E_VM_CANCELLED) LogReport(SRC_LOC, REPORT_INFO | REPORT_NO_LOG, L"cancel");
    else if (FAILED(hr)) REPORT_HR(hr);
    return hr;
}

HRESULT CSkinImageList::GetImage(uint32_t index, CSTexture** out) const {
    if (!out || index >= m_count) FAIL_RETURN(E_INVALIDARG);
    // While Load is still decoding, the count is already set but the graphics pointer is not, so a
    // half-filled list is refused here.
    if (!m_graphics) FAIL_RETURN(E_VM_WRONG_THREAD);
    *out = &m_textures[index];
    return S_OK;
}

// --- device textures of one user ---

CSkinVTextureList::~CSkinVTextureList() { Release(); }

// Textures made before the graphics object was last released went with it.
bool CSkinVTextureList::HasLiveTextures() const {
    return m_textures && m_graphics && m_graphics->GetGeneration() == m_generation;
}

// Makes one texture per entry of edges, which must hold count values. If one creation fails, those
// already made are released again and the list ends up empty.
HRESULT CSkinVTextureList::Create(CGraphics* graphics, uint32_t count, const uint32_t* edges) {
    if (!graphics || count == 0 || !edges) FAIL_RETURN(E_INVALIDARG);
    Release();
    m_textures = new (std::nothrow) CVTexture*[count];
    if (!m_textures) FAIL_RETURN(E_OUTOFMEMORY);
    // Null entries let Release skip the slots that were not reached when a creation fails halfway.
    memset(m_textures, 0, sizeof(CVTexture*) * count);
    // These members are set before the loop because Release, called on failure, finds live
    // textures only through the graphics pointer and a matching generation.
    m_count = count;
    m_graphics = graphics;
    m_generation = graphics->GetGeneration();
    // Release above has already raised the counter, so a new list goes from 0 to 1 to 2. Only the
    // fact that it changed matters, not by how much.
    ++m_contents;
    for (uint32_t i = 0; i < count; ++i) {
        HRESULT hr = graphics->CreateTexture(&m_textures[i], edges[i], 1, kFormatDefault, false, L"");
        if (FAILED(hr)) {
            REPORT_HR(hr);
            Release();
            return hr;
        }
    }
    return S_OK;
}

void CSkinVTextureList::Release() {
    // If the graphics generation has moved on, the stored pointers are stale and must not be
    // passed to ReleaseTexture; only the pointer array is freed then.
    if (HasLiveTextures()) {
        for (uint32_t i = 0; i < m_count; ++i)
            if (m_textures[i]) m_graphics->ReleaseTexture(m_textures[i]);
    }
    delete[] m_textures;
    m_textures = nullptr;
    m_count = 0;
    m_graphics = nullptr;
    ++m_contents;
}

// Picture i goes to texture i. There may be fewer pictures than textures, but not more. A failure
// undoes all bindings, so the list is never left partly bound.
HRESULT CSkinVTextureList::BindImages(const CSkinImageList* images) {
    if (!images || images->GetCount() > m_count) FAIL_RETURN(E_INVALIDARG);
    if (!HasLiveTextures()) FAIL_RETURN(E_VM_MISSING);
    // Dropping the old bindings first matters when the new list is shorter: with five textures and
    // three pictures, textures 3 and 4 would otherwise keep their previous source.
    UnbindImages();
    for (uint32_t i = 0; i < images->GetCount(); ++i) {
        CSTexture* source = nullptr;
        HRESULT hr = images->GetImage(i, &source);
        if (SUCCEEDED(hr)) hr = m_textures[i] ? m_textures[i]->BindSource(source) : E_FAIL;
        if (FAILED(hr)) {
            REPORT_HR(hr);
            UnbindImages();
            return hr;
        }
    }
    return S_OK;
}

void CSkinVTextureList::UnbindImages() {
    if (!HasLiveTextures()) return;
    for (uint32_t i = 0; i < m_count; ++i)
        if (m_textures[i]) m_textures[i]->UnbindSource();
}

HRESULT CSkinVTextureList::GetTexture(uint32_t index, CVTexture** out) const {
    if (!out) FAIL_RETURN(E_INVALIDARG);
    if (!HasLiveTextures()) FAIL_RETURN(E_VM_MISSING);
    // An index past the end has its own code, distinct from a list without live textures, so a
    // caller can step through the textures until it sees it.
    if (index >= m_count) FAIL_RETURN(HRESULT_FROM_WIN32(ERROR_NO_MORE_ITEMS));
    if (!m_textures[index]) FAIL_RETURN(E_FAIL);
    *out = m_textures[index];
    return S_OK;
}

CVTexture* CSkinVTextureList::FindTexture(uint32_t index) const {
    return HasLiveTextures() && index < m_count ? m_textures[index] : nullptr;
}

// Remembers the list's change counter as it is now. A null list gives an empty reference, for
// which Get returns null.
void CSkinTextureRef::Set(const CSkinVTextureList* list, uint32_t index) {
    m_list = list ? list->GetLifetime() : std::weak_ptr<const CSkinVTextureList*>();
    m_index = index;
    m_contents = list ? list->GetContents() : 0;
}

// The order of the tests matters: the weak pointer must be locked before the list behind it is
// touched, then the counter shows whether the textures were remade, and FindTexture checks the
// graphics generation and the index. The lock keeps only the small shared holder alive, not the
// list, so the list must not be destroyed on another thread during the call.
CVTexture* CSkinTextureRef::Get() const {
    const std::shared_ptr<const CSkinVTextureList*> list = m_list.lock();
    if (!list || (*list)->GetContents() != m_contents) return nullptr;
    return (*list)->FindTexture(m_index);
}

// Without live textures there is nothing to do, and that counts as success. It stops at the first
// failure, and textures handled before it keep the effect of the operation.
template <class TOp>
HRESULT CSkinVTextureList::ForEachTexture(TOp op) {
    if (!HasLiveTextures()) return S_OK;
    for (uint32_t i = 0; i < m_count; ++i) {
        if (!m_textures[i]) continue;
        HRESULT hr = op(m_textures[i]);
        if (FAILED(hr)) return REPORT_HR(hr);
    }
    return S_OK;
}

HRESULT CSkinVTextureList::Upload(bool markDirty) {
    return ForEachTexture([&](CVTexture* t) { return t->UpdateFromSource(markDirty); });
}
HRESULT CSkinVTextureList::RequestTemporaryRelease() {
    return ForEachTexture([](CVTexture* t) { return t->RequestTemporaryRelease(); });
}
HRESULT CSkinVTextureList::RestoreTemporaryRelease() {
    return ForEachTexture([](CVTexture* t) { return t->RestoreTemporaryRelease(); });
}
HRESULT CSkinVTextureList::TemporaryRelease() {
    return ForEachTexture([](CVTexture* t) { return t->TemporaryRelease(); });
}
bool CSkinVTextureList::IsTemporarilyReleased() const {
    if (!HasLiveTextures()) return false;
    for (uint32_t i = 0; i < m_count; ++i)
        if (m_textures[i] && m_textures[i]->IsTemporarilyReleased()) return true;
    return false;
}

}  // namespace AdvWindow

// --- module ---

namespace {
AdvWindow::CSkinDatabase g_skinDatabase;
// Entry i holds the pictures of image set i of the database, so both must be replaced together.
AdvWindow::CSkinImageList* g_skinImages = nullptr;  // one per image-set name
uint32_t g_skinImageCount = 0;
bool g_skinsLoaded = false;
}  // namespace

namespace AdvWindow {

namespace {
// The decoder calls this with the address of the job's cancel flag. Reading it as volatile makes
// each poll fetch the current value, so RequestCancel takes effect in the middle of a picture and
// not just between image sets.
int JobCancelTest(void* data) { return *static_cast<volatile bool*>(data) ? 1 : 0; }

int32_t Cancelled() {
    DebugTrace(SRC_LOC, L"%ls : cancel\n", L"");
    return TWR_Cancelled;
}

// The job code says only that it failed; the HRESULT reaches the poster through the handler's
// result value.
int32_t Failed(IThreadJobHandlerInterface* handler, HRESULT hr) {
    handler->SetResultValue(hr);
    return TWR_JobFailed;
}
}  // namespace

int32_t CThreadJob_WindowSkinInit::Run(IThreadJobHandlerInterface* handler) {
    if (!handler) return TWR_JobFailed;
    try {
        return RunSteps(handler);
    } catch (const std::exception&) {
        // Nothing may leave the worker's job: a failed skin copy fails the job.
        LogReport(SRC_LOC, REPORT_ERROR, L"error : copy faild");
        return Failed(handler, E_OUTOFMEMORY);
    }
}

// Finds and reads the definition, then loads its image sets in index order, testing for
// cancellation before the start, after the definition and before each set. A stop or failure
// midway leaves what was loaded so far in the globals, but the loaded flag stays down.
int32_t CThreadJob_WindowSkinInit::RunSteps(IThreadJobHandlerInterface* handler) {
    if (m_cancel || handler->IsCancelRequested()) return Cancelled();
    wchar_t base[MAX_PATH + 1], path[MAX_PATH + 1];
    int32_t binary = 0;
    // The steps are chained on the result, so the first failure skips the rest and its code is the
    // one reported.
    HRESULT hr = BuildDataFilePath(base, MAX_PATH + 1, L"skin");
    if (SUCCEEDED(hr)) hr = FindDefFile(path, MAX_PATH + 1, base, &binary);
    CRWFile file;
    uint32_t size = 0;
    if (SUCCEEDED(hr)) hr = file.Open(path, true, false, false);
    if (SUCCEEDED(hr)) hr = file.GetSize(&size);
    if (SUCCEEDED(hr)) hr = g_skinDatabase.ReadFromHandle(file.GetHandle(), size, binary != 0);
    // Closed before the result is tested, so the failure and cancel returns below need no closing
    // of their own.
    file.Close();
    if (FAILED(hr)) return Failed(handler, REPORT_HR(hr));
    if (m_cancel || handler->IsCancelRequested()) return Cancelled();

    const uint32_t sets = g_skinDatabase.GetImageSetCount();
    if (sets == 0) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error : no skin names an image set");
        return Failed(handler, E_DATA_DAMAGED);
    }
    delete[] g_skinImages;
    // The count drops to 0 before the new array is allocated, so if that fails, GetSkinImageList
    // finds no entry in range.
    g_skinImageCount = 0;
    g_skinImages = new (std::nothrow) CSkinImageList[sets];
    if (!g_skinImages) return Failed(handler, REPORTED(E_OUTOFMEMORY));
    g_skinImageCount = sets;
    for (uint32_t i = 0; i < sets; ++i) {
        if (m_cancel || handler->IsCancelRequested()) return Cancelled();
        const wchar_t* name = g_skinDatabase.GetImageSetName(i);
        CPartialFile content;
        hr = OpenContent(&content, L"wnd.arc", name, nullptr);
        uint64_t contentSize = 0, position = 0;
        if (SUCCEEDED(hr)) hr = content.GetSizeU64(&contentSize);
        if (SUCCEEDED(hr)) hr = content.GetPositionU64(&position);
        // The limit is what remains after the current position: size 5000 at position 1200 gives
        // 3800. When nothing remains, 1 is passed and not 0, because Load takes 0 as "no limit"
        // and could read on past this content.
        if (SUCCEEDED(hr))
            hr = g_skinImages[i].Load(&g_Graphics, nullptr, content.GetHandle(),
                                      contentSize > position ? contentSize - position : 1, name, JobCancelTest,
                                      const_cast<bool*>(&m_cancel));
        if (hr == E_VM_CANCELLED) {
            LogReport(SRC_LOC, REPORT_INFO | REPORT_NO_LOG, L"cancel");
            return Cancelled();
        }
        if (FAILED(hr)) {
            LogReportHr(hr, SRC_LOC, REPORT_ERROR, L"image set \"%ls\"", name);
            return Failed(handler, hr);
        }
    }
    handler->Lock();
    // Raised as the last step, since StartWindowSkinInit and IsWindowSkinLoaded take it to mean
    // that the definition and all pictures are in place.
    g_skinsLoaded = true;
    handler->Unlock();
    return TWR_Success;
}

}  // namespace AdvWindow

// When the skins are already loaded, it returns success without posting a job and without writing
// the job id, so the caller should preset the id.
HRESULT StartWindowSkinInit(uint32_t* jobId) {
    if (!jobId) FAIL_RETURN(E_INVALIDARG);
    if (g_skinsLoaded) return S_OK;
    AdvWindow::CThreadJob_WindowSkinInit* job = new (std::nothrow) AdvWindow::CThreadJob_WindowSkinInit;
    if (!job) FAIL_RETURN(E_OUTOFMEMORY);
    const int32_t code = g_ThreadWorker.PostJob(jobId, job, 1000);
    if (code != TWR_Success) {
        LogReport(SRC_LOC, REPORT_ERROR, L"error");
        // A job that was not accepted still belongs to this function. After a successful post it
        // is no longer touched here.
        delete job;
        return ThreadWorkerResultToHr(static_cast<uint32_t>(code));
    }
    return S_OK;
}

// Skins, names and image lists obtained from the functions below are dead afterwards. The job
// writes the same globals, so this must not run while the job does. With the flag down,
// StartWindowSkinInit can load everything again.
void ReleaseWindowSkins() {
    g_skinDatabase.Clear();
    delete[] g_skinImages;
    g_skinImages = nullptr;
    g_skinImageCount = 0;
    g_skinsLoaded = false;
}

bool IsWindowSkinLoaded() { return g_skinsLoaded; }

AdvWindow::CSkinDatabase* GetSkinDatabase() { return &g_skinDatabase; }

AdvWindow::CSkinInfo* GetSkinByIndex(uint32_t index) { return g_skinDatabase.GetSkin(index); }

AdvWindow::CSkinInfo* GetSkinByName(const wchar_t* name) {
    AdvWindow::CSkinInfo* skin = nullptr;
    if (g_skinDatabase.FindSkin(name, &skin) < 0) return REPORTED(nullptr);
    return skin;
}

int32_t GetSkinIndex(const wchar_t* name) {
    const int32_t index = g_skinDatabase.FindSkin(name, nullptr);
    if (index < 0) return REPORTED(-1);
    return index;
}

const wchar_t* GetSkinName(uint32_t index) { return g_skinDatabase.GetSkinName(index); }

AdvWindow::CSkinImageList* GetSkinImageList(const wchar_t* imageSetName) {
    const int32_t index = g_skinDatabase.FindImageSet(imageSetName);
    // A name known to the database is not enough: its pictures may not be allocated yet, or their
    // load may have failed or been cancelled, and such a set yields null.
    if (index < 0 || static_cast<uint32_t>(index) >= g_skinImageCount || !g_skinImages ||
        !g_skinImages[index].IsLoaded())
        return REPORTED(nullptr);
    return &g_skinImages[index];
}

const wchar_t* GetSkinEmptyName() { return L""; }

void LogLoadedWindowSkins() {
    std::wstring names;
    for (uint32_t i = 0; i < g_skinDatabase.GetSkinCount(); ++i) {
        if (i) names += L", ";
        names += g_skinDatabase.GetSkinName(i);
    }
    std::wstring sets;
    for (uint32_t i = 0; i < g_skinDatabase.GetImageSetCount(); ++i) {
        if (i) sets += L", ";
        sets += g_skinDatabase.GetImageSetName(i);
        // The picture count is added only when the array covers this set. Sets "a" and "b" with 4
        // and 7 pictures appear as "a (4), b (7)", or as "a, b" before the array is made.
        if (g_skinImages && i < g_skinImageCount) sets += L" (" + std::to_wstring(g_skinImages[i].GetCount()) + L")";
    }
    LogReport(SRC_LOC, REPORT_INFO, L"window skins : %u skin(s) [%ls], image sets [%ls]", g_skinDatabase.GetSkinCount(),
              names.c_str(), sets.c_str());
}
