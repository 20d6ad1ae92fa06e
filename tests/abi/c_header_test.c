/* SPDX-License-Identifier: MIT */
/* c_header_test.c - the library's headers compile as strict C11, and a C
 * caller hands its handles by value to each of the five entry points and
 * gets the conversions done. */
#include "host_interface.h"
#include "igrp_network_attr_conv.h"
#include "ip_protocol.h"

#include "c_fixture.h"

#include <stdio.h>
#include <string.h>

/* Runs three groups of checks in turn; each opens a fixture with abi_c_begin, calls conversions,
   reads the result back through the abi_c functions and closes the host with abi_c_end. CHECK adds
   to the two counters here and carries on after a failure, and main turns the totals into a
   summary and an exit status. */
static int checks, failures;

/* The condition is evaluated once, so calls with effects, such as abi_c_begin, can stand in it.
   The do-while makes the macro a single statement. */
#define CHECK(cond)                                                         \
    do {                                                                    \
        ++checks;                                                           \
        if (!(cond)) {                                                      \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                     \
        }                                                                   \
    } while (0)

/* Nonzero when the target's attribute at path reads want. */
static int target_reads(const char *path, const char *want)
{
    const char *got = abi_c_text(0, path);
    if (got && strcmp(got, want) == 0)
        return 1;
    fprintf(stderr, "%s: \"%s\", wanted \"%s\"\n", path, got ? got : "(nothing)", want);
    return 0;
}

/* The argument is turned into text, so it must be a literal number: OSPF(1) yields "Processes
   [1]". A row suffix joins on as an adjacent string literal. */
#define OSPF(process) "IGRP Parameters.Processes [" #process "].Process Parameters.Redistribution.Routing Protocols.OSPF"

static void route_maps(void)
{
    Zel_Obj target, source;
    CHECK(abi_c_begin("route_maps", &target, &source));
    CHECK(igrp_parameters_11_5_to_12_0_convert(target, source) == 1);
    CHECK(target_reads(OSPF(0) " [1].Route Map / Route Policy", "rm OSPF 1"));
    CHECK(abi_c_ledger_size() == 0);
    abi_c_end();
}

static void regrouping(void)
{
    Zel_Obj target, source;
    CHECK(abi_c_begin("regrouping", &target, &source));
    CHECK(igrp_params_convert_70_to_80(target, source) == 1);
    CHECK(target_reads("IGRP Parameters.Start Time", "constant (2.50)"));
    CHECK(target_reads("IGRP Parameters.Redistribution", "Enabled"));
    CHECK(abi_c_warning_count() == 0);
    CHECK(abi_c_ledger_size() == 0);
    abi_c_end();

    CHECK(abi_c_begin("regrouping_without_old_attributes", &target, &source));
    CHECK(igrp_params_convert_70_to_80(target, source) == 1);
    /* The source has none of the old attributes, which gives one warning for each of the eight.
       The target's name and model are empty, hence "(, )" in the text. */
    CHECK(abi_c_warning_count() == 8);
    CHECK(abi_c_warning(0) &&
          strcmp(abi_c_warning(0), "Object (, ) no longer has 'IGRP Start Time' attributes.") == 0);
    CHECK(abi_c_ledger_size() == 0);
    abi_c_end();
}

static void ospf_tags(void)
{
    Zel_Obj target, source, none = Zel_Obj_Invalid_Get();
    CHECK(abi_c_begin("ospf_tags", &target, &source));
    CHECK(igrp_redist_ospf_process_tag_convert(target, source) == 1);
    /* Source row 0 holds the symbol "0", and the target keeps its own tag. In process 1 the
       integer -5 arrives and reads as "-5". */
    CHECK(target_reads(OSPF(0) " [0].Process Tag", "keep-0"));
    CHECK(target_reads(OSPF(1) " [1].Process Tag", "-5"));
    CHECK(abi_c_ledger_size() == 0);
    abi_c_end();

    /* The routines on their own, on tables the caller read and owns. */
    CHECK(abi_c_begin("ospf_tags", &target, &source));
    Zel_Obj t = none, s = none, caller;
    CHECK(Zel_Obj_Attr_Get(target, OSPF(1), &t) == 1);
    CHECK(Zel_Obj_Attr_Get(source, OSPF(1), &s) == 1);
    /* Kept for the memcmp below: the routine gets t by address but must leave the handle itself
       unchanged. */
    caller = t;
    ip_protocol_ospf_process_tag_convert(NULL, s);
    ip_protocol_ospf_process_tag_convert(&t, s);
    CHECK(memcmp(&t, &caller, sizeof t) == 0);
    Zel_Obj_Attr_Set(target, OSPF(1), &t);
    /* Just t and s are live, so neither the routine nor writing the table back left a further
       handle behind. */
    CHECK(abi_c_live_values() == 2);
    ip_protocol_zel_handles_destroy(t, s);
    CHECK(abi_c_live_values() == 0);
    ip_protocol_zel_handles_destroy(none, none);
    CHECK(target_reads(OSPF(1) " [1].Process Tag", "-5"));
    CHECK(abi_c_ledger_size() == 0);
    abi_c_end();
}

int main(void)
{
    route_maps();
    regrouping();
    ospf_tags();
    printf("c_header_test: %d passed, %d failed\n", checks - failures, failures);
    /* Reduced to 0 or 1, because an exit status commonly keeps only eight bits and 256 failures
       would then read as success. */
    return failures != 0;
}
