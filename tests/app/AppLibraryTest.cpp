/*
 * Checks a set of small helpers: named nodes linked to parents, a critical section wrapper, byte
 * packing, a copy that sums a CRC, the start state of an MD5 context, and a player driven through
 * MCI. Each test builds its own objects, but inside a test the order of steps matters, because
 * later expectations rest on the state that earlier calls left. The player test accepts machines
 * with and without a usable sound or CD device and checks that the player ends closed either way.
 */
#include <gtest/gtest.h>

#include "Lib/app/AppMisc.h"
#include "Lib/app/CRC.h"
#include "Lib/app/MciPlayer.h"
#include "Lib/app/NameHierarchy.h"
#include "common/TestSupport.h"

TEST(NameHierarchy, PathsAndParentRules) {
    CHierarchy a, b, c;
    a.SetName(L"A");
    b.SetName(L"B");
    c.SetName(L"C");
    EXPECT_TRUE(b.SetParent(&a));
    EXPECT_TRUE(c.SetParent(&b));
    wchar_t text[128];
    EXPECT_TRUE(c.GetPath(text, 128));
    EXPECT_STREQ(text, L"A : B");
    EXPECT_TRUE(a.GetPath(text, 128));
    EXPECT_STREQ(text, L"");
    // A capacity of 4 leaves room for three characters and the terminator, so "A : B" is cut to "A
    // :". The cut still counts as success; only the capacity 0 below is refused.
    EXPECT_TRUE(c.GetPath(text, 4));
    EXPECT_STREQ(text, L"A :");
    EXPECT_TRUE(c.GetParentName(text, 128));
    EXPECT_STREQ(text, L"B");
    EXPECT_FALSE(c.GetPath(text, 0));
    EXPECT_TRUE(c.GetFullName(text, 128));
    EXPECT_EQ(text[0], L'C');
    // The name is checked by its first character and its tail only, so the part between them may
    // vary.
    EXPECT_NE(wcsstr(text, L") @ A : B"), nullptr);

    EXPECT_FALSE(c.SetParent(&c));
    EXPECT_TRUE(c.SetParent(&b));   // the current parent
    EXPECT_FALSE(c.SetParent(&a));  // already an ancestor
    EXPECT_FALSE(a.SetParent(&c));  // would close a loop
    EXPECT_EQ(a.GetParent(), nullptr);
    EXPECT_TRUE(c.SetParent(nullptr));

    std::wstring longName(80, L'n');
    // The 80 characters are cut to 64 and the call still reports success, so a caller can't tell
    // from the result that the name was shortened.
    EXPECT_TRUE(a.SetName(longName.c_str()));
    EXPECT_EQ(wcslen(a.GetName()), 64u);
    EXPECT_FALSE(a.SetName(nullptr));
}

TEST(AppMisc, CriticalSectionStatesAndValues) {
    CCriticalSection section;
    section.Enter();  // not initialised: nothing
    EXPECT_EQ(section.GetState(), CCriticalSection::NotInitialized);
    section.Initialize();
    section.Enter();
    section.Enter();
    // One Leave undoes both Enter calls. If the second Enter needed a Leave of its own, the thread
    // below would block.
    section.Leave();
    EXPECT_EQ(section.GetState(), CCriticalSection::Ready);
    // The section is free: another thread can take it.
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](void* p) -> DWORD {
            auto* s = static_cast<CCriticalSection*>(p);
            s->Enter();
            s->Leave();
            return 7;
        },
        &section, 0, nullptr);
    // The limited wait turns a section that is still held into a failed assertion instead of a
    // hang. The thread must also be finished before Delete, as it uses the section by address.
    ASSERT_EQ(WaitForSingleObject(thread, kWaitMs), WAIT_OBJECT_0);
    CloseHandle(thread);
    section.Delete();
    EXPECT_EQ(section.GetState(), CCriticalSection::NotInitialized);

    // Each argument gives only its low byte, the first one lowest: 0x1FF is reduced to 0xFF, and
    // the result is 04 03 02 FF from the top.
    EXPECT_EQ(PackBytes(0x1FF, 0x02, 0x03, 0x04), 0x040302FFu);
    EXPECT_EQ(PackWords(0x12345, 0xABCD), 0xABCD2345u);
    uint8_t out[9] = {};
    uint16_t crc = 0;
    EXPECT_TRUE(CopyWithCrc("123456789", out, 9, &crc));
    EXPECT_EQ(crc, 0x31C3);
    EXPECT_EQ(std::memcmp(out, "123456789", 9), 0);

    SMD5Context context;
    // The fill with 0xCC ensures that the zeros found in Buffer and Total were written by
    // InitMD5Context.
    std::memset(&context, 0xCC, sizeof(context));
    EXPECT_TRUE(InitMD5Context(&context));
    EXPECT_EQ(context.State[0], 0x67452301u);
    EXPECT_EQ(context.State[3], 0x10325476u);
    EXPECT_EQ(context.Buffer[63], 0);
    EXPECT_EQ(context.Total, 0u);
    EXPECT_FALSE(InitMD5Context(nullptr));
}

TEST(MciPlayer, FailsSafelyWithoutAPlayableDevice) {
    CTempFolder folder;
    CMciPlayer player;
    EXPECT_EQ(player.OpenFile(folder.File(L"a.wav").c_str(), CMciPlayer::WaveAudio), 0);  // no alias yet
    EXPECT_EQ(player.SetAlias(L"bad alias"), 0);    // would split the command string
    EXPECT_EQ(player.SetAlias(L"x wait\" "), 0);
    ASSERT_EQ(player.SetAlias(L"vmTest"), 1);
    EXPECT_STREQ(player.GetAlias(), L"vmTest");
    EXPECT_EQ(player.OpenFile(folder.File(L"missing.wav").c_str(), CMciPlayer::WaveAudio), 0);
    // The quote would end the file name early, and the rest would be read as further words of the
    // command.
    EXPECT_EQ(player.OpenFile(L"a\" type avivideo alias x", CMciPlayer::WaveAudio), 0);
    EXPECT_EQ(player.OpenFile(folder.File(L"a.wav").c_str(), 7), 0);
    EXPECT_EQ(player.GetDeviceId(), 0u);
    EXPECT_EQ(player.Play(nullptr), 0);
    EXPECT_EQ(player.PlayTrack(1, nullptr), 0);
    EXPECT_EQ(player.OnNotify(5), 0u);
    player.Stop();
    EXPECT_FALSE(player.IsPlaying());

    // A CD drive is not there, or opens and closes again.
    if (player.OpenCd()) {
        EXPECT_NE(player.GetDeviceId(), 0u);
        EXPECT_EQ(player.StopAndClose(), 0u);
    }
    EXPECT_EQ(player.GetDeviceId(), 0u);

    // A short silent wave file: opening may or may not succeed here; either way the
    // player ends closed.
    std::vector<uint8_t> wav = {'R', 'I', 'F', 'F', 36 + 8, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                                1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a', 8, 0,
                                0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(WriteWholeFile(folder.File(L"a.wav"), wav));
    if (player.OpenFile(folder.File(L"a.wav").c_str(), CMciPlayer::WaveAudio)) {
        EXPECT_NE(player.GetDeviceId(), 0u);
        EXPECT_EQ(player.SetAlias(L"other"), 0);  // an open device keeps its alias
        player.Play(nullptr);
        player.Close();
    }
    // This runs whether the open failed or the branch above has already closed the player, so
    // Close must accept a closed player. It also drops the alias.
    player.Close();
    EXPECT_EQ(player.GetDeviceId(), 0u);
    EXPECT_EQ(player.GetAlias(), nullptr);
}
