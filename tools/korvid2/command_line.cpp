#include "command_line.h"

#include <optional>

namespace cli {

namespace {

ParseOutcome Fail(std::string error) { return {false, {}, std::move(error)}; }

ParseOutcome Succeed(Invocation invocation) { return {true, std::move(invocation), {}}; }

ParseOutcome Succeed(Command command) {
    Invocation invocation;
    invocation.command = command;
    return Succeed(std::move(invocation));
}

std::optional<Command> CommandNamed(std::string_view name) {
    if (name == "info") return Command::Info;
    if (name == "check") return Command::Check;
    if (name == "run") return Command::Run;
    return std::nullopt;
}

bool IsOption(std::string_view arg) { return arg.size() > 1 && arg[0] == '-'; }

}  // namespace

ParseOutcome ParseCommandLine(std::span<const std::string_view> args) {
    if (args.empty()) return Fail("missing command");
    const std::string_view first = args[0];
    if (first == "--help" || first == "-h") return Succeed(Command::Help);
    if (first == "--version") return Succeed(Command::Version);
    if (IsOption(first)) return Fail("unrecognized option '" + std::string(first) + "'");
    const std::optional<Command> command = CommandNamed(first);
    if (!command) return Fail("unknown command '" + std::string(first) + "'");

    Invocation invocation;
    invocation.command = *command;
    std::size_t i = 1;
    for (; i < args.size() && IsOption(args[i]); ++i) {
        const std::string_view option = args[i];
        if (option == "--") {
            ++i;
            break;
        }
        if (option == "--help" || option == "-h") return Succeed(Command::Help);
        if (option == "--version") return Succeed(Command::Version);
        if (option == "--header" && *command == Command::Run) {
            invocation.header = true;
            continue;
        }
        return Fail("unrecognized option '" + std::string(option) + "' for '" + std::string(first) + "'");
    }
    if (i == args.size()) return Fail("missing FILE after '" + std::string(first) + "'");
    invocation.file = args[i++];
    for (; i < args.size(); ++i) invocation.values.emplace_back(args[i]);

    if (*command != Command::Run && !invocation.values.empty()) {
        return Fail("unexpected argument '" + invocation.values.front() + "' after FILE");
    }
    if (invocation.header && !invocation.values.empty()) {
        return Fail("'--header' is for a batch run from standard input, not with values on the command line");
    }
    return Succeed(std::move(invocation));
}

}  // namespace cli
