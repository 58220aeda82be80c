#include "platform/team.h"

#include "platform/fp_env.h"

#if defined(_WIN32)
#include <windows.h>
#elif !defined(__EMSCRIPTEN__)
#include <pthread.h>
#include <sched.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace kervel {
namespace {

// What every member is given: the body, its job, its index, and the team's size, published by
// the calling thread once it knows how many threads started.
struct TeamStart {
  void (*body)(void*, int, int);
  void* job;
  std::atomic<std::int32_t>* size;
  int index;
};

// Gives the processor to another thread while a member waits (nothing in WebAssembly, where the
// library runs on one thread).
void YieldProcessor() {
#if defined(_WIN32)
  SwitchToThread();
#elif !defined(__EMSCRIPTEN__)
  sched_yield();
#endif
}

// One member: waits for the team's size, then runs the body under the default floating-point
// state.
[[maybe_unused]] void RunMember(TeamStart* start) {
  std::int32_t size;
  while ((size = start->size->load(std::memory_order_acquire)) == 0) YieldProcessor();
  const FpDefaultScope fp;
  start->body(start->job, start->index, size);
}

#if defined(_WIN32)
DWORD WINAPI MemberEntry(LPVOID start) {
  RunMember(static_cast<TeamStart*>(start));
  return 0;
}
typedef HANDLE Member;
bool StartMember(Member* member, TeamStart* start) {
  *member = CreateThread(nullptr, 0, MemberEntry, start, 0, nullptr);
  return *member != nullptr;
}
void JoinMember(Member member) {
  WaitForSingleObject(member, INFINITE);
  CloseHandle(member);
}
#elif defined(__EMSCRIPTEN__)
// WebAssembly without threads: no member starts, and the team is the calling thread.
typedef int Member;
bool StartMember(Member*, TeamStart*) {
  return false;
}
void JoinMember(Member) {}
#else
void* MemberEntry(void* start) {
  RunMember(static_cast<TeamStart*>(start));
  return nullptr;
}
typedef pthread_t Member;
bool StartMember(Member* member, TeamStart* start) {
  return pthread_create(member, nullptr, MemberEntry, start) == 0;
}
void JoinMember(Member member) {
  pthread_join(member, nullptr);
}
#endif

}  // namespace

// Starts the members one by one, publishes the size of the team that started, runs member 0
// and joins the others. Returns the size.
int TeamRun(int threads, void (*body)(void* job, int index, int size), void* job) {
  const int want = threads < 1 ? 1 : threads > kTeamMost ? kTeamMost : threads;
  if (want == 1) {
    body(job, 0, 1);
    return 1;
  }
  std::atomic<std::int32_t> size{0};
  TeamStart start[kTeamMost];
  Member member[kTeamMost];
  int started = 1;
  for (; started < want; ++started) {
    start[started] = TeamStart{body, job, &size, started};
    if (!StartMember(&member[started], &start[started])) break;
  }
  size.store(started, std::memory_order_release);
  body(job, 0, started);
  for (int i = 1; i < started; ++i) JoinMember(member[i]);
  return started;
}

// A sense-counting barrier: the last to arrive resets the count and advances the phase; the
// others wait for the phase to move past the one they arrived in.
void TeamWait(TeamBarrier* barrier, int size, std::int32_t* seen) {
  const std::int32_t phase = *seen;
  *seen = phase + 1;
  if (barrier->arrived.fetch_add(1, std::memory_order_acq_rel) == size - 1) {
    barrier->arrived.store(0, std::memory_order_relaxed);
    barrier->phase.store(phase + 1, std::memory_order_release);
    return;
  }
  for (int spin = 0; barrier->phase.load(std::memory_order_acquire) == phase; ++spin) {
    if (spin < 512) {
#if defined(__x86_64__) || defined(__i386__)
      _mm_pause();
#endif
    } else {
      YieldProcessor();
    }
  }
}

}  // namespace kervel
