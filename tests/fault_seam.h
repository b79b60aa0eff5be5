// The faults that the fault tests make through the system calls of the POSIX platform, where
// the machine does not make them on demand: a plan of calls that fail, move another count of
// bytes, or are followed by a signal or a change of the folder.
#pragma once

#include <string>

namespace fault_seam {

// Takes a plan of comma-separated faults, each OPERATION:FILE:CALL:ACTION:
//   OPERATION  open (an openat too), fstat, lstat, statx, fstatfs, flock, fchmod, ftruncate,
//              write, read, lseek, close, dup, rename, unlink, sigprocmask, or any for every one
//   FILE       the name the call is made on, without its folder: the name given, or the one
//              its descriptor leads to; stdout for descriptor 1, proc for /proc and for its
//              folder self/fd (an open through that names the file behind the descriptor); NAME*
//              for every name that starts with NAME (.tmp.tmp.* for the private name of the
//              deletion), * for all (and for sigprocmask, which has no file)
//   CALL       which call of that operation on that file, counted from 1, or * for every one
//   ACTION     an errno name (ENOSPC, EIO, EINTR, ...): the call fails with it, unmade;
//              short=N: a write or read moves at most N bytes;
//              more: a write reports one byte more than it was given;
//              elsewhere=NAME: an open opens NAME instead, as a /proc that lies would;
//              nomountroot, nomountid: a statx does not know whether the file is the root of
//                a mount, or does not know the mount's number;
//              or, once the call is made or has failed:
//              signal=NAME: the signal (INT, TERM, HUP, QUIT, KILL, USR1, USR2, ALRM, PROF,
//                VTALRM, IO, PWR, XCPU) arrives;
//              over or over=NAME: another file is renamed over FILE, or over NAME;
//              anew: FILE is deleted and made anew, and when no descriptor of the process
//                holds the old file, the new one is given its numbers, as ext4 often does;
//              gone: FILE is deleted;
//              stop: the process stops itself (SIGSTOP) until it is continued.
// Every fault that a call matches counts it, and all those whose CALL it is apply. "-" is the
// empty plan. Gives an empty text, or what is wrong with the plan.
std::string set_plan(const std::string& plan);

// Writes a line "OPERATION FILE" for every call into the file at path from now on; for the tests
// that need to know which calls a run makes.
void log_calls_to(const char* path);

}  // namespace fault_seam
