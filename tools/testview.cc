// testview: draws each test file that testcheck passes as a PNG picture and writes a page,
// index.html, with one card per file: its picture, or why it has none, and testcheck's line.
// The page is plain HTML with its style inside, so it works offline and from file://.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "tools/drawing.h"
#include "tools/layout.h"
#include "tools/picture.h"

namespace {

using layout::Task;
using layout::Verdict;

constexpr char kUsage[] =
    "usage: testview [--task jat|zum|vos] [--out DIR] FILE...\n"
    "Checks each test file as testcheck does, draws each good one as DIR/NAME.png and writes\n"
    "the page DIR/index.html with all of them (DIR is view unless --out names it).\n"
    "Exit 0: all good, 1: a file is bad, 2: usage error, or a file that cannot be read,\n"
    "checked or drawn.\n";

// The side of the box in which a card shows its picture, in CSS pixels.
constexpr uint32_t kBox = 272;

// The style of the page. The card frame has a colour of its own, which no picture uses, and a
// picture that fails to load shows magenta: a screenshot tells both apart.
constexpr char kPageStart[] =
    "<!DOCTYPE html>\n"
    "<html lang=\"en\">\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<title>The test set in pictures</title>\n"
    "<style>\n"
    "body { font: 14px/1.35 sans-serif; margin: 16px; color: #222; background: #fff; }\n"
    "h1 { font-size: 20px; margin: 0 0 4px; }\n"
    "p { margin: 0 0 12px; }\n"
    "main { display: grid; grid-template-columns: repeat(auto-fill, 292px); gap: 12px; }\n"
    ".card { margin: 0; width: 272px; padding: 8px; border: 2px solid #d9822b; }\n"
    ".box { display: flex; width: 272px; height: 272px; align-items: center;\n"
    "       justify-content: center; background: #f2f2f2; }\n"
    ".box img { display: block; background: #f0f; }\n"
    ".none { color: #b00; font-weight: bold; }\n"
    "figcaption { margin-top: 6px; overflow-wrap: anywhere; }\n"
    ".name { font-weight: bold; }\n"
    ".bad { color: #b00; }\n"
    ".key { color: #555; font-size: 12px; margin-top: 4px; }\n"
    ".scale { height: 10px; margin-top: 4px; }\n"
    ".ends { display: flex; justify-content: space-between; font-size: 12px; }\n"
    "</style>\n"
    "</head>\n"
    "<body>\n";

int usage_error(const char* what, const char* argument) {
  std::fprintf(stderr, "testview: %s%s\n%s", what, argument, kUsage);
  return 2;
}

// ---- The page -------------------------------------------------------------------------------

void add_escaped(std::string& page, const char* text) {
  for (; *text != '\0'; ++text) {
    switch (*text) {
      case '&':
        page += "&amp;";
        break;
      case '<':
        page += "&lt;";
        break;
      case '>':
        page += "&gt;";
        break;
      case '"':
        page += "&quot;";
        break;
      default:
        page += *text;
    }
  }
}

// A file name as a relative address: every byte but letters, digits and ._- as %XX.
void add_address(std::string& page, const std::string& name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                 (byte >= '0' && byte <= '9') || byte == '.' || byte == '_' || byte == '-';
    if (plain) {
      page += static_cast<char>(byte);
    } else {
      page += '%';
      page += kHex[byte >> 4];
      page += kHex[byte & 15];
    }
  }
}

void add_number(std::string& page, uint64_t value) {
  page += std::to_string(value);
}

// The colour scale of a grid as a CSS gradient through ten of its colours.
void add_scale(std::string& page, uint64_t lowest, uint64_t highest) {
  page += "<div class=\"scale\" style=\"background: linear-gradient(to right";
  for (uint32_t step = 0; step < 10; ++step) {
    picture::Colour colour = drawing::scale_colour(step * 255 / 9);
    char stop[16];
    std::snprintf(stop, sizeof stop, ", #%02x%02x%02x", colour.red, colour.green, colour.blue);
    page += stop;
  }
  page += ")\"></div>\n<div class=\"ends\"><span>";
  add_number(page, lowest);
  page += "</span><span>";
  add_number(page, highest);
  page += "</span></div>\n";
}

// What testcheck says of the file, without the name in front.
void add_verdict(std::string& page, const layout::Report& report) {
  if (report.verdict == Verdict::kGood) {
    add_escaped(page, report.text);
    return;
  }
  page += "<span class=\"bad\">";
  if (report.verdict == Verdict::kUnreadable) page += "cannot be read: ";
  add_escaped(page, report.text);
  page += "</span>";
}

