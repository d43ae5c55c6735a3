// The error stop's exception and the texts its report is made of.

#include "console/error.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "console/directory.hpp"
#include "console/system.hpp"
#include "console/text_file.hpp"

namespace blv::console {
namespace {

// XXXX:XXXX in capital hexadecimal digits.
bool is_address(const std::string& text) {
  // The size is tested first, so text[4] is read only when it exists.
  if (text.size() != 9 || text[4] != ':') return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i != 4 && !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// Returns a copy of the stop that call raises, so a test can examine it after the handler has
// ended. A call that returns normally fails the test but still yields a placeholder, because
// ADD_FAILURE does not leave the function.
ErrorStop caught(const std::function<void()>& call) {
  try {
    call();
  } catch (const ErrorStop& stop) {
    return stop;
  }
  ADD_FAILURE() << "no error stop";
  return ErrorStop("none", CallSite::here());
}

TEST(ErrorStop, CarriesTheMessageAndTheCallSite) {
  // The + 1 stands for the very next line, so the error_stop call must stay directly below, with
  // nothing put in between.
  const unsigned line = CallSite::here().line() + 1;
  const ErrorStop stop = caught([] { error_stop(message::kOutOfMemory); });
  EXPECT_STREQ(stop.what(), "Out of memory");
  EXPECT_EQ(stop.where().line(), line);
  EXPECT_EQ(stop.module_name(), "ERROR_TE");
}

TEST(ErrorStop, ModuleIsTheFailingFilesStemInEightCharacters) {
  struct Case {
    std::string_view name;
    std::function<void()> call;
    std::string module;
  };
  // The module is the file that raises the stop, not the caller: open_text is refused in entries,
  // whose seven letters get one blank. The 256-byte name is one over the limit for a part.
  const Case cases[] = {
      {"cut to eight", [] { (void)open_file(); }, "TEXT_FIL"},
      {"exactly eight", [] { (void)next_match(); }, "DIRECTOR"},
      {"blank-filled", [] { open_text(std::string(256, 'x')); }, "ENTRIES "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(caught(c.call).module_name(), c.module);
  }
}

TEST(ErrorStop, AddressIsStablePerCallSite) {
  // One lambda called twice gives one call site; the third stop has the same message from another
  // place, so only the site can change the address.
  const auto stop_here = [] { error_stop(message::kDiskNotReady); };
  const ErrorStop first = caught(stop_here);
  const ErrorStop again = caught(stop_here);
  const ErrorStop elsewhere = caught([] { error_stop(message::kDiskNotReady); });
  EXPECT_TRUE(is_address(first.address())) << first.address();
  EXPECT_EQ(first.address(), again.address());
  EXPECT_NE(first.address(), elsewhere.address());
}

TEST(ErrorStop, ReportIsOneLineBetweenNewLines) {
  const ErrorStop stop = caught([] { (void)open_file(); });
  EXPECT_EQ(stop.report(),
            "\nBad file name or number in module TEXT_FIL at address " + stop.address() + "\n");
}

}  // namespace
}  // namespace blv::console
