/*
 * Tests how a settings record is written, read back, merged and set aside. serialize_settings must
 * give an exact text, save_settings writes it to a path, and load_settings reads it back, giving
 * the full defaults on any fault. kDefaults pins the byte-for-byte form of a default record, and
 * load_text writes a text into a scratch folder and then loads it. The fields_alike helpers bind
 * each field by name, so a field added to a record breaks compilation until the tests compare it.
 * Other tests cover set_aside_unreadable_settings, rebase_settings, the save error messages and,
 * outside Windows, a save cut short by a file-size limit.
 */
#include "settings/settings.h"
#include "settings/settings_fields.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <regex>
#include <string>
#include <tuple>
#include <vector>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/scratch.h"

namespace fs = std::filesystem;
using namespace qro::settings;
using qro::test::read_file;
using qro::test::ScratchDir;
using qro::test::write_file;

namespace {

// The exact text serialize_settings gives for Settings{}. It has a two-space indent, keys in the
// same order as the record's fields rather than sorted, conf as an empty object, and rate_xp
// written with a fractional part. It also has no trailing newline. Any change in spacing, order or
// number form fails the first test, and the per-key test parses this text as the base that every
// case changes in one key.
const char* kDefaults = R"({
  "client_dir": "",
  "windowed": true,
  "ahbot_enabled": true,
  "ah_faction": "Auto",
  "partybots_enabled": true,
  "rate_xp": 1.0,
  "bots": {
    "max_party_bots": 0,
    "skip_checks": true,
    "auto_equip": 1,
    "gear_level_diff": 10,
    "update_ms": 1000,
    "show_in_who": true,
    "battlebot_autojoin": true,
    "battlebot_auto_equip": 1
  },
  "conf": {},
  "ambrelfixes": false,
  "dxvk": false,
  "auto_mmaps": true,
  "auto_backup": true,
  "auto_backup_keep": 10
})";

// Writes the text as settings.json in dir, replacing the previous file, then loads it.
Settings load_text(const ScratchDir& dir, const std::string& text) {
    write_file(dir / "settings.json", text);
    return load_settings(dir / "settings.json");
}

}  // namespace

// Compares the whole string, so the default layout must match kDefaults byte for byte.
TEST(Settings, DefaultsAreWrittenInTheExactForm) { EXPECT_EQ(serialize_settings(Settings{}), kDefaults); }

TEST(Settings, ConfMapInByteOrderAndValuesRoundTrip) {
    Settings s;
    // Holds backslashes and embedded double quotes, so the escaping of both can be checked in the
    // written text.
    s.client_dir = "C:\\Jeux\\World of Warcraft \"TBC\"";
    s.ah_faction = AhFaction::Horde;
    s.rate_xp = 0.1f;
    // The keys are inserted out of byte order. The check below expects AiPlayerbot.MaxRandomBots
    // before AiPlayerbot.MinRandomBots ('a' sorts before 'i'), and both before Rate.XP.Kill.
    s.conf = {{"Rate.XP.Kill", "2.00"}, {"AiPlayerbot.MinRandomBots", "5"}, {"AiPlayerbot.MaxRandomBots", "9"}};
    std::string text = serialize_settings(s);
    // Checks the conf block's exact lines: a four-space indent for its keys, no comma after the
    // last key, and a comma after the closing brace because more fields follow.
    EXPECT_NE(text.find("  \"conf\": {\n    \"AiPlayerbot.MaxRandomBots\": \"9\",\n"
                        "    \"AiPlayerbot.MinRandomBots\": \"5\",\n    \"Rate.XP.Kill\": \"2.00\"\n  },"),
              std::string::npos)
        << text;
    // 0.1f is written as 0.1, not as the longer decimal value the float holds when widened to
    // double.
    EXPECT_NE(text.find("\"rate_xp\": 0.1,"), std::string::npos) << text;
    // Each backslash and quote in client_dir comes out preceded by a backslash.
    EXPECT_NE(text.find("\"client_dir\": \"C:\\\\Jeux\\\\World of Warcraft \\\"TBC\\\"\""), std::string::npos);

    ScratchDir dir;
    // UserData does not exist yet in the scratch folder, so this also checks that save_settings
    // creates the missing parent folder.
    ASSERT_TRUE(save_settings(s, dir / "UserData" / "settings.json")) << "the folder is created";
    EXPECT_EQ(load_settings(dir / "UserData" / "settings.json"), s);
}

