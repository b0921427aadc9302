// The table of values that every suite checks, tests/vectors.tsv, as the C++ tests read it: the
// path comes from the build (KORVAN_VECTORS). Texts stay UTF-8 here; the tool takes them as they
// are and the library's tests convert them.
#pragma once

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvan::vectors {

struct Vector {
    std::string function;  // entext, detext or getpass
    unsigned codePage;
    std::string input, output;
    int line;  // in the file, for failure messages
};

// Every case of the table. A line that is not a case throws, so that a typing error in the table
// is a failure and not a case skipped.
inline std::vector<Vector> Read(const std::string& path = KORVAN_VECTORS) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::vector<Vector> cases;
    bool header = true;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields(1);
        for (char c : line) {
            if (c == '\t')
                fields.emplace_back();
            else
                fields.back() += c;
        }
        const auto bad = [&](const char* why) {
            return std::runtime_error(path + ":" + std::to_string(number) + ": " + why);
        };
        if (fields.size() != 4) throw bad("not four fields");
        if (header) {
            if (fields[0] != "function" || fields[1] != "codepage") throw bad("not the header");
            header = false;
            continue;
        }
        if (fields[0] != "entext" && fields[0] != "detext" && fields[0] != "getpass") throw bad("unknown function");
        if (fields[1].empty() || fields[1].size() > 5 || fields[1].find_first_not_of("0123456789") != std::string::npos)
            throw bad("not a code page number");
        cases.push_back({fields[0], static_cast<unsigned>(std::stoul(fields[1])), fields[2], fields[3], number});
    }
    if (cases.empty()) throw std::runtime_error(path + ": no cases");
    return cases;
}

}  // namespace korvan::vectors
