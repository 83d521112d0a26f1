# SPDX-License-Identifier: MIT
# Types of the extension korvid2._korvid2, libkorvid2's C interface.
import numpy as np
import numpy.typing as npt

def open(name: bytes) -> tuple[int, int, int, int]: ...
def fire(
    net: int, inputs: npt.NDArray[np.float64], outputs: npt.NDArray[np.float64], max_threads: int
) -> tuple[int, int, int]: ...
def close(net: int) -> int: ...
def message(code: int) -> str: ...

SLOTS: int
NET_NOT_OPEN: int
OK: int
E_NULL_ARGUMENT: int
E_BAD_NAME: int
E_NO_DRIVE: int
E_NOT_FOUND: int
E_UNREADABLE: int
E_IS_DIRECTORY: int
E_EMPTY: int
E_BAD_MAGIC: int
E_BAD_VERSION: int
E_SYNTAX: int
E_NOT_A_NUMBER: int
E_NOT_FINITE: int
E_TOO_FEW_VALUES: int
E_TOO_MANY_VALUES: int
E_TRAILING: int
E_BAD_ACTIVATION: int
E_TOO_MANY_IO: int
E_TOO_BIG: int
E_BAD_COUNT: int
E_BAD_SCALING: int
E_DUPLICATE: int
E_TABLE_FULL: int
E_NOT_OPEN: int
E_NO_MEMORY: int
E_INTERNAL: int
