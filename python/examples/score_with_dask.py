# SPDX-License-Identifier: MIT
"""Scores a CSV file of samples with a network on a Dask cluster.

Each partition of the file (a block of rows, read by the worker that scores
it) goes through ``Network.fire`` on a worker process; the network travels
to the workers pickled by its file name and is opened again there. The
outputs are the same, bit for bit, as one process firing every row.

    python3 score_with_dask.py NETWORK SAMPLES.csv OUTPUTS_DIR
        [--workers 4] [--scheduler tcp://host:8786] [--check]
    python3 score_with_dask.py NETWORK SAMPLES.csv OUTPUTS_DIR --make-rows 2000000

SAMPLES.csv has a header line and one sample per line, as many columns as
the network has inputs. The outputs are written as OUTPUTS_DIR/part-*.csv,
one file per partition, in the order of the input (columns output1,
output2, ...). Without --scheduler a local cluster of --workers worker
processes is started; with it, the same code runs on that cluster, whose
workers must have korvid2 installed and see NETWORK and SAMPLES.csv under
the same names (a shared file system). --check also fires every row in this
process and compares. --make-rows first writes a CSV of that many random
samples to SAMPLES.csv.
"""

from __future__ import annotations

import argparse
import os
import time
from typing import Optional

import numpy as np
import pandas as pd

import korvid2


def output_columns(net: korvid2.Network) -> list[str]:
    return [f"output{i + 1}" for i in range(net.outputs)]


def score_partition(samples: pd.DataFrame, net: korvid2.Network, threads: int) -> pd.DataFrame:
    """The outputs for one partition's samples, in its rows and index."""
    outputs = net.fire(samples.to_numpy(dtype=np.float64), threads=threads) if len(samples) else np.empty(
        (0, net.outputs)
    )
    return pd.DataFrame(outputs, index=samples.index, columns=output_columns(net))


def score_csv(net: korvid2.Network, samples_csv: str, *, blocksize: str = "64MB", threads: int = 1):
    """A Dask frame of the network's outputs for every row of the CSV file,
    one partition per block of the file (not yet computed)."""
    import dask.dataframe as dd

    samples = dd.read_csv(samples_csv, blocksize=blocksize, dtype=np.float64, float_precision="round_trip")
    if len(samples.columns) != net.inputs:
        raise ValueError(f"{samples_csv} has {len(samples.columns)} columns; {net.name} takes {net.inputs} inputs")
    meta = pd.DataFrame({name: pd.Series(dtype=np.float64) for name in output_columns(net)})
    return samples.map_partitions(score_partition, net, threads, meta=meta)


def make_samples(path: str, rows: int, inputs: int, seed: int = 0) -> None:
    """Writes `rows` random samples of `inputs` values, with a header line."""
    rng = np.random.default_rng(seed)
    header = ",".join(f"x{i + 1}" for i in range(inputs))
    with open(path, "w", encoding="ascii") as out:
        out.write(header + "\n")
        for start in range(0, rows, 100_000):
            block = rng.uniform(-1, 1, size=(min(100_000, rows - start), inputs))
            np.savetxt(out, block, delimiter=",", fmt="%.17g")


def main(argv: Optional[list[str]] = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("network")
    parser.add_argument("samples_csv")
    parser.add_argument("outputs_dir")
    parser.add_argument("--workers", type=int, default=4, help="worker processes of the local cluster")
    parser.add_argument("--scheduler", help="address of a running Dask scheduler, instead of a local cluster")
    parser.add_argument("--blocksize", default="64MB", help="bytes of the CSV file per partition")
    parser.add_argument("--check", action="store_true", help="also fire every row in this process and compare")
    parser.add_argument("--make-rows", type=int, help="first write this many random samples to SAMPLES_CSV")
    args = parser.parse_args(argv)

    from distributed import Client, LocalCluster

    net = korvid2.open(args.network)
    if args.make_rows:
        make_samples(args.samples_csv, args.make_rows, net.inputs)
    if args.scheduler:
        client = Client(args.scheduler)
    else:
        # One thread per worker process; Dask runs one partition per thread.
        client = Client(LocalCluster(n_workers=args.workers, threads_per_worker=1, dashboard_address=None))
    with client:
        start = time.perf_counter()
        scored = score_csv(net, args.samples_csv, blocksize=args.blocksize)
        scored.to_csv(os.path.join(args.outputs_dir, "part-*.csv"), index=False)
        took = time.perf_counter() - start
        print(f"{scored.npartitions} partitions on {len(client.scheduler_info()['workers'])} workers: {took:.1f} s")
    if args.check:
        samples = pd.read_csv(args.samples_csv, dtype=np.float64, float_precision="round_trip").to_numpy()
        import dask.dataframe as dd

        parts = os.path.join(args.outputs_dir, "part-*.csv")
        written = dd.read_csv(parts, dtype=np.float64, float_precision="round_trip").compute().to_numpy()
        alone = net.fire(samples)
        same = written.shape == alone.shape and np.array_equal(written, alone)
        print(f"{len(alone)} rows, the same as one process: {same}")
        return 0 if same else 1
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
