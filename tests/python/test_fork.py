# SPDX-License-Identifier: MIT
"""multiprocessing with the fork start method while other threads use the runtime."""

import multiprocessing
import os
import pathlib
import threading

import numpy as np

import korvid2

SOURCE = pathlib.Path(os.environ.get("VANTOR_SOURCE_DIR", pathlib.Path(__file__).parents[2]))
NETWORK = SOURCE / "app" / "networks" / "netfile5.def"
SAMPLES = np.random.default_rng(11).normal(size=(64, 10))


def fire_in_child(first_row: int) -> np.ndarray:
    with korvid2.open(NETWORK) as net:
        return net.fire(SAMPLES[first_row:first_row + 8])


def test_children_forked_while_threads_fire_open_fire_and_close():
    with korvid2.open(NETWORK) as net:
        expected = net.fire(SAMPLES)
    stop = threading.Event()
    wrong = []

    def hammer():
        while not stop.is_set():
            with korvid2.open(NETWORK) as net:
                if not np.array_equal(net.fire(SAMPLES), expected):
                    wrong.append("a thread's fire")

    threads = [threading.Thread(target=hammer) for _ in range(4)]
    for thread in threads:
        thread.start()
    try:
        context = multiprocessing.get_context("fork")
        for _ in range(5):
            with context.Pool(4) as pool:
                rows = pool.map_async(fire_in_child, range(0, 64, 8)).get(timeout=60)
            np.testing.assert_array_equal(np.concatenate(rows), expected)
    finally:
        stop.set()
        for thread in threads:
            thread.join()
    assert wrong == []
