#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""PyTorch (CPU, float64) as a second peer for network_bench: the same
networks, with the same weights, loaded from PyTorch's own saved format and
fired the way a program using PyTorch would.

    build/release/bench/network_bench --keep DIR --networks ...   # writes DIR/*.def
    bench/pytorch_peer.py DIR [--threads N]      # N and 1 thread
    bench/pytorch_peer.py DIR --programs 8 [--threads N] [--seconds S]

For each DIR/<label>.def (as network_bench writes them: tanh hidden layers,
a linear output layer) the script builds a torch.nn.Sequential of Linear and
Tanh layers, saves its state dict as DIR/<label>.pt once, and measures:

    open    torch.load of the .pt and load_state_dict into a fresh model
    fire    model(x) under torch.inference_mode(), x one row of inputs
    cycle   open, fire once, drop the model
    batch   for 10-20-1 and 101-1024-1024-101: 10,000 rows in one call,
            in float64 and in a float32 copy of the model (rows per second)

with N threads (the runtime's thread count) and with 1, each in a process
of its own started with OMP_NUM_THREADS, OPENBLAS_NUM_THREADS and
MKL_NUM_THREADS set (the BLAS library's own threads otherwise keep running
beside torch.set_num_threads), reporting wall time and the CPU time of all
threads (getrusage RUSAGE_SELF). Every
answer is checked against a plain NumPy forward pass of the same weights.

With --programs P, instead: P programs firing the same network at once, as
network_bench's loaded case. For each thread setting (PyTorch's default,
nothing set, or N with --threads; and 1) P processes are started; for each
network each loads the model from DIR/<label>.pt, checks one answer, says
it is ready, and once all are ready all fire for S seconds (default 2).
Per fire: the median of the P programs' wall times, the median of their
CPU times (all threads of each process), and the slowest program's wall
time; three rounds, the settings interleaved, the median of each taken.
Not run by CI: Debian's python3-torch is large, and the figures belong in
docs/benchmarks.md beside network_bench's.
"""

import argparse
import json
import os
import pathlib
import resource
import statistics
import subprocess
import sys
import time

import numpy as np

torch = None  # imported once the thread settings are in the environment


def read_def(path):
    """The layers of a .def file as network_bench writes it: (activation,
    weights as an array of rows x inputs, biases)."""
    words = path.read_text().split()
    if words[:2] != ["KORVID2-DEF", "1"]:
        raise ValueError(f"{path}: not a version 1 definition")
    words = [w for w in words if not w.startswith("#")]
    position = words.index("inputs")
    inputs = int(words[position + 1])
    position += 2
    layers = []
    while words[position] == "layer":
        size, activation = int(words[position + 1]), words[position + 2]
        assert words[position + 3] == "weights"
        start = position + 4
        weights = np.array(words[start:start + size * inputs], dtype=np.float64).reshape(size, inputs)
        assert words[start + size * inputs] == "biases"
        start += size * inputs + 1
        biases = np.array(words[start:start + size], dtype=np.float64)
        layers.append((activation, weights, biases))
        position = start + size
        inputs = size
    return layers


def build_model(layers):
    modules = []
    for activation, weights, _ in layers:
        modules.append(torch.nn.Linear(weights.shape[1], weights.shape[0], dtype=torch.float64))
        if activation == "tanh":
            modules.append(torch.nn.Tanh())
        elif activation != "linear":
            raise ValueError(f"activation {activation} is not one network_bench writes")
    return torch.nn.Sequential(*modules)


def numpy_fire(layers, x):
    for activation, weights, biases in layers:
        x = weights @ x + biases
        if activation == "tanh":
            x = np.tanh(x)
    return x


def cpu_seconds():
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime


def measure(job, minimum_seconds=0.5, minimum_runs=3):
    """Wall and CPU seconds per run of job(), over at least the given time."""
    job()  # warm
    runs, start_wall, start_cpu = 0, time.perf_counter(), cpu_seconds()
    while True:
        job()
        runs += 1
        wall = time.perf_counter() - start_wall
        if runs >= minimum_runs and wall >= minimum_seconds:
            return wall / runs, (cpu_seconds() - start_cpu) / runs


def text(seconds):
    if seconds >= 1:
        return f"{seconds:.3f} s"
    if seconds >= 1e-3:
        return f"{seconds * 1e3:.3f} ms"
    return f"{seconds * 1e6:.2f} us"


def run_with(threads, files):
    global torch
    import torch as imported
    torch = imported
    torch.set_num_threads(threads)
    for path in files:
        layers = read_def(path)
        saved = path.with_suffix(".pt")
        model = build_model(layers)
        with torch.no_grad():
            for module, (_, weights, biases) in zip((m for m in model if isinstance(m, torch.nn.Linear)), layers):
                module.weight.copy_(torch.from_numpy(weights))
                module.bias.copy_(torch.from_numpy(biases))
        if not saved.exists():
            torch.save(model.state_dict(), saved)
        inputs = layers[0][1].shape[1]
        x = np.array([0.01 * (i % 100) - 0.5 for i in range(inputs)])
        expected = numpy_fire(layers, x)
        row = torch.from_numpy(x).reshape(1, inputs)

        def open_model():
            fresh = build_model(layers)
            fresh.load_state_dict(torch.load(saved))
            return fresh.eval()

        def fire(m):
            with torch.inference_mode():
                return m(row)

        got = fire(open_model()).numpy().reshape(-1)
        if np.max(np.abs(got - expected) / np.maximum(1.0, np.abs(expected))) > 1e-9:
            sys.exit(f"{path.name}: PyTorch's answer differs from the NumPy forward pass")
        loaded = open_model()
        large = inputs * layers[0][1].shape[0] > 100000
        open_wall, _ = measure(open_model, 1.0 if large else 0.5)
        fire_wall, fire_cpu = measure(lambda: fire(loaded))
        cycle_wall, _ = measure(lambda: fire(open_model()), 1.0 if large else 0.5)
        print(f"{path.stem:18} {threads:>7} {text(open_wall):>14} {text(fire_wall) + ' (' + text(fire_cpu) + ')':>26} "
              f"{text(cycle_wall):>14}", flush=True)
        if path.stem in BATCHED:
            measure_batches(path.stem, threads, loaded, layers, expected)


# The networks whose batches are measured, and the rows of a batch (as race_bench's).
BATCHED = ("10-20-1", "101-1024-1024-101")
BATCH_ROWS = 10000


def measure_batches(label, threads, model, layers, expected):
    """BATCH_ROWS rows in one call, row r holding the inputs shifted by r,
    in float64 and in float32 (a float copy of the model): rows per second."""
    inputs = layers[0][1].shape[1]
    rows = np.array([[0.01 * ((i + r) % 100) - 0.5 for i in range(inputs)] for r in range(BATCH_ROWS)])
    for precision, tolerance in (("float64", 1e-9), ("float32", 1e-3)):
        dtype = getattr(torch, precision)
        copy = build_model(layers).to(dtype)
        copy.load_state_dict(model.state_dict())
        batch = torch.from_numpy(rows).to(dtype)
        with torch.inference_mode():
            first = copy(batch)[0].double().numpy()
        if np.max(np.abs(first - expected) / np.maximum(1.0, np.abs(expected))) > tolerance:
            sys.exit(f"{label}: PyTorch's {precision} batch differs from the NumPy forward pass")

        def run():
            with torch.inference_mode():
                return copy(batch)

        wall, cpu = measure(run, 1.0)
        print(f"{label:18} {threads:>7} batch of {BATCH_ROWS} rows, {precision}: {BATCH_ROWS / wall / 1e3:.1f}k rows/s "
              f"({text(wall)} a batch, CPU {text(cpu)})", flush=True)


def loaded_file(path):
    return path.with_suffix(".loaded.json")


def prepare_loaded(files):
    """Saves DIR/<label>.pt (if missing) and, for the loaded programs, the
    layers' activations and the NumPy answer beside it, so that the P
    programs need not read the .def text."""
    global torch
    import torch as imported
    torch = imported
    for path in files:
        layers = read_def(path)
        saved = path.with_suffix(".pt")
        if not saved.exists():
            model = build_model(layers)
            with torch.no_grad():
                for module, (_, weights, biases) in zip((m for m in model if isinstance(m, torch.nn.Linear)), layers):
                    module.weight.copy_(torch.from_numpy(weights))
                    module.bias.copy_(torch.from_numpy(biases))
            torch.save(model.state_dict(), saved)
        inputs = layers[0][1].shape[1]
        x = np.array([0.01 * (i % 100) - 0.5 for i in range(inputs)])
        loaded_file(path).write_text(json.dumps({
            "activations": [activation for activation, _, _ in layers],
            "shapes": [list(weights.shape) for _, weights, _ in layers],
            "expected": numpy_fire(layers, x).tolist(),
        }))


def loaded_program(files, threads, seconds):
    """One of the P programs: per network, load, check, say ready, wait for
    the start byte, fire for `seconds`, print iterations, wall and CPU."""
    global torch
    import torch as imported
    torch = imported
    if threads > 0:
        torch.set_num_threads(threads)
    for path in files:
        plan = json.loads(loaded_file(path).read_text())
        modules = []
        for activation, (rows, columns) in zip(plan["activations"], plan["shapes"]):
            modules.append(torch.nn.Linear(columns, rows, dtype=torch.float64))
            if activation == "tanh":
                modules.append(torch.nn.Tanh())
        model = torch.nn.Sequential(*modules)
        model.load_state_dict(torch.load(path.with_suffix(".pt")))
        model.eval()
        inputs = plan["shapes"][0][1]
        row = torch.from_numpy(np.array([0.01 * (i % 100) - 0.5 for i in range(inputs)])).reshape(1, inputs)
        expected = np.array(plan["expected"])
        with torch.inference_mode():
            got = model(row).numpy().reshape(-1)
            if np.max(np.abs(got - expected) / np.maximum(1.0, np.abs(expected))) > 1e-9:
                sys.exit(f"{path.name}: PyTorch's answer differs from the NumPy forward pass")
            for _ in range(3):
                model(row)
            print("ready", flush=True)
            if sys.stdin.read(1) != "g":
                sys.exit("no start signal")
            runs, start_wall, start_cpu = 0, time.perf_counter(), cpu_seconds()
            while True:
                for _ in range(8):
                    model(row)
                runs += 8
                wall = time.perf_counter() - start_wall
                if wall >= seconds:
                    break
            cpu = cpu_seconds() - start_cpu
        print(f"{runs} {wall!r} {cpu!r}", flush=True)
        del model


def run_loaded(directory, files, programs, threads, seconds, rounds=3):
    command = [sys.executable, __file__, str(directory), "--prepare-loaded"]
    if subprocess.run(command).returncode != 0:
        sys.exit(1)
    settings = [threads, 1]  # 0: PyTorch's default, nothing set
    figures = {}  # (network, setting) -> list of (median wall, median CPU, slowest wall) per fire
    for _ in range(rounds):
        for setting in settings:
            environment = dict(os.environ)
            for name in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS"):
                if setting > 0:
                    environment[name] = str(setting)
                else:
                    environment.pop(name, None)
            command = [sys.executable, __file__, str(directory), "--loaded-program", str(setting),
                       "--seconds", str(seconds)]
            children = [subprocess.Popen(command, env=environment, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                         text=True) for _ in range(programs)]
            for path in files:
                for child in children:
                    if child.stdout.readline().strip() != "ready":
                        sys.exit(f"{path.name}: a program failed before firing")
                for child in children:
                    child.stdin.write("g")
                    child.stdin.flush()
                walls, cpus = [], []
                for child in children:
                    runs, wall, cpu = child.stdout.readline().split()
                    walls.append(float(wall) / int(runs))
                    cpus.append(float(cpu) / int(runs))
                figures.setdefault((path.stem, setting), []).append(
                    (statistics.median(walls), statistics.median(cpus), max(walls)))
            for child in children:
                child.stdin.close()
                if child.wait() != 0:
                    sys.exit("a program failed")
    for path in files:
        for setting in settings:
            rows = figures[(path.stem, setting)]
            wall, cpu, slowest = (statistics.median(r[i] for r in rows) for i in range(3))
            name = "default" if setting == 0 else str(setting)
            print(f"{path.stem:18} {name:>7} {text(wall) + ' (' + text(cpu) + ')':>26} {text(slowest):>14}", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("directory", type=pathlib.Path)
    parser.add_argument("--threads", type=int, help="threads besides 1 (default: 8, the runtime's count; with "
                        "--programs, PyTorch's own default)")
    parser.add_argument("--programs", type=int, help="this many programs firing at once instead")
    parser.add_argument("--seconds", type=float, default=2.0, help="with --programs: how long each fires")
    parser.add_argument("--only", type=int, help=argparse.SUPPRESS)  # one thread count, in this process
    parser.add_argument("--prepare-loaded", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--loaded-program", type=int, help=argparse.SUPPRESS)  # one of the programs at once
    arguments = parser.parse_args()
    files = sorted(arguments.directory.glob("*.def"), key=lambda p: p.stat().st_size)
    if not files:
        sys.exit(f"no .def files in {arguments.directory}; run network_bench --keep {arguments.directory} first")
    if arguments.only is not None:
        run_with(arguments.only, files)
        return
    if arguments.prepare_loaded:
        prepare_loaded(files)
        return
    if arguments.loaded_program is not None:
        loaded_program(files, arguments.loaded_program, arguments.seconds)
        return
    import torch as probe
    if arguments.programs is not None:
        if arguments.programs < 1:
            sys.exit("--programs must be at least 1")
        threads = arguments.threads or 0
        default = f"PyTorch's default ({probe.get_num_threads()} threads, nothing set)"
        print(f"PyTorch {probe.__version__}, CPU, float64; {arguments.programs} programs at once, each "
              f"{threads if threads else default} and 1 thread; {arguments.seconds:g} s each, median of 3 rounds")
        print(f"{'network':18} {'threads':>7} {'fire, median (CPU)':>26} {'slowest':>14}", flush=True)
        run_loaded(arguments.directory, files, arguments.programs, threads, arguments.seconds)
        return
    threads = arguments.threads or 8
    print(f"PyTorch {probe.__version__}, CPU, float64; {threads} threads and 1")
    print(f"{'network':18} {'threads':>7} {'open':>14} {'fire (CPU)':>26} {'cycle':>14}", flush=True)
    for threads in (threads, 1):
        environment = dict(os.environ)
        for name in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS"):
            environment[name] = str(threads)
        command = [sys.executable, __file__, str(arguments.directory), "--only", str(threads)]
        if subprocess.run(command, env=environment).returncode != 0:
            sys.exit(1)


if __name__ == "__main__":
    main()
