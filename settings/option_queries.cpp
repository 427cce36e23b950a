// SPDX-License-Identifier: Apache-2.0
// String and integer queries: each reads one job option as text or as a number.
#include "kzsettings.h"

#include <cstdint>
#include <cstdlib>

namespace {

// The common body of the string queries, which differ only in the key they pass. The pointer from
// cupsGetOption is handed on without a copy, so the caller must not free it.
int32_t stringOption(const char* key, int numOptions, cups_option_t* options, const char** valueOut)
{
    // Tested before the write below: on this path the caller's variable keeps its old content, so
    // the return value has to be checked before the text is used.
    if (!options)
        return -1;
    *valueOut = cupsGetOption(key, numOptions, options);
    // The pointer is tested, not the text: a key present with an empty value gives 0 and "".
    return *valueOut ? 0 : -1;
}

// Read the way strtol reads base 10, clamped to 32 bits: a value with no digits gives 0.
int32_t integerOption(const char* key, int32_t absent, int numOptions, cups_option_t* options)
{
    // A null list gives -1 whatever absent is, which keeps it apart from a list that merely lacks
    // the key.
    if (!options)
        return -1;
    const char* value = cupsGetOption(key, numOptions, options);
    if (!value)
        return absent;
    // Leading white space and a sign are accepted and reading stops at the first other character:
    // "4up" gives 4, "abc" gives 0. No error is reported, so bad text looks the same as a stored
    // "0".
    long number = std::strtol(value, nullptr, 10);
    // Where long has 64 bits, "3000000000" becomes 2147483647 here instead of changing its value
    // in the cast. Where it has 32, strtol has already clamped.
    if (number > INT32_MAX)
        return INT32_MAX;
    if (number < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(number);
}

}  // namespace

extern "C" {

int32_t getDocumentName(int numOptions, cups_option_t* options, const char** valueOut)
{
    return stringOption("com.korvu.qvd.print.printsettings.DocumentName", numOptions, options, valueOut);
}

int32_t getPrintTypePassword(int numOptions, cups_option_t* options, const char** valueOut)
{
    return stringOption("com.korvu.qvd.print.printsettings.PrintTypePassword", numOptions, options, valueOut);
}

int32_t getPrintTypeUserName(int numOptions, cups_option_t* options, const char** valueOut)
{
    return stringOption("com.korvu.qvd.print.printsettings.PrintTypeUserName", numOptions, options, valueOut);
}

// The key ends in a suffix that the function name lacks; the lookup needs the full key.
int32_t getZMKUserPassword(int numOptions, cups_option_t* options, const char** valueOut)
{
    return stringOption(
        "com.korvu.qvd.print.printsettings.ZMKUserPasswordTextEditTicket", numOptions, options, valueOut);
}

int32_t getZMKAdminUserPassword(int numOptions, cups_option_t* options, const char** valueOut)
{
    return stringOption(
        "com.korvu.qvd.print.printsettings.ZMKAdminUserPasswordTextEditTicket", numOptions, options, valueOut);
}

int32_t getZMKUserID(int numOptions, cups_option_t* options, const char** valueOut)
{
    return stringOption("com.korvu.qvd.print.printsettings.ZMKUserIDTextEditTicket", numOptions, options, valueOut);
}

int32_t getZMKLogin(int numOptions, cups_option_t* options, const char** valueOut)
{
    return stringOption("com.korvu.qvd.print.printsettings.ZMKLoginTextEditTicket", numOptions, options, valueOut);
}

int32_t getZMKAdminUserID(int numOptions, cups_option_t* options, const char** valueOut)
{
    return stringOption(
        "com.korvu.qvd.print.printsettings.ZMKAdminUserIDTextEditTicket", numOptions, options, valueOut);
}

int32_t getZMKAdminLogin(int numOptions, cups_option_t* options, const char** valueOut)
{
    return stringOption("com.korvu.qvd.print.printsettings.ZMKAdminLoginTextEditTicket", numOptions, options, valueOut);
}

// A stored "-1" cannot be told from an absent key, as in the other queries that pass -1.
int32_t getDocumentNameType(int numOptions, cups_option_t* options)
{
    return integerOption("com.korvu.qvd.print.printsettings.DocumentNameType", -1, numOptions, options);
}

int32_t getPrintType(int numOptions, cups_option_t* options)
{
    return integerOption("com.korvu.qvd.print.printsettings.PrintType", -1, numOptions, options);
}

int32_t getZMKManageType(int numOptions, cups_option_t* options)
{
    return integerOption("com.korvu.qvd.print.printsettings.ZMKManageTypeListTicketKey", -1, numOptions, options);
}

// One number only: for a value such as "3,5" strtol stops at the comma and the result is 3.
int32_t getZMKAdminUserIDList(int numOptions, cups_option_t* options)
{
    return integerOption("com.korvu.qvd.print.printsettings.ZMKAdminUserIDListCtrlTicket", -1, numOptions, options);
}

int32_t getZMKUserIDList(int numOptions, cups_option_t* options)
{
    return integerOption("com.korvu.qvd.print.printsettings.ZMKUserIDListCtrlTicket", -1, numOptions, options);
}

// The dots and the "n" at the end of the key are literal characters of the name, not a pattern to
// fill in.
int32_t getTotalSidesImaged(int numOptions, cups_option_t* options)
{
    return integerOption("com.apple.print.PrintSettings.PMTotalSidesImaged..n.", -1, numOptions, options);
}

int32_t getTotalBeginPages(int numOptions, cups_option_t* options)
{
    return integerOption("com.apple.print.PrintSettings.PMTotalBeginPages..n.", -1, numOptions, options);
}

// A list without the key means 1, but a null list still gives -1, and a stored 0 or negative
// number passes through, so check the result before dividing by it.
int32_t getNumberUp(int numOptions, cups_option_t* options)
{
    return integerOption("number-up", 1, numOptions, options);
}

}  // extern "C"
