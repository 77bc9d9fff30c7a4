#pragma once

#include <QObject>
#include <QTimer>

#include "GuiTypes.h"

class VirtualClock;

// A periodic timer on the GUI thread. Interval 0 means no ticks; changing it to another
// non-zero value (re)starts the ticks at that period; setting the value it already has changes
// nothing. Ticks are window messages: none is handled while the thread blocks, and missed ticks
// are not made up. Under a VirtualClock the ticks follow that clock instead of real time.
class TTimer : public QObject {
 public:
  explicit TTimer(QObject* owner);
  ~TTimer() override;
  TTimer(const TTimer&) = delete;
  TTimer& operator=(const TTimer&) = delete;

  int Interval() const { return interval_; }
  void SetInterval(int ms);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  // Whether ticks are currently scheduled.
  bool Ticking() const;

  TNotifyEvent OnTimer;

 private:
  void Restart();
  void Halt();
  void Tick();

  int interval_ = 0;
  bool enabled_ = true;
  QTimer qt_timer_;
  VirtualClock* virtual_clock_ = nullptr;
  int virtual_timer_ = 0;
};
