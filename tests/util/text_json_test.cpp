/*
 * Tests the text helpers, the password masking of connection texts and the strict JSON reader. The
 * UTF-8 tests cover validity and replacement, trimming and cutting at character boundaries, and
 * capitalising the first letter. The masking tests run each case twice, once as a whole string and
 * once streamed through `ConnectionTextMask` in small pieces, and both must give the same output;
 * that means the mask holds back bytes that could still turn out to be part of a password until
 * later input or `finish` settles them. The JSON tests cover duplicate keys with an optional
 * per-path allowance, a depth limit with a fixed cost, and the pretty printer's layout.
 */
#include <chrono>

#include <gtest/gtest.h>

#include "support/scratch.h"
#include "util/connection_text.h"
#include "util/json.h"
#include "util/text.h"

using namespace qro::util;

// Each case gives the expected validity and the lossy form; the trailing comments say how many
// replacements a cut-short, surrogate or overlong sequence produces.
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
    // The input is streamed into the failure message so a bad case can be identified.
    for (const auto& c : cases) {
        EXPECT_EQ(is_valid_utf8(c.in), c.valid) << c.in;
        EXPECT_EQ(utf8_lossy(c.in), c.lossy) << c.in;
    }
}

// Byte order marks are skipped only at the start, but several in a row are all skipped; one at the
// end stays.
TEST(Text, ByteOrderMarksAndTrim) {
    EXPECT_EQ(skip_byte_order_marks("\xEF\xBB\xBF\xEF\xBB\xBF{}"), "{}");
    EXPECT_EQ(skip_byte_order_marks("{}\xEF\xBB\xBF"), "{}\xEF\xBB\xBF");
    EXPECT_EQ(trim(" \t C:\\Jeux\\WoW \r\n"), "C:\\Jeux\\WoW");
    // `trim` also removes multi-byte whitespace, not only ASCII spaces and controls.
    EXPECT_EQ(trim("\xC2\xA0x\xE3\x80\x80"), "x");
    EXPECT_EQ(trim("   "), "");
    EXPECT_EQ(trim_start("\xC2\xA0\t x \r\n"), "x \r\n");
    // `find_white_space` returns a byte offset: here 6, the length of "locale", where a multi-byte
    // space begins.
    EXPECT_EQ(find_white_space("locale\xE3\x80\x80"
                               "frFR"),
              6u);
    EXPECT_EQ(find_white_space("gxWindow\t1"), 8u);
    EXPECT_EQ(find_white_space("realmName"), std::string_view::npos);
    // Trailing whitespace mixing multi-byte and ASCII characters is all removed, while leading
    // spaces stay.
    EXPECT_EQ(trim_end("  niveau\xE2\x80\xAF \t\r\n"), "  niveau");
}

// Two-, three- and four-byte characters where the text is cut: only whole ones are kept.
TEST(Text, FirstAndLastCharactersKeepWholeCharacters) {
    // `count` is in characters, not bytes: first gives the leading ones and last the trailing
    // ones, never a partial character.
    struct Case {
        std::string text;
        std::size_t count;
        std::string first, last;
    } cases[] = {
        {"\xC3\xA9"
         "ab",
         2,
         "\xC3\xA9"
         "a",
         "ab"},
        {"€ab", 2, "€a", "ab"},
        {"😀ab", 2, "😀a", "ab"},
        {"ab€😀", 1, "a", "😀"},
        {"aé€😀", 3, "aé€", "é€😀"},
        {"é", 0, "", ""},
        {"é€", 5, "é€", "é€"},
        {"", 1, "", ""},
    };
    // A count of 0 gives empty text, and a count past the length gives the whole text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(first_characters(c.text, c.count), c.first);
        EXPECT_EQ(last_characters(c.text, c.count), c.last);
    }
}

// Only 0 and 1 take the singular; the largest 64-bit value is printed in full.
TEST(Text, CountsTakeTheSingularBelowTwo) {
    EXPECT_EQ(count_of(0, "personnage", "personnages"), "0 personnage");
    EXPECT_EQ(count_of(1, "compte", "comptes"), "1 compte");
    EXPECT_EQ(count_of(2, "compte", "comptes"), "2 comptes");
    // Checks that the count is printed in full with no overflow.
    EXPECT_EQ(count_of(18446744073709551615u, "bot", "bots"), "18446744073709551615 bots");
}

// Only the first character changes; text that starts with a capital, a digit, a symbol or a broken
// byte comes back unchanged.
TEST(Text, ASentenceStartsWithACapital) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"démarrage realmd : x", "Démarrage realmd : x"},
        {"échec", "Échec"},
        {"à venir", "À venir"},
        {"ça", "Ça"},
        {"œuvre", "Œuvre"},
        {"service interrompu", "Service interrompu"},
        {"Déjà", "Déjà"},
        {"3 fichiers", "3 fichiers"},
        {"÷", "÷"},
        {"ÿ", "ÿ"},  // its capital is no longer two bytes
        {"", ""},
        {"\xC3", "\xC3"},
    };
    // Each case is checked alone, with its input in the message.
    for (const auto& c : cases) EXPECT_EQ(sentence_case(c.in), c.out) << c.in;
}

