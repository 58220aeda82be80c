"""Many small series at once: graduate_many against a loop of graduate calls.

10 000 series of 100 values (order 2, a fixed h), graduated by a Python loop of
kervel.graduate, then by kervel.graduate_many on 1, 2, 4 and 8 threads; prints the best of
several repetitions of each (the machine's other work only ever adds time) and checks that
every result equals the loop's bit for bit.

    PYTHONPATH=bindings/python KERVEL_LIBRARY=build/src/libKervel.so \\
        /usr/bin/python3 bench/python/bench_batch.py [--series 10000] [--length 100]
"""

import argparse
import time

import numpy as np

import kervel


def timed(function, repeat):
    best = None
    for _ in range(repeat):
        start = time.perf_counter()
        result = function()
        seconds = time.perf_counter() - start
        best = seconds if best is None else min(best, seconds)
    return best, result


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--series", type=int, default=10000)
    parser.add_argument("--length", type=int, default=100)
    parser.add_argument("--repeat", type=int, default=9)
    parser.add_argument("--threads", default="1,2,4,8")
    args = parser.parse_args()
    rng = np.random.default_rng(20240601)
    count, n = args.series, args.length
    ages = np.linspace(0.0, 1.0, n)
    values = np.exp(3.0 * ages) + rng.normal(scale=0.3, size=(count, n))
    weights = rng.uniform(0.5, 2.0, size=(count, n))
    h = 50.0

    def loop():
        return np.array([kervel.graduate(values[k], weights[k], h=h).values
                         for k in range(count)])

    loop_time, reference = timed(loop, max(1, args.repeat // 2))
    print("%d series of %d values, order 2, h = %g" % (count, n, h))
    print("%-28s %10.1f ms  %8.2f us/series" % ("loop of graduate", loop_time * 1e3,
                                                 loop_time / count * 1e6))
    one = None
    for threads in (int(t) for t in args.threads.split(",")):
        seconds, result = timed(lambda: kervel.graduate_many(values, weights, h=h,
                                                             threads=threads), args.repeat)
        assert np.array_equal(result.values.view(np.uint64), reference.view(np.uint64))
        if threads == 1:
            one = seconds
        extra = "" if one is None else ", %.1fx one thread" % (one / seconds)
        print("%-28s %10.1f ms  %8.2f us/series  %5.1fx the loop%s"
              % ("graduate_many, %d thread%s" % (threads, "s" if threads > 1 else ""),
                 seconds * 1e3, seconds / count * 1e6, loop_time / seconds, extra))


if __name__ == "__main__":
    main()
