/*
 * Serialises a struct with a time point to JSON and pins the text: ISO 8601 to the second, without
 * a zone.
 */
#include "common/datetime/TimePointJson.h"
#include "persistence/Json.h"

#include <gtest/gtest.h>

namespace {

struct Stamped {
    std::chrono::system_clock::time_point when;
    template <typename Archive>
    void Persist(Archive& archive) {
        archive & persistence::member_variable("when", &when);
    }
};

TEST(TimePointJson, WholeSecondsInIsoFormWithoutZone) {
    using std::chrono::system_clock;
    const struct {
        system_clock::time_point when;
        const char* json;
    } cases[] = {
        {system_clock::time_point(), R"({"when":"1970-01-01T00:00:00"})"},
        {system_clock::time_point(std::chrono::milliseconds(1615107900999)), R"({"when":"2021-03-07T09:05:00"})"},
    };
    for (const auto& c : cases) {
        std::string text;
        // The 999 milliseconds of the second case are dropped, not rounded up, so the text stays
        // at 09:05:00.
        ASSERT_TRUE(persistence::json_serialize(Stamped{c.when}, text));
        EXPECT_EQ(text, c.json);
    }
    std::string text = "kept";
    // One second before 1970 cannot be written; the call fails and leaves the output string as it
    // was.
    EXPECT_FALSE(persistence::json_serialize(Stamped{system_clock::time_point(std::chrono::seconds(-1))}, text));
    EXPECT_EQ(text, "kept");
}

}  // namespace
