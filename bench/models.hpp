// SPDX-License-Identifier: MIT
// models.hpp - router models for the benchmarks, one shape per conversion,
// with a size factor that multiplies the number of rows the conversion
// works through.
#ifndef IGRP_BENCH_MODELS_HPP
#define IGRP_BENCH_MODELS_HPP

#include "velk/host.hpp"
#include "velk/model.hpp"

#include <string>
#include <vector>

namespace bench {

// A conversion and the model it is measured on.
struct Case {
    std::string name;   // short name used in benchmark names and reports
    std::string entry;  // the library's entry point
    // Adds a target and a source router to host, sized by scale.
    void (*build)(velk::Host &host, int scale, velk::ObjectId &target,
                  velk::ObjectId &source);
    // The rows the conversion works through at scale 1.
    int base_rows;
};

// route_policy: every list of every IGRP process gets 1x, 4x, 16x the
// instances.  params_70_80: the "Interface Information" table grows.
// ospf_process_tag: the OSPF redistribution table of every process grows.
const std::vector<Case> &cases();

// A router that each of the three conversions has work in, at the size of
// a router in use (two processes, a few instances per list, eight
// interfaces): the stuff of the model files the converter tool is timed
// on.  It converts in place: the old 7.0 attributes sit beside the 8.0
// ones.  seed varies the texts and tags from router to router.
velk::ObjectId add_full_router(velk::Host &host, const std::string &name, int seed);

}  // namespace bench

#endif  // IGRP_BENCH_MODELS_HPP
