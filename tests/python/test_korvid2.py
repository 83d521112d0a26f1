# SPDX-License-Identifier: MIT
"""The Python package korvid2 on the runtime of the build tree."""

import ast
import os
import pathlib
import threading

import numpy as np
import pytest

import korvid2

SOURCE = pathlib.Path(os.environ.get("VANTOR_SOURCE_DIR", pathlib.Path(__file__).parents[2]))
NETWORKS = SOURCE / "app" / "networks"
MEAN = r"c:\temp\tvantor\netfile1.def"
CELSIUS = [100, 0, -40, 20, 25, 30, 15, 10, -10, -17.5]
FAHRENHEIT = [212, 32, -40, 68, 77, 86, 59, 50, 14, 0.5]


def z_name(path: pathlib.Path) -> str:
    return "Z:" + str(path.resolve()).replace("/", "\\")


@pytest.mark.parametrize(
    "name",
    [
        pytest.param(NETWORKS / "netfile5.def", id="pathlib host path"),
        pytest.param(str(NETWORKS / "netfile5.def"), id="str host path"),
        pytest.param(os.fsencode(NETWORKS / "netfile5.def"), id="bytes host path"),
        pytest.param(z_name(NETWORKS / "netfile5.def"), id="DOS name on Z:"),
        pytest.param(z_name(NETWORKS / "netfile5.def").upper(), id="DOS name in other case"),
    ],
)
def test_opens_by_host_path_or_dos_name(name):
    with korvid2.open(name) as net:
        assert (net.inputs, net.outputs) == (10, 10)
        np.testing.assert_allclose(net.fire(CELSIUS), FAHRENHEIT, rtol=0, atol=1e-12)


@pytest.mark.parametrize(
    "name, output",
    [
        (r"c:\temp\tvantor\netfile2.def", 249.6497434155473),
        (r"c:\temp\tvantor\netfile9.onnx", 209.36128762474019),
        (r"c:\temp\tvantor\netfile10.net", 213.95317291135046),
    ],
    ids=[".def", "ONNX", "FANN"],
)
def test_every_format_of_the_runtime(name, output):
    with korvid2.open(name) as net:
        assert net.fire([59, 2, 32.1, 101, 157, 93.2, 38, 4, 4.8598, 87]).tolist() == [output]


def test_relative_host_path_is_taken_against_the_current_directory(monkeypatch):
    monkeypatch.chdir(NETWORKS.parent)
    with korvid2.open(pathlib.Path("networks/netfile6.def")) as net:
        assert net.fire([3, -1, 4, 1, -5, 9, 2, -6, 5, 3]).tolist() == [9.0]


def test_one_sample_gives_one_row_of_outputs_and_leaves_the_input_alone():
    sample = np.arange(1.0, 11.0)
    with korvid2.open(MEAN) as net:
        out = net.fire(sample)
        assert out.shape == (1,) and out.dtype == np.float64
        assert out[0] == pytest.approx(5.5, abs=1e-15)
        assert net.fire(list(range(1, 11)))[0] == out[0]
    assert sample.tolist() == list(range(1, 11))


@pytest.mark.parametrize("threads", [1, 3, None])
def test_many_samples_match_one_at_a_time(threads):
    rng = np.random.default_rng(7)
    samples = rng.uniform(-50, 50, size=(3000, 10))
    with korvid2.open(NETWORKS / "netfile8.def") as net:
        batch = net.fire(samples, threads=threads)
        assert batch.shape == (3000, 1)
        single = np.array([net.fire(row) for row in samples[:200]])
        np.testing.assert_array_equal(batch[:200], single)
        np.testing.assert_allclose(batch[:, 0], np.abs(samples).mean(axis=1), rtol=1e-12)


def test_samples_in_other_layouts_are_converted():
    samples = np.asfortranarray(np.arange(40, dtype=np.int32).reshape(4, 10))
    with korvid2.open(MEAN) as net:
        np.testing.assert_allclose(net.fire(samples)[:, 0], samples.mean(axis=1), rtol=1e-15)
        np.testing.assert_allclose(net.fire(samples[:, ::-1])[:, 0], samples.mean(axis=1), rtol=1e-15)
        assert net.fire(np.empty((0, 10))).shape == (0, 1)


def test_the_first_sample_that_fails_is_reported():
    samples = np.ones((5000, 10))
    samples[4200, 3] = np.inf
    samples[1700, 0] = np.nan
    with korvid2.open(MEAN) as net:
        for threads in (1, 8):
            with pytest.raises(korvid2.Error) as caught:
                net.fire(samples, threads=threads)
            assert (caught.value.code, caught.value.row) == (korvid2.E_NOT_FINITE, 1700)
        with pytest.raises(korvid2.Error) as caught:
            net.fire([np.nan] * 10)
        assert caught.value.code == korvid2.E_NOT_FINITE and caught.value.row is None


