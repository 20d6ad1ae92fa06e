/* SPDX-License-Identifier: MIT */
/* c_fixture.h - the hand-built models, offered to a C caller: a host with
 * one fixture in it, the handles of its target and source, and what the
 * conversions left there. */
#ifndef IGRP_ABI_C_FIXTURE_H
#define IGRP_ABI_C_FIXTURE_H

#include "host_interface.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Starts a host holding the named fixture; 0 when there is no such one. */
int abi_c_begin(const char *fixture, Zel_Obj *target, Zel_Obj *source);
/* The text, symbol or integer (as decimal text) at path of the target
 * (source 0) or the source (source 1); NULL when there is none. */
const char *abi_c_text(int source, const char *path);
int abi_c_ledger_size(void);
/* Value handles issued and not yet destroyed. */
int abi_c_live_values(void);
int abi_c_warning_count(void);
const char *abi_c_warning(int index);
/* Ends the host and everything in it. */
void abi_c_end(void);

#ifdef __cplusplus
}
#endif

#endif /* IGRP_ABI_C_FIXTURE_H */
