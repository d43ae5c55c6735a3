// The directory search: wildcard matching, the character rules of typed
// names, and what a listing holds and in which order.

#include "console/directory.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/error.hpp"
#include "temp_dir.hpp"

namespace blv::console {
namespace {

using testing::stop_message;
using Names = std::vector<std::string>;

TEST(NameMatches, WildcardsWithoutRegardToCase) {
  struct Case {
    std::string_view pattern;
    std::string_view name;
    bool matches;
  };
  const Case cases[] = {
      {"*.*", "ANY.LOG", true},
      {"*.*", "NODOT", true},
      {"*.*", "a.b.c", true},
      {"", "empty.pattern", true},
      {"LOG*.*", "LOGFILE.TXT", true},
      {"LOG*.*", "LOG.OLD", true},
      {"LOG*.*", "log", true},
      {"LOG*.*", "LogFile", true},
      {"LOG*.*", "BLOG.TXT", false},
      {"log*", "LOGFILE.TXT", true},
      {"A?C", "abc", true},
      {"A?C", "AC", false},
      {"A?C", "ABBC", false},
      {"*.LOG", "x.log", true},
      {"*.LOG", "X.LOGS", false},
      {"*.LOG", "LOG", false},
      {"A.*", "A", true},
      {"A.*", "AB", false},
      {"A.*", "A.B.C", true},
      {"*A*B*", "xaybz", true},
      {"*A*B*", "XBYA", false},
      {"*LOG", "LOGLOGLOG", true},
      {"VERYLONGNAME.TEXT", "verylongname.text", true},
      {"VERYLONGN.TEX", "verylongname.text", false},
      {"TEST.LOG", "TEST.LO", false},
      {"\xe9*", "\xe9t\xe9", true},
      {"\xc9*", "\xe9t\xe9", false},  // only a to z are folded
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " / " + std::string(c.name));
    EXPECT_EQ(name_matches(c.pattern, c.name), c.matches);
  }
}

// Names are Linux names. Most cases below break the DOS rules of names (a
// forbidden character, two dots, a drive letter); only what Linux itself
// refuses is refused: a part of more than 255 bytes, or character 0.
TEST(CheckName, OnlyWhatLinuxRefuses) {
  using namespace std::string_literals;
  struct Case {
    std::string name;
    std::string_view message;  // "" when the name is allowed
  };
  const std::string longest(255, 'x');
  const Case cases[] = {
      {"LOG.TXT", ""},
      {"*.*", ""},
      {"DIR\\SUB\\X", ""},
      {"A+B", ""},
      {"A,B", ""},
      {"A;B", ""},
      {"A<B", ""},
      {"A=B", ""},
      {"A>B", ""},
      {"A[B", ""},
      {"A]B", ""},
      {"A|B", ""},
      {"A\"B", ""},
      {"A\x1f", ""},
      {"A.B.C", ""},
      {"AUTH.LOG.2", ""},
      {"D.X.Y/FILE", ""},
      {"AB:C", ""},
      {":X", ""},
      {"1:X", ""},
      {"C:A+B", ""},
      {"C:X", ""},
      {"z:*.*", ""},
      {"C:", ""},
      {"C:\\LOGS\\X", ""},
      {longest, ""},
      {longest + "/" + longest, ""},
      {longest + "x", message::kBadFileName},
      {longest + "x/X.LOG", message::kBadFileName},
      {"A\0B"s, message::kBadFileName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 20));
    EXPECT_EQ(stop_message([&] { check_name(c.name); }), c.message);
  }
}

class DirectoryTest : public testing::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    for (const char* name : {"beta.log", "Alpha.txt", "gamma", ".hidden", "Zeta.LOG", "_under",
                             "a+b.log", "\xe9t\xe9.log", "dup.log", "DUP.LOG", "syslog.1.gz"}) {
      write_file(name, "x\n");
    }
    make_dir("subdir");
    write_file("subdir/Inner.txt", "x\n");
    ASSERT_EQ(::mkfifo("pipe.log", 0600), 0);
    ASSERT_EQ(::symlink("beta.log", "link.txt"), 0);
    ASSERT_EQ(::symlink("missing", "dangling.log"), 0);
    ASSERT_EQ(::symlink("/dev/null", "device.log"), 0);
    ASSERT_EQ(::symlink("subdir", "dirlink.log"), 0);
    make_socket("socket.log");
  }

  static void make_socket(const char* name) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, name, sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
};

