// SPDX-License-Identifier: Apache-2.0
// Job option decoders: one job option's text mapped to a small code.
#include "decode_table.h"
#include "kzsettings.h"

using kzsettings::decodeText;
using kzsettings::TextCode;

namespace {

constexpr TextCode kPageSets[] = {{"odd", 1}, {"even", 2}};
constexpr TextCode kOutputOrders[] = {{"Reverse", 1}};

}  // namespace

extern "C" {

int32_t getPageSet(int numOptions, cups_option_t* options)
{
    if (!options)
        return -1;
    const char* value = cupsGetOption("page-set", numOptions, options);
    return value ? decodeText(value, kPageSets, 0) : 0;
}

// Unlike getPageSet, a missing list is no case of its own: cupsGetOption finds nothing there.
int32_t getOutputOrder(int numOptions, cups_option_t* options)
{
    const char* value = cupsGetOption("OutputOrder", numOptions, options);
    return value ? decodeText(value, kOutputOrders, 0) : 0;
}

}  // extern "C"
