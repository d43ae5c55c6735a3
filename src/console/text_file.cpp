// File number 1: finding and opening the entry a typed name stands for, and
// reading it with pread at any offset. Nothing is mapped and nothing is
// cached, so a file that grows, shrinks or vanishes while it is viewed reads
// as what is there now.

#include "console/text_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <span>
#include <vector>

#include "console/entries.hpp"
#include "console/error.hpp"

namespace blv::console {
namespace {

std::unique_ptr<TextFile>& file_one() {
  static std::unique_ptr<TextFile> file;
  return file;
}

TextFile& open_or_stop() {
  if (!file_one()) error_stop(message::kBadFileNameOrNumber);
  return *file_one();
}

[[noreturn]] void open_failed(int error) {
  switch (error) {
    case ENOENT:
      error_stop(message::kFileNotFound);
    case ENOTDIR:
      error_stop(message::kPathNotFound);
    case EACCES:
    case EPERM:
      error_stop(message::kPermissionDenied);
    case EMFILE:
    case ENFILE:
      error_stop(message::kTooManyFiles);
    case EIO:
      error_stop(message::kDiskMediaError);
    case ENAMETOOLONG:
      // A whole path past what the system takes: Linux refuses the name.
      error_stop(message::kBadFileName);
    default:
      error_stop(message::kPathFileAccessError);
  }
}

// The path of the entry that name stands for, or an error stop. The name is a
// name, not a pattern: a '*' or '?' in it is a character like any other.
std::string resolve(std::string_view name) {
  if (name.empty()) error_stop(message::kBadFileNameOrNumber);
  const entries::NamePath path = entries::split_name(name);
  entries::check_parts(path, true);
  const entries::DirectoryLookup directory = entries::find_directory(path);
  if (directory.resolved < path.directories.size()) {
    if (directory.error != 0) open_failed(directory.error);
    error_stop(message::kPathNotFound);
  }
  std::string entry = entries::find_entry(directory.path, path.name);
  if (entry.empty()) entry = path.name;
  std::string full = directory.path + entry;
  return full.empty() ? std::string(".") : full;
}

[[noreturn]] void read_failed(int error) {
  error_stop(error == EIO ? message::kDiskMediaError : message::kPathFileAccessError);
}

// Reads until buffer is full or the file ends; error is the errno of a read
// that failed (0 when none did), with the bytes read before it counted.
std::size_t read_fully(int fd, std::int64_t offset, std::span<char> buffer, int& error) {
  error = 0;
  std::size_t total = 0;
  while (total < buffer.size()) {
    const ssize_t got = ::pread(fd, buffer.data() + total, buffer.size() - total,
                                static_cast<off_t>(offset) + static_cast<off_t>(total));
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    total += static_cast<std::size_t>(got);
  }
  return total;
}

// Some files of the kernel's take only reads aligned to their records
// (/proc/self/pagemap: 8 bytes, its offset and its count); they are read
// through a buffer aligned to the page.
std::size_t read_aligned(int fd, std::int64_t offset, std::span<char> buffer) {
  constexpr std::int64_t kAlign = 4096;
  const std::int64_t begin = offset / kAlign * kAlign;
  const std::int64_t end =
      (offset + static_cast<std::int64_t>(buffer.size()) + kAlign - 1) / kAlign * kAlign;
  std::vector<char> aligned(static_cast<std::size_t>(end - begin));
  int error = 0;
  const std::size_t got = read_fully(fd, begin, aligned, error);
  if (error != 0) read_failed(error);
  const auto skip = static_cast<std::size_t>(offset - begin);
  if (got <= skip) return 0;
  const std::size_t count = std::min(buffer.size(), got - skip);
  std::copy_n(aligned.begin() + static_cast<std::ptrdiff_t>(skip), count, buffer.begin());
  return count;
}

}  // namespace

TextFile::TextFile(std::string_view name) {
  const std::string path = resolve(name);
  // Refused before it is opened: opening a FIFO or a device may block or act.
  int error = 0;
  const entries::Kind kind = entries::kind_of(path, error);
  if (kind != entries::Kind::kRegular && kind != entries::Kind::kMissing) {
    error_stop(message::kPathFileAccessError);
  }
  fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd_ < 0) open_failed(errno);
  // The entry may have been replaced between the look and the open.
  struct stat status {};
  if (::fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    error_stop(message::kPathFileAccessError);
  }
}

TextFile::~TextFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::size_t TextFile::read_at(std::int64_t offset, std::span<char> buffer) const {
  int error = 0;
  const std::size_t total = read_fully(fd_, offset, buffer, error);
  if (error == EINVAL) {
    return total +
           read_aligned(fd_, offset + static_cast<std::int64_t>(total), buffer.subspan(total));
  }
  if (error != 0) read_failed(error);
  return total;
}

std::int64_t TextFile::length() const {
  struct stat status {};
  if (::fstat(fd_, &status) != 0) error_stop(message::kDiskMediaError);
  return static_cast<std::int64_t>(status.st_size);
}

void open_text(std::string_view name) {
  if (file_one()) error_stop(message::kFileAlreadyOpen);
  file_one() = std::make_unique<TextFile>(name);
}

void close_text() {
  file_one().reset();
}

TextFile& open_file() {
  return open_or_stop();
}

}  // namespace blv::console
