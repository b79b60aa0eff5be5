// The lines are made to be read in a terminal: the name, the size, whether the bytes are the
// manifest's and where they first differ from them, and testcheck's own line of the layout.
#include "tools/testset/report.h"

#include <cerrno>
#include <cstring>

namespace report {
namespace {

// These words go into both the text line and the "state" key of the JSON object, so changing one
// changes what a reader of either sees. The switch has no default; the empty string is reached
// only by a value outside the enum.
const char* state_word(proof::State state) {
  switch (state) {
    case proof::State::kMatches:
      return "matches";
    case proof::State::kDiffers:
      return "differs";
    case proof::State::kMissing:
      return "missing";
    case proof::State::kNotWritten:
      return "not written";
    case proof::State::kUnreadable:
      return "unreadable";
  }
  return "";
}

// Used only for the JSON object: the text line ends with the check's own text instead.
const char* verdict_word(layout::Verdict verdict) {
  switch (verdict) {
    case layout::Verdict::kGood:
      return "good";
    case layout::Verdict::kBad:
      return "bad";
    case layout::Verdict::kUncheckable:
      return "uncheckable";
    case layout::Verdict::kUnreadable:
      return "unreadable";
  }
  return "";
}

// The two states in which prove sets a size and a check; in the others those fields keep their
// defaults and must not be reported or counted.
bool was_read(const proof::FileProof& proof) {
  return proof.state == proof::State::kMatches || proof.state == proof::State::kDiffers;
}

}  // namespace

// Walks the text one UTF-8 character at a time, so that a character is either copied whole or
// escaped byte by byte.
std::string shown(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string escaped;
  auto escape = [&](unsigned char byte) {
    switch (byte) {
      case '\n':
        escaped += "\\n";
        return;
      case '\r':
        escaped += "\\r";
        return;
      case '\t':
        escaped += "\\t";
        return;
      default:
        escaped += "\\x";
        escaped += kHex[byte >> 4];
        escaped += kHex[byte & 15];
    }
  };
  for (size_t at = 0; at < text.size();) {
    auto byte = static_cast<unsigned char>(text[at]);
    // A byte below 0x80 is a character by itself; a longer one is measured from its first byte.
    size_t length = byte < 0x80 ? 1 : json::utf8_length(text, at);
    bool stray = length == 0;  // a byte that is no part of UTF-8
    // Without a length of 1 the loop would stand still at a stray byte and never end.
    if (stray) length = 1;
    // U+0080 to U+009F, two bytes from C2 80 to C2 9F, are the controls that some terminals
    // take as ESC [ and its kind.
    bool control = byte < 0x20 || byte == 0x7f ||
                   (length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0);
    if (stray || control) {
      // Both bytes of a two-byte control are written out: C2 9B becomes \xc2\x9b.
      for (size_t i = 0; i < length; ++i) escape(static_cast<unsigned char>(text[at + i]));
    } else {
      escaped.append(text.substr(at, length));
    }
    at += length;
  }
  return escaped;
}

// A NUL in the text is escaped to \x00 by shown before it gets here as a C string, so it cannot
// cut the line short.
void line(std::FILE* out, std::string_view text) {
  std::fprintf(out, "%s\n", shown(text).c_str());
}

// The error mark of the stream is asked for as well, since an earlier write may have failed while
// this flush has nothing left to write. The mark stays set, so later calls give false too, but the
// message comes once in the life of the process.
bool flushed(const std::string& what) {
  static bool said = false;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
  // SIGXFSZ and SIGPIPE are ignored, so a file past RLIMIT_FSIZE or a reader that went away
  // comes here too, with the reason of the write that failed.
  std::string reason = std::strerror(errno);
  // what follows the reason directly, so the caller brings its own separator.
  if (!said) line(stderr, "testset: cannot write the report: " + reason + what);
  said = true;
  return false;
}

// Takes -1 or a byte from 0 to 255; a larger number would index past kHex. Bytes 33 to 126 are
// shown in quotes, and 7 becomes "byte 0x07" from its high half 0 and low half 7.
std::string byte_name(int byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (byte < 0) return "the end of the file";
  if (byte == ' ') return "a blank";
  if (byte == '\r') return "a CR";
  if (byte == '\n') return "an LF";
  if (byte > 32 && byte < 127) return std::string("'") + static_cast<char>(byte) + "'";
  return std::string("byte 0x") + kHex[byte >> 4] + kHex[byte & 15];
}

// Each proof adds to one of matching, differing, missing and unreadable, while present and refused
// overlap them: a differing file with a bad layout counts in differing, present and refused.
Counts count(const std::vector<proof::FileProof>& proofs) {
  Counts counts;
  for (const proof::FileProof& proof : proofs) {
    switch (proof.state) {
      case proof::State::kMatches:
        ++counts.matching;
        break;
      case proof::State::kDiffers:
        ++counts.differing;
        break;
      case proof::State::kMissing:
      case proof::State::kNotWritten:
        ++counts.missing;
        break;
      case proof::State::kUnreadable:
        ++counts.unreadable;
        break;
    }
    if (was_read(proof)) {
      ++counts.present;
      // An uncheckable layout is refused as well, such as that of a file longer than prove reads.
      if (proof.check.verdict != layout::Verdict::kGood) ++counts.refused;
    }
  }
  return counts;
}

// Matching the manifest is not enough, since a matching file can still be refused. No proofs at
// all give true, because present is not looked at.
bool all_good(const Counts& counts) {
  return counts.differing == 0 && counts.missing == 0 && counts.unreadable == 0 &&
         counts.refused == 0;
}

// The proof must have its entry set. After an interrupt prove_all leaves the files not begun with
// a null entry, and those must not be passed here.
void file(std::FILE* out, const proof::FileProof& proof, bool as_json) {
  const manifest::Entry& entry = *proof.entry;
  if (as_json) {
    json::Object object;
    object.add("file", entry.name)
        .add("task", tasks::kTasks[entry.task].code)
        .add("test", static_cast<uint64_t>(entry.test))
        .add("state", state_word(proof.state));
    if (was_read(proof)) {
      object.add("size", proof.size);
      // A file that ran past the limit has a size but no sum, so the key is left out.
      if (!proof.sha256.empty()) object.add("sha256", proof.sha256);
      object.add("check", json::Object()
                              .add("verdict", verdict_word(proof.check.verdict))
                              .add("text", proof.check.text));
    }
    if (proof.located) {
      const proof::Difference& at = proof.difference;
      object.add("difference", json::Object()
                                   .add("offset", at.offset)
                                   .add("line", at.line)
                                   .add("column", at.column)
                                   .add("found", byte_name(at.found))
                                   .add("expected", byte_name(at.expected)));
    }
    if (!proof.note.empty()) object.add("note", proof.note);
    std::fprintf(out, "%s\n", object.text().c_str());
    return;
  }
  if (!was_read(proof)) {
    std::string what = state_word(proof.state);
    if (!proof.note.empty() && proof.state != proof::State::kMissing) what += ": " + proof.note;
    char name[16];
    std::snprintf(name, sizeof name, "%-8s", entry.name);
    line(out, std::string(name) + "  " + what);
    return;
  }
  std::string what = state_word(proof.state);
  if (proof.located) {
    const proof::Difference& at = proof.difference;
    what += " at offset " + std::to_string(at.offset) + " (line " + std::to_string(at.line) +
            ", column " + std::to_string(at.column) + "): " + byte_name(at.found) + ", not " +
            byte_name(at.expected);
  } else if (proof.state == proof::State::kDiffers) {
    what += " from the manifest";
  }
  if (!proof.note.empty()) what += " (" + proof.note + ")";
  char start[48];
  // Even a size of 20 digits leaves room for a name of 18 characters; snprintf would cut a longer
  // start.
  std::snprintf(start, sizeof start, "%-8s %8llu bytes  ", entry.name,
                static_cast<unsigned long long>(proof.size));
  line(out, start + what + "  " + proof.check.text);
}

// With no names nothing is printed, in JSON too, so the key is absent rather than an empty list.
void not_checked(std::FILE* out, const std::vector<std::string>& names, bool as_json) {
  if (names.empty()) return;
  if (as_json) {
    std::fprintf(out, "%s\n", json::Object().add("not_checked", names).text().c_str());
    return;
  }
  std::string text = "not files of the set, not checked:";
  for (size_t i = 0; i < names.size(); ++i) text += (i == 0 ? " " : ", ") + names[i];
  line(out, text);
}

// The first number is of the files present, so missing ones come on top: 25 matching, 1 differing
// and 1 missing give "26 files checked, 25 match, 1 differs, 1 missing".
std::string summary_text(const char* verb, const Counts& counts) {
  std::string text = std::to_string(counts.present) + " files " + verb + ", " +
                     std::to_string(counts.matching) + " match";
  // A count of zero is left out of the line.
  auto more = [&](size_t number, const char* one, const char* several) {
    if (number > 0) text += ", " + std::to_string(number) + " " + (number == 1 ? one : several);
  };
  more(counts.differing, "differs", "differ");
  more(counts.missing, "missing", "missing");
  more(counts.unreadable, "unreadable", "unreadable");
  more(counts.refused, "refused by the checks", "refused by the checks");
  return text;
}

int stopped(const char* command, bool as_json, int code, const std::string& why,
            const std::vector<std::string>& more) {
  line(stderr, "testset: " + why);
  // The JSON error has no "testset: " prefix and joins the further lines with line feeds, while
  // standard error gets them one by one.
  std::string error = why;
  for (const std::string& text : more) {
    line(stderr, text);
    error += "\n" + text;
  }
  if (as_json) {
    std::printf("%s\n", json::Object()
                            .add("summary", command)
                            .add("ok", false)
                            .add("exit_code", static_cast<uint64_t>(code))
                            .add("error", error)
                            .text()
                            .c_str());
  }
  return code;
}

// Unlike the text summary, zero counts are kept, so these keys are present whatever the result.
json::Object summary_object(const char* command, const Counts& counts) {
  json::Object object;
  object.add("summary", command)
      .add("files", static_cast<uint64_t>(counts.present))
      .add("match", static_cast<uint64_t>(counts.matching))
      .add("differ", static_cast<uint64_t>(counts.differing))
      .add("missing", static_cast<uint64_t>(counts.missing))
      .add("unreadable", static_cast<uint64_t>(counts.unreadable))
      .add("refused", static_cast<uint64_t>(counts.refused))
      .add("ok", all_good(counts));
  return object;
}

}  // namespace report
