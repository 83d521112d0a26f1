// SPDX-License-Identifier: MIT
// The C interface: the only place where exceptions are stopped and turned
// into result codes, and where the process-wide table of networks lives.
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string_view>

#include "korvid2.h"
#include "korvid2/checked_fire.h"
#include "korvid2/dos_names.h"
#include "korvid2/messages.h"
#include "korvid2/network_table.h"
#include "api/library_location.h"
#include "api/open.h"

namespace {

korvid2::NetworkTable& Table() {
    // Never destroyed, so that calls made while the process exits (from
    // other static destructors) still find a table.
    static korvid2::NetworkTable* const table = new korvid2::NetworkTable();
    return *table;
}

template <class Body>
std::int16_t Guarded(Body body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return KORVID2_E_NO_MEMORY;
    } catch (...) {
        return KORVID2_E_INTERNAL;
    }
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

}  // namespace

extern "C" {

KORVID2_API int16_t OPENNET(const char* file_name, int16_t* net_number, int16_t* num_inputs,
                            int16_t* num_outputs) {
    return Guarded([&]() -> std::int16_t {
        if (file_name == nullptr || net_number == nullptr || num_inputs == nullptr || num_outputs == nullptr) {
            return KORVID2_E_NULL_ARGUMENT;
        }
        korvid2::detail::OpenedNetwork opened = korvid2::OpenSharedNetwork(Bounded(file_name), korvid2::ProcessNetworkCache());
        if (opened.code != KORVID2_OK) return opened.code;
        std::shared_ptr<const korvid2::Network> network = std::move(opened.network);
        const auto inputs = static_cast<std::int16_t>(network->inputs);
        const auto outputs = static_cast<std::int16_t>(network->Outputs());
        std::int16_t number = 0;
        if (const std::int16_t code = Table().Add(std::move(network), number); code != KORVID2_OK) return code;
        *net_number = number;
        *num_inputs = inputs;
        *num_outputs = outputs;
        return KORVID2_OK;
    });
}

KORVID2_API int16_t FIRENET(int16_t* net_number, const double* inputs, double* outputs) {
    return Guarded([&]() -> std::int16_t {
        if (net_number == nullptr || inputs == nullptr || outputs == nullptr) return KORVID2_E_NULL_ARGUMENT;
        // The reference keeps the network alive through the computation
        // without holding the table's lock.
        const std::shared_ptr<const korvid2::Network> network = Table().Find(*net_number);
        if (!network) return KORVID2_E_NOT_OPEN;
        return korvid2::FireChecked(*network, std::span(inputs, KORVID2_SLOTS), std::span(outputs, KORVID2_SLOTS));
    });
}

KORVID2_API int16_t CLOSENET(int16_t* net_number) {
    return Guarded([&]() -> std::int16_t {
        if (net_number == nullptr) return KORVID2_E_NULL_ARGUMENT;
        return Table().Remove(*net_number);
    });
}

KORVID2_API const char* korvid2_message(int16_t code) { return korvid2::Message(code); }

KORVID2_API int16_t korvid2_host_path(const char* file_name, char* buffer, size_t* size) {
    return Guarded([&]() -> std::int16_t {
        if (file_name == nullptr || size == nullptr || (buffer == nullptr && *size != 0)) {
            return KORVID2_E_NULL_ARGUMENT;
        }
        const korvid2::HostPathResult mapped = korvid2::DosNameToHostPath(Bounded(file_name), korvid2::ShippedDriveC());
        if (mapped.code != KORVID2_OK) return mapped.code;
        return CopyOut(mapped.path.native(), buffer, size);
    });
}

KORVID2_API int16_t korvid2_dos_name(const char* host_path, char* buffer, size_t* size) {
    return Guarded([&]() -> std::int16_t {
        if (host_path == nullptr || size == nullptr || (buffer == nullptr && *size != 0)) {
            return KORVID2_E_NULL_ARGUMENT;
        }
        const korvid2::DosNameResult named = korvid2::HostPathToDosName(Bounded(host_path));
        if (named.code != KORVID2_OK) return named.code;
        return CopyOut(named.name, buffer, size);
    });
}

}  // extern "C"
