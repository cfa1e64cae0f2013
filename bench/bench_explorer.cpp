// Times one explorer page (the count and 200 rows, browse_table) on a table of
// 500 000 rows against the same two statements sent through the mariadb client,
// at the start, the middle and the end of the table, plain and with a filter
// and a sort. Runs alternate; the median ratio of each case is printed.
//
//   bench_explorer [runs=15]

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_common.h"
#include "characters_data.h"
#include "database/explorer.h"
#include "support/mariadb_fixture.h"

using namespace qro;
using namespace qro::bench;

namespace {

constexpr std::string_view kDb = "tbcmangos";

struct Case {
    std::string name;
    std::string filter;
    std::optional<database::ColumnOrder> order;
    std::uint64_t offset;
};

void run(int runs) {
    CharactersServer server;
    const auto& ctx = server.context();
    for (const char* statement :
         {"CREATE TABLE tbcmangos.big (id INT UNSIGNED NOT NULL PRIMARY KEY, grp INT NOT NULL, "
          "name VARCHAR(20) NOT NULL, note VARCHAR(10) NULL)",
          "INSERT INTO tbcmangos.big SELECT seq, seq % 7, CONCAT('n', seq), IF(seq % 3 = 0, NULL, 'x') "
          "FROM tbcmangos.seq_1_to_500000"}) {
        if (auto r = database::run_write_query(ctx, kDb, statement); !r) die(r.error());
    }

    const std::vector<Case> cases = {
        {"start", "", std::nullopt, 0},
        {"middle", "", std::nullopt, 250000},
        {"end", "", std::nullopt, 499800},
        {"filter and sort", "grp = 3", database::ColumnOrder{"name", false}, 20000},
    };
    for (const auto& c : cases) {
        const std::string where = c.filter.empty() ? "" : " WHERE " + c.filter;
        const std::string order_by =
            c.order ? fmt::format(" ORDER BY `{}` {}", c.order->column, c.order->ascending ? "ASC" : "DESC") : "";
        const std::string statements = fmt::format(
            "SELECT COUNT(*) FROM `big`{0}; SELECT * FROM `big`{0}{1} LIMIT 200 OFFSET {2}", where, order_by, c.offset);
        auto ours = [&] {
            auto page = database::browse_table(ctx, kDb, "big", c.filter, c.order, c.offset, 200);
            if (!page) die(page.error());
            if (page->rows.rows.size() != 200) die("a page of " + std::to_string(page->rows.rows.size()) + " rows");
        };
        auto client = [&] { (void)test::mariadb_client_output(ctx, kDb, statements); };
        report(fmt::format("page of 200 rows of 500 000, {} (browse_table against the mariadb client)", c.name),
               alternate(runs, ours, client), 1.5);
    }
}

}  // namespace

int main(int argc, char** argv) {
    return run_main("bench_explorer", [&] { run(argc > 1 ? std::max(1, std::atoi(argv[1])) : 15); });
}
