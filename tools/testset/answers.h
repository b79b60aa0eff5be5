// The answers of a package, from the setter's own accepted solution: run through the shell once
// per input, the input on standard input and the answer read from standard output by testset,
// which writes and sums it as it comes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace answers {

struct Job {
  std::string test;     // jat7, for the reports
  std::string command;  // given to sh -c
  int input_folder;     // the input, a plain file in a folder held open
  std::string input;
  int answer_folder;  // the answer, a new file made there
  std::string answer;
};

struct Made {
  uint64_t size = 0;
  std::string sha256;
};

struct Failure {
  std::string test;
  std::string reason;        // "exit code 1", "killed by signal 11 (Segmentation fault)", ...
  std::string last_errors;   // the last lines of its standard error
  bool interrupted = false;  // an interrupt key stopped the runs
  bool refused = false;      // the system had not the resources for a first run
  std::vector<std::string> not_ended;  // a line for each process of the solution left running
};

// Runs every job, as many at once as the machine has cores (fewer once the system refuses one
// for want of resources while others run), each on a sealed copy of its input and in a process
// group of its own
// that is ended whole when the job ends or runs past timeout_ms, and everything it left behind
// with it; an answer longer than limit bytes ends its job. A progress line counts them on
// standard error when that is a terminal. At the first failure the others are ended and false
// comes back with it; made holds each job's answer, in the order of the jobs.
bool run(const std::vector<Job>& jobs, int64_t timeout_ms, uint64_t limit, std::vector<Made>* made,
         Failure* failure);

}  // namespace answers
