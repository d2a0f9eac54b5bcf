/*
 * Checks that container passwords start at their defaults and that setting one changes neither the
 * default nor the password left alone.
 */
#include <gtest/gtest.h>

#include "foundation/container/container_passwords.h"

namespace container_passwords_test {

namespace {

TEST(ContainerPasswords, SettingsStartAtTheirDefaults) {
  EXPECT_EQ(DefaultGameDataPassword().size(), 12u);
  EXPECT_EQ(DefaultSavegamePassword().size(), 13u);
  EXPECT_EQ(DefaultMoviePassword(), u"TOKRA8BENZ");
  EXPECT_EQ(GetGameDataPassword(), DefaultGameDataPassword());
  EXPECT_EQ(GetSavegamePassword(), DefaultSavegamePassword());
  EXPECT_EQ(GetMoviePassword(), DefaultMoviePassword());

  SetGameDataPassword(u"OTHER");
  // An empty password is a value of its own: the getter returns it instead of falling back to the
  // default.
  SetSavegamePassword(u"");
  EXPECT_EQ(GetGameDataPassword(), u"OTHER");
  EXPECT_EQ(GetSavegamePassword(), u"");
  EXPECT_EQ(DefaultGameDataPassword().size(), 12u) << "the default stays";
  EXPECT_EQ(GetMoviePassword(), u"TOKRA8BENZ");
}

}  // namespace

}  // namespace container_passwords_test
