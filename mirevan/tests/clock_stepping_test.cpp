// Steps the system clock of a child process, and of that process only, with libfaketime: the child
// (clock_driver.cpp) keeps clocks and answers commands, and between commands the test replaces the
// time file that libfaketime reads on every clock call. Absolute times stop the child's clock at
// that instant, which makes results exact; offsets ("+1h") keep it running.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

class ClockSteppingTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A child that dies early must fail the test, not kill it on the next write.
    std::signal(SIGPIPE, SIG_IGN);
  }

  void SetUp() override {
    std::string dir_template = ::testing::TempDir() + "mirevan_clock_XXXXXX";
    ASSERT_NE(::mkdtemp(dir_template.data()), nullptr);
    dir_ = dir_template;
    time_file_ = dir_ / "time";
    set_time("+0");
    spawn_child();
  }

  void TearDown() override {
    if (to_child_ >= 0) {
      ::close(to_child_);
    }
    if (from_child_ >= 0) {
      ::close(from_child_);
    }
    if (pid_ > 0) {
      int status = 0;
      ASSERT_EQ(::waitpid(pid_, &status, 0), pid_);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    }
    fs::remove_all(dir_);
  }

  // Writes a new time file and renames it over the old one: a child that read a half-written
  // file would fall back to the real clock for that call.
  void set_time(std::string_view setting) {
    const fs::path next = dir_ / "time.next";
    {
      std::ofstream out(next, std::ios::trunc);
      out << setting << '\n';
      ASSERT_TRUE(out.flush()) << next;
    }
    fs::rename(next, time_file_);
  }

  // Sends one command line and returns the child's one-line answer.
  std::string ask(std::string_view command) {
    std::string line(command);
    line += '\n';
    EXPECT_EQ(::write(to_child_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    std::string answer;
    char c = 0;
    while (::read(from_child_, &c, 1) == 1) {
      if (c == '\n') {
        return answer;
      }
      answer += c;
    }
    ADD_FAILURE() << "child closed its output after: " << command;
    return answer;
  }

  std::string make_clock() { return ask("new"); }
  std::string copy_clock(const std::string& index) { return ask("copy " + index); }
  std::string print(const std::string& index) { return ask("print " + index); }
  std::int64_t now_ns() { return std::stoll(ask("now")); }

 private:
  void spawn_child() {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string_view var(*entry);
      if (!var.starts_with("FAKETIME") && !var.starts_with("LD_PRELOAD=") &&
          !var.starts_with("TZ=") && !var.starts_with("ASAN_OPTIONS=")) {
        env.emplace_back(var);
      }
    }
    env.emplace_back("LD_PRELOAD=" MIREVAN_FAKETIME_LIBRARY);
    env.push_back("FAKETIME_TIMESTAMP_FILE=" + time_file_.string());
    env.emplace_back("FAKETIME_NO_CACHE=1");
    // Only the system clock is under test; the steady clock keeps running for the runtime.
    env.emplace_back("FAKETIME_DONT_FAKE_MONOTONIC=1");
    // Absolute times in the time file are read as local time.
    env.emplace_back("TZ=UTC");
    // AddressSanitizer refuses to start when a preloaded library is loaded before its runtime;
    // libfaketime only interposes the clock calls, so that order does no harm here.
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") +
                  ":verify_asan_link_order=0");
    std::vector<char*> envp;
    envp.reserve(env.size() + 1);
    for (auto& var : env) {
      envp.push_back(var.data());
    }
    envp.push_back(nullptr);

    std::array<int, 2> to{-1, -1};
    std::array<int, 2> from{-1, -1};
    ASSERT_EQ(::pipe2(to.data(), O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(from.data(), O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, from[1], STDOUT_FILENO);
    std::string program = MIREVAN_CLOCK_DRIVER;
    std::array<char*, 2> argv{program.data(), nullptr};
    const int spawned =
        ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(to[0]);
    ::close(from[1]);
    to_child_ = to[1];
    from_child_ = from[0];
    if (spawned != 0) {
      pid_ = -1;
    }
    ASSERT_EQ(spawned, 0) << program;
  }

  fs::path dir_;
  fs::path time_file_;
  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
};

TEST_F(ClockSteppingTest, TruncatesTowardZeroAndSignsOnlyNonZeroCounts) {
  struct Case {
    const char* name;
    const char* start;
    const char* now;
    std::int64_t elapsed_ns;
    const char* expected;
  };
  // Fractions of a second are chosen so that libfaketime parses them to the exact nanosecond.
  const std::vector<Case> cases = {
      {"same reading", "2026-01-01 00:00:01", "2026-01-01 00:00:01", 0, "0"},
      {"999 ns", "2026-01-01 00:00:00.999999001", "2026-01-01 00:00:01", 999, "0"},
      {"1000 ns", "2026-01-01 00:00:00.999999", "2026-01-01 00:00:01", 1000, "1"},
      {"1999 ns", "2026-01-01 00:00:00.999998001", "2026-01-01 00:00:01", 1999, "1"},
      {"2000 ns", "2026-01-01 00:00:00.999998", "2026-01-01 00:00:01", 2000, "2"},
      {"1.5 ms", "2026-01-01 00:00:00.9985", "2026-01-01 00:00:01", 1'500'000, "1500"},
      {"-999 ns", "2026-01-01 00:00:01", "2026-01-01 00:00:00.999999001", -999, "0"},
      {"-1000 ns", "2026-01-01 00:00:01", "2026-01-01 00:00:00.999999", -1000, "-1"},
      {"-1999 ns", "2026-01-01 00:00:01", "2026-01-01 00:00:00.999998001", -1999, "-1"},
      {"-2000 ns", "2026-01-01 00:00:01", "2026-01-01 00:00:00.999998", -2000, "-2"},
      {"10^15 us", "2000-01-01 00:00:00", "2031-09-09 01:46:40", 1'000'000'000'000'000'000,
       "1000000000000000"},
      {"widest span", "1970-01-01 00:00:00", "2262-04-11 23:47:16", 9'223'372'036'000'000'000,
       "9223372036000000"},
      {"widest span back", "2262-04-11 23:47:16", "1970-01-01 00:00:00", -9'223'372'036'000'000'000,
       "-9223372036000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_time(c.start);
    const std::int64_t start = now_ns();
    const std::string clock = make_clock();
    set_time(c.now);
    ASSERT_EQ(now_ns() - start, c.elapsed_ns) << "libfaketime did not set the clock as asked";
    EXPECT_EQ(print(clock), c.expected);
  }
}

TEST_F(ClockSteppingTest, FollowsTheSystemClockBackAndForth) {
  set_time("2026-03-01 12:00:00");
  const std::string clock = make_clock();
  set_time("2026-03-01 11:00:00");
  EXPECT_EQ(print(clock), "-3600000000");
  set_time("2026-03-01 11:59:59.999999");
  EXPECT_EQ(print(clock), "-1");
  set_time("2026-03-01 12:00:00");
  EXPECT_EQ(print(clock), "0");
  set_time("2026-03-01 12:00:00.000001");
  EXPECT_EQ(print(clock), "1");
  set_time("2026-03-01 13:00:00");
  EXPECT_EQ(print(clock), "3600000000");
}

TEST_F(ClockSteppingTest, HourForwardAddsAnHourToTheRealTimePassed) {
  const std::string clock = make_clock();
  const auto sent = std::chrono::steady_clock::now();
  const std::int64_t before = std::stoll(print(clock));
  set_time("+1h");
  const std::int64_t after = std::stoll(print(clock));
  const auto real_us =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - sent)
          .count();
  // Each result is truncated, so the difference may carry one microsecond more than the real time.
  EXPECT_GE(after - before, 3'600'000'000);
  EXPECT_LE(after - before, 3'600'000'000 + real_us + 1);
}

TEST_F(ClockSteppingTest, RunningClockNeverGoesBackWhileNotStepped) {
  set_time("-30");  // a fixed offset moves the time once, before the clock is made
  const std::string clock = make_clock();
  std::int64_t previous = 0;
  for (int i = 0; i < 200; ++i) {
    const std::string text = print(clock);
    ASSERT_FALSE(text.empty());
    ASSERT_NE(text.front(), '-') << text;
    const std::int64_t current = std::stoll(text);
    EXPECT_GE(current, previous);
    previous = current;
  }
}

TEST_F(ClockSteppingTest, CopyMeasuresFromTheOriginalsConstruction) {
  set_time("2026-03-01 12:00:00");
  const std::string original = make_clock();
  set_time("2026-03-01 12:00:05");
  const std::string copy = copy_clock(original);
  const std::string later = make_clock();
  set_time("2026-03-01 12:00:07");
  EXPECT_EQ(print(original), "7000000");
  EXPECT_EQ(print(copy), "7000000");
  EXPECT_EQ(print(later), "2000000");
  set_time("2026-03-01 11:59:59");
  EXPECT_EQ(print(original), "-1000000");
  EXPECT_EQ(print(copy), "-1000000");
  EXPECT_EQ(print(later), "-6000000");
}

}  // namespace
