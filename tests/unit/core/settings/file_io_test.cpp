#include "../../temp_dir.hpp"
#include "core/settings/file_io.hpp"
#include "core/settings/state_file.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

// Every fsync of this test binary, with what the descriptor named and what the target file
// held at that moment: the order of flushes and the rename shows in it.
struct FlushRecord {
    std::string descriptor_path;
    std::string target_content;
};
std::vector<FlushRecord>* g_flushes = nullptr;
std::string g_watched_target;

std::string read_or_empty(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

// Takes the place of the C library's fsync for the static core library linked into this test.
extern "C" int fsync(int fd) {
    if (g_flushes) {
        char link[4096];
        const std::string proc = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t length = ::readlink(proc.c_str(), link, sizeof link - 1);
        g_flushes->push_back(
            {std::string(link, length > 0 ? static_cast<std::size_t>(length) : 0),
             read_or_empty(g_watched_target)});
    }
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace zolvane {
namespace {

using unit_test::TempDir;

TEST(ReplaceFileDurably, FlushesTheNewFileBeforeTheRenameAndTheFolderAfterIt) {
    TempDir dir;
    const auto target = dir.path() / "settings.json";
    std::ofstream(target) << "old";
    std::vector<FlushRecord> flushes;
    g_flushes = &flushes;
    g_watched_target = target;
    const auto replaced = replace_file_durably(dir.path(), "settings.json", "new");
    g_flushes = nullptr;

    ASSERT_TRUE(replaced) << replaced.error();
    ASSERT_EQ(flushes.size(), 2u);
    EXPECT_EQ(flushes[0].descriptor_path, (dir.path() / "settings.json.tmp").string());
    EXPECT_EQ(flushes[0].target_content, "old");
    EXPECT_EQ(flushes[1].descriptor_path, dir.path().string());
    EXPECT_EQ(flushes[1].target_content, "new");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "settings.json.tmp"));
}

TEST(StateFile, RoundTripsAndKeepsEveryFeaturesKey) {
    TempDir dir;
    const auto folder = dir.path() / "nested" / "app";
    nlohmann::json state = {{"window", {{"width", 900}}}, {"notifications", false}};
    ASSERT_TRUE(save_state(folder, state));
    EXPECT_EQ(load_state(folder), state);
    EXPECT_EQ(read_or_empty(folder / "state.json"),
              "{\n  \"notifications\": false,\n  \"window\": {\n    \"width\": 900\n  }\n}\n");
}

TEST(StateFile, UnusableFilesGiveAnEmptyObject) {
    const std::string cases[] = {"",     "[1, 2]", "{\"a\": 1", "{\"a\": 1, \"a\": 2}",
                                 "\"x\"", "{\"a\": \"\xff\"}"};
    for (const std::string& bytes : cases) {
        TempDir dir;
        std::ofstream(dir.path() / "state.json", std::ios::binary) << bytes;
        EXPECT_EQ(load_state(dir.path()), nlohmann::json::object()) << bytes;
    }
    TempDir missing;
    EXPECT_EQ(load_state(missing.path()), nlohmann::json::object());
}

TEST(StateFile, SaveIntoAFileInsteadOfAFolderFails) {
    TempDir dir;
    std::ofstream(dir.path() / "plain") << "x";
    const auto saved = save_state(dir.path() / "plain", nlohmann::json::object());
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "File exists (os error 17)");
}

} // namespace
} // namespace zolvane
