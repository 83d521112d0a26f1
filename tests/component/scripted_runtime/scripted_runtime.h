// SPDX-License-Identifier: MIT
// A stand-in for the Korvid 2 runtime, linked in its place by the component's
// tests. It exports OPENNET, FIRENET and CLOSENET (and the two naming
// functions) with the runtime's signatures; each call takes the next step of a script (the result to
// return and what to write into the caller's cells and arrays, or to leave
// alone) and is logged with what it was handed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace scripted {

inline constexpr std::size_t kSlots = 101;

// What one OPENNET call does. Unset cells are left as they are.
struct OpenStep {
    std::int16_t result = 0;
    std::optional<std::int16_t> net_number = std::nullopt;
    std::optional<std::int16_t> num_inputs = std::nullopt;
    std::optional<std::int16_t> num_outputs = std::nullopt;
    // Written into the name buffer, with its terminator, when set.
    std::optional<std::string> name_written = std::nullopt;
};

// What one FIRENET call does.
struct FireStep {
    std::int16_t result = 0;
    std::optional<std::int16_t> net_number = std::nullopt;  // written into the cell when set
    std::vector<double> outputs{};  // written from slot 1 on
};

// What one CLOSENET call does.
struct CloseStep {
    std::int16_t result = 0;
    std::optional<std::int16_t> net_number = std::nullopt;  // written into the cell when set
};

enum class Function { Open, Fire, Close };

// One logged call: the addresses handed over and the values found there
// when the call began.
struct Call {
    Function function = Function::Open;
    std::string name;  // OPENNET: the name received
    const void* name_address = nullptr;
    const std::int16_t* net_number_cell = nullptr;
    std::int16_t net_number = 0;
    const std::int16_t* num_inputs_cell = nullptr;
    const std::int16_t* num_outputs_cell = nullptr;
    const double* inputs_address = nullptr;
    const double* outputs_address = nullptr;
    std::vector<double> inputs;  // FIRENET: all 101 input slots
};

// An unscripted call returns this and writes nothing.
inline constexpr std::int16_t kUnscriptedResult = -30000;

// Names: korvid2_dos_name gives `dos` for `host`, korvid2_host_path gives
// `host` for `dos`; any other argument is unscripted. This is how a test
// places the running executable (the component asks for the DOS name of
// its host path) or drive C (the browser asks for the host path of C:\).
void ScriptName(const std::string& host, const std::string& dos);
// The arguments of every korvid2_dos_name and korvid2_host_path call, in
// order; these calls are not in Calls().
const std::vector<std::string>& NameQueries();

// Forgets the script, the names and the logs.
void Reset();
void ScriptOpen(const OpenStep& step);
void ScriptFire(const FireStep& step);
void ScriptClose(const CloseStep& step);
const std::vector<Call>& Calls();

}  // namespace scripted
