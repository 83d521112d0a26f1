// SPDX-License-Identifier: MIT
// The C interface: the only place where exceptions are stopped and turned
// into result codes (with this thread's last error text), and where the
// process-wide table of the classic calls' networks lives.
#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "korvid2.h"
#include "korvid2/checked_fire.h"
#include "korvid2/dos_names.h"
#include "korvid2/limits.h"
#include "korvid2/messages.h"
#include "korvid2/network_table.h"
#include "korvid2/quote.h"
#include "korvid2/run_rows.h"
#include "api/last_error.h"
#include "api/library_location.h"
#include "api/open.h"

// What a korvid2_net handle holds: the model in its precision (shared with
// the cache and every other handle of the same file) and its flags.
struct korvid2_net {
    korvid2::detail::RunModel model;
    std::uint32_t flags = 0;
};

namespace {

korvid2::NetworkTable& Table() {
    // Never destroyed, so that calls made while the process exits (from
    // other static destructors) still find a table.
    static korvid2::NetworkTable* const table = new korvid2::NetworkTable();
    return *table;
}

// A fork() at any moment, while other threads open, fire and close, leaves
// the child a whole table and cache with their locks free: both are held
// by the forking thread across the fork (taken in this order, and never
// both at once elsewhere), then let go. The child keeps the networks its
// parent had open, under the same numbers, and its handles.
void LockBeforeFork() {
    korvid2::MakeOpeningStateBeforeFork();
    Table();
    korvid2::ProcessNetworkCache().LockBeforeFork();
    Table().LockBeforeFork();
}

void UnlockInParent() {
    Table().UnlockAfterFork(false);
    korvid2::ProcessNetworkCache().UnlockAfterFork(false);
}

void UnlockInChild() {
    Table().UnlockAfterFork(true);
    korvid2::ProcessNetworkCache().UnlockAfterFork(true);
}

// Registered as the library is loaded, before any other thread can use it.
[[maybe_unused]] const bool fork_handlers = ::pthread_atfork(&LockBeforeFork, &UnlockInParent, &UnlockInChild) == 0;

using korvid2::detail::Failed;

// Runs a call's body with every exception stopped here; `call` names the
// function in the last error's text.
template <class Body>
std::int16_t Guarded(const char* call, Body body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return Failed(KORVID2_E_NO_MEMORY, std::string(call) + ": out of memory");
    } catch (const std::exception& e) {
        return Failed(KORVID2_E_INTERNAL, std::string(call) + ": internal error: " + e.what());
    } catch (...) {
        return Failed(KORVID2_E_INTERNAL, std::string(call) + ": internal error");
    }
}

std::int16_t NullArgument(const char* call) {
    return Failed(KORVID2_E_NULL_ARGUMENT, std::string(call) + ": a pointer argument is NULL");
}

// Hands text with its terminator to a caller's buffer of *size bytes, and
// the bytes it takes back in *size.
std::int16_t CopyOut(std::string_view text, char* buffer, std::size_t* size) {
    const std::size_t needed = text.size() + 1;
    const std::size_t available = *size;
    *size = needed;
    if (buffer == nullptr || available < needed) return KORVID2_E_BUFFER_TOO_SMALL;
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    return KORVID2_OK;
}

// A C string of at most kMaxNameLength + 1 bytes, so that an overlong one
// is refused without reading it whole.
std::string_view Bounded(const char* text) {
    return std::string_view(text, ::strnlen(text, korvid2::kMaxNameLength + 1));
}

// Opens the model of `file_name` through the cache, as OPENNET and
// korvid2_open both do; on failure the last error is the full text.
std::int16_t OpenModel(const char* file_name, std::shared_ptr<const korvid2::Network>& network) {
    const std::string_view name = Bounded(file_name);
    korvid2::detail::OpenedNetwork opened = korvid2::OpenSharedNetwork(name, korvid2::ProcessNetworkCache());
    if (opened.code != KORVID2_OK) {
        return Failed(opened.code, korvid2::DescribeReadError(korvid2::Printable(name), opened.error));
    }
    network = std::move(opened.network);
    return KORVID2_OK;
}

std::int16_t NotOpen(const char* call, std::int16_t number) {
    return Failed(KORVID2_E_NOT_OPEN, std::string(call) + ": network number " + std::to_string(number) +
                                          " is not open (OPENNET gives the numbers)");
}