// The size at which a card shows a picture: within the box, keeping the proportions, but a
// thin strip keeps a few pixels of its width.
void fit_in_box(uint32_t width, uint32_t height, uint32_t* shown_width, uint32_t* shown_height) {
  uint32_t longer = width > height ? width : height;
  uint32_t scale_to = longer > kBox ? kBox : longer;
  *shown_width = static_cast<uint32_t>((uint64_t{width} * scale_to + longer / 2) / longer);
  *shown_height = static_cast<uint32_t>((uint64_t{height} * scale_to + longer / 2) / longer);
  uint32_t thinnest = 8;
  if (*shown_width < thinnest) *shown_width = width < thinnest ? width : thinnest;
  if (*shown_height < thinnest) *shown_height = height < thinnest ? height : thinnest;
}

struct Card {
  const char* path;
  layout::Report report;
  std::string picture_name;  // empty when the file has no picture
  uint32_t width = 0;
  uint32_t height = 0;
  uint64_t bytes = 0;
  drawing::Key key;
  std::string missing;  // why a good file has no picture
};

void add_card(std::string& page, const Card& card) {
  page += "<figure class=\"card\">\n";
  if (!card.picture_name.empty()) {
    uint32_t shown_width = 0;
    uint32_t shown_height = 0;
    fit_in_box(card.width, card.height, &shown_width, &shown_height);
    page += "<a class=\"box\" href=\"";
    add_address(page, card.picture_name);
    page += "\"><img src=\"";
    add_address(page, card.picture_name);
    page += "\" width=\"";
    add_number(page, shown_width);
    page += "\" height=\"";
    add_number(page, shown_height);
    page += "\" alt=\"the picture of ";
    add_escaped(page, card.path);
    page += "\"></a>\n";
  } else {
    page += "<div class=\"box none\">no picture</div>\n";
  }
  page += "<figcaption><span class=\"name\">";
  add_escaped(page, card.path);
  page += "</span> ";
  add_verdict(page, card.report);
  page += "\n";
  if (!card.picture_name.empty()) {
    if (card.key.colour_scale) add_scale(page, card.key.lowest, card.key.highest);
    page += "<div class=\"key\">";
    add_escaped(page, card.key.text);
    page += "<br>";
    add_number(page, card.width);
    page += " x ";
    add_number(page, card.height);
    page += " px, ";
    add_number(page, card.bytes);
    page += " bytes</div>\n";
  } else if (!card.missing.empty()) {
    page += "<div class=\"key bad\">";
    add_escaped(page, card.missing.c_str());
    page += "</div>\n";
  } else {
    page += "<div class=\"key\">no picture: testcheck refuses the file</div>\n";
  }
  page += "</figcaption>\n</figure>\n";
}

// ---- The files ------------------------------------------------------------------------------

// The file's own name, after any folder.
const char* base_name(const char* path) {
  const char* name = path;
  for (const char* at = path; *at != '\0'; ++at) {
    if (*at == '/' || *at == '\\') name = at + 1;
  }
  return name;
}

// NAME.png for the file; the second file of the same name gets NAME-2.png, and so on.
std::string picture_name_of(char** paths, int index) {
  const char* name = base_name(paths[index]);
  int same = 1;
  for (int earlier = 0; earlier < index; ++earlier) {
    if (std::strcmp(base_name(paths[earlier]), name) == 0) ++same;
  }
  std::string picture_name = name;
  if (same > 1) {
    picture_name += '-';
    picture_name += std::to_string(same);
  }
  picture_name += ".png";
  return picture_name;
}

