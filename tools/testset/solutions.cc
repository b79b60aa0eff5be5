// submissions.yaml is read by a small reader of the part of YAML that the file needs: block
// mappings by indentation, lists in brackets or as "- " lines, plain and quoted scalars and
// comments. Anything else is refused with its line, since a rule read wrongly would pass a
// solution that should fail.
#include "tools/testset/solutions.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "tools/tasks.h"

namespace solutions {
namespace {

namespace fs = std::filesystem;

// The place in this table is the bit: AC at 0 is kAccepted (1), WA at 1 is 2, TLE at 2 is 4, RTE
// at 3 is 8. verdict_code and verdicts_of both count on it, so a reordering here must go with the
// constants in the header.
constexpr const char* kVerdictCodes[] = {"AC", "WA", "TLE", "RTE"};
// The order in which a set of verdicts is named: as the formats write them, AC first and the
// rest by name.
constexpr uint8_t kNamingOrder[] = {kAccepted, kCrashed, kTooSlow, kWrongAnswer};

// ---- YAML -------------------------------------------------------------------------------------

struct Node {
  // kNull is what a key with nothing after it gets, and what the root stays when the text has no
  // lines to read.
  enum class Kind : uint8_t { kNull, kScalar, kList, kMap } kind = Kind::kNull;
  std::string scalar;
  std::vector<Node> items;  // of a list
  // Of a mapping, in the file's order: each key, its value and its line.
  std::vector<std::string> keys;
  // keys, values and key_lines run in parallel: index i in each of them is the same entry, and
  // parse_block appends to the three together.
  std::vector<Node> values;
  std::vector<size_t> key_lines;
  size_t line = 0;
};

struct Line {
  size_t number;  // from 1
  size_t indent;
  std::string text;  // without its indent and comment
};

// Returns false whatever it is given, so that a caller can report the fault and stop in one
// statement: return fail(...).
bool fail(std::string* error, size_t line, const std::string& what) {
  *error = "line " + std::to_string(line) + ": " + what;
  return false;
}

// The place of the first byte outside quotes for which is_it(text, place) holds; npos when none.
template <typename Test>
size_t first_outside_quotes(std::string_view text, Test is_it) {
  // The quote character that is open now, or 0 outside quotes. A quote that is never closed hides
  // the rest of the text, which is why the line "permitted: [AC] with only its first quote has no
  // key end and is refused.
  char quote = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quote != 0) {
      // The doubled quote in 'it''s' needs no case of its own: the first of the pair closes the
      // string and the second opens it again at once.
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (is_it(text, i)) {
      return i;
    }
  }
  return std::string_view::npos;
}

// The text of a line without a comment: a '#' at its start or after a blank, outside quotes.
std::string without_comment(std::string_view text) {
  // When no comment is found the place is npos, and substr then keeps the whole text.
  text =
      text.substr(0, first_outside_quotes(text, [](std::string_view line, size_t i) {
                    // A '#' inside a word stays: "a#b" is kept whole, while "a #b" is cut to "a".
                    return line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t');
                  }));
  // Takes off the blanks that stood before a comment, and the '\r' of files with CRLF line ends,
  // which would otherwise become part of a key or a verdict.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return std::string(text);
}

bool split_lines(std::string_view text, std::vector<Line>* lines, std::string* error) {
  size_t number = 0;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view raw = text.substr(0, end);
    // After the last line text becomes empty, which ends the loop; a newline at the very end of
    // the file therefore adds no line.
    text = end == std::string_view::npos ? "" : text.substr(end + 1);
    // Counted before blank lines and comments are dropped, so that the numbers in errors are those
    // of the file.
    ++number;
    size_t indent = 0;
    while (indent < raw.size() && raw[indent] == ' ') ++indent;
    // Looked at before the comment is cut, so a tab is refused even on a line that holds nothing
    // else. Indents are compared as counts of spaces, and a tab has no fixed width to count.
    if (indent < raw.size() && raw[indent] == '\t') {
      return fail(error, number, "a tab in the indent, which YAML does not allow");
    }
    std::string rest = without_comment(raw.substr(indent));
    if (rest.empty() || rest == "---") continue;
    lines->push_back({number, indent, rest});
  }
  return true;
}

