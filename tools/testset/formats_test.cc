// The names of the packages: where each test goes, and which names of a record pack may ever
// replace or remove, the guard between an edited record and the setter's own files.
#include "tools/testset/formats.h"

#include <gtest/gtest.h>

namespace {

using formats::Format;
using formats::Role;

const manifest::Entry& entry(const char* name) {
  return *manifest::find(name);
}

TEST(Formats, EachTestHasItsPlaceInTestOrder) {
  struct Case {
    Format format;
    const char* name;
    Role role;
    const char* path;
  } cases[] = {
      {Format::kIcpc, "jat1.in", Role::kInput, "jat/data/secret/01-jat1.in"},
      {Format::kIcpc, "jat7.in", Role::kAnswer, "jat/data/secret/06-jat7.ans"},
      {Format::kIcpc, "jat12.in", Role::kPicture, "jat/data/secret/11-jat12.png"},
      {Format::kIcpc, "zum4.in", Role::kInput, "zum/data/secret/01-zum4.in"},
      {Format::kDomjudge, "vos12.in", Role::kInput, "data/secret/08-vos12.in"},
      {Format::kCms, "vos5.in", Role::kInput, "vos/input/input0.txt"},
      {Format::kCms, "zum11.in", Role::kAnswer, "zum/output/output7.txt"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formats::test_path(c.format, entry(c.name), c.role), c.path);
    // A name inside a zip is no path of OUT.
    EXPECT_EQ(formats::is_own_path(c.format, c.path), c.format != Format::kDomjudge) << c.path;
  }
}

TEST(Formats, OnlyNamesThatPackMakesAreItsOwn) {
  struct Case {
    Format format;
    const char* path;
    bool own;
  } cases[] = {
      {Format::kIcpc, "jat/problem.yaml", true},
      {Format::kIcpc, "jat/input_validators/testcheck/layout.cc", true},
      {Format::kIcpc, "vos/data/secret/123-vos9.ans", true},
      {Format::kIcpc, "jat/problem_statement/problem.en.tex", false},
      {Format::kIcpc, "jat/submissions/accepted/sol.cc", false},
      {Format::kIcpc, "jat/data/secret/99-extra.in", false},
      {Format::kIcpc, "zum/data/secret/01-jat1.in", false},  // another task's name
      {Format::kIcpc, "jat/data/secret/01-jat1.txt", false},
      {Format::kIcpc, "jat/data/sample/01-jat1.in", false},
      {Format::kIcpc, "jat/input_validators/testcheck/../../problem_statement/x", false},
      {Format::kIcpc, "jat/input_validators/testcheck", false},
      {Format::kIcpc, "../jat/problem.yaml", false},
      {Format::kIcpc, "/jat/problem.yaml", false},
      {Format::kIcpc, "jat//problem.yaml", false},
      {Format::kIcpc, "jat/task.yaml", false},  // cms's, not icpc's
      {Format::kIcpc, "jat.zip", false},
      {Format::kDomjudge, "jat.zip", true},
      {Format::kDomjudge, "other.zip", false},
      {Format::kCms, "jat/task.yaml", true},
      {Format::kCms, "jat/input/input10.txt", true},
      {Format::kCms, "jat/input/input.txt", false},
      {Format::kCms, "jat/input/input-1.txt", false},
      {Format::kCms, "jat/statement/statement.pdf", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formats::is_own_path(c.format, c.path), c.own)
        << formats::name(c.format) << " " << c.path;
  }
}

}  // namespace
