// SPDX-License-Identifier: MIT
#include "korvid2.h"

// Exits 0 only if CLOSENET, given KORVID2_NET_NOT_OPEN, returns 0.
int main(void) {
    int16_t number = KORVID2_NET_NOT_OPEN;
    return CLOSENET(&number) == 0 ? 0 : 1;
}
