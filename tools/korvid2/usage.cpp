// SPDX-License-Identifier: MIT
#include "usage.h"

#include "command_table.h"

#ifndef KORVID2_TOOL_VERSION
#error "KORVID2_TOOL_VERSION must be defined by the build"
#endif

namespace cli {

namespace {

// Counted from 0, so a description starts after 22 characters. HelpEntry pads the left part to
// this width and Indented brings the following lines to it.
constexpr std::size_t kHelpColumn = 22;  // where option and command descriptions begin

// A raw string, because in an ordinary literal the "\t" of the DOS paths would turn into a tab. It
// ends with a newline, which both help texts count on when they append to it.
constexpr const char* kFileText = R"(FILE is a host path (nets/a.def, /opt/nets/a.def) or a DOS name
(c:\temp\tvantor\netfile1.def, \opt\nets\a.def); drive C: is the runtime's
own drive_c directory, Z: the host's root, and any drive X: the directory in
the environment variable KORVID2_DRIVE_X. FILE - is standard input.
)";

// Written by hand rather than built from the codes that the commands return, so a change to those
// has to be repeated here. Only HelpText prints it; a command's own help points there.
constexpr const char* kExitText = R"(Exit status:
  0  success
  1  the network file cannot be opened or is not a valid network
  2  usage error (unknown command or option, missing FILE, ...)
  3  bad input values (wrong number of values, a value that is not a finite
     number, a bad line in a batch run)
  4  reading the input or writing the output failed, or the runtime failed
     while running the network (such as an output that overflowed)
)";

// `text` with every line after the first indented to the help column.
std::string Indented(std::string_view text) {
    std::string out;
    for (const char c : text) {
        out += c;
        // The padding follows every newline, even a last one, so a description should not end with
        // a newline: HelpEntry adds that itself, and the next entry would start after stray
        // spaces.
        if (c == '\n') out.append(kHelpColumn, ' ');
    }
    return out;
}

// Every line of `text` indented by `by` spaces (blank lines left blank).
std::string IndentedBlock(std::string_view text, std::size_t by) {
    std::string out;
    bool line_start = true;
    for (const char c : text) {
        // Padding waits for the first character of a line that is not a newline, so blank lines
        // gain no trailing spaces and nothing follows a final newline.
        if (line_start && c != '\n') out.append(by, ' ');
        out += c;
        line_start = c == '\n';
    }
    return out;
}

// "  left" padded to the help column (or on a line of its own when too
// long), then the description.
std::string HelpEntry(const std::string& left, std::string_view description) {
    std::string line = "  " + left;
    // The 1 keeps at least one space before the description. A `left` of 19 characters makes a
    // line of 21 and gets one space; with 20 the line is 22 long and the description moves to the
    // next line.
    if (line.size() + 1 > kHelpColumn) {
        line += '\n';
        line.append(kHelpColumn, ' ');
    } else {
        line.append(kHelpColumn - line.size(), ' ');
    }
    return line + Indented(description) + '\n';
}

std::string OptionEntry(const OptionSpec& option) {
    // Four spaces stand in for a missing "-h, ", so that long names line up. "--header" gives a
    // `left` of 12 characters, a line of 14 with the margin, and 8 spaces up to the help column.
    std::string left = option.short_name.empty() ? "    " : std::string(option.short_name) + ", ";
    left += option.name;
    if (!option.argument.empty()) left.append("=").append(option.argument);
    return HelpEntry(left, option.help);
}

// "Usage: korvid2 A\n  or:  korvid2 B\n" for the forms, one a line.
std::string UsageLines(std::string_view forms, bool first_line) {
    std::string out;
    while (!forms.empty()) {
        const std::size_t end = forms.find('\n');
        // Both prefixes are 15 characters long, so the forms align. Without a newline `end` is
        // npos, and substr then takes all that is left.
        out += (first_line ? "Usage: korvid2 " : "  or:  korvid2 ") + std::string(forms.substr(0, end)) + '\n';
        first_line = false;
        // Emptying the view after the last form ends the loop; a newline at the very end would add
        // no empty usage line.
        forms = end == std::string_view::npos ? std::string_view{} : forms.substr(end + 1);
    }
    return out;
}

