#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>

#include "frame/file_layer.h"
#include "tests/harness.h"

namespace {

class TestFileTest : public ::testing::Test {
 protected:
  void SetUp() override { frame::clear_pending_error(); }
  void TearDown() override { frame::clear_pending_error(); }

  // The bytes that reach the disk when write() fills a fresh file and the file is closed.
  std::string written(const std::function<void(frame::TestFile)>& write) {
    const frame::TestFile file = frame::test_file;
    std::string path = dir.file("t.in");
    frame::create(file, path.c_str());
    write(file);
    frame::close(file);
    EXPECT_EQ(frame::pending_error(), 0);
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
    EXPECT_EQ(written([&](frame::TestFile f) { frame::write_int(f, c.value); }), c.text);
  }
}

// A number lands the same at every place in the block, up to its end and across it.
TEST_F(TestFileTest, WriteIntAtEveryOffsetOfTheBlock) {
  for (int32_t value :
       {0, 7, 10, 99, 100, 999, 1000, 9999, 10000, 99999, 100000, 999999, 1000000, -1, -999999}) {
    std::string expected;
    for (size_t pad = 0; pad <= 130; ++pad)
      expected += std::string(pad, '.') + std::to_string(value) + "|";
    EXPECT_EQ(written([&](frame::TestFile f) {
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

TEST_F(TestFileTest, TextsCharsAndLineEndsCrossBlocksUnchanged) {
  std::string text(255, 'x');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
  EXPECT_EQ(written([&](frame::TestFile f) { frame::write_text(f, text); }), text);
  EXPECT_EQ(written([](frame::TestFile f) { frame::write_text(f, ""); }), "");
  EXPECT_EQ(written([](frame::TestFile) {}), "");
  // Exactly two full blocks: nothing is left for the close and nothing is added.
  std::string expected;
  auto exact = written([&](frame::TestFile f) {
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
  EXPECT_EQ(written([](frame::TestFile f) { frame::write_text(f, "new"); }), "new");
}

TEST_F(TestFileTest, CreateRefusesAReadOnlyFileAndKeepsIt) {
  std::string path = dir.file("ro.in");
  harness::write_file(path, "old content");
  chmod(path.c_str(), 0444);
  frame::create(frame::test_file, path.c_str());
  EXPECT_EQ(frame::pending_error(), 5);
  EXPECT_EQ(harness::read_file(path), "old content");
}

TEST_F(TestFileTest, CreateInAMissingFolderIsPathNotFound) {
  frame::create(frame::test_file, dir.file("gone/t.in").c_str());
  EXPECT_EQ(frame::pending_error(), 3);
}

// A scratch file is locked from its creation until its name is gone, across its close: a
// second run, here a child process, is refused it until then, before it truncates anything.
TEST_F(TestFileTest, AScratchFileIsLockedUntilItsNameIsGone) {
  const std::string path = dir.file("tmp.tmp");
  // The pending error of a create_scratch of path in a child process.
  auto second_run = [&] {
    pid_t child = fork();
    if (child == 0) {
      frame::clear_pending_error();
      frame::create_scratch(frame::scratch_file, path.c_str());
      _exit(frame::pending_error());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  frame::create_scratch(frame::scratch_file, path.c_str());
  ASSERT_EQ(frame::pending_error(), 0);
  frame::write_text(frame::scratch_file, "kept");
  frame::finish_writing(frame::scratch_file);
  EXPECT_EQ(second_run(), 32);
  EXPECT_EQ(harness::read_file(path), "kept");  // refused before it truncated anything
  frame::close(frame::scratch_file);
  EXPECT_EQ(second_run(), 32);
  frame::delete_scratch(frame::scratch_file, path.c_str());
  EXPECT_EQ(frame::pending_error(), 0);
  EXPECT_FALSE(harness::exists(path));
  EXPECT_EQ(second_run(), 0);
}

// The second pass of a pair list: what was written to a scratch file, carried behind a first
// line of the test file less its last line end, in blocks read one after another.
class CopyBackTest : public TestFileTest {
 protected:
  // content through a locked scratch file; change, when given, is what someone else does to
  // the scratch file before it is read back. Gives the test file and the pending error.
  std::pair<std::string, uint16_t> copied(const std::string& content,
                                          const std::string* changed = nullptr) {
    const frame::TestFile scratch = frame::scratch_file;
    const frame::TestFile out = frame::test_file;
    const std::string scratch_path = dir.file("tmp.tmp");
    frame::create(out, dir.file("out.in").c_str());
    frame::write_text(out, "first\r\n");
    frame::create_scratch(scratch, scratch_path.c_str());
    frame::write_text(scratch, content);
    frame::finish_writing(scratch);
    if (changed != nullptr) harness::write_file(scratch_path, *changed);  // ignoring the lock
    frame::rewind_for_reading(scratch);
    frame::copy_scratch_into(scratch, out, content.empty() ? 0 : 2, 2, 3);
    uint16_t error = frame::pending_error();
    frame::clear_pending_error();
    frame::close(scratch);
    frame::delete_scratch(scratch, scratch_path.c_str());
    // What a failure stop would write: the whole blocks of the lines carried.
    if (error == 0) frame::close(out);
    frame::clear_pending_error();
    if (error != 0) frame::close(out);
    return {harness::read_file(dir.file("out.in")), error};
  }
};

TEST_F(CopyBackTest, CarriesTheLinesLessTheLastLineEnd) {
  std::string lines;
  for (int i = 1; lines.size() < 200000; ++i) {  // past the stage many times over
    lines += std::to_string(i) + " " + std::to_string(i * 7 % 1000) + "\r\n";
  }
  for (size_t size : {size_t{0}, size_t{5}, size_t{126}, size_t{127}, size_t{128}, lines.size()}) {
    std::string content = lines.substr(0, size);
    if (size > 0) content = content.substr(0, content.rfind("\r\n") + 2);
    SCOPED_TRACE(std::to_string(content.size()) + " bytes");
    auto [bytes, error] = copied(content);
    EXPECT_EQ(error, 0);
    std::string expected = "first\r\n" + content.substr(0, content.empty() ? 0 : content.size() - 2);
    EXPECT_TRUE(bytes == expected) << bytes.size() << " bytes instead of " << expected.size();
  }
}

// Someone else changes the scratch file between its two passes. Whatever is changed, the copy
// never succeeds with other bytes: a file cut short is a read error, one with other or more
// bytes a data error. The test file keeps the lines read before the one being read.
TEST_F(CopyBackTest, ReadBackIsProvedByteForByte) {
  std::string content;
  for (int i = 1; i <= 70; ++i) content += std::to_string(i) + " 7\r\n";
  ASSERT_GT(content.size(), 3 * 128u);  // three full blocks and a short one
  const std::string correct = "first\r\n" + content.substr(0, content.size() - 2);
  struct Case {
    const char* what;
    std::string changed;
    uint16_t error;
  } cases[] = {
      {"nothing", content, 0},
      {"a digit of the first block", "9" + content.substr(1), 154},
      // Bit 63 of the fourth 64-bit word and bit 28 of the eighth: a change that cancels out in
      // a digest without a key whose lanes take (lane ^ word) * odd constant, rotated by 29.
      {"two words changed to cancel out", [&] {
         std::string changed = content;
         changed[8 * 3 + 7] = static_cast<char>(changed[8 * 3 + 7] ^ 0x80);
         changed[8 * 7 + 3] = static_cast<char>(changed[8 * 7 + 3] ^ 0x10);
         return changed;
       }(), 154},
      {"a digit of the short last block", content.substr(0, content.size() - 3) + "8\r\n", 154},
      {"a line end moved", content.substr(0, 200) + "\r\n" + content.substr(202), 154},
      {"zeros over the first lines", std::string(12, '\0') + content.substr(12), 154},
      {"cut at a block", content.substr(0, 256), 100},
      {"cut inside a block", content.substr(0, content.size() - 9), 100},
      {"a line more", content + "9 9\r\n", 154},
      {"a block more", content + std::string(128, '1') + "\r\n", 154},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto [bytes, error] = copied(content, &c.changed);
    EXPECT_EQ(error, c.error);
    if (c.error == 0) {
      EXPECT_EQ(bytes, correct);
    } else {
      const std::string carried = "first\r\n" + c.changed;
      EXPECT_EQ(bytes, carried.substr(0, bytes.size()));
      EXPECT_EQ(bytes.back(), '\n');  // whole lines only
    }
  }
}

}  // namespace
