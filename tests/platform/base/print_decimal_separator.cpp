// Prints the decimal separator that InitFormatSettings takes from the
// environment's locale. The system locale is read once per process, so each
// locale is tried in a process of its own.
#include <cstdio>

#include "platform/format_settings.h"

int main() {
    InitFormatSettings();
    std::printf("%c\n", DecimalSeparator());
    return 0;
}
