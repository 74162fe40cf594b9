/*
 * Tests three name lookups: the constexpr nameTable and joinedTable of fixed names, NameIndex
 * giving the first position of each name in a list, and NameMap giving each name a value, with an
 * optional merge for repeats. Every lookup must match whole names exactly, so prefixes, longer
 * names, changed case and a trailing NUL all miss.
 */
#include "model/NameTable.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace brask {
namespace {

// Short names and the empty name sit beside longer names that start with them, so any prefix match
// would show.
constexpr auto kTools = nameTable("curl", "wget", "nc", "", "ssh", "c", "cu");

TEST(NameTable, HoldsExactlyItsNames) {
    // static_assert runs these lookups at compile time.
    static_assert(kTools.contains("curl") && kTools.contains("") && !kTools.contains("curl "));
    struct Row {
        std::string name;
        bool held;
    };
    // The last row is nc followed by a NUL byte, three bytes long, which must not match nc.
    const std::vector<Row> rows = {
        {"curl", true}, {"wget", true},  {"nc", true},    {"", true},        {"ssh", true}, {"c", true},
        {"cu", true},   {"cur", false},  {"curls", false}, {"Curl", false},  {"ncat", false},
        {"s", false},   {"ss", false},   {"sshd", false},  {std::string("nc\0", 3), false}};
    for (const auto& row : rows) {
        EXPECT_EQ(kTools.contains(row.name), row.held) << row.name;
        EXPECT_EQ(kTools.view().contains(row.name), row.held) << row.name;
        // count is only ever 0 or 1, since each name is held once.
        EXPECT_EQ(kTools.count(row.name), row.held ? 1u : 0u) << row.name;
    }
}

TEST(NameTable, ListsItsNamesInTheOrderGiven) {
    std::vector<std::string_view> listed(kTools.begin(), kTools.end());
    EXPECT_EQ(listed, (std::vector<std::string_view>{"curl", "wget", "nc", "", "ssh", "c", "cu"}));
    EXPECT_EQ(kTools.view().size(), 7u);
}

TEST(NameTable, JoinedTablesHoldTheNamesOfBoth) {
    constexpr std::array<std::string_view, 2> shells = {"sh", "bash"};
    constexpr std::array<std::string_view, 3> others = {"eval", "sh", "git"};
    // sh is in both arrays; the joined table holds it and every other name of either.
    constexpr auto joined = joinedTable(shells, others);
    for (auto name : {"sh", "bash", "eval", "git"}) EXPECT_TRUE(joined.contains(name)) << name;
    for (auto name : {"s", "bas", "gi", "zsh"}) EXPECT_FALSE(joined.contains(name)) << name;
}

// Many names, so that several share a slot and are found by probing past each other.
TEST(NameIndex, FindsEveryNameAtItsFirstPosition) {
    std::vector<std::string> owned;
    for (int k = 0; k < 500; ++k) owned.push_back("name" + std::to_string(k));
    std::vector<std::string_view> names(owned.begin(), owned.end());
    // name7 comes again at position 500, yet find still gives 7, and the empty name takes position
    // 501.
    names.push_back("name7");  // a repeat keeps the first position
    names.push_back("");
    NameIndex index(names);
    for (int k = 0; k < 500; ++k) EXPECT_EQ(index.find(owned[k]), static_cast<size_t>(k)) << owned[k];
    EXPECT_EQ(index.find(""), 501u);
    for (auto name : {"name500", "name", "nam", "Name1", "name01"}) EXPECT_FALSE(index.contains(name)) << name;
}

TEST(NameIndex, AnEmptyIndexHoldsNothing) {
    // Built from an empty list, the index does not even hold the empty name.
    NameIndex index({});
    EXPECT_FALSE(index.contains(""));
    EXPECT_FALSE(index.contains("rm"));
}

TEST(NameMap, ARepeatedNameKeepsItsFirstValueUnlessMerged) {
    const std::vector<NameMap<int>::Row> rows = {{"rm", 1}, {"mv", 2}, {"rm", 4}, {"cp", 8}, {"rm", 16}};
    NameMap<int> first(rows);
    // The merge ORs each repeated value into the kept one, so rm gives 1 | 4 | 16 = 21.
    NameMap<int> merged(rows, [](int& kept, const int& repeated) { kept |= repeated; });
    struct Row {
        std::string_view name;
        std::optional<int> first, merged;
    };
    // ls is in neither map, so both finds give a null pointer.
    for (const auto& row : std::vector<Row>{{"rm", 1, 21}, {"mv", 2, 2}, {"cp", 8, 8}, {"ls", {}, {}}}) {
        const int* a = first.find(row.name);
        const int* b = merged.find(row.name);
        EXPECT_EQ(a ? std::optional<int>(*a) : std::nullopt, row.first) << row.name;
        EXPECT_EQ(b ? std::optional<int>(*b) : std::nullopt, row.merged) << row.name;
    }
}

}  // namespace
}  // namespace brask
