// Replays one input file through the BSON fuzz target.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

// Reads each file named on the command line whole, in binary, and passes its bytes to the linked
// target in order; without arguments nothing runs.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::ifstream f(argv[i], std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  return 0;
}
