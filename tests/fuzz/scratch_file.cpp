// The scratch file of the file-reading fuzz targets: one per process, in a
// directory of its own so that parallel fuzzers never share it, rewritten in
// place for every input because creating a file per input would dominate.

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_support.hpp"

namespace blv::testing {
namespace {

class ScratchFile {
 public:
  ScratchFile() {
    std::string pattern = "/tmp/blv-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) fail("cannot make the scratch directory");
    directory_ = pattern;
    // Typed names are capitals; the file is named so that it is found as typed.
    path_ = directory_ + "/INPUT.TXT";
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd_ < 0) fail("cannot make the scratch file");
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  ~ScratchFile() {
    ::close(fd_);
    ::unlink(path_.c_str());
    ::rmdir(directory_.c_str());
  }

  const std::string& write(std::string_view bytes) {
    if (::ftruncate(fd_, 0) != 0) fail("cannot truncate the scratch file");
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n =
          ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
      if (n <= 0) fail("cannot write the scratch file");
      done += static_cast<std::size_t>(n);
    }
    return path_;
  }

 private:
  std::string directory_;
  std::string path_;
  int fd_ = -1;
};

}  // namespace

const std::string& write_scratch_file(std::string_view bytes) {
  static ScratchFile file;
  return file.write(bytes);
}

}  // namespace blv::testing
