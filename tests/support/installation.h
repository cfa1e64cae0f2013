#pragma once
// A whole installation for the Play road, on top of a DatabaseRoot: the stand-in
// servers with the shipped configuration templates, the four client-data tools
// making enough of their sets, a valid game client under Client, and the
// stand-in wine to start it.
// Used by the end-to-end test orchestrator/play_road_ports_test.cpp and by
// bench_play.

#include <filesystem>

namespace qro::test {

// `wine_dir` receives `wine`; the caller puts it first on PATH.
void install_play_fixture(const std::filesystem::path& root, const std::filesystem::path& wine_dir);

// The four client data sets already extracted (a second start needs no tools).
void install_extracted_client_data(const std::filesystem::path& root);

}  // namespace qro::test
