#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <functional>
#include <string>

#include "frame/frame.h"
#include "tests/harness.h"

namespace {

class TestFileTest : public ::testing::Test {
 protected:
  void SetUp() override { frame::pending_error = 0; }
  void TearDown() override { frame::pending_error = 0; }

  // The bytes that reach the disk when write() fills a fresh file and the file is closed.
  std::string written(const std::function<void(frame::TestFile&)>& write) {
    frame::TestFile file;
    std::string path = dir.file("t.in");
    frame::create(file, path.c_str());
    write(file);
    frame::close(file);
    EXPECT_EQ(frame::pending_error, 0);
    return harness::read_file(path);
  }

  harness::TempDir dir;
};

TEST_F(TestFileTest, WriteIntHasNoPaddingAndHandlesTheLowestValue) {
  struct Case {
    int32_t value;
    const char* text;
  } cases[] = {{0, "0"},
               {-1, "-1"},
               {7, "7"},
               // Where the number of digits changes.
               {9, "9"},
               {10, "10"},
               {-99, "-99"},
               {100, "100"},
               {10000, "10000"},
               {999999999, "999999999"},
               {1000000000, "1000000000"},
               {-1000000000, "-1000000000"},
               {2147483647, "2147483647"},
               {INT32_MIN, "-2147483648"}};
  for (const Case& c : cases) {
    EXPECT_EQ(written([&](frame::TestFile& f) { frame::write_int(f, c.value); }), c.text);
  }
}

// A short number is stored as one word that reaches past its last digit: it must land the
// same at every place in the block, up to the end and across it.
TEST_F(TestFileTest, WriteIntAtEveryOffsetOfTheBlock) {
  for (int32_t value :
       {0, 7, 10, 99, 100, 999, 1000, 9999, 10000, 99999, 100000, 999999, 1000000, -1, -999999}) {
    std::string expected;
    for (size_t pad = 0; pad <= 130; ++pad)
      expected += std::string(pad, '.') + std::to_string(value) + "|";
    EXPECT_EQ(written([&](frame::TestFile& f) {
                for (size_t pad = 0; pad <= 130; ++pad) {
                  frame::write_text(f, std::string(pad, '.'));
                  frame::write_int(f, value);
                  frame::write_char(f, '|');
                }
              }),
              expected)
        << value;
  }
}

// A short text moves all 16 bytes of its array where the block has room for them; only its
// own bytes may count, at every place in the block.
TEST_F(TestFileTest, WriteShortTextAtEveryOffsetOfTheBlock) {
  char text[16];
  for (size_t i = 0; i < sizeof text; ++i) text[i] = static_cast<char>('a' + i);
  for (uint32_t length : {0u, 1u, 9u, 15u, 16u}) {
    std::string expected;
    for (size_t pad = 0; pad <= 130; ++pad) {
      expected += std::string(pad, '.') + std::string(text, length) + "|";
    }
    EXPECT_EQ(written([&](frame::TestFile& f) {
                for (size_t pad = 0; pad <= 130; ++pad) {
                  frame::write_text(f, std::string(pad, '.'));
                  frame::write_short_text(f, text, length);
                  // A block is handed on by the write that fills it, never left full.
                  EXPECT_LT(f.held, frame::kBlockSize);
                  frame::write_char(f, '|');
                }
              }),
              expected)
        << length;
  }
}

TEST_F(TestFileTest, TextsCharsAndLineEndsCrossBlocksUnchanged) {
  std::string text(255, 'x');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
  EXPECT_EQ(written([&](frame::TestFile& f) { frame::write_text(f, text); }), text);
  EXPECT_EQ(written([](frame::TestFile& f) { frame::write_text(f, ""); }), "");
  EXPECT_EQ(written([](frame::TestFile&) {}), "");
  // Exactly two full blocks: nothing is left for the close and nothing is added.
  std::string expected;
  auto exact = written([&](frame::TestFile& f) {
    for (int i = 0; i < 128; ++i) {
      frame::write_char(f, static_cast<char>(i));
      frame::end_line(f);
      expected += static_cast<char>(i);
      expected += "\r\n";
    }
  });
  EXPECT_EQ(exact.size(), 384u);
  EXPECT_EQ(exact, expected);
}

TEST_F(TestFileTest, CreateEmptiesAnExistingFile) {
  harness::write_file(dir.file("t.in"), std::string(1000, 'o'));
  EXPECT_EQ(written([](frame::TestFile& f) { frame::write_text(f, "new"); }), "new");
}

TEST_F(TestFileTest, CreateRefusesAReadOnlyFileAndKeepsIt) {
  std::string path = dir.file("ro.in");
  harness::write_file(path, "old content");
  chmod(path.c_str(), 0444);
  frame::TestFile file;
  frame::create(file, path.c_str());
  EXPECT_EQ(frame::pending_error, 5);
  EXPECT_EQ(file.mode, frame::TestFile::Mode::kClosed);
  EXPECT_EQ(harness::read_file(path), "old content");
}

TEST_F(TestFileTest, CreateInAMissingFolderIsPathNotFound) {
  frame::TestFile file;
  frame::create(file, dir.file("gone/t.in").c_str());
  EXPECT_EQ(frame::pending_error, 3);
}

TEST_F(TestFileTest, AFileBeingWrittenIsRefusedToASecondRun) {
  std::string path = dir.file("tmp.tmp");
  frame::TestFile first;
  frame::TestFile second;
  frame::create_scratch(first, path.c_str());
  ASSERT_EQ(frame::pending_error, 0);
  frame::write_text(first, "kept");
  frame::finish_writing(first);
  frame::create_scratch(second, path.c_str());
  EXPECT_EQ(frame::pending_error, 32);
  EXPECT_EQ(harness::read_file(path), "kept");  // refused before it truncated anything
  frame::pending_error = 0;
  frame::close(first);
  frame::create_scratch(second, path.c_str());
  EXPECT_EQ(frame::pending_error, 0);
  frame::close(second);
}

class ReadLineTest : public TestFileTest {
 protected:
  // Writes content to a locked scratch file, reads back count lines.
  std::vector<std::string> lines(const std::string& content, int count) {
    frame::TestFile file;
    std::string path = dir.file("tmp.tmp");
    frame::create_scratch(file, path.c_str());
    frame::write_text(file, content);
    frame::finish_writing(file);
    frame::reopen_for_reading(file);
    std::vector<std::string> result;
    for (int i = 0; i < count && frame::pending_error == 0; ++i) {
      char line[255];
      uint8_t length = frame::read_line(file, line);
      if (frame::pending_error == 0) result.emplace_back(line, length);
    }
    error = frame::pending_error;
    frame::pending_error = 0;
    frame::close(file);
    return result;
  }
  uint16_t error = 0;
};

TEST_F(ReadLineTest, TakesLinesUpToCrLf) {
  std::string content;
  std::vector<std::string> expected;
  for (int i = 0; i < 100; ++i) {  // crosses many 128-byte reads
    expected.push_back(std::to_string(i) + " " + std::to_string(1000 - i));
    content += expected.back() + "\r\n";
  }
  EXPECT_EQ(lines(content, 100), expected);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(lines("\r\n\r\n", 2), (std::vector<std::string>{"", ""}));
}

TEST_F(ReadLineTest, LineEndsOnTheEdgeOfABlockAndALoneCr) {
  std::string a127(127, 'a');
  std::string b126(126, 'b');
  struct Case {
    std::string content;
    std::vector<std::string> expected;
  } cases[] = {
      {a127 + "\r\n1 2\r\n", {a127, "1 2"}},     // CR ends the block, LF opens the next
      {b126 + "\r\n1 2\r\n", {b126, "1 2"}},     // CR LF end the block exactly
      {a127 + "\r" + "3 4\r\n", {a127, "3 4"}},  // a CR without its LF ends a line
      {"1\r2\n\r\n", {"1", "2\n"}},              // and a lone LF is text
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lines(c.content, static_cast<int>(c.expected.size())), c.expected);
    EXPECT_EQ(error, 0);
  }
}

