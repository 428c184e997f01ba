/*
 * Exercises several separate game helpers: a byte buffer read as length-prefixed strings, a
 * mailslot receiver, time-driven animations, a two-frame window and the script command table. The
 * animation tests pass elapsed time to Update by hand, so each expected value follows from the
 * steps taken so far. The order of calls within a test matters, because later checks build on the
 * position, phase or state left by earlier ones.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Game/GameUtil.h"

namespace {
// Appends a signed 32-bit length and the UTF-16 bytes of a text.
void PutString(std::vector<uint8_t>& bytes, int32_t length, const wchar_t* text) {
    // Lowest byte first. The length is written as given, even when it disagrees with the text,
    // which lets the bad cases below be built; -2 becomes FE FF FF FF.
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(length) >> (8 * i)));
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(text);
    // No terminator goes into the bytes; the reader has to add its own.
    bytes.insert(bytes.end(), raw, raw + wcslen(text) * 2);
}

void Load(SGcReadBuffer& buffer, const std::vector<uint8_t>& bytes) {
    // Resize must also put the read position back to the start: the same buffer is loaded again
    // after earlier reads, and the three-byte read at the end of the test depends on it.
    buffer.Resize(static_cast<uint32_t>(bytes.size()));
    std::memcpy(buffer.GetData(), bytes.data(), bytes.size());
}
}  // namespace

TEST(GcReadBuffer, ReadsLengthPrefixedStringsAndRefusesBadLengths) {
    SGcReadBuffer buffer;
    std::vector<uint8_t> bytes;
    PutString(bytes, 6, L"abc");
    PutString(bytes, 4, L"de");
    Load(buffer, bytes);
    wchar_t text[8];
    // The stored length counts bytes, while the capacity counts characters: 6 bytes are three
    // characters and need room for four.
    ASSERT_EQ(buffer.ReadWideString(text, 8), S_OK);
    EXPECT_STREQ(text, L"abc");
    ASSERT_EQ(buffer.ReadWideString(text, 8), S_OK);
    EXPECT_STREQ(text, L"de");
    EXPECT_EQ(buffer.ReadWideString(text, 8), E_FAIL);  // nothing left

    // Each case breaks one rule. Three characters and a terminator don't fit in 3; 40 bytes would
    // fit in 64 characters, but only 6 bytes follow. The last two capacities exceed the real array
    // of 8, so the refusal has to come before anything is copied.
    struct { const char* name; int32_t length; const wchar_t* text; uint32_t capacity; } bad[] = {
        {"no room for the terminator", 6, L"abc", 3},
        {"odd length", 5, L"abc", 8},
        {"negative length", -2, L"abc", 8},
        {"longer than what remains", 40, L"abc", 64},
        {"largest length", 0x7FFFFFFE, L"abc", 0xFFFFFFFF},
    };
    for (const auto& c : bad) {
        std::vector<uint8_t> one;
        PutString(one, c.length, c.text);
        Load(buffer, one);
        EXPECT_EQ(buffer.ReadWideString(text, c.capacity), E_FAIL) << c.name;
    }
    uint8_t four[4];
    Load(buffer, {1, 2, 3});
    // A refused read must consume nothing, or the read of 3 bytes that follows would fail.
    EXPECT_EQ(buffer.ReadBytes(four, 4), E_FAIL);
    EXPECT_EQ(buffer.ReadBytes(four, 3), S_OK);
    buffer.Free();
    EXPECT_EQ(buffer.GetSize(), 0u);
}

TEST(TestPlayReceiver, TakesTheFirstFiveStringsOfAMessage) {
    CUlraGFEReceiver receiver;
    EXPECT_EQ(receiver.Poll(), E_PENDING);  // not open
    ASSERT_EQ(receiver.Open(), S_OK);
    EXPECT_EQ(receiver.Poll(), 1);  // nothing waiting

    // The slot exists only while the receiver has it open, so Open has to come first.
    HANDLE sender = CreateFileW(kTestPlayMailslotName, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                nullptr);
    ASSERT_NE(sender, INVALID_HANDLE_VALUE);
    std::wstring longOne(300, L'z');
    // The separators are added as single characters because a literal would end at its first null.
    // The empty third string must keep its place, or the later fields would shift down by one.
    std::wstring message = std::wstring(L"jump") + L'\0' + L"scene01" + L'\0' + L"" + L'\0' + longOne + L'\0' +
                           L"5" + L'\0' + L"six" + L'\0' + L"seven";
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(sender, message.data(), static_cast<DWORD>(message.size() * 2), &written, nullptr));
    CloseHandle(sender);

    ASSERT_EQ(receiver.Poll(), S_OK);
    EXPECT_STREQ(receiver.GetField(0), L"jump");
    EXPECT_STREQ(receiver.GetField(1), L"scene01");
    EXPECT_STREQ(receiver.GetField(2), L"");
    // Of 300 characters 259 are kept; the excess is dropped and doesn't spill into field 4.
    EXPECT_EQ(std::wstring(receiver.GetField(3)), std::wstring(259, L'z'));
    EXPECT_STREQ(receiver.GetField(4), L"5");
    EXPECT_EQ(receiver.Poll(), 1);
    receiver.Close();
    EXPECT_EQ(receiver.Poll(), E_PENDING);
}

TEST(GcWindowMotion, ReachesItsTargetsAndStops) {
    CGcWindowMotion motion;
    motion.Set(1.0f, 1.0f, -1.0f, 1.0f, 100);  // speeds are taken as absolute values
    motion.Update(60);
    EXPECT_TRUE(motion.IsRunning());
    // At speed 1 over a time of 100, 60 gives 0.6. The next 60 would reach 1.2, so the value has
    // to stop on the target.
    EXPECT_FLOAT_EQ(motion.Value[0], 0.6f);
    motion.Update(60);
    EXPECT_FALSE(motion.IsRunning());
    EXPECT_EQ(motion.Value[0], 1.0f);
    EXPECT_EQ(motion.Value[1], 1.0f);
    motion.Set(0.0f, 1.0f, 1.0f, 1.0f, 50);
    motion.Finish();
    EXPECT_EQ(motion.Value[0], 0.0f);
    EXPECT_FALSE(motion.IsRunning());
}

TEST(CursorAnimation, PulseHoldAndFade) {
    CCursorAnimation cursor;
    ASSERT_EQ(cursor.SetState(CCursorAnimation::STATE_PULSE), S_OK);
    EXPECT_EQ(cursor.GetOutput(), 127);  // phase 0.25 at the start of a period
    // A quarter of the phase takes 150, so a whole period is 600, the step used for the hold state
    // below.
    cursor.Update(150);                  // phase 0.5: the peak
    EXPECT_EQ(cursor.GetOutput(), 255);

    ASSERT_EQ(cursor.SetState(CCursorAnimation::STATE_HOLD), S_OK);
    cursor.Update(600);  // one pulse, then holding
    EXPECT_EQ(cursor.GetOutput(), 255);
    cursor.Update(10);
    EXPECT_EQ(cursor.GetOutput(), 255);

    ASSERT_EQ(cursor.SetState(CCursorAnimation::STATE_FADE), S_OK);
    EXPECT_EQ(cursor.GetOutput(), 200);
    // The fade starts at 200 and loses 100 in 250, so it reaches 0 after 500; the step of 1000
    // must stop there and not go below.
    cursor.Update(250);
    EXPECT_EQ(cursor.GetOutput(), 100);
    EXPECT_TRUE(cursor.IsFading());
    cursor.Update(1000);
    EXPECT_EQ(cursor.GetOutput(), 0);
    cursor.Update(1);
    EXPECT_EQ(cursor.GetState(), static_cast<uint32_t>(CCursorAnimation::STATE_IDLE));

    EXPECT_EQ(cursor.SetState(4), E_INVALIDARG);
    const int32_t noPeriod[6] = {1, 0, 1, 1, 1, 1};
    EXPECT_EQ(cursor.SetParams(noPeriod), E_INVALIDARG);
    EXPECT_EQ(cursor.SetParams(nullptr), E_INVALIDARG);
}

TEST(GcBaseWindowB, MovesAndFadesBothFramesTogether) {
    CGcBaseWindowB window;
    SPolyWindowDesc desc = {};
    desc.MinSize = desc.MaxSize = SIZE{-1, -1};  // the frame's own size limits
    EXPECT_EQ(window.Create(nullptr, &desc, nullptr), E_INVALIDARG);
    // Any address that isn't null serves here. Should the frames begin to read the texture in the
    // calls below, a real one would be needed.
    CTexture* texture = reinterpret_cast<CTexture*>(&desc);  // only stored by the frames
    ASSERT_EQ(window.Create(texture, &desc, &desc), S_OK);

    // Durations are held within 1 to 30000.
    window.SetDuration(0);
    EXPECT_EQ(window.GetDuration(), 1u);
    window.SetDuration(40000);
    EXPECT_EQ(window.GetDuration(), 30000u);
    window.SetDuration(100);

    RECT start = {10, 20, 110, 70};
    ASSERT_EQ(window.SetRect(&start), S_OK);
    ASSERT_EQ(window.SetOpacity(300), S_OK);  // capped at 255
    RECT now;
    ASSERT_EQ(window.GetRect(&now), S_OK);
    EXPECT_EQ(now.left, 10);
    EXPECT_EQ(now.bottom, 70);
    EXPECT_EQ(window.Frame(1).GetAlpha(), 255);

    RECT target = {110, 20, 310, 70};
    ASSERT_EQ(window.MoveToRect(&target, 55), S_OK);
    // Half of 100: left goes from 10 to 60 on its way to 110, width from 100 to 150 on its way to
    // 200, and alpha from 255 to 155 on its way to 55.
    window.Update(50);  // half way
    ASSERT_EQ(window.GetRect(&now), S_OK);
    EXPECT_EQ(now.left, 60);
    EXPECT_EQ(now.right - now.left, 150);
    EXPECT_EQ(window.Frame(0).GetAlpha(), 155);
    EXPECT_EQ(window.Frame(1).GetPosition().x, 60);
    window.Update(60);  // past the end
    ASSERT_EQ(window.GetRect(&now), S_OK);
    EXPECT_EQ(now.left, 110);
    EXPECT_EQ(now.right, 310);
    EXPECT_EQ(window.Frame(0).GetAlpha(), 55);
    EXPECT_EQ(window.GetRect(nullptr), E_INVALIDARG);
}

TEST(GameUtil, CommandTableAndVariables) {
    EXPECT_EQ(GetScriptCommandCount(), 239u);
    ASSERT_NE(GetScriptCommandTable(), nullptr);
    // Six command numbers have no command; every other one has its handler.
    for (uint32_t i = 0; i < GetScriptCommandCount(); ++i) {
        const bool empty = (i >= 124 && i <= 127) || i == 152 || i == 220;
        // Compared both ways, so a missing handler and an unexpected one both fail.
        EXPECT_EQ(GetScriptCommandTable()[i] == nullptr, empty) << i;
    }
    EXPECT_EQ(GetScriptCommandTableReserved(), 0u);
    // Starts at -1 so that the 0 below proves the value was written. The three null outputs must
    // be accepted.
    int32_t love = -1;
    GetAffectionValues(&love, nullptr, nullptr, nullptr);  // not defined: reported, 0
    EXPECT_EQ(love, 0);
    EXPECT_EQ(GetScenarioVariableValue(L"no such variable"), 0);
}