// Whether `rows` rows of `stride` elements, the last `width` long, stay
// within the address space from their first element.
template <class T>
bool RowsFit(std::size_t rows, std::size_t stride, std::size_t width) {
    std::size_t span = 0;
    return !__builtin_mul_overflow(rows - 1, stride, &span) && !__builtin_add_overflow(span, width, &span) &&
           span <= PTRDIFF_MAX / sizeof(T);
}

template <class T>
std::int16_t Run(const char* call, korvid2_net* net, std::size_t rows, const T* in, std::size_t in_stride, T* out,
                 std::size_t out_stride) {
    return Guarded(call, [&]() -> std::int16_t {
        if (net == nullptr) return NullArgument(call);
        if (rows == 0) return KORVID2_OK;
        if (in == nullptr || out == nullptr) return NullArgument(call);
        const korvid2::Network& network = *net->model.network;
        const std::size_t inputs = network.inputs;
        const std::size_t outputs = network.Outputs();
        if (in_stride < inputs || out_stride < outputs) {
            return Failed(KORVID2_E_BAD_STRIDE, std::string(call) + ": in_stride " + std::to_string(in_stride) +
                                                    " and out_stride " + std::to_string(out_stride) +
                                                    " must be at least the network's " + std::to_string(inputs) +
                                                    " inputs and " + std::to_string(outputs) + " outputs");
        }
        if (!RowsFit<T>(rows, in_stride, inputs) || !RowsFit<T>(rows, out_stride, outputs)) {
            return Failed(KORVID2_E_BAD_STRIDE, std::string(call) + ": " + std::to_string(rows) +
                                                    " rows of these strides do not fit in memory");
        }
        const korvid2::detail::RunOutcome outcome = korvid2::detail::RunRows(net->model, rows, in, in_stride, out, out_stride);
        if (outcome.code != KORVID2_OK) return Failed(outcome.code, std::string(call) + ": " + outcome.detail);
        return KORVID2_OK;
    });
}

const korvid2::Network* NetworkOf(const korvid2_net* net) { return net ? net->model.network.get() : nullptr; }

const char* NameOf(const std::vector<std::string>& names, std::int32_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= names.size()) return nullptr;
    return names[static_cast<std::size_t>(index)].c_str();
}

}  // namespace

