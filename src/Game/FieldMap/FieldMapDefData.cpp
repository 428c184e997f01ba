/*
 * Turns a field map definition file into arrays of places and aliases, with maps that lead from a
 * name to an array position. Loading checks the map name from the save block, finds and opens the
 * content, and Parse then clears the definition and hands the keyword tables to the reader. The
 * reader calls the static handlers with the definition as user pointer. A statement that opens a
 * place or alias appends a record, and the statements inside its block fill the last record, so
 * the order in the file matters. An alias can name only a place that stands before it.
 */
#include "Game/FieldMap/FieldMapDefData.h"

#include <cstring>
#include <cwchar>
#include <new>

#include "Common/Utilitys/StringConvert.h"
#include "Common/Utilitys/Utility.h"
#include "Game/FieldMap/FieldMapSaveData.h"
#include "Game/GameMain.h"
#include "Game/SaveData/PrivateSaveData.h"
#include "Lib/app/File.h"
#include "Lib/app/Report.h"
#include "Lib/user/DefFileFormA.h"

namespace {

constexpr wchar_t kArchive[] = L"fm.arc";
constexpr HRESULT kNoMapName = static_cast<HRESULT>(0x80070103);

constexpr wchar_t kTooManyPlaces[] = L"Place : 場所の最大定義数を超えています。";
constexpr wchar_t kPlaceExists[] = L"Place : 同名の場所が既に定義されています。";
constexpr wchar_t kPlaceIsAlias[] = L"Place : 同名のエイリアスが既に定義されています。";
constexpr wchar_t kTooManyAliases[] = L"Alias : 場所の最大定義数を超えています。";
constexpr wchar_t kAliasIsPlace[] = L"Alias : 同名の場所が既に定義されています。";
constexpr wchar_t kAliasExists[] = L"Alias : 同名のエイリアスが既に定義されています。";
constexpr wchar_t kNoSuchPlace[] = L"Place : 指定された場所 \"%ls\" は定義されていません。";
constexpr wchar_t kNoAliasTarget[] = L"Alias : エイリアス対象が指定されていません。";
constexpr wchar_t kNameLeavesData[] = L"error : a map name leaves the data folder : \"%ls\"";

using Args = const DefArgument*;

// Copies at most 31 characters; a longer text gives 0x8007007A after the report.
template <size_t N>
HRESULT CopyName(wchar_t (&to)[N], const wchar_t* from) {
    // The terminator must fit too: with N = 32, a text of 31 characters gives 31 and passes, while
    // one of 32 or more gives 32 and is refused before anything is copied.
    if (wcsnlen(from, N) >= N) return REPORT_HR(STRSAFE_E_INSUFFICIENT_BUFFER);
    wcscpy(to, from);
    return S_OK;
}

// The first 31 characters, the part by which names are told apart.
std::wstring Key(const wchar_t* name) { return std::wstring(name, wcsnlen(name, FIELD_MAP_NAME_CHARS - 1)); }

// The message goes through "%ls", so a percent sign in it is not taken as a format. The returned
// code stops the read.
HRESULT Refuse(const SSourceLocation& loc, const wchar_t* message) {
    LogReport(loc, REPORT_ERROR, L"%ls", message);
    return E_DATA_DAMAGED;
}

// A text of the top level must end within its 260 characters.
HRESULT TopLevelText(Args a, std::wstring* out) {
    const size_t length = wcsnlen(a[1].Text, CFieldMapDefData::kTopLevelTextChars);
    // wcsnlen gives the limit itself when it meets no terminator, so 259 characters is the longest
    // text accepted. Place and Alias pass a null out because they want only this check.
    if (length == CFieldMapDefData::kTopLevelTextChars) FAIL_RETURN(E_INVALIDARG);
    if (out) out->assign(a[1].Text, length);
    return S_OK;
}

// The handlers count their values from 1, so k = 1 is the first value after the keyword.
int32_t Number(Args a, size_t k) { return WideStrToInt(a[k].Text); }

}  // namespace

// The statement handlers: each gets the definition as its user pointer.
struct SFieldMapDefParser {
    static CFieldMapDefData* Def(void* user) { return static_cast<CFieldMapDefData*>(user); }
    // Needs a PlaceCount of at least 1, or the index would be -1. The place block's statements
    // meet this because Place raises the count before they run.
    static SFieldMapPlace& LastPlace(void* user) { return Def(user)->Places[Def(user)->PlaceCount - 1]; }
    static SFieldMapAlias& LastAlias(void* user) { return Def(user)->Aliases[Def(user)->AliasCount - 1]; }

