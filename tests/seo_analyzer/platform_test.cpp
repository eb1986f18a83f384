/*
 * Checks small platform and text helpers: the AppleScript that relaunches the program in Terminal
 * around an executable path, the debug text of Error values, and the shortest and debug text forms
 * of floats. On non-Apple platforms the relaunch test only checks that relaunching is unavailable.
 */
#include <gtest/gtest.h>

#include "seo_analyzer/error.h"
#include "seo_analyzer/utils/platform/terminal.h"
#include "seo_analyzer/utils/text/number_format.h"

namespace qs = quenlow::seo_analyzer;

TEST(Relaunch, ScriptQuotesThePathForShellAndAppleScript) {
  EXPECT_EQ(qs::platform::build_relaunch_script("/Applications/quenlow"),
            "tell application \"Terminal\" to activate\n"
            "tell application \"Terminal\" to do script \"'/Applications/quenlow' ; echo -e "
            "'\\\\nExecution finished. Press Enter to close.' ; read\"");
  // A hostile path stays one shell word and one AppleScript string.
  const std::string script = qs::platform::build_relaunch_script("/tmp/a\"; rm -rf ~; \"'$(x)\\");
  // The path is wrapped in single quotes for the shell, with each embedded single quote turned
  // into '\'' and its backslash then doubled; double quotes and backslashes are escaped for the
  // AppleScript string.
  EXPECT_NE(script.find("do script \"'/tmp/a\\\"; rm -rf ~; \\\"'\\\\''$(x)\\\\' ; echo"), std::string::npos)
      << script;
}

TEST(Relaunch, LinuxRunsInPlace) {
#if !defined(__APPLE__)
  // Both calls report false here, so the program keeps running where it was started.
  EXPECT_FALSE(qs::platform::can_relaunch_in_terminal());
  EXPECT_FALSE(qs::platform::relaunch_in_terminal());
#endif
}

TEST(ErrorDebug, Forms) {
  EXPECT_EQ(qs::Error("No URL provided. Exiting.").debug(), "\"No URL provided. Exiting.\"");
  EXPECT_EQ(qs::Error("a\"b\\c\n\x01").debug(), "\"a\\\"b\\\\c\\n\\u{1}\"");
  // Code 13 is mapped to the PermissionDenied kind together with its system message.
  EXPECT_EQ(qs::Error::os(13).debug(), "Os { code: 13, kind: PermissionDenied, message: \"Permission denied\" }");
  EXPECT_EQ(qs::Error::eof().debug(), "Eof");
  EXPECT_EQ(qs::Error::interrupted().debug(), "Interrupted");
}

TEST(NumberFormat, ShortestAndDebugForms) {
  struct Case {
    float value;
    const char *shortest, *debug;
  };
  // The shortest form never uses an exponent and drops a trailing .0; the debug form keeps .0 on
  // whole values and uses exponent form for 1e-5 and 1e16.
  const Case cases[] = {
      {0.95f, "0.95", "0.95"}, {0.7f, "0.7", "0.7"},       {1.0f, "1", "1.0"},
      {-0.5f, "-0.5", "-0.5"}, {2.0f, "2", "2.0"},         {1e-5f, "0.00001", "1e-5"},
      {1e16f, "10000000000000000", "1e16"},                {0.0f, "0", "0.0"},
      {123.25f, "123.25", "123.25"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qs::text::format_shortest(c.value), c.shortest);
    EXPECT_EQ(qs::text::format_debug(c.value), c.debug);
  }
  EXPECT_EQ(qs::text::format_debug(std::numeric_limits<float>::quiet_NaN()), "NaN");
  EXPECT_EQ(qs::text::format_debug(-std::numeric_limits<float>::infinity()), "-inf");
  // 0.1 is passed as a double here and still prints as 0.1.
  EXPECT_EQ(qs::text::format_shortest(0.1), "0.1");
}
