// SPDX-License-Identifier: Apache-2.0
#include "job_message.h"

namespace kzapp {

void setJobEndMessage(pappl_job_t* job, const std::string& message)
{
    // The "%s" format keeps percent signs in the message literal.
    papplJobSetMessage(job, "%s", message.c_str());
}

}  // namespace kzapp
