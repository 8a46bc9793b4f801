// The profiling endpoints' pieces: the seconds parameter, the stack-dump grouping and
// sampling texts, and the symbol lookup over this test program's own symbol table.

#include "debugserver/pprof.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debugserver/symbols.h"

namespace vorund::debugserver {
namespace {

TEST(ParseSeconds, DefaultsWholeNumbersAndRefusals) {
  struct Case {
    std::string query;
    int want;  // 0: refused
  };
  const std::vector<Case> cases = {
      {"", 30},           {"seconds=", 30},     {"seconds=1", 1},   {"seconds=300", 300},
      {"seconds=007", 7}, {"seconds=0", 0},     {"seconds=301", 0}, {"seconds=-1", 0},
      {"seconds=1.5", 0}, {"seconds=abc", 0},   {"seconds=1e2", 0}, {"seconds=%201", 0},
      {"seconds=99999999999999999999", 0},
  };
  for (const Case& c : cases) {
    Result<int> got = ParseSeconds(vorundhttp::ParseQuery(c.query), 30);
    if (c.want == 0) {
      ASSERT_FALSE(got.ok()) << c.query;
      EXPECT_NE(got.error().Message().find("must be a whole number of seconds from 1 to 300"),
                std::string::npos)
          << got.error().Message();
    } else {
      ASSERT_TRUE(got.ok()) << c.query << ": " << got.error().Message();
      EXPECT_EQ(*got, c.want) << c.query;
    }
  }
}

// A dump as the quit signal writes it: two idle workers with the same stack, a thread that
// did not answer, one with a name holding a colon.
constexpr const char* kDump =
    "thread 10 \"vorund\":\n    main+0x1 [0x10]\n    start [0x11]\n\n"
    "thread 11 \"worker-0\":\n    epoll_wait [0x20]\n    run [0x21]\n\n"
    "thread 12 \"worker-1\":\n    epoll_wait [0x20]\n    run [0x21]\n\n"
    "thread 13 \"a:b\": (no answer)\n\n";

TEST(ThreadStacks, IdenticalStacksAreGroupedMostThreadsFirst) {
  std::vector<ThreadStack> threads = ParseThreadStacks(kDump);
  ASSERT_EQ(threads.size(), 4u);
  EXPECT_EQ(threads[3].thread, "thread 13 \"a:b\"");
  EXPECT_FALSE(threads[3].answered);
  EXPECT_EQ(threads[3].frames, "");
  EXPECT_EQ(GroupedThreadStacks(threads),
            "thread profile: total 4\n"
            "\n2 threads: 11 \"worker-0\", 12 \"worker-1\"\n    epoll_wait [0x20]\n    run [0x21]\n"
            "\n1 thread: 10 \"vorund\"\n    main+0x1 [0x10]\n    start [0x11]\n"
            "\n1 thread: 13 \"a:b\"\n    (no answer)\n");
}

TEST(StackSamples, CountsPerThreadAndStack) {
  StackSamples samples;
  samples.Add(ParseThreadStacks(kDump));
  samples.Add(ParseThreadStacks("thread 11 \"worker-0\":\n    parse [0x30]\n\n"));
  samples.Add(ParseThreadStacks("thread 11 \"worker-0\":\n    parse [0x30]\n\n"));
  EXPECT_EQ(samples.samples(), 3u);
  const std::string text = samples.Text(2, 100);
  EXPECT_EQ(text.rfind("thread stack samples: 3 over 2s, one every 100ms\n", 0), 0u) << text;
  EXPECT_NE(text.find("\nthread 11 \"worker-0\": 3 samples\n"
                      "  2 (66%):\n    parse [0x30]\n"
                      "  1 (33%):\n    epoll_wait [0x20]\n    run [0x21]\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\nthread 10 \"vorund\": 1 sample\n  1 (100%):\n    main+0x1"),
            std::string::npos)
      << text;
}

// Not exported: only the executable's full symbol table names it.
namespace {
[[gnu::noinline]] int LocalFunctionForSymbolLookup(int x) { return x * 3 + 1; }
}  // namespace

TEST(Symbols, NamesFunctionsOfTheExecutableAndOfSharedLibraries) {
  std::shared_ptr<const Symbolizer> symbols = Symbolizer::ForThisProcess();
  EXPECT_GT(symbols->Count(), 100u);
  const auto local = reinterpret_cast<uintptr_t>(&LocalFunctionForSymbolLookup);
  const auto libc = reinterpret_cast<uintptr_t>(&::opendir);
  EXPECT_EQ(LocalFunctionForSymbolLookup(1), 4);
  // Inside the function, not only at its start; junk between the addresses is skipped.
  const std::string request = HexAddress(local + 1) + "+zz+0x+" + HexAddress(libc) + "+0x1";
  const std::string answer = LookupSymbols(*symbols, request);
  EXPECT_NE(answer.find(HexAddress(local + 1) +
                        "\tvorund::debugserver::(anonymous namespace)::(anonymous "
                        "namespace)::LocalFunctionForSymbolLookup(int)\n"),
            std::string::npos)
      << answer;
  EXPECT_NE(answer.find(HexAddress(libc) + "\t"), std::string::npos) << answer;
  // Address 1 is in no object: no line.
  EXPECT_EQ(answer.find("0x1\t"), std::string::npos) << answer;
}

}  // namespace
}  // namespace vorund::debugserver
