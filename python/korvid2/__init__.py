# SPDX-License-Identifier: MIT
"""Korvid 2, the network runtime, from Python.

Opens a trained feed-forward network from a network file (.def, FANN's
.net, ONNX) of any size, fires it on one sample or on many, in double or
in float32, and closes it again, through the runtime library's native
calls (korvid2_open, korvid2_run, korvid2_close)::

    import korvid2

    with korvid2.open(r"c:\\temp\\tvantor\\netfile1.def") as net:
        net.fire([1, 2, 3, 4, 5, 6, 7, 8, 9, 10])      # array([5.5])
        net.fire(samples)       # one row per sample, on several threads

    fast = korvid2.open("mnist.onnx", dtype=numpy.float32)

Every failure the runtime reports is raised as :class:`Error`, which
carries the runtime's result code and its full text (file, line and
column or node, what to do).

A network pickles by its file: unpickling opens the file again, under the
name it was opened by, so that a network can be handed to other processes
(multiprocessing, Dask's workers) that see the same file.
"""

from __future__ import annotations

import os
import threading
from typing import List, NamedTuple, Optional, Tuple, Union

import numpy as np
import numpy.typing as npt

from . import _korvid2
from ._version import __version__
from ._korvid2 import *  # noqa: F401,F403  (FLOAT32 and the result codes OK, E_...)
from ._korvid2 import E_BAD_NAME, E_NOT_OPEN, OK

__all__ = ["Error", "Layer", "Network", "open", "message", "__version__"] + list(_korvid2.__all__)

#: What :func:`open` takes: a DOS name or host path as ``str`` (as the
#: runtime reads it), a host path as ``os.PathLike``, or raw bytes.
Name = Union[str, bytes, "os.PathLike[str]"]


def message(code: int) -> str:
    """The runtime's English text for a result code (``korvid2_message``),
    such as ``"file not found"``; ``"unknown result code"`` for a code the
    runtime does not know."""
    return _korvid2.message(code)


class Error(Exception):
    """A failure reported by the runtime.

    Attributes:
        code: the runtime's negative result code (one of the ``E_...``
            constants of this module).
        message: the runtime's short text for it (:func:`message`).
        detail: the runtime's full text (``korvid2_last_error``): the
            file, the line and column or ONNX node, the row, and what to do
            where there is a fix; ``None`` when there is none.
        name: the file name given to :func:`open`, when the failure
            concerns a file, else ``None``.
        row: for :meth:`Network.fire` on several samples, the index of the
            first sample that failed, else ``None``.
    """

    def __init__(
        self, code: int, *, name: Optional[str] = None, row: Optional[int] = None, detail: Optional[str] = None
    ) -> None:
        self.code = code
        self.message = message(code)
        self.name = name
        self.row = row
        self.detail = detail or None
        super().__init__(code, self.message)

    def __str__(self) -> str:
        if self.detail is not None:
            return f"{self.detail} ({self.code})"
        where = []
        if self.name is not None:
            where.append(self.name)
        if self.row is not None:
            where.append(f"sample {self.row}")
        prefix = ": ".join(where)
        return f"{prefix}: {self.message} ({self.code})" if prefix else f"{self.message} ({self.code})"


class Layer(NamedTuple):
    """One layer of an open network (``korvid2_layer``)."""

    #: its number of neurons
    neurons: int
    #: the values each neuron reads
    inputs: int
    #: its function, as .def files name it (``"tanh"``, ``"fann_sigmoid"``,
    #: ``"mixed"``, ...)
    activation: str
    #: the function's parameters (0 where it takes none)
    parameters: Tuple[float, float]
    #: whether it reads the network's inputs and every earlier layer
    #: (FANN's shortcut networks) rather than the previous layer
    reads_all_earlier: bool
    #: whether its neurons have FANN's steepness
    has_steepness: bool
    #: the values it reads, side by side (``korvid2_layer_sources``): -1
    #: the network's inputs, else the index of an earlier layer in
    #: :attr:`Network.layers`; empty for a layer without weights
    reads: Tuple[int, ...] = ()
    #: the values it adds to its sums before its function (a residual)
    adds: Tuple[int, ...] = ()


def _runtime_name(name: Name) -> bytes:
    """The bytes handed to OPENNET for `name`."""
    if isinstance(name, bytes):
        return name
    if isinstance(name, str):
        return os.fsencode(name)
    path = os.fsencode(os.path.abspath(os.fspath(name)))
    # The runtime takes a name with "/" and no "\" as a host path; a host
    # file name holding a backslash has no name the runtime would read back.
    if b"\\" in path:
        raise Error(E_BAD_NAME, name=os.fsdecode(path))
    return path


