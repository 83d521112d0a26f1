// SPDX-License-Identifier: MIT
#include "scripted_runtime.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <string_view>

#include "korvid2.h"

namespace scripted {
namespace {

// Plays back scripted answers for the runtime's C entry points and records how they were called. A
// test first queues steps and names; OPENNET, FIRENET and CLOSENET then log their arguments and
// take the front step of their own queue, while the naming functions log the query and look it up
// in a map. All of it shares one process-wide state, so leftovers reach the next test unless Reset
// runs between them. The queues are separate: a script fixes the order within one kind of call,
// and the order across kinds shows only in the call log.
struct State {
    std::deque<OpenStep> opens;
    std::deque<FireStep> fires;
    std::deque<CloseStep> closes;
    std::vector<Call> calls;
    std::map<std::string, std::string, std::less<>> dos_of_host;
    std::map<std::string, std::string, std::less<>> host_of_dos;
    std::vector<std::string> name_queries;
};

State& TheState() {
    static State state;
    return state;
}

template <class Step>
std::optional<Step> TakeNext(std::deque<Step>& steps) {
    // An empty queue is no error here: the caller turns nullopt into kUnscriptedResult and leaves
    // the cells untouched.
    if (steps.empty()) return std::nullopt;
    Step step = steps.front();
    steps.pop_front();
    return step;
}

void WriteCell(std::int16_t* cell, const std::optional<std::int16_t>& value) {
    if (value) *cell = *value;
}

// Answers a naming call from `table` with the runtime's buffer rules.
std::int16_t Name(const std::map<std::string, std::string, std::less<>>& table, const char* argument, char* buffer,
                  std::size_t* size) {
    // Logged before the lookup, so a query for an unscripted name is recorded too.
    TheState().name_queries.emplace_back(argument);
    const auto found = table.find(std::string_view(argument));
    if (found == table.end()) return kUnscriptedResult;
    const std::string& answer = found->second;
    // The cell carries the capacity in and the needed size out, so the capacity must be saved
    // before it is overwritten. For the answer "C:\" the needed size is 4 with the terminator: a
    // capacity of 3 gives the too-small code with 4 in the cell and an untouched buffer, and a
    // second call with 4 succeeds.
    const std::size_t available = *size;
    *size = answer.size() + 1;
    if (available < *size) return KORVID2_E_BUFFER_TOO_SMALL;
    std::memcpy(buffer, answer.c_str(), answer.size() + 1);
    return KORVID2_OK;
}

}  // namespace

// Assigns into the same static object, so a reference obtained earlier from Calls() or
// NameQueries() stays valid but now sees an empty list.
void Reset() { TheState() = State{}; }
void ScriptOpen(const OpenStep& step) { TheState().opens.push_back(step); }
void ScriptFire(const FireStep& step) { TheState().fires.push_back(step); }
void ScriptClose(const CloseStep& step) { TheState().closes.push_back(step); }
const std::vector<Call>& Calls() { return TheState().calls; }

void ScriptName(const std::string& host, const std::string& dos) {
    // Both directions are filled together. Scripting a host again with another DOS name replaces
    // its forward answer, while the earlier DOS name still maps back to that host.
    TheState().dos_of_host[host] = dos;
    TheState().host_of_dos[dos] = host;
}

const std::vector<std::string>& NameQueries() { return TheState().name_queries; }

}  // namespace scripted

using scripted::Call;
using scripted::Function;

extern "C" int16_t OPENNET(const char* file_name, int16_t* net_number, int16_t* num_inputs, int16_t* num_outputs) {
    scripted::State& state = scripted::TheState();
    Call call;
    call.function = Function::Open;
    call.name = file_name;  // reads up to the terminator: an overrun shows under the sanitizers
    call.name_address = file_name;
    call.net_number_cell = net_number;
    call.net_number = *net_number;
    call.num_inputs_cell = num_inputs;
    call.num_outputs_cell = num_outputs;
    // The log entry is complete before any step is applied, so it holds the values the caller
    // passed in, and unscripted calls appear as well.
    state.calls.push_back(call);

    const auto step = scripted::TakeNext(state.opens);
    if (!step) return scripted::kUnscriptedResult;
    scripted::WriteCell(net_number, step->net_number);
    scripted::WriteCell(num_inputs, step->num_inputs);
    scripted::WriteCell(num_outputs, step->num_outputs);
    if (step->name_written) {
        // The script's own business to keep this within the caller's buffer.
        std::memcpy(const_cast<char*>(file_name), step->name_written->c_str(), step->name_written->size() + 1);
    }
    return step->result;
}

extern "C" int16_t FIRENET(int16_t* net_number, const double* inputs, double* outputs) {
    scripted::State& state = scripted::TheState();
    Call call;
    call.function = Function::Fire;
    call.net_number_cell = net_number;
    call.net_number = *net_number;
    call.inputs_address = inputs;
    call.outputs_address = outputs;
    // Copies the full slot array whatever the network's input count, so the caller must supply
    // kSlots readable doubles.
    call.inputs.assign(inputs, inputs + scripted::kSlots);
    state.calls.push_back(call);

    const auto step = scripted::TakeNext(state.fires);
    if (!step) return scripted::kUnscriptedResult;
    scripted::WriteCell(net_number, step->net_number);
    // A script shorter than kSlots leaves the remaining outputs as the caller had them; a longer
    // one is cut at kSlots.
    std::copy_n(step->outputs.begin(), std::min(step->outputs.size(), scripted::kSlots), outputs);
    return step->result;
}

extern "C" int16_t CLOSENET(int16_t* net_number) {
    scripted::State& state = scripted::TheState();
    Call call;
    call.function = Function::Close;
    call.net_number_cell = net_number;
    call.net_number = *net_number;
    state.calls.push_back(call);

    const auto step = scripted::TakeNext(state.closes);
    if (!step) return scripted::kUnscriptedResult;
    scripted::WriteCell(net_number, step->net_number);
    return step->result;
}

extern "C" int16_t korvid2_dos_name(const char* host_path, char* buffer, size_t* size) {
    return scripted::Name(scripted::TheState().dos_of_host, host_path, buffer, size);
}

extern "C" int16_t korvid2_host_path(const char* file_name, char* buffer, size_t* size) {
    return scripted::Name(scripted::TheState().host_of_dos, file_name, buffer, size);
}
