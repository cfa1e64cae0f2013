#pragma once
// The tables another session (HeidiSQL, the explorer, another tool) keeps
// locked, each asked without waiting: the launcher refuses or ends its work
// naming them rather than wait behind the lock, while every other reader of
// the table would wait behind its own statement in turn.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "database/connection.h"
#include "shared/result.h"

namespace qro::database {

// What the launcher's work does to a table, and so which locks hold it off.
enum class TableUse : std::uint8_t {
    Read,     // read under LOCK TABLES … READ LOCAL, as a dump does
    Write,    // rows change (any LOCK TABLES holds it off)
    Replace,  // dropped and made again, as an import does (a transaction that read it holds it off too)
};

// A database's tables, or all its own when `tables` is empty.
struct TablesOf {
    std::string_view database;
    std::vector<std::string_view> tables;
};

// "database.table" of each of the tables that another session keeps from that
// use, in order. The connection is given to it: its session's lock wait is set to none.
Result<std::vector<std::string>> tables_locked_by_others(Connection& conn, TableUse use,
                                                         std::span<const TablesOf> tables);
// The same on a root connection of its own, within the bounds.
Result<std::vector<std::string>> find_locked_tables(const DbContext& ctx, TableUse use,
                                                    std::span<const TablesOf> tables, const ReadBounds& bounds);

// "la table X est verrouillée par un autre programme (une session SQL : …)", or
// "les tables X, Y sont verrouillées …", or, with none named, "une table de
// {fallback} est verrouillée …".
std::string locked_tables_text(const std::vector<std::string>& tables, std::string_view fallback);
// What the player does about it.
inline constexpr std::string_view kLockAdvice = "fermez cette session ou levez son verrou, puis recommencez";

}  // namespace qro::database
