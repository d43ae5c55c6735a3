// Faults while viewing: files that change under the viewer and under the
// loading pass, entries that are not regular files, files that cannot be
// read, a gigabyte-long line, degenerate files, a terminal resized in every
// screen and the ending signals in every screen. Each case fails if blv
// crashes, hangs, shows a wrong screen or leaves the terminal changed.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/blv_run.hpp"
#include "e2e/harness.hpp"
#include "e2e/hostile_support.hpp"

namespace blv::testing {
namespace {

namespace fs = std::filesystem;
using hostile::at_prompt;
using hostile::ended_cleanly;
using hostile::kPrompt;
using hostile::quit_from_viewer;
using hostile::view;

constexpr std::int64_t kGiB = std::int64_t{1} << 30;
constexpr std::int64_t kMiB = std::int64_t{1} << 20;

// The loading box's percentage, or -1 when the box is not on the screen.
int box_percent(const PtySession& session) {
  if (session.row(12).find("Reading File") == std::string::npos) return -1;
  const std::string row = session.row(14);
  const std::size_t sign = row.find('%');
  if (sign == std::string::npos) return -1;
  std::size_t start = sign;
  while (start > 0 && row[start - 1] >= '0' && row[start - 1] <= '9') --start;
  return start == sign ? -1 : std::stoi(row.substr(start, sign - start));
}

// Waits for the viewer while noting the highest percentage the box showed.
bool wait_for_viewer(PtySession& session, int& highest, double seconds = kPatience) {
  return session.wait_until(
      [&] {
        highest = std::max(highest, box_percent(session));
        return session.row(25).find(hostile::kViewerStatus) != std::string::npos;
      },
      seconds);
}

bool rows_blank(const PtySession& session, int first, int last) {
  for (int r = first; r <= last; ++r) {
    if (!trimmed_row(session, r).empty()) return false;
  }
  return true;
}

// Sends keys and waits for the status bar to show line.
bool keys_to_line(PtySession& session, std::string_view keys, long line) {
  session.send(keys);
  return session.wait_until([&] { return status_line(session) == line; });
}

// 1 MiB of lines "mark 0", "mark 1"... and then 16 GiB without data (read
// as NULs, made at once): indexing it takes long enough to change the file
// under the loading pass, while the first screens hold short lines only.
void make_slow_file(const std::string& path) {
  std::string lines;
  for (int k = 0; lines.size() < kMiB; ++k) lines += "mark " + std::to_string(k) + "\n";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fwrite(lines.data(), 1, lines.size(), file);
  std::fclose(file);
  fs::resize_file(path, 16 * kGiB);
}

TEST(Faults, TheFileChangesUnderTheViewer) {
  struct Case {
    std::string_view name;
    std::function<void(const std::string& path)> change;
    // After the change: End, then Page Down, from the top line 47.
    std::string_view end_row1;        // row 1 after End (top line 2977)
    std::string_view page_down_row2;  // row 2 after Page Down (top line 3000)
    bool listed_after;                // the name is in the listing once the viewer is left
    long grown_by = 0;                // lines written since the load, which End reaches
  };
  const std::string lines = numbered_lines("line", 3000, "\n");
  const Case cases[] = {
      {"truncated to nothing", [](const std::string& p) { fs::resize_file(p, 0); }, "", "", true},
      {"truncated to half",
       [&](const std::string& p) { fs::resize_file(p, lines.find("line 1501\n")); }, "", "", true},
      {"grown",
       [](const std::string& p) {
         std::FILE* file = std::fopen(p.c_str(), "ab");
         std::fputs("line 3001\nline 3002\n", file);
         std::fclose(file);
       },
       "line 2979", "", true, 2},
      {"deleted", [](const std::string& p) { fs::remove(p); }, "line 2977", "", false},
      {"replaced by a directory",
       [](const std::string& p) {
         fs::remove(p);
         fs::create_directory(p);
       },
       "line 2977", "", false},
      {"replaced by another file",
       [](const std::string& p) {
         const std::string other = p + ".new";
         std::FILE* file = std::fopen(other.c_str(), "wb");
         std::fputs("other\n", file);
         std::fclose(file);
         fs::rename(other, p);
       },
       "line 2977", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string path = dir.write("lines.log", lines);
    dir.write("zeta.log", "zeta\n");
    PtySession session(blv_options(dir.path()));
    ASSERT_TRUE(at_prompt(session)) << session.text();
    ASSERT_TRUE(view(session, "LINES.LOG")) << session.text();
    ASSERT_TRUE(keys_to_line(session, std::string(kPageDown) + std::string(kPageDown), 47));

    c.change(path);
    // Rows still on the screen are not read again until a key moves the view.
    ASSERT_TRUE(keys_to_line(session, kEnd, 2977 + c.grown_by)) << session.text();
    session.settle();
    EXPECT_EQ(trimmed_row(session, 1), c.end_row1) << session.text();
    ASSERT_TRUE(keys_to_line(session, kPageDown, 3000 + c.grown_by)) << session.text();
    session.settle();
    EXPECT_EQ(trimmed_row(session, 2), c.page_down_row2) << session.text();
    // A search whose lines have gone ends quietly where it started.
    ASSERT_TRUE(keys_to_line(session, kHome, 1));
    session.send("s");
    ASSERT_TRUE(session.wait_for_text("Search for: "));
    session.send("line 2999\r");
    ASSERT_TRUE(session.wait_for_text("Case Sensitive (Y/N)"));
    session.send("y");
    const bool data_left = !c.end_row1.empty();
    ASSERT_TRUE(session.wait_until([&] {
      return session.text().find("Searching Line") == std::string::npos &&
             status_line(session) == (data_left ? 2999 : 1);
    })) << session.text();

    session.send(kEsc);
    ASSERT_TRUE(at_prompt(session)) << session.text();
    session.settle();
    EXPECT_EQ(session.row(3).find("LINES.LOG") != std::string::npos, c.listed_after)
        << session.row(3);
    EXPECT_NE(session.row(3).find("ZETA.LOG"), std::string::npos) << session.row(3);
    if (!c.listed_after) {
      // The name now stands for no regular file: it is neither viewed nor
      // offered. (Typed without its extension, as a typed name with a dot
      // that matches nothing is an error stop of its own.)
      for (int n = 0; n < 4; ++n) session.send(kBackspace);
      session.send(kEnter);
      ASSERT_TRUE(
          session.wait_until([&] { return session.text().find(kPrompt) != std::string::npos; }));
      session.settle();
      EXPECT_EQ(session.text().find("Reading File"), std::string::npos);
      EXPECT_EQ(session.text().find("Do you mean"), std::string::npos);
    }
    session.send(kEsc);
    EXPECT_TRUE(ended_cleanly(session, 0));
  }
}

TEST(Faults, TheFileChangesUnderTheLoadingPass) {
  struct Case {
    std::string_view name;
    std::function<void(const std::string& path)> change;
    bool stop_with_esc;  // the pass would read on to the end of the old file
    bool lines_kept;     // the first lines are still there to be shown
  };
  const Case cases[] = {
      {"truncated to nothing", [](const std::string& p) { fs::resize_file(p, 0); }, false, false},
      {"truncated to 64 MiB", [](const std::string& p) { fs::resize_file(p, 64 * kMiB); }, false,
       true},
      {"grown by 16 GiB", [](const std::string& p) { fs::resize_file(p, 32 * kGiB); }, true, true},
      {"deleted", [](const std::string& p) { fs::remove(p); }, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string path = dir.path() + "/slow.log";
    make_slow_file(path);
    PtySession session(blv_options(dir.path()));
    ASSERT_TRUE(at_prompt(session)) << session.text();
    session.send("SLOW.LOG\r");
    ASSERT_TRUE(session.wait_until([&] { return box_percent(session) >= 0; })) << session.text();
    const int before = box_percent(session);
    c.change(path);
    std::cout << "[ changed ] " << c.name << " at " << before << "%\n";
    int highest = before;
    if (c.stop_with_esc) {
      // The pass goes on over the file it holds open; then Esc stops it.
      ASSERT_TRUE(session.wait_until([&] {
        highest = std::max(highest, box_percent(session));
        return box_percent(session) > before;
      })) << session.text();
      session.send(kEsc);
    }
    ASSERT_TRUE(wait_for_viewer(session, highest, 4 * kPatience)) << session.text();
    EXPECT_LE(highest, 100);
    session.settle();
    EXPECT_EQ(trimmed_row(session, 1), c.lines_kept ? "mark 0" : "") << session.text();
    // Paging over what is left, and back.
    ASSERT_TRUE(keys_to_line(session, kPageDown, 24)) << session.text();
    EXPECT_EQ(trimmed_row(session, 1), c.lines_kept ? "mark 23" : "") << session.text();
    ASSERT_TRUE(keys_to_line(session, kHome, 1)) << session.text();
    EXPECT_TRUE(quit_from_viewer(session));
  }
}

// A search beside a long run of NULs must cost one pass over the run.
TEST(Faults, ASearchBesideALongRunOfNulsEnds) {
  ScratchDir dir;
  const std::string path = dir.path() + "/holes.log";
  std::string lines;
  for (int k = 0; lines.size() < kMiB; ++k) lines += "mark " + std::to_string(k) + "\n";
  dir.write("holes.log", lines);
  fs::resize_file(path, 129 * kMiB);  // a log with a hole after a crash
  PtySession session(blv_options(dir.path()));
  ASSERT_TRUE(at_prompt(session)) << session.text();
  ASSERT_TRUE(view(session, "HOLES.LOG")) << session.text();
  session.send("s");
  ASSERT_TRUE(session.wait_for_text("Search for: ")) << session.text();
  session.send("mark 30\r");
  ASSERT_TRUE(session.wait_for_text("Case Sensitive (Y/N)"));
  session.send("y");
  ASSERT_TRUE(session.wait_until([&] { return status_line(session) == 31; }, 4 * kPatience))
      << session.text();
  EXPECT_EQ(trimmed_row(session, 1), "mark 30");
  EXPECT_TRUE(quit_from_viewer(session));
}

TEST(Faults, OnlyRegularFilesAreListedAndNothingElseIsOpened) {
  ScratchDir dir;
  dir.write("real.log", "real\n");
  const std::string fifo = dir.path() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // A bound socket, kept open for the test's length.
  const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string sock_path = dir.path() + "/sock";
  ASSERT_LT(sock_path.size(), sizeof address.sun_path);
  sock_path.copy(address.sun_path, sock_path.size());
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  const bool as_root = ::geteuid() == 0;
  if (as_root) {
    ASSERT_EQ(::mknod((dir.path() + "/zero").c_str(), S_IFCHR | 0644, ::makedev(1, 5)), 0);
  }
  fs::create_symlink("/dev/null", dir.path() + "/devnull");
  fs::create_symlink("/dev/zero", dir.path() + "/devzero");
  fs::create_symlink("fifo", dir.path() + "/fifolink");
  fs::create_symlink("real.log", dir.path() + "/link.log");
  fs::create_symlink("nowhere", dir.path() + "/dangling");
  fs::create_directory(dir.path() + "/subdir");
  fs::create_directory_symlink("subdir", dir.path() + "/dirlink");
  dir.write(".hidden.log", "hidden\n");

  PtySession session(blv_options(dir.path()));
  ASSERT_TRUE(at_prompt(session)) << session.text();
  session.settle();
  EXPECT_EQ(trimmed_row(session, 3), "LINK.LOG      REAL.LOG") << session.text();
  EXPECT_EQ(trimmed_row(session, 4), "") << session.text();

  // Typed in full, none of the others is viewed or offered, and nothing blocks.
  // (Their names have no dot: a typed name with a dot that matches nothing is
  // an error stop of its own.)
  for (const std::string_view name : {"FIFO", "SOCK", "ZERO", "DEVNULL", "DEVZERO", "FIFOLINK",
                                      "DANGLING", "SUBDIR", "DIRLINK"}) {
    SCOPED_TRACE(name);
    const int bells = session.bells();
    session.send(std::string(name) + "\r");
    // The warning for a name that matches nothing, then the prompt again.
    ASSERT_TRUE(session.wait_until([&] {
      return session.bells() > bells &&
             session.text().find(std::string(kPrompt) + std::string(name)) != std::string::npos;
    })) << session.text();
    session.settle();
    EXPECT_EQ(session.text().find("Reading File"), std::string::npos) << session.text();
    EXPECT_EQ(session.text().find("Do you mean"), std::string::npos) << session.text();
    for (std::size_t n = 0; n < name.size(); ++n) session.send(kBackspace);
  }
  // No one holds the FIFO's reading end: opening its writing end without
  // waiting fails for want of a reader.
  const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  const int error = errno;
  EXPECT_EQ(writer, -1);
  EXPECT_EQ(error, ENXIO);
  if (writer >= 0) ::close(writer);

  // The link to a regular file is viewed as that file.
  ASSERT_TRUE(view(session, "LINK.LOG")) << session.text();
  EXPECT_EQ(trimmed_row(session, 1), "real");
  EXPECT_TRUE(quit_from_viewer(session));
  ::close(sock);
}

TEST(Faults, FilesThatCannotBeReadStopWithTheTerminalGivenBack) {
  // A regular file whose reading fails: the program's own memory at address
  // 0, through /proc. An error stop, reported after the terminal is given back.
  ScratchDir dir;
  fs::create_symlink("/proc/self/mem", dir.path() + "/mem.log");
  // A regular file that says it is empty and yet holds lines.
  fs::create_symlink("/proc/self/stat", dir.path() + "/stat.log");

  {
    PtySession session(blv_options(dir.path()));
    ASSERT_TRUE(at_prompt(session)) << session.text();
    ASSERT_TRUE(view(session, "STAT.LOG")) << session.text();
    EXPECT_NE(trimmed_row(session, 1).find("(blv)"), std::string::npos) << session.text();
    EXPECT_TRUE(quit_from_viewer(session));
  }
  {
    PtySession session(blv_options(dir.path()));
    ASSERT_TRUE(at_prompt(session)) << session.text();
    session.send("MEM.LOG\r");
    ASSERT_TRUE(session.wait_for_text("Hit any key to return to system")) << session.text();
    EXPECT_NE(session.text().find("Disk-media error in module "), std::string::npos)
        << session.text();
    hostile::answer_error_stop(session);
    EXPECT_TRUE(ended_cleanly(session, 255));
  }
}

TEST(Faults, UnreadableFileAndDirectory) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  ScratchDir dir;
  const std::string file = dir.write("locked.log", "locked\n");
  fs::permissions(file, fs::perms::none);
  fs::create_directory(dir.path() + "/shut");
  dir.write("shut/inside.log", "inside\n");
  fs::permissions(dir.path() + "/shut", fs::perms::none);
  struct Case {
    std::string_view name;
    std::string_view typed;
    std::string_view message;
  };
  const Case cases[] = {
      {"unreadable file", "LOCKED.LOG\r", "Permission denied in module "},
      {"unreadable directory", "SHUT/*.*\r", "Permission denied in module "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtySession session(blv_options(dir.path()));
    ASSERT_TRUE(at_prompt(session)) << session.text();
    session.send(c.typed);
    ASSERT_TRUE(session.wait_until([&] {
      return session.text().find("Hit any key") != std::string::npos ||
             session.text().find("Do you mean") != std::string::npos ||
             session.text().find(kPrompt) != std::string::npos;
    })) << session.text();
    session.settle();
    if (session.text().find("Hit any key") != std::string::npos) {
      EXPECT_NE(session.text().find(c.message), std::string::npos) << session.text();
      hostile::answer_error_stop(session);
      EXPECT_TRUE(ended_cleanly(session, 255));
    } else {
      session.send(kEsc);
      EXPECT_TRUE(ended_cleanly(session, 0));
    }
  }
  fs::permissions(dir.path() + "/shut", fs::perms::owner_all);
}

// Loads a 1 GiB file that holds no line end, searches it, pages it and moves
// to column 80, checking that memory never grows with the line and that a
// row costs no more than on a short line.
void gigabyte_line(const std::function<void(const std::string&)>& make, std::string_view row1) {
  ScratchDir dir;
  make(dir.path() + "/huge.log");
  PtySession session(blv_options(dir.path()));
  ASSERT_TRUE(at_prompt(session)) << session.text();
  const long start_kib = hostile::figures_of(session.pid()).resident_kib;
  long peak_kib = 0;
  const auto note_peak = [&](std::string_view after) {
    const hostile::ProcessFigures now = hostile::figures_of(session.pid());
    std::cout << "[ memory  ] after " << after << ": peak " << now.peak_kib << " KiB (start "
              << start_kib << " KiB), CPU " << now.cpu_seconds << " s\n";
    peak_kib = std::max(peak_kib, now.peak_kib);
    EXPECT_LT(now.peak_kib - start_kib, 64 * 1024) << "memory grew with the line, " << after;
  };

  session.send("HUGE.LOG\r");
  int highest = -1;
  ASSERT_TRUE(wait_for_viewer(session, highest, 8 * kPatience)) << session.text();
  EXPECT_LE(highest, 100);
  session.settle();
  EXPECT_EQ(trimmed_row(session, 1), row1.substr(0, 80));
  EXPECT_TRUE(rows_blank(session, 2, 24)) << session.text();
  EXPECT_EQ(status_line(session), 1);
  note_peak("loading");

  // A search that reads the whole line and finds nothing.
  session.send("s");
  ASSERT_TRUE(session.wait_for_text("Search for: ")) << session.text();
  session.send("y\r");
  ASSERT_TRUE(session.wait_for_text("Case Sensitive (Y/N)"));
  session.send("y");
  ASSERT_TRUE(session.wait_for_text("\"y\" not found...", 8 * kPatience)) << session.text();
  ASSERT_TRUE(session.wait_until([&] {
    return session.text().find("not found") == std::string::npos;
  })) << session.text();
  note_peak("search");

  // Each of these redraws the line's row; together they are a long wait if a
  // row reads more of the line than it shows.
  for (const std::string_view key : {kPageDown, kEnd, kHome}) session.send(key);
  for (int n = 1; n < 80; ++n) session.send(kRight);
  ASSERT_TRUE(session.wait_until([&] {
    return session.row(25).find("Col: 80") != std::string::npos;
  })) << "82 redraws of a 1 GiB line did not end in time: "
      << session.row(25);
  session.settle();
  EXPECT_EQ(trimmed_row(session, 1), row1.size() > 79 ? row1.substr(79, 80) : "");
  note_peak("paging");
  ::testing::Test::RecordProperty("peak_kib", std::to_string(peak_kib));
  EXPECT_TRUE(quit_from_viewer(session));
}

TEST(Faults, GigabyteOfNulsWithoutALineEnd) {
  gigabyte_line([](const std::string& path) { hostile::make_sparse(path, kGiB); }, "");
}

TEST(Faults, GigabyteLineOfOneLetter) {
  gigabyte_line([](const std::string& path) { hostile::make_repeated(path, kGiB, "x"); },
                std::string(160, 'x'));
}

TEST(Faults, FilesOfOnlyLineEndsOrOnlyNuls) {
  struct Case {
    std::string_view name;
    std::string bytes;
    long lines;
  };
  std::string crlfs;
  for (int n = 0; n < 50000; ++n) crlfs += "\r\n";
  const Case cases[] = {
      {"only CRs", std::string(100000, '\r'), 100000},
      {"only LFs", std::string(100000, '\n'), 100000},
      {"only CR LFs", crlfs, 50000},
      {"only NULs", std::string(std::size_t{1} << 20, '\0'), 1},
      {"a lone CR", "\r", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    dir.write("odd.log", c.bytes);
    PtySession session(blv_options(dir.path()));
    ASSERT_TRUE(at_prompt(session)) << session.text();
    session.send("ODD.LOG\r");
    int highest = -1;
    ASSERT_TRUE(wait_for_viewer(session, highest)) << session.text();
    EXPECT_EQ(highest, 100);  // true positions: the box ends on 100, never past it
    const long end_top = std::max(1L, c.lines - 23);
    EXPECT_TRUE(keys_to_line(session, kEnd, end_top)) << session.row(25);
    EXPECT_TRUE(keys_to_line(session, kPageDown, end_top > 1 ? c.lines : 1)) << session.row(25);
    session.settle();
    EXPECT_TRUE(rows_blank(session, 1, 24)) << session.text();
    EXPECT_TRUE(quit_from_viewer(session));
  }
}

// The screens a user can be in, each reached from the selection prompt of a
// directory that holds lines.log (3000 lines), zeta.log and slow.log.
enum class Where {
  kSelection,
  kOffers,
  kLoading,
  kViewer,
  kHelp,
  kSearchPrompt,
  kCaseQuestion,
  kNotFound
};

struct Screen {
  std::string_view name;
  Where where;
};

constexpr Screen kScreens[] = {
    {"selection", Where::kSelection},
    {"offers", Where::kOffers},
    {"loading", Where::kLoading},
    {"viewer", Where::kViewer},
    {"help", Where::kHelp},
    {"search prompt", Where::kSearchPrompt},
    {"case question", Where::kCaseQuestion},
    {"not found", Where::kNotFound},
};

class EveryScreen : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new ScratchDir;
    dir_->write("lines.log", numbered_lines("line", 3000, "\n"));
    dir_->write("zeta.log", "zeta\n");
    make_slow_file(dir_->path() + "/slow.log");
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  // Brings session to the screen; true when it is showing.
  static bool reach(PtySession& session, Where where) {
    if (!at_prompt(session)) return false;
    switch (where) {
      case Where::kSelection:
        return true;
      case Where::kOffers:
        session.send("Z\r");
        return session.wait_for_text("Do you mean : ZETA.LOG  (Y/n)");
      case Where::kLoading:
        session.send("SLOW.LOG\r");
        return session.wait_until([&] { return box_percent(session) >= 0; });
      default:
        break;
    }
    if (!view(session, "LINES.LOG")) return false;
    switch (where) {
      case Where::kViewer:
        return session.wait_for_text("line 24");
      case Where::kHelp:
        session.send("?");
        return session.wait_for_text("Avialible command keys are;");
      default:
        break;
    }
    session.send("s");
    if (!session.wait_for_text("Search for: ")) return false;
    if (where == Where::kSearchPrompt) return true;
    session.send("xyz\r");
    if (!session.wait_for_text("Case Sensitive (Y/N)")) return false;
    if (where == Where::kCaseQuestion) return true;
    session.send("y");
    return session.wait_for_text("\"xyz\" not found...");
  }

  static ScratchDir* dir_;
};

ScratchDir* EveryScreen::dir_ = nullptr;

TEST_F(EveryScreen, SignalsEndAtOnceAndGiveTheTerminalBack) {
  struct Ending {
    std::string_view name;
    int signal;  // 0: Ctrl+C typed
    int status;
  };
  constexpr Ending kEndings[] = {
      {"SIGTERM", SIGTERM, 143}, {"SIGHUP", SIGHUP, 129}, {"Ctrl+C", 0, 130}};
  for (const Screen& screen : kScreens) {
    for (const Ending& ending : kEndings) {
      SCOPED_TRACE(std::string(screen.name) + ", " + std::string(ending.name));
      PtySession session(blv_options(dir_->path()));
      ASSERT_TRUE(reach(session, screen.where)) << session.text();
      if (ending.signal != 0) {
        session.signal(ending.signal);
      } else {
        session.send("\x03");
      }
      EXPECT_TRUE(ended_cleanly(session, ending.status));
      const std::string& out = session.output();
      EXPECT_GT(out.rfind("\x1b[?1049l"), out.rfind("\x1b[?1049h"));
    }
  }
}

TEST_F(EveryScreen, ResizedSmallAndBackTheScreenIsWhole) {
  for (const Screen& screen : kScreens) {
    if (screen.where == Where::kNotFound) continue;  // over before a resize is seen
    SCOPED_TRACE(screen.name);
    PtySession session(blv_options(dir_->path()));
    ASSERT_TRUE(reach(session, screen.where)) << session.text();
    hostile::keep_reading(session, 0.3);
    // What must come back: all rows, but the turning bars of the help and the
    // moving percentage and bar of the loading box.
    auto picture = [&] {
      std::string text;
      for (int r = 1; r <= 25; ++r) {
        if (screen.where == Where::kHelp && r == 23) continue;
        if (screen.where == Where::kLoading && (r == 14 || r == 15)) continue;
        text += session.row(r) + "\n";
      }
      return text;
    };
    const std::string before = picture();
    session.resize(5, 20);
    ASSERT_TRUE(session.wait_for_text("Needed: 80 x 25")) << session.text();
    session.resize(25, 80);
    EXPECT_TRUE(session.wait_until([&] { return picture() == before; })) << "before:\n"
                                                                         << before << "after:\n"
                                                                         << picture();
    if (screen.where == Where::kLoading) {
      session.send(kEsc);
      int highest = -1;
      ASSERT_TRUE(wait_for_viewer(session, highest)) << session.text();
      EXPECT_EQ(trimmed_row(session, 1), "mark 0");
    }
    session.signal(SIGTERM);
    EXPECT_TRUE(ended_cleanly(session, 143));
  }
}

TEST_F(EveryScreen, AKeyPressedWhileTooSmallIsKept) {
  PtySession session(blv_options(dir_->path()));
  ASSERT_TRUE(reach(session, Where::kViewer)) << session.text();
  session.resize(5, 20);
  ASSERT_TRUE(session.wait_for_text("Needed: 80 x 25")) << session.text();
  session.send(kDown);
  session.settle();
  session.resize(25, 80);
  ASSERT_TRUE(session.wait_until([&] { return status_line(session) == 2; })) << session.text();
  EXPECT_EQ(trimmed_row(session, 1), "line 2");
  EXPECT_TRUE(quit_from_viewer(session));
}

}  // namespace
}  // namespace blv::testing
