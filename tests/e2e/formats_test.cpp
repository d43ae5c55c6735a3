// bzip2, xz and zstd logs as a user meets them, made at test time with the
// formats' own tools: each file's tour gives the screens of its decompressed
// copy viewed as a plain file, in every layout the tools write (several
// blocks or one, several streams or frames, no text at all); data cut off or
// damaged shows the text before it and says so; a plain text with such a
// name is read as its bytes; and a file still being written is read on at
// the end.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <ostream>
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

// Kernel-log lines numbered from first, ERROR in every 41st, a colour code
// in every 13th, a form feed in every 60th, lines ending in ending.
std::string kernel_lines(int first, int last, std::string_view ending = "\n") {
  std::string text;
  for (int n = first; n <= last; ++n) {
    text += "line " + std::to_string(n) + " kernel: [" + std::to_string(n * 7) + ".5] usb 1-1";
    if (n % 41 == 0) text += " ERROR reset";
    if (n % 13 == 0) text += " `4Fred`07 back";
    if (n % 60 == 0) text += "\x0c";
    text += std::string(static_cast<std::size_t>(n % 70), '-');
    text += ending;
  }
  return text;
}

// Runs command in dir (a shell line) and returns the bytes of file out there.
std::string made(const ScratchDir& dir, const std::string& command, const std::string& out) {
  const std::string line = "cd '" + dir.path() + "' && " + command;
  EXPECT_EQ(std::system(line.c_str()), 0) << line;
  std::ifstream in(dir.path() + "/" + out, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

constexpr std::string_view kStopsShort = "The compressed data stops short";
constexpr std::string_view kDamaged = "The compressed data is damaged";

struct Layout {
  const char* name;     // the compressed file
  const char* command;  // makes it from a (and b)
  const char* plain;    // its text as a plain file
};

void PrintTo(const Layout& layout, std::ostream* out) {
  *out << layout.name;
}

const Layout kLayouts[] = {
    // bzip2 -1 makes blocks of 100 KB, so the 600 KB text is several.
    {"kern.2.bz2", "bzip2 -1c a > kern.2.bz2", "a.log"},
    {"joined.bz2", "bzip2 -c a > joined.bz2 && bzip2 -c b >> joined.bz2", "ab.log"},
    {"blocks.xz", "xz -T2 --block-size=64KiB -c a > blocks.xz", "a.log"},
    {"one.xz", "xz -c a > one.xz", "a.log"},
    {"joined.xz", "xz -c a > joined.xz && xz -c b >> joined.xz", "ab.log"},
    {"one.zst", "zstd -q -c a > one.zst", "a.log"},
    {"frames.zst", "zstd -q -c a > frames.zst && zstd -q -c b >> frames.zst", "ab.log"},
    {"empty.bz2", "bzip2 -c e > empty.bz2", "e.log"},
    {"empty.xz", "xz -c e > empty.xz", "e.log"},
    {"empty.zst", "zstd -q -c e > empty.zst", "e.log"},
};

class FormatTours : public ::testing::TestWithParam<Layout> {};

TEST_P(FormatTours, TheTourIsThatOfItsText) {
  ScratchDir dir;
  dir.write("a", kernel_lines(1, 6000));
  dir.write("b", kernel_lines(6001, 7000, "\r\n"));
  dir.write("a.log", kernel_lines(1, 6000));
  dir.write("ab.log", kernel_lines(1, 6000) + kernel_lines(6001, 7000, "\r\n"));
  dir.write("e", "");
  dir.write("e.log", "");
  made(dir, GetParam().command, GetParam().name);
  expect_same_tour(dir.path(), GetParam().name, GetParam().plain);
}

INSTANTIATE_TEST_SUITE_P(Layouts, FormatTours, ::testing::ValuesIn(kLayouts),
                         [](const auto& param_info) {
                           std::string name = param_info.param.name;
                           for (char& c : name) c = c == '.' ? '_' : c;
                           return name;
                         });

TEST(Formats, CutOffOrDamagedDataShowsTheTextBeforeItAndSaysSo) {
  ScratchDir dir;
  dir.write("app", kernel_lines(1, 20000));
  struct Case {
    const char* name;
    const char* command;
    bool cut;  // cut in half, else 16 bytes flipped in the middle
  };
  const Case cases[] = {
      {"cut.bz2", "bzip2 -1c app > cut.bz2", true},
      {"flipped.bz2", "bzip2 -1c app > flipped.bz2", false},
      {"cut.xz", "xz -c app > cut.xz", true},
      {"flipped.xz", "xz -T2 --block-size=64KiB -c app > flipped.xz", false},
      {"cut.zst", "zstd -q -c app > cut.zst", true},
      {"flipped.zst", "zstd -q -c app > flipped.zst", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = made(dir, c.command, c.name);
    if (c.cut) {
      bytes.resize(bytes.size() / 2);
    } else {
      for (std::size_t k = bytes.size() / 2; k < bytes.size() / 2 + 16; ++k) bytes[k] ^= 0x5a;
    }
    dir.write(c.name, bytes);
    const std::string_view message = c.cut ? kStopsShort : kDamaged;
    PtySession session(blv_options(dir.path()));
    ASSERT_TRUE(at_prompt(session)) << session.text();
    ASSERT_TRUE(view(session, c.name)) << session.text();
    ASSERT_TRUE(session.wait_for_text(message)) << session.text();
    ASSERT_TRUE(session.wait_until([&] {
      return session.row(1).find(message) == std::string::npos;
    })) << session.text();
    session.settle();
    EXPECT_EQ(trimmed_row(session, 1).substr(0, 7), "line 1 ");
    session.send(kEnd);
    ASSERT_TRUE(session.wait_until([&] { return status_line(session) > 1000; })) << session.text();
    session.settle();
    EXPECT_EQ(trimmed_row(session, 1).substr(0, 5), "line ") << session.text();
    EXPECT_LT(status_line(session), 20000);
    EXPECT_TRUE(quit_from_viewer(session));
  }
}

TEST(Formats, PlainTextNamedAsCompressedIsReadAsItsBytes) {
  ScratchDir dir;
  const std::string text = kernel_lines(1, 300);
  struct Case {
    std::string_view name;
    std::string bytes;
  };
  const Case cases[] = {
      {"a bzip2 header, then text", "BZh91AY&SY" + text},
      {"an xz header's magic, then text", std::string("\xFD"
                                                      "7zXZ\0",
                                                      6) +
                                              text},
      {"a zstd frame's magic, then text", "\x28\xB5\x2F\xFD" + text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("look.xz", c.bytes);
    dir.write("look.log", c.bytes);
    expect_same_tour(dir.path(), "look.xz", "look.log");
  }
}

TEST(Formats, AnXzFileStillBeingWrittenIsReadOnAtTheEnd) {
  ScratchDir dir;
  dir.write("all", kernel_lines(1, 3000));
  const std::string whole = made(dir, "xz -T2 --block-size=32KiB -c all > whole.xz", "whole.xz");
  const std::string path = dir.write("growing.xz", whole.substr(0, whole.size() / 3));
  PtySession session(blv_options(dir.path()));
  ASSERT_TRUE(at_prompt(session)) << session.text();
  ASSERT_TRUE(view(session, "growing.xz")) << session.text();
  ASSERT_TRUE(session.wait_for_text(kStopsShort)) << session.text();
  ASSERT_TRUE(
      session.wait_until([&] { return session.row(1).find(kStopsShort) == std::string::npos; }));
  session.send(kEnd);
  session.settle();
  const long part = status_line(session);
  EXPECT_GT(part, 1);
  EXPECT_LT(part, 3000);

  std::ofstream(path, std::ios::binary | std::ios::app) << whole.substr(whole.size() / 3);
  session.send(kEnd);
  ASSERT_TRUE(session.wait_until([&] { return status_line(session) == 3000 - 23; }))
      << session.text();
  session.settle();
  EXPECT_EQ(trimmed_row(session, 24).substr(0, 10), "line 3000 ");
  EXPECT_TRUE(quit_from_viewer(session));
}

}  // namespace
}  // namespace blv::testing
