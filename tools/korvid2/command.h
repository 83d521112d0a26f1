// SPDX-License-Identifier: MIT
// A command of the tool (info, check, run, ...): its name, its help, its
// options and the function that carries it out. Each command defines one
// CommandSpec in its own file; command_table.cpp lists them, and the
// command line, the help texts and main() take everything from there.
#pragma once

#include <cstddef>
#include <limits>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

struct OptionSpec {
    std::string_view name;        // "--header"
    std::string_view short_name;  // "-o", or empty
    std::string_view argument;    // empty for a flag; else its name in the help ("FILE"),
                                  // given as --name=VALUE, --name VALUE or -o VALUE
    std::string_view help;        // its description, lines after the first indented
};

struct CommandSpec;

// What the command line asked a command to do.
struct Invocation {
    const CommandSpec* command = nullptr;
    std::map<std::string, std::string, std::less<>> options;  // by long name; "" for a flag
    std::vector<std::string> operands;                         // FILE and what follows it

    bool Has(std::string_view option) const { return options.find(option) != options.end(); }
    // The option's value, or `fallback` when it was not given.
    std::string_view Value(std::string_view option, std::string_view fallback = {}) const;
    const std::string& File() const { return operands.front(); }
};

struct CommandSpec {
    std::string_view name;
    // The forms of the command after "korvid2 ", one a line, such as
    // "run [--header] FILE < INPUTS.csv".
    std::string_view synopsis;
    std::string_view summary;      // one line, for the list of commands
    std::string_view description;  // the command's own --help, between usage and options
    std::span<const OptionSpec> options;
    // How many operands it takes; options stand before the first one.
    std::size_t min_operands = 1;
    std::size_t max_operands = 1;
    // What is wrong with a parsed invocation beyond the counts (empty when
    // nothing is); may be null.
    std::string (*check)(const Invocation&) = nullptr;
    // Carries the command out; returns the exit status.
    int (*run)(const Invocation&) = nullptr;
};

inline constexpr std::size_t kAnyNumber = std::numeric_limits<std::size_t>::max();

inline std::string_view Invocation::Value(std::string_view option, std::string_view fallback) const {
    const auto found = options.find(option);
    return found == options.end() ? fallback : std::string_view(found->second);
}

}  // namespace cli