// How many fields two records have alike. One name per field: a field added to
// the record stops this from compiling until it is compared here.
int fields_alike(const BotSettings& a, const BotSettings& b) {
    // Exactly eight bindings: the code stops compiling if BotSettings gains or loses a field. Each
    // comparison adds 0 or 1, so equal records give 8 and fully different ones give 0.
    const auto& [a1, a2, a3, a4, a5, a6, a7, a8] = a;
    const auto& [b1, b2, b3, b4, b5, b6, b7, b8] = b;
    return (a1 == b1) + (a2 == b2) + (a3 == b3) + (a4 == b4) + (a5 == b5) + (a6 == b6) + (a7 == b7) + (a8 == b8);
}
int fields_alike(const Settings& a, const Settings& b) {
    // Thirteen bindings, with a7 being the bots record, which is counted field by field through
    // the overload above. Two default records therefore give 12 + 8 = 20.
    const auto& [a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13] = a;
    const auto& [b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13] = b;
    return (a1 == b1) + (a2 == b2) + (a3 == b3) + (a4 == b4) + (a5 == b5) + (a6 == b6) + fields_alike(a7, b7) +
           (a8 == b8) + (a9 == b9) + (a10 == b10) + (a11 == b11) + (a12 == b12) + (a13 == b13);
}

// Every field away from its default is written and read back: one the file's
// list of fields leaves out would come back at its default.
TEST(Settings, EveryFieldIsWrittenAndReadBack) {
    Settings s;
    s.client_dir = "D:\\Jeux\\Client";
    s.windowed = false;
    s.ahbot_enabled = false;
    s.ah_faction = AhFaction::Alliance;
    s.partybots_enabled = false;
    s.rate_xp = 2.5f;
    // Every bot field differs from its value in kDefaults, for example max_party_bots 7 against 0
    // and battlebot_auto_equip 2 against 1.
    s.bots = {.max_party_bots = 7,
              .skip_checks = false,
              .auto_equip = 0,
              .gear_level_diff = 3,
              .update_ms = 250,
              .show_in_who = false,
              .battlebot_autojoin = false,
              .battlebot_auto_equip = 2};
    s.conf = {{"Rate.XP.Kill", "2.00"}};
    s.ambrelfixes = true;
    s.dxvk = true;
    s.auto_mmaps = false;
    s.auto_backup = false;
    s.auto_backup_keep = 3;
    // A count of zero proves no field was left at its default, so a field missing from the written
    // file would show up as a mismatch after loading.
    ASSERT_EQ(fields_alike(s, Settings{}), 0) << "the case changes every field";

    ScratchDir dir;
    ASSERT_TRUE(save_settings(s, dir / "settings.json"));
    // On failure, the saved text is printed to show which field came back at its default.
    EXPECT_EQ(load_settings(dir / "settings.json"), s) << read_file(dir / "settings.json");
}

