// The game's constant tables and the system-voice player.
#include "Common/GameRes/GameRes.h"

#include <cstdlib>
#include <cwchar>

#include "Common/SaveControl/SystemInf.h"
#include "Common/SoundControl/SoundControl.h"
#include "Common/SoundControl/Utility_Sound.h"
#include "Common/TextControl/TextServices.h"
#include "Common/Utilitys/Utility.h"
#include "Lib/app/File.h"
#include "Lib/app/Report.h"

namespace {

const wchar_t* const kNoAliases[] = {nullptr};

// The index is the speaker number. Colours are COLORREF, so 0xABCCFA is red 0xFA, green 0xCC and
// blue 0xAB. The last record has no name, so GetSpeakerName(5) returns null rather than "unknown".
const SSpeakerInfo kSpeakers[kSpeakerCount] = {
    {L"その他女性", 0, 1, 1, 0xFFFFFF, kNoAliases},
    {L"その他男性", 0, 1, 1, 0xFFFFFF, kNoAliases},
    {L"その他", 1, 1, 1, 0xFFFFFF, nullptr},
    {L"遥", 1, 0, 1, 0xABCCFA, nullptr},
    {L"紬", 1, 0, 1, 0xFEDDE0, nullptr},
    {nullptr, 0, 0, 0, 0, nullptr},
};

const SKeyGuideAction kActions[kKeyGuideActionCount] = {
    {0x1, L"左クリック", L""},
    {0x2, L"右クリック", L""},
    {0x4, L"中クリック", L""},
    {0x8, L"選択/移動 ↑", L"上方向に移動/上の項目を選択します。"},
    {0x10, L"選択/移動 ↓", L"下方向に移動/下の項目を選択します。"},
    {0x20, L"選択/移動 ←", L"左方向に移動/左の項目を選択します。"},
    {0x40, L"選択/移動 →", L"右方向に移動/右の項目を選択します。"},
    {0x80, L"決定", L"決定します。"},
    {0x100, L"キャンセル", L"キャンセルします。"},
    {0x400, L"前切替", L"スクロール↑/前のページに切り替え。"},
    {0x800, L"次切替", L"スクロール↓/次のページに切り替え。"},
    {0x1000, L"早送り", L"押している間、テキストを早送りします。"},
    {0x2000, L"スキップモード", L"スキップモードの ON・OFF 切り替えをします。"},
    {0x4000, L"オートモード", L"オートモードの ON・OFF 切り替えをします。"},
    {0x8000, L"バックログ", L"バックログを表示します。"},
    {0x10000, L"ウインドウの表示切替", L"ウインドウ類の表示/消去を行います。"},
    {0x80000, L"設定", L"設定ダイアログを表示します。"},
    {0x100000, L"セーブ", L"セーブ画面を表示します。"},
    {0x200000, L"ロード", L"ロード画面を表示します。"},
    {0x400000, L"クイックセーブ", L"クイックセーブを行います。"},
    {0x800000, L"クイックロード", L"クイックロードを行います。"},
    {0, L"なし", L""},
};

const wchar_t* const kDifficultyNames[] = {L"Normal", L"Hard", L"SuperHard", L"Special"};
const wchar_t* const kDifficultyShortNames[] = {L"N", L"H", L"SH", L"Sp"};

struct SBustupPrefix {
    const wchar_t* Prefix;
    int32_t Value;
};
const SBustupPrefix kBustupPrefixes[] = {
    {L"bu001", 3},  {L"bu002", 4},  {L"bu003", 5},  {L"bu004", 6},  {L"bu005", 7},
    {L"bu006", 8},  {L"bu007", 9},  {L"bu008", 10}, {L"bu009", 11}, {L"bu010", 12},
    {L"bu011", 13}, {L"bu012", 14}, {L"bu013", 15},
};
constexpr int32_t kBustupDefault = 6;

struct SSystemVoicePack {
    const wchar_t* Pack;
    uint32_t Entries;
};
// Entries is the number of sounds the random pick may choose from; 0 makes Prepare skip the pack.
const SSystemVoicePack kSystemVoices[kSystemVoiceCount] = {
    {L"SaveVoice.bin", 10}, {L"LoadVoice.bin", 10}, {L"BreakVoicebin", 0}, {L"TitleVoice.bin", 5},
    {L"BrandVoice.bin", 5},
};
constexpr uint32_t kSystemSoundKind = 3;

// Masks are compared as whole values, so 0x3 finds nothing although 0x1 and 0x2 are listed, and 0
// finds the last record.
const SKeyGuideAction* FindAction(GameKeyMask mask) {
    for (const SKeyGuideAction& action : kActions)
        if (action.Mask == mask) return &action;
    return nullptr;
}

// Asked both when a voice is prepared and when it is started, since the sound output or the
// setting may change in between.
bool SystemSoundAllowed() { return IsSoundOutputRunning() && g_systemInf.IsSoundKindEnabled(kSystemSoundKind); }

}  // namespace

const wchar_t* GetKeyGuideActionName(GameKeyMask mask) {
    const SKeyGuideAction* action = FindAction(mask);
    return action ? action->Name : L"unknown";
}

const wchar_t* GetKeyGuideActionHelp(GameKeyMask mask) {
    const SKeyGuideAction* action = FindAction(mask);
    return action ? action->Help : L"unknown";
}

const wchar_t* GetSpeakerName(uint32_t index) { return index < kSpeakerCount ? kSpeakers[index].Name : L"unknown"; }

