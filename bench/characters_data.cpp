/*
 * Starts a MariaDB server on a scratch installation root and fills its characters database with
 * synthetic rows generated entirely in SQL. The constructor installs every server database and
 * then runs kSchema, which drops and recreates some tables with the bench's own columns. grow_to
 * inserts a first slice of characters, measures how many dump bytes one character costs, and adds
 * enough characters to reach the requested size. add_characters cuts the work into batches, and
 * each batch runs one INSERT … SELECT per table through sql(). dump_size measures a database by
 * dumping it to a scratch file that it deletes afterwards.
 */
#include "characters_data.h"

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

#include "bench_common.h"
#include "database/databases.h"
#include "database/mariadb.h"
#include "platform/net.h"

namespace fs = std::filesystem;

namespace qro::bench {
namespace {

// The bench's own tables, in place of the sample dump's where they share a name.
constexpr const char* kSchema[] = {
    "DROP TABLE IF EXISTS characters",
    R"(CREATE TABLE characters (
  guid int unsigned NOT NULL, account int unsigned NOT NULL DEFAULT 0, name varchar(12) NOT NULL DEFAULT '',
  race tinyint unsigned NOT NULL DEFAULT 0, class tinyint unsigned NOT NULL DEFAULT 0,
  gender tinyint unsigned NOT NULL DEFAULT 0, level tinyint unsigned NOT NULL DEFAULT 0,
  xp int unsigned NOT NULL DEFAULT 0, money int unsigned NOT NULL DEFAULT 0,
  playerBytes int unsigned NOT NULL DEFAULT 0, playerBytes2 int unsigned NOT NULL DEFAULT 0,
  playerFlags int unsigned NOT NULL DEFAULT 0, position_x float NOT NULL DEFAULT 0,
  position_y float NOT NULL DEFAULT 0, position_z float NOT NULL DEFAULT 0, map int unsigned NOT NULL DEFAULT 0,
  orientation float NOT NULL DEFAULT 0, taximask longtext, online tinyint unsigned NOT NULL DEFAULT 0,
  cinematic tinyint unsigned NOT NULL DEFAULT 0, totaltime int unsigned NOT NULL DEFAULT 0,
  leveltime int unsigned NOT NULL DEFAULT 0, logout_time bigint unsigned NOT NULL DEFAULT 0,
  is_logout_resting tinyint unsigned NOT NULL DEFAULT 0, rest_bonus float NOT NULL DEFAULT 0,
  resettalents_cost int unsigned NOT NULL DEFAULT 0, resettalents_time bigint unsigned NOT NULL DEFAULT 0,
  extra_flags int unsigned NOT NULL DEFAULT 0, stable_slots tinyint unsigned NOT NULL DEFAULT 0,
  at_login int unsigned NOT NULL DEFAULT 0, zone int unsigned NOT NULL DEFAULT 0,
  death_expire_time bigint unsigned NOT NULL DEFAULT 0, taxi_path text, arenaPoints int unsigned NOT NULL DEFAULT 0,
  totalHonorPoints int unsigned NOT NULL DEFAULT 0, todayHonorPoints int unsigned NOT NULL DEFAULT 0,
  totalKills int unsigned NOT NULL DEFAULT 0, todayKills smallint unsigned NOT NULL DEFAULT 0,
  chosenTitle int unsigned NOT NULL DEFAULT 0, watchedFaction int unsigned NOT NULL DEFAULT 0,
  drunk smallint unsigned NOT NULL DEFAULT 0, health int unsigned NOT NULL DEFAULT 0,
  power1 int unsigned NOT NULL DEFAULT 0, power2 int unsigned NOT NULL DEFAULT 0,
  power3 int unsigned NOT NULL DEFAULT 0, power4 int unsigned NOT NULL DEFAULT 0,
  power5 int unsigned NOT NULL DEFAULT 0, exploredZones longtext, equipmentCache longtext,
  ammoId int unsigned NOT NULL DEFAULT 0, actionBars tinyint unsigned NOT NULL DEFAULT 0,
  PRIMARY KEY (guid), KEY idx_account (account), KEY idx_online (online), KEY idx_name (name)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb3)",
    "DROP TABLE IF EXISTS character_queststatus",
    R"(CREATE TABLE character_queststatus (
  guid int unsigned NOT NULL, quest int unsigned NOT NULL, status int unsigned NOT NULL DEFAULT 0,
  rewarded tinyint unsigned NOT NULL DEFAULT 0, explored tinyint unsigned NOT NULL DEFAULT 0,
  timer bigint unsigned NOT NULL DEFAULT 0, mobcount1 int unsigned NOT NULL DEFAULT 0,
  mobcount2 int unsigned NOT NULL DEFAULT 0, mobcount3 int unsigned NOT NULL DEFAULT 0,
  mobcount4 int unsigned NOT NULL DEFAULT 0, itemcount1 int unsigned NOT NULL DEFAULT 0,
  itemcount2 int unsigned NOT NULL DEFAULT 0, itemcount3 int unsigned NOT NULL DEFAULT 0,
  itemcount4 int unsigned NOT NULL DEFAULT 0, PRIMARY KEY (guid, quest)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb3)",
    "DROP TABLE IF EXISTS character_reputation",
    R"(CREATE TABLE character_reputation (
  guid int unsigned NOT NULL, faction int unsigned NOT NULL, standing int NOT NULL DEFAULT 0,
  flags int NOT NULL DEFAULT 0, PRIMARY KEY (guid, faction)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb3)",
    "DROP TABLE IF EXISTS character_skills",
    R"(CREATE TABLE character_skills (
  guid int unsigned NOT NULL, skill mediumint unsigned NOT NULL, value mediumint unsigned NOT NULL,
  max mediumint unsigned NOT NULL, PRIMARY KEY (guid, skill)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb3)",
    "DROP TABLE IF EXISTS character_action",
    R"(CREATE TABLE character_action (
  guid int unsigned NOT NULL, button tinyint unsigned NOT NULL, action int unsigned NOT NULL DEFAULT 0,
  type tinyint unsigned NOT NULL DEFAULT 0, PRIMARY KEY (guid, button)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb3)",
    "DROP TABLE IF EXISTS character_aura",
    R"(CREATE TABLE character_aura (
  guid int unsigned NOT NULL, caster_guid bigint unsigned NOT NULL DEFAULT 0,
  item_guid int unsigned NOT NULL DEFAULT 0, spell int unsigned NOT NULL, stackcount int unsigned NOT NULL DEFAULT 1,
  remaincharges int NOT NULL DEFAULT 0, basepoints0 int NOT NULL DEFAULT 0, basepoints1 int NOT NULL DEFAULT 0,
  basepoints2 int NOT NULL DEFAULT 0, periodictime0 int unsigned NOT NULL DEFAULT 0,
  periodictime1 int unsigned NOT NULL DEFAULT 0, periodictime2 int unsigned NOT NULL DEFAULT 0,
  maxduration int NOT NULL DEFAULT 0, remaintime int NOT NULL DEFAULT 0, effIndexMask int unsigned NOT NULL DEFAULT 0,
  PRIMARY KEY (guid, caster_guid, item_guid, spell)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb3)",
    "DROP TABLE IF EXISTS character_homebind",
    R"(CREATE TABLE character_homebind (
  guid int unsigned NOT NULL, map int unsigned NOT NULL DEFAULT 0, zone int unsigned NOT NULL DEFAULT 0,
  position_x float NOT NULL DEFAULT 0, position_y float NOT NULL DEFAULT 0, position_z float NOT NULL DEFAULT 0,
  PRIMARY KEY (guid)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb3)",
    "DROP TABLE IF EXISTS mail",
    R"(CREATE TABLE mail (
  id int unsigned NOT NULL, messageType tinyint unsigned NOT NULL DEFAULT 0, stationery tinyint NOT NULL DEFAULT 41,
  mailTemplateId mediumint unsigned NOT NULL DEFAULT 0, sender int unsigned NOT NULL DEFAULT 0,
  receiver int unsigned NOT NULL DEFAULT 0, subject longtext, body longtext,
  has_items tinyint unsigned NOT NULL DEFAULT 0, expire_time bigint unsigned NOT NULL DEFAULT 0,
  deliver_time bigint unsigned NOT NULL DEFAULT 0, money int unsigned NOT NULL DEFAULT 0,
  cod int unsigned NOT NULL DEFAULT 0, checked tinyint unsigned NOT NULL DEFAULT 0,
  PRIMARY KEY (id), KEY idx_receiver (receiver)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb3)",
    "DROP TABLE IF EXISTS mail_items",
    R"(CREATE TABLE mail_items (
  mail_id int NOT NULL DEFAULT 0, item_guid int unsigned NOT NULL DEFAULT 0,
  item_template int unsigned NOT NULL DEFAULT 0, receiver int unsigned NOT NULL DEFAULT 0,
  PRIMARY KEY (mail_id, item_guid), KEY idx_receiver (receiver)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb3)",
    "DROP TABLE IF EXISTS pet_spell",
    R"(CREATE TABLE pet_spell (
  guid int unsigned NOT NULL DEFAULT 0, spell int unsigned NOT NULL DEFAULT 0,
  active int unsigned NOT NULL DEFAULT 0, PRIMARY KEY (guid, spell)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb3)",
};