constexpr const char* kHelpOptionText = "display this help and exit";

}  // namespace

std::string HelpText() {
    std::string out;
    // Stays true for the first command only, so that one "Usage:" heads the forms of all commands
    // and the rest get "or:".
    bool first = true;
    for (const CommandSpec* command : Commands()) {
        out += UsageLines(command->synopsis, first);
        first = false;
    }
    out += UsageLines("COMMAND --help", false);
    out += "Inspect, check, run and convert network files (.def, FANN's .net, ONNX).\n\nCommands:\n";
    for (const CommandSpec* command : Commands()) out += HelpEntry(std::string(command->name), command->summary);
    out += "\nOptions:\n";
    out += HelpEntry("-h, --help", "display this help and exit; after a command, that\ncommand's help");
    out += HelpEntry("    --version", "output version information and exit");
    out += '\n';
    out += kFileText;
    // Each command in full, as its own help has it, so that this help (and
    // the manual page made from it) says everything.
    out += "\nThe commands in full:\n";
    for (const CommandSpec* command : Commands()) {
        // Splits the forms as UsageLines does, but without its "Usage:" and "or:" prefixes, which
        // would be out of place under this heading.
        std::string_view forms = command->synopsis;
        while (!forms.empty()) {
            const std::size_t end = forms.find('\n');
            out += "  korvid2 " + std::string(forms.substr(0, end)) + '\n';
            forms = end == std::string_view::npos ? std::string_view{} : forms.substr(end + 1);
        }
        out += IndentedBlock(command->description, 6);
        // HelpEntry already puts two spaces before an option, so four more bring it to the 6 of
        // the description above. Its help text moves along, from column 22 to 26.
        for (const OptionSpec& option : command->options) out += IndentedBlock(OptionEntry(option), 4);
    }
    out += '\n';
    out += kExitText;
    return out;
}

std::string ShortUsageText() {
    std::string out = "Usage: korvid2 COMMAND [OPTION]... FILE [VALUE]...\n\nCommands:\n";
    for (const CommandSpec* command : Commands()) out += HelpEntry(std::string(command->name), command->summary);
    // The null pointer asks for the hint about the tool's own help, not a command's.
    return out + "\n" + TryHelpText(nullptr);
}

std::string CommandHelpText(const CommandSpec& command) {
    std::string out = UsageLines(command.synopsis, true);
    out += command.description;
    out += "\nOptions:\n";
    for (const OptionSpec& option : command.options) out += OptionEntry(option);
    // Not in any command's option table, so these two entries are added by hand; the four spaces
    // match what OptionEntry gives an option without a short name.
    out += HelpEntry("    --", "end of options");
    out += HelpEntry("-h, --help", kHelpOptionText);
    out += '\n';
    out += kFileText;
    out += "\nThe exit statuses are listed in 'korvid2 --help'.\n";
    return out;
}

std::string VersionText() {
    // The macro has to expand to a string literal, since it is joined to its neighbours at compile
    // time.
    return "korvid2 (Vantor) " KORVID2_TOOL_VERSION "\n"
           "Copyright (c) 2026 The Vantor developers\n"
           "License MIT: <https://spdx.org/licenses/MIT.html>.\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}

std::string TryHelpText(const CommandSpec* command) {
    // The name brings its own trailing space, so a null command gives "korvid2 --help" without a
    // double space, and run gives "korvid2 run --help".
    const std::string name = command == nullptr ? "" : std::string(command->name) + " ";
    return "Try 'korvid2 " + name + "--help' for more information.\n";
}

}  // namespace cli