// A scalar as written: quoted, or plain with its blanks trimmed.
bool scalar_of(std::string_view text, size_t line, std::string* value, std::string* error) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (!text.empty() && (text.front() == '\'' || text.front() == '"')) {
    char quote = text.front();
    // The size is checked too because a lone quote is its own front and back, and would otherwise
    // pass as closed.
    if (text.size() < 2 || text.back() != quote) return fail(error, line, "a quote not closed");
    std::string inner(text.substr(1, text.size() - 2));
    // Refused rather than kept as written, since YAML would turn "\t" into a tab and the value
    // read here would differ.
    if (quote == '"' && inner.find('\\') != std::string::npos) {
      return fail(error, line, "an escape in a double-quoted string, which is not read here");
    }
    if (quote == '\'') {
      // In single quotes '' stands for one quote. The search goes on past the quote that was kept,
      // so four in a row become two: one is erased at 0, one at 1, and nothing is found from 2 on.
      for (size_t at = inner.find("''"); at != std::string::npos; at = inner.find("''", at + 1)) {
        inner.erase(at, 1);
      }
    }
    *value = inner;
    return true;
  }
  // Characters that start flow mappings, anchors, aliases, tags and block text in YAML. A glob
  // that begins with '{' or '*' therefore has to be quoted as a key, as in "*.cc"; a quoted one
  // has returned above.
  if (!text.empty() && (text.front() == '{' || text.front() == '&' || text.front() == '*' ||
                        text.front() == '!' || text.front() == '|' || text.front() == '>')) {
    return fail(error, line, "YAML of a kind not read here: " + std::string(text));
  }
  *value = std::string(text);
  return true;
}

// A value on the line of its key or list dash: a scalar or a list in brackets.
bool inline_value(std::string_view text, size_t line, Node* node, std::string* error) {
  node->line = line;
  if (!text.empty() && text.front() == '[') {
    // A lone "[" ends here as well, since its back is not ']', so the text is at least two
    // characters long when both brackets are taken off below.
    if (text.back() != ']') return fail(error, line, "a list in brackets not closed");
    node->kind = Node::Kind::kList;
    std::string_view inner = text.substr(1, text.size() - 2);
    // "[]" and "[ ]" are lists without items, not lists of one empty item.
    if (inner.find_first_not_of(' ') == std::string_view::npos) return true;
    while (true) {
      size_t comma = inner.find(',');
      Node item;
      item.kind = Node::Kind::kScalar;
      item.line = line;
      if (!scalar_of(inner.substr(0, comma), line, &item.scalar, error)) return false;
      // "[AC,]" and "[AC,,WA]" fail here on the empty item. A nested list is caught by its '[',
      // which scalar_of lets through.
      if (item.scalar.empty() || item.scalar.front() == '[') {
        return fail(error, line, "a list item that is empty or a list");
      }
      node->items.push_back(item);
      if (comma == std::string_view::npos) break;
      inner = inner.substr(comma + 1);
    }
    return true;
  }
  node->kind = Node::Kind::kScalar;
  return scalar_of(text, line, &node->scalar, error);
}

// Where the key of a "key: value" line ends: the first ':' outside quotes followed by a blank or
// the end; npos when the line is no such line.
size_t key_end(std::string_view text) {
  // The blank after the ':' is what makes it a key: "a:b" is a plain scalar, while "a: b" and "a:"
  // are keys.
  return first_outside_quotes(text, [](std::string_view line, size_t i) {
    return line[i] == ':' && (i + 1 == line.size() || line[i + 1] == ' ');
  });
}