// `n` space-separated numbers as SQL: random ones below `bound` one time in `every`, else 0.
std::string numbers(int n, std::uint64_t bound, int every) {
    std::string out = "CONCAT_WS(' '";
    // When every is 1 or less, each number is random. Otherwise each number is random with
    // probability 1/every, written with three decimals, and 0 the rest of the time. For example,
    // every=6 gives IF(RAND()<0.167, …), and every=2 gives 0.500.
    for (int i = 0; i < n; ++i)
        out += every <= 1 ? fmt::format(", FLOOR(RAND()*{})", bound)
                          : fmt::format(", IF(RAND()<{:.3f}, FLOOR(RAND()*{}), 0)", 1.0 / every, bound);
    // The final empty argument makes the text end with a separator. For example, two numbers come
    // out as "3 7 " with a trailing space, because CONCAT_WS skips NULLs but not empty strings.
    return out + ", '')";
}

// One statement per table for the characters of the range `c` (a sequence
// table), `i` numbering the rows of each character.
std::vector<std::string> character_rows(std::uint64_t first, std::uint64_t last) {
    // The name of a MariaDB sequence table holding one row per character number. For example,
    // first=201 and last=1200 give seq_201_to_1200, which has 1000 rows.
    const std::string chars = fmt::format("seq_{}_to_{}", first, last);
    // Joins each character with the numbers 1..n, which yields n rows per character. For example,
    // per_char(60) over a batch of 1000 characters inserts 60000 rows, and i.seq tells the rows of
    // one character apart.
    auto per_char = [&](int n) { return fmt::format("FROM {} c JOIN seq_1_to_{} i", chars, n); };
    std::vector<std::string> s;
    // The name is one of eight prefixes picked by seq % 8, followed by seq in lowercase base 36.
    // For example, seq 37 gives 'Gor' and '11', so the name is "Gor11". Accounts repeat every 2500
    // characters. The three numbers() calls fill taximask, exploredZones and equipmentCache, in
    // that order.
    s.push_back(fmt::format(
        "INSERT INTO characters (guid, account, name, race, class, gender, level, xp, money, playerBytes, playerBytes2,"
        " playerFlags, position_x, position_y, position_z, map, orientation, taximask, online, totaltime, leveltime,"
        " logout_time, rest_bonus, zone, taxi_path, totalHonorPoints, totalKills, watchedFaction, health, power1,"
        " power2, power4, exploredZones, equipmentCache, ammoId, actionBars) "
        "SELECT seq, 1 + seq % 2500, CONCAT(ELT(1 + seq % 8, 'Ka', 'Lor', 'Mi', 'Tha', 'Ve', 'Gor', 'Ela', 'Ry'),"
        " LOWER(CONV(seq, 10, 36))), 1 + FLOOR(RAND()*11), 1 + FLOOR(RAND()*11), seq % 2, 1 + FLOOR(RAND()*70),"
        " FLOOR(RAND()*500000), FLOOR(RAND()*50000000), FLOOR(RAND()*4294967295), FLOOR(RAND()*4294967295),"
        " IF(RAND()<0.1, 32, 0), RAND()*20000-10000, RAND()*20000-10000, RAND()*500, ELT(1 + seq % 4, 0, 1, 530, 571),"
        " RAND()*6.283, {}, 0, FLOOR(RAND()*5000000), FLOOR(RAND()*100000), 1700000000 + FLOOR(RAND()*30000000),"
        " RAND()*100, FLOOR(RAND()*4000), '', FLOOR(RAND()*75000), FLOOR(RAND()*20000), 4294967295,"
        " FLOOR(RAND()*20000), FLOOR(RAND()*15000), 100, 100, {}, {}, IF(RAND()<0.2, 28053, 0), 15 FROM {}",
        numbers(16, 4294967295, 3), numbers(64, 4294967295, 2), numbers(38, 32000, 2), chars));
    // Item guids are c.seq*100 + i.seq with i from 1 to 60. Each character therefore owns the
    // guids c*100+1 to c*100+60, and these never collide with another character's guids.
    s.push_back(fmt::format(
        "INSERT INTO item_instance (guid, owner_guid, itemEntry, data) SELECT c.seq*100 + i.seq, c.seq,"
        " FLOOR(RAND()*32000), CONCAT_WS(' ', c.seq*100 + i.seq, 1073741824, 3, FLOOR(RAND()*32000), 1065353216, 0,"
        " c.seq, 0, c.seq, 0, 1, 0, {}, FLOOR(RAND()*4294967295)) {}",
        numbers(48, 100000, 6), per_char(60)));
    // Each row points at the item with the same guid made above. The first 38 rows sit in bag 0.
    // The rest go into one of the character's items c*100+19 to c*100+22, which act as bags. For
    // example, character 5 with i=39 goes into bag 522 at slot 38.
    s.push_back(
        fmt::format("INSERT INTO character_inventory (guid, bag, slot, item, item_template) SELECT c.seq,"
                    " IF(i.seq <= 38, 0, c.seq*100 + 19 + i.seq % 4), i.seq - 1, c.seq*100 + i.seq,"
                    " FLOOR(RAND()*32000) {}",
                    per_char(60)));
    // Each i draws its spell from its own band of 211 numbers, [211i, 211i+210]. The bands never
    // overlap, so a character's 140 spells stay distinct. The quest, skill, aura and pet spell
    // statements below use the same banding with other widths.
    s.push_back(
        fmt::format("INSERT INTO character_spell (guid, spell, active, disabled) SELECT c.seq,"
                    " i.seq*211 + FLOOR(RAND()*211), 1, IF(RAND()<0.02, 1, 0) {}",
                    per_char(140)));
    s.push_back(fmt::format(
        "INSERT INTO character_queststatus (guid, quest, status, rewarded, explored, timer, mobcount1, mobcount2,"
        " itemcount1, itemcount2) SELECT c.seq, i.seq*97 + FLOOR(RAND()*97), IF(RAND()<0.8, 1, 3),"
        " IF(RAND()<0.8, 1, 0), 0, 0, FLOOR(RAND()*12), FLOOR(RAND()*3), FLOOR(RAND()*10), 0 {}",
        per_char(90)));
    // Factions are i*3, which makes them distinct per character and keeps the (guid, faction) key
    // unique. Standing ranges from -3000 to 38999.
    s.push_back(
        fmt::format("INSERT INTO character_reputation (guid, faction, standing, flags) SELECT c.seq, i.seq*3,"
                    " FLOOR(RAND()*42000) - 3000, ELT(1 + FLOOR(RAND()*4), 0, 1, 16, 17) {}",
                    per_char(64)));
    s.push_back(
        fmt::format("INSERT INTO character_skills (guid, skill, value, max) SELECT c.seq,"
                    " i.seq*17 + FLOOR(RAND()*17), 1 + FLOOR(RAND()*375), 375 {}",
                    per_char(28)));
    // Buttons run from 0 to 71, one per row, which matches the (guid, button) key.
    s.push_back(
        fmt::format("INSERT INTO character_action (guid, button, action, type) SELECT c.seq, i.seq - 1,"
                    " FLOOR(RAND()*40000), IF(RAND()<0.1, 128, 0) {}",
                    per_char(72)));
    // The band width is 4001 and the random part stays below 4000. The six auras of a character
    // therefore never share a spell, and the four-column key stays unique.
    s.push_back(fmt::format(
        "INSERT INTO character_aura (guid, caster_guid, item_guid, spell, stackcount, remaincharges, basepoints0,"
        " periodictime0, maxduration, remaintime, effIndexMask) SELECT c.seq, c.seq, 0, i.seq*4001 + FLOOR(RAND()*4000),"
        " 1, 0, FLOOR(RAND()*300), IF(RAND()<0.3, 3000, 0), 1800000, FLOOR(RAND()*1800000), 1 {}",
        per_char(6)));
    // Friends are spread through 97-wide steps modulo last+1, where last is the end of this batch.
    // For example, character 10 with i=1 and last=1200 gets (10+97) % 1201 + 1, which is 108.
    s.push_back(
        fmt::format("INSERT INTO character_social (guid, friend, flags, note) SELECT c.seq,"
                    " (c.seq + i.seq*97) % {} + 1, 1, IF(RAND()<0.2, 'groupe du jeudi', '') {}",
                    last + 1, per_char(5)));
    // One homebind row per character, read directly from the sequence table without the per-row
    // join.
    s.push_back(
        fmt::format("INSERT INTO character_homebind (guid, map, zone, position_x, position_y, position_z)"
                    " SELECT seq, ELT(1 + seq % 3, 0, 1, 530), FLOOR(RAND()*4000), RAND()*20000-10000,"
                    " RAND()*20000-10000, RAND()*300 FROM {}",
                    chars));
    // Mail ids are c*4+1 and c*4+2, so they never overlap between characters. Row 1 has
    // messageType 2, sender 7, an item-style body and has_items set to 1, because i.seq = 1
    // evaluates to 1. Row 2 is a letter from character c+1.
    s.push_back(fmt::format(
        "INSERT INTO mail (id, messageType, stationery, mailTemplateId, sender, receiver, subject, body, has_items,"
        " expire_time, deliver_time, money, cod, checked) SELECT c.seq*4 + i.seq, IF(i.seq = 1, 2, 0), 41, 0,"
        " IF(i.seq = 1, 7, c.seq + 1), c.seq, CONCAT(FLOOR(RAND()*32000), ':0:', ELT(i.seq, 2, 1, 0)),"
        " IF(i.seq = 1, CONCAT(FLOOR(RAND()*32000), ':0:', FLOOR(RAND()*90000), ':0:0'),"
        "    CONCAT('Salut, voici les composants pour la quête, on se retrouve à ', ELT(1 + c.seq % 3,"
        "    'Hurlevent', 'Shattrath', 'Orgrimmar'), ' ce soir.')), i.seq = 1,"
        " 1700000000 + FLOOR(RAND()*2592000), 1700000000, FLOOR(RAND()*100000), 0, 0 {}",
        per_char(2)));
    // Each mail_items row belongs to the character's first mail, the one with has_items set. Its
    // item guid is c*100+99, which lies outside the 1..60 range that item_instance uses for that
    // character.
    s.push_back(
        fmt::format("INSERT INTO mail_items (mail_id, item_guid, item_template, receiver) SELECT seq*4 + 1,"
                    " seq*100 + 99, FLOOR(RAND()*32000), seq FROM {}",
                    chars));
    // Only every fourth character gets a pet. The pet's id equals its owner's number, and
    // pet_spell below relies on this.
    s.push_back(
        fmt::format("INSERT INTO character_pet (id, entry, owner, name) SELECT seq, FLOOR(RAND()*20000), seq,"
                    " ELT(1 + seq % 4, 'Griffe', 'Croc', 'Ombre', 'Pet') FROM {} WHERE seq % 4 = 0",
                    chars));
    // The guid here is the pet id, which is the same number as its owner. The WHERE clause keeps
    // the same one character in four as character_pet.
    s.push_back(
        fmt::format("INSERT INTO pet_spell (guid, spell, active) SELECT c.seq, i.seq*509 + FLOOR(RAND()*509),"
                    " ELT(1 + FLOOR(RAND()*3), 0, 129, 193) {} WHERE c.seq % 4 = 0",
                    per_char(14)));
    // Every third character joins one of 40 guilds. The column name is backquoted so that rank is
    // read as an identifier.
    s.push_back(
        fmt::format("INSERT INTO guild_member (guildid, guid, `rank`) SELECT 1 + seq % 40, seq,"
                    " FLOOR(RAND()*5) FROM {} WHERE seq % 3 = 0",
                    chars));
    // per_char(8) makes i run from 1 to 8, and ELT maps each value to one of the eight event
    // names. Each bot therefore gets one row per event.
    s.push_back(fmt::format(
        "INSERT INTO ai_playerbot_random_bots (owner, bot, time, validIn, event, value, data) SELECT 0, c.seq,"
        " 1700000000 + FLOOR(RAND()*100000), FLOOR(RAND()*86400), ELT(i.seq, 'add', 'logout', 'online', 'update',"
        " 'randomize', 'teleport', 'change_strategy', 'version'), FLOOR(RAND()*100), NULL {}",
        per_char(8)));
    return s;
}

}  // namespace

