// SPDX-License-Identifier: MIT
// generate.cpp - writes igrp-convert's bash completion from its template,
// with the option lists taken from the tool's option table, so that the
// completion offers exactly the options the tool has.
//   igrp_completion_generate TEMPLATE OUTPUT
// @OPTIONS@: every option as it is offered ("--name", "--name=" when its
// value is optional and so must follow an "=", "-x");
// @VALUED@: the options that take the next word as their value, joined by
// '|' for a bash case pattern;
// @LAYOUTS@: the layouts a model file may record, oldest first.
#include "layouts.hpp"
#include "options.hpp"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char **argv)
{
    using igrp::options::Option;
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s TEMPLATE OUTPUT\n", argv[0]);
        return 1;
    }
    std::string options, valued;
    const auto add = [](std::string &list, const std::string &word, const char *sep) {
        list += (list.empty() ? "" : sep) + word;
    };
    for (std::size_t i = 0; i < igrp::options::table_size; ++i) {
        const Option &e = igrp::options::table[i];
        const std::string name = std::string("--") + e.name;
        if (e.letter)
            add(options, std::string("-") + e.letter, " ");
        add(options, e.value == Option::optional ? name + "=" : name, " ");
        if (e.value == Option::required) {
            if (e.letter)
                add(valued, std::string("-") + e.letter, "|");
            add(valued, name, "|");
        }
    }
    std::ifstream in(argv[1]);
    std::stringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    if (!in || s.empty()) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 1;
    }
    std::string layouts;
    for (const igrp::layouts::Layout &l : igrp::layouts::table)
        add(layouts, l.name, " ");
    for (const auto &[key, value] : {std::pair<std::string, std::string>{"@OPTIONS@", options},
                                     {"@VALUED@", valued}, {"@LAYOUTS@", layouts}}) {
        const std::size_t at = s.find(key);
        if (at == std::string::npos) {
            std::fprintf(stderr, "%s: %s has no %s\n", argv[0], argv[1], key.c_str());
            return 1;
        }
        s.replace(at, key.size(), value);
    }
    std::ofstream out(argv[2], std::ios::binary);
    out << s;
    out.close();
    return out ? 0 : 1;
}