// The block that starts at lines[*at], all of whose lines are indented by indent.
bool parse_block(const std::vector<Line>& lines, size_t* at, size_t indent, Node* node,
                 std::string* error) {
  // The caller makes sure that lines[*at] exists: parse returns early on an empty file, and the
  // calls below test the size first.
  node->line = lines[*at].number;
  // The first line settles what the whole block is, and the lines after it are held to that.
  bool is_list = lines[*at].text.starts_with("- ") || lines[*at].text == "-";
  node->kind = is_list ? Node::Kind::kList : Node::Kind::kMap;
  // A line with a smaller indent belongs to a block further out. The loop leaves *at on it, and
  // the caller goes on from there.
  while (*at < lines.size() && lines[*at].indent >= indent) {
    const Line& line = lines[*at];
    // Deeper lines under a key without a value are taken by the nested call below, so one that
    // turns up here follows a line that was already complete, such as "permitted: [AC]" with an
    // indented "required:" under it.
    if (line.indent > indent) return fail(error, line.number, "an indent where none belongs");
    if (is_list) {
      if (!line.text.starts_with("- ")) {
        return fail(error, line.number, "a line that is no item of the list above it");
      }
      Node item;
      std::string_view rest = std::string_view(line.text).substr(2);
      // Without this check "- permitted: AC" would be read as the plain scalar "permitted: AC".
      if (key_end(rest) != std::string_view::npos) {
        return fail(error, line.number, "a mapping inside a list, which is not read here");
      }
      if (!inline_value(rest, line.number, &item, error)) return false;
      node->items.push_back(item);
      ++*at;
      continue;
    }
    size_t colon = key_end(line.text);
    if (colon == std::string_view::npos) {
      return fail(error, line.number, "no \"key: value\" here: " + line.text);
    }
    std::string key;
    if (!scalar_of(std::string_view(line.text).substr(0, colon), line.number, &key, error)) {
      return false;
    }
    // Compared after the quotes are off, so accepted and "accepted" count as the same key.
    // read_yaml relies on a glob being given once in a file.
    for (const std::string& other : node->keys) {
      if (other == key) return fail(error, line.number, "the key " + key + " given twice");
    }
    std::string_view rest = std::string_view(line.text).substr(colon + 1);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    // Stays kNull when neither a value nor a block follows the key; its line is set so that an
    // error about it can still point at the key.
    Node value;
    value.line = line.number;
    // Moves past the key before its value is read, because a nested block starts at the next line.
    // *at is shared by all levels of the recursion, and line still refers to the key, as lines is
    // not changed here.
    ++*at;
    if (!rest.empty()) {
      if (!inline_value(rest, line.number, &value, error)) return false;
    } else if (*at < lines.size() && lines[*at].indent > indent) {
      // The first line of the nested block sets its indent, so any depth beyond the key's will do,
      // as long as the block keeps to it.
      if (!parse_block(lines, at, lines[*at].indent, &value, error)) return false;
    } else if (*at < lines.size() && lines[*at].indent == indent &&
               lines[*at].text.starts_with("- ")) {
      // A list may sit at the indent of its key.
      if (!parse_block(lines, at, indent, &value, error)) return false;
    }
    node->keys.push_back(key);
    node->values.push_back(value);
    node->key_lines.push_back(line.number);
  }
  return true;
}

bool parse(std::string_view text, Node* root, std::string* error) {
  std::vector<Line> lines;
  if (!split_lines(text, &lines, error)) return false;
  // Root stays kNull, which read_yaml takes as a file that changes nothing.
  if (lines.empty()) return true;
  size_t at = 0;
  if (!parse_block(lines, &at, lines[0].indent, root, error)) return false;
  // Lines are left over when one is indented less than the first: with the first at 2 and a later
  // one at 0, the root block ends there.
  if (at < lines.size()) return fail(error, lines[at].number, "an indent out of place");
  return true;
}

