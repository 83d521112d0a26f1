# SPDX-License-Identifier: MIT
"""A network pickled by its file, and the Dask example on a local cluster."""

import importlib.util
import os
import pathlib
import pickle

import numpy as np
import pytest

import korvid2

SOURCE = pathlib.Path(os.environ.get("VANTOR_SOURCE_DIR", pathlib.Path(__file__).parents[2]))
DIABETES = r"c:\temp\tvantor\netfile2.def"
SAMPLE = [59, 2, 32.1, 101, 157, 93.2, 38, 4, 4.8598, 87]
SUMDIFF = "KORVID2-DEF 1\ninputs 2\nlayer 2 linear\n weights 1 1 1 -1\n biases 0 0\nend\n"


def test_a_network_pickles_by_its_file_and_opens_again():
    with korvid2.open(DIABETES) as net:
        copy = pickle.loads(pickle.dumps(net))
    with copy:
        assert not copy.closed and copy.name == DIABETES
        assert (copy.inputs, copy.outputs) == (10, 1)
        assert copy.fire(SAMPLE).tolist() == [249.6497434155473]
    with korvid2.open(DIABETES, dtype="float32") as net:
        copy = pickle.loads(pickle.dumps(net))
    with copy:
        assert copy.dtype == "float32" and copy.fire(SAMPLE).dtype == "float32"


def test_a_relative_host_path_is_pickled_against_the_current_directory(tmp_path, monkeypatch):
    (tmp_path / "nets").mkdir()
    (tmp_path / "nets" / "sumdiff.def").write_text(SUMDIFF)
    monkeypatch.chdir(tmp_path)
    data = pickle.dumps(korvid2.open("nets/sumdiff.def"))
    monkeypatch.chdir(SOURCE)
    with pickle.loads(data) as net:
        assert net.fire([3, 4]).tolist() == [7, -1]


def test_a_closed_network_or_a_changed_file_is_refused(tmp_path):
    path = tmp_path / "sumdiff.def"
    path.write_text(SUMDIFF)
    net = korvid2.open(path)
    data = pickle.dumps(net)
    net.close()
    with pytest.raises(TypeError, match="closed"):
        pickle.dumps(net)
    path.write_text(SUMDIFF.replace("inputs 2", "inputs 1").replace("1 1 1 -1", "1 -1"))
    with pytest.raises(ValueError, match="now takes 1 inputs and gives 2 outputs, not 2 and 2"):
        pickle.loads(data)
    path.unlink()
    with pytest.raises(korvid2.Error) as error:
        pickle.loads(data)
    assert error.value.code == korvid2.E_NOT_FOUND


def load_example():
    spec = importlib.util.spec_from_file_location("score_with_dask", SOURCE / "python/examples/score_with_dask.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def test_the_dask_example_on_two_worker_processes_gives_what_one_process_gives(tmp_path):
    distributed = pytest.importorskip(
        "distributed", reason="Dask's distributed scheduler is not installed (apt-get install python3-distributed)"
    )
    pytest.importorskip("dask.dataframe", reason="dask.dataframe is not installed (apt-get install python3-dask)")
    example = load_example()
    csv = tmp_path / "samples.csv"
    example.make_samples(str(csv), 3000, 10)
    net = korvid2.open(DIABETES)
    samples = np.loadtxt(csv, delimiter=",", skiprows=1)

    with distributed.LocalCluster(
        n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None
    ) as cluster, distributed.Client(cluster) as client:
        scored = example.score_csv(net, str(csv), blocksize="20kB")
        assert scored.npartitions >= 20
        outputs = scored.compute()
        # Where each partition ran: both workers, none of it in this process.
        pids = scored.map_partitions(lambda part: part.assign(pid=os.getpid()).pid).unique().compute()
        assert len(client.scheduler_info()["workers"]) == 2
    assert os.getpid() not in set(pids) and len(set(pids)) == 2
    assert outputs.columns.tolist() == ["output1"]
    assert np.array_equal(outputs.to_numpy(), net.fire(samples))
