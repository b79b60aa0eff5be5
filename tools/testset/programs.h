// The programs that testset runs: the three generators (and testview), found where the command
// line says, beside testset or on the PATH; and the whole set written by them into a folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/testset/manifest.h"
#include "tools/testset/proof.h"

namespace programs {

// Where the programs are looked for, from the command line.
struct Where {
  std::string dir;                    // --programs: there and nowhere else
  std::vector<std::string> run_with;  // --run-with, a command put before each generator
};

// The generators of the tasks, as found, and the command that goes before each.
struct Generators {
  std::string path[tasks::kCount];
  std::vector<std::string> run_with;
};

// The path of program NAME (or NAME.exe): in where.dir when given, else beside testset, else on
// the PATH; empty when there is none, with the places looked at in error.
std::string find(const Where& where, const char* name, std::string* error);

// The generators and the command before them; false with what is missing in error.
bool find_generators(const Where& where, Generators* found, std::string* error);

// What a write of the set left behind it, beside the files of the set.
struct Left {
  bool scratch = false;              // a run left its scratch file, moved into dir if it had none
  std::vector<std::string> folders;  // a private folder of a run that stays, with why
};

// Runs each generator for each of its tests in the folder dir (held open), as a user would, as
// many at once as the machine has cores, and proves each file as its run ends. A run of a task
// that shares a scratch file runs in a private folder of its own in dir, its file moved there
// and back without replacing anything. The proofs come in test order; interrupted is set when
// an interrupt key stopped the runs, which are then ended. A run that the system refuses for
// want of resources waits for another to end, and fewer run at once from then on; refused,
// when given, gets the system's reason when it refused with nothing running, and nothing more
// ran. left, when given, gets what stays beside the files of the set.
std::vector<proof::FileProof> write_set(const Generators& generators, int dir, bool* interrupted,
                                        std::string* refused = nullptr, Left* left = nullptr);

enum class Drawn : uint8_t { kDrawn, kNoTestview, kFailed };

// Draws the files of the set with testview, run in set (the folder of the files, held open),
// into view (held open, and handed to testview as a descriptor, so that it follows no name):
// the pictures NAME.png and the page index.html. testview is a program of this machine, never
// one for --run-with: it is looked for beside testset, on the PATH, then in where.dir. Says why
// in note when it did not draw them.
Drawn draw(const Where& where, int set, int view, std::string* note);

// Writes one test's file into dir, an empty folder of our own; false with the reason in error.
bool write_one(const Generators& generators, const manifest::Entry& entry, int dir,
               std::string* error);

}  // namespace programs
