#include <gtest/gtest.h>
TEST(ChannelPath, Placeholder) {}
