// SPDX-License-Identifier: MIT
/* Saves networks with FANN's float build, whose files hold float weights
 * and steepness in the same text form:
 *   korvid2_fann_float_writer DIR SEED
 * writes DIR/float_standard.net, DIR/float_sparse.net, DIR/float_shortcut.net. */
#include <floatfann.h>
#include <stdio.h>
#include <stdlib.h>

// Gives each neuron after the input layer a function and a steepness from 0.1 to about 2.1, then
// draws the weights. The function number is (l * 7 + n) % 18, so neighbours differ: layer 2 starts
// at 14 and its fifth neuron wraps round to 0. The sizes array limits a network to 16 layers.
static void Randomise(struct fann *ann, unsigned seed) {
    unsigned sizes[16];
    unsigned layers = fann_get_num_layers(ann);
    fann_get_layer_array(ann, sizes);
    srand(seed);
    for (unsigned l = 1; l < layers; ++l) {
        for (unsigned n = 0; n < sizes[l]; ++n) {
            fann_set_activation_function(ann, (enum fann_activationfunc_enum)((l * 7 + n) % 18), (int)l, (int)n);
            fann_set_activation_steepness(ann, 0.1f + (float)(rand() % 1000) / 500.0f, (int)l, (int)n);
        }
    }
    fann_randomize_weights(ann, -1.5f, 1.5f);
}

// Takes over the network and destroys it after saving, so a creation call can be passed in
// directly; a failed creation (NULL) counts as a failure.
static int Save(struct fann *ann, const char *dir, const char *name, unsigned seed) {
    char path[4096];
    if (ann == NULL) return 1;
    Randomise(ann, seed);
    snprintf(path, sizeof path, "%s/%s", dir, name);
    int failed = fann_save(ann, path) != 0;
    fann_destroy(ann);
    return failed;
}

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s DIR SEED\n", argv[0]);
        return 2;
    }
    unsigned seed = (unsigned)strtoul(argv[2], NULL, 10);
    int failed = Save(fann_create_standard(4, 5, 7, 6, 3), argv[1], "float_standard.net", seed);
    // With |= a failed save does not stop the later ones, and the program exits with 1 if any of
    // them failed.
    failed |= Save(fann_create_sparse(0.4f, 3, 6, 9, 2), argv[1], "float_sparse.net", seed + 1);
    failed |= Save(fann_create_shortcut(3, 4, 5, 2), argv[1], "float_shortcut.net", seed + 2);
    return failed;
}