CharactersServer::CharactersServer() : ctx_(db_.context()) {
    // Stops before copying or starting anything when the port already answers. Otherwise the
    // bench's statements could reach a server it does not own.
    if (platform::probe_local_port(MARIADB_TCP_PORT)) die("port 3317 is held by a program this bench did not start");
    test::copy_initialized_datadir(db_.root());
    if (auto r = database::write_my_ini(ctx_); !r) die(r.error());
    // The start call gets a 60 s duration and a 500 ms duration.
    if (auto r = database::start_mariadb(ctx_, std::chrono::seconds(60), std::chrono::milliseconds(500)); !r)
        die(r.error());
    std::vector<std::string> all;
    for (const auto& d : database::kServerDatabases) all.emplace_back(d.name);
    if (auto r = database::install_databases(ctx_, all, [](std::string_view) {}); !r) die(r.error());
    // kSchema runs after install_databases. Its DROP statements replace the installed tables that
    // share a name with the bench's own, and installing afterwards would bring those tables back.
    for (const char* statement : kSchema) sql(statement);
}

// Stops the servers running from this installation root, including the one the constructor
// started.
CharactersServer::~CharactersServer() { test::stop_servers_of_root(ctx_); }

// Each call opens its own root connection, so USE must be repeated every time. On failure, the
// message quotes only the first 200 characters of the statement, because the generated INSERTs are
// long.
void CharactersServer::sql(const std::string& statement) const {
    auto conn = database::connect_root(ctx_);
    if (!conn) die(conn.error());
    if (auto r = conn->execute("USE tbccharacters"); !r) die(r.error());
    if (auto r = conn->execute(statement); !r) die(statement.substr(0, 200) + ": " + r.error());
}