// ---- The rules --------------------------------------------------------------------------------

bool verdicts_of(const Node& node, const std::string& key, uint8_t* verdicts, std::string* error) {
  std::vector<const Node*> items;
  // A single verdict counts as a list of one, so "permitted: AC" means the same as "permitted:
  // [AC]".
  if (node.kind == Node::Kind::kScalar) items.push_back(&node);
  if (node.kind == Node::Kind::kList) {
    for (const Node& item : node.items) items.push_back(&item);
  }
  // Catches a key left empty as well as a mapping. Both would otherwise go through the loop
  // without items and come out as the empty set.
  if (node.kind != Node::Kind::kScalar && node.kind != Node::Kind::kList) {
    return fail(error, node.line, key + " takes a list of verdicts: AC, WA, TLE, RTE");
  }
  *verdicts = 0;
  for (const Node* item : items) {
    // The match is exact, so "ac" is refused. The place found gives the bit: TLE at 2 gives 1 <<
    // 2, which is kTooSlow, and repeated verdicts change nothing.
    const auto* found = std::find(std::begin(kVerdictCodes), std::end(kVerdictCodes), item->scalar);
    if (found == std::end(kVerdictCodes)) {
      return fail(error, item->line,
                  key + " takes the verdicts AC, WA, TLE and RTE, not " + item->scalar);
    }
    *verdicts = static_cast<uint8_t>(*verdicts | (1u << (found - std::begin(kVerdictCodes))));
  }
  return true;
}

// The keys of a rule that say what it holds a solution to.
struct Given {
  // bound tells settle_bound to leave the role alone. It is set for lower, upper and false, but
  // not for true, which asks for the role that the verdicts give.
  bool permitted = false, required = false, bound = false;
};

// Reads the keys of one mapping into rule; a key that is no key of a rule is a test glob when
// globs is given, and its mapping goes there.
bool read_keys(const Node& node, Rule* rule, Given* given,
               std::vector<std::pair<std::string, const Node*>>* globs, std::string* error) {
  // Also meets a test glob with nothing under it, whose node is kNull.
  if (node.kind != Node::Kind::kMap) {
    return fail(error, node.line, "a mapping of permitted, required and the like belongs here");
  }
  for (size_t i = 0; i < node.keys.size(); ++i) {
    const std::string& key = node.keys[i];
    const Node& value = node.values[i];
    size_t line = node.key_lines[i];
    if (key == "permitted" || key == "required") {
      // The set given replaces the one in rule and is not added to it: in a rule merged with the
      // defaults of wrong_answer, permitted: [WA] no longer permits AC.
      uint8_t* into = key == "permitted" ? &rule->permitted : &rule->required;
      if (!verdicts_of(value, key, into, error)) return false;
      (key == "permitted" ? given->permitted : given->required) = true;
    } else if (key == "use_for_time_limit") {
      const std::string& text = value.scalar;
      // Compared as text, so other YAML spellings of a boolean, such as True or yes, are refused.
      if (value.kind != Node::Kind::kScalar ||
          (text != "true" && text != "false" && text != "lower" && text != "upper")) {
        return fail(error, line, "use_for_time_limit takes true, false, lower or upper");
      }
      // true keeps the role that the rule's verdicts give it, which is worked out once all of
      // its keys are read.
      rule->bound = text == "lower"   ? Rule::Bound::kLower
                    : text == "upper" ? Rule::Bound::kUpper
                    : text == "false" ? Rule::Bound::kNever
                                      : Rule::Bound::kNone;
      given->bound = text != "true";
    } else if (key == "authors" || key == "model_solution") {
      // What the format keeps for people, and for the judge's own choice of an answer.
    } else if (key == "language" || key == "entrypoint" || key == "score" || key == "message") {
      // Refused and not skipped, since the setter would otherwise believe that the key has an
      // effect.
      return fail(error, line,
                  key +
                      " is not read by testset judge, which takes the language from the "
                      "extension and holds solutions to verdicts alone");
    } else if (globs != nullptr) {
      // The pointer goes into the tree of nodes, so the root must outlive globs and stay unchanged
      // while they are used; in read_yaml both live to the end of the call.
      globs->emplace_back(key, &value);
    } else {
      // Reached when reading a rule on tests, where globs is null: globs over tests go one level
      // deep and no further.
      return fail(error, line, "no key of a rule on tests: " + key);
    }
  }
  return true;
}

