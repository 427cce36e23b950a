// SPDX-License-Identifier: Apache-2.0
// Who may administer the application when it signs people in: PAPPL's
// authentication callback. PAPPL 1.3.1, given a PAM service of its own,
// asks every client for a password, printing included; here only the
// administrative requests (adding, changing and deleting printers, the
// system's settings, the web interface's forms) do: a member of the admin
// group, with the PAM service's password. Printing stays open to every
// client that may reach the printer, as a CUPS queue is by default.
#pragma once

#include <string>

#include <pappl/pappl.h>

namespace kzapp {

struct AdminAuth {
    std::string pamService;
    std::string adminGroup;
};

// Installs the callback on system; auth must outlive it.
void requireAdminSignIn(pappl_system_t* system, const AdminAuth* auth);

}  // namespace kzapp