    // Scene and background name a content of the data: they stay inside the data folder.
    static HRESULT ContentName(Args a, std::wstring* out) {
        // The text is stored before its path is checked, so a refused name has to be cleared again
        // below. An empty name skips the check, since it stands for no scene or no background.
        HRESULT hr = TopLevelText(a, out);
        if (FAILED(hr)) return hr;
        if (!out->empty() && !IsContainedRelativeName(out->c_str())) {
            LogReport(SRC_LOC, REPORT_ERROR, kNameLeavesData, out->c_str());
            out->clear();
            return E_INVALIDARG;
        }
        return S_OK;
    }
    static HRESULT Scene(Args a, Args, uint32_t, void* user) { return ContentName(a, &Def(user)->SceneName); }
    static HRESULT Bg(Args a, Args, uint32_t, void* user) { return ContentName(a, &Def(user)->BgName); }
    static HRESULT NameList(Args a, Args, uint32_t, void* user) { return TopLevelText(a, &Def(user)->NameList); }

    static HRESULT Camera(Args, Args, uint32_t, void* user) {
        CFieldMapDefData* d = Def(user);
        // Opening the block zeroes the three vectors, so one that the block leaves out reads 0 and
        // keeps nothing from an earlier Camera block.
        for (int i = 0; i < 3; ++i) d->CameraPosition[i] = d->CameraLook[i] = d->CameraUp[i] = 0;
        return S_OK;
    }
    static void Vector(Args a, int32_t (&v)[3]) {
        for (int i = 0; i < 3; ++i) v[i] = Number(a, 1 + i);
    }
    static HRESULT CameraPosition(Args a, Args, uint32_t, void* user) {
        Vector(a, Def(user)->CameraPosition);
        return S_OK;
    }
    static HRESULT CameraLook(Args a, Args, uint32_t, void* user) {
        Vector(a, Def(user)->CameraLook);
        return S_OK;
    }
    static HRESULT CameraUp(Args a, Args, uint32_t, void* user) {
        Vector(a, Def(user)->CameraUp);
        return S_OK;
    }

    // Builds the new place in the slot just past the counted ones. The count rises only after the
    // name is copied and indexed, so a refused place never becomes visible through PlaceCount.
    static HRESULT Place(Args a, Args, uint32_t, void* user) {
        CFieldMapDefData* d = Def(user);
        HRESULT hr = TopLevelText(a, nullptr);
        if (FAILED(hr)) return hr;
        const wchar_t* name = a[1].Text;
        if (d->PlaceCount >= CFieldMapDefData::kMaxPlaces) return Refuse(SRC_LOC, kTooManyPlaces);
        // Aliases are not followed here, so that a clash with an alias reaches the next check and
        // gets its own message. Both lookups compare the first 31 characters: a name of 40
        // characters that shares them with a place is reported as a duplicate, not as too long.
        if (d->FindPlace(name, false)) return Refuse(SRC_LOC, kPlaceExists);
        if (d->FindAlias(name)) return Refuse(SRC_LOC, kPlaceIsAlias);
        SFieldMapPlace& place = d->Places[d->PlaceCount];
        // Fields whose statements are missing from the block stay zero.
        place = SFieldMapPlace{};
        hr = CopyName(place.Name, name);
        if (FAILED(hr)) return hr;
        place.Index = d->PlaceCount;
        // The stored name is the whole key here, as CopyName has refused longer ones. A failed
        // insert would mean that the map and the array disagree.
        if (!d->m_placeIndex.emplace(place.Name, place.Index).second) FAIL_RETURN(E_FAIL);
        ++d->PlaceCount;
        return S_OK;
    }
    static HRESULT Image(Args a, Args, uint32_t, void* user) {
        for (int i = 0; i < 5; ++i) LastPlace(user).Image[i] = Number(a, 1 + i);
        return S_OK;
    }
    static HRESULT Position(Args a, Args, uint32_t, void* user) {
        LastPlace(user).X = Number(a, 1);
        LastPlace(user).Y = Number(a, 2);
        return S_OK;
    }
    // A longer chip name is cut to 31 characters without a message.
    static HRESULT ChipName(Args a, Args, uint32_t, void* user) {
        wchar_t(&chip)[FIELD_MAP_NAME_CHARS] = LastPlace(user).ChipName;
        wcsncpy(chip, a[1].Text, FIELD_MAP_NAME_CHARS - 1);
        // wcsncpy writes no terminator when the source has 31 or more characters, so the last
        // element is set by hand.
        chip[FIELD_MAP_NAME_CHARS - 1] = 0;
        return S_OK;
    }
    static HRESULT ChipPos(Args a, Args, uint32_t, void* user) {
        LastPlace(user).ChipX = Number(a, 1);
        LastPlace(user).ChipY = Number(a, 2);
        return S_OK;
    }
    static HRESULT ChipSize(Args a, Args, uint32_t, void* user) {
        LastPlace(user).ChipWidth = Number(a, 1);
        LastPlace(user).ChipHeight = Number(a, 2);
        return S_OK;
    }