TEST_F(ReadLineTest, KeepsAt255CharactersOfALongLine) {
  std::string line300(300, '7');
  EXPECT_EQ(lines(line300 + "\r\n1 2\r\n", 2),
            (std::vector<std::string>{std::string(255, '7'), "1 2"}));
}

TEST_F(ReadLineTest, AFileThatEndsBeforeTheLineEndIsAReadError) {
  struct Case {
    std::string content;
    int good_lines;
  } cases[] = {{"", 0}, {"1 2", 0}, {"1 2\r", 0}, {"1 2\r\n3 4", 1}, {"1 2\r\n", 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(lines(c.content, c.good_lines + 1).size(), static_cast<size_t>(c.good_lines));
    EXPECT_EQ(error, 100) << c.content;
  }
}

// Someone else changes the scratch file between its two passes. Whatever is changed, reading
// back every line written and then the proof never both succeed: a file cut short is a read
// error, one with other or more bytes than were written a data error, seen at the read that
// meets it or at the proof.
TEST_F(TestFileTest, ReadBackIsProvedByteForByte) {
  std::string content;
  int line_count = 0;
  for (int i = 1; i <= 70; ++i, ++line_count) content += std::to_string(i) + " 7\r\n";
  ASSERT_GT(content.size(), 3 * 128u);  // three full blocks and a short one
  struct Case {
    const char* what;
    std::string changed;
    uint16_t error;
    const char* where;  // "proof", or the read that fails
  } cases[] = {
      {"nothing", content, 0, ""},
      {"a digit of the first block", "9" + content.substr(1), 154, "proof"},
      {"a digit of the short last block", content.substr(0, content.size() - 3) + "8\r\n", 154,
       "proof"},
      {"a line end moved", content.substr(0, 200) + "\r\n" + content.substr(202), 154, "proof"},
      {"zeros over the first lines", std::string(12, '\0') + content.substr(12), 154, "read"},
      {"cut at a block", content.substr(0, 256), 100, "read"},
      {"cut inside a block", content.substr(0, content.size() - 9), 100, "read"},
      {"a line more", content + "9 9\r\n", 154, "read"},
      {"a block more", content + std::string(128, '1') + "\r\n", 154, "read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    frame::TestFile file;
    const std::string path = dir.file("tmp.tmp");
    frame::create_scratch(file, path.c_str());
    frame::write_text(file, content);
    frame::finish_writing(file);
    harness::write_file(path, c.changed);  // through a name of its own, ignoring the lock
    frame::reopen_for_reading(file);
    std::string where;
    for (int k = 0; k < line_count && frame::pending_error == 0; ++k) {
      char line[255];
      frame::read_line(file, line);
      if (frame::pending_error != 0) where = "read";
    }
    if (frame::pending_error == 0) {
      frame::prove_read_back(file);
      if (frame::pending_error != 0) where = "proof";
    }
    EXPECT_EQ(frame::pending_error, c.error);
    EXPECT_EQ(where, c.where);
    frame::pending_error = 0;
    frame::close(file);
  }
}

// The second pass of a pair list: count lines of a scratch file carried over behind a first
// line of the test file, the last one without its line end, each step checked. With
// carry_lines the lines that need no system call go over in one copy; without it every line
// is read and written alone. Both must leave the same bytes, and a write that fails must fail
// in the same step, also when the test file may only grow to limit bytes.
struct Carried {
  std::string bytes;
  uint16_t error;
  std::string failed_step;
  bool operator==(const Carried&) const = default;
};

void PrintTo(const Carried& carried, std::ostream* out) {
  *out << carried.bytes.size() << " bytes, error " << carried.error;
  if (!carried.failed_step.empty()) *out << " in the " << carried.failed_step;
}

class CarryLinesTest : public TestFileTest {
 protected:
  Carried carried(const std::string& content, const std::string& first_line, int count, bool carry,
                  rlim_t limit = RLIM_INFINITY) {
    frame::TestFile scratch;
    frame::TestFile out;
    std::string scratch_path = dir.file("tmp.tmp");
    std::string out_path = dir.file("out.in");
    frame::create_scratch(scratch, scratch_path.c_str());
    frame::write_text(scratch, content);
    frame::finish_writing(scratch);
    frame::reopen_for_reading(scratch);
    frame::create(out, out_path.c_str());
    frame::write_text(out, first_line);
    FileSizeLimit file_size_limit(limit);
    std::string failed_step;
    auto failed = [&](const char* step, int k) {
      if (frame::pending_error == 0) return false;
      failed_step = std::string(step) + " of line " + std::to_string(k);
      return true;
    };
    for (int k = 1; k <= count; ++k) {
      if (carry) k += static_cast<int>(frame::carry_lines(scratch, out, uint32_t(count - k)));
      char line[255];
      uint8_t length = frame::read_line(scratch, line);
      if (failed("read", k)) break;
      frame::write_text(out, {line, length});
      if (failed("text", k)) break;
      if (k < count) frame::end_line(out);
      if (failed("line end", k)) break;
    }
    uint16_t error = frame::pending_error;
    frame::pending_error = 0;
    frame::close(out);
    frame::close(scratch);
    return {harness::read_file(out_path), error, failed_step};
  }

  // Files may grow to limit bytes while it lives; a write past it fails instead of raising
  // the signal.
  struct FileSizeLimit {
    explicit FileSizeLimit(rlim_t limit) {
      getrlimit(RLIMIT_FSIZE, &saved);
      rlimit lowered = saved;
      lowered.rlim_cur = limit;
      setrlimit(RLIMIT_FSIZE, &lowered);
      old_handler = std::signal(SIGXFSZ, SIG_IGN);
    }
    ~FileSizeLimit() {
      setrlimit(RLIMIT_FSIZE, &saved);
      std::signal(SIGXFSZ, old_handler);
    }
    rlimit saved = {};
    void (*old_handler)(int) = nullptr;
  };
};

TEST_F(CarryLinesTest, LeavesTheBytesOfLineByLine) {
  std::string pairs;  // "first second" lines of every length a pair line has
  int pair_lines = 0;
  for (int first = 1; first < 100000; first = first * 3 + 1) {
    for (int second = 1; second < 100000; second = second * 7 / 2 + 1) {
      pairs += std::to_string(first) + " " + std::to_string(second) + "\r\n";
      ++pair_lines;
    }
  }
  std::string lengths;  // a line of each length from 0 to 130: CR LF at every offset
  for (size_t length = 0; length <= 130; ++length) lengths += std::string(length, 'a') + "\r\n";
  std::string odd = "1 2\r\n3\r4\r\n5\n6\r\n" + std::string(300, '7') + "\r\n8 9\r\n";
  struct Case {
    const char* what;
    std::string content;
    int whole_lines;  // with their line end: the next read fails
  } cases[] = {
      {"pair lines", pairs, pair_lines},
      {"lines of every length", lengths, 131},
      {"a lone CR, a lone LF and a long line", odd, 6},
      {"the last line end missing", pairs.substr(0, pairs.size() - 1), pair_lines - 1},
  };
  for (const Case& c : cases) {
    // The first line of the test file moves the block ends against those of the scratch file.
    for (const std::string& first_line :
         {std::string(), std::string("9\r\n"), std::string("989117\r\n"), std::string(125, 'x')}) {
      int whole = c.whole_lines;
      for (int count : {1, 2, whole - 1, whole, whole + 1}) {
        SCOPED_TRACE(std::string(c.what) + ", first line of " + std::to_string(first_line.size()) +
                     ", " + std::to_string(count) + " lines");
        Carried plain = carried(c.content, first_line, count, false);
        EXPECT_EQ(carried(c.content, first_line, count, true), plain);
        EXPECT_EQ(plain.error, count > whole ? 100 : 0);
      }
    }
  }
}

TEST_F(CarryLinesTest, AWriteFailsInTheSameStepAsLineByLine) {
  std::string pairs;
  int lines = 0;
  for (int first = 1; first <= 60; ++first) {
    for (int second = first * 37 % 1000; second < 1000; second += 97) {
      pairs += std::to_string(first) + " " + std::to_string(second) + "\r\n";
      ++lines;
    }
  }
  for (const std::string& first_line : {std::string("9\r\n"), std::string("989117\r\n")}) {
    for (rlim_t limit = 128; limit <= 2048; limit += 128) {
      SCOPED_TRACE("first line of " + std::to_string(first_line.size()) + ", limit " +
                   std::to_string(limit));
      Carried plain = carried(pairs, first_line, lines, false, limit);
      EXPECT_EQ(plain.error, 101);
      EXPECT_EQ(plain.bytes.size(), limit);
      EXPECT_EQ(carried(pairs, first_line, lines, true, limit), plain);
    }
  }
}

}  // namespace
