// SPDX-License-Identifier: MIT
// Every cap of the runtime, in one place, each with the reason for its
// bound. A cap is checked before anything it bounds is allocated, with
// arithmetic that cannot overflow; a file beyond one is refused with
// KORVID2_E_TOO_BIG and a message that names the cap.
//
// The caps that bound only memory can be changed when the library is
// built (-DKORVID2_MAX_LAYER_SIZE=...); the static_asserts at the end keep
// any such choice consistent. The classic calls' slots, the "not open"
// number and the table's numbering are part of the C interface and fixed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "korvid2.h"

// Values a layer may have: neurons per layer, and inputs and outputs of a
// network. Real models need several thousand (784-pixel images, one-hot
// columns, 4096-wide hidden layers); 65,536 keeps one layer's values and
// per-neuron tables small next to its weights.
#ifndef KORVID2_MAX_LAYER_SIZE
#define KORVID2_MAX_LAYER_SIZE 65536
#endif
// Layers of a network. FANN's cascade training adds one layer per hidden
// neuron, so a cascade net of a thousand neurons has a thousand layers.
#ifndef KORVID2_MAX_LAYERS
#define KORVID2_MAX_LAYERS 1024
#endif
// Weights and biases in all: 512 MiB of doubles, which bounds what a
// hostile file can make the reader allocate while leaving room for a
// 4096 x 4096 layer many times over.
#ifndef KORVID2_MAX_PARAMETERS
#define KORVID2_MAX_PARAMETERS (std::size_t{1} << 26)
#endif

namespace korvid2 {

inline constexpr std::size_t kMaxLayerSize = KORVID2_MAX_LAYER_SIZE;
inline constexpr std::size_t kMaxInputs = KORVID2_MAX_LAYER_SIZE;
inline constexpr std::size_t kMaxOutputs = KORVID2_MAX_LAYER_SIZE;
inline constexpr std::size_t kMaxLayers = KORVID2_MAX_LAYERS;
inline constexpr std::size_t kMaxParameters = KORVID2_MAX_PARAMETERS;

// The classic calls hand inputs and outputs over in blocks of this many
// doubles; OPENNET opens only networks that fit them.
inline constexpr std::size_t kClassicSlots = KORVID2_SLOTS;
// The network number that means "no network open" (never handed out).
inline constexpr std::int16_t kNetNotOpen = KORVID2_NET_NOT_OPEN;
// Networks open at once through the classic calls: the numbers are 16-bit,
// and a table far below 32767 keeps a leak of numbers from going unseen.
inline constexpr std::size_t kDefaultTableCapacity = 4096;

// Longest file name or host path taken, in bytes (the terminator not
// counted): PATH_MAX on Linux less its terminator.
inline constexpr std::size_t kMaxNameLength = 4095;
static_assert(kMaxNameLength == KORVID2_MAX_NAME_BYTES, "the C interface states the same bound");

// Largest file any reader takes: no network within the caps above needs
// more text, comments and all, and refusing from the file's size keeps a
// stray huge file from being read at all.
inline constexpr std::size_t kMaxFileSize = std::size_t{4} << 30;

// Longest word of a text file (a name, a number), in bytes: far beyond any
// a program writes (a double's exact decimal has under 800 digits), so that
// a file of one endless word (a crash's leftover of NUL bytes) is refused
// as soon as the word is that long rather than read whole.
inline constexpr std::size_t kMaxWordLength = 4096;

// Sources one layer reads or adds, and sources of the outputs: the inputs
// and every layer a few times over, while a hostile list cannot grow
// without bound.
inline constexpr std::size_t kMaxSources = 4 * KORVID2_MAX_LAYERS;
// Values one firing of a network that is not a chain keeps (the inputs and
// every layer's values; 32 MiB of doubles per thread): layers without
// weights cost no parameters, so the parameter cap alone does not bound it.
inline constexpr std::size_t kMaxKeptValues = std::size_t{1} << 22;

// ONNX: protobuf cannot parse more than 2 GiB.
inline constexpr std::size_t kOnnxMaxFileSize = (std::size_t{1} << 31) - 1;
// ONNX: the memory protobuf may take beyond twice the file's size.
inline constexpr std::size_t kOnnxMemoryAllowance = std::size_t{16} << 20;
// ONNX: largest tensor taken in, in elements: no weight matrix within the
// caps is larger.
inline constexpr std::size_t kOnnxMaxTensorElements = kMaxParameters;
// ONNX: the walk of the file. Nesting bounds the recursion; nodes and
// tensors leave room for the layers above at three nodes and two tensors
// each; messages of any kind bound the scan's bookkeeping.
inline constexpr std::size_t kOnnxMaxNesting = 32;
inline constexpr std::size_t kOnnxMaxNodes = 4 * KORVID2_MAX_LAYERS;
inline constexpr std::size_t kOnnxMaxTensors = 4 * KORVID2_MAX_LAYERS;
inline constexpr std::size_t kOnnxMaxMessages = std::size_t{1} << 16;
// ONNX: weights of the identity layers that pass values through (32 MiB).
inline constexpr std::size_t kMaxPassThroughWeights = std::size_t{1} << 22;

// Threads of the worker pool, the calling thread among them: by default
// one per CPU the process may run on, or KORVID2_THREADS, up to this cap
// (a pool's workers are started together; more than this many would cost
// more to start and wake than a layer gains). What a shared machine can
// spare is the machine-load rule's to judge (parallel/sharing.h).
inline constexpr unsigned kMaxThreads = 64;

static_assert(KORVID2_SLOTS == 101 && KORVID2_NET_NOT_OPEN == -992, "fixed by the C interface");
static_assert(kClassicSlots <= kMaxInputs && kClassicSlots <= kMaxOutputs,
              "every network the classic calls open is within the caps");
static_assert(kMaxLayerSize >= 1 && kMaxLayers >= 1, "a network has at least one layer of one neuron");
static_assert(kMaxParameters >= kMaxLayerSize, "a layer of the widest size fits among the parameters");
// Sums of sizes and products of two of them are taken in std::size_t.
static_assert(kMaxLayerSize <= (std::size_t{1} << 24) && kMaxLayers <= (std::size_t{1} << 16),
              "sizes stay far from overflow in the readers' arithmetic");
static_assert(kMaxParameters <= (std::size_t{1} << 40), "a model's bytes fit a size_t");
static_assert(kOnnxMaxFileSize <= kMaxFileSize, "the ONNX cap is the narrower one");
static_assert(kDefaultTableCapacity < 32767, "the table never needs every number");

}  // namespace korvid2
