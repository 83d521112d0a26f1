// SPDX-License-Identifier: MIT
/*
 * Runs each network named on the command line once (all inputs 0) through
 * whichever libkorvid2.so the dynamic loader found, as a program built
 * against an installed tree would. Prints the library's file first, then
 * one line per network; exits 1 as soon as a call fails.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>

#include "korvid2.h"

int main(int argc, char **argv) {
    Dl_info info;
    void *open_net = dlsym(RTLD_DEFAULT, "OPENNET");
    if (!open_net || !dladdr(open_net, &info) || !info.dli_fname) {
        fprintf(stderr, "OPENNET not found in any loaded library\n");
        return 1;
    }
    printf("library %s\n", info.dli_fname);

    for (int i = 1; i < argc; ++i) {
        int16_t net = KORVID2_NET_NOT_OPEN, inputs = 0, outputs = 0;
        double in[KORVID2_SLOTS] = {0}, out[KORVID2_SLOTS] = {0};
        int16_t result = OPENNET(argv[i], &net, &inputs, &outputs);
        if (result != 0) {
            printf("%s: OPENNET returned %d (%s)\n", argv[i], result, korvid2_message(result));
            return 1;
        }
        result = FIRENET(&net, in, out);
        int16_t closed = CLOSENET(&net);
        if (result != 0 || closed != 0) {
            printf("%s: FIRENET returned %d, CLOSENET %d\n", argv[i], result, closed);
            return 1;
        }
        printf("%s: %d inputs, %d outputs, first output %.17g\n", argv[i], inputs, outputs, out[0]);
    }
    return 0;
}
