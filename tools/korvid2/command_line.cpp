// SPDX-License-Identifier: MIT
#include "command_line.h"

#include <optional>

#include "command_table.h"
#include "korvid2/quote.h"

namespace cli {

namespace {

using korvid2::Quote;

// Turns the argument list into a ParseOutcome: an action with its Invocation, or an error text
// with the command it concerns. ParseCommandLine first settles the global options and finds the
// command, then hands each leading option to TakeOption, which checks it against that command's
// OptionSpec list and stores it. The rest become operands, whose count is checked before the
// command's own check function runs. The first problem found ends the parse. Both parser and
// TakeOption advance the same index, which is how an option's separate value gets skipped.
ParseOutcome Fail(std::string error, const CommandSpec* context) {
    ParseOutcome outcome;
    outcome.error = std::move(error);
    outcome.context = context;
    return outcome;
}

ParseOutcome Succeed(Action action, Invocation invocation = {}) {
    ParseOutcome outcome;
    outcome.ok = true;
    outcome.action = action;
    outcome.invocation = std::move(invocation);
    return outcome;
}

// A lone "-" is not an option, so it can stand as an operand, as for standard input in convert.
bool IsOption(std::string_view arg) { return arg.size() > 1 && arg[0] == '-'; }

const OptionSpec* FindOption(const CommandSpec& command, std::string_view name) {
    for (const OptionSpec& option : command.options) {
        // The empty test keeps an option without a short form from matching an empty name.
        if (option.name == name || (!option.short_name.empty() && option.short_name == name)) return &option;
    }
    return nullptr;
}

// Reads the option at args[i] (and its value, which may be the next
// argument) into the invocation; returns an error text, empty when fine.
std::string TakeOption(std::span<const std::string_view> args, std::size_t& i, Invocation& invocation) {
    // The caller must have set invocation.command already.
    const CommandSpec& command = *invocation.command;
    std::string_view arg = args[i];
    std::optional<std::string_view> attached;  // --name=VALUE
    if (arg.starts_with("--")) {
        // Only the first "=" splits: "--name=a=b" gives the name "--name" and the value "a=b".
        // Short options are not split, so "-o=x" is looked up whole and not found under "-o".
        if (const std::size_t equals = arg.find('='); equals != std::string_view::npos) {
            attached = arg.substr(equals + 1);
            arg = arg.substr(0, equals);
        }
    }
    const OptionSpec* option = FindOption(command, arg);
    if (option == nullptr) {
        return "unrecognized option " + Quote(arg) + " for " + Quote(command.name);
    }
    if (option->argument.empty()) {
        // `attached` is an optional so that "--flag=" with nothing after the sign is still refused
        // as a value.
        if (attached) return "option " + Quote(option->name) + " takes no value";
        invocation.options[std::string(option->name)] = "";
        return {};
    }
    if (!attached) {
        if (i + 1 == args.size()) return "option " + Quote(option->name) + " needs a value";
        // Moves the caller's index onto the value, and the caller's loop then steps past it. The
        // value is taken as it is, even if it begins with "-".
        attached = args[++i];
    }
    // Stored under the long name even when the short one was given, since Has() and Value() look
    // options up by it. If an option is repeated, the last value wins.
    invocation.options[std::string(option->name)] = std::string(*attached);
    return {};
}

}  // namespace

ParseOutcome ParseCommandLine(std::span<const std::string_view> args) { return ParseCommandLine(args, Commands()); }

ParseOutcome ParseCommandLine(std::span<const std::string_view> args, std::span<const CommandSpec* const> commands) {
    if (args.empty()) return Fail("missing command", nullptr);
    const std::string_view first = args[0];
    if (first == "--help" || first == "-h") return Succeed(Action::Help);
    if (first == "--version") return Succeed(Action::Version);
    if (IsOption(first)) return Fail("unrecognized option " + Quote(first), nullptr);
    const CommandSpec* command = nullptr;
    for (const CommandSpec* known : commands) {
        if (known->name == first) command = known;
    }
    if (command == nullptr) return Fail("unknown command " + Quote(first), nullptr);

    Invocation invocation;
    invocation.command = command;
    std::size_t i = 1;
    // Options are recognized only before the first operand. In "run net.def -1 -h" both "-1" and
    // "-h" are operands, which lets negative numbers be passed as inputs.
    for (; i < args.size() && IsOption(args[i]); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--") {
            // Steps over the "--" itself, so that it does not become an operand.
            ++i;
            break;
        }
        // The invocation goes along so that the help can be about this command; for the global
        // --help its command is null. An error in an earlier option is reported before this is
        // reached.
        if (arg == "--help" || arg == "-h") return Succeed(Action::Help, std::move(invocation));
        if (arg == "--version") return Succeed(Action::Version);
        if (std::string error = TakeOption(args, i, invocation); !error.empty()) return Fail(error, command);
    }
    for (; i < args.size(); ++i) invocation.operands.emplace_back(args[i]);

    const std::size_t count = invocation.operands.size();
    if (count < command->min_operands) {
        return Fail(count == 0 ? "missing FILE after " + Quote(command->name)
                               : "missing an argument after " + Quote(invocation.operands.back()),
                    command);
    }
    if (count > command->max_operands) {
        // The index max_operands is that of the first surplus operand: with a maximum of 1, "a b
        // c" names "b".
        return Fail("unexpected argument " + Quote(invocation.operands[command->max_operands]), command);
    }
    // Runs after the counts, so a check function can rely on having at least min_operands
    // operands.
    if (command->check != nullptr) {
        if (std::string error = command->check(invocation); !error.empty()) return Fail(error, command);
    }
    return Succeed(Action::RunCommand, std::move(invocation));
}

}  // namespace cli
