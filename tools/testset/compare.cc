// Both files are read through a cursor over a buffer of their own, a token at a time and byte by
// byte within it; only the first bytes of the differing tokens are kept, to name them.
#include "tools/testset/compare.h"

#include <memory>

#include "tools/files.h"

namespace compare {
namespace {

// The bytes of a token that a report shows; a longer one is cut, with "..." after.
constexpr size_t kShown = 30;

bool is_space(int byte) {
  return byte == ' ' || byte == '\n' || byte == '\r' || byte == '\t' || byte == '\v' ||
         byte == '\f';
}

int folded(int byte) {
  return byte >= 'A' && byte <= 'Z' ? byte - 'A' + 'a' : byte;
}

class Cursor {
 public:
  explicit Cursor(int fd) : fd_(fd) {}

  // The byte here, -1 at the end or after a failed read.
  int peek() {
    if (at_ == size_ && !failed_) {
      int64_t got = files::read_some(fd_, buffer_, sizeof buffer_, &why_);
      failed_ = got < 0;
      size_ = got > 0 ? static_cast<size_t>(got) : 0;
      at_ = 0;
    }
    return at_ < size_ ? static_cast<unsigned char>(buffer_[at_]) : -1;
  }
  void next() {
    if (buffer_[at_] == '\n') ++line_;
    ++at_;
  }
  void skip_space() {
    while (is_space(peek())) next();
  }
  uint64_t line() const { return line_; }
  bool failed() const { return failed_; }
  const std::string& why() const { return why_; }

 private:
  int fd_;
  char buffer_[1 << 16];
  size_t at_ = 0;
  size_t size_ = 0;
  uint64_t line_ = 1;
  bool failed_ = false;
  std::string why_;
};

// The token at the cursor, as far as it is shown; the cursor moves past it.
std::string rest_of_token(Cursor& cursor, std::string shown) {
  for (int byte = cursor.peek(); byte >= 0 && !is_space(byte); byte = cursor.peek()) {
    if (shown.size() <= kShown) shown += static_cast<char>(byte);
    cursor.next();
  }
  if (shown.size() > kShown) shown = shown.substr(0, kShown) + "...";
  return shown;
}

std::string ordinal_token(uint64_t count) {
  return "token " + std::to_string(count);
}

}  // namespace

bool tokens(int output, int answer, Verdict* verdict, std::string* why) {
  // Large buffers: on the heap, not the stack.
  auto out = std::make_unique<Cursor>(output);
  auto ans = std::make_unique<Cursor>(answer);
  verdict->accepted = false;
  verdict->detail.clear();
  for (uint64_t count = 1;; ++count) {
    out->skip_space();
    ans->skip_space();
    if (out->failed() || ans->failed()) break;
    int a = out->peek();
    int b = ans->peek();
    if (a < 0 && b < 0) {
      verdict->accepted = true;
      return true;
    }
    uint64_t out_line = out->line();
    uint64_t ans_line = ans->line();
    if (a < 0 || b < 0) {
      Cursor& longer = a < 0 ? *ans : *out;
      std::string token = rest_of_token(longer, "");
      if (longer.failed()) break;
      std::string tokens_before =
          std::to_string(count - 1) + (count - 1 == 1 ? " token" : " tokens");
      verdict->detail = a < 0 ? "the output ends after " + tokens_before +
                                    ", where the answer goes on with " + token + " (line " +
                                    std::to_string(ans_line) + " of the answer)"
                              : "the output goes on after the answer's " + tokens_before +
                                    ", with " + token + " (line " + std::to_string(out_line) +
                                    " of the output)";
      return true;
    }
    std::string same;
    while (true) {
      a = out->peek();
      b = ans->peek();
      bool a_ends = a < 0 || is_space(a);
      bool b_ends = b < 0 || is_space(b);
      if (a_ends && b_ends) break;
      if (a_ends || b_ends || folded(a) != folded(b)) {
        std::string found = rest_of_token(*out, same);
        std::string expected = rest_of_token(*ans, same);
        if (out->failed() || ans->failed()) break;
        verdict->detail = ordinal_token(count) + " differs: " + found + " where the answer has " +
                          expected + " (line " + std::to_string(out_line) +
                          " of the output, line " + std::to_string(ans_line) + " of the answer)";
        return true;
      }
      if (same.size() <= kShown) same += static_cast<char>(a);
      out->next();
      ans->next();
    }
  }
  *why = out->failed() ? "cannot read the output: " + out->why()
                       : "cannot read the answer: " + ans->why();
  return false;
}

}  // namespace compare
