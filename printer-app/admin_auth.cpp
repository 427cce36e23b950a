// SPDX-License-Identifier: Apache-2.0
#include "admin_auth.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include <grp.h>
#include <pwd.h>
#include <security/pam_appl.h>

namespace kzapp {
namespace {

// Lets administrative requests through only after a Basic sign-in that PAM accepts and whose user
// belongs to the admin group. requireAdminSignIn registers authorize with PAPPL; authorize decodes
// the header into a Credentials, passwordAccepted hands that to PAM through converse, and memberOf
// then looks the user up in the system's groups. Credentials holds bare pointers into the caller's
// buffer, which must stay unchanged until both checks are done.
struct Credentials {
    const char* user;
    const char* password;
};

// Answers PAM's prompts: the name for echoed ones, the password for the others.
int converse(int count, const pam_message** messages, pam_response** responses, void* data)
{
    const auto* credentials = static_cast<const Credentials*>(data);
    // PAM frees the array and its strings with free, hence calloc and strdup. Zeroed entries leave
    // a null reply for messages that are not prompts.
    auto* replies = static_cast<pam_response*>(std::calloc(static_cast<size_t>(count), sizeof(pam_response)));
    if (!replies)
        return PAM_BUF_ERR;
    for (int i = 0; i < count; ++i) {
        if (messages[i]->msg_style == PAM_PROMPT_ECHO_ON)
            replies[i].resp = strdup(credentials->user);
        else if (messages[i]->msg_style == PAM_PROMPT_ECHO_OFF)
            replies[i].resp = strdup(credentials->password);
    }
    *responses = replies;
    return PAM_SUCCESS;
}

// A correct password is not enough: the account check after it can still refuse, for example when
// the account has expired. An empty password is refused by flag.
bool passwordAccepted(const std::string& service, const Credentials& credentials)
{
    pam_conv conversation{converse, const_cast<Credentials*>(&credentials)};
    pam_handle_t* handle = nullptr;
    int status = pam_start(service.c_str(), credentials.user, &conversation, &handle);
    if (status == PAM_SUCCESS)
        status = pam_authenticate(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
    if (status == PAM_SUCCESS)
        status = pam_acct_mgmt(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
    // pam_end takes the last status, so that modules can tell success from failure as they clean
    // up.
    if (handle)
        pam_end(handle, status);
    return status == PAM_SUCCESS;
}

// Compares group numbers, not names. The primary group counts too, as getgrouplist includes the
// one passed to it. An unknown user or group gives false.
bool memberOf(const char* user, const std::string& groupName)
{
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwnam_r(user, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return false;
    group groupEntry{};
    group* groupFound = nullptr;
    std::vector<char> groupBuffer(65536);
    if (getgrnam_r(groupName.c_str(), &groupEntry, groupBuffer.data(), groupBuffer.size(), &groupFound) != 0
        || !groupFound)
        return false;
    int count = 256;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    // A negative result means the list was too short, and count then holds the size needed: for
    // 300 groups the first call fails, the list grows from 256 to 300 and the second call fills
    // it.
    if (getgrouplist(user, found->pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<size_t>(count));
        if (getgrouplist(user, found->pw_gid, groups.data(), &count) < 0)
            return false;
    }
    for (int i = 0; i < count; ++i)
        if (groups[static_cast<size_t>(i)] == groupFound->gr_gid)
            return true;
    return false;
}

// HTTP_STATUS_CONTINUE lets the request go on; any other status refuses it.
http_status_t authorize(pappl_client_t* client, const char* group, gid_t, void* data)
{
    const auto* auth = static_cast<const AdminAuth*>(data);
    if (!group || auth->adminGroup != group)
        return HTTP_STATUS_CONTINUE;  // not an administrative request
    const char* header = httpGetField(papplClientGetHTTP(client), HTTP_FIELD_AUTHORIZATION);
    if (!header || std::strncmp(header, "Basic ", 6) != 0)
        return HTTP_STATUS_UNAUTHORIZED;
    char decoded[1024];
    // Holds the buffer's size going in and the decoded length coming out.
    int length = sizeof decoded;
    httpDecode64_2(decoded, &length, header + 6);
    // The first colon separates the two, so "ann:a:b" is user "ann" with password "a:b".
    char* password = std::strchr(decoded, ':');
    if (!password)
        return HTTP_STATUS_BAD_REQUEST;
    *password++ = '\0';
    const Credentials credentials{decoded, password};
    // Group membership is looked up only once the password has been accepted; both failures get
    // the same answer, so the client cannot tell which it was.
    const bool accepted = passwordAccepted(auth->pamService, credentials) && memberOf(decoded, auth->adminGroup);
    std::memset(decoded, 0, sizeof decoded);
    if (!accepted) {
        papplLogClient(client, PAPPL_LOGLEVEL_WARN, "An administrative request was refused: wrong sign-in.");
        return HTTP_STATUS_UNAUTHORIZED;
    }
    return HTTP_STATUS_CONTINUE;
}

}  // namespace

void requireAdminSignIn(pappl_system_t* system, const AdminAuth* auth)
{
    // The callback's data is a plain void pointer; authorize casts it back to const and only reads
    // it.
    papplSystemSetAuthCallback(system, "Basic", authorize, const_cast<AdminAuth*>(auth));
}

}  // namespace kzapp
