// libzip writes the zip. Every member gets the same time, 1980-01-01 00:00, the first a zip can
// hold, and the same Unix mode, so that nothing of the run or the files' own times gets in.
#include "tools/testset/zip.h"

#include <zip.h>

#include <ctime>

namespace zipfile {
namespace {

// A zip holds local times: the moment that is 1980-01-01 00:00 here is written as that same
// wall-clock time, whatever the time zone of the machine.
time_t fixed_time() {
  std::tm first = {};
  first.tm_year = 80;
  first.tm_mday = 1;
  first.tm_isdst = -1;
  return std::mktime(&first);
}

constexpr zip_uint32_t kPlainFileMode = 0100644;
// Deflate's fastest level: zum11.in takes 0.07 s and 2.33 MB, against 0.89 s and 2.26 MB at
// libzip's default, level 9, which made the zips of a pack take 3 s.
constexpr zip_uint32_t kLevel = 1;

std::string zip_error_text(zip_t* archive) {
  return zip_strerror(archive);
}

}  // namespace

bool write(const std::string& path, const std::vector<Member>& members, std::string* error) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (archive == nullptr) {
    zip_error_t reason;
    zip_error_init_with_code(&reason, code);
    *error = path + ": " + zip_error_strerror(&reason);
    zip_error_fini(&reason);
    return false;
  }
  time_t when = fixed_time();
  for (const Member& member : members) {
    zip_source_t* source = zip_source_file(archive, member.file.c_str(), 0, -1);
    zip_int64_t index = source == nullptr
                            ? -1
                            : zip_file_add(archive, member.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      if (source != nullptr) zip_source_free(source);
      *error = member.file + ": " + zip_error_text(archive);
      zip_discard(archive);
      return false;
    }
    auto at = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(archive, at, ZIP_CM_DEFLATE, kLevel) != 0 ||
        zip_file_set_mtime(archive, at, when, 0) != 0 ||
        zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, kPlainFileMode << 16) !=
            0) {
      *error = member.name + ": " + zip_error_text(archive);
      zip_discard(archive);
      return false;
    }
  }
  if (zip_close(archive) != 0) {
    *error = path + ": " + zip_error_text(archive);
    zip_discard(archive);
    return false;
  }
  return true;
}

}  // namespace zipfile
