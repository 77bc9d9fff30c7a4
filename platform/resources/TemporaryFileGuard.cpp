// SPDX-License-Identifier: GPL-3.0-or-later
#include "TemporaryFileGuard.h"

#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "Exception.h"
#include "FileUtils.h"

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);

enum State : int {
  kIdle,      // no guard
  kWatching,  // a guard, no file yet
  kCreating,  // the file may exist, its path is not stored yet
  kArmed,     // the file's path is in gPath
};

// Read by the signal handler, so plain memory and lock-free atomics only.
std::atomic<int> gState{kIdle};
char gPath[PATH_MAX];
struct sigaction gPrevious[kSignalCount];
bool gInstalled[kSignalCount];

static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void RemoveAndPassOn(int signal) {
  const int errnoBefore = errno;
  // A signal taken by another thread while the guarding thread creates the file: that thread
  // has the signals blocked and is a few system calls from storing the path.
  int state = gState.load(std::memory_order_acquire);
  while (state == kCreating) state = gState.load(std::memory_order_acquire);
  if (state == kArmed) ::unlink(gPath);
  // The disposition found before the guard, then the signal again: it is blocked while this
  // handler runs and is delivered as the handler returns.
  for (int i = 0; i < kSignalCount; ++i) {
    if (kSignals[i] == signal && gInstalled[i]) ::sigaction(signal, &gPrevious[i], nullptr);
  }
  ::raise(signal);
  errno = errnoBefore;
}

sigset_t GuardedSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kSignals) sigaddset(&set, signal);
  return set;
}

}  // namespace

TemporaryFileGuard::TemporaryFileGuard() {
  int idle = kIdle;
  if (!gState.compare_exchange_strong(idle, kWatching)) {
    throw Exception("A temporary file is already being guarded");
  }
  struct sigaction action {};
  action.sa_handler = RemoveAndPassOn;
  action.sa_mask = GuardedSignals();
  for (int i = 0; i < kSignalCount; ++i) {
    gInstalled[i] = false;
    if (::sigaction(kSignals[i], nullptr, &gPrevious[i]) != 0) continue;
    const bool ignored =
        !(gPrevious[i].sa_flags & SA_SIGINFO) && gPrevious[i].sa_handler == SIG_IGN;
    if (ignored) continue;
    // Marked first: the handler may run as soon as it is installed.
    gInstalled[i] = true;
    if (::sigaction(kSignals[i], &action, nullptr) != 0) gInstalled[i] = false;
  }
}

TemporaryFileGuard::~TemporaryFileGuard() {
  Remove();
  gState.store(kIdle, std::memory_order_release);
  for (int i = 0; i < kSignalCount; ++i) {
    if (gInstalled[i]) ::sigaction(kSignals[i], &gPrevious[i], nullptr);
  }
}

TExclusiveFile TemporaryFileGuard::CreateTemporary(const std::string& prefix,
                                                   const std::string& suffix) {
  if (!path_.empty()) throw Exception("The guard has made its temporary file already");
  // Held back on this thread from before the file exists until its path is stored.
  const sigset_t guarded = GuardedSignals();
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &guarded, &before);
  gState.store(kCreating, std::memory_order_release);
  try {
    TExclusiveFile file = TExclusiveFile::CreateTemporary(prefix, suffix);
    path_ = file.Path();
    // A path longer than the buffer cannot have been created; kept to be safe all the same.
    const bool fits = path_.size() < sizeof gPath;
    if (fits) std::memcpy(gPath, path_.c_str(), path_.size() + 1);
    gState.store(fits ? kArmed : kWatching, std::memory_order_release);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return file;
  } catch (...) {
    gState.store(kWatching, std::memory_order_release);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    throw;
  }
}

bool TemporaryFileGuard::Remove() {
  if (path_.empty() || removed_) return false;
  removed_ = true;
  const bool gone = DeleteFile(path_);
  gState.store(kWatching, std::memory_order_release);
  return gone;
}