// The servers' lines that name a database with its connection text
// ("host;port;user;password;database"), whatever the password holds.
TEST(Text, ConnectionTextsShowNoPassword) {
    // The fourth ';' field after a database mention becomes "<masqué>". The password ends at the
    // next ';', a closing quote or the end of the line, as the cases with "\r\n" and a quote show.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"Cannot connect to world database 127.0.0.1;3317;mangos;Pw-42é;tbcmangos",
         "Cannot connect to world database 127.0.0.1;3317;mangos;<masqué>;tbcmangos"},
        {"2024-05-01 10:00:00 ERROR:Cannot connect to login database 127.0.0.1;3317;mangos;s3cret;tbcrealmd\r\n",
         "2024-05-01 10:00:00 ERROR:Cannot connect to login database 127.0.0.1;3317;mangos;<masqué>;tbcrealmd\r\n"},
        {"Cannot connect to Character database .;/run/mysqld.sock;u;mot de passe;tbccharacters",
         "Cannot connect to Character database .;/run/mysqld.sock;u;<masqué>;tbccharacters"},
        {"Cannot connect to logs database h;p;u;;db", "Cannot connect to logs database h;p;u;<masqué>;db"},
        {"Cannot connect to world database h;p;u;mot \"de\" passe\r\nsuite h;p;u;x",
         "Cannot connect to world database h;p;u;<masqué>\r\nsuite h;p;u;x"},
        {"World Database: h;p;u;pw;db", "World Database: h;p;u;<masqué>;db"},
        {"WorldDatabaseInfo = \"h;p;u;pw;db\"\tLogsDatabaseInfo=\"h;p;u;autre mot;db\"",
         "WorldDatabaseInfo = \"h;p;u;<masqué>;db\"\tLogsDatabaseInfo=\"h;p;u;<masqué>;db\""},
        {"LoginDatabaseInfo = \"h;p;u;a b\" # fin", "LoginDatabaseInfo = \"h;p;u;<masqué>\" # fin"},
        {"database database h;p;u;pw;db", "database database h;p;u;<masqué>;db"},
        // What names no database with a connection text is left as it is; a masked text stays as it is.
        {"Could not connect to MySQL database at 127.0.0.1: Access denied for user 'mangos'@'localhost' (using "
         "password: YES)",
         "Could not connect to MySQL database at 127.0.0.1: Access denied for user 'mangos'@'localhost' (using "
         "password: YES)"},
        {"Ratio = 1;2;3;4 et a;b c;d;e", "Ratio = 1;2;3;4 et a;b c;d;e"},
        {"database h;p u;v;w;x", "database h;p u;v;w;x"},
        {"h;p;u;<masqué>;db", "h;p;u;<masqué>;db"},
        {"Cannot connect to world database h;p;u;<masqué>;db", "Cannot connect to world database h;p;u;<masqué>;db"},
    };
    // Each case is checked whole first, then streamed one byte at a time.
    for (const auto& c : cases) {
        EXPECT_EQ(mask_connection_passwords(c.in), c.out) << c.in;
        // Given byte by byte, as a log streams through in pieces of any size.
        ConnectionTextMask mask;
        std::string streamed;
        // Byte-by-byte input makes the mask hold back any start of a connection text until enough
        // bytes arrive to decide it.
        for (char byte : c.in) streamed += mask.pass(std::string_view(&byte, 1));
        streamed += mask.finish();
        EXPECT_EQ(streamed, c.out) << c.in;
    }
}

// The installation's own passwords are masked wherever they appear, in any
// form and across the pieces a text is given in.
TEST(Text, TheInstallationsPasswordsAreMaskedWhereverTheyAppear) {
    // The list holds several passwords; the empty one masks nothing, since "Pw42 avec espac" and
    // the other cases show no stray masks.
    const std::vector<std::string> passwords = {"Pw42 avec espace", "Racine-7", "aab", ""};
    struct Case {
        std::string in, out;
    } cases[] = {
        {"db=x;127.0.0.1;3306;mangos;Pw42 avec espace;realmd", "db=x;127.0.0.1;3306;mangos;<masqué>;realmd"},
        {"Cannot connect to world database h;p;u;Pw42 avec espace;db",
         "Cannot connect to world database h;p;u;<masqué>;db"},
        {"mysql -uroot -pRacine-7\n", "mysql -uroot -p<masqué>\n"},
        {"Racine-7Racine-7 et Racine-", "<masqué> et Racine-"},
        {"aaab aab", "a<masqué> <masqué>"},
        {"Pw42 avec espac", "Pw42 avec espac"},
        {"", ""},
    };
    // Leftmost match wins: in "aaab" the first 'a' stays and "aab" is masked, and back-to-back
    // copies of one password become a single mask.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(mask_connection_passwords(c.in, passwords), c.out);
        // Every piece size from 1 byte to the whole text is tried, so a password split at any
        // point across `pass` calls is still found.
        for (std::size_t piece = 1; piece <= c.in.size(); ++piece) {
            ConnectionTextMask mask(passwords);
            std::string streamed;
            for (std::size_t at = 0; at < c.in.size(); at += piece)
                streamed += mask.pass(std::string_view(c.in).substr(at, piece));
            streamed += mask.finish();
            EXPECT_EQ(streamed, c.out) << "pieces of " << piece;
        }
    }
}

