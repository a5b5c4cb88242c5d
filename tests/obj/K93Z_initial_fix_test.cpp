// The stored fix before any sentence: a program of its own, so no earlier read can fill it.
#include <gtest/gtest.h>

#include "K93Z_chunk_test.h"

namespace {

const GNRMC all_zero = chunk::fix(0.0, '\0', 0.0, '\0', 0, 0, 0, 0);

TEST(StoredFix, IsAllZeroAtStartAndAfterAReadWithoutRmc)
{
    EXPECT_EQ(chunk::describe(GPS), chunk::describe(all_zero)) << "before any read";
    const GNRMC f = chunk::read(chunk::build({})).fix;
    EXPECT_EQ(chunk::describe(f), chunk::describe(all_zero)) << "after a read with no RMC";
}

}  // namespace
