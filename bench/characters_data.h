#pragma once
// A MariaDB server from a scratch installation root, with a characters database
// shaped like a real one (characters, items, spells, quests, reputations,
// skills, action bars, auras, friends, mail, pets, guilds, random bots).

#include <cstdint>
#include <filesystem>

#include "database/connection.h"
#include "support/mariadb_fixture.h"
#include "support/ports_lock.h"

namespace qro::bench {

class CharactersServer {
public:
    // Starts the server on the fixed port and installs the four databases, the
    // characters one with the bench's wider tables, empty.
    CharactersServer();
    ~CharactersServer();
    CharactersServer(const CharactersServer&) = delete;
    CharactersServer& operator=(const CharactersServer&) = delete;

    const std::filesystem::path& root() const { return db_.root(); }
    const database::DbContext& context() const { return ctx_; }

    void sql(const std::string& statement) const;
    // Adds the characters numbered first .. first + count - 1 with all their rows.
    void add_characters(std::uint64_t first, std::uint64_t count) const;
    // Grows the database until a dump of tbccharacters is about `megabytes`; the
    // size reached, in bytes.
    std::uint64_t grow_to(double megabytes);
    std::uint64_t characters() const { return characters_; }

private:
    test::PortsLock lock_;
    test::DatabaseRoot db_;
    database::DbContext ctx_;
    std::uint64_t characters_ = 0;
};

// Size of a dump of the database, in bytes.
std::uint64_t dump_size(const database::DbContext& ctx, std::string_view database,
                        const std::filesystem::path& scratch);

}  // namespace qro::bench
