// A sleeping thread's doorbell.
//
// The thread reads the bell, looks for work, and sleeps only if the bell
// has not rung since it read it; whoever gives the thread work rings it
// afterwards.  So no work given between the look and the sleep is missed,
// however many kinds of work the thread waits for.  (All operations are
// sequentially consistent: a look that missed the work came before the
// ring in the one order of them all.)
//
// A ring wakes the system only when a thread sleeps, and a thread sleeps in
// the system at once, without first spinning: threads that wait for a
// writer should leave the processors to it.
#pragma once

#include <atomic>
#include <cstdint>

namespace gridmorph {

class Doorbell {
 public:
  std::uint32_t rings() const { return rings_.load(); }
  void ring();
  // Sleeps until the bell rings after `rings_seen` was read (at once if it has).
  void wait(std::uint32_t rings_seen);

 private:
  std::atomic<std::uint32_t> rings_{0};
  // Threads that may be asleep: counted before a sleep, so that a ring
  // that sees none came before the sleeper's look at rings_, which then
  // sees the ring.
  std::atomic<std::uint32_t> sleepers_{0};
};

}  // namespace gridmorph
