// The database tab in the real program on a virtual display, with the demo
// installation's services running, driven by clicks as a person would. Where
// to click comes from headless frames of the same tab reading the same
// database: they lay each item out where the program draws it.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "credentials/credentials.h"
#include "database/explorer.h"
#include "orchestrator/dispatch.h"
#include "orchestrator/state_fixture.h"
#include "paths/paths.h"
#include "support/scratch.h"
#include "support/ui_program.h"
#include "ui/explorer/explorer_fixture.h"

namespace qro::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ui::WidgetKind;

// How many pixels of the box are near white (texts and captions).
int white_pixels(const ui::RgbaImage& image, const ui::TraceItem& item) {
    return count_pixels(image, item.min, item.max, {255, 255, 255}, 40);
}

// How many pixels of the box are clearly blue (a text selection, a pressed tab).
int blue_pixels(const ui::RgbaImage& image, const ui::TraceItem& item) {
    int count = 0;
    const int x0 = std::max(0, int(item.min.x)), x1 = std::min(image.width, int(item.max.x));
    const int y0 = std::max(0, int(item.min.y)), y1 = std::min(image.height, int(item.max.y));
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const unsigned char* p = &image.pixels[(std::size_t(y) * image.width + x) * 4];
            if (p[2] > p[0] + 40) ++count;
        }
    return count;
}

class ExplorerInTheProgram : public ProgramWithServices {
protected:
    // The headless tab reads the database the program started; it sends no
    // write of its own (the program's writes are the ones under test).
    void attach_shadow() {
        auto credentials = credentials::load_or_create_credentials(paths::resolve_credentials_path(demo_.root));
        ASSERT_TRUE(credentials) << credentials.error();
        state_.o.services.db_context = database::DbContext{demo_.root, *credentials};
        orchestrator::return_to_phase(state_.o.status, orchestrator::Phase::Ready, state_.o.status.message, 0.0f);
        state_.o.status.shared().with_lock([](orchestrator::DirectFields& s) { s.db_ok = true; });
        shadow_.app().shared_status = state_.o.status.shared();
        step(3);
    }
    void step(int frames = 1) {
        for (int i = 0; i < frames; ++i) {
            shadow_.frame();
            for (Command& command : shadow_.sent())
                if (!is_command<Command::ExecuteStatement>(command) && !is_command<Command::UpdateCell>(command) &&
                    !is_command<Command::DeleteRow>(command) && !is_command<Command::InsertRow>(command)) {
                    orchestrator::dispatch_command(state_.o, std::move(command));
                    ASSERT_TRUE(state_.finish_explorer());
                }
        }
    }
    const ui::TraceItem& item(std::string_view text, std::optional<WidgetKind> kind = std::nullopt) {
        const ui::TraceItem* found = shadow_.ui.find(text, 0, kind);
        if (!found) throw std::runtime_error("not drawn headless: " + std::string(text));
        return *found;
    }
    // A click on the item in the program, and the same click in the headless frames.
    void click(std::string_view text, std::optional<WidgetKind> kind = std::nullopt, int count = 1) {
        const ui::TraceItem where = item(text, kind);
        const int x = int((where.min.x + where.max.x) / 2), y = int((where.min.y + where.max.y) / 2);
        const ui::RgbaImage before = window_picture(display_);
        ASSERT_TRUE(display_.click(kProgramWindowTitle, x, y, count)) << text;
        // Drawn before the next click: two clicks in one of the program's frames
        // would be one, where the pointer last was.
        (void)redrawn(display_, before, std::chrono::seconds(5));
        if (count == 2) shadow_.ui.double_click(text);
        else shadow_.ui.click(text, 0, kind);
        step(3);
    }
    // Waits until the program's window shows what `shown` looks for.
    bool shows(const std::function<bool(const ui::RgbaImage&)>& shown) {
        return wait_until([&] { return shown(window_picture(display_)); }, 20s);
    }

    StateFixture state_;
    AppHarness shadow_{{.start_word = "database"}};
};

