// SPDX-License-Identifier: Apache-2.0
#include "render_sandbox.h"

#include "renderer_sandbox.h"

namespace kzmain {

kzproc::SandboxPolicy renderPolicy(const std::string& ghostscript, const RenderRequest& request,
    const std::string& folder, std::vector<std::string>* notes)
{
    kzproc::RendererJob job;
    job.program = ghostscript;
    job.folder = folder;
    // With an empty path the document comes on standard input, so there is no file to allow.
    if (!request.inputPath.empty())
        job.inputFiles.push_back(request.inputPath);
    // Decided by the path alone, not by effects.monochrome: a profile that is set is readable even
    // if no switch names it.
    if (!request.effects.monochromeProfile.empty())
        job.inputFiles.push_back(request.effects.monochromeProfile);
    return kzproc::rendererPolicy(job, notes);
}

Command renderCommand(const std::string& ghostscript, const RenderRequest& request, const std::string& folder,
    const kzproc::Sandbox& sandbox)
{
    Command render;
    render.program = ghostscript;
    render.args = ghostscriptArguments(ghostscript, request);
    render.setEnv = {"TMPDIR=" + folder, "TEMP=" + folder};
    // Command keeps a bare pointer, so the caller's sandbox must outlive the returned command.
    render.sandbox = &sandbox;
    return render;
}

}  // namespace kzmain
