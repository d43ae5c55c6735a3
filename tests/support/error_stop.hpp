#pragma once
// The tests' way to look at an error stop: run the call and take the message
// it ended with.

#include <functional>
#include <string>

#include "console/error.hpp"

namespace blv::testing {

// The message of the error stop that call ends with, or "" when it returns.
inline std::string stop_message(const std::function<void()>& call) {
  try {
    call();
  } catch (const console::ErrorStop& stop) {
    return stop.what();
  }
  return {};
}

}  // namespace blv::testing