// A text that almost holds a long password at every byte costs what its size does.
TEST(Text, MaskingCostsWhatTheTextsSizeDoes) {
    // The password is 20000 'a' followed by 'b', so any long run of 'a' matches up to the very
    // last byte and then fails.
    const std::string password = std::string(20000, 'a') + "b";
    // 4 MiB of 'a', fed in 64 KiB pieces: at every position a match is in progress and never
    // completes, so the output must equal the input in size.
    const std::string text(std::size_t{4} << 20, 'a');
    const auto begin = std::chrono::steady_clock::now();
    ConnectionTextMask mask({password});
    std::size_t out = 0;
    for (std::size_t at = 0; at < text.size(); at += 65536)
        out += mask.pass(std::string_view(text).substr(at, 65536)).size();
    out += mask.finish().size();
    EXPECT_EQ(out, text.size());
    // The limit is scaled by `time_scale()` so slower machines get more time; rescanning the
    // 20000-byte run at every byte would go far past it.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(2) * qro::test::time_scale());
}

// Whitespace around one value is accepted; trailing text or an empty input are not.
TEST(Json, StrictReading) {
    EXPECT_TRUE(parse_json_strict(" {\"a\": [1, {\"b\": 2}]}\r\n\t"));
    EXPECT_FALSE(parse_json_strict("{} x"));
    EXPECT_FALSE(parse_json_strict(""));
    // Duplicate keys are refused at any depth, but the same key in two different objects is
    // allowed.
    EXPECT_FALSE(parse_json_strict("{\"a\": 1, \"a\": 2}"));
    EXPECT_FALSE(parse_json_strict("{\"x\": {\"a\": 1, \"a\": 2}}"));
    EXPECT_TRUE(parse_json_strict("{\"a\": 1, \"b\": {\"a\": 1}}")) << "same key in two objects";

    // The callback gets the path of the object that holds the duplicate; only the object under "x"
    // may repeat a key.
    auto allow_in_x = [](const JsonPath& p) { return p == JsonPath{"x"}; };
    auto r = parse_json_strict("{\"x\": {\"a\": \"1\", \"a\": \"2\"}}", allow_in_x);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ((*r)["x"]["a"], "2") << "the last one wins";
    EXPECT_FALSE(parse_json_strict("{\"y\": {\"a\": 1, \"a\": 2}}", allow_in_x));
    // A duplicate at the root is still refused even though "x" exists, because the path checked is
    // the root's, not x's.
    EXPECT_FALSE(parse_json_strict("{\"a\": 1, \"a\": 2, \"x\": {}}", allow_in_x));
}

namespace {

// Nesting of `depth` arrays: "[[…]]", with as many '[' as ']'.
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Nesting of `depth` objects, each holding the next under "a", with 1 at the bottom.
std::string nested_objects(std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += "{\"a\": ";
    return text + "1" + std::string(depth, '}');
}

}  // namespace

// Exactly `kMaxJsonDepth` levels parse, and one more gives the fixed error text, for both arrays
// and objects.
TEST(Json, NestingBeyondTheLimitIsRefused) {
    for (auto nested : {nested_arrays, nested_objects}) {
        // `nested` is one of the two builders above, so both kinds of nesting go through the same
        // checks.
        EXPECT_TRUE(parse_json_strict(nested(kMaxJsonDepth)));
        auto r = parse_json_strict(nested(kMaxJsonDepth + 1));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "imbrication trop profonde : plus de 64 niveaux");
    }
}

// A file of nothing but brackets is refused as soon as it passes the limit: its
// cost does not grow with the square of its size.
TEST(Json, DeepNestingCostsLittle) {
    // 2^24 opening brackets that are never closed: the error is about depth, not about the input
    // ending, so the reader stops once the limit is passed instead of reading on.
    const std::string brackets(std::size_t{1} << 24, '[');
    auto r = parse_json_strict(brackets);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "imbrication trop profonde : plus de 64 niveaux");
    // 100000 nested objects must be refused the same way, without exhausting the stack.
    EXPECT_FALSE(parse_json_strict(nested_objects(100000)));
}

// Keys keep their insertion order ("b" before "a"), with two-space indentation and an empty object
// on one line.
TEST(Json, PrettyForm) {
    Json j = Json::object();
    j["b"] = 1;
    j["a"] = Json::object();
    j["c"] = "é\"\n";
    // The quote and the newline are escaped, while "é" is written as it is.
    EXPECT_EQ(dump_json_pretty(j), "{\n  \"b\": 1,\n  \"a\": {},\n  \"c\": \"é\\\"\\n\"\n}");
}
