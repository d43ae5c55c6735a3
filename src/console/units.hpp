#pragma once
// Counts that must not be mixed up: columns of the screen (cells), bytes of a
// text and lines of a file. Each is its own type, built implicitly from a
// plain number (so a literal reads as it is) but never turned back into one,
// nor into another count, without saying so: a byte offset cannot slip into a
// column, the mistake that a text whose characters take several bytes makes
// easy.

#include <compare>
#include <cstdint>
#include <ostream>

namespace blv::console {

template <typename Tag>
class Count {
 public:
  constexpr Count() = default;
  constexpr Count(std::int64_t value) : value_(value) {}  // NOLINT(google-explicit-constructor)

  [[nodiscard]] constexpr std::int64_t value() const { return value_; }
  [[nodiscard]] constexpr explicit operator std::int64_t() const { return value_; }

  friend constexpr auto operator<=>(Count, Count) = default;
  friend constexpr bool operator==(Count, Count) = default;
  friend constexpr Count operator+(Count a, Count b) { return Count(a.value_ + b.value_); }
  friend constexpr Count operator-(Count a, Count b) { return Count(a.value_ - b.value_); }
  constexpr Count& operator+=(Count other) {
    value_ += other.value_;
    return *this;
  }
  constexpr Count& operator-=(Count other) {
    value_ -= other.value_;
    return *this;
  }
  constexpr Count& operator++() {
    ++value_;
    return *this;
  }
  constexpr Count& operator--() {
    --value_;
    return *this;
  }
  friend std::ostream& operator<<(std::ostream& out, Count count) { return out << count.value_; }

 private:
  std::int64_t value_ = 0;
};

// Screen columns: one for each cell a text takes, so two for a wide character.
using ColumnCount = Count<struct ColumnTag>;
// Bytes of a text or a file.
using ByteCount = Count<struct ByteTag>;

}  // namespace blv::console
