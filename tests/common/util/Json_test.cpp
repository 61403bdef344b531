/*
 * Serializes a metrics record to JSON text and checks that a failed attempt, here with a NaN that
 * JSON cannot express, leaves the previous text untouched.
 */
#include "common/metrics/Record.h"
#include "common/util/Json.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(JsonSerialize, ReplacesTheTextOnlyWhenTheValueIsWritten) {
    std::string text = "previous";
    ASSERT_TRUE(common::util::json_serialize(common::metrics::Record("t", {{"n", std::int32_t{-1}}}), text));
    EXPECT_EQ(text, R"({"tag":"t","n":-1})");
    EXPECT_FALSE(common::util::json_serialize(
        common::metrics::Record("t", {{"n", std::numeric_limits<double>::quiet_NaN()}}), text));
    EXPECT_EQ(text, R"({"tag":"t","n":-1})");
}

}  // namespace
