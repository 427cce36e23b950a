// SPDX-License-Identifier: Apache-2.0
// A job's job-state-message is set once, when the job ends. PAPPL 1.3.1
// answers Get-Job-Attributes without taking the job's lock, and
// papplJobSetMessage frees the message before it: a client asking while a
// job changed its message read freed memory (a progress message a page did
// that). The first message frees nothing; pages are counted by
// job-impressions-completed instead.
#pragma once

#include <string>

#include <pappl/pappl.h>

namespace kzapp {

// Call at most once per job, as it ends.
void setJobEndMessage(pappl_job_t* job, const std::string& message);

}  // namespace kzapp
