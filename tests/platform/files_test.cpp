#include "platform/files.h"

#include <filesystem>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/scratch.h"

namespace fs = std::filesystem;
using namespace qro::platform;
using qro::test::read_file;
using qro::test::ScratchDir;
using qro::test::write_file;

TEST(Files, CopyReplacesTheTargetAndKeepsTheReadOnlyState) {
    ScratchDir dir;
    write_file(dir / "src.bin", std::string("a\0b", 3));
    fs::permissions(dir / "src.bin", fs::perms::owner_read | fs::perms::group_read);
    write_file(dir / "dst.bin", "an older and longer content");
    ASSERT_TRUE(copy_file_replacing(dir / "src.bin", dir / "dst.bin"));
    EXPECT_EQ(read_file(dir / "dst.bin"), std::string("a\0b", 3));
    EXPECT_EQ(is_readonly(dir / "dst.bin"), true);
    ASSERT_TRUE(clear_readonly(dir / "dst.bin"));
    EXPECT_EQ(is_readonly(dir / "dst.bin"), false);

    auto missing = copy_file_replacing(dir / "absent", dir / "x");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory");
    EXPECT_FALSE(copy_file_replacing(dir.path(), dir / "x")) << "a folder is not copied as a file";
}

TEST(Files, FileIdFollowsLinks) {
    ScratchDir dir;
    fs::create_directories(dir / "a");
    fs::create_directory_symlink(dir / "a", dir / "link");
    EXPECT_EQ(file_id(dir / "a"), file_id(dir / "link"));
    EXPECT_NE(file_id(dir / "a"), file_id(dir.path()));
    EXPECT_FALSE(file_id(dir / "absent"));
}

TEST(Files, ReplacingWriteIsWholeAndCanBeOwnerOnly) {
    ScratchDir dir;
    write_file(dir / "f.json", "old");
    ASSERT_TRUE(write_file_replacing(dir / "f.json", "new content", FileAccess::OwnerOnly));
    EXPECT_EQ(read_file(dir / "f.json"), "new content");
    struct stat st{};
    ASSERT_EQ(::stat((dir / "f.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    int entries = 0;
    for (auto& e : fs::directory_iterator(dir.path())) (void)e, ++entries;
    EXPECT_EQ(entries, 1) << "no temporary file left";

    fs::create_directories(dir / "folder.json");
    auto r = write_file_replacing(dir / "folder.json", "x");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Is a directory");
}

TEST(Files, VolumeRootIsTheMountPoint) {
    qro::test::ScratchDir dir;
    std::string expected = qro::test::shell_output("stat -c %m '" + dir.path().string() + "'");
    while (!expected.empty() && expected.back() == '\n') expected.pop_back();
    EXPECT_EQ(volume_root(dir.path()), std::filesystem::path(expected));
    // A folder that does not exist yet lies on the volume of its nearest existing parent.
    EXPECT_EQ(volume_root(dir / "pas/encore"), std::filesystem::path(expected));
    EXPECT_EQ(volume_root("/proc/self"), std::filesystem::path("/proc"));
}
