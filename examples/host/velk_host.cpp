// SPDX-License-Identifier: MIT
// velk_host.cpp - a host built on the in-memory host (velkobj, velkmsg) and
// its C++ API.
//
// It builds a router of layout 7.0 in memory, loads the conversion library
// by file name, converts the router to layout 8.0, and prints the new
// "Start Time", the warnings and the ledger of the calling contract.
//
//   c++ -std=c++17 -o velk_host velk_host.cpp $(pkg-config --cflags --libs igrp_velk) -ldl
//   ./velk_host [LIBRARY]      (default: libigrp_network_attr_conv.so.0)
#include "velk/host.hpp"
#include "velk/model.hpp"

#include <dlfcn.h>

#include <cstdio>

int main(int argc, char **argv)
{
    using velk::Row;
    using velk::Table;
    using velk::Value;

    const char *file = argc > 1 ? argv[1] : "libigrp_network_attr_conv.so.0";
    void *lib = dlopen(file, RTLD_NOW);
    if (!lib) {
        std::fprintf(stderr, "velk_host: %s\n", dlerror());
        return 1;
    }
    auto convert = reinterpret_cast<velk::ConvertFn>(dlsym(lib, "igrp_params_convert_70_to_80"));
    if (!convert) {
        std::fprintf(stderr, "velk_host: %s\n", dlerror());
        return 1;
    }

    velk::Host host;
    const velk::ObjectId r1 = host.add_object("r1", "igrp_router");
    Row &attributes = host.attributes(r1);
    attributes.set("IGRP Start Time", Value::real(30.0));
    attributes.set("IGRP Parameters",
                   Value::table(Table().add(
                       Row()
                           .with("Redistribution", Value::symbol("Disabled"))
                           .with("Start Time", Value::text("uniform (0, 10)"))
                           .with("Timers", Value::table(Table().add(Row())))
                           .with("Interface Information", Value::table(Table().add(Row()))))));

    host.convert("igrp_params_convert_70_to_80", convert, r1, r1);

    const Value *start = host.lookup(r1, "IGRP Parameters [0].Start Time");
    std::printf("Start Time: %s\n", start ? start->as_string().c_str() : "(none)");
    for (const std::string &w : host.warnings())
        std::printf("warning: %s\n", w.c_str());
    std::printf("ledger entries: %zu\n", host.ledger().size());
    const bool ok = host.ledger().empty();
    dlclose(lib);
    return ok ? 0 : 1;
}
