#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "Game/StaffRole/RaudomHoneycomb.h"

namespace {

// Any non-null texture pointer will do: Init only keeps it, Update never touches it.
CVTexture* FakeTexture() { return reinterpret_cast<CVTexture*>(static_cast<uintptr_t>(0x1000)); }

std::vector<SHoneycombPosition> Grid(int count) {
    std::vector<SHoneycombPosition> positions;
    for (int i = 0; i < count; ++i) positions.push_back({(i % 8) * 40, (i / 8) * 36});
    positions.push_back({-1, 0});
    return positions;
}

}  // namespace

TEST(Honeycomb, InitKeepsPositionsUpToTheEndMarkAndRefusesMissingArguments) {
    CRaudomHoneycomb comb;
    const RECT source{0, 0, 32, 32};
    const SHoneycombPosition positions[] = {{10, 20}, {50, 60}, {-1, 99}, {70, 80}};
    ASSERT_EQ(comb.Init(FakeTexture(), &source, positions), S_OK);
    ASSERT_EQ(comb.GetCells().size(), 2u);
    EXPECT_EQ(comb.GetCells()[1].X, 50);
    EXPECT_EQ(comb.GetCells()[1].Y, 60);
    EXPECT_EQ(comb.GetIdleCount(), 2u);

    EXPECT_EQ(comb.Init(nullptr, &source, positions), E_INVALIDARG);
    EXPECT_EQ(comb.Init(FakeTexture(), nullptr, positions), E_INVALIDARG);
    EXPECT_EQ(comb.Init(FakeTexture(), &source, nullptr), E_INVALIDARG);
}

TEST(Honeycomb, OneCellLightsFadesStaysAndGoesBackToThePool) {
    CRaudomHoneycomb comb;
    const RECT source{0, 0, 32, 32};
    const SHoneycombPosition positions[] = {{100, 200}, {-1, 0}};
    ASSERT_EQ(comb.Init(FakeTexture(), &source, positions), S_OK);
    const SHoneycombCell& cell = comb.GetCells()[0];

    comb.Update(499);
    EXPECT_EQ(cell.Phase, CRaudomHoneycomb::kIdle);
    comb.Update(1);  // the spawn timer reaches 500: the only cell starts to fade in
    EXPECT_EQ(cell.Phase, CRaudomHoneycomb::kFadingIn);
    EXPECT_EQ(cell.Alpha, 1);  // its first phase step was taken in the same update, with 1 ms
    comb.Update(99);
    EXPECT_EQ(cell.Alpha, 127);  // 100 ms of 200
    comb.Update(100);
    EXPECT_EQ(cell.Phase, CRaudomHoneycomb::kLit);
    EXPECT_EQ(cell.Alpha, 255);
    comb.Update(2999);
    EXPECT_EQ(cell.Phase, CRaudomHoneycomb::kLit);
    comb.Update(1);
    EXPECT_EQ(cell.Phase, CRaudomHoneycomb::kFadingOut);
    comb.Update(50);
    EXPECT_EQ(cell.Alpha, 191);  // a quarter of the way down
    EXPECT_EQ(comb.GetIdleCount(), 0u);
    comb.Update(150);
    EXPECT_EQ(cell.Phase, CRaudomHoneycomb::kIdle);
    EXPECT_EQ(cell.Alpha, 0);
    EXPECT_EQ(comb.GetIdleCount(), 1u);
    EXPECT_EQ(cell.X, 100);
    EXPECT_EQ(cell.Y, 200);
}

namespace {
// Spawns beyond what Update's timing gives, so that the cap of busy cells binds.
class CCrowdedHoneycomb : public CRaudomHoneycomb {
public:
    using CRaudomHoneycomb::SpawnCell;
};
}  // namespace

TEST(Honeycomb, NoMoreThanTwentyCellsAreBusyAtOnce) {
    for (int count : {19, 20, 21, 60}) {
        SCOPED_TRACE(count);
        CCrowdedHoneycomb comb;
        const RECT source{0, 0, 32, 32};
        const std::vector<SHoneycombPosition> positions = Grid(count);
        ASSERT_EQ(comb.Init(FakeTexture(), &source, positions.data()), S_OK);
        for (int k = 0; k < 30; ++k) comb.SpawnCell();
        const size_t expected = std::min<size_t>(count, CRaudomHoneycomb::kMaxBusyCells);
        EXPECT_EQ(comb.GetBusyCount(), expected);
        EXPECT_EQ(comb.GetIdleCount(), static_cast<size_t>(count) - expected);
        // Update's own spawn is held back by the cap too, until a cell has gone back.
        comb.Update(CRaudomHoneycomb::kSpawnInterval);
        EXPECT_EQ(comb.GetBusyCount(), expected);
    }
}

TEST(Honeycomb, UpdateLightsOneCellAtATimeAndEveryCellComesBack) {
    for (int count : {5, 20, 21, 60}) {
        SCOPED_TRACE(count);
        srand(1234);
        CRaudomHoneycomb comb;
        const RECT source{0, 0, 32, 32};
        const std::vector<SHoneycombPosition> positions = Grid(count);
        ASSERT_EQ(comb.Init(FakeTexture(), &source, positions.data()), S_OK);
        size_t most = 0;
        std::vector<bool> lit(count, false);
        for (int step = 0; step < 20000; ++step) {  // 320 s in 16 ms frames
            comb.Update(16);
            size_t busy = 0;
            for (int i = 0; i < count; ++i) {
                const SHoneycombCell& cell = comb.GetCells()[i];
                if (cell.Phase != CRaudomHoneycomb::kIdle) {
                    ++busy;
                    lit[i] = true;
                }
                ASSERT_LE(cell.Alpha, 255);
            }
            ASSERT_EQ(busy, comb.GetBusyCount());
            most = std::max(most, busy);
        }
        EXPECT_EQ(most, std::min<size_t>(count, 7));  // one spawn per 512 ms frame step, 3.4 s lifetime
        for (int i = 0; i < count; ++i) EXPECT_TRUE(lit[i]) << "cell " << i << " never lit";
    }
}
