/*
 * Checks how tables of key times become start and length entries, and how a sequencer plays them.
 * Records go into a sequence with Create, the sequence into a slot with SetSequence, and then
 * Start, Advance and Evaluate have to follow in that order. Evaluate can also hand out a window of
 * four entries, in which entry 1 is the key being left and entry 2 the key being approached. The
 * tests cover the time options, refused tables, the loop modes and switching between slots.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/AdvObject/KeyFrame.h"
#include "Lib/app/Report.h"
#include "objects/ObjectFixture.h"

using ObjectTesting::CReportCollector;

namespace {

// The records point into values, so a copy of this struct would still point into the vector of its
// source. Key i gets the value (i + 1) * 10, which lets a test tell from a value which key it came
// from.
struct SKeys {
    std::vector<int32_t> values;
    std::vector<SKeyFrameRecord> records;
    SKeys(std::initializer_list<int64_t> times) {
        values.resize(times.size());
        int i = 0;
        for (int64_t t : times) {
            values[i] = (i + 1) * 10;
            records.push_back(SKeyFrameRecord{t, 0, nullptr});
            ++i;
        }
        // The pointers are taken only when values has its final size; a later resize could move
        // the elements and leave them dangling.
        for (size_t k = 0; k < records.size(); ++k) records[k].Value = &values[k];
    }
    uint32_t Count() const { return static_cast<uint32_t>(records.size()); }
};

}  // namespace

TEST(KeyFrameSequence, BuildsStartsAndLengths) {
    // In each row the length of key i, from key 1 on, is the distance from the start of key i - 1.
    // Without options a time is that distance, so 100, 200, 300 start at 0, 200, 500. With
    // kKeyOwnLength a time is the distance to the next key, giving 0, 100, 300. Absolute times are
    // the starts themselves, except that key 0 still starts at 0.
    struct {
        std::initializer_list<int64_t> times;
        uint16_t options;
        std::vector<int64_t> starts, lengths;
    } cases[] = {
        {{100, 200, 300}, 0, {0, 200, 500}, {100, 200, 300}},
        {{100, 200, 300}, kKeyOwnLength, {0, 100, 300}, {100, 100, 200}},
        {{100, 200, 350}, kKeyAbsoluteTimes, {0, 200, 350}, {100, 200, 150}},
    };
    for (const auto& c : cases) {
        SKeys keys(c.times);
        CKeyFrameSequence s;
        ASSERT_TRUE(s.Create(keys.Count(), keys.records.data(), c.options));
        for (uint32_t i = 0; i < keys.Count(); ++i) {
            EXPECT_EQ(c.starts[i], s.GetKey(i).Start) << c.options << " key " << i;
            EXPECT_EQ(c.lengths[i], s.GetKey(i).Length) << c.options << " key " << i;
        }
        // The total is the start of the last key, 500 in the first row, and not the sum of the
        // lengths, 600.
        EXPECT_EQ(c.starts.back(), s.GetTotalLength());
    }
    EXPECT_EQ(-1, FindKeyAt(nullptr, 0, 0));
    CKeyFrameSequence s;
    SKeys keys({100, 200, 300});
    s.Create(3, keys.records.data(), 0);
    EXPECT_EQ(0, FindKeyAt(s.GetKeys(), 3, 0));
    EXPECT_EQ(0, FindKeyAt(s.GetKeys(), 3, 199));
    EXPECT_EQ(1, FindKeyAt(s.GetKeys(), 3, 200));
    // A key covers the times from its own start up to, but not including, the next start. The last
    // key has no next one, so its start already finds nothing.
    EXPECT_EQ(-1, FindKeyAt(s.GetKeys(), 3, 500));
}

TEST(KeyFrameSequence, RefusesBadTablesAndKeepsTheOld) {
    CKeyFrameSequence s;
    SKeys good({100, 200});
    ASSERT_TRUE(s.Create(2, good.records.data(), 0));
    // The last row needs a 64-bit check: cut to 32 bits, 0x100000000 would be 0 and give the other
    // message.
    struct {
        std::initializer_list<int64_t> times;
        uint16_t options;
        const wchar_t* message;
    } cases[] = {
        {{100, 200, 200}, kKeyAbsoluteTimes, L"フレーム 2 の長さが前のフレーム以下です。"},
        {{100, 200, 300, 0x800000}, 0, L"フレーム 3 の長さが上限を超えています。"},
        {{0, 200}, 0, L"フレーム 0 の長さが 0 以下です。"},
        {{100, -1}, 0, L"フレーム 1 の長さが 0 以下です。"},
        {{0x100000000ll, 1}, 0, L"フレーム 0 の長さが上限を超えています。"},
    };
    for (const auto& c : cases) {
        // A new collector per case, so that a message from an earlier case cannot satisfy this
        // one.
        CReportCollector reports;
        SKeys keys(c.times);
        EXPECT_FALSE(s.Create(keys.Count(), keys.records.data(), c.options));
        EXPECT_TRUE(reports.Saw(c.message)) << static_cast<int>(keys.Count());
    }
    EXPECT_EQ(2u, s.GetKeyCount());
    EXPECT_EQ(200, s.GetTotalLength());
    EXPECT_FALSE(s.Create(0, good.records.data(), 0));
}

TEST(KeyFrameSequencer, PlaysWithTheDefaultCallback) {
    SKeys keys({100, 200});
    CKeyFrameSequence s;
    ASSERT_TRUE(s.Create(2, keys.records.data(), kKeyLoopHold));
    CKeyFrameSequencer q;
    EXPECT_FALSE(q.Create(0, 4));
    ASSERT_TRUE(q.Create(1, 4));
    ASSERT_TRUE(q.SetSequence(0, &s));
    EXPECT_FALSE(q.Advance(10));  // not playing
    int32_t value = 0;
    EXPECT_FALSE(q.Evaluate(&value, nullptr, nullptr));
    ASSERT_TRUE(q.Start(0));
    ASSERT_TRUE(q.Advance(50));
    int64_t progress = 0;
    ASSERT_TRUE(q.Evaluate(&value, nullptr, &progress));
    // Progress is a fraction of 65536: 50 of the 200 units towards key 1 give 50 * 65536 / 200 =
    // 16384.
    EXPECT_EQ(16384, progress);
    EXPECT_EQ(10, value);
    q.Advance(60);  // past half way
    q.Evaluate(&value, nullptr, nullptr);
    // The default callback does not blend. It gives the nearer key's value: 10 at 50 of 200, and
    // 20 at 110 of 200.
    EXPECT_EQ(20, value);
    EXPECT_FALSE(q.IsEnded());
    q.Advance(90);  // the total length
    EXPECT_TRUE(q.IsEnded());
    EXPECT_EQ(200, q.GetCurrentTime());
    for (int i = 0; i < 5; ++i) {
        q.Advance(77);
        q.Evaluate(&value, nullptr, nullptr);
        EXPECT_EQ(20, value);
    }
    EXPECT_FALSE(q.IsAnySlotLooping());
}

TEST(KeyFrameSequencer, WrapAndRestartLoops) {
    SKeys keys({100, 200});
    CKeyFrameSequence wrap;
    ASSERT_TRUE(wrap.Create(2, keys.records.data(), kKeyLoopWrap));
    CKeyFrameSequencer q;
    ASSERT_TRUE(q.Create(1, 4));
    ASSERT_TRUE(q.SetSequence(0, &wrap));
    ASSERT_TRUE(q.Start(0));
    // When wrapping, the way from the last key back to key 0 takes key 0's length. One turn is
    // therefore 200 + 100 = 300, which lands exactly on key 0 again.
    q.Advance(300);
    SKeyFrameEntry window[4];
    ASSERT_TRUE(q.GetWindow(window, nullptr));
    EXPECT_EQ(0u, window[1].Index);
    EXPECT_EQ(1u, window[2].Index);
    EXPECT_EQ(1u, q.GetLoopCount());
    EXPECT_TRUE(q.IsAnySlotLooping());
    EXPECT_TRUE(q.IsAnyWindowKeyLooping());

    SKeys three({100, 100, 100});
    CKeyFrameSequence restart;
    ASSERT_TRUE(restart.Create(3, three.records.data(), kKeyLoopRestart));
    ASSERT_TRUE(q.SetSequence(0, &restart));
    ASSERT_TRUE(q.Start(0));
    q.Advance(150);
    int32_t value = 0;
    q.Evaluate(&value, window, nullptr);
    EXPECT_EQ(1u, window[1].Index);
    // The count was 1 before, so setting and starting the new sequence clears it.
    EXPECT_EQ(0u, q.GetLoopCount());
    // The time is now 210 and the last key starts at 200. A restart has no way back from the last
    // key, so key 0's length of 100 is not added as it is when wrapping.
    q.Advance(60);  // reaching the last key restarts from key 0
    q.Evaluate(&value, window, nullptr);
    EXPECT_EQ(0u, window[1].Index);
    EXPECT_EQ(1u, q.GetLoopCount());
    EXPECT_EQ(10, value);
}

TEST(KeyFrameSequencer, RefusesAndSurvivesDegenerateKeys) {
    SKeys keys({100, 200});
    CKeyFrameSequence own;
    ASSERT_TRUE(own.Create(2, keys.records.data(), kKeyOwnLength));
    CKeyFrameSequence noCheck;
    ASSERT_TRUE(noCheck.Create(2, keys.records.data(), kKeyNoCheckKey1));
    CKeyFrameSequencer q;
    ASSERT_TRUE(q.Create(2, 4));
    EXPECT_FALSE(q.SetSequence(0, &own));
    EXPECT_FALSE(q.SetSequence(0, &noCheck));
    EXPECT_FALSE(q.SetSequence(2, nullptr));

    // Key 0 of no length, and one key wrapping onto itself: no division by zero, no spin.
    SKeys zero({0});
    CKeyFrameSequence single;
    ASSERT_TRUE(single.Create(1, zero.records.data(), kKeyNoCheckKey0 | kKeyLoopWrap));
    ASSERT_TRUE(q.SetSequence(0, &single));
    ASSERT_TRUE(q.Start(0));
    ASSERT_TRUE(q.Advance(1000));
    int32_t value = 0;
    int64_t progress = -1;
    ASSERT_TRUE(q.Evaluate(&value, nullptr, &progress));
    EXPECT_EQ(10, value);

    SKeys one({3});
    CKeyFrameSequence tiny;
    ASSERT_TRUE(tiny.Create(1, one.records.data(), kKeyLoopWrap));
    ASSERT_TRUE(q.SetSequence(1, &tiny));
    ASSERT_TRUE(q.Start(1));
    ASSERT_TRUE(q.Advance(0x7FFFFFFFFFFFll));  // would take ages one turn at a time
    // Whole turns have to be taken off by division, since there are about 47 million million of
    // them; what stays is less than the single key's length.
    EXPECT_LT(q.GetTimeInSegment(), 3);
}

TEST(KeyFrameSequencer, SwitchToBridgesFromTheCurrentValue) {
    SKeys a({100, 100});
    SKeys b({100, 100});
    b.values[0] = 1000;
    b.values[1] = 2000;
    CKeyFrameSequence first, second;
    ASSERT_TRUE(first.Create(2, a.records.data(), 0));
    ASSERT_TRUE(second.Create(2, b.records.data(), 0));
    CKeyFrameSequencer q;
    ASSERT_TRUE(q.Create(2, 4));
    q.SetSequence(0, &first);
    q.SetSequence(1, &second);
    ASSERT_TRUE(q.Start(0));
    q.Advance(70);
    // The arguments are the slot, the key to arrive at and the time to get there. At 70 of 100 the
    // first sequence already shows key 1, whose value is 20.
    ASSERT_TRUE(q.SwitchTo(1, 0, 40));
    SKeyFrameEntry window[4];
    int32_t value = 0;
    ASSERT_TRUE(q.Evaluate(&value, window, nullptr));
    EXPECT_EQ(20, value);  // the value shown before the switch
    EXPECT_EQ(40, window[2].Length);
    EXPECT_EQ(1000, *static_cast<const int32_t*>(window[2].Value));
    q.Advance(40);
    q.Evaluate(&value, nullptr, nullptr);
    EXPECT_EQ(1000, value);
    // The play position runs on across the switch: 70 before it and 40 after it make 110.
    EXPECT_EQ(70, q.GetPlayPosition() - 40);
}
