#include "startup.h"

#include <gtest/gtest.h>

#include "shell_log.h"

namespace vorund {
namespace {

TEST(ChooseConfigSource, ExactWordsSelectStdinAndEnvEverythingElseIsAFile) {
  struct Case {
    const char* option;
    SourceKind kind;
    const char* file;
  };
  const Case cases[] = {
      {"stdin", SourceKind::kStdin, ""},
      {"env", SourceKind::kEnv, ""},
      {"STDIN", SourceKind::kFile, "STDIN"},
      {"Env", SourceKind::kFile, "Env"},
      {"stdin ", SourceKind::kFile, "stdin "},
      {"vorund.json", SourceKind::kFile, "vorund.json"},
      {"", SourceKind::kFile, ""},
  };
  for (const Case& c : cases) {
    const ConfigSource got = ChooseConfigSource(c.option);
    EXPECT_EQ(got.kind, c.kind) << c.option;
    EXPECT_EQ(got.file_name, c.file) << c.option;
  }
}

TEST(ShellLogLine, TextFormatWithSortedFieldsAndQuotedValues) {
  EXPECT_EQ(FormatShellLogLine("2026-01-02T03:04:05Z", LogLevel::kInfo, "Vorund proxy started.",
                               {{"version", "1.1.2-dev"}, {"build", "git abc"}}),
            "time=\"2026-01-02T03:04:05Z\" level=info msg=\"Vorund proxy started.\" "
            "build=\"git abc\" version=1.1.2-dev\n");
  // A value cannot break the line or smuggle terminal escapes.
  EXPECT_EQ(FormatShellLogLine("t", LogLevel::kWarning, "m", {{"error", "a\nlevel=info\x1b[2J"}}),
            "time=t level=warning msg=m error=\"a\\nlevel=info\\x1b[2J\"\n");
}

}  // namespace
}  // namespace vorund