// Each field alone away from its default: the file shows it under its own key
// and nowhere else, as a JSON reader finds it. Two keys swapped in the list of
// fields would each show the other's value.
TEST(Settings, EachKeyOfTheFileHoldsItsOwnField) {
    using Json = nlohmann::json;
    // One entry per field: the JSON pointer of its key, a function that moves that one field off
    // its default, and the value expected at that key.
    struct Case {
        Json::json_pointer key;
        void (*change)(Settings&);
        Json value;
    } cases[] = {
        {Json::json_pointer("/client_dir"), [](Settings& s) { s.client_dir = "D:/Client"; }, "D:/Client"},
        {Json::json_pointer("/windowed"), [](Settings& s) { s.windowed = false; }, false},
        {Json::json_pointer("/ahbot_enabled"), [](Settings& s) { s.ahbot_enabled = false; }, false},
        {Json::json_pointer("/ah_faction"), [](Settings& s) { s.ah_faction = AhFaction::Horde; }, "Horde"},
        {Json::json_pointer("/partybots_enabled"), [](Settings& s) { s.partybots_enabled = false; }, false},
        {Json::json_pointer("/rate_xp"), [](Settings& s) { s.rate_xp = 2.5f; }, 2.5},
        {Json::json_pointer("/bots/max_party_bots"), [](Settings& s) { s.bots.max_party_bots = 7; }, 7},
        {Json::json_pointer("/bots/skip_checks"), [](Settings& s) { s.bots.skip_checks = false; }, false},
        {Json::json_pointer("/bots/auto_equip"), [](Settings& s) { s.bots.auto_equip = 0; }, 0},
        {Json::json_pointer("/bots/gear_level_diff"), [](Settings& s) { s.bots.gear_level_diff = 3; }, 3},
        {Json::json_pointer("/bots/update_ms"), [](Settings& s) { s.bots.update_ms = 250; }, 250},
        {Json::json_pointer("/bots/show_in_who"), [](Settings& s) { s.bots.show_in_who = false; }, false},
        {Json::json_pointer("/bots/battlebot_autojoin"), [](Settings& s) { s.bots.battlebot_autojoin = false; }, false},
        {Json::json_pointer("/bots/battlebot_auto_equip"), [](Settings& s) { s.bots.battlebot_auto_equip = 2; }, 2},
        {Json::json_pointer("/conf/Rate.XP.Kill"), [](Settings& s) { s.conf["Rate.XP.Kill"] = "2.00"; }, "2.00"},
        {Json::json_pointer("/ambrelfixes"), [](Settings& s) { s.ambrelfixes = true; }, true},
        {Json::json_pointer("/dxvk"), [](Settings& s) { s.dxvk = true; }, true},
        {Json::json_pointer("/auto_mmaps"), [](Settings& s) { s.auto_mmaps = false; }, false},
        {Json::json_pointer("/auto_backup"), [](Settings& s) { s.auto_backup = false; }, false},
        {Json::json_pointer("/auto_backup_keep"), [](Settings& s) { s.auto_backup_keep = 3; }, 3},
    };
    // One case a field: `bots` is its eight.
    EXPECT_EQ(std::size(cases), std::tuple_size_v<decltype(fields_of(std::type_identity<Settings>{}))> - 1 +
                                    std::tuple_size_v<decltype(fields_of(std::type_identity<BotSettings>{}))>);
    ScratchDir dir;
    // Parsed once. Each case expects this value with only its own key changed.
    const Json defaults = Json::parse(std::string(kDefaults));
    for (const auto& c : cases) {
        // Labels each failure with the case's pointer, such as /bots/update_ms.
        SCOPED_TRACE(c.key.to_string());
        Settings s;
        c.change(s);
        // Every case overwrites the same path, so each parse sees only that case's save.
        ASSERT_TRUE(save_settings(s, dir / "settings.json"));
        const Json written = Json::parse(read_file(dir / "settings.json"));
        Json expected = defaults;
        // For /conf/Rate.XP.Kill this adds a member to the empty conf object, because assigning
        // through a pointer creates a member that is missing.
        expected[c.key] = c.value;
        // Comparing parsed values makes key order and spacing irrelevant here. The diff names the
        // keys that differ.
        EXPECT_EQ(written, expected) << Json::diff(expected, written).dump();
        // Also checks that reading maps the key back to the same field.
        EXPECT_EQ(load_settings(dir / "settings.json"), s);
    }
}

// The window's unsaved edit of one bot setting goes over the settings in use
// without undoing the others that changed there meanwhile.
TEST(Settings, AMergeKeepsEachBotSettingOnItsOwn) {
    const Settings base;
    Settings mine = base;
    mine.bots.max_party_bots = 7;
    Settings theirs = base;
    theirs.bots.update_ms = 250;
    theirs.bots.max_party_bots = 3;
    theirs.bots.show_in_who = false;
    // The expected outcome is a three-way merge. Only max_party_bots differs between mine and
    // base, so mine's 7 replaces theirs' 3, while update_ms 250 and show_in_who false still come
    // from theirs.
    const Settings merged = rebase_settings(mine, base, theirs);
    EXPECT_EQ(merged.bots.max_party_bots, 7u);
    EXPECT_EQ(merged.bots.update_ms, 250u);
    EXPECT_FALSE(merged.bots.show_in_who);
    // The whole bots record must equal theirs apart from max_party_bots, so no other field may
    // come from mine or base.
    BotSettings expected = theirs.bots;
    expected.max_party_bots = 7;
    EXPECT_EQ(merged.bots, expected);
}

