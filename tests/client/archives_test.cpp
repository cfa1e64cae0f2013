/*
 * Checks is_official_archive against a table of names. Matching ignores case and takes either
 * slash as the separator. A leading space, an extra folder, a locale folder the name does not
 * belong in, an unlisted patch number and an empty name are all refused.
 */
#include "client/archives.h"

#include <gtest/gtest.h>

using qro::client::is_official_archive;

TEST(OfficialArchives, NamesCompareWithoutCaseAndWithEitherSeparator) {
    const std::pair<const char*, bool> cases[] = {
        {"COMMON.mpq", true},
        {"frfr\\backup-frfr.mpq", true},
        {"frFR/base-frFR.MPQ", true},
        {"patch-2.MPQ", true},
        {"frFR/expansion-speech-frFR.MPQ", true},
        {"patch-3.MPQ", false},
        {" common.MPQ", false},
        {"Data/common.MPQ", false},
        {"locale-frFR.MPQ", false},
        {"frFR/patch-2.MPQ", false},
        {"", false},
    };
    for (const auto& [name, official] : cases) EXPECT_EQ(is_official_archive(name), official) << name;
}