// Checks one file as testcheck does, prints testcheck's line and draws the file when it is
// good; gives the exit code that the file calls for.
int view_path(Card& card, const Task* forced, const std::filesystem::path& out_dir,
              const std::string& picture_name) {
  Task task;
  if (forced != nullptr) {
    task = *forced;
  } else if (!layout::task_of_path(card.path, &task)) {
    std::printf("%s: task unknown: the name does not start with jat, zum or vos; use --task\n",
                card.path);
    card.report.verdict = Verdict::kUncheckable;
    std::snprintf(card.report.text, sizeof card.report.text,
                  "task unknown: the name does not start with jat, zum or vos");
    return 2;
  }
  std::FILE* file = std::fopen(card.path, "rb");
  if (file == nullptr) {
    card.report.verdict = Verdict::kUnreadable;
    std::snprintf(card.report.text, sizeof card.report.text, "%s", std::strerror(errno));
    return layout::print_report(stdout, card.path, card.report);
  }
  card.report = layout::check_file(file, task);
  int exit_code = layout::print_report(stdout, card.path, card.report);
  if (card.report.verdict == Verdict::kGood) {
    // The check read the whole file, so where it stopped is the file's size.
    long size = std::ftell(file);
    std::rewind(file);
    picture::Picture& drawn =
        drawing::draw(file, task, size < 0 ? 0 : static_cast<uint64_t>(size), &card.key);
    std::string path = (out_dir / picture_name).string();
    char error[200];
    if (std::ferror(file)) {
      card.missing = std::string("cannot be read again: ") + std::strerror(errno);
    } else if (!picture::write_png(drawn, path.c_str(), error, sizeof error)) {
      card.missing = "cannot write " + path + ": " + error;
    } else {
      card.picture_name = picture_name;
      card.width = drawn.width;
      card.height = drawn.height;
      std::error_code ignored;
      card.bytes = std::filesystem::file_size(path, ignored);
    }
    if (!card.missing.empty()) {
      std::fprintf(stderr, "testview: %s: %s\n", card.path, card.missing.c_str());
      exit_code = 2;
    }
  }
  std::fclose(file);
  return exit_code;
}

}  // namespace

int main(int argc, char** argv) {
  Task forced_task;
  const Task* forced = nullptr;
  const char* out = "view";
  int first_file = 1;
  for (; first_file < argc && argv[first_file][0] == '-'; ++first_file) {
    const char* option = argv[first_file];
    if (std::strcmp(option, "--") == 0) {
      ++first_file;
      break;
    }
    if (std::strcmp(option, "-h") == 0 || std::strcmp(option, "--help") == 0) {
      std::fputs(kUsage, stdout);
      return std::fflush(stdout) == 0 ? 0 : 2;
    }
    bool is_task = std::strcmp(option, "--task") == 0;
    if (!is_task && std::strcmp(option, "--out") != 0 && std::strcmp(option, "-o") != 0) {
      return usage_error("unknown option ", option);
    }
    if (++first_file == argc)
      return usage_error(option, is_task ? " needs jat, zum or vos" : " needs a folder");
    if (!is_task) {
      out = argv[first_file];
      continue;
    }
    if (!layout::task_of_code(argv[first_file], &forced_task) ||
        std::strlen(argv[first_file]) != 3) {
      return usage_error("unknown task ", argv[first_file]);
    }
    forced = &forced_task;
  }
  if (first_file == argc) return usage_error("no files given", "");

  std::filesystem::path out_dir = out;
  std::error_code error;
  std::filesystem::create_directories(out_dir, error);
  if (error) {
    std::fprintf(stderr, "testview: cannot make the folder %s: %s\n", out, error.message().c_str());
    return 2;
  }

  std::string cards;
  int exit_code = 0;
  int drawn = 0;
  for (int i = first_file; i < argc; ++i) {
    Card card;
    card.path = argv[i];
    int code = view_path(card, forced, out_dir, picture_name_of(argv + first_file, i - first_file));
    if (code > exit_code) exit_code = code;
    if (!card.picture_name.empty()) ++drawn;
    add_card(cards, card);
  }

  int files = argc - first_file;
  std::string page = kPageStart;
  page += "<h1>The test set in pictures</h1>\n<p>";
  add_number(page, static_cast<uint64_t>(files));
  page += files == 1 ? " file, " : " files, ";
  add_number(page, static_cast<uint64_t>(drawn));
  page += " drawn";
  if (drawn < files) {
    page += ", ";
    add_number(page, static_cast<uint64_t>(files - drawn));
    page += " without a picture";
  }
  page += ". A picture opens at full size when clicked.</p>\n<main>\n";
  page += cards;
  page += "</main>\n</body>\n</html>\n";

  std::string page_path = (out_dir / "index.html").string();
  std::FILE* file = std::fopen(page_path.c_str(), "wb");
  bool written = file != nullptr && std::fwrite(page.data(), 1, page.size(), file) == page.size();
  if (file != nullptr && std::fclose(file) != 0) written = false;
  if (!written) {
    std::fprintf(stderr, "testview: cannot write %s: %s\n", page_path.c_str(),
                 std::strerror(errno));
    return 2;
  }
  std::printf("%s: %d of %d files drawn\n", page_path.c_str(), drawn, files);
  // The lines are the result: output that did not arrive is a failure of the whole run.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "testview: cannot write the report: %s\n", std::strerror(errno));
    return 2;
  }
  return exit_code;
}
