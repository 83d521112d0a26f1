// SPDX-License-Identifier: MIT
/*
 * korvid2.h - the Korvid 2 network runtime.
 *
 * Opens a trained feed-forward network from a network definition file
 * (".def", see docs/def-format.md) or another format the runtime reads
 * (FANN's saved networks and ONNX, see docs/formats.md), runs it on rows
 * of inputs and closes it again. Usable from C and C++; no C++ exception
 * ever leaves these functions.
 *
 * Two interfaces share one runtime:
 *   - the native calls (korvid2_open, korvid2_run, korvid2_close, ...), for
 *     new code: networks of any size within the caps of docs/runtime.md
 *     (65536 values per layer, 1024 layers), many rows per call, double
 *     or float32;
 *   - the classic calls (OPENNET, FIRENET, CLOSENET), which the TVantor
 *     component uses: one sample per call in blocks of KORVID2_SLOTS (101)
 *     doubles, networks numbered by a 16-bit number. They open only
 *     networks of at most 101 inputs and outputs.
 *
 * Every function that can fail returns a signed 16-bit result: 0 for
 * success, a negative code from the table below otherwise. On failure the
 * caller's cells are left as they were (korvid2_run says what it writes).
 * After a failure korvid2_last_error() gives the full text of what went
 * wrong on this thread: the file, the line and column or ONNX node, and
 * what to do where there is a fix.
 *
 * Thread safety: different networks may be opened, run and closed from
 * different threads at the same time, and many threads may run one
 * korvid2_net at once. Closing a korvid2_net while another thread still
 * runs it is the caller's error, as freeing memory in use is. Firing and
 * closing the same classic network number concurrently is the caller's
 * race: the runtime stays sound (a firing in progress keeps its network
 * until it is done), but whether the firing sees the network or
 * KORVID2_E_NOT_OPEN depends on the timing.
 *
 * Network numbers count up from 1 to 32767 and wrap round, skipping
 * numbers still open; -992 is never handed out. At most 4096 networks are
 * open at once through the classic calls. See docs/runtime.md for the
 * names OPENNET and korvid2_open accept.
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

/* Longest file name the calls take, in bytes of UTF-8 (the terminator not
 * counted); a longer one gives KORVID2_E_BAD_NAME. */