extern "C" {

KORVID2_API int16_t korvid2_open(const char* file_name, uint32_t flags, korvid2_net** net) {
    return Guarded("korvid2_open", [&]() -> std::int16_t {
        if (file_name == nullptr || net == nullptr) return NullArgument("korvid2_open");
        if ((flags & ~std::uint32_t{KORVID2_FLOAT32}) != 0) {
            return Failed(KORVID2_E_BAD_FLAGS, "korvid2_open: unknown flags " + std::to_string(flags) +
                                                   " (KORVID2_FLOAT32 is the only flag)");
        }
        auto handle = std::make_unique<korvid2_net>();
        std::shared_ptr<const korvid2::Network> network;
        if (const std::int16_t code = OpenModel(file_name, network); code != KORVID2_OK) return code;
        handle->model = korvid2::detail::MakeRunModel(std::move(network), (flags & KORVID2_FLOAT32) != 0);
        handle->flags = flags;
        *net = handle.release();
        return KORVID2_OK;
    });
}

KORVID2_API int32_t korvid2_inputs(const korvid2_net* net) {
    return net ? static_cast<std::int32_t>(net->model.network->inputs) : 0;
}

KORVID2_API int32_t korvid2_outputs(const korvid2_net* net) {
    return net ? static_cast<std::int32_t>(net->model.network->Outputs()) : 0;
}

KORVID2_API int16_t korvid2_run(korvid2_net* net, size_t rows, const double* in, size_t in_stride, double* out,
                                size_t out_stride) {
    return Run("korvid2_run", net, rows, in, in_stride, out, out_stride);
}

KORVID2_API int16_t korvid2_run_float(korvid2_net* net, size_t rows, const float* in, size_t in_stride, float* out,
                                      size_t out_stride) {
    return Run("korvid2_run_float", net, rows, in, in_stride, out, out_stride);
}

KORVID2_API void korvid2_close(korvid2_net* net) { delete net; }

KORVID2_API const char* korvid2_last_error(void) { return korvid2::detail::LastError(); }

KORVID2_API int32_t korvid2_layers(const korvid2_net* net) {
    const korvid2::Network* network = NetworkOf(net);
    return network ? static_cast<std::int32_t>(network->layers.size()) : 0;
}

KORVID2_API int16_t korvid2_layer(const korvid2_net* net, int32_t index, korvid2_layer_info* info) {
    return Guarded("korvid2_layer", [&]() -> std::int16_t {
    const korvid2::Network* network = NetworkOf(net);
    if (network == nullptr || info == nullptr) return NullArgument("korvid2_layer");
    if (index < 0 || static_cast<std::size_t>(index) >= network->layers.size()) {
        return Failed(KORVID2_E_BAD_INDEX, "korvid2_layer: layer " + std::to_string(index) + " of a network of " +
                                               std::to_string(network->layers.size()) + " layers");
    }
    const korvid2::Layer& layer = network->layers[static_cast<std::size_t>(index)];
    const std::size_t parameters = korvid2::ParameterCountOf(layer.activation);
    info->neurons = static_cast<std::int32_t>(layer.size);
    info->inputs = static_cast<std::int32_t>(layer.inputs);
    info->reads_all_earlier = layer.reads == korvid2::LayerInputs::AllEarlier;
    info->has_steepness = !layer.steepness.empty();
    // The names are string literals, so their data ends in a NUL.
    info->activation = korvid2::ActivationName(layer.activation).data();
    info->parameters[0] = parameters >= 1 ? layer.parameters.a : 0.0;
    info->parameters[1] = parameters >= 2 ? layer.parameters.b : 0.0;
    return KORVID2_OK;
    });
}

namespace {

// The sources of layer `index` (or, past the last, of the outputs) in
// the model's numbering: 0 the inputs, k layer k.
std::vector<korvid2::Source> SourcesOf(const korvid2::Network& network, std::size_t index, std::int32_t list) {
    if (index == network.layers.size()) {
        if (list == KORVID2_SOURCES_ADDED) return {};
        if (!network.outputs_from.empty()) return network.outputs_from;
        return {static_cast<korvid2::Source>(index)};
    }
    const korvid2::Layer& layer = network.layers[index];
    if (list == KORVID2_SOURCES_ADDED) return layer.adds;
    switch (layer.reads) {
        case korvid2::LayerInputs::Previous: return {static_cast<korvid2::Source>(index)};
        case korvid2::LayerInputs::Listed: return layer.sources;
        case korvid2::LayerInputs::AllEarlier: break;
    }
    std::vector<korvid2::Source> all(index + 1);
    for (std::size_t s = 0; s <= index; ++s) all[s] = static_cast<korvid2::Source>(s);
    return all;
}

}  // namespace

KORVID2_API int32_t korvid2_layer_sources(const korvid2_net* net, int32_t index, int32_t list, int32_t* sources,
                                          int32_t capacity) {
    static_assert(korvid2::kMaxSources <= INT16_MAX && korvid2::kMaxLayers < INT16_MAX, "counts fit the result");
    return Guarded("korvid2_layer_sources", [&]() -> std::int16_t {
        const korvid2::Network* network = NetworkOf(net);
        if (network == nullptr || (sources == nullptr && capacity > 0)) return NullArgument("korvid2_layer_sources");
        const std::size_t layers = network->layers.size();
        if (index < 0 || static_cast<std::size_t>(index) > layers) {
            return Failed(KORVID2_E_BAD_INDEX, "korvid2_layer_sources: layer " + std::to_string(index) +
                                                   " of a network of " + std::to_string(layers) +
                                                   " layers (" + std::to_string(layers) + " for the outputs)");
        }
        if (list != KORVID2_SOURCES_READ && list != KORVID2_SOURCES_ADDED) {
            return Failed(KORVID2_E_BAD_INDEX, "korvid2_layer_sources: list " + std::to_string(list) +
                                                   " is neither KORVID2_SOURCES_READ nor KORVID2_SOURCES_ADDED");
        }
        if (capacity < 0) {
            return Failed(KORVID2_E_BAD_INDEX, "korvid2_layer_sources: a capacity of " + std::to_string(capacity));
        }
        const std::vector<korvid2::Source> found = SourcesOf(*network, static_cast<std::size_t>(index), list);
        const std::size_t written = std::min(found.size(), static_cast<std::size_t>(capacity));
        // The C interface counts layers from 0 and calls the inputs -1.
        for (std::size_t k = 0; k < written; ++k) sources[k] = static_cast<std::int32_t>(found[k]) - 1;
        return static_cast<std::int16_t>(found.size());
    });
}

KORVID2_API const char* korvid2_input_name(const korvid2_net* net, int32_t index) {
    const korvid2::Network* network = NetworkOf(net);
    return network ? NameOf(network->input_names, index) : nullptr;
}

KORVID2_API const char* korvid2_output_name(const korvid2_net* net, int32_t index) {
    const korvid2::Network* network = NetworkOf(net);
    return network ? NameOf(network->output_names, index) : nullptr;
}

KORVID2_API const char* korvid2_format(const korvid2_net* net) {
    const korvid2::Network* network = NetworkOf(net);
    // The formats' names are string literals, so their data ends in a NUL.
    return network && !network->source_format.empty() ? network->source_format.data() : "";
}

KORVID2_API uint32_t korvid2_flags(const korvid2_net* net) { return net ? net->flags : 0; }


KORVID2_API int16_t OPENNET(const char* file_name, int16_t* net_number, int16_t* num_inputs,
                            int16_t* num_outputs) {
    return Guarded("OPENNET", [&]() -> std::int16_t {
        if (file_name == nullptr || net_number == nullptr || num_inputs == nullptr || num_outputs == nullptr) {
            return NullArgument("OPENNET");
        }
        std::shared_ptr<const korvid2::Network> network;
        if (const std::int16_t code = OpenModel(file_name, network); code != KORVID2_OK) return code;
        if (network->inputs > KORVID2_SLOTS || network->Outputs() > KORVID2_SLOTS) {
            return Failed(KORVID2_E_TOO_MANY_IO,
                          korvid2::Printable(Bounded(file_name)) + ": the network has " +
                              std::to_string(network->inputs) + " inputs and " + std::to_string(network->Outputs()) +
                              " outputs; the classic calls take at most " + std::to_string(KORVID2_SLOTS) +
                              " of each; use korvid2_open");
        }
        const auto inputs = static_cast<std::int16_t>(network->inputs);
        const auto outputs = static_cast<std::int16_t>(network->Outputs());
        std::int16_t number = 0;
        if (const std::int16_t code = Table().Add(std::move(network), number); code != KORVID2_OK) {
            return Failed(code, "OPENNET: " + std::to_string(Table().Capacity()) +
                                    " networks are open already: close one with CLOSENET first");
        }
        *net_number = number;
        *num_inputs = inputs;
        *num_outputs = outputs;
        return KORVID2_OK;
    });
}

KORVID2_API int16_t FIRENET(int16_t* net_number, const double* inputs, double* outputs) {
    return Guarded("FIRENET", [&]() -> std::int16_t {
        if (net_number == nullptr || inputs == nullptr || outputs == nullptr) return NullArgument("FIRENET");
        // Kept alive through the computation by this thread's last look-up
        // (network_table.h), without holding the table's lock.
        const korvid2::Network* network = Table().FindForThisThread(*net_number);
        if (!network) return NotOpen("FIRENET", *net_number);
        std::string detail;
        const std::int16_t code = korvid2::FireChecked(*network, std::span(inputs, KORVID2_SLOTS),
                                                       std::span(outputs, KORVID2_SLOTS), &detail);
        if (code != KORVID2_OK) return Failed(code, "FIRENET: network " + std::to_string(*net_number) + ": " + detail);
        return KORVID2_OK;
    });
}

KORVID2_API int16_t CLOSENET(int16_t* net_number) {
    return Guarded("CLOSENET", [&]() -> std::int16_t {
        if (net_number == nullptr) return NullArgument("CLOSENET");
        if (Table().Remove(*net_number) != KORVID2_OK) return NotOpen("CLOSENET", *net_number);
        return KORVID2_OK;
    });
}

KORVID2_API const char* korvid2_message(int16_t code) { return korvid2::Message(code); }

KORVID2_API int16_t korvid2_host_path(const char* file_name, char* buffer, size_t* size) {
    return Guarded("korvid2_host_path", [&]() -> std::int16_t {
        if (file_name == nullptr || size == nullptr || (buffer == nullptr && *size != 0)) {
            return NullArgument("korvid2_host_path");
        }
        const korvid2::HostPathResult mapped = korvid2::DosNameToHostPath(Bounded(file_name), korvid2::ShippedDriveC());
        if (mapped.code != KORVID2_OK) return mapped.code;
        return CopyOut(mapped.path.native(), buffer, size);
    });
}

KORVID2_API int16_t korvid2_dos_name(const char* host_path, char* buffer, size_t* size) {
    return Guarded("korvid2_dos_name", [&]() -> std::int16_t {
        if (host_path == nullptr || size == nullptr || (buffer == nullptr && *size != 0)) {
            return NullArgument("korvid2_dos_name");
        }
        const korvid2::DosNameResult named = korvid2::HostPathToDosName(Bounded(host_path));
        if (named.code != KORVID2_OK) return named.code;
        return CopyOut(named.name, buffer, size);
    });
}

}  // extern "C"
