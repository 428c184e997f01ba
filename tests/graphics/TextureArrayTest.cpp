// Every content of a container loaded into an array of system-memory textures, and a
// damaged content that leaves the array empty.
#include <gtest/gtest.h>

#include "Common/DirectGraphics/DirectGraphics.h"
#include "Common/DirectGraphics/Texture.h"
#include "Common/Utilitys/WagUtility.h"
#include "common/DeviceFixture.h"
#include "common/TestSupport.h"
#include "common/WagWriter.h"

namespace {

// Builds a picture of one opaque colour. Pixels are stored as red, green, blue, alpha bytes, while
// Texel reads them back as one number with alpha on top, so 0x10, 0x20, 0x30 is expected as
// 0xFF102030.
SWagSourceContent Solid(uint32_t w, uint32_t h, uint8_t red, uint8_t green, uint8_t blue) {
    SWagSourceContent c;
    c.Image.Width = w;
    c.Image.Height = h;
    for (uint32_t i = 0; i < w * h; ++i) c.Image.Pixels.insert(c.Image.Pixels.end(), {red, green, blue, 255});
    return c;
}

std::vector<uint8_t> TwoContents() {
    CWagWriter writer;
    writer.Add(Solid(40, 30, 0x10, 0x20, 0x30));
    writer.Add(Solid(100, 20, 0x40, 0x50, 0x60));
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(writer.Build(bytes, nullptr));
    return bytes;
}

class TextureArray : public testing::Test {
protected:
    void SetUp() override {
        // The skip leaves SetUp at once and the test body does not run, but gtest still calls
        // TearDown, so Close also runs on a device that was not opened.
        if (!HasDisplay()) GTEST_SKIP() << "no display";
        ASSERT_TRUE(m_device.Open());
        ASSERT_EQ(m_device.CreateGraphics(&g_Graphics, SmallDeviceSettings()), S_OK);
    }
    void TearDown() override {
        m_device.Close();
    }
    // Goes through a real file because the loader takes a handle. The caller owns the returned
    // handle and closes it after the load.
    HANDLE Open(const std::vector<uint8_t>& bytes) {
        const std::wstring path = m_folder.File(L"a.wag");
        WriteWholeFile(path, bytes);
        return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    // The pitch is in bytes and may exceed the width times four, so the row offset is added before
    // the cast to 32-bit texels. A null texture or a failed lock gives 0xDEADBEEF, which matches
    // neither expected colour.
    static uint32_t Texel(CSTexture* t, uint32_t x, uint32_t y) {
        void* bits = nullptr;
        int pitch = 0;
        if (!t || FAILED(t->Lock(0, nullptr, D3DLOCK_READONLY, &bits, &pitch))) return 0xDEADBEEF;
        const uint32_t v = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(bits) + y * pitch)[x];
        t->Unlock(0);
        return v;
    }

    CTestDevice m_device;
    CTempFolder m_folder;
};

}  // namespace

TEST_F(TextureArray, LoadsEveryContentIntoItsOwnTexture) {
    CSTextureArray array;
    EXPECT_EQ(array.Allocate(0), E_INVALIDARG);
    HANDLE file = Open(TwoContents());
    ASSERT_EQ(array.LoadFromHandle(file, L"a.wag", nullptr, nullptr), S_OK);
    CloseHandle(file);
    ASSERT_EQ(array.GetCount(), 2u);
    // The longer sides are 40 and 100, and the expected edges are the next powers of two.
    EXPECT_EQ(array.GetTexture(0)->GetEdge(), 64u);
    EXPECT_EQ(array.GetTexture(1)->GetEdge(), 128u);
    // This is the last pixel of the 40 by 30 picture, so a copy that stops short would be noticed.
    EXPECT_EQ(Texel(array.GetTexture(0), 39, 29), 0xFF102030u);
    EXPECT_EQ(Texel(array.GetTexture(1), 99, 19), 0xFF405060u);
    EXPECT_EQ(array.GetTexture(2), nullptr);
}

// The second content's coded picture is damaged: the load fails and nothing of the first
// content is kept.
TEST_F(TextureArray, DamagedSecondContentLeavesTheArrayEmpty) {
    std::vector<uint8_t> bytes = TwoContents();
    // The second content follows the first: past a one-content container's length plus
    // the second offset-table entry. Its middle lies in its coded picture.
    CWagWriter single;
    single.Add(Solid(40, 30, 0x10, 0x20, 0x30));
    std::vector<uint8_t> one;
    ASSERT_TRUE(single.Build(one, nullptr));
    const size_t second = one.size() + 4;
    ASSERT_LT(second + 64, bytes.size());
    const size_t middle = second + (bytes.size() - second) / 2;
    // The check above leaves at least 65 bytes after second, so these 16 stay inside the buffer.
    // XOR with a non-zero value is certain to change each of them.
    for (size_t i = middle; i < middle + 16; ++i) bytes[i] ^= 0x5A;
    CSTextureArray array;
    // Allocating first means the checks after the failed load also cover an array that was already
    // in use.
    ASSERT_EQ(array.Allocate(3), S_OK);
    HANDLE file = Open(bytes);
    EXPECT_LT(array.LoadFromHandle(file, L"a.wag", nullptr, nullptr), 0);
    CloseHandle(file);
    EXPECT_EQ(array.GetCount(), 0u);
    EXPECT_EQ(array.GetTexture(0), nullptr);
}
