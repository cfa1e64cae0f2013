// The pickers in the real program on a virtual display: without zenity the
// window says so and the log has the line; with a picker open the window
// keeps answering, and takes the chosen folder when the picker ends.

#include <gtest/gtest.h>

#include "support/desktop_fakes.h"
#include "support/scratch.h"
#include "support/ui_harness.h"
#include "support/ui_program.h"
#include "ui/app.h"

namespace qro::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ui::WidgetKind;

// How many pixels differ between two pictures of the window (all of them when the sizes differ).
int differing_pixels(const ui::RgbaImage& a, const ui::RgbaImage& b) {
    if (a.width != b.width || a.height != b.height) return a.width * a.height + b.width * b.height;
    int count = 0;
    for (std::size_t i = 0; i + 3 < a.pixels.size(); i += 4)
        if (a.pixels[i] != b.pixels[i] || a.pixels[i + 1] != b.pixels[i + 1] || a.pixels[i + 2] != b.pixels[i + 2])
            ++count;
    return count;
}

class DesktopInTheProgram : public ProgramOnDemo {
protected:
    // Where the headless frames of a tab lay an item out.
    static ui::TraceItem where(std::string tab, std::string_view text, WidgetKind kind,
                               const std::function<void(AppHarness&)>& state = {}) {
        AppHarness h({.start_word = std::move(tab)});
        if (state) state(h);
        h.frames(3);
        for (const ui::TraceItem& item : h.ui.trace().items)
            if (item.kind == kind && item.id_label == text) return item;  // a field, by its id
        return laid_out(h.ui.trace().items, text, kind);
    }
    bool click(const ui::TraceItem& item) {
        return display_.click(kProgramWindowTitle, int((item.min.x + item.max.x) / 2),
                              int((item.min.y + item.max.y) / 2));
    }
    // Waits (20 s at most) until the window shows the item in that colour.
    bool shows(const ui::TraceItem& item, ui::Rgb colour) {
        return wait_until([&] { return coloured(window_picture(display_), item, colour) > 20; }, 20s);
    }
    std::string log() const {
        std::error_code ec;
        const fs::path file = demo_.root / "Logs" / "launcher.log";
        return fs::exists(file, ec) ? read_file(file) : std::string();
    }
    // Once the window shows the settings page, clicks its "Parcourir…".
    void click_browse(const ProgramRun& program) {
        ASSERT_TRUE(wait_until([&] { return display_.has_window(kProgramWindowTitle); }, 30s))
            << program.error_output();
        const ui::TraceItem browse = where("settings", "Parcourir…", WidgetKind::Button);
        ASSERT_TRUE(shows(browse, {255, 255, 255}));
        ASSERT_TRUE(click(browse));
    }
    // Closes the window as its title bar does; the program then ends by itself.
    void close(ProgramRun& program) {
        ASSERT_TRUE(display_.request_close(kProgramWindowTitle));
        EXPECT_EQ(program.wait(30s), 0) << program.error_output();
    }
};

TEST_F(DesktopInTheProgram, WithoutZenityTheFolderPickerSaysSoInTheWindowAndTheLog) {
    const std::string said = "Impossible d'ouvrir la fenêtre de choix : zenity introuvable dans PATH";
    ProgramRun program(display_, scratch_ / "run",
                       {.root = demo_.root, .args = {"--tab", "settings"}, .path = demo_.bin.string()});
    ASSERT_TRUE(program.started());
    ASSERT_NO_FATAL_FAILURE(click_browse(program));

    const ui::TraceItem notice = where("settings", said, WidgetKind::Label, [&](AppHarness& h) {
        h.app().desktop_notice = Notice{said, NoticePage::Settings, NoticeKind::Failed};
    });
    EXPECT_TRUE(shows(notice, ui::kErrorRed));
    EXPECT_TRUE(wait_until([&] { return log().find(said) != std::string::npos; }, 20s)) << log();
    close(program);
}

TEST_F(DesktopInTheProgram, TheWindowAnswersWhileAPickerIsOpenAndTakesTheChosenFolder) {
    FakeZenity zenity("/home/joueur/WoW243", 0, /*held=*/true);
    ProgramRun program(display_, scratch_ / "run",
                       {.root = demo_.root, .args = {"--tab", "settings"}, .path_first = demo_.bin});
    ASSERT_TRUE(program.started());
    ASSERT_NO_FATAL_FAILURE(click_browse(program));
    ASSERT_TRUE(zenity.running());

    // Another tab while the picker is open: the frames go on, the page changes.
    const ui::RgbaImage before = window_picture(display_);
    ASSERT_TRUE(click(where("settings", "Journaux", WidgetKind::Selectable)));
    EXPECT_TRUE(wait_until([&] { return differing_pixels(before, window_picture(display_)) > 2000; }, 20s))
        << "the window drew no frame while the picker was open";
    EXPECT_TRUE(shows(where("logs", "Commande console mangosd", WidgetKind::Label), {255, 255, 255}));

    // The answer fills the client folder's field, empty until then.
    const ui::TraceItem settings_tab = where("logs", "Paramètres", WidgetKind::Selectable);
    const ui::TraceItem field = where("settings", "##client_dir", WidgetKind::TextField);
    ASSERT_TRUE(click(settings_tab));
    ASSERT_TRUE(
        shows(where("settings", "Dossier du client WoW 2.4.3 (build 8606)", WidgetKind::Label), {255, 255, 255}));
    EXPECT_LT(coloured(window_picture(display_), field, {255, 255, 255}), 5);
    zenity.release();
    ASSERT_TRUE(wait_until([&] { return !zenity.running(); }, 10s)) << "the picker is reaped";
    EXPECT_TRUE(shows(field, {255, 255, 255}));
    close(program);
}

}  // namespace
}  // namespace qro::test