TEST_F(DirectoryTest, ListsPlainFilesSortedAndUpperCased) {
  struct Case {
    std::string_view pattern;
    Names names;
  };
  const Case cases[] = {
      {"*.*",
       {"A+B.LOG", "ALPHA.TXT", "BETA.LOG", "DUP.LOG", "GAMMA", "LINK.TXT", "SYSLOG.1.GZ",
        "ZETA.LOG", "_UNDER", "\xe9T\xe9.LOG"}},
      {"",
       {"A+B.LOG", "ALPHA.TXT", "BETA.LOG", "DUP.LOG", "GAMMA", "LINK.TXT", "SYSLOG.1.GZ",
        "ZETA.LOG", "_UNDER", "\xe9T\xe9.LOG"}},
      {"*.LOG", {"A+B.LOG", "BETA.LOG", "DUP.LOG", "ZETA.LOG", "\xe9T\xe9.LOG"}},
      {"B*.*", {"BETA.LOG"}},
      {"GAMMA", {"GAMMA"}},
      {"SUBDIR", {}},
      {"PIPE.LOG", {}},
      {"SUBDIR/*.*", {"INNER.TXT"}},
      {"SubDir\\I*", {"INNER.TXT"}},
      {"./SUBDIR/../B*", {"BETA.LOG"}},
      {"NODIR/*.*", {}},
      {"GAMMA/*.*", {}},
      {"A+B.LOG", {"A+B.LOG"}},  // a real entry may break the rules of typed names
      {"SYSLOG.1.GZ", {"SYSLOG.1.GZ"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(list_matches(c.pattern), c.names);
  }
}

// The patterns that the DOS rules refused are looked up like any other.
TEST_F(DirectoryTest, PatternsOfLinuxNamesAreLookedUp) {
  write_file("c:d.log", "x\n");
  struct Case {
    std::string pattern;
    Names names;
  };
  const Case cases[] = {
      {"SYSLOG.1.*", {"SYSLOG.1.GZ"}},
      {"SYSLOG.1", {}},
      {"X+Y", {}},
      {"NODIR/X+Y", {}},
      {"C:*.*", {"C:D.LOG"}},
      {"C:\\*.*", {}},
      {"*+*", {"A+B.LOG"}},
      {"SUBDIR/", {"INNER.TXT"}},         // ends in a separator: the directory's files
      {std::string(300, 'X') + "*", {}},  // no name is that long
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern.substr(0, 20));
    EXPECT_EQ(stop_message([&] { EXPECT_EQ(list_matches(c.pattern), c.names); }), "");
  }
}

TEST_F(DirectoryTest, NamesAFileOnlyAsItStands) {
  write_file("a*b", "x\n");
  struct Case {
    std::string_view name;
    bool file;
    bool wildcards;
  };
  const Case cases[] = {
      {"BETA.LOG", true, false},
      {"beta.log", true, false},
      {"SYSLOG.1.GZ", true, false},
      {"A+B.LOG", true, false},
      {"LINK.TXT", true, false},
      {"SUBDIR/INNER.TXT", true, false},
      {"A*B", true, true},  // an entry named like a pattern
      {"*.LOG", false, true},
      {"BETA.LO?", false, true},
      {"SUBDIR", false, false},
      {"SUBDIR/", false, false},
      {"DIRLINK.LOG", false, false},
      {"PIPE.LOG", false, false},
      {"DANGLING.LOG", false, false},
      {"BETA", false, false},
      {"NODIR/BETA.LOG", false, false},
      {"S*/INNER.TXT", false, false},
      {"/", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(names_file(c.name), c.file);
    EXPECT_EQ(has_wildcards(c.name), c.wildcards);
  }
}

TEST_F(DirectoryTest, FirstAndNextMatchHandOutTheListing) {
  EXPECT_EQ(first_match("*.LOG"), "A+B.LOG");
  EXPECT_EQ(next_match(), "BETA.LOG");
  EXPECT_EQ(first_match("*.LOG"), "A+B.LOG");  // a new search starts over
  Names rest;
  for (std::string name = next_match(); !name.empty(); name = next_match()) rest.push_back(name);
  EXPECT_EQ(rest, (Names{"BETA.LOG", "DUP.LOG", "ZETA.LOG", "\xe9T\xe9.LOG"}));
  EXPECT_EQ(stop_message([] { (void)next_match(); }), message::kIllegalFunctionCall);

  EXPECT_EQ(first_match("NOTHING*"), "");
  EXPECT_EQ(stop_message([] { (void)next_match(); }), message::kIllegalFunctionCall);
}

TEST_F(DirectoryTest, ADirectoryOfNoPlainFilesListsNothing) {
  std::filesystem::current_path("subdir");
  std::filesystem::remove("Inner.txt");
  make_dir("one");
  make_dir("two");
  write_file(".only-hidden", "x\n");
  EXPECT_EQ(first_match("*.*"), "");
  EXPECT_EQ(list_matches("ONE/*.*"), Names{});
}

}  // namespace
}  // namespace blv::console
