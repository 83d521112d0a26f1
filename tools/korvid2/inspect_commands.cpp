// info and check, and the error report shared with run.
#include <cstdint>

#include "commands.h"
#include "console.h"
#include "exit_codes.h"
#include "info.h"
#include "korvid2.h"
#include "korvid2/messages.h"
#include "network_file.h"

namespace cli {

int InfoCommand(const Invocation& invocation) {
    const korvid2::ReadResult result = ReadNetworkNamed(invocation.file);
    if (!result) {
        Complain(ErrorText(invocation.file, result.Error()));
        return kExitNetworkError;
    }
    WriteOut(InfoText(invocation.file, result.Value()));
    return FinishOutput();  // a failed write shows here: stdout's error flag sticks
}

int CheckCommand(const Invocation& invocation) {
    const korvid2::ReadResult result = ReadNetworkNamed(invocation.file);
    if (result) return kExitOk;
    // The report is the command's output, so it goes to stdout, not stderr.
    WriteOut(ErrorText(invocation.file, result.Error()) + "\n");
    return FinishOutput() == kExitOk ? kExitNetworkError : kExitOutputError;
}

int OpenFailure(const std::string& file, std::int16_t code) {
    const korvid2::ReadResult result = ReadNetworkNamed(file);
    if (!result && result.Error().code == code) {
        Complain(ErrorText(file, result.Error()));
    } else {
        // The file changed between the two reads, or the table is full.
        Complain(file + ": " + korvid2::Message(code));
    }
    return kExitNetworkError;
}

std::string FireFailure(std::int16_t code) {
    if (code == KORVID2_E_NOT_FINITE) return "an output is not a finite number (the computation overflowed)";
    return korvid2::Message(code);
}

int FinishOutput() {
    if (FlushOut()) return kExitOk;
    Complain("cannot write the output");
    return kExitOutputError;
}

}  // namespace cli
