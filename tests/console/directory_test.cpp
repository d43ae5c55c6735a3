// The directory search: wildcard matching, the character rules of typed
// names, and what a listing holds and in which order.

#include "console/directory.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "console/entries.hpp"
#include "console/error.hpp"
#include "console/text_file.hpp"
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
TEST(NameParts, OnlyWhatLinuxRefuses) {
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
    EXPECT_EQ(stop_message([&] { entries::check_parts(entries::split_name(c.name), true); }),
              c.message);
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

// Runs each check in a child process that cannot list mode 711 directories
// it does not own (root can: the child becomes nobody), and returns what each
// gave, '1' or '0'; "" when the child could not be set up.
std::string as_ordinary_user(const std::vector<std::function<bool()>>& checks) {
  int results[2] = {-1, -1};
  if (::pipe(results) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(results[0]);
    constexpr uid_t kNobody = 65534;
    if (::geteuid() == 0 && (::setresgid(kNobody, kNobody, kNobody) != 0 ||
                             ::setresuid(kNobody, kNobody, kNobody) != 0)) {
      ::_exit(1);
    }
    std::string answers;
    for (const auto& check : checks) {
      bool passed = false;
      try {
        passed = check();
      } catch (const ErrorStop&) {
      }
      answers += passed ? '1' : '0';
    }
    const bool sent =
        ::write(results[1], answers.data(), answers.size()) == static_cast<ssize_t>(answers.size());
    ::_exit(sent ? 0 : 1);
  }
  ::close(results[1]);
  std::string answers;
  char buffer[64];
  for (ssize_t n = 0; (n = ::read(results[0], buffer, sizeof buffer)) > 0;) {
    answers.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(results[0]);
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return {};
  }
  return answers;
}

TEST_F(DirectoryTest, ADirectoryThatCannotBeListedIsSearchedForTheLikelyForms) {
  make_dir("locked/inner");
  write_file("locked/syslog", "kernel line\n");
  write_file("locked/UPPER.LOG", "x\n");
  write_file("locked/Mixed.log", "x\n");
  write_file("locked/inner/kern.log", "x\n");
  // A mode 711 directory of root's is searched but not listed by others; its
  // owner, when that is not root, is kept from listing it by mode 311.
  const bool root = ::geteuid() == 0;
  ASSERT_EQ(::chmod(".", 0755), 0);
  ASSERT_EQ(::chmod("locked", root ? 0711 : 0311), 0);
  struct Case {
    std::string_view name;
    bool file;
  };
  const Case cases[] = {
      {"LOCKED/SYSLOG", true},          // shown in capitals, on the disk in small letters
      {"locked/syslog", true},          // as it stands
      {"LOCKED/UPPER.LOG", true},       // in capitals on the disk too
      {"LOCKED/INNER/KERN.LOG", true},  // a directory part in small letters
      {"LOCKED/MIXED.LOG", false},      // a mixed case cannot be guessed
      {"LOCKED/MISSING", false},
  };
  std::vector<std::function<bool()>> checks;
  std::string expected;
  for (const Case& c : cases) {
    checks.emplace_back([&c] { return names_file(c.name); });
    expected += c.file ? '1' : '0';
  }
  // The file a capitalised name stands for opens and reads.
  checks.emplace_back([] {
    open_text("LOCKED/SYSLOG");
    const bool read = first_line() == "kernel line";
    close_text();
    return read;
  });
  expected += '1';
  // Proof that the child sees what an ordinary user sees: no listing.
  checks.emplace_back([] { return list_matches("LOCKED/*.*").empty(); });
  expected += '1';
  const std::string answers = as_ordinary_user(checks);
  ASSERT_EQ(::chmod("locked", 0755), 0);
  ASSERT_EQ(answers.size(), expected.size()) << "the child could not run the checks";
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(answers[i], expected[i]);
  }
  EXPECT_EQ(answers.substr(std::size(cases)), "11") << "opened and read; not listed";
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
