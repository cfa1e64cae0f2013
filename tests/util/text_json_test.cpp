#include <gtest/gtest.h>

#include "util/connection_text.h"
#include "util/json.h"
#include "util/text.h"

using namespace qro::util;

TEST(Text, Utf8ValidityAndLossyText) {
    struct Case {
        std::string in;
        bool valid;
        std::string lossy;
    } cases[] = {
        {"", true, ""},
        {"é à ç …", true, "é à ç …"},
        {"a\xFF"
         "b",
         false,
         "a\xEF\xBF\xBD"
         "b"},
        {"\xE2\x82", false, "\xEF\xBF\xBD"},                              // cut short: one replacement
        {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
        {"\xF4\x90\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_valid_utf8(c.in), c.valid) << c.in;
        EXPECT_EQ(utf8_lossy(c.in), c.lossy) << c.in;
    }
}

TEST(Text, ByteOrderMarksAndTrim) {
    EXPECT_EQ(skip_byte_order_marks("\xEF\xBB\xBF\xEF\xBB\xBF{}"), "{}");
    EXPECT_EQ(skip_byte_order_marks("{}\xEF\xBB\xBF"), "{}\xEF\xBB\xBF");
    EXPECT_EQ(trim(" \t C:\\Jeux\\WoW \r\n"), "C:\\Jeux\\WoW");
    EXPECT_EQ(trim("\xC2\xA0x\xE3\x80\x80"), "x");
    EXPECT_EQ(trim("   "), "");
    EXPECT_EQ(trim_start("\xC2\xA0\t x \r\n"), "x \r\n");
    EXPECT_EQ(find_white_space("locale\xE3\x80\x80"
                               "frFR"),
              6u);
    EXPECT_EQ(find_white_space("gxWindow\t1"), 8u);
    EXPECT_EQ(find_white_space("realmName"), std::string_view::npos);
    EXPECT_EQ(trim_end("  niveau\xE2\x80\xAF \t\r\n"), "  niveau");
}

TEST(Text, CountsTakeTheSingularBelowTwo) {
    EXPECT_EQ(count_of(0, "personnage", "personnages"), "0 personnage");
    EXPECT_EQ(count_of(1, "compte", "comptes"), "1 compte");
    EXPECT_EQ(count_of(2, "compte", "comptes"), "2 comptes");
    EXPECT_EQ(count_of(18446744073709551615u, "bot", "bots"), "18446744073709551615 bots");
}

TEST(Text, ConnectionTextsShowNoPassword) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"Cannot connect to world database 127.0.0.1;3317;mangos;Pw-42é;tbcmangos",
         "Cannot connect to world database 127.0.0.1;3317;mangos;<masqué>;tbcmangos"},
        {"2024-05-01 10:00:00 ERROR:Cannot connect to login database 127.0.0.1;3317;mangos;s3cret;tbcrealmd\r\n",
         "2024-05-01 10:00:00 ERROR:Cannot connect to login database 127.0.0.1;3317;mangos;<masqué>;tbcrealmd\r\n"},
        {"WorldDatabaseInfo = \"h;p;u;pw;db\"\tLogsDatabaseInfo=\"h;p;u;autre;db\"",
         "WorldDatabaseInfo = \"h;p;u;<masqué>;db\"\tLogsDatabaseInfo=\"h;p;u;<masqué>;db\""},
        {"sans base h;p;u;pw", "sans base h;p;u;<masqué>"},
        {"h;p;u;;db et .;/run/mysqld.sock;u;pw;db;ssl;x",
         "h;p;u;<masqué>;db et .;/run/mysqld.sock;u;<masqué>;db;ssl;x"},
        // Fewer fields is no connection text; a masked text stays as it is.
        {"Ratio = 1;2;3 et a;b c;d", "Ratio = 1;2;3 et a;b c;d"},
        {"h;p;u;<masqué>;db", "h;p;u;<masqué>;db"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mask_connection_passwords(c.in), c.out) << c.in;
        // Given byte by byte, as a log streams through in pieces of any size.
        ConnectionTextMask mask;
        std::string streamed;
        for (char byte : c.in) streamed += mask.pass(std::string_view(&byte, 1));
        EXPECT_EQ(streamed, c.out) << c.in;
    }
}

TEST(Json, StrictReading) {
    EXPECT_TRUE(parse_json_strict(" {\"a\": [1, {\"b\": 2}]}\r\n\t"));
    EXPECT_FALSE(parse_json_strict("{} x"));
    EXPECT_FALSE(parse_json_strict(""));
    EXPECT_FALSE(parse_json_strict("{\"a\": 1, \"a\": 2}"));
    EXPECT_FALSE(parse_json_strict("{\"x\": {\"a\": 1, \"a\": 2}}"));
    EXPECT_TRUE(parse_json_strict("{\"a\": 1, \"b\": {\"a\": 1}}")) << "same key in two objects";

    auto allow_in_x = [](const JsonPath& p) { return p == JsonPath{"x"}; };
    auto r = parse_json_strict("{\"x\": {\"a\": \"1\", \"a\": \"2\"}}", allow_in_x);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ((*r)["x"]["a"], "2") << "the last one wins";
    EXPECT_FALSE(parse_json_strict("{\"y\": {\"a\": 1, \"a\": 2}}", allow_in_x));
    EXPECT_FALSE(parse_json_strict("{\"a\": 1, \"a\": 2, \"x\": {}}", allow_in_x));
}

namespace {

std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

std::string nested_objects(std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += "{\"a\": ";
    return text + "1" + std::string(depth, '}');
}

}  // namespace

TEST(Json, NestingBeyondTheLimitIsRefused) {
    for (auto nested : {nested_arrays, nested_objects}) {
        EXPECT_TRUE(parse_json_strict(nested(kMaxJsonDepth)));
        auto r = parse_json_strict(nested(kMaxJsonDepth + 1));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "imbrication trop profonde : plus de 64 niveaux");
    }
}

// A file of nothing but brackets is refused as soon as it passes the limit: its
// cost does not grow with the square of its size.
TEST(Json, DeepNestingCostsLittle) {
    const std::string brackets(std::size_t{1} << 24, '[');
    auto r = parse_json_strict(brackets);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "imbrication trop profonde : plus de 64 niveaux");
    EXPECT_FALSE(parse_json_strict(nested_objects(100000)));
}

TEST(Json, PrettyForm) {
    Json j = Json::object();
    j["b"] = 1;
    j["a"] = Json::object();
    j["c"] = "é\"\n";
    EXPECT_EQ(dump_json_pretty(j), "{\n  \"b\": 1,\n  \"a\": {},\n  \"c\": \"é\\\"\\n\"\n}");
}