// The role in the time limit that the rule's verdicts give it, where the file gives none.
void settle_bound(Rule* rule, const Given& given) {
  if (given.bound) return;
  // Compared for equality, not by bit: brute_force requires RTE or TLE (12) and may crash without
  // being slow, so it says nothing sure about the upper bound.
  if (rule->required == kTooSlow) {
    rule->bound = Rule::Bound::kUpper;
  } else if ((rule->permitted & kTooSlow) == 0) {
    // A rule that permits no TLE needs its solution to finish in time on the tests it covers,
    // whatever else it does there. That is why wrong_answer (permitted 3, and 3 & 4 is 0) lands
    // here along with accepted.
    rule->bound = Rule::Bound::kLower;
  } else {
    // Written out because a merged rule comes in with the role of its defaults: wrong_answer
    // starts as kLower and has to lose that once the file permits TLE.
    rule->bound = Rule::Bound::kNone;
  }
}

// Writes out the first brace group and calls itself on each result for the groups that are left.
// "a{b,c{d,e}}f" splits into "b" and "c{d,e}", giving "abf" and "ac{d,e}f", and the second of
// these gives "acdf" and "acef".
std::vector<std::string> brace_choices(std::string_view glob) {
  size_t open = glob.find('{');
  if (open == std::string_view::npos) return {std::string(glob)};
  size_t depth = 0;
  size_t close = open;
  std::vector<std::string_view> parts;
  size_t part_start = open + 1;
  // Starts on the opening brace itself, so depth is 1 inside the outer group.
  for (; close < glob.size(); ++close) {
    if (glob[close] == '{') ++depth;
    if (glob[close] == '}' && --depth == 0) break;
    // Commas deeper than 1 belong to a nested group and are left for the call that opens it.
    if (glob[close] == ',' && depth == 1) {
      parts.push_back(glob.substr(part_start, close - part_start));
      part_start = close + 1;
    }
  }
  if (close == glob.size()) return {std::string(glob)};  // not closed: taken as it stands
  // The last choice has no comma after it, and a group without commas has just this one: "{a}"
  // becomes "a".
  parts.push_back(glob.substr(part_start, close - part_start));
  std::vector<std::string> choices;
  for (std::string_view part : parts) {
    std::string joined =
        std::string(glob.substr(0, open)) + std::string(part) + std::string(glob.substr(close + 1));
    for (std::string& choice : brace_choices(joined)) choices.push_back(std::move(choice));
  }
  return choices;
}

// '*' over any run but '/'; the whole of text.
bool star_matches(std::string_view glob, std::string_view text) {
  if (glob.empty()) return text.empty();
  if (glob.front() == '*') {
    // Tries the shortest run first, and a longer one each time the rest of the glob does not fit
    // what follows. skip may reach text.size(), so a '*' at the end can take everything that is
    // left.
    for (size_t skip = 0; skip <= text.size(); ++skip) {
      if (star_matches(glob.substr(1), text.substr(skip))) return true;
      if (skip < text.size() && text[skip] == '/') break;
    }
    return false;
  }
  return !text.empty() && glob.front() == text.front() &&
         star_matches(glob.substr(1), text.substr(1));
}

}  // namespace

