#pragma once
// A scripted tour of the viewer over one file, the screens it passes through
// kept as text and colours: the first page, Page Down, End, Home, Right, a
// search, N, a search that finds nothing (its message and the screen after).
// Two files that hold the same text give the same screens, whatever form the
// text takes on disk, so a compressed file's tour is held to that of its
// decompressed copy viewed as a plain file.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "e2e/blv_run.hpp"
#include "e2e/harness.hpp"
#include "e2e/hostile_support.hpp"

namespace blv::testing {

struct TourTexts {
  std::string found = "ERROR";  // a text some lines hold
  std::string missing = "NOWHERE-IN-THE-TEXT";
};

// The screen's rows and, for each row, its colours cell by cell.
[[nodiscard]] inline std::string screen_of(const PtySession& session) {
  std::string screen = session.text();
  for (int row = 1; row <= 25; ++row) {
    screen += "\n";
    for (int column = 1; column <= 80; ++column) {
      const ScreenCell cell = session.cell(row, column);
      screen += static_cast<char>('A' + (cell.foreground + 2) % 26);
      screen += static_cast<char>('a' + (cell.background + 2) % 26);
    }
  }
  return screen;
}

// The tour's screens over name in directory (blv started there); fails the
// test when a step does not come about.
[[nodiscard]] inline std::vector<std::string> tour_screens(const std::string& directory,
                                                           std::string_view name,
                                                           const TourTexts& texts = {}) {
  std::vector<std::string> screens;
  PtySession session(blv_options(directory));
  if (!hostile::at_prompt(session)) {
    ADD_FAILURE() << "no prompt\n" << session.text();
    return screens;
  }
  if (!hostile::view(session, name)) {
    ADD_FAILURE() << "no viewer for " << name << "\n" << session.text();
    return screens;
  }
  session.settle();
  screens.push_back(screen_of(session));
  for (const std::string_view key : {kPageDown, kEnd, kHome, kRight}) {
    session.send(key);
    session.settle();
    screens.push_back(screen_of(session));
  }
  EXPECT_TRUE(hostile::search(session, texts.found)) << session.text();
  screens.push_back(screen_of(session));
  session.send("n");
  session.settle();
  screens.push_back(screen_of(session));
  // The not-found message stands for 1.5 seconds, then the view comes back.
  session.send("s");
  EXPECT_TRUE(session.wait_for_text("Search for: ")) << session.text();
  for (int n = 0; n < 60; ++n) session.send(kBackspace);
  session.send(texts.missing + "\r");
  EXPECT_TRUE(session.wait_for_text("Case Sensitive (Y/N)")) << session.text();
  session.send("y");
  EXPECT_TRUE(session.wait_for_text("\"" + texts.missing + "\" not found...")) << session.text();
  screens.push_back(screen_of(session));
  EXPECT_TRUE(session.wait_until([&] {
    return session.row(1).find("not found") == std::string::npos;
  })) << session.text();
  session.settle();
  screens.push_back(screen_of(session));
  EXPECT_TRUE(hostile::quit_from_viewer(session));
  return screens;
}

// The tours over two files are the same, screen by screen.
inline void expect_same_tour(const std::string& directory, std::string_view name,
                             std::string_view plain_name, const TourTexts& texts = {}) {
  const std::vector<std::string> got = tour_screens(directory, name, texts);
  const std::vector<std::string> want = tour_screens(directory, plain_name, texts);
  ASSERT_EQ(got.size(), want.size());
  static constexpr std::string_view kSteps[] = {"first page", "Page Down", "End",
                                                "Home",       "Right",     "search",
                                                "N",          "not found", "after not found"};
  for (std::size_t k = 0; k < got.size(); ++k) {
    EXPECT_EQ(got[k], want[k]) << "after " << kSteps[k] << " over " << name;
  }
}

}  // namespace blv::testing
