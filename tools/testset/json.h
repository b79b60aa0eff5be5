// The JSON that testset --json prints: one object a line, built key by key, and strings of any
// bytes made valid JSON.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace json {

// One JSON object, built key by key in the order given.
class Object {
 public:
  Object& add(const char* key, std::string_view text);
  Object& add(const char* key, const char* text) { return add(key, std::string_view(text)); }
  Object& add(const char* key, const std::string& text) { return add(key, std::string_view(text)); }
  Object& add(const char* key, uint64_t number);
  Object& add(const char* key, bool truth);
  Object& add(const char* key, const std::vector<std::string>& texts);
  Object& add(const char* key, const Object& object);
  Object& add(const char* key, const std::vector<Object>& objects);
  std::string text() const { return text_ + "}"; }

 private:
  void key(const char* name);
  std::string text_ = "{";
};

// text as a JSON string, quotes included; bytes that are not UTF-8 become U+FFFD.
std::string string(std::string_view text);

// The length of the UTF-8 sequence that starts at text[at], or 0 when it is none (an overlong
// form, a surrogate, a code point past U+10FFFF, a stray byte).
size_t utf8_length(std::string_view text, size_t at);

}  // namespace json
