// SPDX-License-Identifier: MIT
/*
 * korvid2.h - the Korvid 2 network runtime.
 *
 * Opens a trained feed-forward network from a network definition file
 * (".def", see docs/def-format.md) or another format the runtime reads
 * (FANN's saved networks and ONNX, see docs/formats.md), fires it on an
 * array of inputs and closes it again. Usable from C and C++; no C++
 * exception ever leaves these functions.
 *
 * Every function returns a signed 16-bit result: 0 for success, a negative
 * code from the table below otherwise. On failure nothing is written to
 * the caller's cells or arrays.
 *
 * Inputs and outputs are always handed over as blocks of KORVID2_SLOTS
 * (101) consecutive doubles; a network has 1 to 101 inputs and 1 to 101
 * outputs, so the runtime never reads or writes past the 101 slots.
 *
 * Thread safety: different networks may be opened, fired and closed from
 * different threads at the same time. Firing and closing the same network
 * number concurrently is the caller's race: the runtime stays sound (a
 * firing in progress keeps its network until it is done), but whether the
 * firing sees the network or KORVID2_E_NOT_OPEN depends on the timing.
 *
 * Network numbers count up from 1 to 32767 and wrap round, skipping
 * numbers still open; -992 is never handed out. At most 4096 networks are
 * open at once. See docs/runtime.md for the names OPENNET accepts.
 */
#ifndef KORVID2_H
#define KORVID2_H

#include <stddef.h>
#include <stdint.h>

#if defined(KORVID2_BUILDING)
#define KORVID2_API __attribute__((visibility("default")))
#else
#define KORVID2_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Number of double slots in the input and in the output block. */
#define KORVID2_SLOTS 101

/* The network number that means "no network open"; never handed out. */
#define KORVID2_NET_NOT_OPEN (-992)

/* Result codes. */
enum {
    KORVID2_OK = 0,
    /* Naming the file */
    KORVID2_E_NULL_ARGUMENT = -1,      /* a pointer argument is NULL */
    KORVID2_E_BAD_NAME = -2,           /* empty name, or longer than 4095 bytes */
    KORVID2_E_NO_DRIVE = -3,           /* drive letter without a mapping */
    KORVID2_E_NOT_FOUND = -4,          /* no such file */
    KORVID2_E_UNREADABLE = -5,         /* file exists but cannot be read, or shrank while it was read */
    KORVID2_E_IS_DIRECTORY = -6,       /* the name is a directory */
    KORVID2_E_BUFFER_TOO_SMALL = -7,   /* the caller's buffer cannot hold the answer */
    /* Reading the file */
    KORVID2_E_EMPTY = -10,             /* the file is empty */
    KORVID2_E_BAD_MAGIC = -11,         /* first line is not a known format */
    KORVID2_E_BAD_VERSION = -12,       /* format version not supported */
    KORVID2_E_SYNTAX = -13,            /* unexpected word or missing keyword */
    KORVID2_E_NOT_A_NUMBER = -14,      /* a word where a number must stand */
    KORVID2_E_NOT_FINITE = -15,        /* NaN, infinity or out of range; FIRENET too */
    KORVID2_E_TOO_FEW_VALUES = -16,    /* fewer numbers than the counts say */
    KORVID2_E_TOO_MANY_VALUES = -17,   /* more numbers than the counts say */
    KORVID2_E_TRAILING = -18,          /* anything after "end" */
    KORVID2_E_BAD_ACTIVATION = -19,    /* unknown activation name */
    KORVID2_E_TOO_MANY_IO = -20,       /* more than 101 inputs or outputs */
    KORVID2_E_TOO_BIG = -21,           /* beyond the documented size caps */
    KORVID2_E_BAD_COUNT = -22,         /* a count that is zero, negative or not an integer */
    KORVID2_E_BAD_SCALING = -23,       /* min equal to max, or deviation not positive */
    KORVID2_E_DUPLICATE = -24,         /* a section given twice */
    KORVID2_E_BAD_PARAMETER = -25,     /* an activation's parameter out of its range */
    KORVID2_E_BAD_STEEPNESS = -26,     /* a negative steepness */
    /* Reading FANN files */
    KORVID2_E_FIXED_POINT = -27,       /* a fixed-point network (FANN_FIX_...) */
    KORVID2_E_BAD_CONNECTION = -28,    /* a connection from a neuron it may not read */
    KORVID2_E_BAD_LAYOUT = -29,        /* neurons and connections that do not form the layers */
    /* Network table and resources */
    KORVID2_E_TABLE_FULL = -30,        /* too many networks open at once */
    KORVID2_E_NOT_OPEN = -31,          /* the number names no open network */
    KORVID2_E_NO_MEMORY = -32,         /* out of memory */
    KORVID2_E_INTERNAL = -33,          /* unexpected internal failure */
    /* Reading ONNX files (docs/formats.md) */
    KORVID2_E_ONNX_MALFORMED = -60,    /* not well-formed protobuf, or not an ONNX model */
    KORVID2_E_ONNX_OPERATOR = -61,     /* an operator the reader does not support */
    KORVID2_E_ONNX_DOMAIN = -62,       /* an operator from a domain other than the default one */
    KORVID2_E_ONNX_ATTRIBUTE = -63,    /* an operator's attribute or constant input not supported */
    KORVID2_E_ONNX_EXTERNAL_DATA = -64, /* a tensor stored in another file */
    KORVID2_E_ONNX_SPARSE = -65,       /* a sparse initializer */
    KORVID2_E_ONNX_ELEMENT_TYPE = -66, /* an element type other than FLOAT or DOUBLE */
    KORVID2_E_ONNX_WEIGHTS_AS_INPUTS = -67, /* weights given as graph inputs, not stored */
    KORVID2_E_ONNX_NOT_A_CHAIN = -68,  /* the graph is not one chain from one input to one output */
    KORVID2_E_ONNX_BATCH = -69,        /* a fixed batch size other than 1 */
    KORVID2_E_ONNX_SHAPE = -70,        /* shapes that do not fit together */
    KORVID2_E_ONNX_OPSET = -71,        /* an operator set version the reader does not support */
    KORVID2_E_ONNX_UNDEFINED = -72,    /* a node reads a value that nothing defines */
    KORVID2_E_ONNX_TENSOR_DATA = -73,  /* a tensor's stored values do not match its dims */
    KORVID2_E_ONNX_INEXPRESSIBLE = -74 /* writing: the network uses what ONNX cannot express */
};