def test_an_output_that_overflows_is_an_error_not_a_number():
    with korvid2.open(NETWORKS / "netfile5.def") as net:
        with pytest.raises(korvid2.Error) as caught:
            net.fire([1e308] * 10)
    assert caught.value.code == korvid2.E_NOT_FINITE


def write(tmp_path, text, name="net.def"):
    path = tmp_path / name
    path.write_text(text)
    return path


@pytest.mark.parametrize(
    "make_name, code",
    [
        (lambda tmp: tmp / "missing.def", korvid2.E_NOT_FOUND),
        (lambda tmp: tmp, korvid2.E_IS_DIRECTORY),
        (lambda tmp: write(tmp, ""), korvid2.E_EMPTY),
        (lambda tmp: write(tmp, "hello\n"), korvid2.E_BAD_MAGIC),
        (lambda tmp: write(tmp, "KORVID2-DEF 1\ninputs 2\nlayer 1 linear\nweights 1\nbiases 0\nend\n"),
         korvid2.E_TOO_FEW_VALUES),
        (lambda tmp: "Q:\\nets\\net.def", korvid2.E_NO_DRIVE),
        (lambda tmp: "", korvid2.E_BAD_NAME),
        (lambda tmp: b"net\0.def", korvid2.E_BAD_NAME),
        (lambda tmp: tmp / "back\\slash.def", korvid2.E_BAD_NAME),
    ],
    ids=["missing", "directory", "empty", "not a network", "short layer", "unmapped drive", "empty name",
         "NUL in name", "host path with backslash"],
)
def test_open_failures_raise_the_one_error_type(tmp_path, monkeypatch, make_name, code):
    monkeypatch.delenv("KORVID2_DRIVE_Q", raising=False)
    name = make_name(tmp_path)
    with pytest.raises(korvid2.Error) as caught:
        korvid2.open(name)
    error = caught.value
    assert error.code == code
    assert error.message == korvid2.message(code) != korvid2.message(12345)
    assert (error.detail or error.message) in str(error)
    assert isinstance(error.name, str)


def test_errors_carry_the_runtimes_full_text(tmp_path):
    path = write(tmp_path, "KORVID2-DEF 1\ninputs 2\nlayer 1 linear\nweights 1 x\nbiases 0\nend\n")
    with pytest.raises(korvid2.Error) as caught:
        korvid2.open(path)
    assert caught.value.detail.startswith(f"{path}:4:11: ")
    assert str(caught.value) == f"{caught.value.detail} ({korvid2.E_NOT_A_NUMBER})"
    samples = np.ones((50, 10))
    samples[33, 4] = np.nan
    with korvid2.open(MEAN) as net:
        with pytest.raises(korvid2.Error) as caught:
            net.fire(samples)
    assert caught.value.row == 33
    assert "row 33: input 4 is NaN" in str(caught.value)


def test_drive_from_the_environment(monkeypatch):
    monkeypatch.setenv("KORVID2_DRIVE_Q", str(NETWORKS))
    with korvid2.open(r"q:\NETFILE7.DEF") as net:
        assert net.inputs == 10


def test_closing():
    net = korvid2.open(MEAN)
    assert not net.closed
    with net:
        pass
    assert net.closed
    net.close()  # again: nothing happens
    with pytest.raises(korvid2.Error) as caught:
        net.fire(range(10))
    assert caught.value.code == korvid2.E_NOT_OPEN
    assert "closed" in repr(net)


def test_a_with_block_closes_on_an_exception_too():
    with pytest.raises(RuntimeError):
        with korvid2.open(MEAN) as net:
            raise RuntimeError("inside")
    assert net.closed


def test_unclosed_networks_go_back_to_the_runtime():
    # Dropped networks are closed when collected.
    for _ in range(4200):
        net = korvid2.open(MEAN)
        assert net.inputs == 10
    del net


@pytest.mark.parametrize(
    "samples",
    [np.zeros(9), np.zeros((2, 11)), np.zeros((2, 2, 10)), np.float64(1.0)],
    ids=["short sample", "wide rows", "3-D", "scalar"],
)
def test_samples_of_the_wrong_shape_are_refused(samples):
    with korvid2.open(MEAN) as net:
        with pytest.raises(ValueError):
            net.fire(samples)
        for threads in (0, 2**40, -1):
            with pytest.raises(ValueError):
                net.fire(np.zeros(10), threads=threads)
        with pytest.raises(TypeError):
            net.fire(np.zeros(10), threads=1.5)


