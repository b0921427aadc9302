// The table of values that every suite checks, tests/vectors.tsv, as the C++ tests read it: the
// path comes from the build (KORVAN_VECTORS). Texts stay UTF-8 here; the tool takes them as they
// are and the library's tests convert them.
#pragma once

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvan::vectors {

inline std::runtime_error Bad(const std::string& path, int line, const char* why) {
    return std::runtime_error(path + ":" + std::to_string(line) + ": " + why);
}

struct Vector {
    std::string function;  // entext, detext or getpass
    unsigned codePage;
    std::string input, output;
    int line;  // in the file, for failure messages
};

// The rows of a table of four tab-separated fields after its header, which begins with `first` and
// `second`, each with its line number; comments and empty lines skipped. A line that is not a row
// throws, so that a typing error in a table is a failure and not a case skipped.
struct Row {
    std::vector<std::string> fields;
    int line;
};
inline std::vector<Row> Rows(const std::string& path, const char* first, const char* second) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::vector<Row> rows;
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
        if (fields.size() != 4) throw Bad(path, number, "not four fields");
        if (header) {
            if (fields[0] != first || fields[1] != second) throw Bad(path, number, "not the header");
            header = false;
            continue;
        }
        rows.push_back({fields, number});
    }
    if (rows.empty()) throw std::runtime_error(path + ": no cases");
    return rows;
}

inline bool IsNumber(const std::string& s) {
    return !s.empty() && s.size() <= 5 && s.find_first_not_of("0123456789") == std::string::npos;
}

// Every case of the table.
inline std::vector<Vector> Read(const std::string& path = KORVAN_VECTORS) {
    std::vector<Vector> cases;
    for (const auto& [f, number] : Rows(path, "function", "codepage")) {
        if (f[0] != "entext" && f[0] != "detext" && f[0] != "getpass") throw Bad(path, number, "unknown function");
        if (!IsNumber(f[1])) throw Bad(path, number, "not a code page number");
        cases.push_back({f[0], static_cast<unsigned>(std::stoul(f[1])), f[2], f[3], number});
    }
    return cases;
}

// A case of tests/strict.tsv: the strict decode of `input` is `decoded`, or fails with `problem`.
struct StrictCase {
    unsigned codePage;
    std::string input, decoded, problem;
    int line;
};

// Every case of the strict table (KORVAN_STRICT), its input's escapes read.
inline std::vector<StrictCase> ReadStrict(const std::string& path) {
    std::vector<StrictCase> cases;
    for (const auto& [f, number] : Rows(path, "codepage", "input")) {
        if (!IsNumber(f[0])) throw Bad(path, number, "not a code page number");
        std::string input;
        for (std::size_t i = 0; i < f[1].size(); ++i) {
            if (f[1][i] != '\\') {
                input += f[1][i];
                continue;
            }
            const char e = ++i < f[1].size() ? f[1][i] : '?';
            if (e == 'r') input += '\r';
            else if (e == 'n') input += '\n';
            else if (e == 't') input += '\t';
            else if (e == '\\') input += '\\';
            else throw Bad(path, number, "unknown escape");
        }
        if (!f[2].empty() && !f[3].empty()) throw Bad(path, number, "both a decoded text and a problem");
        cases.push_back({static_cast<unsigned>(std::stoul(f[0])), input, f[2], f[3], number});
    }
    return cases;
}

}  // namespace korvan::vectors
