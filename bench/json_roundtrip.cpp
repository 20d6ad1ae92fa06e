// SPDX-License-Identifier: MIT
// json_roundtrip - reads a JSON file, parses it and writes it out again
// with the JSON library alone, in the layout model files use (two-space
// indent).  The floor that the converter tool's end-to-end time is
// compared with.
//   json_roundtrip IN OUT
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: json_roundtrip IN OUT\n");
        return 1;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "json_roundtrip: cannot read %s\n", argv[1]);
        return 1;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();
    // Member order kept, as the tool keeps it.
    const nlohmann::ordered_json doc = nlohmann::ordered_json::parse(text);
    const std::string out = doc.dump(2) + "\n";
    std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
    file.close();
    if (!file) {
        std::fprintf(stderr, "json_roundtrip: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
