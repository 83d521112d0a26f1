// SPDX-License-Identifier: MIT
// Trains and writes the sample networks:
//   train_samples DATA_DIR DRIVE_C_DIR APP_DIR
// netfile1..4.def and netfile10.net go to DRIVE_C_DIR, netfile5..8.def to APP_DIR.
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <fstream>
#include <string>
#include <vector>

#include "def_writer.h"
#include "fann_net_sample.h"
#include "hand_made.h"
#include "trained.h"

namespace {

// Builds the sample networks, writes them to two directories and prints how well the trained ones
// fit. Run builds all the .def networks before it writes the first file, so a failure while
// building leaves the disk untouched. WriteFannSample then trains and saves its own file. An
// exception on the way reaches main, which prints it and returns 1.
void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes the buffer, so a late write error shows in the check below, which also
    // catches a failed open.
    out.close();
    if (!out) throw std::runtime_error(path + ": cannot write");
}

int Run(const std::string& data_dir, const std::string& drive_c_dir, const std::string& app_dir) {
    samples::TrainingReport diabetes, malignancy, diabetes_linear;
    // The order matters: the first four entries go to drive_c_dir and the rest to app_dir. The
    // reports are filled in while this list is built.
    const std::vector<samples::SampleNetwork> networks = {
        samples::MeanNetwork(),
        samples::DiabetesNetwork(data_dir, diabetes),
        samples::MalignancyNetwork(data_dir, malignancy),
        samples::SoftmaxShareNetwork(),
        samples::CelsiusNetwork(),
        samples::MaximumNetwork(),
        samples::DiabetesLinearNetwork(data_dir, diabetes_linear),
        samples::MeanAbsoluteNetwork(),
    };
    for (std::size_t i = 0; i < networks.size(); ++i) {
        const std::string& dir = i < 4 ? drive_c_dir : app_dir;
        const std::string path = dir + "/" + networks[i].file_name;
        // DefText runs before WriteFile opens the path, so if it throws, a file already there is
        // not truncated.
        WriteFile(path, samples::DefText(networks[i]));
        std::printf("wrote %s\n", path.c_str());
    }
    const std::string fann_path = drive_c_dir + "/netfile10.net";
    const std::string fann_report = samples::WriteFannSample(data_dir, fann_path);
    std::printf("wrote %s\n", fann_path.c_str());
    std::printf("netfile2.def: %s\nnetfile3.def: %s\nnetfile7.def: %s\nnetfile10.net: %s\n", diabetes.text.c_str(),
                malignancy.text.c_str(), diabetes_linear.text.c_str(), fann_report.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // argv[0] is counted too, so three arguments make 4.
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s DATA_DIR DRIVE_C_DIR APP_DIR\n", argv[0]);
        return 2;
    }
    try {
        return Run(argv[1], argv[2], argv[3]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "train_samples: %s\n", e.what());
        return 1;
    }
}