// Takes exactly one bit. An empty set, or one of several verdicts, equals no single bit and gives
// "?"; sets go through verdicts_named.
const char* verdict_code(uint8_t verdict) {
  for (size_t i = 0; i < std::size(kVerdictCodes); ++i) {
    if (verdict == (1u << i)) return kVerdictCodes[i];
  }
  return "?";
}

std::string verdicts_named(uint8_t verdicts) {
  std::vector<const char*> names;
  for (uint8_t verdict : kNamingOrder) {
    if ((verdicts & verdict) != 0) names.push_back(verdict_code(verdict));
  }
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    // Nothing before the first name, " or " before the last and ", " between the others: {AC, WA}
    // gives "AC or WA", and {RTE, TLE, WA} gives "RTE, TLE or WA".
    text += i == 0 ? "" : i + 1 == names.size() ? " or " : ", ";
    text += names[i];
  }
  return text.empty() ? "none" : text;
}

// The pointer is into the constant table kFolders, so it stays valid and nobody has to free it.
const Folder* folder_of(std::string_view name) {
  for (const Folder& folder : kFolders) {
    if (name == folder.name) return &folder;
  }
  return nullptr;
}

std::string folder_names() {
  std::string text;
  for (size_t i = 0; i < std::size(kFolders); ++i) {
    text += i == 0 ? "" : i + 1 == std::size(kFolders) ? " or " : ", ";
    text += kFolders[i].name;
  }
  return text;
}

// Solutions are appended to found, which is not cleared first and may be partly filled on false.
// yaml is written at the task's index, so it needs room for each task; entries of tasks without
// the file are left as they were.
bool find(const std::string& folder, std::vector<Solution>* found, std::string yaml[],
          std::string* error) {
  std::error_code code;
  if (!fs::is_directory(folder, code)) {
    *error = "--solutions " + folder + ": no folder";
    return false;
  }
  // Sorted names of one folder, dots passed over.
  auto names_in = [&](const fs::path& dir, std::vector<std::string>* names) {
    std::error_code list_error;
    // The overloads with an error code keep a folder that can't be read from throwing. A failure
    // to open it and one in the middle of the listing both end the loop and are reported below.
    for (fs::directory_iterator it(dir, list_error), end; !list_error && it != end;
         it.increment(list_error)) {
      std::string name = it->path().filename().string();
      if (!name.starts_with(".")) names->push_back(name);
    }
    if (list_error) {
      *error = "cannot read " + dir.string() + ": " + list_error.message();
      return false;
    }
    // The file system lists names in no set order; sorting makes the order, and which stray is
    // reported first, the same from run to run.
    std::sort(names->begin(), names->end());
    return true;
  };
  std::vector<std::string> task_names;
  if (!names_in(folder, &task_names)) return false;
  for (const std::string& task_name : task_names) {
    fs::path task_dir = fs::path(folder) / task_name;
    size_t task = tasks::index_of(task_name);
    // The folder check also refuses a plain file that bears a task's name.
    if (task == tasks::kCount || !fs::is_directory(task_dir, code)) {
      *error = task_dir.string() + ": no task of the set (jat, zum or vos), and only their " +
               "folders belong in --solutions";
      return false;
    }
    std::vector<std::string> verdict_names;
    if (!names_in(task_dir, &verdict_names)) return false;
    std::vector<Solution> of_task;
    for (const std::string& verdict : verdict_names) {
      fs::path verdict_dir = task_dir / verdict;
      // Has to come before the check for verdict folders, which would refuse this name. A folder
      // called submissions.yaml is not a regular file and falls through to that refusal.
      if (verdict == "submissions.yaml" && fs::is_regular_file(verdict_dir, code)) {
        yaml[task] = verdict_dir.string();
        continue;
      }
      if (folder_of(verdict) == nullptr || !fs::is_directory(verdict_dir, code)) {
        *error = verdict_dir.string() + ": no verdict folder (" + folder_names() +
                 ") nor submissions.yaml";
        return false;
      }
      std::vector<std::string> names;
      if (!names_in(verdict_dir, &names)) return false;
      for (const std::string& name : names) {
        // The entry is taken as it is, without looking inside: a folder of sources is one solution
        // under the folder's name.
        of_task.push_back({task, verdict, name, (verdict_dir / name).string()});
      }
    }
    std::sort(of_task.begin(), of_task.end(), [](const Solution& a, const Solution& b) {
      return a.verdict + "/" + a.name < b.verdict + "/" + b.name;
    });
    found->insert(found->end(), of_task.begin(), of_task.end());
  }
  // The tasks were walked by name, which need not be the order of their indexes. A stable sort
  // puts them in index order and keeps VERDICT/NAME order within each.
  std::stable_sort(found->begin(), found->end(),
                   [](const Solution& a, const Solution& b) { return a.task < b.task; });
  return true;
}

