/*
 * Pins down the JSON reading rules: the exact edges of the size and depth limits, the difference
 * between no value and a wrong type, the ends of the 64-bit range, and the text forms. Most cases
 * build one small document with parse() and probe it key by key.
 */
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "base/json_fields.h"

namespace vk::base {
namespace {

// Dereferences the result unchecked, so the text must be well-formed and nested at most 32 deep.
Json parse(const char* text) { return *parseBounded(text, 1 << 20, 32); }

TEST(JsonFields, ParseGivesNothingForBadTextAndPastTheLimits) {
    EXPECT_FALSE(parseBounded("", 100, 8));
    EXPECT_FALSE(parseBounded("{\"a\":", 100, 8));
    EXPECT_FALSE(parseBounded("{} x", 100, 8));
    EXPECT_FALSE(parseBounded("[1,2,3]", 6, 8));  // one byte too long
    EXPECT_TRUE(parseBounded("[1,2,3]", 7, 8));
    // Eight levels sit exactly on the limit; the extra pair of brackets below makes nine.
    std::string deep = std::string(8, '[') + std::string(8, ']');
    EXPECT_TRUE(parseBounded(deep, 100, 8));
    EXPECT_FALSE(parseBounded("[" + deep + "]", 100, 8));
    // Far deeper than any stack would take when the value is written again.
    std::string hostile = std::string(200000, '[') + std::string(200000, ']');
    // The text is 400000 bytes, under the 1048576 allowed, so it is the depth limit and not the
    // size limit that refuses it.
    EXPECT_FALSE(parseBounded(hostile, 1 << 20, 32));
}

TEST(JsonFields, AbsentAndNullGiveNoValueAndOtherTypesThrow) {
    Json o = parse(R"({"s":"x","n":null,"i":80,"f":80.0,"b":true,"a":[],"o":{}})");
    EXPECT_EQ(optText(o, "s"), QStringLiteral("x"));
    EXPECT_FALSE(optText(o, "n"));
    EXPECT_FALSE(optText(o, "missing"));
    EXPECT_THROW(optText(o, "i"), JsonTypeError);
    EXPECT_EQ(optInteger(o, "i"), 80);
    EXPECT_THROW(optInteger(o, "f"), JsonTypeError);  // 80.0 is not an integer
    EXPECT_THROW(optInteger(o, "s"), JsonTypeError);
    EXPECT_EQ(optNumber(o, "i"), 80.0);
    EXPECT_EQ(optNumber(o, "f"), 80.0);
    EXPECT_THROW(optBool(o, "i"), JsonTypeError);
    EXPECT_EQ(optBool(o, "b"), true);
    EXPECT_NE(optArray(o, "a"), nullptr);
    EXPECT_THROW(optArray(o, "o"), JsonTypeError);
    // A null value skips the type check, so it gives nullptr where the object under "o" throws.
    EXPECT_EQ(optArray(o, "n"), nullptr);
    EXPECT_THROW(optObject(o, "a"), JsonTypeError);
}

TEST(JsonFields, IntegersOutsideSixtyFourBitsThrowAndNumbersTruncate) {
    Json o = parse(R"({"max":9223372036854775807,"over":9223372036854775808,"neg":-9223372036854775808,)"
                   R"("f":12.9,"nf":-12.9,"huge":1e300})");
    EXPECT_EQ(optInteger(o, "max"), std::numeric_limits<qint64>::max());
    // 2^63 still fits an unsigned 64-bit number, so this reaches the range check and not the type
    // check.
    EXPECT_THROW(optInteger(o, "over"), JsonTypeError);
    EXPECT_EQ(optInteger(o, "neg"), std::numeric_limits<qint64>::min());
    EXPECT_EQ(optTruncated(o, "f"), 12);
    // Tells truncation from rounding down, which would give -13.
    EXPECT_EQ(optTruncated(o, "nf"), -12);
    EXPECT_THROW(optTruncated(o, "huge"), JsonTypeError);
}

TEST(JsonFields, TextFormKeepsStringsAndWritesEverythingElseAsJson) {
    Json a = parse(R"(["日本",1,1.5,true,null,{"k":[2]}])");
    EXPECT_EQ(textForm(a[0]), QStringLiteral("日本"));
    EXPECT_EQ(textForm(a[1]), QStringLiteral("1"));
    EXPECT_EQ(textForm(a[2]), QStringLiteral("1.5"));
    EXPECT_EQ(textForm(a[3]), QStringLiteral("true"));
    EXPECT_EQ(textForm(a[4]), QStringLiteral("null"));
    EXPECT_EQ(textForm(a[5]), QStringLiteral(R"({"k":[2]})"));
}

}  // namespace
}  // namespace vk::base
