// SPDX-License-Identifier: MIT
/*
 * params_regroup.cpp - layout 7.0 to 8.0 of the IGRP router model.
 *
 * Layout 7.0 kept eight IGRP settings as separate attributes of the node;
 * 8.0 holds them in the compound "IGRP Parameters": three in its first
 * row, four in the first row of that row's "Timers" table and one in every
 * row of that row's "Interface Information" table.  This copies each of them
 * from the source to its new place in the target's "IGRP Parameters",
 * switches "Redistribution" to "Enabled" and writes "IGRP Parameters" back
 * to the target.  The old attributes stay, so a second call copies them
 * again and repeats the warnings.  Every old attribute that the source no longer has is
 * reported through Zel_Msg_Warning, with the target's name and model; a
 * target without "IGRP Parameters" is reported once and left as it is.
 *
 * Each table value read here ("IGRP Parameters", "Timers", "Interface
 * Information") is a copy owned by the call: it is destroyed exactly once
 * on every path once its read has succeeded, and a handle that was never
 * read is never handed to the host.
 *
 * The host loads the library by file name and calls the entry point
 * igrp_params_convert_70_to_80(target, source), at the bottom.
 */
#include "igrp_network_attr_conv.h"

#include <stdio.h>

namespace {

/* Where an old attribute lands in the target's "IGRP Parameters". */
enum Place {
    first_row,       /* its first row */
    timers_row,      /* the first row of that row's "Timers" */
    interface_rows,  /* every row of that row's "Interface Information" */
};

/* How the value gets there. */
enum Transfer {
    copy,              /* Zel_Obj_Attr_Set_From_Obj_Attr, any type */
    real_as_constant,  /* read as a real, set as the text "constant (%.2f)" */
};

struct OldAttribute {
    const char *old_name;  /* separate attribute of the source */
    const char *new_name;  /* attribute of the row it is copied to */
    Place place;
    Transfer transfer;
    const char *warning;   /* sent when the source lacks old_name */
};

/* In the order the copies are made and their warnings sent.  The warning
 * texts are the host's own, spelling included: hosts and scripts match on
 * them.  So "IGRP Update Stop TIme", with its capital I, is deliberate: it
 * is the text hosts know, while the attribute read is "IGRP Update Stop
 * Time". */
const OldAttribute old_attributes[] = {
    {"IGRP Start Time",       "Start Time",      first_row,      real_as_constant,
     "Object (%s, %s) no longer has 'IGRP Start Time' attributes."},
    {"IGRP Update Stop Time", "Stop Time",       first_row,      copy,
     "Object (%s, %s) no longer has 'IGRP Update Stop TIme' attributes."},
    {"IGRP Metric Variance",  "Variance",        first_row,      copy,
     "Object (%s, %s) no longer has 'IGRP Metric Variance' attributes."},
    {"IGRP Hold-time Period", "Holddown Value",  timers_row,     copy,
     "Object (%s, %s) no longer has 'IGRP Hold-time Period' attributes."},
    {"IGRP Invalid Timer",    "Timeout Value",   timers_row,     copy,
     "Object (%s, %s) no longer has 'IGRP Invalid Timer' attributes."},
    {"IGRP Update Interval",  "Update Interval", timers_row,     copy,
     "Object (%s, %s) no longer has 'IGRP Update Interval' attributes."},
    {"IGRP Flush Timer",      "Flush Value",     timers_row,     copy,
     "Object (%s, %s) no longer has 'IGRP Flush Timer' attributes."},
    {"IGRP Process Mode",     "Silent Mode",     interface_rows, copy,
     "Object (%s, %s) no longer has 'IGRP Process Mode' attributes."},
};

const char no_igrp_warning[] = "Object (%s, %s) no longer has IGRP attributes.";

constexpr int row_kind = 31;          /* child kind of the rows of all three tables */
constexpr int name_size = 512;        /* "name" and "model", as the host writes them */
constexpr int warning_size = 512;
constexpr int start_time_size = 256;

/* The target's name and model, for the warnings. */
struct Identity {
    char name[name_size];
    char model[name_size];
};

/* Sends one warning: format has a "%s" for the name, then one for the
 * model, and the text is cut to fit its buffer. */
void igrp_params_warn(const Identity &who, const char *format)
{
    char text[warning_size];

    snprintf(text, sizeof text, format, who.name, who.model);
    Zel_Msg_Warning(0, text, 0, 0);
}

/* Sets the start time, read from the source as a real, as the text
 * "constant (%.2f)"; a read that fails sets nothing. */
void igrp_params_set_constant(Zel_Obj row, const OldAttribute &m, Zel_Obj source)
{
    double value = 0.0;
    char text[start_time_size];

    if (Zel_Obj_Attr_Get(source, m.old_name, &value) != 1)
        return;
    snprintf(text, sizeof text, "constant (%.2f)", value);
    Zel_Obj_Attr_Set(row, m.new_name, text);
}

/* Makes the copies into one row, first row or timers row.  The warnings of
 * the place's old attributes that the source lacks are sent whether or not
 * there is a row: without one (have_row false) nothing is copied and row
 * is not used. */
void igrp_params_copy_into_row(Zel_Obj row, bool have_row, Place place,
                               Zel_Obj source, const Identity &who)
{
    for (const OldAttribute &m : old_attributes) {
        if (m.place != place)
            continue;
        if (!Zel_Obj_Attr_Exists(source, m.old_name)) {
            igrp_params_warn(who, m.warning);
            continue;
        }
        if (!have_row)
            continue;
        if (m.transfer == real_as_constant)
            igrp_params_set_constant(row, m, source);
        else
            Zel_Obj_Attr_Set_From_Obj_Attr(row, m.new_name, source, m.old_name);
    }
}

/* Copies one old attribute into every valid row of the first row's
 * "Interface Information" and writes the table back to the first row.  A
 * table that cannot be read, or whose count cannot be read, is left as it
 * is on the target's side. */
void igrp_params_copy_into_interfaces(Zel_Obj first, const OldAttribute &m,
                                      Zel_Obj source)
{
    Zel_Obj interfaces = Zel_Obj_Invalid_Get();
    int count = 0;

    if (Zel_Obj_Attr_Get(first, "Interface Information", &interfaces) != 1)
        return;
    if (Zel_Obj_Attr_Get(interfaces, "count", &count) != 1) {
        Zel_Obj_Destroy(interfaces);
        return;
    }
    for (int i = 0; i < count; ++i) {
        Zel_Obj row = Zel_Topo_Child_Get(interfaces, row_kind, i);
        if (!Zel_Obj_Invalid(row))
            Zel_Obj_Attr_Set_From_Obj_Attr(row, m.new_name, source, m.old_name);
    }
    Zel_Obj_Attr_Set(first, "Interface Information", &interfaces);
    Zel_Obj_Destroy(interfaces);
}

}  // namespace