TEST(Settings, LenientReading) {
    ScratchDir dir;
    // A missing file gives the defaults, and reading does not create it.
    EXPECT_EQ(load_settings(dir / "absent.json"), Settings{});
    EXPECT_FALSE(fs::exists(dir / "absent.json"));
    // An empty object gives the defaults: every absent key keeps its default.
    EXPECT_EQ(load_text(dir, "{}"), Settings{});

    Settings windowed_off;
    windowed_off.windowed = false;
    EXPECT_EQ(load_text(dir, R"({"windowed": false})"), windowed_off);
    EXPECT_EQ(load_text(dir, "\xEF\xBB\xBF\xEF\xBB\xBF{\"windowed\": false}"), windowed_off);
    // Unknown keys are ignored along with whatever they hold, even repeated names inside them.
    // Repeated known keys are faults, as the next test shows.
    EXPECT_EQ(load_text(dir, R"({"windowed": false, "unknown": {"a": 1, "a": [2]}})"), windowed_off);

    Settings partial_bots;
    partial_bots.bots.update_ms = 250;
    // A partial bots object sets only the keys it names; the other bot fields keep their defaults.
    EXPECT_EQ(load_text(dir, R"({"bots": {"update_ms": 250}})"), partial_bots);

    Settings rate;
    rate.rate_xp = 2.0f;
    // An integer is accepted for the float rate_xp. Writing 2 back gives 2.0, so the number keeps
    // its fractional part.
    EXPECT_EQ(load_text(dir, R"({"rate_xp": 2})"), rate);
    EXPECT_NE(serialize_settings(rate).find("\"rate_xp\": 2.0,"), std::string::npos);

    Settings conf_last;
    conf_last.conf = {{"K", "2"}};
    // Inside conf a repeated key is not a fault and the last value wins, unlike repeated top-level
    // or bots keys.
    EXPECT_EQ(load_text(dir, R"({"conf": {"K": "1", "K": "2"}})"), conf_last);
}

TEST(Settings, EveryFaultGivesTheFullDefaults) {
    ScratchDir dir;
    // Each text puts windowed false next to one fault. A loader that kept the good fields of a
    // faulty file would return windowed false instead of Settings{}.
    const char* faults[] = {
        R"({"windowed": false, "windowed": false})",
        R"({"windowed": false, "bots": {"update_ms": 1, "update_ms": 2}})",
        R"({"windowed": false, "ah_faction": "horde"})",
        R"({"windowed": false, "auto_backup_keep": -1})",
        R"({"windowed": false, "auto_backup_keep": 10.5})",
        R"({"windowed": false, "auto_backup_keep": "10"})",
        R"({"windowed": false, "auto_backup_keep": 4294967296})",
        R"({"windowed": false, "bots": {"auto_equip": 256}})",
        R"({"windowed": false, "rate_xp": null})",
        R"({"windowed": false, "conf": {"Rate.XP.Kill": 2}})",
        R"({"windowed": false, "client_dir": 3})",
        R"({"windowed": false, "bots": []})",
        R"({"windowed": false} x)",
        R"({"windowed": false}{})",
        "[1]",
        "",
        "{\"windowed\": false, \"client_dir\": \"\xFF\"}",
    };
    for (const char* text : faults) EXPECT_EQ(load_text(dir, text), Settings{}) << text;
    // Loading a faulty file leaves it untouched: the last fault's bytes are still on disk.
    EXPECT_EQ(read_file(dir / "settings.json"), faults[std::size(faults) - 1]) << "the file is not touched";
}

// No real settings file comes near 16 MiB: a larger one is not read at all.
TEST(Settings, OversizedFileGivesTheDefaults) {
    ScratchDir dir;
    std::string text = R"({"windowed": false, "client_dir": ")";
    // (16 << 20) + 1 is 16,777,217 bytes of x, so the file is over 16 MiB even before counting the
    // JSON around them.
    text.append((std::size_t{16} << 20) + 1, 'x');
    text += "\"}";
    EXPECT_EQ(load_text(dir, text), Settings{});
    // A small file loaded next still reads, so the refusal left no state behind.
    EXPECT_FALSE(load_text(dir, R"({"windowed": false})").windowed);
}