def _portable_name(raw: bytes) -> bytes:
    """`raw` as another process opens it: a relative host path (one with "/"
    and no "\\") made absolute against this process's current directory;
    DOS names and bare file names as they stand."""
    if b"/" in raw and b"\\" not in raw and not raw.startswith(b"/"):
        return os.path.abspath(raw)
    return raw


def _reopen(name: bytes, inputs: int, outputs: int, dtype: str = "float64") -> "Network":
    """Unpickles a network: opens its file again, in the same precision,
    and checks that it still holds a network of the same shape."""
    network = Network(name, np.dtype(dtype))
    if (network.inputs, network.outputs) != (inputs, outputs):
        network.close()
        raise ValueError(
            f"{network.name} now takes {network.inputs} inputs and gives {network.outputs} outputs,"
            f" not {inputs} and {outputs} as when it was pickled"
        )
    return network


_DTYPES = {np.dtype(np.float64): 0, np.dtype(np.float32): FLOAT32}  # noqa: F405


def _threads(threads: Optional[int]) -> int:
    if threads is None:
        return 1  # the runtime's own batch, which shares the rows as the machine's load allows
    if isinstance(threads, bool) or not isinstance(threads, (int, np.integer)):
        raise TypeError(f"threads must be a whole number, not {type(threads).__name__}")
    if not 1 <= threads <= _korvid2.MOST_THREADS:
        raise ValueError(f"threads must be 1 to {_korvid2.MOST_THREADS}, not {threads}")
    return int(threads)


