// testview: draws each test file that testcheck passes as a PNG picture and writes a page,
// index.html, with one card per file: its picture, or why it has none, and testcheck's line.
// The page is plain HTML with its style inside, so it works offline and from file://.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/drawing.h"
#include "tools/files.h"
#include "tools/front_end.h"
#include "tools/layout.h"
#include "tools/picture.h"

namespace {

using layout::Task;
using layout::Verdict;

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

// The check of each file feeds its drawing; each good file is painted and written, and each
// file gets its card.
class Viewer final : public front_end::Hooks {
 public:
  Viewer(const front_end::Options& options, const std::string& out_name, int out_dir)
      : options_(options), out_name_(out_name), out_dir_(out_dir) {}

  std::FILE* open(const char* path, std::string* why) override {
    if (!options_.plain_files) {
      std::FILE* file = std::fopen(path, "rb");
      if (file == nullptr) *why = std::strerror(errno);
      return file;
    }
    files::Held file = files::open_plain(path, why);
    return file.ok() ? files::open_stream(&file, why) : nullptr;
  }

  layout::Sink* sink_for(const char*, Task task, std::FILE* file) override {
    feeding_ = true;
    return &drawing::start(task, task == Task::kTree ? nodes_told(file) : drawing::kNodesUnknown);
  }

  int checked(const char* path, const layout::Report& report, int exit_code) override;

  const std::string& cards() const { return cards_; }
  int drawn() const { return drawn_; }

 private:
  // What a good tree string holds, one node a byte but for the LF that ends the LF form, as the
  // size of the rest of the file tells; kNodesUnknown when it does not, as for a pipe.
  uint64_t nodes_told(std::FILE* file) const {
    long start = std::ftell(file);
    long end = -1;
    if (start >= 0 && std::fseek(file, 0, SEEK_END) == 0) {
      end = std::ftell(file);
      if (std::fseek(file, start, SEEK_SET) != 0) end = -1;
    }
    std::clearerr(file);
    if (start < 0 || end < start) return drawing::kNodesUnknown;
    auto size = static_cast<uint64_t>(end - start);
    if (options_.ends == layout::LineEnds::kLf && size > 0) --size;
    return size;
  }

  const front_end::Options& options_;
  const std::string& out_name_;  // the folder of the pictures, as the messages name it
  int out_dir_;                  // the folder of the pictures, held open
  bool feeding_ = false;         // the file now at hand was opened and fed its drawing
  int index_ = 0;                // of the file now at hand
  int drawn_ = 0;
  std::string cards_;
};

int Viewer::checked(const char* path, const layout::Report& report, int exit_code) {
  Card card;
  card.path = path;
  card.report = report;
  if (feeding_ && report.verdict == Verdict::kGood) {
    std::string picture_name = picture_name_of(options_.files, index_);
    picture::Picture* picture = drawing::draw(&card.key);
    std::string picture_path = out_name_ + "/" + picture_name;
    char error[200];
    std::string png;
    std::string why;
    if (picture == nullptr) {
      card.missing = card.key.text;
    } else if (!picture::encode_png(*picture, &png, error, sizeof error)) {
      card.missing = "cannot draw " + picture_path + ": " + error;
    } else if (!files::replace(out_dir_, picture_name.c_str(), png, &why)) {
      card.missing = "cannot write " + picture_path + ": " + why;
    } else {
      card.picture_name = picture_name;
      card.width = picture->width;
      card.height = picture->height;
      card.bytes = png.size();
      ++drawn_;
    }
    if (!card.missing.empty()) {
      std::fprintf(stderr, "testview: %s: %s\n", path, card.missing.c_str());
      exit_code = 2;
    }
  }
  add_card(cards_, card);
  feeding_ = false;
  ++index_;
  return exit_code;
}

}  // namespace

int main(int argc, char** argv) {
  front_end::Options options;
  int exit_code = front_end::parse(front_end::Tool::kView, argc, argv, &options);
  if (exit_code != front_end::kGoOn) return exit_code;

  // A folder handed as a descriptor is written through that descriptor alone, so that no name
  // on its way, a link planted there included, can lead the pictures elsewhere.
  std::string why;
  std::string out_name = options.out;
  files::Held out_dir;
  if (options.out_fd >= 0) {
    out_name = "/dev/fd/" + std::to_string(options.out_fd);
    out_dir = files::adopt_folder(options.out_fd, &why);
  } else {
    out_dir = files::open_folder(options.out, true, &why);
  }
  if (!out_dir.ok()) {
    std::fprintf(stderr, "testview: %s\n", why.c_str());
    return 2;
  }

  Viewer viewer(options, out_name, out_dir.fd());
  exit_code = front_end::check_files(options, &viewer);

  int files = options.file_count;
  int drawn = viewer.drawn();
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
  page += viewer.cards();
  page += "</main>\n</body>\n</html>\n";

  std::string page_path = out_name + "/index.html";
  if (!files::replace(out_dir.fd(), "index.html", page, &why)) {
    std::fprintf(stderr, "testview: cannot write %s: %s\n", page_path.c_str(), why.c_str());
    return 2;
  }
  std::printf("%s: %d of %d files drawn\n", page_path.c_str(), drawn, files);
  return front_end::finish(options, exit_code);
}
