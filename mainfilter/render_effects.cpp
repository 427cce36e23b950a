// SPDX-License-Identifier: Apache-2.0
// The effects are Ghostscript's own rendering: a device parameter, an output
// profile and fixed PostScript set-up, so the pixel path after it stays a
// plain copy and no text of the job takes part.
#include "ghostscript_args.h"

namespace kzmain {

std::vector<std::string> effectArguments(const RenderEffects& effects)
{
    std::vector<std::string> args;
    // Through an output profile whose three channels are one curve of the
    // lightness, every colour ends as R = G = B, text, pictures and shadings alike.
    if (effects.monochrome)
        args.push_back("-sOutputICCProfile=" + effects.monochromeProfile);
    // The page's default matrix turned: whatever the document does to its
    // own coordinates, the whole page comes out upside down.
    if (effects.turnPage)
        args.push_back("-dLeadingEdge=2");
    // Half of each colour's ink. Install runs again after each setpagedevice
    // of the document, so its own page set-up keeps the lighter transfer.
    if (effects.tonerSaver) {
        args.push_back("-c");
        args.push_back("<</Install{{0.5 mul 0.5 add}settransfer}>>setpagedevice");
        args.push_back("-f");
    }
    // Blank pages left out: the numbers of the pages with marks.
    if (!effects.pageList.empty())
        args.push_back("-sPageList=" + effects.pageList);
    return args;
}

}  // namespace kzmain
