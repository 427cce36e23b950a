// SPDX-License-Identifier: Apache-2.0
// What the scheduler and the people behind it learn about the pages: a
// "PAGE:" line as each page has left (the scheduler counts them for page_log
// and the job's impressions), an "INFO:" line the user sees while the job
// runs, and "DEBUG:" lines with what was chosen for each page.
#pragma once

#include <cstdint>

#include <cups/ppd.h>

#include "kzsettings.h"
#include "page_geometry.h"

namespace kzraster {

// The job's page size, its imageable box and the resolution.
void reportJobSetup(const ppd_size_t& size, int32_t resolution, const KzLog* log);

// The page as read and the part of it that is kept.
void reportPageLayout(int32_t pageNumber, const PageLayout& layout, const KzLog* log);

// The page has been written whole. Every copy of a page is a page of its own
// in the stream, so each counts once.
void reportPageDone(int32_t pageNumber, const KzLog* log);

// The job ended well without a single page: say so where the user looks.
void reportNoPages(const KzLog* log);

}  // namespace kzraster
