// Where the tool's records come from, so that a message can name the one it is about.
#pragma once

#include <string>
#include <vector>

namespace korvan::cli {

// Each source's records are numbered from 1 within it, and from `first` over the whole run.
class Sources {
public:
    void Begin(std::string noun, std::string name, unsigned long long first);
    // The record numbered `record` over the whole run, as "line 3 of 'a.txt'".
    std::string Name(unsigned long long record) const;

private:
    struct Source {
        std::string noun, name;
        unsigned long long first;
    };
    std::vector<Source> list_;
};

}  // namespace korvan::cli
