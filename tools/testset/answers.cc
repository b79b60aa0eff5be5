// Each solution runs as sh -c COMMAND in testset's own folder, so that a command such as
// ./sol_jat is found where the setter stands; its standard error goes to an unnamed file, of
// which the last lines are shown when it fails.
#include "tools/testset/answers.h"

#include <cstdio>
#include <thread>

#include "tools/testset/system.h"

namespace answers {
namespace {

constexpr size_t kErrorLinesShown = 10;
constexpr size_t kErrorBytesShown = 4000;

struct Running {
  size_t job = 0;
  int pid = 0;
  int64_t deadline = 0;
  bool timed_out = false;
  std::FILE* input = nullptr;
  std::FILE* answer = nullptr;
  std::FILE* errors = nullptr;
};

// The last lines of what a solution wrote to standard error.
std::string tail_of(std::FILE* errors) {
  if (errors == nullptr) return "";
  std::string text;
  std::rewind(errors);
  char chunk[4096];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, errors)) > 0) {
    text.append(chunk, got);
    if (text.size() > 4 * kErrorBytesShown) text.erase(0, text.size() - kErrorBytesShown);
  }
  while (!text.empty() && text.back() == '\n') text.pop_back();
  size_t start = text.size();
  for (size_t lines = 0; start > 0 && lines < kErrorLinesShown; --start) {
    if (text[start - 1] == '\n' && ++lines == kErrorLinesShown) break;
  }
  text.erase(0, start);
  if (text.size() > kErrorBytesShown) text.erase(0, text.size() - kErrorBytesShown);
  return text;
}

void close_files(Running& run) {
  for (std::FILE* file : {run.input, run.answer, run.errors}) {
    if (file != nullptr) std::fclose(file);
  }
  run.input = run.answer = run.errors = nullptr;
}

bool start(const Job& job, size_t index, int64_t timeout_ms, Running* run, Failure* failure) {
  run->job = index;
  run->input = std::fopen(job.input.c_str(), "rb");
  run->answer = std::fopen(job.answer.c_str(), "wb");
  run->errors = std::tmpfile();
  if (run->input == nullptr || run->answer == nullptr) {
    failure->test = job.test;
    failure->reason = "cannot open its input or answer file";
    close_files(*run);
    return false;
  }
  sys::Spawn how;
  how.argv = {"/bin/sh", "-c", job.command};
  how.input = fileno(run->input);
  how.output = fileno(run->answer);
  how.errors = run->errors != nullptr ? fileno(run->errors) : -1;
  how.own_group = true;
  std::string error;
  run->pid = sys::spawn(how, &error);
  if (run->pid < 0) {
    failure->test = job.test;
    failure->reason = "cannot start /bin/sh: " + error;
    close_files(*run);
    return false;
  }
  run->deadline = sys::now_ms() + timeout_ms;
  return true;
}

void show_progress(size_t done, size_t total) {
  std::fprintf(stderr, "\ranswers: %zu of %zu", done, total);
  std::fflush(stderr);
}

}  // namespace

bool run(const std::vector<Job>& jobs, int64_t timeout_ms, Failure* failure) {
  size_t most = std::thread::hardware_concurrency();
  if (most < 1) most = 1;
  bool progress = sys::is_terminal(stderr) && !jobs.empty();
  std::vector<Running> running;
  size_t next = 0;
  size_t done = 0;
  bool failed = false;
  if (progress) show_progress(0, jobs.size());
  while (next < jobs.size() || !running.empty()) {
    while (!failed && running.size() < most && next < jobs.size()) {
      Running started;
      if (!start(jobs[next], next, timeout_ms, &started, failure)) {
        failed = true;
        break;
      }
      running.push_back(started);
      ++next;
    }
    if (failed) next = jobs.size();
    if (running.empty()) break;
    int64_t nearest = running.front().deadline;
    for (const Running& run : running) nearest = run.deadline < nearest ? run.deadline : nearest;
    int64_t wait_ms = nearest - sys::now_ms();
    sys::Ended ended;
    sys::Wait outcome = sys::wait_child(wait_ms < 0 ? 0 : wait_ms, &ended);
    if (outcome == sys::Wait::kInterrupted && !failed) {
      failed = true;
      failure->test = jobs[running.front().job].test;
      failure->reason = "interrupted";
      failure->interrupted = true;
    }
    if (outcome == sys::Wait::kTimedOut || failed) {
      int64_t now = sys::now_ms();
      for (Running& run : running) {
        if (run.deadline <= now || failed) {
          run.timed_out = run.timed_out || run.deadline <= now;
          sys::kill_group(run.pid);
          run.deadline = now + 3600000;  // killed: its end is waited for, once
        }
      }
    }
    if (outcome != sys::Wait::kEnded) continue;
    size_t at = 0;
    while (at < running.size() && running[at].pid != ended.pid) ++at;
    if (at == running.size()) continue;
    Running run = running[at];
    running.erase(running.begin() + static_cast<std::ptrdiff_t>(at));
    if (!failed) {
      std::string reason;
      if (run.timed_out) {
        reason = "no answer within " + std::to_string(timeout_ms / 1000) +
                 " s: its process group was ended";
      } else if (ended.signal != 0) {
        reason = "killed by signal " + std::to_string(ended.signal);
      } else if (ended.exit_code != 0) {
        reason = "exit code " + std::to_string(ended.exit_code);
      }
      if (!reason.empty()) {
        failed = true;
        failure->test = jobs[run.job].test;
        failure->reason = reason;
        failure->last_errors = tail_of(run.errors);
      }
    }
    close_files(run);
    ++done;
    if (progress && !failed) show_progress(done, jobs.size());
  }
  if (progress) std::fprintf(stderr, "\r%*s\r", 40, "");
  return !failed;
}

}  // namespace answers
