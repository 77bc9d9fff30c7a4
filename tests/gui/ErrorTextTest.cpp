// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "ErrorText.h"

namespace {

// Checks two text helpers against tables of input and expected result: one closes a message with a
// period, the other derives a title from a program's path.
struct PeriodCase {
  const char* message;
  const char* shown;
};

class ClosingPeriod : public testing::TestWithParam<PeriodCase> {};

TEST_P(ClosingPeriod, AppendsAPeriodOnlyAfterCharactersAboveIt) {
  EXPECT_EQ(WithClosingPeriod(GetParam().message), GetParam().shown);
}

// '/', ':' and '?' sort above '.' in ASCII and gain a period; space, '!', quotes, ')', ',' and '-'
// sort below it and do not. A Korean ending must count as above too, though its UTF-8 bytes are
// negative where char is signed.
INSTANTIATE_TEST_SUITE_P(
    Endings, ClosingPeriod,
    testing::Values(PeriodCase{"Stream write error", "Stream write error."},
                    PeriodCase{"code 42", "code 42."},
                    PeriodCase{"장치를 열 수 없습니다", "장치를 열 수 없습니다."},
                    PeriodCase{"really?", "really?."}, PeriodCase{"reason:", "reason:."},
                    PeriodCase{"/tmp/", "/tmp/."}, PeriodCase{"Done.", "Done."},
                    PeriodCase{"trailing ", "trailing "}, PeriodCase{"Stop!", "Stop!"},
                    PeriodCase{"say \"x\"", "say \"x\""}, PeriodCase{"'x'", "'x'"},
                    PeriodCase{"(note)", "(note)"}, PeriodCase{"a,", "a,"}, PeriodCase{"a-", "a-"},
                    PeriodCase{"", ""}));

TEST(ApplicationTitle, FromProgramFileName) {
  // The name is cut at its first dot, not its last, so "Eum.Gam.Test" gives "Eum" and ".hidden"
  // nothing. Letters after the first are lowered.
  const struct {
    const char* path;
    const char* title;
  } cases[] = {
      {"/usr/bin/eumgam", "eumgam"},
      {"/opt/EUMGAM", "Eumgam"},
      {"build/Eum.Gam.Test", "Eum"},
      {"eumGAM.bin.old", "eumgam"},
      {"/home/u/음감프로그램", "음감프로그램"},
      {".hidden", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TitleFromProgramPath(c.path), c.title) << c.path;
}

}  // namespace