/* The rules' steps in their order: identity, "IGRP Parameters" and its
 * first row, "Redistribution", the first row's copies, the timers, the
 * interfaces, the write back.  It runs a little over 60 lines because the
 * table values it reads ("IGRP Parameters", "Timers") are released on
 * every way out, which stays visible in one function. */
extern "C" IGRP_API int igrp_params_convert_70_to_80(Zel_Obj target, Zel_Obj source)
{
    Identity who;
    Zel_Obj params = Zel_Obj_Invalid_Get();
    Zel_Obj timers = Zel_Obj_Invalid_Get();
    Zel_Obj timers_first = Zel_Obj_Invalid_Get();
    bool have_timers = false;

    who.name[0] = '\0';
    who.model[0] = '\0';
    Zel_Obj_Attr_Get(target, "name", who.name);
    Zel_Obj_Attr_Get(target, "model", who.model);

    if (!Zel_Obj_Attr_Exists(target, "IGRP Parameters")) {
        igrp_params_warn(who, no_igrp_warning);
        return 1;
    }
    if (Zel_Obj_Attr_Get(target, "IGRP Parameters", &params) != 1)
        return 1;
    Zel_Obj first = Zel_Topo_Child_Get(params, row_kind, 0);
    if (Zel_Obj_Invalid(first)) {
        Zel_Obj_Destroy(params);
        return 1;
    }

    /* A name asked of params is looked up in its first row. */
    if (Zel_Obj_Attr_Exists(params, "Redistribution"))
        Zel_Obj_Attr_Symbol_Set(params, "Redistribution", "Enabled");

    igrp_params_copy_into_row(first, true, first_row, source, who);

    /* The rules ask for "IGRP Parameters" again before the timers,
     * although it was found above; the call is kept so that a host sees
     * the calls in the order the rules make them. */
    if (Zel_Obj_Attr_Exists(target, "IGRP Parameters")
        && Zel_Obj_Attr_Exists(params, "Timers")) {
        if (Zel_Obj_Attr_Get(first, "Timers", &timers) != 1) {
            Zel_Obj_Destroy(params);
            return 1;
        }
        have_timers = true;
        timers_first = Zel_Topo_Child_Get(timers, row_kind, 0);
    }
    igrp_params_copy_into_row(timers_first, have_timers, timers_row, source, who);
    if (have_timers) {
        /* Written to params, which lands in its first row's "Timers". */
        Zel_Obj_Attr_Set(params, "Timers", &timers);
        Zel_Obj_Destroy(timers);
    }

    for (const OldAttribute &m : old_attributes) {
        if (m.place != interface_rows)
            continue;
        if (Zel_Obj_Attr_Exists(source, m.old_name))
            igrp_params_copy_into_interfaces(first, m, source);
        else
            igrp_params_warn(who, m.warning);
    }

    Zel_Obj_Attr_Set(target, "IGRP Parameters", &params);
    Zel_Obj_Destroy(params);
    return 1;
}
