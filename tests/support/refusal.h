// Refusing each heap request of a route in turn: the one harness of every suite that checks
// what a refused request gives.
#ifndef KERVEL_TESTS_REFUSAL_H
#define KERVEL_TESTS_REFUSAL_H

#include <cstdint>
#include <functional>
#include <vector>

namespace kvtest {

// One heap request of a route, in the order the route makes it: the status that refusing it
// gives (a double, so that SolvEq's codes fit as well as the integer ones) and its byte size.
struct Request {
  double status;
  std::uint64_t bytes;
};

// Makes the call of a route once for each listed request, refusing that request (refused = 1
// for the first), then once refusing none (refused = 0). Each refused call must return the
// request's status, make exactly the requests up to the refused one, of the listed sizes, and
// hold no block afterwards; the call refused nothing must make exactly the listed requests and
// hold nothing. `call(refused)` sets up the caller's arrays, makes the call, checks its outputs
// (the harness resets the heap just before) and returns the result. The heap refuses nothing
// afterwards.
void RefuseEachRequestInTurn(const std::vector<Request>& requests,
                             const std::function<double(int refused)>& call);

}  // namespace kvtest

#endif
