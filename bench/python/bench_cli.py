"""The command line on a long-format file: time and peak memory of `kervel graduate --by`.

Writes a file of COUNT groups x LENGTH ages (country, age, deaths, exposure; 20 000 x 60 is
1.2 million lines), then runs

    python3 -m kervel graduate FILE --by country --label age --deaths deaths \\
        --exposure exposure --h H [--model M] [--threads 1] --out OUT --quiet

for each model (Poisson, the default for deaths and exposures, and Gaussian), h fixed and
chosen by REML, on one core (--threads 1, the process held to one processor) and on every
processor; prints the best wall time of several runs and the peak resident memory of the
process (getrusage of the child), with the machine and its load. The output of the first group
is checked against the package's graduate_poisson, bit for bit.

Each run is the command as an installed package runs it: the package's modules compiled once,
beforehand, into a bytecode folder of the benchmark's own (whatever PYTHONDONTWRITEBYTECODE
says), and writing a new output file (the last run's is removed first, untimed: deleting a file
of 150 MB is the file system's work, not the command's).

    PYTHONPATH=bindings/python KERVEL_LIBRARY=build/src/libKervel.so \\
        /usr/bin/python3 bench/python/bench_cli.py [--groups 20000] [--length 60] [--repeat 3]
"""

import argparse
import os
import platform
import subprocess
import sys
import tempfile
import time

import numpy as np


def machine():
    """The processor's model and the processors this process may use."""
    model = platform.processor() or "unknown processor"
    try:
        with open("/proc/cpuinfo") as info:
            for line in info:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return model, len(os.sched_getaffinity(0))


def write_file(path, groups, length, seed=20240601):
    """A long-format file of death counts: a Gompertz law of mortality per country, Poisson
    deaths, exposures of a few hundred to a few thousand."""
    rng = np.random.default_rng(seed)
    ages = np.arange(40, 40 + length)
    level = rng.uniform(-10.5, -9.0, groups)[:, None]
    slope = rng.uniform(0.08, 0.11, groups)[:, None]
    exposure = np.round(rng.uniform(300.0, 6000.0, (groups, length)), 1)
    deaths = rng.poisson(exposure * np.exp(level + slope * ages))
    names = np.char.add("c", np.char.zfill(np.arange(groups).astype(str), 5))
    with open(path, "w") as out:
        out.write("country,age,deaths,exposure\n")
        block = 2000
        for first in range(0, groups, block):
            part = slice(first, min(groups, first + block))
            rows = np.char.add(np.char.add(np.repeat(names[part], length), ","),
                               np.tile(ages.astype(str), part.stop - part.start))
            rows = np.char.add(np.char.add(rows, ","), deaths[part].ravel().astype(str))
            rows = np.char.add(np.char.add(rows, ","), exposure[part].ravel().astype(str))
            out.write("\n".join(rows.tolist()) + "\n")
    return deaths[0].astype(float), exposure[0]


def run(command, one_core, env, out):
    """(wall seconds, peak resident memory in MB) of the command, which writes out."""
    def hold():
        os.sched_setaffinity(0, {sorted(os.sched_getaffinity(0))[0]})

    if os.path.exists(out):
        os.remove(out)
    start = time.perf_counter()
    child = subprocess.Popen(command, preexec_fn=hold if one_core else None, env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(child.pid, 0)
    seconds = time.perf_counter() - start
    err = child.stderr.read().decode()
    child.stderr.close()
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        raise SystemExit("%s failed:\n%s" % (" ".join(command), err))
    return seconds, usage.ru_maxrss / 1024.0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--groups", type=int, default=20000)
    parser.add_argument("--length", type=int, default=60)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--reml", action=argparse.BooleanOptionalAction, default=True,
                        help="also time h chosen by REML (the slower part)")
    args = parser.parse_args()
    model, processors = machine()
    print("machine: %s, %d processors (nproc), load average %.2f %.2f %.2f"
          % ((model, processors) + os.getloadavg()))
    with tempfile.TemporaryDirectory(prefix="kervel-bench-cli-") as folder:
        data = os.path.join(folder, "long.csv")
        out = os.path.join(folder, "out.csv")
        deaths, exposure = write_file(data, args.groups, args.length)
        size = os.path.getsize(data) / 1e6
        print("file: %d groups x %d ages, %d lines, %.1f MB"
              % (args.groups, args.length, args.groups * args.length + 1, size))
        env = dict(os.environ, PYTHONPYCACHEPREFIX=os.path.join(folder, "bytecode"))
        env.pop("PYTHONDONTWRITEBYTECODE", None)
        subprocess.run([sys.executable, "-m", "kervel", "--version"], env=env, check=True,
                       stdout=subprocess.DEVNULL)
        base = [sys.executable, "-m", "kervel", "graduate", data, "--by", "country", "--label",
                "age", "--deaths", "deaths", "--exposure", "exposure", "--out", out, "--quiet"]
        cases = [("poisson", "1e5"), ("gaussian", "1e5")]
        if args.reml:
            cases += [("poisson", "reml"), ("gaussian", "reml")]
        print("%-9s %-5s %-16s %9s %10s" % ("model", "h", "processors", "seconds", "peak MB"))
        checked = False
        for model_name, h in cases:
            for one_core in (True, False):
                command = base + ["--model", model_name, "--h", h]
                if one_core:
                    command += ["--threads", "1"]
                repeat = args.repeat if h != "reml" else 1
                timings = [run(command, one_core, env, out) for _ in range(repeat)]
                seconds = min(t for t, _ in timings)
                peak = max(m for _, m in timings)
                print("%-9s %-5s %-16s %9.2f %10.0f" % (
                    model_name, h, "1 (--threads 1)" if one_core else "%d" % processors,
                    seconds, peak))
                if model_name == "poisson" and h == "1e5" and not checked:
                    check(out, deaths, exposure, args.length)
                    checked = True


def check(path, deaths, exposure, length):
    """The first group's rates as the package gives them, bit for bit."""
    import kervel

    with open(path) as f:
        next(f)
        rows = [next(f).split(",") for _ in range(length)]
    got = np.array([float(r[5]) for r in rows])
    want = kervel.graduate_poisson(deaths, exposure, h=1e5).rates
    if not np.array_equal(got.view(np.uint64), np.asarray(want).view(np.uint64)):
        raise SystemExit("the command line's rates differ from graduate_poisson's")


if __name__ == "__main__":
    main()
