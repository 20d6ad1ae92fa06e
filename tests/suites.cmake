# SPDX-License-Identifier: MIT
# The behaviour suites: one test program per area of the conversions and
# of the in-memory host, with its sources (in tests/).  The Linux build
# (tests/CMakeLists.txt) and the Windows build (tests/windows/) both build
# every one of them from this list.
set(IGRP_BEHAVIOUR_SUITES route_policy_test params_regroup_test ospf_process_tag_test host_test)
set(IGRP_SUITE_route_policy_test route_policy_test.cpp route_policy_calls_test.cpp)
set(IGRP_SUITE_params_regroup_test params_regroup_test.cpp params_regroup_calls_test.cpp)
set(IGRP_SUITE_ospf_process_tag_test ospf_process_tag_test.cpp ospf_process_tag_calls_test.cpp)
set(IGRP_SUITE_host_test host_test.cpp)
# The cases of a suite that run threads (a --gtest_filter pattern), labelled
# "threads" for the thread sanitizer's run.
set(IGRP_THREADS_host_test "HostStackTest.*:NamePoolTest.ThreadsShareThePool")