    // Works like Place, with its own array and count. Names are unique across both kinds, so a
    // lookup never has to choose between a place and an alias.
    static HRESULT Alias(Args a, Args, uint32_t, void* user) {
        CFieldMapDefData* d = Def(user);
        HRESULT hr = TopLevelText(a, nullptr);
        if (FAILED(hr)) return hr;
        const wchar_t* name = a[1].Text;
        if (d->AliasCount >= CFieldMapDefData::kMaxAliases) return Refuse(SRC_LOC, kTooManyAliases);
        if (d->FindPlace(name, false)) return Refuse(SRC_LOC, kAliasIsPlace);
        if (d->FindAlias(name)) return Refuse(SRC_LOC, kAliasExists);
        SFieldMapAlias& alias = d->Aliases[d->AliasCount];
        alias = SFieldMapAlias{};
        hr = CopyName(alias.Name, name);
        if (FAILED(hr)) return hr;
        alias.Index = d->AliasCount;
        if (!d->m_aliasIndex.emplace(alias.Name, alias.Index).second) FAIL_RETURN(E_FAIL);
        ++d->AliasCount;
        return S_OK;
    }
    static HRESULT AliasPlace(Args a, Args, uint32_t, void* user) {
        // Without following aliases, the target has to be a real place, which rules out chains of
        // aliases. The lookup uses the first 31 characters, so a longer text may be found here and
        // still be refused by CopyName below.
        if (!Def(user)->FindPlace(a[1].Text, false)) {
            LogReport(SRC_LOC, REPORT_ERROR, kNoSuchPlace, a[1].Text);
            return E_DATA_DAMAGED;
        }
        return CopyName(LastAlias(user).Target, a[1].Text);
    }
    static HRESULT AliasEnd(Args, Args, uint32_t, void* user) {
        // Runs at the end of the block. The target was zeroed when the alias was opened, so an
        // empty one means that no Place statement filled it.
        return LastAlias(user).Target[0] ? S_OK : Refuse(SRC_LOC, kNoAliasTarget);
    }
};

