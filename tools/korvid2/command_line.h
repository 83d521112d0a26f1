// The korvid2 command line:
//   korvid2 --help | --version
//   korvid2 info [--] FILE
//   korvid2 check [--] FILE
//   korvid2 run [--] FILE V1 ... Vn
//   korvid2 run [--header] [--] FILE  < inputs.csv
// Options stand between the command and FILE; everything after FILE is an
// input value, so negative values need no "--".
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

enum class Command { Help, Version, Info, Check, Run };

struct Invocation {
    Command command = Command::Help;
    bool header = false;               // run from stdin: skip a header line, write one
    std::string file;
    std::vector<std::string> values;   // run: the input values; empty means a batch from stdin
};

struct ParseOutcome {
    bool ok = false;
    Invocation invocation;  // when ok
    std::string error;      // when !ok: what was wrong, for a usage message
};

// `args` are the arguments after the program name.
ParseOutcome ParseCommandLine(std::span<const std::string_view> args);

}  // namespace cli
