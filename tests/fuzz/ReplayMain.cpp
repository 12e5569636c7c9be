// SPDX-License-Identifier: MIT
// Runs the fuzz target once on each file given, or on each file in each folder given, so
// that the seed corpus and any input a fuzzing run has saved are checked by every build,
// with or without libFuzzer.
#include <errno.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

int RunFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        fprintf(stderr, "%s: cannot read %s\n", program_invocation_short_name, path.c_str());
        return 1;
    }
    std::vector<uint8_t> data(std::istreambuf_iterator<char>(in), {});
    LLVMFuzzerTestOneInput(data.data(), data.size());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    int failures = 0;
    int inputs = 0;
    for (int i = 1; i < argc; i++) {
        std::error_code error;
        if (std::filesystem::is_directory(argv[i], error)) {
            for (const auto& entry : std::filesystem::directory_iterator(argv[i])) {
                if (entry.is_regular_file()) {
                    failures += RunFile(entry.path());
                    inputs++;
                }
            }
        } else {
            failures += RunFile(argv[i]);
            inputs++;
        }
    }
    printf("%s: %d inputs, %d unreadable\n", program_invocation_short_name, inputs, failures);
    return failures == 0 && inputs > 0 ? 0 : 1;
}
