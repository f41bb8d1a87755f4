// A main for a fuzz target (fuzz/<target>.cpp) without libFuzzer: runs the target's own checks,
// which compare the core with references written beside it, on every file named, or on every
// file in a directory named. libFuzzer and the sanitizers come with clang for this machine's
// CPU only; with this driver the same checks run on other CPUs under emulation
// (scripts/test-core-cross). A failed check aborts; the input that failed is named on stderr.
#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// The path of the input being run, for the abort handler (which may only call write()).
std::string current;

extern "C" void name_the_input(int) {
    constexpr char lead[] = "fuzz_replay: a check failed on ";
    [[maybe_unused]] const auto a = write(2, lead, sizeof lead - 1);
    [[maybe_unused]] const auto b = write(2, current.data(), current.size());
    [[maybe_unused]] const auto c = write(2, "\n", 1);
    std::signal(SIGABRT, SIG_DFL);
    std::raise(SIGABRT);
}

void replay(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(file), {}};
    current = path.string();
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGABRT, name_the_input);
    std::size_t count = 0;
    for (int i = 1; i < argc; ++i) {
        std::vector<std::filesystem::path> paths;
        if (std::filesystem::is_directory(argv[i])) {
            for (const auto& entry : std::filesystem::directory_iterator(argv[i])) {
                if (entry.is_regular_file()) {
                    paths.push_back(entry.path());
                }
            }
            std::sort(paths.begin(), paths.end());
        } else {
            paths.emplace_back(argv[i]);
        }
        for (const auto& path : paths) {
            replay(path);
            ++count;
        }
    }
    std::printf("%zu inputs passed\n", count);
    return 0;
}
