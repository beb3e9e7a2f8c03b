/*
 * Opens run-folder inputs and loads small ones whole into memory. read_text gets its descriptor
 * from open_regular, which throws unless the file is regular, then reads in 64 KiB chunks until
 * end of file.
 */
#include "runfolder/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/errors.h"

namespace runfolder {

using base::file_error;

int open_regular(const std::filesystem::path& file, const std::string& name) {
  // O_NONBLOCK keeps the open itself from waiting on a pipe; it is cleared
  // once the file is known to be regular.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw file_error(name, std::string("cannot open for reading: ") + std::strerror(errno));
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // The zeroed st makes this false when fstat itself failed, so that case is reported as not a
    // regular file.
    const bool dir = S_ISDIR(st.st_mode);
    ::close(fd);
    throw file_error(name, dir ? "is a directory, not a file" : "is not a regular file");
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

std::string read_text(const std::filesystem::path& file, const std::string& name, std::size_t max_bytes,
                      const std::string& what) {
  // Closes the descriptor on every way out, the throws in the loop included.
  struct closer {
    int fd;
    ~closer() { ::close(fd); }
  } in{open_regular(file, name)};
  std::string text;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(in.fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      throw file_error(name, std::string("read error: ") + std::strerror(errno));
    }
    // Tested before appending, so text never exceeds max_bytes; a file of exactly that size
    // passes.
    if (text.size() + std::size_t(n) > max_bytes)
      throw file_error(name, "larger than " + std::to_string(max_bytes >> 20) + " MiB: not " + what);
    text.append(buf, std::size_t(n));
  }
  return text;
}

}  // namespace runfolder