TEST_F(ExplorerInTheProgram, TreeGridInsertionAndCellEditUnderClicks) {
    install_databases_beforehand();
    ProgramRun program(display_, scratch_ / "run",
                       {.root = demo_.root, .args = {"--start", "--tab", "database"}, .path_first = demo_.bin});
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(wait_until([&] { return log().find("monde opérationnel") != std::string::npos; }, 180s))
        << log() << program.error_output();
    ASSERT_TRUE(wait_until([&] { return display_.has_window(kProgramWindowTitle); }));
    attach_shadow();
    if (HasFatalFailure()) return;

    // The tree lists the characters database's tables.
    const ui::TraceItem table = item("character_tutorial", WidgetKind::Selectable);
    ASSERT_TRUE(shows([&](const ui::RgbaImage& shot) { return white_pixels(shot, table) > 20; }));

    // A click shows the table's (empty) page with its bar.
    click("character_tutorial", WidgetKind::Selectable);
    const ui::TraceItem insert = item("Insérer une ligne", WidgetKind::Button);
    ASSERT_TRUE(shows([&](const ui::RgbaImage& shot) { return white_pixels(shot, insert) > 20; }));

    // "Insérer une ligne", then "Confirmer" with every field empty: one row of defaults.
    click("Insérer une ligne", WidgetKind::Button);
    const ui::TraceItem confirm = item("Confirmer", WidgetKind::Button);
    ASSERT_TRUE(shows([&](const ui::RgbaImage& shot) { return white_pixels(shot, confirm) > 20; }));
    click("Confirmer", WidgetKind::Button);
    const std::vector<std::vector<std::string>> inserted{{"1", "0"}};
    ASSERT_TRUE(wait_until(
        [&] {
            auto rows = database::run_read_query(*state_.o.services.db_context, "tbccharacters",
                                                 "SELECT account, tut0 FROM character_tutorial", 10);
            return rows && rows->rows == inserted;
        },
        20s));
    // The headless tab reloads the page (its own reload may have come before the row).
    shadow_.ui.click("character_tutorial", 0, WidgetKind::Selectable);
    step(3);
    const ui::TraceItem remove = item("✖", WidgetKind::Button);
    ASSERT_TRUE(shows([&](const ui::RgbaImage& shot) { return white_pixels(shot, remove) > 5; }));

    // A double-click on a cell opens its field with the text selected.
    const ui::TraceItem cell = item("1");
    ASSERT_EQ(blue_pixels(window_picture(display_), cell), 0);
    click("1", std::nullopt, 2);
    // On a loaded machine two of the program's frames may lie further apart than
    // its double-click time, which then sees two clicks: the double-click is made
    // again until the field opens.
    EXPECT_TRUE(wait_until(
        [&] {
            if (wait_until([&] { return blue_pixels(window_picture(display_), cell) > 20; }, 5s)) return true;
            (void)display_.click(kProgramWindowTitle, int((cell.min.x + cell.max.x) / 2),
                                 int((cell.min.y + cell.max.y) / 2), 2);
            return false;
        },
        60s));

    // At the window's smallest size, the structure of a table wider than the
    // view: Shift and the wheel scroll it sideways to its last column.
    ASSERT_TRUE(display_.resize(kProgramWindowTitle, 760, 520));
    shadow_.ui.resize(ImVec2(760, 520));
    ASSERT_TRUE(wait_until([&] { return window_picture(display_).width == 760; }, 10s));
    step(2);
    std::string columns = "`id` int(10) unsigned NOT NULL AUTO_INCREMENT PRIMARY KEY";
    for (int i = 0; i < 12; ++i)
        columns += fmt::format(
            ", `une_colonne_au_nom_assez_long_{}` varchar(60) NOT NULL DEFAULT "
            "'une valeur par défaut assez longue'",
            i);
    columns += ", `modifiee` timestamp NOT NULL DEFAULT current_timestamp() ON UPDATE current_timestamp()";
    ASSERT_TRUE(database::run_write_query(*state_.o.services.db_context, "tbccharacters",
                                          "CREATE TABLE `aa_structure_large` (" + columns + ")"));
    // (First in the list, in view at this size.) The tree asks for the list
    // again when its database is chosen again: its
    // node folded first, the next one shows below it.
    click("tbccharacters", WidgetKind::TreeNode);
    click("tbcrealmd", WidgetKind::TreeNode);
    click("tbccharacters", WidgetKind::TreeNode);
    const ui::TraceItem wide = item("aa_structure_large", WidgetKind::Selectable);
    ASSERT_TRUE(shows([&](const ui::RgbaImage& shot) { return white_pixels(shot, wide) > 20; }));
    click("aa_structure_large", WidgetKind::Selectable);
    click("Structure", WidgetKind::Selectable);
    const ui::TraceItem name = item("Colonne");
    ASSERT_TRUE(shows([&](const ui::RgbaImage& shot) { return white_pixels(shot, name) > 20; }));
    ASSERT_FALSE(ui::fully_shown(item("Extra"))) << "the table is wider than the view";
    const ImVec2 over(name.max.x + 20, name.max.y + 60);
    int notches = 0;
    const auto last_column_whole = [&] {
        return ui::fully_shown(item("Extra")) && ui::fully_shown(item("auto_increment"));
    };
    while (!last_column_whole() && notches < 100) {
        shadow_.ui.scroll_wheel(over, -1.0f, /*shift=*/true);
        ++notches;
    }
    ASSERT_TRUE(last_column_whole());
    ASSERT_TRUE(display_.scroll(kProgramWindowTitle, int(over.x), int(over.y), notches, /*shift=*/true));
    const ui::TraceItem extra = item("Extra");
    EXPECT_TRUE(shows([&](const ui::RgbaImage& shot) { return white_pixels(shot, extra) > 20; }))
        << extra.min.x << "," << extra.min.y;
    // The first line's "Extra" cell too, below it.
    EXPECT_TRUE(shows([&](const ui::RgbaImage& shot) { return white_pixels(shot, item("auto_increment")) > 20; }));

    // Closing stops the services, then the window.
    ASSERT_TRUE(display_.request_close(kProgramWindowTitle));
    EXPECT_EQ(program.wait(180s), 0) << program.error_output();
    expect_everything_stopped();
}

}  // namespace
}  // namespace qro::test
