// Writes the front end's generated contract module to the path given, leaving the file untouched
// when it already holds the same text so that nothing downstream rebuilds.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "contract_ts/contract_ts.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vorlik-contract-ts <output.ts>\n");
    return 2;
  }
  const std::string text = vorlik::tools::contract_ts();
  std::ifstream current(argv[1], std::ios::binary);
  const std::string existing{std::istreambuf_iterator<char>(current), {}};
  if (current && existing == text) return 0;
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    std::fprintf(stderr, "vorlik-contract-ts: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
