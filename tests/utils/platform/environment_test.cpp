/*
 * Checks that env_text returns a variable's value only when it is set and is valid UTF-8; an empty
 * value counts as set, while an invalid sequence or an unset variable gives nullopt.
 */
#include "seo_analyzer/utils/platform/environment.h"

#include <gtest/gtest.h>

#include "support/scoped_env.h"

namespace quenlow::seo_analyzer::platform {
namespace {

using quenlow::testing::ScopedEnv;

TEST(EnvText, SetValidUtf8ValuesOnly) {
  const char* name = "QUENLOW_ENV_TEXT_TEST";
  {
    ScopedEnv set(name, "grüner Tee");
    EXPECT_EQ(env_text(name), "grüner Tee");
  }
  {
    ScopedEnv empty(name, "");
    EXPECT_EQ(env_text(name), "");
  }
  {
    ScopedEnv invalid(name, "tea \xC3(");
    EXPECT_EQ(env_text(name), std::nullopt);
  }
  ScopedEnv absent(name, std::nullopt);
  EXPECT_EQ(env_text(name), std::nullopt);
}

}  // namespace
}  // namespace quenlow::seo_analyzer::platform