#define KORVID2_MAX_NAME_BYTES 4095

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
    KORVID2_E_TOO_MANY_IO = -20,       /* more than 101 inputs or outputs for the classic calls */
    KORVID2_E_TOO_BIG = -21,           /* beyond the documented size caps */
    KORVID2_E_BAD_COUNT = -22,         /* a count that is zero, negative or not an integer */
    KORVID2_E_BAD_SCALING = -23,       /* min equal to max, or deviation not positive */
    KORVID2_E_DUPLICATE = -24,         /* a section given twice */
    KORVID2_E_BAD_PARAMETER = -25,     /* an activation's parameter out of its range */
    KORVID2_E_BAD_STEEPNESS = -26,     /* a negative steepness */
    /* Reading FANN files */
    KORVID2_E_FIXED_POINT = -27,       /* a fixed-point network (FANN_FIX_...) */
    KORVID2_E_BAD_CONNECTION = -28,    /* a connection from a neuron it may not read */
    KORVID2_E_BAD_LAYOUT = -29,        /* neurons, connections or sources that do not form the layers */
    /* Network table and resources */
    KORVID2_E_TABLE_FULL = -30,        /* too many networks open at once */
    KORVID2_E_NOT_OPEN = -31,          /* the number names no open network */
    KORVID2_E_NO_MEMORY = -32,         /* out of memory */
    KORVID2_E_INTERNAL = -33,          /* unexpected internal failure */
    /* Native calls */
    KORVID2_E_BAD_FLAGS = -40,         /* flags with bits korvid2_open does not know */
    KORVID2_E_BAD_STRIDE = -41,        /* a stride shorter than a row, or rows beyond the address space */
    KORVID2_E_BAD_INDEX = -42,         /* a layer, value or list index out of its range */
    /* Reading ONNX files (docs/formats.md) */
    KORVID2_E_ONNX_MALFORMED = -60,    /* not well-formed protobuf, or not an ONNX model */
    KORVID2_E_ONNX_OPERATOR = -61,     /* an operator the reader does not support */
    KORVID2_E_ONNX_DOMAIN = -62,       /* an operator from a domain other than the default one */
    KORVID2_E_ONNX_ATTRIBUTE = -63,    /* an operator's attribute or constant input not supported */
    KORVID2_E_ONNX_EXTERNAL_DATA = -64, /* a tensor stored in another file */
    KORVID2_E_ONNX_SPARSE = -65,       /* a sparse initializer */
    KORVID2_E_ONNX_ELEMENT_TYPE = -66, /* an element type other than FLOAT or DOUBLE */
    KORVID2_E_ONNX_WEIGHTS_AS_INPUTS = -67, /* weights given as graph inputs, not stored */
    KORVID2_E_ONNX_NOT_A_CHAIN = -68,  /* the graph is no graph of layers from one input (docs/formats.md) */
    KORVID2_E_ONNX_BATCH = -69,        /* a batch fixed at no rows (other sizes fire a row at a time) */
    KORVID2_E_ONNX_SHAPE = -70,        /* shapes that do not fit together */
    KORVID2_E_ONNX_OPSET = -71,        /* an operator set version the reader does not support */
    KORVID2_E_ONNX_UNDEFINED = -72,    /* a node reads a value that nothing defines */
    KORVID2_E_ONNX_TENSOR_DATA = -73,  /* a tensor's stored values do not match its dims */
    KORVID2_E_ONNX_INEXPRESSIBLE = -74 /* writing: the network uses what ONNX cannot express */
};

/* ---- The native calls ---- */

/* An open network; opaque. Each korvid2_open makes one, korvid2_close
 * ends it. Handles of one unchanged file share its model (reference
 * counted inside), as OPENNET's numbers do. */
typedef struct korvid2_net korvid2_net;

/* Flags of korvid2_open. */
#define KORVID2_FLOAT32 0x1u /* hold the weights in float and compute in float */

/*
 * korvid2_open: open the network in file_name.
 *   file_name  null-terminated name, as OPENNET takes it (DOS name or host
 *              path).
 *   flags      0, or KORVID2_FLOAT32: the weights are held as float and
 *              every sum is computed in float, the activation functions
 *              and the scaling in double on the float sums; results are
 *              within the bound of docs/runtime.md ("Float32") of the
 *              double ones. Without it, the network computes in double,
 *              to the same bits as FIRENET.
 *   net        receives the new handle.
 * Returns 0 on success; KORVID2_E_NULL_ARGUMENT; KORVID2_E_BAD_FLAGS for
 * an unknown flag; every code OPENNET gives for a file it cannot read,
 * except KORVID2_E_TOO_MANY_IO and KORVID2_E_TABLE_FULL, which concern
 * only the classic calls. On failure *net is not written. The file is
 * found, read and shared through the cache exactly as by OPENNET.
 */
KORVID2_API int16_t korvid2_open(const char *file_name, uint32_t flags, korvid2_net **net);

/* korvid2_inputs, korvid2_outputs: the network's number of inputs, of
 * outputs (1 to 65536); 0 for a NULL net. */
KORVID2_API int32_t korvid2_inputs(const korvid2_net *net);
KORVID2_API int32_t korvid2_outputs(const korvid2_net *net);

