#include "shared/log_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

namespace qro::shared {
namespace {

constexpr std::size_t K = LogLines::kChunkLines;

// Lines added and dropped around the chunks' edges read back as a plain queue
// of the same lines, by index and in order; a copy taken on the way keeps its
// own lines whatever the original does next.
TEST(LogLines, ReadsAsAQueueAcrossChunkEdges) {
    struct Case {
        std::size_t added;
        std::size_t dropped;
    } cases[] = {
        {0, 0},
        {1, 1},
        {K - 1, 0},
        {K, 0},
        {K + 1, 0},
        {K, 1},
        {K + 1, K},
        {K + 1, K + 1},
        {3 * K, K - 1},
        {3 * K, K},
        {3 * K + 5, 2 * K + 1},
        {3 * K + 5, 3 * K + 5},
    };
    for (const auto& c : cases) {
        const std::string label = std::to_string(c.added) + " added, " + std::to_string(c.dropped) + " dropped";
        LogLines lines;
        std::deque<std::string> model;
        for (std::size_t i = 0; i < c.added; ++i) {
            lines.push_back("ligne " + std::to_string(i));
            model.push_back("ligne " + std::to_string(i));
        }
        const LogLines copy = lines;
        for (std::size_t i = 0; i < c.dropped; ++i) {
            lines.pop_front();
            model.pop_front();
        }
        lines.push_back("après");
        model.push_back("après");

        ASSERT_EQ(lines.size(), model.size()) << label;
        for (std::size_t i = 0; i < model.size(); ++i) EXPECT_EQ(lines[i], model[i]) << label << ", line " << i;
        EXPECT_EQ(lines.front(), model.front()) << label;
        EXPECT_EQ(lines.back(), "après") << label;
        EXPECT_TRUE(std::ranges::equal(lines, model)) << label;

        ASSERT_EQ(copy.size(), c.added) << label;
        for (std::size_t i = 0; i < c.added; ++i) EXPECT_EQ(copy[i], "ligne " + std::to_string(i)) << label;
    }
}

}  // namespace
}  // namespace qro::shared