class Network:
    """An open network. Made by :func:`open`; closed by :meth:`close`, by
    leaving a ``with`` block, or at the latest when garbage-collected.

    Attributes:
        name: the name it was opened by, as text.
        inputs: its number of inputs (1 to 65536).
        outputs: its number of outputs (1 to 65536).
        dtype: ``numpy.float64`` or ``numpy.float32``, what it computes in
            and what :meth:`fire` returns.
        format: the format of its file, such as ``"ONNX model (.onnx)"``.
        layers: its layers (:class:`Layer`), the inputs not counted.
        output_sources: the values the outputs are, side by side: the last
            layer's index, or for a graph of layers any sources (-1 the
            inputs, else a layer's index).
        input_names, output_names: the names the file gives its inputs and
            outputs, ``None`` for each unnamed one.
    """

    def __init__(self, name: Name, dtype: "npt.DTypeLike" = np.float64) -> None:
        raw = _runtime_name(name)
        self._opened_by = raw
        self.name: str = os.fsdecode(raw)
        self._net = None
        self._lock = threading.Lock()
        self.dtype = np.dtype(dtype)
        if self.dtype not in _DTYPES:
            raise ValueError(f"dtype must be numpy.float64 or numpy.float32, not {self.dtype}")
        code, net, detail = _korvid2.open(raw, _DTYPES[self.dtype])
        if code != OK:
            raise Error(code, name=self.name, detail=detail)
        self._net = net
        self.inputs: int = net.inputs
        self.outputs: int = net.outputs
        self.format: str = net.format
        self.layers: List[Layer] = [Layer(*layer) for layer in net.layers()]
        self.output_sources: Tuple[int, ...] = net.output_sources()
        self.input_names: List[Optional[str]] = net.input_names()
        self.output_names: List[Optional[str]] = net.output_names()

    @property
    def input_shape(self) -> Tuple[int]:
        """The shape of one sample: ``(inputs,)``."""
        return (self.inputs,)

    @property
    def output_shape(self) -> Tuple[int]:
        """The shape of one sample's outputs: ``(outputs,)``."""
        return (self.outputs,)

    @property
    def closed(self) -> bool:
        """Whether :meth:`close` has been called."""
        return self._net is None

    def fire(self, samples: npt.ArrayLike, *, threads: Optional[int] = None) -> npt.NDArray[np.floating]:
        """Runs the network.

        Args:
            samples: one sample (a sequence of ``inputs`` real numbers) or a
                2-D array of shape ``(n, inputs)``, one sample per row;
                converted to :attr:`dtype`.
            threads: by default (None) the rows of a 2-D array are fired
                by the runtime's batch (``korvid2_run``), which shares
                them among its worker pool (``KORVID2_THREADS``) as the
                machine's load allows; a number (1 to ``MOST_THREADS``)
                asks for at most that many threads of the module's own
                instead, any one of which may also use the pool. The
                first rows are timed, and no more threads are used than
                give each a worthwhile share. The rows run without the
                GIL; Ctrl-C stops them within a fraction of a second.

        Returns:
            outputs of :attr:`dtype`: shape ``(outputs,)`` for one sample,
            ``(n, outputs)`` for a 2-D array.

        Raises:
            TypeError: `samples` holds what is not a real number (complex
                numbers, strings, objects), or `threads` is no whole number.
            ValueError: `samples` is not 1-D or 2-D, or has not ``inputs``
                numbers per sample; `threads` is out of range.
            Error: the runtime failed, such as ``E_NOT_FINITE`` for a
                sample that is NaN or infinite or an output that
                overflowed (``row`` says which sample), or ``E_NOT_OPEN``
                after :meth:`close`.
            KeyboardInterrupt: Ctrl-C during a batch.
        """
        most = _threads(threads)
        array = np.asarray(samples)
        if array.dtype.kind not in "biuf":
            raise TypeError(f"samples must be real numbers, not {array.dtype} ({array.dtype.kind!r} kind)")
        if array.ndim not in (1, 2):
            raise ValueError(f"samples must be one sample or a 2-D array of samples, not {array.ndim}-D")
        rows = np.ascontiguousarray(array.reshape(1, -1) if array.ndim == 1 else array, dtype=self.dtype)
        if rows.shape[1] != self.inputs:
            raise ValueError(f"{self.name} takes {self.inputs} inputs per sample, not {rows.shape[1]}")
        net = self._net
        if net is None:
            raise Error(E_NOT_OPEN, name=self.name, detail=f"{self.name}: the network is closed")
        out = np.empty((rows.shape[0], self.outputs), dtype=self.dtype)
        code, row, _, detail = _korvid2.fire(net, rows, out, most)
        if code != OK:
            raise Error(code, name=self.name, row=row if array.ndim == 2 else None, detail=f"{self.name}: {detail}")
        return out[0] if array.ndim == 1 else out

    def close(self) -> None:
        """Closes the network (``korvid2_close``). Closing a closed network
        does nothing; a firing in progress on another thread finishes first."""
        with self._lock:
            net, self._net = self._net, None
        if net is not None:
            net.close()

    def __reduce__(self) -> tuple:
        """Pickles the network by its file (see the module's help): what is
        stored is the name, made absolute if it is a relative host path,
        and the network's shape, which the reopened file must have.

        Raises:
            TypeError: the network is closed.
        """
        if self.closed:
            raise TypeError(f"{self.name} is closed; a closed network cannot be pickled")
        return (_reopen, (_portable_name(self._opened_by), self.inputs, self.outputs, self.dtype.name))

    def __enter__(self) -> "Network":
        return self

    def __exit__(self, *exception: object) -> None:
        self.close()

    def __repr__(self) -> str:
        state = "closed" if self.closed else f"{self.inputs} inputs, {self.outputs} outputs, {self.dtype}"
        return f"<korvid2.Network {self.name!r}: {state}>"


def open(name: Name, dtype: "npt.DTypeLike" = np.float64) -> Network:  # noqa: A001  (as the built-in open, by intent)
    """Opens the network in a network file: a network definition file
    (``.def``), a network saved by FANN (``.net``) or an ONNX model
    (``.onnx``, as ``torch.onnx.export`` writes it).

    Args:
        name: a ``str`` is handed to the runtime as it stands, a DOS name
            (``r"c:\\temp\\tvantor\\netfile1.def"``, ``r"Z:\\home\\me\\net.def"``;
            drive C: is the runtime's own ``drive_c``, Z: the host's root,
            any drive X: the directory in ``KORVID2_DRIVE_X``) or a host path
            with ``/`` (``"/home/me/net.def"``); an ``os.PathLike`` such as
            ``pathlib.Path`` is always a host path, relative to the current
            directory unless absolute.

        dtype: ``numpy.float64`` (the default: the same results as the
            runtime's classic calls, bit for bit) or ``numpy.float32`` (the
            weights held and the sums computed in float; see "Float32" in
            docs/runtime.md for the bound on the difference).

    Returns:
        The open :class:`Network`, best used as a context manager.

    Raises:
        Error: the runtime could not open it (``E_NOT_FOUND``,
            ``E_SYNTAX``, ...); ``name`` says which file, ``detail`` where
            in it and why.
        ValueError: another dtype.
    """
    return Network(name, dtype)
