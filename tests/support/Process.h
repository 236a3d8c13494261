// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Runs a program with its arguments as argv (argv[0] looked up in PATH), without a shell, and
// keeps its exit status and what it printed. Standard input is `input`, or /dev/null.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

struct TProcessResult {
  int exitCode = -1;  // -1: the program could not start, or a signal ended it
  std::string out;
  std::string err;
};

namespace process_detail {

// A pipe whose two ends close on exec: a child holds only the ends it was given as 0, 1 and 2,
// so a daemon it leaves behind (a FUSE mount) cannot keep the output open.
inline bool Pipe(int fds[2]) { return pipe2(fds, O_CLOEXEC) == 0; }

inline void Close(int& fd) {
  if (fd >= 0) {
    close(fd);
    fd = -1;
  }
}

}  // namespace process_detail

inline TProcessResult RunProcess(const std::vector<std::string>& argv,
                                 const std::optional<std::string>& input = std::nullopt) {
  using process_detail::Close;
  TProcessResult result;
  if (argv.empty()) {
    return result;
  }
  int inFd[2] = {-1, -1};
  int outFd[2] = {-1, -1};
  int errFd[2] = {-1, -1};
  if ((input && !process_detail::Pipe(inFd)) || !process_detail::Pipe(outFd) ||
      !process_detail::Pipe(errFd)) {
    for (int* fd : {&inFd[0], &inFd[1], &outFd[0], &outFd[1], &errFd[0], &errFd[1]}) {
      Close(*fd);
    }
    return result;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input) {
    posix_spawn_file_actions_adddup2(&actions, inFd[0], STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, outFd[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errFd[1], STDERR_FILENO);
  // The child starts with no signal blocked and SIGPIPE at its default, whatever the test runs with.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigset_t pipeOnly;
  sigemptyset(&none);
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &pipeOnly);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> args;
  for (const auto& arg : argv) {
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  Close(inFd[0]);
  Close(outFd[1]);
  Close(errFd[1]);
  if (spawned != 0) {
    Close(inFd[1]);
    Close(outFd[0]);
    Close(errFd[0]);
    return result;
  }

  // A program that stops reading its input must not end the test with SIGPIPE: the signal is
  // held back in this thread while writing and a pending one is taken away afterwards.
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
  // The input goes in as the pipe takes it, between reads: a full pipe must not block the writer
  // while the program waits for its output to be read.
  std::size_t written = 0;
  if (inFd[1] >= 0 && (input->empty() || fcntl(inFd[1], F_SETFL, O_NONBLOCK) != 0)) {
    Close(inFd[1]);
  }
  while (outFd[0] >= 0 || errFd[0] >= 0) {
    pollfd fds[3] = {{outFd[0], POLLIN, 0}, {errFd[0], POLLIN, 0}, {inFd[1], POLLOUT, 0}};
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      break;
    }
    for (int i = 0; i < 2; ++i) {
      int& fd = i == 0 ? outFd[0] : errFd[0];
      std::string& text = i == 0 ? result.out : result.err;
      if (fds[i].revents != 0) {
        char buffer[4096];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
          text.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
          Close(fd);
        }
      }
    }
    if (fds[2].revents != 0) {
      const ssize_t n = write(inFd[1], input->data() + written, input->size() - written);
      if (n > 0) {
        written += static_cast<std::size_t>(n);
      }
      if ((n < 0 && errno != EINTR && errno != EAGAIN) || written == input->size()) {
        Close(inFd[1]);
      }
    }
  }
  Close(inFd[1]);
  Close(outFd[0]);
  Close(errFd[0]);
  const timespec now{0, 0};
  while (sigtimedwait(&pipeOnly, nullptr, &now) == SIGPIPE) {
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);

  int status = 0;
  pid_t waited = 0;
  do {
    waited = waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited == pid && WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
  }
  return result;
}
