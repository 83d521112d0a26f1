#include "scripted_runtime.h"

#include <algorithm>
#include <cstring>
#include <deque>

#include "korvid2.h"

namespace scripted {
namespace {

struct State {
    std::deque<OpenStep> opens;
    std::deque<FireStep> fires;
    std::deque<CloseStep> closes;
    std::vector<Call> calls;
};

State& TheState() {
    static State state;
    return state;
}

template <class Step>
std::optional<Step> TakeNext(std::deque<Step>& steps) {
    if (steps.empty()) return std::nullopt;
    Step step = steps.front();
    steps.pop_front();
    return step;
}

void WriteCell(std::int16_t* cell, const std::optional<std::int16_t>& value) {
    if (value) *cell = *value;
}

}  // namespace

void Reset() { TheState() = State{}; }
void ScriptOpen(const OpenStep& step) { TheState().opens.push_back(step); }
void ScriptFire(const FireStep& step) { TheState().fires.push_back(step); }
void ScriptClose(const CloseStep& step) { TheState().closes.push_back(step); }
const std::vector<Call>& Calls() { return TheState().calls; }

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
    call.inputs.assign(inputs, inputs + scripted::kSlots);
    state.calls.push_back(call);

    const auto step = scripted::TakeNext(state.fires);
    if (!step) return scripted::kUnscriptedResult;
    scripted::WriteCell(net_number, step->net_number);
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