void CharactersServer::add_characters(std::uint64_t first, std::uint64_t count) const {
    // Work is done in batches of 1000. For example, first=201 and count=2500 give 201..1200,
    // 1201..2200 and 2201..2700, the last batch holding n=500. A count of 0 inserts nothing.
    constexpr std::uint64_t kBatch = 1000;
    for (std::uint64_t done = 0; done < count; done += kBatch) {
        const std::uint64_t n = std::min(kBatch, count - done);
        for (const auto& statement : character_rows(first + done, first + done + n - 1)) sql(statement);
    }
}

std::uint64_t CharactersServer::grow_to(double megabytes) {
    // A first slice tells the size of one character's rows.
    if (characters_ == 0) {
        add_characters(1, 200);
        characters_ = 200;
    }
    std::uint64_t bytes = dump_size(ctx_, "tbccharacters", db_.root());
    const double per_char = static_cast<double>(bytes) / static_cast<double>(characters_);
    // For example, 200 characters dumping to 4,000,000 bytes cost 20000 bytes each. A target of
    // 200 MB then wants 10000 characters, so 9800 are added starting at number 201. The
    // per-character cost includes the dump's fixed part, so the estimate is approximate.
    const auto wanted = static_cast<std::uint64_t>(megabytes * 1e6 / per_char);
    // If the target is already reached, nothing is added and the size just measured is returned.
    // Otherwise the dump is measured again after growing.
    if (wanted > characters_) {
        add_characters(characters_ + 1, wanted - characters_);
        characters_ = wanted;
        bytes = dump_size(ctx_, "tbccharacters", db_.root());
    }
    return bytes;
}

std::uint64_t dump_size(const database::DbContext& ctx, std::string_view database, const fs::path& scratch) {
    // The dump is written to probe.sql in the scratch folder and deleted once its size is read. A
    // failed dump ends the bench through die.
    const fs::path file = scratch / "probe.sql";
    if (auto r = database::dump_database(ctx, database, file); !r) die(r.error());
    const auto size = fs::file_size(file);
    fs::remove(file);
    return size;
}

}  // namespace qro::bench