@pytest.mark.parametrize(
    "samples",
    [np.zeros(10, dtype=complex), np.array([object()] * 10), np.array(["1"] * 10), [1j] * 10],
    ids=["complex", "object", "string", "complex list"],
)
def test_samples_that_are_not_real_numbers_are_refused(samples):
    with korvid2.open(MEAN) as net:
        with pytest.raises(TypeError, match="real numbers"):
            net.fire(samples)


def test_the_private_call_checks_what_it_is_given():
    with korvid2.open(MEAN) as net:
        for inputs, outputs, error in [
            (np.ones((3, 9)), np.empty((3, 1)), ValueError),  # a short row is not padded
            (np.ones((3, 10)), np.empty((4, 1)), ValueError),
            (np.ones((3, 10)), np.empty((3, 2)), ValueError),
            (np.ones((3, 10), dtype=np.float32), np.empty((3, 1)), TypeError),
            (np.ones((3, 10), dtype=complex), np.empty((3, 1), dtype=complex), TypeError),
            (np.ones((3, 20))[:, ::2], np.empty((3, 1)), ValueError),
        ]:
            with pytest.raises(error):
                korvid2._korvid2.fire(net._net, inputs, outputs, 1)
        with pytest.raises(ValueError):
            korvid2._korvid2.fire(net._net, np.ones((3, 10)), np.empty((3, 1)), 2**31 - 1)


def test_the_stub_names_what_the_extension_defines():
    stub = pathlib.Path(korvid2._korvid2.__file__).parent / "_korvid2.pyi"
    tree = ast.parse(stub.read_text())
    declared = {node.name for node in tree.body if isinstance(node, (ast.FunctionDef, ast.ClassDef))}
    declared |= {node.target.id for node in tree.body if isinstance(node, ast.AnnAssign)}
    defined = {name for name in dir(korvid2._korvid2) if not name.startswith("__")} | {"__all__"}
    assert declared == defined
    assert set(korvid2.__all__) <= set(dir(korvid2))


def test_codes_match_the_runtime_messages():
    codes = {name: getattr(korvid2, name) for name in korvid2.__all__ if name.startswith("E_")}
    assert len(set(codes.values())) == len(codes)
    texts = {korvid2.message(code) for code in codes.values()}
    assert "unknown result code" not in texts and len(texts) == len(codes)
    assert korvid2.message(korvid2.E_NOT_FOUND) == "file not found"


def test_the_pytorch_example_agrees():
    torch = pytest.importorskip("torch")
    example = SOURCE / "python" / "examples" / "compare_with_pytorch.py"
    namespace = {"__name__": "example"}
    exec(compile(example.read_text(), str(example), "exec"), namespace)
    differences = namespace["main"]()
    assert 0 < differences[torch.float32] < 1e-5  # PyTorch's float32 rounding
    assert differences[torch.float64] < 1e-13


def wide_network(tmp_path):
    """A 10-256-256-1 network, slow enough per sample to be worth threads."""
    rng = np.random.default_rng(3)
    lines = ["KORVID2-DEF 1", "inputs 10"]
    previous = 10
    for size, activation in ((256, "tanh"), (256, "relu"), (1, "linear")):
        weights = rng.normal(scale=1 / np.sqrt(previous), size=(size, previous))
        lines += [f"layer {size} {activation}", "weights"]
        lines += [" ".join(map(repr, row.tolist())) for row in weights]
        lines += ["biases " + " ".join(["0.01"] * size)]
        previous = size
    return write(tmp_path, "\n".join(lines + ["end"]) + "\n", "wide.def")


def test_rows_are_shared_among_threads_as_the_work_deserves(tmp_path):
    samples = np.random.default_rng(4).normal(size=(600, 10))
    with korvid2.open(wide_network(tmp_path)) as net:
        one_by_one = np.array([net.fire(row) for row in samples])
        for most, more_than_one in ((1, False), (4, True)):
            out = np.empty((600, 1))
            code, row, threads, _ = korvid2._korvid2.fire(net._net, samples, out, most)
            assert (code, row) == (korvid2.OK, -1)
            assert (threads > 1) == more_than_one and threads <= most
            np.testing.assert_array_equal(out, one_by_one)
        samples[450, 2] = np.nan
        samples[90, 9] = -np.inf
        code, row, threads, _ = korvid2._korvid2.fire(net._net, samples, np.empty((600, 1)), 4)
        assert (code, row) == (korvid2.E_NOT_FINITE, 90) and threads > 1
    with korvid2.open(MEAN) as net:
        # A cheap network: a hundred samples are not worth a second thread.
        code, _, threads, _ = korvid2._korvid2.fire(net._net, np.ones((100, 10)), np.empty((100, 1)), 8)
        assert (code, threads) == (korvid2.OK, 1)


