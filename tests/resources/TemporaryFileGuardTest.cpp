// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "Exception.h"
#include "TempFolder.h"
#include "TemporaryFileGuard.h"

namespace {

namespace fs = std::filesystem;

// Checks that a guard deletes its temporary file when asked, when its scope is left and when a
// terminating signal arrives. The guard creates the file, remembers its path and hands back a
// TExclusiveFile for the writing. While it lives it puts its own handlers in place of those it
// finds, except for ignored signals, and its destruction restores them. Signals that end the
// process are tried in a child process.
TEST(TemporaryFileGuard, RemovesTheFileWhenAFailureLeavesTheScope) {
  TempFolder folder(TempFolder::kAsTmpdir);
  std::string path;
  try {
    TemporaryFileGuard guard;
    TExclusiveFile file = guard.CreateTemporary("pre-", ".mp3");
    path = guard.Path();
    file.Write("abc", 3);
    // Without this check, the empty folder at the end could also mean that no file was ever made.
    EXPECT_TRUE(fs::exists(path));
    throw std::runtime_error("failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(path.empty());
  EXPECT_TRUE(folder.Files().empty());
}

TEST(TemporaryFileGuard, RemovesOnceAndMakesOneFileAtATime) {
  TempFolder folder(TempFolder::kAsTmpdir);
  TemporaryFileGuard guard;
  EXPECT_FALSE(guard.Remove()) << "nothing made yet";
  guard.CreateTemporary("pre-", ".mp3");
  // The guard holds one file at a time, and a second guard cannot be constructed while this one
  // lives.
  EXPECT_THROW(guard.CreateTemporary("pre-", ".mp3"), Exception);
  EXPECT_THROW(TemporaryFileGuard(), Exception);
  EXPECT_EQ(folder.Files().size(), 1u);
  EXPECT_TRUE(guard.Remove());
  EXPECT_TRUE(folder.Files().empty());
  // A file of the same name made later by someone else is not the guard's to remove.
  folder.File(fs::path(guard.Path()).filename(), "theirs");
  // Path() still names the file after the removal, so the guard must go by whether it still owns
  // one and not by the path.
  EXPECT_FALSE(guard.Remove());
  EXPECT_EQ(folder.Files().size(), 1u);
}

TEST(TemporaryFileGuard, AFailedCreationLeavesNothingAndTheGuardUsable) {
  TempFolder folder(TempFolder::kAsTmpdir);
  TemporaryFileGuard guard;
  ::setenv("TMPDIR", folder.Missing("missing").c_str(), 1);
  EXPECT_THROW(guard.CreateTemporary("pre-", ".mp3"), EFCreateError);
  // The failed attempt records no path and does not count as the guard's one file, so the creation
  // below can succeed.
  EXPECT_TRUE(guard.Path().empty());
  ::setenv("TMPDIR", folder.Path().c_str(), 1);
  guard.CreateTemporary("pre-", ".mp3");
  EXPECT_EQ(folder.Files().size(), 1u);
}

// In a child: a file under a guard, then the signal. Ends by the signal if all goes well.
[[noreturn]] void SignalledWhileGuarded(int signal, bool fromOutside) {
  TemporaryFileGuard guard;
  TExclusiveFile file = guard.CreateTemporary("pre-", ".mp3");
  file.Write("abc", 3);
  if (fromOutside) {
    ::kill(::getpid(), signal);  // to the process, as a session's end sends it
  } else {
    ::raise(signal);
  }
  // Reached only if the signal did not end the process; the exit code then fails the
  // KilledBySignal check. _Exit runs no destructors, so the guard's destructor cannot remove the
  // file and hide the failure.
  std::_Exit(7);
}

TEST(TemporaryFileGuardDeathTest, ATerminatingSignalRemovesTheFileAndStillEndsTheProcess) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    for (const bool fromOutside : {false, true}) {
      SCOPED_TRACE(testing::Message() << strsignal(signal) << (fromOutside ? " by kill" : ""));
      TempFolder folder(TempFolder::kAsTmpdir);
      // The statement runs in a child process, so the signal spares the test itself, which then
      // looks into the folder from outside.
      EXPECT_EXIT(SignalledWhileGuarded(signal, fromOutside), testing::KilledBySignal(signal), "");
      EXPECT_TRUE(folder.Files().empty());
    }
  }
}

// Atomic because a signal handler writes it.
std::atomic<int> gCaught{0};
extern "C" void Catch(int signal) {
  gCaught.store(signal);
}

// Sets the disposition of signal for the scope and puts the old one back.
class ScopedDisposition {
 public:
  ScopedDisposition(int signal, void (*handler)(int)) : signal_(signal) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, &old_);
  }
  ~ScopedDisposition() { ::sigaction(signal_, &old_, nullptr); }
  // A copy would put the old disposition back a second time.
  ScopedDisposition(const ScopedDisposition&) = delete;
  ScopedDisposition& operator=(const ScopedDisposition&) = delete;

 private:
  int signal_;
  struct sigaction old_ {};
};

// With a null new action, sigaction only reports the current disposition and changes nothing.
void (*HandlerOf(int signal))(int) {
  struct sigaction now {};
  ::sigaction(signal, nullptr, &now);
  return now.sa_handler;
}

TEST(TemporaryFileGuard, LeavesTheHandlersItFoundAsTheyWere) {
  TempFolder folder(TempFolder::kAsTmpdir);
  // The three signals cover a handler of the program, an ignored signal and the default action.
  // These objects outlive the guard's inner block, so the final checks see what the guard
  // restored.
  const ScopedDisposition caught(SIGTERM, Catch);
  const ScopedDisposition ignored(SIGHUP, SIG_IGN);
  const ScopedDisposition standard(SIGINT, SIG_DFL);
  {
    TemporaryFileGuard guard;
    EXPECT_EQ(HandlerOf(SIGHUP), SIG_IGN) << "an ignored signal stays ignored";
    EXPECT_NE(HandlerOf(SIGTERM), Catch);
    EXPECT_NE(HandlerOf(SIGINT), SIG_DFL);
    guard.CreateTemporary("pre-", ".mp3");

    // The program's own handler still gets the signal, after the file has gone.
    gCaught.store(0);
    ::raise(SIGTERM);
    // Catch returns, so the process survives and raise comes back here with the handler already
    // run.
    EXPECT_EQ(gCaught.load(), SIGTERM);
    EXPECT_TRUE(folder.Files().empty());
    ::raise(SIGHUP);  // ignored
  }
  EXPECT_EQ(HandlerOf(SIGTERM), Catch);
  EXPECT_EQ(HandlerOf(SIGHUP), SIG_IGN);
  EXPECT_EQ(HandlerOf(SIGINT), SIG_DFL);
}

}  // namespace
