// Idle cost: in every screen that waits for the user, blv sleeps in the
// kernel. Over a stretch of idling the test reads the process's processor
// time, its wakeups and the bytes it wrote, prints them, and holds them to
// generous bounds: a screen that changes nothing writes nothing, and only the
// help box, whose bars turn about 18 times a second, has work to do.

#include <gtest/gtest.h>
#include <signal.h>

#include <iostream>
#include <string>
#include <string_view>

#include "e2e/blv_run.hpp"
#include "e2e/harness.hpp"
#include "e2e/hostile_support.hpp"

namespace blv::testing {
namespace {

constexpr double kIdleSeconds = 2.0;

enum class Where { kSelection, kOffers, kViewer, kHelp, kSearchPrompt, kCaseQuestion };

bool reach(PtySession& session, Where where) {
  if (!hostile::at_prompt(session)) return false;
  if (where == Where::kSelection) return true;
  if (where == Where::kOffers) {
    session.send("L\r");
    return session.wait_for_text("Do you mean : LINES.LOG  (Y/n)");
  }
  if (!hostile::view(session, "LINES.LOG") || !session.wait_for_text("line 24")) return false;
  switch (where) {
    case Where::kViewer:
      return true;
    case Where::kHelp:
      session.send("?");
      return session.wait_for_text("Avialible command keys are;");
    case Where::kSearchPrompt:
      session.send("s");
      return session.wait_for_text("Search for: ");
    default:
      session.send("s");
      if (!session.wait_for_text("Search for: ")) return false;
      session.send("line\r");
      return session.wait_for_text("Case Sensitive (Y/N)");
  }
}

TEST(Idle, WaitingScreensSleep) {
  struct Case {
    std::string_view name;
    Where where;
    double cpu_ms_per_second;  // bound
    bool writes;               // the screen moves while it waits
  };
  const Case cases[] = {
      {"selection prompt", Where::kSelection, 20, false},
      {"offers", Where::kOffers, 20, false},
      {"viewer", Where::kViewer, 20, false},
      {"help box", Where::kHelp, 50, true},
      {"search prompt", Where::kSearchPrompt, 20, false},
      {"case question", Where::kCaseQuestion, 20, false},
  };
  ScratchDir dir;
  dir.write("lines.log", numbered_lines("line", 100, "\n"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtySession session(blv_options(dir.path()));
    ASSERT_TRUE(reach(session, c.where)) << session.text();
    hostile::keep_reading(session, 0.3);
    const hostile::ProcessFigures before = hostile::figures_of(session.pid());
    const std::size_t bytes_before = session.output().size();
    // Reads the terminal all the while, so the program is never held up by it.
    hostile::keep_reading(session, kIdleSeconds);
    const hostile::ProcessFigures after = hostile::figures_of(session.pid());
    const double cpu_ms = (after.cpu_seconds - before.cpu_seconds) * 1000 / kIdleSeconds;
    const double wakeups = static_cast<double>(after.wakeups - before.wakeups) / kIdleSeconds;
    const double bytes = static_cast<double>(session.output().size() - bytes_before) / kIdleSeconds;
    std::cout << "[ idle    ] " << c.name << ": " << cpu_ms << " ms CPU/s, " << wakeups
              << " wakeups/s, " << bytes << " bytes/s\n";
    const std::string key(c.name);
    ::testing::Test::RecordProperty(key + " cpu_ms_per_s", std::to_string(cpu_ms));
    ::testing::Test::RecordProperty(key + " wakeups_per_s", std::to_string(wakeups));
    EXPECT_LE(cpu_ms, c.cpu_ms_per_second);
    if (c.writes) {
      EXPECT_GT(bytes, 0);
      EXPECT_LT(wakeups, 100);  // a timer's pace, not a spin
    } else {
      EXPECT_EQ(bytes, 0);
      EXPECT_LT(wakeups, 5);
    }
    session.signal(SIGTERM);
    EXPECT_TRUE(hostile::ended_cleanly(session, -SIGTERM));
  }
}

}  // namespace
}  // namespace blv::testing
