// libzip writes the zip. Every member gets the same time, 1980-01-01 00:00, the first a zip can
// hold, and the same Unix mode, so that nothing of the run or the files' own times gets in.
// libzip reads each member from its open file and writes the zip through a source of ours onto
// the open file given, so no path is looked up again and memory stays small whatever the sizes.
#include "tools/testset/zip.h"

#include <zip.h>

#include <cstdio>
#include <ctime>

#include "tools/files.h"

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

// The zip as libzip writes it: onto an open file of ours, from its start, seeking back where
// libzip fills in what it learns late. The archive starts empty, as the file does.
struct Output {
  int fd;
  zip_error_t error;
  std::string why;  // the system's words for a call that failed
};

zip_int64_t failed(Output* output, int zip_code, const std::string& why) {
  output->why = why;
  zip_error_set(&output->error, zip_code, 0);
  return -1;
}

zip_int64_t on_output(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto* output = static_cast<Output*>(state);
  switch (command) {
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(
          ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
          ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_BEGIN_WRITE,
          ZIP_SOURCE_COMMIT_WRITE, ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_WRITE,
          ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_REMOVE, -1);
    case ZIP_SOURCE_STAT: {
      auto* stat = static_cast<zip_stat_t*>(data);
      zip_stat_init(stat);
      stat->size = 0;
      stat->valid = ZIP_STAT_SIZE;
      return sizeof *stat;
    }
    case ZIP_SOURCE_OPEN:
    case ZIP_SOURCE_READ:  // the empty archive that the zip starts as
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
    case ZIP_SOURCE_SEEK:
    case ZIP_SOURCE_TELL:
    case ZIP_SOURCE_COMMIT_WRITE:
      return 0;
    case ZIP_SOURCE_BEGIN_WRITE:
    case ZIP_SOURCE_ROLLBACK_WRITE:
    case ZIP_SOURCE_REMOVE: {
      std::string why;
      int64_t at = 0;
      if (!files::truncate(output->fd, &why) || !files::seek(output->fd, 0, SEEK_SET, &at, &why)) {
        return failed(output, ZIP_ER_WRITE, why);
      }
      return 0;
    }
    case ZIP_SOURCE_WRITE: {
      std::string why;
      std::string_view bytes(static_cast<const char*>(data), static_cast<size_t>(length));
      if (!files::write_all(output->fd, bytes, &why)) return failed(output, ZIP_ER_WRITE, why);
      return static_cast<zip_int64_t>(length);
    }
    case ZIP_SOURCE_SEEK_WRITE: {
      auto* seek = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, length, &output->error);
      std::string why;
      int64_t at = 0;
      if (seek == nullptr) return -1;
      if (!files::seek(output->fd, seek->offset, seek->whence, &at, &why)) {
        return failed(output, ZIP_ER_SEEK, why);
      }
      return 0;
    }
    case ZIP_SOURCE_TELL_WRITE: {
      std::string why;
      int64_t at = 0;
      if (!files::seek(output->fd, 0, SEEK_CUR, &at, &why)) return failed(output, ZIP_ER_TELL, why);
      return at;
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&output->error, data, length);
    default:
      zip_error_set(&output->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// The reason of a failure, the system's words first where a call of ours failed.
std::string reason(const Output& output, zip_error_t* error) {
  return !output.why.empty() ? output.why : zip_error_strerror(error);
}

}  // namespace

const char kWhatItNeeds[] = "";

bool available() {
  return true;
}

bool write(int out, const std::vector<Member>& members, std::string* error) {
  Output output{out, {}, ""};
  zip_error_init(&output.error);
  zip_error_t open_error;
  zip_error_init(&open_error);
  zip_source_t* target = zip_source_function_create(on_output, &output, &open_error);
  zip_t* archive =
      target == nullptr ? nullptr : zip_open_from_source(target, ZIP_TRUNCATE, &open_error);
  if (archive == nullptr) {
    *error = reason(output, &open_error);
    if (target != nullptr) zip_source_free(target);
    zip_error_fini(&open_error);
    zip_error_fini(&output.error);
    return false;
  }
  zip_error_fini(&open_error);
  time_t when = fixed_time();
  bool good = true;
  for (const Member& member : members) {
    std::string why;
    files::Held file = files::open_plain(member.folder, member.file.c_str(), &why);
    // libzip reads the member from its own stream of the file, which it closes once written.
    std::FILE* stream = file.ok() ? files::open_stream(&file, &why) : nullptr;
    zip_source_t* source = stream == nullptr ? nullptr : zip_source_filep(archive, stream, 0, -1);
    if (source == nullptr && stream != nullptr) std::fclose(stream);
    zip_int64_t index = source == nullptr
                            ? -1
                            : zip_file_add(archive, member.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      if (source != nullptr) zip_source_free(source);
      *error = member.name + ": " + (!why.empty() ? why : std::string(zip_strerror(archive)));
      good = false;
      break;
    }
    auto at = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(archive, at, ZIP_CM_DEFLATE, kLevel) != 0 ||
        zip_file_set_mtime(archive, at, when, 0) != 0 ||
        zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, kPlainFileMode << 16) !=
            0) {
      *error = member.name + ": " + zip_strerror(archive);
      good = false;
      break;
    }
  }
  if (good && zip_close(archive) != 0) {
    *error = reason(output, zip_get_error(archive));
    good = false;
  }
  if (!good) zip_discard(archive);
  zip_error_fini(&output.error);
  return good;
}

}  // namespace zipfile
