// The faults that the fault tests make through the system calls of the POSIX platform, where
// the machine does not make them on demand: a plan of calls that fail, move another count of
// bytes, are followed by an interrupt, or are met by a change of the folder.
#pragma once

#include <string>

namespace fault_seam {

// Takes a plan of comma-separated faults, each OPERATION:FILE:CALL:ACTION:
//   OPERATION  write, read, close, flock or rename
//   FILE       the file's name without its folder, or stdout for descriptor 1
//   CALL       which call of that operation on that file, counted from 1, or * for every one
//   ACTION     an errno name (ENOSPC, EIO, EINTR, ...): the call fails with it, unmade;
//              short=N: a write or read moves at most N bytes;
//              more: a write reports one byte more than it was given;
//              interrupt: the call is made, then SIGINT arrives;
//              over: before a rename of FILE, another file is renamed over FILE
// "-" is the empty plan. Gives an empty text, or what is wrong with the plan.
std::string set_plan(const std::string& plan);

}  // namespace fault_seam
