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

TEST(CheckName, CharacterRulesAndDrives) {
  struct Case {
    std::string_view name;
    std::string_view message;  // "" when the name is allowed
  };
  const Case cases[] = {
      {"LOG.TXT", ""},
      {"A-B_C~$!.TXT", ""},
      {"*.*", ""},
      {"A?B", ""},
      {"DIR/FILE.TXT", ""},
      {"../X.LOG", ""},
      {"./X", ""},
      {"DIR\\SUB\\X", ""},
      {"A+B", message::kBadFileName},
      {"A,B", message::kBadFileName},
      {"A;B", message::kBadFileName},
      {"A<B", message::kBadFileName},
      {"A=B", message::kBadFileName},
      {"A>B", message::kBadFileName},
      {"A[B", message::kBadFileName},
      {"A]B", message::kBadFileName},
      {"A|B", message::kBadFileName},
      {"A\"B", message::kBadFileName},
      {"A\x1f", message::kBadFileName},
      {"A.B.C", message::kBadFileName},
      {"D.X.Y/FILE", message::kBadFileName},
      {"AB:C", message::kBadFileName},
      {":X", message::kBadFileName},
      {"1:X", message::kBadFileName},
      {"C:A+B", message::kBadFileName},
      {"C:X", message::kDeviceUnavailable},
      {"z:*.*", message::kDeviceUnavailable},
      {"C:", message::kDeviceUnavailable},
      {"C:\\LOGS\\X", message::kDeviceUnavailable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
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

TEST_F(DirectoryTest, TypedNamesThatNameNoEntryKeepTheRules) {
  struct Case {
    std::string_view pattern;
    std::string_view message;
  };
  const Case cases[] = {
      {"SYSLOG.1.*", message::kBadFileName},    {"X+Y", message::kBadFileName},
      {"NODIR/X+Y", message::kBadFileName},     {"C:*.*", message::kDeviceUnavailable},
      {"C:\\*.*", message::kDeviceUnavailable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(stop_message([&] { (void)first_match(c.pattern); }), c.message);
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
