// The answers of a package, from the setter's own accepted solution: run through the shell once
// per input, the input on standard input and the answer from standard output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace answers {

struct Job {
  std::string test;     // jat7, for the reports
  std::string command;  // given to sh -c
  std::string input;    // the packed input file
  std::string answer;   // where its standard output goes
};

struct Failure {
  std::string test;
  std::string reason;        // "exit code 1", "killed by signal 11", "no answer within 60 s"
  std::string last_errors;   // the last lines of its standard error
  bool interrupted = false;  // an interrupt key stopped the runs
};

// Runs every job, as many at once as the machine has cores, each in a process group of its
// own that is ended whole when the job ends or runs past timeout_ms; a progress line counts
// them on standard error when that is a terminal. At the first failure the others are ended
// and false comes back with it.
bool run(const std::vector<Job>& jobs, int64_t timeout_ms, Failure* failure);

}  // namespace answers
