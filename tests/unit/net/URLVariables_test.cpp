/*
 * Checks URLVariables: decoding query text into ordered name/value pairs, encoding them back with
 * toString, the round trip between the two, and that the variables are ordinary fields read and
 * written by name. Decoding first drops every variable held before.
 */
#include "velum/net/URLVariables.h"

#include "tests/support/TestFramework.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using velum::net::URLVariables;
using Vars = std::vector<std::pair<std::string, std::string>>;

// Sets each pair in order, so a repeated name keeps its first place and takes its last value.
kiln::Ref<URLVariables> variablesOf(const Vars& vars)
{
    auto v = kiln::make<URLVariables>();
    for (const auto& [name, value] : vars)
        v->setField(name, value);
    return v;
}

TEST(URLVariables, DecodeSplitsPairsAtAmpersandsAndSemicolonsAndUrlDecodesBothSides)
{
    using namespace std::string_literals;
    // Pieces split at & or ;, the first = parts name from value, + becomes a space and %xx hex in
    // either case becomes one byte. In these cases a piece starting with = is skipped, while empty
    // pieces or empty text give a single empty name with an empty value.
    const std::pair<std::string, Vars> cases[] = {
        {"a=1&b=2;c", {{"a", "1"}, {"b", "2"}, {"c", ""}}},
        {"=x&y", {{"y", ""}}},
        {"k=v=w", {{"k", "v=w"}}},
        {"a+b=c+d", {{"a b", "c d"}}},
        {"%41%62=%7e%7E", {{"Ab", "~~"}}},
        {"x=%C3%A9", {{"x", "é"}}},
        {"a=1&a=2&b=3", {{"a", "2"}, {"b", "3"}}},
        {"b=1&a=2&b=3", {{"b", "3"}, {"a", "2"}}},
        {"a;b&c", {{"a", ""}, {"b", ""}, {"c", ""}}},
        // Malformed text is read as far as it goes, never past its end.
        {"%", {{"%", ""}}},
        {"%4", {{"%4", ""}}},
        {"a=%", {{"a", "%"}}},
        {"a=1%4", {{"a", "1%4"}}},
        {"%G1", {{"\x01", ""}}},
        {"%zz=1", {{"\0"s, "1"}}},
        {"a=%00b", {{"a", "\0b"s}}},
        {"=", {}},
        {"&&", {{"", ""}}},
        {";=;", {{"", ""}}},
        {"", {{"", ""}}},
    };
    // A % with two characters after it is turned into a byte even when they are not hex digits
    // (%G1, %zz); with fewer than two it stays as written.
    for (const auto& [source, expected] : cases) {
        SCOPED_TRACE("source \"" + source + "\"");
        // variables() lists the pairs in first-set order, so "b=1&a=2&b=3" keeps b first with its
        // last value 3.
        EXPECT_EQ(kiln::make<URLVariables>(source)->variables(), expected);
    }
}

TEST(URLVariables, DecodeReplacesEveryVariableHeldBefore)
{
    auto v = variablesOf({{"old", "1"}, {"kept", "2"}});
    // decode clears first: "old" is gone, and "kept" takes its new value.
    v->decode("kept=3&new=4");
    EXPECT_EQ(v->variables(), (Vars {{"kept", "3"}, {"new", "4"}}));
    EXPECT_TRUE(v->getField("old").isNull());
}

TEST(URLVariables, ToStringEncodesEveryByteButLettersDigitsDashUnderscoreAndDot)
{
    using namespace std::string_literals;
    // A space becomes %20, not +, and each escape is the upper-case hex of one UTF-8 byte; a pair
    // of empty strings still writes "=".
    const std::pair<Vars, std::string> cases[] = {
        {{}, ""},
        {{{"a", "1"}}, "a=1"},
        {{{"a", "1"}, {"b", "2"}}, "a=1&b=2"},
        {{{"a b", "c&d"}}, "a%20b=c%26d"},
        {{{"x", "AZaz09-_.~+*=;%"}}, "x=AZaz09-_.%7E%2B%2A%3D%3B%25"},
        {{{"é", "ü"}}, "%C3%A9=%C3%BC"},
        {{{"nul", "\0\xff"s}}, "nul=%00%FF"},
        {{{"", ""}}, "="},
    };
    for (const auto& [vars, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(variablesOf(vars)->toString(), text);
    }
}

TEST(URLVariables, DecodingTheEncodedTextGivesTheSameVariablesBack)
{
    using namespace std::string_literals;
    // The names and values hold separators, +, % and the bytes 0 and 255, so a slip in either
    // encoding or decoding would show.
    const Vars vars {{"a b", "c&d;e=f"}, {"+", "%41"}, {"é", "\0\xff"s}, {"x", ""}};
    EXPECT_EQ(kiln::make<URLVariables>(variablesOf(vars)->toString())->variables(), vars);
}

TEST(URLVariables, VariablesAreFieldsInTheOrderTheyWereFirstSet)
{
    auto v = kiln::make<URLVariables>();
    EXPECT_TRUE(v->variables().empty());
    v->setField("b", 1);
    v->setField("a", "x");
    // Values are stored as text: 2.5 reads back as "2.5", and setting b again keeps it in front of
    // a.
    v->setField("b", 2.5);
    EXPECT_EQ(v->fieldNames(), (std::vector<std::string> {"b", "a"}));
    EXPECT_EQ(v->getField("b"), kiln::Dynamic("2.5"));
    EXPECT_EQ(v->getField("a"), kiln::Dynamic("x"));
    EXPECT_TRUE(v->getField("c").isNull());
    EXPECT_EQ(v->toString(), "b=2.5&a=x");
}

} // namespace
