// SPDX-License-Identifier: Apache-2.0
// A demo main filter: prints what kzprefilter handed over, its argument
// vector and the head of the spool file, instead of printing the job.

#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char* argv[])
{
    std::cout << "main filter received " << argc << " arguments:\n";
    for (int i = 0; i < argc; ++i)
        std::cout << "  argv[" << i << "] = " << argv[i] << "\n";

    std::ifstream spool(argv[argc - 1], std::ios::binary);
    if (!spool) {
        std::cerr << "ERROR: demo main filter can not open " << argv[argc - 1] << "\n";
        return 1;
    }
    std::string line;
    int shown = 0;
    std::cout << "spool file, first lines:\n";
    while (shown < 8 && std::getline(spool, line)) {
        std::cout << "  | " << line << "\n";
        ++shown;
    }
    spool.clear();
    spool.seekg(0, std::ios::end);
    std::cout << "spool file size: " << spool.tellg() << " bytes\n";
    return 0;
}