/*
 * korvid2_run: run the network on `rows` rows.
 *   in          row r's inputs are in[r * in_stride + 0 .. inputs - 1].
 *   in_stride   elements from one row's first input to the next row's;
 *               at least korvid2_inputs(net).
 *   out         row r's outputs go to out[r * out_stride + 0 .. outputs-1];
 *               must not overlap the inputs. Elements between rows are
 *               not touched.
 *   out_stride  as in_stride, at least korvid2_outputs(net).
 * rows may be 0 (then in and out may be NULL and nothing is read or
 * written). Large batches are shared among the runtime's worker threads.
 * Returns 0 on success; KORVID2_E_NULL_ARGUMENT; KORVID2_E_BAD_STRIDE;
 * KORVID2_E_NOT_FINITE when an input of a row is NaN or infinite, or an
 * output of a row is not a finite number (the computation overflowed);
 * korvid2_last_error() then names the first such row.
 * After a failure the rows before the first failing row hold their
 * outputs and nothing from that row on has been written; after an
 * argument error (NULL, stride) nothing has been written.
 * A network opened with KORVID2_FLOAT32 converts each input to float and
 * each output back to double.
 */
KORVID2_API int16_t korvid2_run(korvid2_net *net, size_t rows, const double *in, size_t in_stride,
                                double *out, size_t out_stride);

/*
 * korvid2_run_float: korvid2_run for float inputs and outputs, with the
 * same arguments, results and guarantees. A network opened without
 * KORVID2_FLOAT32 computes in double: each input is widened exactly, each
 * output rounded to float; an output that overflows float is
 * KORVID2_E_NOT_FINITE.
 */
KORVID2_API int16_t korvid2_run_float(korvid2_net *net, size_t rows, const float *in, size_t in_stride,
                                      float *out, size_t out_stride);

/* korvid2_close: release the handle; NULL is fine. The handle must not
 * be used again, nor be in use on another thread. */
KORVID2_API void korvid2_close(korvid2_net *net);

/*
 * korvid2_last_error: this thread's full text of its last failed call of
 * this interface (native or classic), such as
 *   "nets/a.def:3:7: too many outputs: ...",
 *   "net.onnx: node 2 \"/1/Mul\" (\"Mul\") at byte 188: ...",
 *   "korvid2_run: row 17: input 3 is not a finite number";
 * "" when no call on this thread has failed. A successful call leaves it
 * as it was. The text stays valid until this thread's next failed call;
 * it must not be freed.
 */
KORVID2_API const char *korvid2_last_error(void);

/* ---- What an open network is ---- */

/* One layer of a network, as korvid2_layer describes it. */
typedef struct korvid2_layer_info {
    int32_t neurons;           /* its size */
    int32_t inputs;            /* the values each neuron reads; 0 for a
                                  layer without weights (its value is the
                                  sum of what it adds) */
    int32_t reads_all_earlier; /* 1: it reads the network's inputs and every
                                  earlier layer (FANN's shortcut nets);
                                  0: the previous layer, or the sources
                                  korvid2_layer_sources lists */
    int32_t has_steepness;     /* 1: FANN's per-neuron steepness */
    const char *activation;    /* its function as .def files name it
                                  ("tanh", "fann_sigmoid", "mixed", ...) */
    double parameters[2];      /* the function's parameters (see
                                  docs/def-format.md); 0 where it takes none */
} korvid2_layer_info;

/* korvid2_layers: the network's number of layers (1 to 1024; the inputs
 * are not a layer); 0 for a NULL net. */
KORVID2_API int32_t korvid2_layers(const korvid2_net *net);

/*
 * korvid2_layer: describe layer `index` (0 is the first after the inputs).
 * Returns 0; KORVID2_E_NULL_ARGUMENT; KORVID2_E_BAD_INDEX for an index
 * outside 0 .. korvid2_layers(net) - 1 (info not written). The texts live
 * as long as the handle.
 */
KORVID2_API int16_t korvid2_layer(const korvid2_net *net, int32_t index, korvid2_layer_info *info);

/* The lists korvid2_layer_sources gives. */
enum {
    KORVID2_SOURCES_READ = 0, /* the values read, side by side: a layer's
                                 inputs, or the network's outputs */
    KORVID2_SOURCES_ADDED = 1 /* the values added to a layer's sums, before
                                 its function, in order */
};

