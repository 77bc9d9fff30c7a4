// SPDX-License-Identifier: GPL-3.0-or-later
#include "QtClock.h"

#include <QObject>
#include <QTimerEvent>
#include <algorithm>
#include <map>
#include <vector>

#include "Exception.h"

namespace {
// Runs periodic timers, each with a schedule and a Qt timer armed for its next due tick. A tick
// reaches Fire from Qt's timer event or from RunDue; Fire moves the schedule on and arms the next
// Qt timer before it calls back. Two maps must stay in step: timers_ by our id, and by_qt_timer_
// from Qt's timer id to ours.
RealClock gRealTime;
}  // namespace

class QtClock::Timers final : public QObject {
 public:
  ~Timers() override {
    for (const auto& [id, timer] : timers_) {
      if (timer.qtTimer != 0) killTimer(timer.qtTimer);
    }
  }

  int Start(int periodMs, TimerCallback callback) {
    // Ids count up and are not reused, so a stopped timer's id cannot reach a later timer.
    const int id = next_id_++;
    const std::int64_t now = gRealTime.NowMs();
    Timer& timer = timers_
                       .try_emplace(id, TickSchedule(periodMs, now),
                                    std::make_shared<const TimerCallback>(std::move(callback)))
                       .first->second;
    if (!Arm(id, timer, timer.schedule.DueMs() - now)) {
      timers_.erase(id);
      throw EOutOfResources("Not enough timers available");
    }
    return id;
  }

  void Stop(int id) {
    const auto it = timers_.find(id);
    if (it == timers_.end()) return;
    if (it->second.qtTimer != 0) {
      killTimer(it->second.qtTimer);
      by_qt_timer_.erase(it->second.qtTimer);
    }
    timers_.erase(it);
  }

  bool Active(int id) const { return timers_.contains(id); }

  void RunDue() {
    const std::int64_t now = gRealTime.NowMs();
    // Due ticks are collected first, as a callback may change the map under a running loop.
    // Sorting the pairs runs the earliest first and equal times by id: (100, 2), (100, 3), (120,
    // 1).
    std::vector<std::pair<std::int64_t, int>> due;
    for (const auto& [id, timer] : timers_) {
      if (timer.schedule.DueMs() <= now) due.emplace_back(timer.schedule.DueMs(), id);
    }
    std::sort(due.begin(), due.end());
    // Callbacks run in between may stop timers or tick them nested; each is looked up afresh.
    for (const auto& [dueMs, id] : due) {
      const auto it = timers_.find(id);
      if (it != timers_.end() && it->second.schedule.DueMs() <= now) Fire(id);
    }
  }

 protected:
  void timerEvent(QTimerEvent* event) override {
    const auto it = by_qt_timer_.find(event->timerId());
    if (it == by_qt_timer_.end()) {
      killTimer(event->timerId());
      return;
    }
    Fire(it->second);
  }

 private:
  struct Timer {
    Timer(TickSchedule s, std::shared_ptr<const TimerCallback> c)
        : schedule(s), callback(std::move(c)) {}
    TickSchedule schedule;
    // Shared, so that a callback that stops its own timer keeps running.
    std::shared_ptr<const TimerCallback> callback;
    // 0 means that no Qt timer is armed, which is also what startTimer returns on failure.
    int qtTimer = 0;
  };

  // One Qt timer per due tick, a new one each time.
  bool Arm(int id, Timer& timer, std::int64_t inMs) {
    // When RunDue fires a tick, its Qt timer is still pending; left alive, it would deliver the
    // same tick a second time.
    if (timer.qtTimer != 0) {
      killTimer(timer.qtTimer);
      by_qt_timer_.erase(timer.qtTimer);
    }
    // An overdue tick gives a negative wait, raised to 0 so that it comes on the event loop's next
    // round: due at 95 with now at 100 is -5, hence 0.
    timer.qtTimer = startTimer(static_cast<int>(std::max<std::int64_t>(inMs, 0)), Qt::PreciseTimer);
    if (timer.qtTimer == 0) return false;
    by_qt_timer_[timer.qtTimer] = id;
    return true;
  }

  void Fire(int id) {
    const auto it = timers_.find(id);
    if (it == timers_.end()) return;
    Timer& timer = it->second;
    const std::int64_t now = gRealTime.NowMs();
    timer.schedule.Advance(now);
    // Without a Qt timer the tick still comes with the next RunDue.
    Arm(id, timer, timer.schedule.DueMs() - now);
    // From the call on, timer and it must not be used: the callback may stop this id and erase the
    // entry.
    const std::shared_ptr<const TimerCallback> callback = timer.callback;
    (*callback)();
  }

  int next_id_ = 1;
  std::map<int, Timer> timers_;
  std::map<int, int> by_qt_timer_;
};

QtClock::QtClock() : timers_(std::make_shared<Timers>()) {}

QtClock::~QtClock() = default;

std::int64_t QtClock::NowMs() const {
  return gRealTime.NowMs();
}

void QtClock::Sleep(int ms) {
  gRealTime.Sleep(ms);
}

std::unique_ptr<ClockTimer> QtClock::StartTimer(int periodMs, TimerCallback callback) {
  const int id = timers_->Start(periodMs, std::move(callback));
  return std::make_unique<TimerHandle<Timers>>(timers_, id);
}

void QtClock::RunDue() {
  timers_->RunDue();
}
