#include "Common_Globals.h"

#include <gtest/gtest.h>

using namespace lumeno;

TEST(BitHelpers, SetClearAndTest)
{
    EXPECT_EQ(WithBit(0, 3), 8u);
    EXPECT_EQ(WithBit(0, 35), 8u); // bit number taken modulo 32
    EXPECT_EQ(WithoutBit(0xFFu, 0), 0xFEu);
    EXPECT_EQ(WithBit(0, 31), 0x80000000u);
    EXPECT_EQ(SetBitState(0x10u, 4, false), 0u);
    EXPECT_EQ(SetBitState(0u, 13, true), 0x2000u);
    EXPECT_TRUE(HasAllBits(6, 2));
    EXPECT_TRUE(HasAllBits(6, 6));
    EXPECT_FALSE(HasAllBits(6, 5));
    EXPECT_TRUE(HasAllBits(0, 0));
}

TEST(BcdHelpers, BothWaysForEveryValue)
{
    EXPECT_EQ(ByteToBcd(59), 0x59);
    EXPECT_EQ(BcdToByte(0x59), 59);
    for (int v = 0; v <= 99; ++v)
        EXPECT_EQ(BcdToByte(ByteToBcd(static_cast<uint8_t>(v))), v);
}

TEST(TextHelpers, StripAndFileNames)
{
    EXPECT_EQ(StripControlChars(u"a\tb\nc\x1F"
                                u"d "),
              u"abcd ");
    EXPECT_EQ(RemoveInvalidFileNameChars(u"a\"b*c/d:e<f>g?h\\i|j.xml"), u"abcdefghij.xml");
    // Characters above code 255 stay.
    EXPECT_EQ(RemoveInvalidFileNameChars(u"D\u00e9c_\u4e2d"), u"D\u00e9c_\u4e2d");
}