// A file that does not read as settings is what the player wrote by hand: at
// the start it is set aside under a name of its own, which no save replaces.
TEST(Settings, AnUnreadableFileIsSetAsideBeforeAnySave) {
    ScratchDir dir;
    const fs::path file = dir / "settings.json";
    // An aside name is settings.json.illisible- followed by eight digits, a dash and six digits,
    // with an optional -N suffix that keeps two asides made within the same second apart.
    const std::regex aside_name(R"(settings\.json\.illisible-\d{8}-\d{6}(-\d+)?)");
    // Three unreadable files: cut-off JSON, a value out of range for its field, and a string
    // holding a byte the reader rejects.
    const std::vector<std::string> faults{R"({"windowed": fals)", R"({"auto_backup_keep": -1})", "{\"a\": \"\xFF\"}"};
    for (const auto& bytes : faults) {
        write_file(file, bytes);
        // Returns a message only when it moved the file; the original path must be gone
        // afterwards.
        const auto said = set_aside_unreadable_settings(file);
        ASSERT_TRUE(said) << bytes;
        EXPECT_FALSE(fs::exists(file));
        // The save creates a new settings.json, which must not replace any aside. The three
        // set-asides run close together, so their names must differ even within one second.
        ASSERT_TRUE(save_settings(Settings{}, file));
    }
    std::vector<std::string> asides;
    for (const auto& name : qro::test::folder_entries(dir.path()))
        if (name != "settings.json") asides.push_back(name);
    ASSERT_EQ(asides.size(), faults.size()) << "each one a name of its own, the same second too";
    std::vector<std::string> kept;
    for (const auto& name : asides) {
        EXPECT_TRUE(std::regex_match(name, aside_name)) << name;
        kept.push_back(read_file(dir / name));
    }
    // Both lists are sorted because directory order and aside names don't follow the order of the
    // faults.
    std::ranges::sort(kept);
    auto expected = faults;
    std::ranges::sort(expected);
    EXPECT_EQ(kept, expected);

    // Said in one line that names where it went.
    write_file(file, "[1]");
    // Only the start of the message, up to the aside path's fixed part, and its ending are
    // checked. The digits in between vary.
    const auto said = set_aside_unreadable_settings(file);
    ASSERT_TRUE(said);
    const std::string prefix =
        "settings.json illisible : mis de côté sous " + (dir / "settings.json.illisible-").string();
    EXPECT_TRUE(said->starts_with(prefix)) << *said;
    EXPECT_TRUE(said->ends_with(", réglages par défaut utilisés")) << *said;

    // Nothing to keep: no file, a readable one.
    EXPECT_FALSE(set_aside_unreadable_settings(file));
    write_file(file, R"({"windowed": false})");
    EXPECT_FALSE(set_aside_unreadable_settings(file));
    EXPECT_EQ(read_file(file), R"({"windowed": false})");

    // A folder of that name is said, and left where it is with what it holds.
    const fs::path folder = dir / "dossier.json";
    // write_file creates the folder dossier.json with a note inside. The call must report it as a
    // folder, not move or empty it.
    write_file(folder / "note.txt", "à moi");
    EXPECT_EQ(set_aside_unreadable_settings(folder),
              "dossier.json illisible : " + folder.string() +
                  " est un dossier, réglages par défaut utilisés ; les réglages ne pourront pas être enregistrés tant "
                  "qu'il est là");
    EXPECT_EQ(read_file(folder / "note.txt"), "à moi");
}

// A failed save names the path, in French where the system's text would be a
// bare "Is a directory".
TEST(Settings, SaveFailuresNameThePath) {
    ScratchDir dir;
    // A plain file sits where the parent folder of settings.json has to be created.
    write_file(dir / "UserData", "a file where the folder goes");
    auto r = save_settings(Settings{}, dir / "UserData" / "settings.json");
    ASSERT_FALSE(r);
    // The error starts with the path that blocked the save, followed by " : ".
    EXPECT_TRUE(r.error().starts_with((dir / "UserData").string() + " : ")) << r.error();

    const fs::path folder = dir / "Autre" / "settings.json";
    fs::create_directories(folder);
    // The target itself is a folder; the expected message is the code's own text rather than the
    // system's.
    r = save_settings(Settings{}, folder);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), folder.string() + " est un dossier : les réglages ne peuvent pas y être écrits");
    // The failed save leaves nothing inside the folder, not even a temporary file.
    EXPECT_TRUE(fs::is_empty(folder));
}

#ifndef _WIN32  // a file-size limit stands for the full disk (the Windows layer's own test kills a writer)
TEST(Settings, ASaveThatFailsHalfWayKeepsThePreviousFile) {
    ScratchDir dir;
    const fs::path file = dir / "settings.json";
    write_file(file, R"({"windowed": false})");
    // A child process with a small file-size limit: the write fails part-way.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of killing the
        // child, so save_settings can report the failure.
        std::signal(SIGXFSZ, SIG_IGN);
        // A 64-byte limit. The existing 19-byte file is below it, but the new text is longer than
        // 64 bytes, so its write fails part-way.
        rlimit limit{64, 64};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        Settings s;
        s.client_dir = "D:\\Jeux";
        auto r = save_settings(s, file);
        ::_exit(r ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The child must exit normally; a death by signal would mean SIGXFSZ was not ignored.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << "the save reports its failure";
    // The previous content is intact, so the save never truncated the target before its new text
    // was complete.
    EXPECT_EQ(read_file(file), R"({"windowed": false})");
    int entries = 0;
    // Counts every entry in the scratch folder; only settings.json may remain.
    for (auto& e : fs::directory_iterator(dir.path())) (void)e, ++entries;
    EXPECT_EQ(entries, 1) << "no temporary file left";
}
#endif
