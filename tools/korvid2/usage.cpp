#include "usage.h"

#ifndef KORVID2_TOOL_VERSION
#error "KORVID2_TOOL_VERSION must be defined by the build"
#endif

namespace cli {

std::string HelpText() {
    return R"(Usage: korvid2 info FILE
  or:  korvid2 check FILE
  or:  korvid2 run FILE VALUE...
  or:  korvid2 run [--header] FILE < INPUTS.csv > OUTPUTS.csv
Inspect, check and run Korvid 2 network definition files (.def).

Commands:
  info FILE         show the inputs, outputs, layers (size, activation),
                      scaling and names of the network in FILE
  check FILE        print nothing and exit with status 0 when FILE is a valid
                      network; otherwise print its first error as
                      FILE:LINE:COL: message (FILE: message when the error has
                      no place in the text) and exit with status 1
  run FILE VALUE... run the network once on its input values (exactly as many
                      as it has inputs) and print each output on a line
  run FILE          batch run: read one sample per line from standard input,
                      comma-separated values, and write one line of
                      comma-separated outputs per sample; lines holding only
                      blanks are skipped; the first bad line stops the run
                      (the outputs of the lines before it are kept)

Options (between the command and FILE):
  --header          batch run: the first input line is a header; skip it and
                      write the output names as the first output line
  --                end of options
  -h, --help        display this help and exit
      --version     output version information and exit

FILE is a host path (nets/a.def, /opt/nets/a.def) or a DOS name
(c:\temp\tvantor\netfile1.def, \opt\nets\a.def); drive C: is the runtime's
own drive_c directory, Z: the host's root, and any drive X: the directory in
the environment variable KORVID2_DRIVE_X.
Values after FILE are always values, so negative numbers need no "--".
Numbers are read and written with "." as decimal point, whatever the locale;
outputs are written as the shortest text that reads back to the same double.

Exit status:
  0  success
  1  the network file cannot be opened or is not a valid network
  2  usage error (unknown command or option, missing FILE, ...)
  3  bad input values (wrong number of values, a value that is not a finite
       number, a bad line in a batch run)
  4  reading the input or writing the output failed, or the runtime failed
       while running the network (such as an output that overflowed)
)";
}

std::string VersionText() {
    return "korvid2 (Vantor) " KORVID2_TOOL_VERSION "\n"
           "Command-line tool for the Korvid 2 network runtime.\n";
}

}  // namespace cli
