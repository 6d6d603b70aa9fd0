// docs/roads.md names the files, folders and records of the tree it walks
// through: every path it names exists. A name with a folder is found from
// the tree's root or at the end of a path in the tree (the page names files
// under the folder of the step); a bare file name is found anywhere in it.
// Box paths (from /) and built libraries are the box's, not the tree's.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const kSourceFileEndings[] = {".cpp", ".h", ".py", ".json", ".md", ".tsv", ".txt", ".cmake"};

// Every file and folder of the tree, relative to its root, without build
// trees and dot folders.
std::set<std::string> TreePaths(const fs::path& root) {
  std::set<std::string> paths;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    if (it->is_directory() && (name.rfind("build", 0) == 0 || name[0] == '.')) {
      it.disable_recursion_pending();
      continue;
    }
    paths.insert(fs::relative(it->path(), root).generic_string());
  }
  return paths;
}

// The `...` spans of the text that name a path of the tree.
std::vector<std::string> NamedPaths(const std::string& text) {
  std::vector<std::string> names;
  size_t at = 0;
  while ((at = text.find('`', at)) != std::string::npos) {
    const size_t end = text.find('`', at + 1);
    if (end == std::string::npos) break;
    std::string name = text.substr(at + 1, end - at - 1);
    at = end + 1;
    if (name.empty() || name[0] == '/' || name.find_first_of(" \"'()<>,:*") != std::string::npos) continue;
    bool file = false;
    for (const char* ending : kSourceFileEndings) {
      const std::string e = ending;
      file = file || (name.size() > e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0);
    }
    if (file || name.find('/') != std::string::npos) names.push_back(name);
  }
  return names;
}

bool InTree(const std::set<std::string>& tree, std::string name) {
  while (!name.empty() && name.back() == '/') name.pop_back();
  if (tree.count(name) != 0) return true;
  const std::string tail = "/" + name;
  for (const std::string& p : tree)
    if (p.size() > tail.size() && p.compare(p.size() - tail.size(), tail.size(), tail) == 0) return true;
  return false;
}

TEST(RoadsPage, EveryPathItNamesExists) {
  const fs::path root = OXA_SOURCE_ROOT;
  std::ifstream in(root / "docs" / "roads.md");
  ASSERT_TRUE(in.good());
  std::stringstream text;
  text << in.rdbuf();
  const std::set<std::string> tree = TreePaths(root);
  const std::vector<std::string> names = NamedPaths(text.str());
  // The page walks through dozens of files; a reader that finds few is broken.
  EXPECT_GT(names.size(), 40u);
  for (const std::string& name : names) EXPECT_TRUE(InTree(tree, name)) << name << " is not in the tree";
}

// The reader itself: what counts as a path, and what is found.
TEST(RoadsPage, ReaderTable) {
  const struct {
    const char* text;
    std::vector<std::string> names;
  } rows[] = {
      {"`a/b.cpp` and `c.h`", {"a/b.cpp", "c.h"}},
      {"`/tmp/server_ui` `ftok(\"/tmp\", 1)` `IPC_Header` `libnetcamx.so`", {}},
      {"`camera <subject> failed [<name>]: <words>` `plugin/`", {"plugin/"}},
  };
  for (const auto& r : rows) EXPECT_EQ(NamedPaths(r.text), r.names) << r.text;
  const std::set<std::string> tree = {"docs", "docs/roads.md", "application/CameraGroup/plugin"};
  EXPECT_TRUE(InTree(tree, "docs/roads.md"));
  EXPECT_TRUE(InTree(tree, "roads.md"));
  EXPECT_TRUE(InTree(tree, "plugin/"));
  EXPECT_FALSE(InTree(tree, "oads.md"));
  EXPECT_FALSE(InTree(tree, "docs/gone.md"));
}

}  // namespace
