// What a file of checks starts from, one header a subject: the group list,
// the outcomes and findings, the rig and its stops, where two lists of host
// calls part, values as a report tells them, the settings block, the host
// conditions a check sets, and random choices.
#pragma once

#include "host/checks/block_settings.h"
#include "host/checks/calls_parting.h"
#include "host/checks/groups.h"
#include "host/checks/outcomes.h"
#include "host/checks/random_pick.h"
#include "host/checks/report_text.h"
#include "host/checks/rig.h"
#include "host/checks/suite.h"
#include "host/testhost/process_settings.h"
