/*
 * Captures output by pointing a file descriptor at a temporary file while a function runs, then
 * reading the file back. Working on the descriptor catches C++ streams, C stdio and direct writes
 * alike, provided the buffers are flushed at each switch. The child helpers add a fork: one
 * captures both streams and the exit code, the other returns a string through a pipe.
 */
#include "base/output_capture_testutil.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>

namespace zel {
namespace testing {
namespace {

// A null argument makes fflush flush all open C output streams.
void flush_all() {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
}

// A temporary file that is removed again when the object goes.
class TempFile {
 public:
  TempFile() {
    char name[] = "/tmp/kavero_capture_XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    close(fd);
    path_ = name;
  }
  ~TempFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }
  std::string read() const {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::string path_;
};

// Points a file descriptor at a file until the object goes.
class Redirect {
 public:
  Redirect(int fd, const std::string& path) : fd_(fd) {
    // Text buffered earlier belongs to the old target, so it must leave before the descriptor
    // changes.
    flush_all();
    saved_ = dup(fd);
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (saved_ < 0 || file == nullptr) throw std::runtime_error("cannot redirect output");
    dup2(fileno(file), fd);
    // Closes only the extra descriptor; fd itself keeps the file open.
    std::fclose(file);
  }
  ~Redirect() {
    flush_all();
    dup2(saved_, fd_);
    close(saved_);
  }

 private:
  int fd_;
  int saved_;
};

std::string capture(int fd, const std::function<void()>& function) {
  // The inner block ends the redirection, and so flushes the last output, before the file is read.
  TempFile file;
  {
    Redirect redirect(fd, file.path());
    function();
  }
  return file.read();
}

}  // namespace

std::string capture_stdout(const std::function<void()>& function) {
  return capture(STDOUT_FILENO, function);
}

std::string capture_stderr(const std::function<void()>& function) {
  return capture(STDERR_FILENO, function);
}

ChildResult run_in_child(const std::function<int()>& function) {
  TempFile out;
  TempFile err;
  // A forked child inherits unflushed buffers and would write their text a second time.
  flush_all();
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int code = 99;
    {
      Redirect to_out(STDOUT_FILENO, out.path());
      Redirect to_err(STDERR_FILENO, err.path());
      try {
        code = function();
      } catch (...) {
        code = 99;
      }
      flush_all();
    }
    // Skips the parent's static destructors and test framework clean-up.
    std::_Exit(code);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ChildResult result;
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  result.out = out.read();
  result.err = err.read();
  return result;
}

std::string text_from_child(const std::function<std::string()>& function) {
  int ends[2];
  if (pipe(ends) != 0) return std::string();
  flush_all();
  const pid_t child = fork();
  if (child < 0) {
    close(ends[0]);
    close(ends[1]);
    return std::string();
  }
  if (child == 0) {
    close(ends[0]);
    std::string text;
    try {
      text = function();
    } catch (...) {
    }
    size_t sent = 0;
    // write may take only part of the text, so the loop goes on from what was sent.
    while (sent < text.size()) {
      const ssize_t written = write(ends[1], text.data() + sent, text.size() - sent);
      if (written <= 0) std::_Exit(1);
      sent += static_cast<size_t>(written);
    }
    std::_Exit(0);
  }
  // The parent must close its copy of the write end, or read would never report the end of the
  // data.
  close(ends[1]);
  std::string text;
  char buffer[4096];
  ssize_t got;
  while ((got = read(ends[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
  close(ends[0]);
  int status = 0;
  // Waiting comes after reading: a child whose text overfills the pipe blocks until someone reads
  // it.
  waitpid(child, &status, 0);
  return text;
}

}  // namespace testing
}  // namespace zel
