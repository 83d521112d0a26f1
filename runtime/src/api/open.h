// SPDX-License-Identifier: MIT
// Opening a network by the name OPENNET receives: name mapping, the cache
// of networks already read, and reading.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "korvid2/reader.h"
#include "cache/network_cache.h"

namespace korvid2 {

// Maps the DOS name or host path (see korvid2/dos_names.h), with the drive
// C shipped beside the library, and reads the network. Name errors
// (KORVID2_E_BAD_NAME, KORVID2_E_NO_DRIVE) come back as a ReadError
// without a position.
ReadResult OpenNetworkFile(std::string_view name);

// As OpenNetworkFile, through `cache` (see detail::OpenThroughCache).
detail::OpenedNetwork OpenSharedNetwork(std::string_view name, detail::NetworkCache& cache);

// The process's cache, of KORVID2_CACHE_MB (read once).
detail::NetworkCache& ProcessNetworkCache();

// Makes the process's cache and the drive C names are mapped with, each
// made when first needed, so that a fork() never leaves its child one half
// made by a thread the child does not have.
void MakeOpeningStateBeforeFork();

}  // namespace korvid2