def dense_network(tmp_path, sizes, name, seed=5):
    """A plain network of the given sizes (inputs first), tanh inside."""
    rng = np.random.default_rng(seed)
    lines = ["KORVID2-DEF 1", f"inputs {sizes[0]}"]
    for l, size in enumerate(sizes[1:]):
        previous = sizes[l]
        weights = rng.normal(scale=1 / np.sqrt(previous), size=(size, previous))
        lines += [f"layer {size} {'linear' if l + 2 == len(sizes) else 'tanh'}", "weights"]
        lines += [" ".join(map(repr, row.tolist())) for row in weights]
        lines += ["biases " + " ".join(["0.01"] * size)]
    return write(tmp_path, "\n".join(lines + ["end"]) + "\n", name)


def test_networks_of_any_size_in_double_and_float32(tmp_path):
    path = dense_network(tmp_path, [784, 128, 10], "mnist.def")
    samples = np.random.default_rng(6).uniform(0, 1, size=(2000, 784))
    with korvid2.open(path) as net, korvid2.open(path, dtype=np.float32) as fast:
        assert (net.inputs, net.outputs, net.input_shape, net.output_shape) == (784, 10, (784,), (10,))
        assert net.format == "Korvid 2 definition (.def)"
        assert [(layer.neurons, layer.inputs, layer.activation) for layer in net.layers] == [
            (128, 784, "tanh"), (10, 128, "linear")]
        assert net.input_names == [None] * 784
        exact = net.fire(samples)
        assert exact.dtype == np.float64 and exact.shape == (2000, 10)
        np.testing.assert_array_equal(exact[:5], np.array([net.fire(row) for row in samples[:5]]))
        rounded = fast.fire(samples)
        assert rounded.dtype == np.float32 and fast.dtype == np.float32
        np.testing.assert_allclose(rounded, exact, rtol=0, atol=1e-4)
        assert np.any(rounded != exact.astype(np.float32))  # computed in float, not rounded at the end
    with pytest.raises(ValueError):
        korvid2.open(path, dtype=np.int32)


def test_a_graph_of_layers_says_what_each_layer_reads_and_adds(tmp_path):
    # x + relu(W x + b), then a head on cat([x, that]); the outputs are the
    # head and the residual's values.
    path = write(tmp_path, "KORVID2-DEF 4\ninputs 2\n"
                 "layer 2 relu\n weights 1 -1 0.5 2\n biases 0.25 -0.5\n"
                 "layer 2 linear\n from none\n add inputs 1\n"
                 "layer 1 tanh\n from inputs 2\n weights 0.5 -0.25 1 1\n biases 0.1\n"
                 "outputs 3 2\nend\n", "graph.def")
    with korvid2.open(path) as net:
        assert net.outputs == 3
        assert [(layer.inputs, layer.reads, layer.adds) for layer in net.layers] == [
            (2, (-1,), ()), (0, (), (-1, 0)), (4, (-1, 1), ())]
        assert net.output_sources == (2, 1)
        x = np.array([[0.75, -1.5], [2.0, 0.5]])
        h = np.maximum(x @ np.array([[1, -1], [0.5, 2]]).T + [0.25, -0.5], 0)
        residual = x + h
        head = np.tanh(np.concatenate([x, residual], axis=1) @ np.array([0.5, -0.25, 1, 1]) + 0.1)
        np.testing.assert_allclose(net.fire(x), np.column_stack([head, residual]), rtol=1e-15, atol=1e-15)


def test_ctrl_c_stops_a_long_batch(tmp_path):
    import signal

    path = dense_network(tmp_path, [100, 512, 512, 1], "slow.def")
    # Minutes of work on one thread: only a stop ends it early.
    samples = np.ones((200000, 100))
    out = np.full((200000, 1), np.nan)
    with korvid2.open(path) as net:
        def interrupt():
            while np.isnan(out[0, 0]):  # the rows have begun
                threading.Event().wait(0.01)
            os.kill(os.getpid(), signal.SIGINT)

        watcher = threading.Thread(target=interrupt)
        watcher.start()
        with pytest.raises(KeyboardInterrupt):
            korvid2._korvid2.fire(net._net, samples, out, 2)
        watcher.join()
    assert np.isnan(out[-1, 0])  # stopped, not finished
