// The private folders that pack makes in OUT. Each is written down in OUT's lock file before it
// is made, and again with its device and inode once it is there, so that a later pack removes
// a folder that a stopped pack left only when it is that very folder and the running user's own:
// a folder of such a name that someone else put there (a package of the setter's, renamed) is
// left alone, and named.
#pragma once

#include <string>
#include <vector>

#include "tools/files.h"

namespace private_folders {

// The names of the private folders start so; the lock file is the one file of that name.
inline constexpr char kPrefix[] = ".testset-pack.";
inline constexpr char kLockFile[] = ".testset-pack.lock";

// Under OUT's lock: removes what earlier packs of this user left and wrote down, says in lines
// what it removed and what it left alone, then makes a new private folder, written down first;
// its name in name. Not ok with why set on failure.
files::Held make(int out, const std::string& out_name, std::string* name,
                 std::vector<std::string>* lines, std::string* why);

// Empties the private folder that make made, held as folder, and removes its name and its line
// of the lock file while that name is still this folder; the lock file goes once it names no
// folder. False with why set when the folder stays, at that name or elsewhere.
bool remove(int out, const std::string& name, int folder, std::string* why);

}  // namespace private_folders
