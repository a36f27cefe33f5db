// Inside a layer the rooms stand in a line: a room (a file's header and
// source together) includes the headers of rooms below it, and no chain of
// includes comes back to where it started. The include roots keep layers
// from seeing up; this keeps the rooms of one layer from seeing each other
// in a circle.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using Rooms = std::map<std::string, std::set<std::string>>;

// Every room of `layer` (test files left out) and the rooms of the same
// layer it includes.
Rooms RoomsOf(const std::string& layer) {
  Rooms rooms;
  const std::regex include("#include \"" + layer + "/([a-z0-9_]+)\\.h\"");
  for (const auto& entry : fs::directory_iterator(fs::path(SOURCE_DIR) / layer)) {
    const fs::path& path = entry.path();
    const std::string stem = path.stem().string();
    if ((path.extension() != ".cc" && path.extension() != ".h") || stem.find("_test") != std::string::npos) {
      continue;
    }
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::set<std::string>& uses = rooms[stem];
    for (auto it = std::sregex_iterator(text.begin(), text.end(), include); it != std::sregex_iterator(); ++it) {
      if ((*it)[1] != stem) uses.insert((*it)[1]);
    }
  }
  return rooms;
}

// The first circle of includes found, as the rooms along it ("" when none).
std::string FirstCircle(const Rooms& rooms) {
  enum class Mark { kNew, kOnPath, kDone };
  std::map<std::string, Mark> marks;
  std::vector<std::string> path;
  std::string circle;
  auto visit = [&](auto& self, const std::string& room) -> void {
    marks[room] = Mark::kOnPath;
    path.push_back(room);
    const auto found = rooms.find(room);
    if (found != rooms.end()) {
      for (const std::string& next : found->second) {
        if (!circle.empty() || rooms.count(next) == 0) continue;
        if (marks[next] == Mark::kOnPath) {
          for (auto at = std::find(path.begin(), path.end(), next); at != path.end(); ++at) {
            circle += *at + " -> ";
          }
          circle += next;
        } else if (marks[next] == Mark::kNew) {
          self(self, next);
        }
      }
    }
    path.pop_back();
    marks[room] = Mark::kDone;
  };
  for (const auto& [room, uses] : rooms) {
    if (marks[room] == Mark::kNew && circle.empty()) visit(visit, room);
  }
  return circle;
}

TEST(RoomCircle, IsFoundWhereIncludesComeBack) {
  const Rooms line = {{"output", {"send", "watch"}}, {"watch", {"send"}}, {"send", {}}};
  EXPECT_EQ(FirstCircle(line), "");
  const Rooms circle = {{"output", {"watch"}}, {"watch", {"report"}}, {"report", {"output"}}};
  EXPECT_EQ(FirstCircle(circle), "output -> watch -> report -> output");
}

class LayerRooms : public ::testing::TestWithParam<std::string> {};

TEST_P(LayerRooms, StandInALineWithoutACircle) {
  const Rooms rooms = RoomsOf(GetParam());
  ASSERT_GT(rooms.size(), 1u) << "no rooms found in " << GetParam();
  EXPECT_EQ(FirstCircle(rooms), "") << "in " << GetParam() << "/";
}

INSTANTIATE_TEST_SUITE_P(Layers, LayerRooms,
                         ::testing::Values("platform", "serial", "bbsfiles", "door", "startup", "menu",
                                           "tools"),
                         [](const ::testing::TestParamInfo<std::string>& layer) { return layer.param; });

}  // namespace
