// The staged box image carries no test seam: no file of it names a variable
// or a class that a test build's seams or the shared test doubles define,
// while each test build names those of its own seams. The names are read
// from the seam sources the build lists (test_builds.txt), so a new test
// build or a new seam variable is checked without touching this test.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <dirent.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char kBoxRoot[] = "/opt/box";

// The whole file in one read: the sanitized image is over 100 MB.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The names a seam source defines.
struct Names {
  std::set<std::string> variables;  // quoted upper-case words with '_'
  std::set<std::string> classes;    // every class or struct it defines
  std::set<std::string> derived;    // those with a base: a vtable names them
};

void AddNames(const std::string& source, Names* names) {
  static const std::regex variable("\"([A-Z][A-Z0-9]*_[A-Z0-9_]+)\"");
  for (std::sregex_iterator it(source.begin(), source.end(), variable), end; it != end; ++it)
    names->variables.insert((*it)[1]);
  static const std::regex type("(enum\\s+)?\\b(class|struct)\\s+([A-Za-z_][A-Za-z0-9_]*)\\s*(final\\s*)?([:{])");
  for (std::sregex_iterator it(source.begin(), source.end(), type), end; it != end; ++it) {
    if ((*it)[1].matched) continue;  // an enumeration
    names->classes.insert((*it)[3]);
    if ((*it)[5] == ":") names->derived.insert((*it)[3]);
  }
}

// A class name as symbols and type information spell it.
std::string Mangled(const std::string& name) { return std::to_string(name.size()) + name; }

struct TestBuild {
  std::string path;
  Names names;
};

struct Manifest {
  std::vector<TestBuild> builds;
  Names doubles;
};

Manifest ReadManifest() {
  Manifest m;
  std::istringstream lines(ReadFile(OXA_TEST_BUILDS_FILE));
  std::string kind, path;
  while (lines >> kind >> path) {
    if (kind == "build") {
      m.builds.push_back({path, {}});
    } else {
      const std::string source = ReadFile(path);
      EXPECT_FALSE(source.empty()) << path;
      if (kind == "seam" && !m.builds.empty()) AddNames(source, &m.builds.back().names);
      if (kind == "double") AddNames(source, &m.doubles);
    }
  }
  return m;
}

// Every regular file under the folder (links are followed to files only once,
// through their own path).
void ListFiles(const std::string& folder, std::vector<std::string>* out) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  while (dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = folder + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) ListFiles(path, out);
    if (S_ISREG(st.st_mode)) out->push_back(path);
  }
  closedir(dir);
}

bool IsElf(const std::string& bytes) { return bytes.compare(0, 4, "\x7f" "ELF") == 0; }

TEST(TestBuilds, NameTheVariablesAndClassesOfTheirSeams) {
  const Manifest m = ReadManifest();
  ASSERT_GE(m.builds.size(), 5u) << "the viewer, the daemon and the three IO test programs";
  for (const TestBuild& build : m.builds) {
    SCOPED_TRACE(build.path);
    const std::string bytes = ReadFile(build.path);
    ASSERT_TRUE(IsElf(bytes));
    // A seam without a variable or a class would leave nothing to look for.
    EXPECT_FALSE(build.names.variables.empty());
    EXPECT_FALSE(build.names.derived.empty());
    for (const std::string& v : build.names.variables) EXPECT_NE(bytes.find(v), std::string::npos) << v;
    for (const std::string& c : build.names.derived) EXPECT_NE(bytes.find(Mangled(c)), std::string::npos) << c;
  }
  for (const char* shared : {"ManualClock", "SteppingClock", "RecordingRunner"})
    EXPECT_EQ(m.doubles.classes.count(shared), 1u) << shared;
}

TEST(BoxImage, NoProgramOrLibraryNamesATestSeam) {
  const Manifest m = ReadManifest();
  std::map<std::string, std::string> names;  // what is looked for -> what it is
  for (const TestBuild& build : m.builds) {
    for (const std::string& v : build.names.variables) names[v] = "test variable " + v;
    for (const std::string& c : build.names.classes) names[Mangled(c)] = "test class " + c;
  }
  for (const std::string& c : m.doubles.classes) names[Mangled(c)] = "test double " + c;
  ASSERT_FALSE(names.empty());

  std::vector<std::string> files;
  ListFiles(kBoxRoot, &files);
  std::set<std::string> programs;
  for (const std::string& path : files) {
    const std::string bytes = ReadFile(path);
    if (IsElf(bytes)) programs.insert(BaseName(path));
    for (const auto& name : names) EXPECT_EQ(bytes.find(name.first), std::string::npos) << path << ": " << name.second;
  }
  // The scan reached the programs the test builds stand in for, and the
  // box's libraries and plug-ins.
  for (const TestBuild& build : m.builds) EXPECT_EQ(programs.count(BaseName(build.path)), 1u) << build.path;
  size_t libraries = 0;
  for (const std::string& p : programs) libraries += p.find(".so") != std::string::npos;
  EXPECT_GT(libraries, 0u);
}

// The device root stays in both builds of the daemon: the PC run of the
// box's daemon needs it.
TEST(BoxImage, DaemonKeepsItsDeviceRoot) {
  const Manifest m = ReadManifest();
  std::vector<std::string> daemons = {std::string(kBoxRoot) + "/bin/iodaemon"};
  for (const TestBuild& build : m.builds)
    if (BaseName(build.path) == "iodaemon") daemons.push_back(build.path);
  ASSERT_EQ(daemons.size(), 2u);
  for (const std::string& path : daemons) EXPECT_NE(ReadFile(path).find("IODAEMON_ROOT"), std::string::npos) << path;
}

}  // namespace
