#include <gtest/gtest.h>
#include <sys/stat.h>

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
      {a127 + "\r\n1 2\r\n", {a127, "1 2"}},            // CR ends the block, LF opens the next
      {b126 + "\r\n1 2\r\n", {b126, "1 2"}},            // CR LF end the block exactly
      {a127 + "\r" + "3 4\r\n", {a127, "3 4"}},           // a CR without its LF ends a line
      {"1\r2\n\r\n", {"1", "2\n"}},                       // and a lone LF is text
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

}  // namespace
