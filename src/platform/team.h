// A team of threads for one computation, started and joined within a single call: the only
// threads the library ever runs, and only when a caller asks for more than one. Nothing
// outlives the call that starts the team, and the team holds no lock: its members meet at
// barriers of spinning atomics.
#ifndef KERVEL_PLATFORM_TEAM_H
#define KERVEL_PLATFORM_TEAM_H

#include <atomic>
#include <cstdint>

namespace kervel {

// The most threads a team holds; a larger request is served with this many.
constexpr int kTeamMost = 64;

// Runs body(job, index, size) on a team of `size` threads, index 0 on the calling thread and
// 1 .. size-1 on threads started for the call, and returns once every member has returned.
// size is `threads` clipped to 1 .. kTeamMost, or fewer when the system refuses to start a
// thread (then the team is those started, and the body learns its size before it runs). Every
// member computes under the library's default floating-point state. Returns size.
int TeamRun(int threads, void (*body)(void* job, int index, int size), void* job);

// Where the members of a team meet: TeamWait returns to each once the whole team has arrived.
// Zero-initialise it and give each member its own `seen`, starting at 0.
struct TeamBarrier {
  std::atomic<std::int32_t> arrived;
  std::atomic<std::int32_t> phase;
};

// Waits at the barrier until all `size` members of the team have arrived: spins briefly, then
// yields the processor while it waits. Everything a member stored before arriving is visible to
// every member after it returns.
void TeamWait(TeamBarrier* barrier, int size, std::int32_t* seen);

}  // namespace kervel

#endif
