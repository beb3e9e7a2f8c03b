#include "ensemble/run/spawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "ensemble/error.h"

extern char** environ;

namespace ensemble {

namespace {

std::vector<std::string> environment_with(const std::vector<std::string>& extra) {
  std::map<std::string, std::string> env;
  std::vector<std::string> order;
  auto put = [&](const std::string& entry) {
    const std::string key = entry.substr(0, entry.find('='));
    if (!env.count(key)) order.push_back(key);
    env[key] = entry;
  };
  for (char** e = environ; *e; ++e) put(*e);
  for (const auto& e : extra) put(e);
  std::vector<std::string> out;
  for (const auto& k : order) out.push_back(env[k]);
  return out;
}

std::vector<char*> pointers(std::vector<std::string>& v) {
  std::vector<char*> p;
  for (auto& s : v) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

struct file_actions {
  posix_spawn_file_actions_t fa;
  file_actions() { posix_spawn_file_actions_init(&fa); }
  ~file_actions() { posix_spawn_file_actions_destroy(&fa); }
};

}  // namespace

pid_t spawn(const std::vector<std::string>& argv_in, const spawn_options& opt) {
  std::vector<std::string> argv = argv_in;
  std::vector<std::string> env = environment_with(opt.env);
  auto av = pointers(argv), ev = pointers(env);
  file_actions fa;
  if (opt.null_input) posix_spawn_file_actions_addopen(&fa.fa, 0, "/dev/null", O_RDONLY, 0);
  if (!opt.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa.fa, opt.cwd.c_str());
  // Output files are opened after the change of folder: give them absolute.
  if (!opt.out.empty())
    posix_spawn_file_actions_addopen(&fa.fa, 1, std::filesystem::absolute(opt.out).c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (opt.err_to_out) posix_spawn_file_actions_adddup2(&fa.fa, 1, 2);
  if (!opt.err.empty())
    posix_spawn_file_actions_addopen(&fa.fa, 2, std::filesystem::absolute(opt.err).c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  if (opt.new_group) {
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
  }
  pid_t pid = 0;
  const bool search = argv[0].find('/') == std::string::npos;
  const int rc = search ? posix_spawnp(&pid, av[0], &fa.fa, &attr, av.data(), ev.data())
                        : posix_spawn(&pid, av[0], &fa.fa, &attr, av.data(), ev.data());
  posix_spawnattr_destroy(&attr);
  if (rc != 0) throw error(argv[0] + ": cannot start: " + std::strerror(rc));
  return pid;
}

int wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return status;
}

std::string describe_status(int status) {
  if (status == -1) return "lost (cannot wait for it)";
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status))
    return "killed by signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
  return "status " + std::to_string(status);
}

std::string capture(const std::vector<std::string>& argv_in, int& status, errors_to err) {
  int fd[2];
  if (pipe2(fd, O_CLOEXEC) != 0) throw error(std::string("pipe: ") + std::strerror(errno));
  std::vector<std::string> argv = argv_in;
  std::vector<std::string> env = environment_with({});
  auto av = pointers(argv), ev = pointers(env);
  file_actions fa;
  posix_spawn_file_actions_addopen(&fa.fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa.fa, fd[1], 1);
  if (err == errors_to::discard) posix_spawn_file_actions_addopen(&fa.fa, 2, "/dev/null", O_WRONLY, 0);
  if (err == errors_to::output) posix_spawn_file_actions_adddup2(&fa.fa, fd[1], 2);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, av[0], &fa.fa, nullptr, av.data(), ev.data());
  close(fd[1]);
  if (rc != 0) {
    close(fd[0]);
    throw error(argv[0] + ": cannot start: " + std::strerror(rc));
  }
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) out.append(buf, static_cast<std::size_t>(n));
  close(fd[0]);
  status = wait_for(pid);
  return out;
}

std::filesystem::path executable_dir() {
  std::error_code ec;
  const auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::current_path() : p.parent_path();
}

}  // namespace ensemble
