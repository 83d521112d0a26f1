// korvid2 run FILE V1 ... Vn
#include "commands.h"
#include "console.h"
#include "exit_codes.h"
#include "korvid2/messages.h"
#include "numbers.h"
#include "opened_network.h"

namespace cli {

namespace {

// Parses the values into `slots`; complains and returns false at the first bad one.
bool ParseValues(const Invocation& invocation, std::size_t inputs, Slots& slots) {
    if (invocation.values.size() != inputs) {
        Complain(invocation.file + " takes " + std::to_string(inputs) + " input value" + (inputs == 1 ? "" : "s") +
                 ", " + std::to_string(invocation.values.size()) + " given");
        return false;
    }
    for (std::size_t i = 0; i < inputs; ++i) {
        const ParsedValue parsed = ParseValue(invocation.values[i]);
        if (!parsed.ok) {
            Complain("value " + std::to_string(i + 1) + " \"" + invocation.values[i] + "\" " + parsed.problem);
            return false;
        }
        slots[i] = parsed.value;
    }
    return true;
}

}  // namespace

int RunOnceCommand(const Invocation& invocation) {
    std::int16_t code = 0;
    OpenedNetwork network(invocation.file, code);
    if (code != KORVID2_OK) return OpenFailure(invocation.file, code);

    Slots inputs{}, outputs{};
    if (!ParseValues(invocation, network.Inputs(), inputs)) return kExitBadValues;
    if ((code = network.Fire(inputs, outputs)) != KORVID2_OK) {
        Complain(invocation.file + ": " + FireFailure(code));
        return kExitOutputError;
    }
    if ((code = network.Close()) != KORVID2_OK) {
        Complain(invocation.file + ": " + korvid2::Message(code));
        return kExitOutputError;
    }
    std::string text;
    for (std::size_t i = 0; i < network.Outputs(); ++i) {
        AppendValue(text, outputs[i]);
        text += '\n';
    }
    WriteOut(text);
    return FinishOutput();
}

}  // namespace cli
