// SPDX-License-Identifier: MIT
#include "pool_workers.h"

#include <dirent.h>

#include <fstream>
#include <string>

namespace korvid2::test {

// Counts the threads of this process whose comm file holds exactly korvid2-worker. A thread that
// ends during the walk leaves no readable comm and is passed over; without /proc the result is 0.
std::size_t WorkersNow() {
    std::size_t count = 0;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(tasks)) {
            if (entry->d_name[0] == '.') continue;
            std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
            std::string name;
            if (std::getline(comm, name) && name == "korvid2-worker") ++count;
        }
        ::closedir(tasks);
    }
    return count;
}

}  // namespace korvid2::test