/*
 * korvid2_layer_sources: where layer `index` takes its values from; an
 * index of korvid2_layers(net) stands for the network's outputs. A network
 * may be a small graph of layers: a layer reads any earlier values
 * concatenated (FANN's shortcut layers read all of them) and may add
 * earlier values of its own size to its sums (a residual); the outputs
 * may be any values concatenated. A source is -1 for the network's inputs
 * (after their scaling), else the index of a layer (as korvid2_layer
 * counts them), always one before the layer.
 * `list` is KORVID2_SOURCES_READ or KORVID2_SOURCES_ADDED (the outputs add
 * nothing). Writes the first min(count, capacity) sources to `sources`
 * (NULL allowed when capacity is 0) and returns their count (0 to 4096):
 * call with capacity 0 to learn it. A plain layer reads one source, the
 * previous layer (or -1), and adds none; a layer without weights reads
 * none. Returns KORVID2_E_NULL_ARGUMENT for a NULL net, or NULL sources
 * with a capacity above 0; KORVID2_E_BAD_INDEX for an index outside
 * 0 .. korvid2_layers(net), an unknown list, or a capacity below 0
 * (nothing written).
 */
KORVID2_API int32_t korvid2_layer_sources(const korvid2_net *net, int32_t index, int32_t list, int32_t *sources,
                                          int32_t capacity);

/*
 * korvid2_input_name, korvid2_output_name: the name the file gives input
 * (output) `index`, counted from 0, as UTF-8; NULL when the file names
 * none, for a NULL net, or an index out of range. Valid as long as the
 * handle.
 */
KORVID2_API const char *korvid2_input_name(const korvid2_net *net, int32_t index);
KORVID2_API const char *korvid2_output_name(const korvid2_net *net, int32_t index);

/* korvid2_format: the format the network was read from, such as
 * "FANN saved network (.net)"; "" for a NULL net. Static text. */
KORVID2_API const char *korvid2_format(const korvid2_net *net);

/* korvid2_flags: the flags the handle was opened with; 0 for a NULL net. */
KORVID2_API uint32_t korvid2_flags(const korvid2_net *net);

/* ---- The classic calls ---- */

/*
 * OPENNET: open the network in file_name (a classic call).
 *   file_name   null-terminated name, a DOS name ("c:\temp\net.def",
 *               "\opt\net.def", "net.def") or a host path ("/opt/net.def").
 *   net_number  receives the new network's number (never -992).
 *   num_inputs  receives its number of inputs (1 to 101).
 *   num_outputs receives its number of outputs (1 to 101).
 * Returns 0 on success, a negative code otherwise; on failure the three
 * cells are left as they were and korvid2_last_error() says why. A network
 * of more than 101 inputs or outputs is refused with KORVID2_E_TOO_MANY_IO
 * (korvid2_open runs it).
 * A file unchanged since an earlier OPENNET in this process (same device,
 * inode, size and times) shares the network read then instead of being
 * read again; any change to the file reads it again. The environment
 * variable KORVID2_CACHE_MB bounds what is kept (0: nothing); see
 * docs/runtime.md.
 */
KORVID2_API int16_t OPENNET(const char *file_name, int16_t *net_number,
                            int16_t *num_inputs, int16_t *num_outputs);

/*
 * FIRENET: run the network *net_number once (a classic call).
 *   inputs   first of 101 doubles; the first num_inputs are read.
 *   outputs  first of 101 doubles; the first num_outputs are written.
 * Returns 0 on success; KORVID2_E_NOT_OPEN for a number that is not open;
 * KORVID2_E_NOT_FINITE when one of the inputs read is NaN or infinite, or
 * when an output is not a finite number (the computation overflowed).
 * Nothing is written on failure. Computes as korvid2_run does without
 * KORVID2_FLOAT32, to the same bits.
 */
KORVID2_API int16_t FIRENET(int16_t *net_number, const double *inputs,
                            double *outputs);

/*
 * CLOSENET: release the network *net_number (a classic call). The cell is
 * not written.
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
