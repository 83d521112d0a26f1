// SPDX-License-Identifier: MIT
// korvid2: inspect, check and run network definition files from the shell.
#include <cstdio>
#include <exception>
#include <new>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "exit_codes.h"
#include "output.h"
#include "report.h"
#include "usage.h"

namespace {

int Dispatch(const cli::ParseOutcome& parsed) {
    switch (parsed.action) {
        case cli::Action::Help: {
            // No command here means that help was asked for the tool as a whole.
            const cli::CommandSpec* command = parsed.invocation.command;
            cli::WriteOut(command == nullptr ? cli::HelpText() : cli::CommandHelpText(*command));
            return cli::FinishOutput();
        }
        case cli::Action::Version: cli::WriteOut(cli::VersionText()); return cli::FinishOutput();
        // The pointer is followed unchecked, so a successful parse with this action must have set
        // it. The command's return value becomes the exit status.
        case cli::Action::RunCommand: return parsed.invocation.command->run(parsed.invocation);
    }
    // Every action above returns, so this is reached only by a value that the switch does not
    // list.
    return cli::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    // Skips the program name. The views point into argv, which outlives them.
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    try {
        if (args.empty()) {
            const std::string usage = cli::ShortUsageText();
            // Usage shown because of a mistake goes to stderr, so a pipe reading stdout gets
            // nothing; help that was asked for goes through WriteOut instead.
            std::fwrite(usage.data(), 1, usage.size(), stderr);
            return cli::kExitUsage;
        }
        const cli::ParseOutcome parsed = cli::ParseCommandLine(args);
        if (!parsed.ok) {
            cli::Complain(parsed.error);
            const std::string hint = cli::TryHelpText(parsed.context);
            std::fwrite(hint.data(), 1, hint.size(), stderr);
            return cli::kExitUsage;
        }
        return Dispatch(parsed);
    } catch (const std::bad_alloc&) {
        cli::Complain("out of memory");
    } catch (const std::exception& e) {
        cli::Complain(e.what());
    }
    // Only the two handlers lead here, since each path through the try block returns.
    return cli::kExitOutputError;
}