bool glob_matches(std::string_view glob, std::string_view path) {
  for (const std::string& choice : brace_choices(glob)) {
    // The path itself, and each folder above it: a folder that matches covers what it holds.
    for (size_t end = 0; end != std::string_view::npos;) {
      // For "accepted/sol.cc" the first round ends at 8 and tries "accepted"; the second finds no
      // more '/', so end is npos, substr gives the whole path, and the loop stops after it.
      end = path.find('/', end == 0 ? 0 : end + 1);
      if (star_matches(choice, path.substr(0, end))) return true;
    }
  }
  return false;
}

Expectations defaults() {
  Expectations expectations;
  for (const Folder& folder : kFolders) {
    Rule rule;
    rule.source = std::string("the defaults of ") + folder.name;
    rule.permitted = folder.permitted;
    rule.required = folder.required;
    // With nothing given, the role comes from the folder's two sets alone.
    settle_bound(&rule, Given());
    // The glob is the bare folder name, which covers the solutions inside because glob_matches
    // also tries the folders above a path.
    expectations.entries.push_back({folder.name, {rule}});
  }
  return expectations;
}

// Expects the result of defaults() in expectations and changes it in place, key by key. On false,
// the keys before the fault have already been applied.
bool read_yaml(std::string_view text, Expectations* expectations, std::string* error) {
  Node root;
  if (!parse(text, &root, error)) return false;
  if (root.kind == Node::Kind::kNull) return true;
  if (root.kind != Node::Kind::kMap) {
    return fail(error, root.line, "the file is a mapping of globs over the solutions");
  }
  for (size_t i = 0; i < root.keys.size(); ++i) {
    const std::string& glob = root.keys[i];
    const Node& value = root.values[i];
    size_t line = root.key_lines[i];
    std::string source = "submissions.yaml line " + std::to_string(line) + " (" + glob + ")";
    // A key that is a verdict folder itself changes only the keys it gives of that folder's
    // defaults; any other adds rules of its own.
    auto existing =
        std::find_if(expectations->entries.begin(), expectations->entries.end(),
                     [&](const Expectations::Entry& entry) { return entry.glob == glob; });
    bool merged = existing != expectations->entries.end() && folder_of(glob) != nullptr;
    // A merged rule starts from the folder's sets, so a key that the file leaves out keeps its
    // default. A new one starts from Rule(), which permits everything and requires nothing in
    // particular.
    Rule rule = merged ? existing->rules.front() : Rule();
    Given given;
    std::vector<std::pair<std::string, const Node*>> globs;
    if (value.kind == Node::Kind::kNull) return fail(error, line, glob + " gives no rule");
    if (!read_keys(value, &rule, &given, &globs, error)) return false;
    rule.source = merged ? existing->rules.front().source + " with " + source : source;
    settle_bound(&rule, given);
    // The rule on every test always comes first, also when the file gives only globs over tests;
    // the merge above takes it from rules.front().
    std::vector<Rule> rules = {rule};
    for (const auto& [tests, node] : globs) {
      // Starts from a blank Rule and inherits nothing from the rule around it. The two stand side
      // by side, so a test that both cover has to satisfy both.
      Rule on_tests;
      Given given_on_tests;
      on_tests.source = source + " on " + tests;
      on_tests.tests = tests;
      if (!read_keys(*node, &on_tests, &given_on_tests, nullptr, error)) return false;
      settle_bound(&on_tests, given_on_tests);
      rules.push_back(on_tests);
    }
    if (merged) {
      // existing is still valid here, since nothing has been added to entries since it was found.
      existing->rules = rules;
    } else {
      expectations->entries.push_back({glob, rules});
    }
  }
  return true;
}

