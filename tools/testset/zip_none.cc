// A testset built without libzip: the folder formats work, and a zip format says what it needs.
#include "tools/testset/zip.h"

namespace zipfile {

const char kWhatItNeeds[] =
    "this testset was built without libzip: install it (apt-get install libzip-dev) and build "
    "testset again";

bool available() {
  return false;
}

bool write(int, const std::vector<Member>&, std::string* error) {
  *error = kWhatItNeeds;
  return false;
}

}  // namespace zipfile
