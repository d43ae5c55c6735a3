// Cases that are data: each folder under data/cases holds files/ (copied into
// a scratch directory that blv starts in), a script of steps, and the screens
// the script expects, so a new case needs no code.
//
// Script lines ('#' starts a comment):
//   args WORD...      blv's arguments (before the first send)
//   env NAME=value    added to blv's environment (before the first send)
//   send KEYS         typed; <Enter> <Esc> <BS> <Up> <Down> <Left> <Right>
//                     <Home> <End> <PgUp> <PgDn> <F1> <AltJ> name keys
//   wait TEXT         until TEXT stands anywhere on the screen
//   screen FILE       until the 25 rows equal FILE's 25 lines (trailing
//                     blanks ignored; a line "~" is not compared)
//   exit STATUS       until blv ends with STATUS and the terminal is as before

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/blv_run.hpp"
#include "e2e/harness.hpp"

namespace blv::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kRows = 25;

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> words_of(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// The bytes of KEYS, with the named keys of the script turned into what an xterm sends.
std::string keys_of(const std::string& text) {
  static const std::map<std::string, std::string_view, std::less<>> kNamed = {
      {"Enter", kEnter},   {"Esc", kEsc},     {"BS", kBackspace}, {"Up", kUp},   {"Down", kDown},
      {"Left", kLeft},     {"Right", kRight}, {"Home", kHome},    {"End", kEnd}, {"PgUp", kPageUp},
      {"PgDn", kPageDown}, {"F1", kF1},       {"AltJ", kAltJ}};
  std::string bytes;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t close = text.find('>', at);
    if (text[at] == '<' && close != std::string::npos) {
      const auto named = kNamed.find(std::string_view(text).substr(at + 1, close - at - 1));
      if (named != kNamed.end()) {
        bytes += named->second;
        at = close + 1;
        continue;
      }
    }
    bytes += text[at++];
  }
  return bytes;
}

std::string trimmed(std::string text) {
  const std::size_t end = text.find_last_not_of(' ');
  text.erase(end == std::string::npos ? 0 : end + 1);
  return text;
}

bool screen_matches(const PtySession& session, const std::vector<std::string>& expected) {
  for (int r = 1; r <= kRows; ++r) {
    const std::string& want = expected[static_cast<std::size_t>(r - 1)];
    if (want != "~" && trimmed_row(session, r) != trimmed(want)) return false;
  }
  return true;
}

std::string screen_difference(const PtySession& session, const std::vector<std::string>& expected) {
  std::string report;
  for (int r = 1; r <= kRows; ++r) {
    const std::string& want = expected[static_cast<std::size_t>(r - 1)];
    const std::string got = trimmed_row(session, r);
    if (want == "~" || got == trimmed(want)) continue;
    report += "row " + std::to_string(r) + "\n  want: " + trimmed(want) + "\n  got:  " + got + "\n";
  }
  return report;
}

void run_case(const fs::path& folder) {
  ScratchDir scratch;
  if (fs::exists(folder / "files")) {
    fs::copy(folder / "files", scratch.path(), fs::copy_options::recursive);
  }
  std::vector<std::string> arguments;
  std::vector<std::string> environment;
  std::unique_ptr<PtySession> session;
  const std::vector<std::string> script = lines_of(read_all(folder / "script"));
  ASSERT_FALSE(script.empty()) << "no script in " << folder;
  for (std::size_t number = 0; number < script.size(); ++number) {
    const std::string& line = script[number];
    if (line.empty() || line[0] == '#') continue;
    SCOPED_TRACE("script line " + std::to_string(number + 1) + ": " + line);
    const std::size_t space = line.find(' ');
    const std::string verb = line.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    if (verb == "args" || verb == "env") {
      ASSERT_EQ(session, nullptr) << verb << " after the start";
      auto& list = verb == "args" ? arguments : environment;
      for (std::string& word : words_of(rest)) list.push_back(std::move(word));
      continue;
    }
    if (!session) {
      session = std::make_unique<PtySession>(blv_options(scratch.path(), arguments, environment));
    }
    if (verb == "send") {
      session->send(keys_of(rest));
    } else if (verb == "wait") {
      ASSERT_TRUE(session->wait_for_text(rest)) << session->text();
    } else if (verb == "screen") {
      const std::vector<std::string> expected = lines_of(read_all(folder / rest));
      ASSERT_EQ(expected.size(), static_cast<std::size_t>(kRows)) << rest;
      if (!session->wait_until([&] { return screen_matches(*session, expected); })) {
        ADD_FAILURE() << screen_difference(*session, expected);
        return;
      }
    } else if (verb == "exit") {
      EXPECT_EQ(session->wait_exit(), std::stoi(rest)) << session->text();
      EXPECT_TRUE(same_modes(session->modes(), session->initial_modes()));
      EXPECT_FALSE(session->alternate_screen());
    } else {
      FAIL() << "unknown step " << verb;
    }
  }
}

TEST(Cases, EveryCaseFolder) {
  const fs::path root = fs::path(BLV_E2E_DATA) / "cases";
  std::vector<fs::path> folders;
  for (const fs::directory_entry& entry : fs::directory_iterator(root)) {
    if (entry.is_directory()) folders.push_back(entry.path());
  }
  std::sort(folders.begin(), folders.end());
  ASSERT_FALSE(folders.empty());
  for (const fs::path& folder : folders) {
    SCOPED_TRACE(folder.filename().string());
    run_case(folder);
  }
}

}  // namespace
}  // namespace blv::testing
