// SPDX-License-Identifier: MIT
// korvid2 run FILE V1 ... Vn
#include <vector>

#include "exit_codes.h"
#include "korvid2.h"
#include "korvid2/quote.h"
#include "network_source.h"
#include "output.h"
#include "report.h"
#include "run_command.h"
#include "values.h"

namespace cli {

namespace {

using Values = std::vector<double>;

// Parses the values into `slots`; complains and returns false at the first bad one.
bool ParseValues(const Invocation& invocation, std::size_t inputs, Values& slots) {
    // The first operand is FILE. The command requires at least one operand, which keeps this
    // unsigned subtraction from wrapping.
    const std::size_t given = invocation.operands.size() - 1;
    // Comparing the counts first is what lets the loop below index both the operands and `slots`
    // up to `inputs`. A network of 3 inputs given 2 values ends here with "takes 3 input values, 2
    // given".
    if (given != inputs) {
        Complain(ShownName(invocation.File()) + " takes " + std::to_string(inputs) + " input value" +
                 (inputs == 1 ? "" : "s") + ", " + std::to_string(given) + " given");
        return false;
    }
    for (std::size_t i = 0; i < inputs; ++i) {
        const std::string& text = invocation.operands[i + 1];
        const ParsedValue parsed = ParseValue(text);
        if (!parsed.ok) {
            // Positions are counted from 1, leaving FILE out, and the problem text starts with its
            // verb, as in "value 2 ... is not a number".
            Complain("value " + std::to_string(i + 1) + " " + korvid2::Quote(text) + " " + parsed.problem);
            return false;
        }
        slots[i] = parsed.value;
    }
    return true;
}

}  // namespace

int RunOnce(const Invocation& invocation, const korvid2::detail::RunModel& model) {
    const korvid2::Network& network = *model.network;
    // Both vectors get their full size now, since ParseValues assigns by index and RunRows is
    // handed bare pointers.
    Values inputs(network.inputs), outputs(network.Outputs());
    if (!ParseValues(invocation, network.inputs, inputs)) return kExitBadValues;
    // A block of a single row, through the same call that the batch run uses for many.
    const korvid2::detail::RunOutcome ran =
        korvid2::detail::RunRows(model, 1, inputs.data(), inputs.size(), outputs.data(), outputs.size());
    if (ran.code != KORVID2_OK) {
        Complain(ShownName(invocation.File()) + ": " + FireFailure(ran.code));
        return kExitOutputError;
    }
    // Built only after the run succeeded, so a failing run leaves no partial result on standard
    // output.
    std::string text;
    for (std::size_t i = 0; i < network.Outputs(); ++i) {
        AppendValue(text, outputs[i]);
        text += '\n';
    }
    WriteOut(text);
    return FinishOutput();
}

}  // namespace cli
