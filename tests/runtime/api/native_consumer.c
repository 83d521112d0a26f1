/* SPDX-License-Identifier: MIT */
/* A C program on the native calls, as a user would write one: it writes a
 * 784-128-10 network, opens it in double and in float32, runs 10000 rows
 * in one call each, reads what the network is and what a failure says.
 * Exits 0 when everything holds, else prints what did not. */
#include <korvid2.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { INPUTS = 784, HIDDEN = 128, OUTPUTS = 10, ROWS = 10000 };

static int failures = 0;

static void check(int ok, const char *what) {
    if (!ok) {
        fprintf(stderr, "native_consumer: %s (last error: %s)\n", what, korvid2_last_error());
        ++failures;
    }
}

/* Weights i / 1000 - j / 2000 and so on: a fixed network, no randomness. */
static int write_network(const char *path) {
    FILE *f = fopen(path, "w");
    if (!f) return 0;
    fprintf(f, "KORVID2-DEF 1\ninputs %d\nlayer %d tanh\n weights", INPUTS, HIDDEN);
    for (int i = 0; i < HIDDEN; ++i) {
        for (int j = 0; j < INPUTS; ++j) fprintf(f, " %g", ((i * 7 + j * 3) % 11 - 5) / 400.0);
    }
    fprintf(f, "\n biases");
    for (int i = 0; i < HIDDEN; ++i) fprintf(f, " %g", (i % 5) / 10.0);
    fprintf(f, "\nlayer %d softmax\n weights", OUTPUTS);
    for (int i = 0; i < OUTPUTS; ++i) {
        for (int j = 0; j < HIDDEN; ++j) fprintf(f, " %g", ((i + j) % 7 - 3) / 10.0);
    }
    fprintf(f, "\n biases");
    for (int i = 0; i < OUTPUTS; ++i) fprintf(f, " 0");
    fprintf(f, "\nend\n");
    return fclose(f) == 0;
}

int main(int argc, char **argv) {
    if (argc != 2) return 2;
    char path[4096];
    snprintf(path, sizeof path, "%s/mnist.def", argv[1]);
    check(write_network(path), "the network could not be written");

    korvid2_net *net = NULL, *fast = NULL;
    check(korvid2_open(path, 0, &net) == KORVID2_OK, "korvid2_open");
    check(korvid2_open(path, KORVID2_FLOAT32, &fast) == KORVID2_OK, "korvid2_open with KORVID2_FLOAT32");
    if (!net || !fast) return 1;
    check(korvid2_inputs(net) == INPUTS && korvid2_outputs(net) == OUTPUTS, "inputs and outputs");
    korvid2_layer_info info;
    check(korvid2_layers(net) == 2 && korvid2_layer(net, 1, &info) == KORVID2_OK && info.neurons == OUTPUTS &&
              info.inputs == HIDDEN && strcmp(info.activation, "softmax") == 0,
          "korvid2_layer");

    double *in = malloc(sizeof(double) * ROWS * INPUTS), *out = malloc(sizeof(double) * ROWS * OUTPUTS);
    float *in_f = malloc(sizeof(float) * ROWS * INPUTS), *out_f = malloc(sizeof(float) * ROWS * OUTPUTS);
    if (!in || !out || !in_f || !out_f) return 1;
    for (size_t k = 0; k < (size_t)ROWS * INPUTS; ++k) in_f[k] = (float)(in[k] = (double)(k % 255) / 255.0);
    check(korvid2_run(net, ROWS, in, INPUTS, out, OUTPUTS) == KORVID2_OK, "korvid2_run of 10000 rows");
    check(korvid2_run_float(fast, ROWS, in_f, INPUTS, out_f, OUTPUTS) == KORVID2_OK,
          "korvid2_run_float of 10000 rows");
    double worst = 0, total = 0;
    for (size_t k = 0; k < (size_t)ROWS * OUTPUTS; ++k) {
        worst = fmax(worst, fabs(out[k] - out_f[k]));
        total += out[k];
    }
    check(fabs(total - ROWS) < 1e-6, "softmax rows sum to 1");
    check(worst < 1e-5, "float32 within 1e-5 of double");

    /* A NaN in row 4321: the rows before it are written, the text names it. */
    for (size_t k = 0; k < (size_t)ROWS * OUTPUTS; ++k) out[k] = -1;
    in[4321 * INPUTS + 5] = NAN;
    check(korvid2_run(net, ROWS, in, INPUTS, out, OUTPUTS) == KORVID2_E_NOT_FINITE, "a NaN input fails");
    check(strstr(korvid2_last_error(), "row 4321") != NULL, "the failing row is named");
    check(out[4320 * OUTPUTS] != -1 && out[4321 * OUTPUTS] == -1, "rows before written, none from it on");

    /* The classic calls refuse it, saying what to use. */
    int16_t number, n_in, n_out;
    check(OPENNET(path, &number, &n_in, &n_out) == KORVID2_E_TOO_MANY_IO, "OPENNET refuses 784 inputs");
    check(strstr(korvid2_last_error(), "korvid2_open") != NULL, "OPENNET's text names korvid2_open");

    korvid2_close(net);
    korvid2_close(fast);
    korvid2_close(NULL);
    free(in);
    free(out);
    free(in_f);
    free(out_f);
    if (failures == 0) printf("native_consumer: %d rows in double and float32\n", ROWS);
    return failures == 0 ? 0 : 1;
}
