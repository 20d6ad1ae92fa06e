// SPDX-License-Identifier: MIT
// The library as a host sees it: loaded by file name, entry points found by
// name, and nothing exported but those entry points.
#include "igrp_model.hpp"
#include "library.hpp"
#include "velk/host.hpp"

#include <gtest/gtest.h>

#include <stdio.h>

#include <iterator>
#include <set>
#include <sstream>
#include <string>

namespace {

using igrp_abi::Library;

// The five entry points as written out in the loader, not taken from the
// build's export list, so that a name added to both the code and that list
// still fails.
const std::set<std::string> exported(std::begin(igrp_abi::entry_point_names),
                                     std::end(igrp_abi::entry_point_names));

TEST(Contract, LoadsByFileNameAndFindsEveryEntryPointByName)
{
    velk::Host host;
    Library lib(IGRP_LIBRARY_FILE);
    ASSERT_TRUE(lib.loaded()) << lib.error();
    for (const std::string &name : exported)
        EXPECT_NE(lib.symbol(name), nullptr) << name;
    EXPECT_EQ(lib.symbol("igrp_redist_route_map_convert"), nullptr)
        << "the per-process helper is internal";
}

TEST(Contract, EntryPointFoundByNameConvertsAndReturnsOne)
{
    velk::Host host;
    Library lib(IGRP_LIBRARY_FILE);
    ASSERT_TRUE(lib.loaded()) << lib.error();
    auto fn = reinterpret_cast<velk::ConvertFn>(lib.symbol("igrp_parameters_11_5_to_12_0_convert"));
    ASSERT_NE(fn, nullptr);

    using velk::Row;
    using velk::Value;
    velk::ObjectId r = host.add_object("r1", "igrp_router");
    host.attributes(r).set("IP Routing Parameters", igrp_model::one_row(Row()));
    host.attributes(r).set(
        "IGRP Parameters",
        igrp_model::igrp_parameters({igrp_model::process_row(Row().with(
            "Static", igrp_model::one_row(Row().with("Route Map", Value::symbol("rm-static")))))}));
    EXPECT_EQ(host.convert("igrp_parameters_11_5_to_12_0_convert", fn, r, r), 1);
    const velk::Value *v =
        host.lookup(r, igrp_model::routing_protocols_path(0) + ".Static.Route Map / Route Policy");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(*v, Value::symbol("rm-static"));
    EXPECT_TRUE(host.ledger().empty());
}

TEST(Contract, ExportsExactlyTheEntryPoints)
{
    const std::string cmd = std::string("nm -D --defined-only '") + IGRP_LIBRARY_FILE + "'";
    FILE *nm = popen(cmd.c_str(), "r");
    ASSERT_NE(nm, nullptr);
    std::set<std::string> defined;
    char line[1024];
    while (fgets(line, sizeof line, nm)) {
        std::istringstream fields(line);
        std::string address, type, name;
        if (fields >> address >> type >> name)
            defined.insert(name);
    }
    ASSERT_EQ(pclose(nm), 0) << cmd;
    EXPECT_EQ(defined, exported);
}

}  // namespace
