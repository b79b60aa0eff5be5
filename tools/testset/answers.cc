// Each solution runs as sh -c COMMAND in testset's own folder, so that a command such as
// ./sol_jat is found where the setter stands. Its standard output comes through a pipe that
// testset reads: the answer file is testset's own and no process of the solution ever holds
// it, so nothing that a solution leaves running can write into a packed answer.
#include "tools/testset/answers.h"

#include <cstdio>
#include <map>
#include <memory>
#include <thread>

#include "tools/files.h"
#include "tools/testset/sha256.h"
#include "tools/testset/system.h"

namespace answers {
namespace {

constexpr size_t kErrorLinesShown = 10;

// An answer as it comes: written to its file and summed, up to its limit.
class Answer final : public sys::Reader {
 public:
  Answer(files::Held file, uint64_t limit) : file_(std::move(file)), limit_(limit) {}

  bool take(std::string_view bytes) override {
    made_.size += bytes.size();
    if (made_.size > limit_) {
      too_long_ = true;
      return false;
    }
    if (!files::write_all(file_.fd(), bytes, &why_)) return false;
    sum_.add(bytes);
    return true;
  }

  bool too_long() const { return too_long_; }
  const std::string& why() const { return why_; }
  Made finish() {
    made_.sha256 = sum_.hex();
    return made_;
  }

 private:
  files::Held file_;
  uint64_t limit_;
  Made made_;
  sha256::Sum sum_;
  bool too_long_ = false;
  std::string why_;  // of a write that failed
};

struct Running {
  size_t job = 0;
  std::unique_ptr<Answer> answer;
  sys::Tail errors;
  files::Held input;  // the sealed copy of the test's input, its standard input
};

enum class Started : uint8_t { kStarted, kBusy, kFailed };

// Starts a job; kBusy when the system refused for want of resources (the reason in failure),
// kFailed with the failure filled in.
Started start(const Job& job, uint64_t limit, int64_t timeout_ms, Running* run, int* child,
              Failure* failure) {
  failure->test = job.test;
  std::string why;
  bool missing = false;
  files::Held input = files::open_plain(job.input_folder, job.input.c_str(), &why, &missing);
  // A copy that no process can write through, since a solution may write to its standard input
  // (echo X >>/dev/stdin) and the file itself is packed.
  if (input.ok()) run->input = files::Held(sys::sealed_copy(input.fd(), &why));
  files::Held output = run->input.ok()
                           ? files::create_new(job.answer_folder, job.answer.c_str(), false, &why)
                           : files::Held();
  if (!run->input.ok() || !output.ok()) {
    failure->reason = "cannot open its input or answer: " + why;
    return sys::for_want_of_resources(why) ? Started::kBusy : Started::kFailed;
  }
  run->answer = std::make_unique<Answer>(std::move(output), limit);
  sys::Start how;
  how.argv = {"/bin/sh", "-c", job.command};
  how.input = run->input.fd();
  how.output = run->answer.get();
  how.errors = &run->errors;
  how.own_group = true;
  how.timeout_ms = timeout_ms;
  bool busy = false;
  *child = sys::start(how, &why, &busy);
  if (*child == 0) {
    // The answer file just made goes again, so that a later try can make it anew.
    run->answer.reset();
    files::remove(job.answer_folder, job.answer.c_str(), false, &why);
    failure->reason = "cannot start /bin/sh: " + why;
    return busy ? Started::kBusy : Started::kFailed;
  }
  return Started::kStarted;
}

void show_progress(size_t done, size_t total) {
  std::fprintf(stderr, "\ranswers: %zu of %zu", done, total);
  std::fflush(stderr);
}

}  // namespace

bool run(const std::vector<Job>& jobs, int64_t timeout_ms, uint64_t limit, std::vector<Made>* made,
         Failure* failure) {
  size_t most = std::thread::hardware_concurrency();
  if (most < 1) most = 1;
  made->assign(jobs.size(), Made{});
  bool progress = sys::is_terminal(stderr) && !jobs.empty();
  std::map<int, std::unique_ptr<Running>> running;  // by the pool's number of the child
  size_t next = 0;
  size_t done = 0;
  bool failed = false;
  if (progress) show_progress(0, jobs.size());
  while (!failed && (next < jobs.size() || !running.empty())) {
    while (!failed && running.size() < most && next < jobs.size()) {
      auto run = std::make_unique<Running>();
      run->job = next;
      int child = 0;
      Started started = start(jobs[next], limit, timeout_ms, run.get(), &child, failure);
      // A refusal that a running job may lift when it ends: wait for one, and go on narrower.
      if (started == Started::kBusy && !running.empty()) {
        most = running.size();
        break;
      }
      if (started != Started::kStarted) {
        failed = true;
        failure->refused = started == Started::kBusy;
        break;
      }
      running[child] = std::move(run);
      ++next;
    }
    if (failed || running.empty()) break;
    sys::Ended ended;
    if (sys::wait(&ended) != sys::Wait::kEnded) {
      failed = true;
      failure->test = jobs[running.begin()->second->job].test;
      failure->reason = "interrupted";
      failure->interrupted = true;
      break;
    }
    auto found = running.find(ended.child);
    if (found == running.end()) continue;
    std::unique_ptr<Running> run = std::move(found->second);
    running.erase(found);
    const Job& job = jobs[run->job];
    std::string reason;
    if (ended.timed_out) {
      reason = "no answer within " + std::to_string(timeout_ms / 1000) +
               " s: its process group was ended";
    } else if (run->answer->too_long()) {
      reason = "its answer runs past --answer-limit (" + std::to_string(limit >> 20) +
               " MiB): it was ended";
    } else if (!run->answer->why().empty()) {
      reason = "cannot write its answer: " + run->answer->why();
    } else if (ended.signal != 0 || ended.exit_code != 0) {
      reason = sys::how_it_ended(ended);
    }
    if (!reason.empty()) {
      failed = true;
      failure->test = job.test;
      failure->reason = reason;
      failure->last_errors = run->errors.last_lines(kErrorLinesShown, false);
      break;
    }
    (*made)[run->job] = run->answer->finish();
    ++done;
    if (progress) show_progress(done, jobs.size());
  }
  // Whatever the solutions left running ends here, the ones that still run at a failure too. One
  // that cannot be ended may still write where it can reach: the pack fails.
  failure->not_ended = sys::end_all();
  if (!failed && !failure->not_ended.empty()) {
    failed = true;
    failure->test.clear();
    failure->reason = failure->not_ended.front();
  }
  if (progress) std::fprintf(stderr, "\r%*s\r", 40, "");
  return !failed;
}

}  // namespace answers