/*
 * OPENNET: open the network in file_name.
 *   file_name   null-terminated name, a DOS name ("c:\temp\net.def",
 *               "\opt\net.def", "net.def") or a host path ("/opt/net.def").
 *   net_number  receives the new network's number (never -992).
 *   num_inputs  receives its number of inputs (1 to 101).
 *   num_outputs receives its number of outputs (1 to 101).
 * Returns 0 on success, a negative code otherwise; on failure the three
 * cells are left as they were.
 * A file unchanged since an earlier OPENNET in this process (same device,
 * inode, size and times) shares the network read then instead of being
 * read again; any change to the file reads it again. The environment
 * variable KORVID2_CACHE_MB bounds what is kept (0: nothing); see
 * docs/runtime.md.
 */
KORVID2_API int16_t OPENNET(const char *file_name, int16_t *net_number,
                            int16_t *num_inputs, int16_t *num_outputs);

/*
 * FIRENET: run the network *net_number once.
 *   inputs   first of 101 doubles; the first num_inputs are read.
 *   outputs  first of 101 doubles; the first num_outputs are written.
 * Returns 0 on success; KORVID2_E_NOT_OPEN for a number that is not open;
 * KORVID2_E_NOT_FINITE when one of the inputs read is NaN or infinite, or
 * when an output is not a finite number (the computation overflowed).
 * Nothing is written on failure.
 */
KORVID2_API int16_t FIRENET(int16_t *net_number, const double *inputs,
                            double *outputs);

/*
 * CLOSENET: release the network *net_number. The cell is not written.
 * Returns 0 on success; KORVID2_E_NOT_OPEN for a number that is not open.
 */
KORVID2_API int16_t CLOSENET(int16_t *net_number);

/*
 * korvid2_message: a short English text for a result code, such as
 * "file not found"; "unknown result code" for a code not in the table.
 * The text is static and must not be freed.
 */
KORVID2_API const char *korvid2_message(int16_t code);

/*
 * korvid2_host_path: the host path that OPENNET opens for file_name, by
 * the same mapping (drives, "." and "..", matching of case; see
 * docs/runtime.md). The file need not exist: for a name that matches
 * nothing, the path as mapped.
 *   file_name  null-terminated name, as OPENNET takes it.
 *   buffer     receives the path, null-terminated; may be NULL when *size
 *              is 0.
 *   size       on entry the bytes that buffer holds; on return, after
 *              success or KORVID2_E_BUFFER_TOO_SMALL, the bytes the path
 *              takes with its terminator.
 * Returns 0 on success; KORVID2_E_NULL_ARGUMENT; KORVID2_E_BAD_NAME or
 * KORVID2_E_NO_DRIVE where OPENNET would; KORVID2_E_NOT_FOUND for a name
 * relative to a current directory that no longer exists;
 * KORVID2_E_BUFFER_TOO_SMALL. buffer is written only on success.
 */
KORVID2_API int16_t korvid2_host_path(const char *file_name, char *buffer,
                                      size_t *size);

/*
 * korvid2_dos_name: the DOS name of a host path on drive Z:, the host
 * root, under which OPENNET finds that file: "/opt/nets/a.def" gives
 * "Z:\opt\nets\a.def", "/" gives "Z:\". A relative path is taken against
 * the current directory; "." and ".." are resolved lexically, without
 * following symbolic links. buffer and size as for korvid2_host_path.
 * Returns 0 on success; KORVID2_E_NULL_ARGUMENT; KORVID2_E_BAD_NAME for an
 * empty path, a path that holds a backslash (no DOS name can say it), and
 * a path or a name longer than OPENNET takes (4095 bytes);
 * KORVID2_E_NOT_FOUND for a relative path when the current directory no
 * longer exists; KORVID2_E_BUFFER_TOO_SMALL.
 */
KORVID2_API int16_t korvid2_dos_name(const char *host_path, char *buffer,
                                     size_t *size);

#ifdef __cplusplus
}
#endif

#endif /* KORVID2_H */
