// Outputs that cannot be written: a full device in place of a grid file, a
// name that cannot be created, a read-only folder, and a standard output that
// fails.  The run ends with status 2 and a diagnostic naming the file, and the
// files completed before keep the content a clean run gives them.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>

#include "tests/test_support.h"

namespace {

using testing_support::outcome;
using testing_support::read_file;
using testing_support::run_in;
using testing_support::scratch_dir;

constexpr int last_step = 10;  // outputs: topo, height.t-0000, height.t-0010, height-max

const std::string faults = testing_support::control({"38.5 143.5 8000 190 14 90 60000 50000 4 0"});

void write_inputs(const scratch_dir& dir) {
  testing_support::write_topo(dir.path());
  testing_support::write_text(dir / "cntl.txt", faults);
}

class WriteFailure : public ::testing::Test {
 protected:
  // The files of a clean run, once for the suite.
  static void SetUpTestSuite() {
    scratch_dir dir;
    write_inputs(dir);
    clean_ = new outcome(run_in(dir.path(), last_step));
    files_ = new std::map<std::string, std::string>;
    for (const char* n : {"topo.dat", "height.t-0000.dat", "height.t-0010.dat", "height-max.dat"})
      (*files_)[n] = read_file(dir / n);
  }
  static void TearDownTestSuite() {
    delete clean_;
    delete files_;
  }
  static outcome* clean_;
  static std::map<std::string, std::string>* files_;
};

outcome* WriteFailure::clean_ = nullptr;
std::map<std::string, std::string>* WriteFailure::files_ = nullptr;

enum class blocker {
  dev_full,    // a symbolic link to /dev/full: opens, every write fails
  directory,   // a directory of that name: cannot be opened for writing
  below_file,  // a link to a path below a regular file: cannot be created
};

struct failure_case {
  const char* name;
  const char* file;
  blocker how;
  const char* reason;
  std::vector<const char*> kept;  // completed earlier: same bytes as a clean run
  std::vector<const char*> absent;
};

TEST_F(WriteFailure, EndsWithStatusTwoNamingTheFile) {
  ASSERT_EQ(clean_->status, 0) << clean_->err;
  const failure_case cases[] = {
      {"topo_full", "topo.dat", blocker::dev_full, "No space left on device", {},
       {"height.t-0010.dat", "height-max.dat"}},
      {"initial_full", "height.t-0000.dat", blocker::dev_full, "No space left on device", {"topo.dat"},
       {"height.t-0010.dat", "height-max.dat"}},
      {"maximum_full", "height-max.dat", blocker::dev_full, "No space left on device",
       {"topo.dat", "height.t-0000.dat", "height.t-0010.dat"}, {}},
      {"snapshot_directory", "height.t-0010.dat", blocker::directory, "Is a directory",
       {"topo.dat", "height.t-0000.dat"}, {"height-max.dat"}},
      {"topo_not_creatable", "topo.dat", blocker::below_file, "Not a directory", {},
       {"height.t-0010.dat", "height-max.dat"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_dir dir;
    write_inputs(dir);
    switch (c.how) {
      case blocker::dev_full: std::filesystem::create_symlink("/dev/full", dir / c.file); break;
      case blocker::directory: std::filesystem::create_directory(dir / c.file); break;
      case blocker::below_file:
        std::filesystem::create_symlink(dir / "cntl.txt" / c.file, dir / c.file);
        break;
    }
    const outcome o = run_in(dir.path(), last_step);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err.rfind(std::string("tsunami: ") + c.file + ": ", 0), 0u) << o.err;
    EXPECT_NE(o.err.find(c.reason), std::string::npos) << o.err;
    // The console up to the failure is the clean run's.
    EXPECT_EQ(clean_->out.substr(0, o.out.size()), o.out);
    for (const char* k : c.kept) EXPECT_EQ(read_file(dir / k), files_->at(k)) << k;
    for (const char* a : c.absent) EXPECT_FALSE(std::filesystem::exists(dir / a)) << a;
    // The inputs are untouched.
    EXPECT_EQ(read_file(dir / "cntl.txt"), faults);
  }
}

TEST_F(WriteFailure, ReadOnlyFolder) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not restrict root (see topo_not_creatable)";
  scratch_dir dir;
  write_inputs(dir);
  std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  const outcome o = run_in(dir.path(), last_step);
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("Permission denied"), std::string::npos) << o.err;
  EXPECT_TRUE(o.err.find("topo.dat") != std::string::npos ||
              o.err.find("height.t-0000.dat") != std::string::npos) << o.err;
  EXPECT_EQ(testing_support::count_dat_files(dir.path()), 0);
}

// Standard output that takes `room` bytes and then fails as a full disk does.
struct limited_sink {
  std::size_t room;
};

ssize_t limited_write(void* cookie, const char* /*buf*/, std::size_t size) {
  auto* c = static_cast<limited_sink*>(cookie);
  if (c->room == 0) {
    errno = ENOSPC;
    return -1;
  }
  const std::size_t n = std::min(size, c->room);
  c->room -= n;
  return ssize_t(n);
}

TEST_F(WriteFailure, UnwritableStandardOutputIsNotSuccess) {
  {
    // Full from the first byte: the run stops at the first message.
    scratch_dir dir;
    write_inputs(dir);
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    const outcome o = run_in(dir.path(), last_step, full);
    std::fclose(full);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "tsunami: standard output: write failed\n");
    EXPECT_EQ(testing_support::count_dat_files(dir.path()), 0);
  }
  for (const int bufmode : {_IOFBF, _IONBF}) {
    // Full in the middle of the progress lines, with the usual buffering of a
    // redirected output and without buffering.
    SCOPED_TRACE(bufmode == _IOFBF ? "buffered" : "unbuffered");
    scratch_dir dir;
    write_inputs(dir);
    limited_sink sink{clean_->out.size() / 2};
    std::FILE* out = ::fopencookie(&sink, "w", cookie_io_functions_t{nullptr, limited_write, nullptr, nullptr});
    ASSERT_NE(out, nullptr);
    std::setvbuf(out, nullptr, bufmode, 0);
    const outcome o = run_in(dir.path(), last_step, out);
    std::fclose(out);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "tsunami: standard output: write failed\n");
  }
}

}  // namespace
