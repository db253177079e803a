// Entity rules for the Source importer: the targets of area portal windows
// and the entities a wildcard output target names.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zemt-bake/ir/entities.hpp"

namespace zb = zemt::bake;
using zemt::bake::IrEntity;

namespace {

IrEntity entity(std::initializer_list<std::pair<const char*, const char*>> keys) {
    IrEntity e;
    for (const auto& [k, v] : keys) e.set(k, v);
    return e;
}

TEST(GamesHelpers, AreaportalWindowTargets) {
    const std::vector<IrEntity> entities = {
        entity({{"classname", "func_areaportalwindow"}, {"target", " Win1 "}}),
        entity({{"classname", "func_areaportalwindow"}, {"target", "  \t"}}),
        entity({{"classname", "func_areaportalwindow"}}),
        entity({{"classname", "Func_AreaPortalWindow"}, {"target", "win2"}}),
        entity({{"ClassName", "func_areaportalwindow"}, {"Target", "\xC2\xA0WIN3\xE3\x80\x80"}}),
        entity({{"classname", "func_areaportal"}, {"target", "win4"}}),
        entity({{"classname", "func_areaportalwindow"}, {"target", "\xC3\x84Window"}}),
        entity({{"classname", "func_areaportalwindow "}, {"target", "win5"}}),
    };
    EXPECT_EQ(zb::areaportal_window_targets(entities),
              (std::vector<std::string>{"win1", "win3", "\xC3\x84window"}));
    EXPECT_TRUE(zb::areaportal_window_targets({}).empty());
}

std::vector<std::uint32_t> matching(const zb::EntityNameIndex& index, std::string_view target) {
    auto v = zb::entities_matching_target(index, target);
    std::sort(v.begin(), v.end());  // the index's own order is the hash map's
    return v;
}

TEST(GamesHelpers, EntitiesMatchingTarget) {
    const zb::EntityNameIndex index = {
        {"door", {1, 7}}, {"door_1", {2}}, {"doorway", {3}}, {"do", {4}}, {"", {5}}, {"a*b", {6}}, {"ab", {8}},
    };
    const std::pair<std::string_view, std::vector<std::uint32_t>> cases[] = {
        {"door*", {1, 2, 3, 7}},
        {"DOOR*", {1, 2, 3, 7}},
        {"*", {1, 2, 3, 4, 6, 7, 8}},  // every entry with a name
        {"door", {1, 7}},
        {"DoOr", {1, 7}},
        {"doorway", {3}},
        {"doorways", {}},
        {"", {}},
        {"a*b", {6}},   // only a last star is a wildcard
        {"a*", {6, 8}},
        {"*b", {}},
        {"do*", {1, 2, 3, 4, 7}},
    };
    for (const auto& [target, want] : cases) EXPECT_EQ(matching(index, target), want) << target;
    // Each entry's indices come in their list's order.
    EXPECT_EQ(zb::entities_matching_target(index, "door"), (std::vector<std::uint32_t>{1, 7}));
}

}  // namespace