namespace {

using P = SFieldMapDefParser;

// The format text must have one letter for each argument its handler reads: CameraPosition reads
// arguments 1 to 3, hence "nnn". A row of null pointers closes the table.
const DefKeyword kCameraTable[] = {
    {L"Position", L"nnn", P::CameraPosition, nullptr},
    {L"Look", L"nnn", P::CameraLook, nullptr},
    {L"Up", L"nnn", P::CameraUp, nullptr},
    {g_defEndBlockKeyword, L"", nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

const DefKeyword kPlaceTable[] = {
    {L"Image", L"nnnnn", P::Image, nullptr},
    {L"Position", L"nn", P::Position, nullptr},
    {L"ChipName", L"s", P::ChipName, nullptr},
    {L"ChipPos", L"nn", P::ChipPos, nullptr},
    {L"ChipSize", L"nn", P::ChipSize, nullptr},
    {g_defEndBlockKeyword, L"", nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

// Unlike the other blocks, this one has a handler on its end keyword, because the missing target
// can be noticed only there.
const DefKeyword kAliasTable[] = {
    {L"Place", L"s", P::AliasPlace, nullptr},
    {g_defEndBlockKeyword, L"", P::AliasEnd, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

// The last column names the table for the block that a statement opens; null means that the
// statement stands alone.
const DefKeyword kTopTable[] = {
    {L"Scene", L"s", P::Scene, nullptr},
    {L"Bg", L"s", P::Bg, nullptr},
    {L"NameList", L"s", P::NameList, nullptr},
    {L"Camera", L"", P::Camera, kCameraTable},
    {L"Place", L"s", P::Place, kPlaceTable},
    {L"Alias", L"s", P::Alias, kAliasTable},
    {nullptr, nullptr, nullptr, nullptr},
};

// The reader's messages go to the debugger output, each on its own line.
void DebugLineSink(const SSourceLocation&, const wchar_t* text, void*) {
    OutputDebugStringW(text);
    OutputDebugStringW(L"\n");
}

}  // namespace

// The counts and plain arrays have no initial values of their own, so Clear has to supply them.
CFieldMapDefData::CFieldMapDefData() { Clear(); }
CFieldMapDefData::~CFieldMapDefData() {}

void CFieldMapDefData::Clear() {
    for (SFieldMapPlace& p : Places) p = SFieldMapPlace{};
    for (SFieldMapAlias& a : Aliases) a = SFieldMapAlias{};
    // Counts and maps are reset together, because the maps hold positions that are valid only
    // below these counts.
    PlaceCount = AliasCount = 0;
    m_placeIndex.clear();
    m_aliasIndex.clear();
    SceneName.clear();
    BgName.clear();
    NameList.clear();
    for (int i = 0; i < 3; ++i) CameraPosition[i] = CameraLook[i] = CameraUp[i] = 0;
}

HRESULT CFieldMapDefData::Parse(HANDLE file, uint32_t size, bool binary) {
    Clear();
    try {
        return ReadDefFile(file, size, binary, kTopTable, DebugLineSink, this);
    } catch (const std::bad_alloc&) {
        // The handlers build strings and map nodes, which may throw. The exception ends here as an
        // error code, and the records read so far remain.
        FAIL_RETURN(E_OUTOFMEMORY);
    }
}

// Slots past PlaceCount exist but give null. The pointer leads into the array, so a later Clear or
// Parse changes what it shows.
const SFieldMapPlace* CFieldMapDefData::GetPlace(int32_t index) const {
    return index >= 0 && index < PlaceCount ? &Places[index] : nullptr;
}

const SFieldMapAlias* CFieldMapDefData::FindAlias(const wchar_t* name) const {
    if (!name) return nullptr;
    const auto found = m_aliasIndex.find(Key(name));
    return found == m_aliasIndex.end() ? nullptr : &Aliases[found->second];
}

const SFieldMapPlace* CFieldMapDefData::FindPlace(const wchar_t* name, bool followAliases) const {
    if (!name) return nullptr;
    auto found = m_placeIndex.find(Key(name));
    // A place's own name is tried first; the alias map is consulted only when that fails.
    if (found != m_placeIndex.end()) return &Places[found->second];
    if (!followAliases) return nullptr;
    const SFieldMapAlias* alias = FindAlias(name);
    if (!alias) return nullptr;
    // The target is looked up among the places alone, so one call takes at most one step from
    // alias to place.
    found = m_placeIndex.find(alias->Target);
    return found == m_placeIndex.end() ? nullptr : &Places[found->second];
}

// The definition is built on the first call and lives until the program ends, so the reference can
// be kept.
CFieldMapDefData& GetFieldMapDefinition() {
    static CFieldMapDefData definition;
    return definition;
}

HRESULT LoadFieldMapDefinition(CFieldMapDefData* definition) {
    return LoadFieldMapDefinition(definition, &g_LocalSaveData.Private().GetFieldMapBlock());
}

HRESULT LoadFieldMapDefinition(CFieldMapDefData* definition, const CFieldMapSaveData* block) {
    if (!definition || !block) FAIL_RETURN(E_INVALIDARG);
    const wchar_t* mapName = block->GetMapName();
    if (IsNullOrEmpty(mapName)) FAIL_RETURN(kNoMapName);
    // The map name comes from the save data, so it is checked before it is used to look for a
    // file.
    if (!IsContainedRelativeName(mapName)) {
        LogReport(SRC_LOC, REPORT_ERROR, kNameLeavesData, mapName);
        return E_INVALIDARG;
    }
    wchar_t content[MAX_PATH + 1];
    bool binary = false;
    // Besides the content's name this tells which form was found, and Parse must be given that
    // flag to read the bytes correctly.
    HRESULT hr = FindDefContent(kArchive, content, MAX_PATH + 1, mapName, &binary);
    if (FAILED(hr)) return REPORT_HR(hr);
    CPartialFile file;
    hr = OpenContent(&file, kArchive, content, nullptr);
    uint64_t size = 0, position = 0;
    if (SUCCEEDED(hr)) hr = file.GetSizeU64(&size);
    if (SUCCEEDED(hr)) hr = file.GetPositionU64(&position);
    // Parse reads from the current position, so it gets the remainder: size 5000 at position 200
    // gives 4800. A position past the end would wrap in the unsigned subtraction, and a remainder
    // above 32 bits would be cut by the cast.
    if (SUCCEEDED(hr) && (position > size || size - position > 0xFFFFFFFFu)) hr = REPORTED(E_DATA_DAMAGED);
    // The old definition is kept up to this point. From here on it is cleared, even if the read
    // then fails.
    if (SUCCEEDED(hr)) hr = definition->Parse(file.GetHandle(), static_cast<uint32_t>(size - position), binary);
    return FAILED(hr) ? REPORT_HR(hr) : S_OK;
}
