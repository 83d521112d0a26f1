// korvid2: inspect, check and run network definition files from the shell.
#include <cstdio>
#include <exception>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "console.h"
#include "exit_codes.h"
#include "usage.h"

namespace {

int Dispatch(const cli::Invocation& invocation) {
    switch (invocation.command) {
    case cli::Command::Help: cli::WriteOut(cli::HelpText()); return cli::FinishOutput();
    case cli::Command::Version: cli::WriteOut(cli::VersionText()); return cli::FinishOutput();
    case cli::Command::Info: return cli::InfoCommand(invocation);
    case cli::Command::Check: return cli::CheckCommand(invocation);
    case cli::Command::Run:
        return invocation.values.empty() ? cli::RunBatchCommand(invocation) : cli::RunOnceCommand(invocation);
    }
    return cli::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const cli::ParseOutcome parsed = cli::ParseCommandLine(args);
    if (!parsed.ok) {
        cli::Complain(parsed.error);
        std::fputs("Try 'korvid2 --help' for more information.\n", stderr);
        return cli::kExitUsage;
    }
    try {
        return Dispatch(parsed.invocation);
    } catch (const std::bad_alloc&) {
        cli::Complain("out of memory");
    } catch (const std::exception& e) {
        cli::Complain(e.what());
    }
    return cli::kExitOutputError;
}
