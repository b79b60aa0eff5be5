// JSON strings that any parser takes, whatever bytes a file name holds.
#include "tools/testset/json.h"

#include <gtest/gtest.h>

namespace {

TEST(Json, StringsEscapeWhatJsonForbidsAndReplaceWhatIsNotUtf8) {
  struct Case {
    const char* text;
    const char* json;
  } cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"tab\there\n", "\"tab\\u0009here\\u000a\""},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},  // UTF-8 as it is
      {"\xE2\x82\xAC\xF0\x9F\x98\x80", "\"\xE2\x82\xAC\xF0\x9F\x98\x80\""},
      {"bad \xFF byte", "\"bad \xEF\xBF\xBD byte\""},        // not UTF-8: U+FFFD
      {"cut \xE2\x82", "\"cut \xEF\xBF\xBD\xEF\xBF\xBD\""},  // a sequence cut short
      {"overlong \xC0\xAF", "\"overlong \xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"surrogate \xED\xA0\x80", "\"surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const Case& c : cases) EXPECT_EQ(json::string(c.text), c.json) << c.text;
}

}  // namespace
