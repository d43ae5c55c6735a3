// Compressed logs as a user meets them, made at test time with the system's
// own gzip: each viewed file's tour gives the screens of its decompressed copy
// viewed as a plain file (one member, two members, CR LF with colour codes and
// form feeds, an empty one); data cut off or damaged shows the text before it
// and says so; files that only look compressed are read as their bytes; and a
// .gz still being written is read on at the end.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "e2e/blv_run.hpp"
#include "e2e/harness.hpp"
#include "e2e/hostile_support.hpp"
#include "e2e/tour.hpp"

namespace blv::testing {
namespace {

using hostile::at_prompt;
using hostile::quit_from_viewer;
using hostile::view;

// Lines "line N ..." with ERROR in every 37th, a colour code in every 11th
// and a form feed alone on every 50th.
std::string log_lines(int first, int last, std::string_view ending = "\n") {
  std::string text;
  for (int n = first; n <= last; ++n) {
    if (n % 50 == 0) {
      text += "\x0c";
    } else {
      text += "line " + std::to_string(n) + " host-7 sshd[42]: session opened";
      if (n % 37 == 0) text += " ERROR disk full";
      if (n % 11 == 0) text += " `1Ecoloured`07 plain";
      text += std::string(static_cast<std::size_t>(n % 90), '.');
    }
    text += ending;
  }
  return text;
}

// name.gz made by the system's gzip from what dir holds as name.
std::string gzip_of(const ScratchDir& dir, const std::string& name, const std::string& to) {
  const std::string command =
      "gzip -c '" + dir.path() + "/" + name + "' > '" + dir.path() + "/" + to + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(dir.path() + "/" + to, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void append(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << bytes;
}

constexpr std::string_view kStopsShort = "The compressed data stops short";
constexpr std::string_view kDamaged = "The compressed data is damaged";

TEST(Compressed, AGzipFileTourIsThatOfItsText) {
  ScratchDir dir;
  dir.write("syslog", log_lines(1, 3000));
  gzip_of(dir, "syslog", "syslog.2.gz");
  expect_same_tour(dir.path(), "syslog.2.gz", "syslog");
}

TEST(Compressed, TwoMembersReadAsOneText) {
  ScratchDir dir;
  dir.write("a", log_lines(1, 700));
  dir.write("b", log_lines(701, 1500, "\r\n"));
  dir.write("both.log", log_lines(1, 700) + log_lines(701, 1500, "\r\n"));
  const std::string data = gzip_of(dir, "a", "a.gz") + gzip_of(dir, "b", "b.gz");
  dir.write("both.gz", data);
  expect_same_tour(dir.path(), "both.gz", "both.log");
}

TEST(Compressed, ACrLfLogWithColourCodesAndFormFeeds) {
  ScratchDir dir;
  dir.write("crlf.log", log_lines(1, 400, "\r\n"));
  gzip_of(dir, "crlf.log", "crlf.log.gz");
  expect_same_tour(dir.path(), "crlf.log.gz", "crlf.log");
}

TEST(Compressed, AnEmptyGzipFileIsAnEmptyText) {
  ScratchDir dir;
  dir.write("empty.log", "");
  gzip_of(dir, "empty.log", "empty.log.gz");
  expect_same_tour(dir.path(), "empty.log.gz", "empty.log");
}

TEST(Compressed, FilesThatOnlyLookCompressedAreReadAsTheirBytes) {
  ScratchDir dir;
  const std::string text = log_lines(1, 200);
  struct Case {
    std::string_view name;
    std::string bytes;
  };
  const Case cases[] = {
      {"plain text named .gz", text},
      {"the magic, then text", "\x1f\x8b\x08" + text},
      {"a whole header, then text", std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10) + text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("look.gz", c.bytes);
    dir.write("look.log", c.bytes);
    expect_same_tour(dir.path(), "look.gz", "look.log");
  }
}

TEST(Compressed, CutOffOrDamagedDataShowsTheTextBeforeItAndSaysSo) {
  ScratchDir dir;
  dir.write("app.log", log_lines(1, 20000));
  const std::string whole = gzip_of(dir, "app.log", "whole.gz");
  std::string flipped = whole;
  for (std::size_t k = flipped.size() / 2; k < flipped.size() / 2 + 16; ++k) flipped[k] ^= 0x5a;
  struct Case {
    std::string_view name;
    std::string bytes;
    std::string_view message;
  };
  const Case cases[] = {
      {"cut off", whole.substr(0, whole.size() / 2), kStopsShort},
      {"bytes flipped in the middle", flipped, kDamaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("app.log.1.gz", c.bytes);
    PtySession session(blv_options(dir.path()));
    ASSERT_TRUE(at_prompt(session)) << session.text();
    ASSERT_TRUE(view(session, "app.log.1.gz")) << session.text();
    // Told once on row 1, over the first page, then the page comes back.
    ASSERT_TRUE(session.wait_for_text(c.message)) << session.text();
    ASSERT_TRUE(session.wait_until([&] {
      return session.row(1).find(c.message) == std::string::npos;
    })) << session.text();
    session.settle();
    EXPECT_EQ(trimmed_row(session, 1).substr(0, 7), "line 1 ");
    EXPECT_EQ(trimmed_row(session, 2).substr(0, 7), "line 2 ");
    // The text before the damage is there to page through, and its end is
    // made of the file's own lines.
    session.send(kEnd);
    ASSERT_TRUE(session.wait_until([&] { return status_line(session) > 1000; })) << session.text();
    session.settle();
    EXPECT_EQ(trimmed_row(session, 1).substr(0, 5), "line ") << session.text();
    EXPECT_LT(status_line(session), 20000);
    session.send("n");
    session.settle();
    EXPECT_EQ(session.text().find(c.message), std::string::npos) << "told twice";
    EXPECT_TRUE(quit_from_viewer(session));
  }
}

TEST(Compressed, AGzipFileThatGrowsIsReadOnAtTheEnd) {
  ScratchDir dir;
  dir.write("first", log_lines(1, 1000));
  dir.write("rest", log_lines(1001, 2999));
  const std::string first = gzip_of(dir, "first", "first.gz");
  const std::string rest = gzip_of(dir, "rest", "rest.gz");
  // Half of the first member written, as a compressor still at work leaves it.
  const std::string path = dir.write("growing.gz", first.substr(0, first.size() / 2));
  PtySession session(blv_options(dir.path()));
  ASSERT_TRUE(at_prompt(session)) << session.text();
  ASSERT_TRUE(view(session, "growing.gz")) << session.text();
  ASSERT_TRUE(session.wait_for_text(kStopsShort)) << session.text();
  ASSERT_TRUE(
      session.wait_until([&] { return session.row(1).find(kStopsShort) == std::string::npos; }));
  session.send(kEnd);
  session.settle();
  const long half = status_line(session);
  EXPECT_GT(half, 1);
  EXPECT_LT(half, 1000);

  // The member ends and a second one follows, as a rotation appends it.
  append(path, first.substr(first.size() / 2) + rest);
  session.send(kEnd);
  ASSERT_TRUE(session.wait_until([&] { return status_line(session) == 2999 - 23; }))
      << session.text();
  session.settle();
  EXPECT_EQ(trimmed_row(session, 24).substr(0, 10), "line 2999 ");
  EXPECT_TRUE(quit_from_viewer(session));
}

// The first pass decodes on a thread of its own; where the system refuses
// every thread, the reads decode the text themselves, and it views the same.
TEST(Compressed, AGzipFileViewsWhereNoThreadMayStart) {
  ScratchDir dir;
  const std::optional<PtyOptions> options = hostile::without_threads(dir.path());
  if (!options) GTEST_SKIP() << "running as root without setpriv: no ordinary user to run blv as";
  dir.write("big", log_lines(1, 19999));
  gzip_of(dir, "big", "big.gz");
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod((dir.path() + "/big.gz").c_str(), 0644), 0);
  PtySession session(*options);
  ASSERT_TRUE(at_prompt(session)) << session.text();
  ASSERT_TRUE(view(session, "big.gz")) << session.text();
  session.send(kEnd);
  ASSERT_TRUE(session.wait_until([&] { return status_line(session) == 19999 - 23; }))
      << session.text();
  session.send(kHome);
  ASSERT_TRUE(session.wait_until([&] { return status_line(session) == 1; })) << session.text();
  session.send("s");
  ASSERT_TRUE(session.wait_for_text("Search for: ")) << session.text();
  session.send("line 19998 \r");
  ASSERT_TRUE(session.wait_for_text("Case Sensitive (Y/N)")) << session.text();
  session.send("y");
  ASSERT_TRUE(session.wait_until([&] { return status_line(session) == 19998; })) << session.text();
  EXPECT_TRUE(quit_from_viewer(session));
}

}  // namespace
}  // namespace blv::testing