uint32_t GetSpeakerNameColor(uint32_t index) {
    if (index >= kSpeakerCount) {
        REPORT_ERR();
        return 0xFFFFFF;
    }
    return kSpeakers[index].NameColor;
}

bool IsSpeakerInCharacterSettings(uint32_t index) {
    if (index >= kSpeakerCount) return REPORTED(false);
    return kSpeakers[index].InCharacterSettings != 0;
}

bool IsGenericSpeaker(uint32_t index) {
    if (index >= kSpeakerCount) return REPORTED(false);
    return kSpeakers[index].Generic != 0;
}

bool HasSpeakerVoice(uint32_t index) {
    if (index >= kSpeakerCount) return REPORTED(false);
    return kSpeakers[index].HasVoice != 0;
}

// The pointer refers to the constant table, so it stays valid for the whole run and is not to be
// freed.
const SSpeakerInfo* GetSpeakerRecord(uint32_t index) {
    if (index >= kSpeakerCount) {
        REPORT_ERR();
        return nullptr;
    }
    return &kSpeakers[index];
}

// Walks to the null that ends the list, so a list without one would be read past its end; a null
// list counts as empty.
bool IsNameInList(const wchar_t* name, const wchar_t* const* list) {
    if (!name || !list) return false;
    for (; *list; ++list)
        if (wcscmp(*list, name) == 0) return true;
    return false;
}

// Compares case-sensitively against the name and then the aliases, and the lowest matching index
// wins. -1 means no match or a null name.
int32_t FindSpeakerIndex(const wchar_t* name) {
    if (!name) return -1;
    for (uint32_t i = 0; i < kSpeakerCount; ++i) {
        // The unnamed last record would hand wcscmp a null pointer.
        if (!kSpeakers[i].Name) continue;
        if (wcscmp(kSpeakers[i].Name, name) == 0 || IsNameInList(name, kSpeakers[i].Aliases))
            return static_cast<int32_t>(i);
    }
    return -1;
}

const wchar_t* GetDifficultyName(uint32_t difficulty) {
    return difficulty < 4 ? kDifficultyNames[difficulty] : L"Unknown";
}

const wchar_t* GetDifficultyShortName(uint32_t difficulty) {
    return difficulty < 4 ? kDifficultyShortNames[difficulty] : L"Un";
}

// Compares just the start of the name, ignoring case: "BU010_a" matches "bu010" and gives 12. A
// name shorter than the prefix, such as "bu01", cannot match and gets the default 6, which is also
// the value of "bu004".
int32_t GetBustupPrefixValue(const wchar_t* name) {
    if (!name) return kBustupDefault;
    const size_t length = wcslen(name);
    for (const SBustupPrefix& prefix : kBustupPrefixes) {
        const size_t n = wcslen(prefix.Prefix);
        if (length < n) continue;
        if (CompareStringW(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, name, static_cast<int>(n), prefix.Prefix,
                           static_cast<int>(n)) == CSTR_EQUAL)
            return prefix.Value;
    }
    return kBustupDefault;
}

// ---- CSystemVoice -------------------------------------------------------------

CSystemVoice g_SystemVoice;

CSystemVoice::~CSystemVoice() { Release(); }

// Picks one entry of the pack at random and loads it; Start then plays it. Load failures are
// reported in LoadEntry and not passed on, so the caller gets no sign of them.
void CSystemVoice::Prepare(uint32_t index) {
    if (index >= kSystemVoiceCount) {
        REPORT_ERR();
        return;
    }
    const SSystemVoicePack& pack = kSystemVoices[index];
    // The test for 0 entries also keeps the modulo below from dividing by 0. With 10 entries the
    // pick is 0 to 9.
    if (!SystemSoundAllowed() || pack.Entries == 0) return;
    LoadEntry(L"gd.arc", pack.Pack, static_cast<uint32_t>(rand()) % pack.Entries);
}

// Opens the pack inside the archive, selects the entry, then gives the file to the player. Until
// that last step m_player is untouched, so an earlier failure leaves it as it was.
HRESULT CSystemVoice::LoadEntry(const wchar_t* archive, const wchar_t* content, uint32_t entry) {
    if (!archive || !content) return REPORTED(E_INVALIDARG);
    CPartialFile file;
    HRESULT hr = OpenContent(&file, archive, content, nullptr);
    if (FAILED(hr)) return REPORT_HR(hr);
    hr = OpenDuvikPackEntry(&file, entry);
    if (FAILED(hr)) return REPORT_HR(hr);
    hr = m_player.OpenFromFile(&file, 0);
    if (FAILED(hr)) return REPORT_HR(hr);
    return S_OK;
}

void CSystemVoice::Start() {
    if (!SystemSoundAllowed()) return;
    const int32_t volume = static_cast<int32_t>(g_systemInf.GetVolume(kSystemSoundKind));
    // The setting is doubled and capped at 255 before conversion: 100 becomes 200, while 128 and
    // above become 255.
    HRESULT hr = m_player.SetVolume(VolumeToDsVolume(volume * 2 > 255 ? 255 : volume * 2));
    if (SUCCEEDED(hr)) hr = m_player.Play(false);
    if (FAILED(hr)) REPORT_HR(hr);
}

// Runs again from the destructor after ReleaseSystemVoices, so both calls must accept a player
// that is already closed.
void CSystemVoice::Release() {
    m_player.Stop(true);
    m_player.Close();
}

void CSystemVoice::Stop() {
    m_player.Stop(true);
    // The player's stop waits until its buffer no longer plays.
}

// Shutdown: the player's buffer goes before the sound device does.
void ReleaseSystemVoices() { g_SystemVoice.Release(); }
