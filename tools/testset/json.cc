// JSON written by hand: the objects are flat but for a few nested ones, and every string goes
// through one routine that escapes what JSON forbids and replaces what is not UTF-8.
#include "tools/testset/json.h"

namespace json {

// Builds JSON text by appending to one buffer. Each add has key write the comma, quoted name and
// colon, then appends its value. The closing brace is never stored: text() puts it on a copy, so
// an object can be printed or nested and still take more keys. For bytes from 0x80 up, string asks
// utf8_length whether to copy a whole sequence or replace a single byte.
size_t utf8_length(std::string_view text, size_t at) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char first = byte(at);
  size_t length = first < 0x80                     ? 1
                  : first >= 0xC2 && first <= 0xDF ? 2
                  : first >= 0xE0 && first <= 0xEF ? 3
                  : first >= 0xF0 && first <= 0xF4 ? 4
                                                   : 0;
  // Checked before the loop reads ahead, so a sequence cut off by the end of text gives 0.
  if (length == 0 || at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  }
  // Overlong forms, surrogates and code points past U+10FFFF.
  if (length == 3 && first == 0xE0 && byte(at + 1) < 0xA0) return 0;
  // ED A0 80 would decode to U+D800, the first surrogate.
  if (length == 3 && first == 0xED && byte(at + 1) > 0x9F) return 0;
  if (length == 4 && first == 0xF0 && byte(at + 1) < 0x90) return 0;
  if (length == 4 && first == 0xF4 && byte(at + 1) > 0x8F) return 0;
  return length;
}

std::string string(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string quoted = "\"";
  for (size_t at = 0; at < text.size();) {
    auto byte = static_cast<unsigned char>(text[at]);
    if (byte == '"' || byte == '\\') {
      quoted += '\\';
      quoted += static_cast<char>(byte);
    } else if (byte < 0x20) {
      quoted += "\\u00";
      quoted += kHex[byte >> 4];
      quoted += kHex[byte & 15];
    } else if (byte >= 0x80) {
      size_t length = utf8_length(text, at);
      if (length == 0) {
        // Only one byte is skipped, so a valid character right after a bad byte survives; C0 AF
        // gives two replacements.
        quoted += "\xEF\xBF\xBD";
        ++at;
      } else {
        quoted.append(text.substr(at, length));
        at += length;
      }
      // at has already moved past these bytes.
      continue;
    } else {
      quoted += static_cast<char>(byte);
    }
    ++at;
  }
  return quoted + "\"";
}

void Object::key(const char* name) {
  // A size of 1 is the opening brace alone, so the first key gets no comma. Repeated names are not
  // detected.
  if (text_.size() > 1) text_ += ',';
  text_ += string(name);
  text_ += ':';
}

Object& Object::add(const char* name, std::string_view text) {
  key(name);
  text_ += string(text);
  return *this;
}

Object& Object::add(const char* name, uint64_t number) {
  key(name);
  text_ += std::to_string(number);
  return *this;
}

Object& Object::add(const char* name, bool truth) {
  key(name);
  text_ += truth ? "true" : "false";
  return *this;
}

Object& Object::add(const char* name, const std::vector<std::string>& texts) {
  key(name);
  text_ += '[';
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) text_ += ',';
    text_ += string(texts[i]);
  }
  text_ += ']';
  return *this;
}

Object& Object::add(const char* name, const Object& object) {
  key(name);
  // A snapshot: keys added to object later do not appear here.
  text_ += object.text();
  return *this;
}

Object& Object::add(const char* name, const std::vector<Object>& objects) {
  key(name);
  text_ += '[';
  for (size_t i = 0; i < objects.size(); ++i) {
    if (i > 0) text_ += ',';
    text_ += objects[i].text();
  }
  text_ += ']';
  return *this;
}

}  // namespace json