std::vector<Rule> rules_of(const Expectations& expectations, const std::string& verdict,
                           const std::string& name) {
  // The rules of each matching entry are joined, the defaults first. None overrides another, so a
  // glob in the file can tighten what a folder permits but can't loosen it; only a key of the
  // folder's own name does that.
  std::string path = verdict + "/" + name;
  std::vector<Rule> rules;
  for (const Expectations::Entry& entry : expectations.entries) {
    if (glob_matches(entry.glob, path))
      rules.insert(rules.end(), entry.rules.begin(), entry.rules.end());
  }
  return rules;
}

bool bounds(const std::vector<Rule>& rules, Rule::Bound bound) {
  auto has = [&](Rule::Bound which) {
    return std::any_of(rules.begin(), rules.end(),
                       [&](const Rule& rule) { return rule.bound == which; });
  };
  // One kNever among the rules outweighs the rest: with kUpper from the folder and kNever from the
  // file, the solution sets no bound.
  return has(bound) && !has(Rule::Bound::kNever);
}

std::vector<std::string> unmet(const std::vector<Rule>& rules, const std::vector<Result>& results) {
  std::vector<std::string> lines;
  // Test globs follow glob_matches too, so "sample" covers sample/01-jat1.
  auto covers = [](const Rule& rule, const Result& result) {
    return rule.tests.empty() || glob_matches(rule.tests, result.test);
  };
  for (const Result& result : results) {
    for (const Rule& rule : rules) {
      if (covers(rule, result) && (result.verdict & rule.permitted) == 0) {
        lines.push_back(std::string(verdict_code(result.verdict)) + " on " + result.test +
                        ", expected " + verdicts_named(rule.permitted) + " (" + rule.source + ")");
        // One line for each test at most, naming the first rule it breaks; with the rules in the
        // order of rules_of, that is the folder's own before one the file adds.
        break;
      }
    }
  }
  for (const Rule& rule : rules) {
    // Any verdict at all would meet this. Skipping it also keeps a rule that requires nothing from
    // complaining when its glob covers no test.
    if (rule.required == kEveryVerdict) continue;
    bool met = false;
    uint8_t seen = 0;
    for (const Result& result : results) {
      if (!covers(rule, result)) continue;
      seen = static_cast<uint8_t>(seen | result.verdict);
      met = met || (result.verdict & rule.required) != 0;
    }
    if (!met) {
      // Builds the first half of the message from what was seen. WA and TLE together are named
      // "TLE or WA", and the " or " is turned into " and " below, since both did happen: "only TLE
      // and WA".
      std::string got = seen == kAccepted ? "AC on every test" : "only " + verdicts_named(seen);
      if (seen != kAccepted) {
        size_t last_or = got.rfind(" or ");
        if (last_or != std::string::npos) got.replace(last_or, 4, " and ");
      }
      // The rule covered no result, so a glob that fits no test shows up here instead of passing
      // unnoticed. This replaces the "only none" built above.
      if (seen == 0) got = "no test";
      lines.push_back(got + (rule.tests.empty() ? "" : " of " + rule.tests) + ", expected " +
                      verdicts_named(rule.required) + " on one at least (" + rule.source + ")");
    }
  }
  return lines;
}

}  // namespace solutions
