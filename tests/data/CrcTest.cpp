#include <gtest/gtest.h>

#include "Lib/app/CRC.h"
#include "common/TestSupport.h"

TEST(Crc16, CheckValueAndEmptyRun) {
    EXPECT_EQ(UpdateCrc16("123456789", 9, nullptr), 0x31C3);
    uint16_t crc = 0x1234;
    EXPECT_EQ(UpdateCrc16("x", 0, &crc), 0x1234);
    EXPECT_EQ(UpdateCrc16(nullptr, 0, nullptr), 0);
}
